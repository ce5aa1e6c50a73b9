// Arbitrary bytes as the phone's notification detail record: the parser, then the manager's whole
// road (create, merge into the package's notification, remove) and the request texts, with a
// second record of the same package so that the merge rules run on what the first left.

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

#include "foundation/Settings.h"
#include "phoneevents/TLNotificationManager.h"

namespace {

struct Fixture {
    QTemporaryDir dir;
    Settings settings{dir.filePath("fuzz.conf")};
    PhoneEventsMainController main;
    PhoneEventsWindows windows;
    Fixture() {
        static int argc = 1;
        static char name[] = "notification_record_fuzz";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) {
            new QCoreApplication(argc, argv);
        }
        // A phone over USB without forwards: every icon address is checked and none is fetched.
        TLNotification::setConnectionType(QStringLiteral("127.0.0.1"));
        TLNotification::setPortForward([](int) { return ServiceInfo{}; });
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture fixture;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    TLNotificationManager manager(fixture.settings, {&fixture.main, &fixture.windows, nullptr});
    // The record alone, then again after itself and after the halves of itself.
    const qsizetype half = text.size() / 2;
    for (const QString& record : {text, text, text.left(half), text.mid(half)}) {
        manager.handleReceivedMessage(
            {{QStringLiteral("DETAIL_MESSAGE"), record}, {QStringLiteral("NOTI_INITIAL"), true}});
    }
    for (const auto& n : manager.notifies()) {
        (void)n->requestMessage();
        (void)n->requestMessageWithTextAndIdentifier(QStringLiteral("t"), n->idNotify);
        if (!n->subNotifies().isEmpty()) {
            n->removeSubNotifyByIdentifier(
                n->subNotifies().first().value(TLNotification::kIdentifier).toString());
        }
    }
    if (const auto r = NotificationRecord::parse(text)) {
        (void)NotificationRecord::formatTime(r->field(5));
    }
    return 0;
}
