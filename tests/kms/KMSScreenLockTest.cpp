// The desktop's screen lock on the test's private session bus: a screen saver of the test's own
// (a connection that owns org.freedesktop.ScreenSaver) says the screen locked, and the
// keyboard/mouse channel of a running controller sends the phone its lock keys (Meta+L) once,
// while the user types into the phone window; the screen saver going inactive sends nothing.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>

#include "KmsPhoneFixture.h"
#include "kms/KMSCommunicator.h"
#include "support/TestSupport.h"

namespace {

using namespace std::chrono_literals;

const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");

class PhoneWindowIsKey : public KMSSessionServices {
public:
    bool phoneWindowIsKeyAndShown() const override { return true; }
};

// What the application's own connection hears of the screen saver, beside the channel.
class Heard : public QObject {
    Q_OBJECT
public:
    int count = 0;
public slots:
    void activeChanged(bool) { ++count; }
};

TEST(KMSScreenLockTest, TheDesktopsScreenLockLocksThePhone) {
    ensureTestApp();
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "the test's session bus";
    QDBusConnection saver = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "screen-saver");
    ASSERT_TRUE(saver.registerService(kService));

    std::unique_ptr<phonesim::kms::PhoneKms> phone;
    QStringList lines;
    auto options = kmstest::usbPhoneOptions();
    options.showInput = true;
    ASSERT_TRUE(kmstest::startPhone(phone, options, &lines));
    PhoneWindowIsKey session;
    KMSControllerServices services;
    auto config = kmstest::controllerConfig(*phone);
    config.channelServices.session = &session;
    auto controller = kmstest::makeController(&services, config);
    controller->start();
    ASSERT_TRUE(waitFor([&] { return controller->state() == MTOperator::Started; }));

    Heard heard;
    ASSERT_TRUE(QDBusConnection::sessionBus().connect(kService, kPath, kService, "ActiveChanged", &heard,
                                                      SLOT(activeChanged(bool))));
    for (const bool active : {false, true}) {
        QDBusMessage signal = QDBusMessage::createSignal(kPath, kService, "ActiveChanged");
        signal << active;
        ASSERT_TRUE(saver.send(signal));
    }
    ASSERT_TRUE(waitFor([&] { return heard.count == 2; }));
    auto keys = [&] {
        QStringList out;
        for (const QString& l : lines) {
            const int at = l.indexOf(" keyboard ");
            if (l.startsWith("recv ") && at >= 0) {
                const QStringList f = l.mid(at + 10).split(' ');
                out << f.value(1) + ' ' + f.value(3);
            }
        }
        return out;
    };
    // Each receiver of a bus signal gets it as an event of its own, posted one after the other by
    // the bus's thread: the channel's may come after this test's own. Its lock keys are the sign
    // it had both signals, in order; a key sent after them shows that nothing more followed.
    ASSERT_TRUE(waitFor([&] { return keys().contains("up 125"); })) << qPrintable(lines.join('\n'));
    controller->kmsCommunicator()->sendKeyboardDownWithScancode(7);
    ASSERT_TRUE(waitFor([&] { return keys().contains("down 7"); })) << qPrintable(lines.join('\n'));
    EXPECT_EQ(keys(), (QStringList{"down 125", "down 38", "up 38", "up 125", "down 7"}));

    controller.reset();
    saver.unregisterService(kService);
    QDBusConnection::disconnectFromBus("screen-saver");
}

}  // namespace

#include "KMSScreenLockTest.moc"
