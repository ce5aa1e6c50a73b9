// The clipboard through the keyboard/mouse channel on a real X clipboard (a desktop session of
// its own), with the controller wired to the clipboard watcher as the application wires it: text
// the simulated phone (in process, real sockets on 127.0.0.1) sends is written once and other
// applications paste it; it is not taken for a desktop copy, so it never goes back to the phone,
// while another application's copy afterwards does.
#include <gtest/gtest.h>

#include <QProcess>

#include "KmsPhoneFixture.h"
#include "kms/KMSController.h"
#include "phonesim/kms/PhoneKms.h"
#include "support/LoopbackRecord.h"
#include "support/TestSupport.h"
#include "transfer/PasteboardManager.h"

inline const bool kWidgetsTestApp = tvtest::wantWidgets();

namespace {

using tvtest::waitFor;

// The clipboard services as the application's keyboard/mouse child gives them.
class Services : public KMSControllerServices, public PasteboardManagerDelegate {
public:
    explicit Services(PasteboardManager& m) : manager(m) {}
    QString clipboardText() const override { return manager.text(); }
    void writeClipboardText(const QString& text) override {
        ++phoneWrites;
        manager.writeText(text);
    }
    void watchClipboard(std::function<void()> onChange) override {
        changed = std::move(onChange);
        manager.addDelegate(this);
    }
    void unwatchClipboard() override { manager.removeDelegate(this); }
    void pasteboardManagerDidChangeContent(PasteboardManager*) override {
        ++reported;
        if (changed) {
            changed();
        }
    }
    PasteboardManager& manager;
    std::function<void()> changed;
    int phoneWrites = 0;
    int reported = 0;
};

QString runPeer(const QStringList& args, QProcess& peer) {
    peer.start(QString::fromUtf8(TV_CLIPBOARD_PEER), args);
    QByteArray out;
    waitFor([&] {
        out += peer.readAllStandardOutput();
        return peer.state() == QProcess::NotRunning || out.contains("owned");
    });
    return QString::fromUtf8(out);
}

TEST(KMSClipboardTest, ThePhonesTextIsPastedOnTheDesktopAndNotSentBack) {
    ensureTestApp();
    auto manager = MTOperator::create<PasteboardManager>();
    manager->start();
    Services services(*manager);
    auto options = kmstest::usbPhoneOptions();
    options.showInput = true;
    std::unique_ptr<phonesim::kms::PhoneKms> phone;
    ASSERT_TRUE(kmstest::startPhone(phone, options));
    auto controller = kmstest::makeController(&services, kmstest::controllerConfig(*phone));
    controller->start();
    ASSERT_TRUE(waitFor([&] { return controller->state() == MTOperator::Started && phone->isChannelUp(); }));

    ASSERT_TRUE(phone->command("clipboard from the phone").isEmpty());
    ASSERT_TRUE(waitFor([&] { return services.phoneWrites == 1; }));
    QProcess reader;
    EXPECT_EQ(runPeer({"read"}, reader), QStringLiteral("from the phone"));
    EXPECT_FALSE(controller->shouldSendClipboard()) << "the phone's own text is no desktop copy";
    EXPECT_EQ(services.reported, 0);

    // Another application copies: that change is the desktop's and is reported once.
    QProcess copier;
    ASSERT_TRUE(runPeer({"copy", "copied on the desktop"}, copier).contains("owned"));
    ASSERT_TRUE(waitFor([&] { return controller->shouldSendClipboard(); }));
    EXPECT_EQ(services.reported, 1);
    EXPECT_EQ(services.clipboardText(), QStringLiteral("copied on the desktop"));
    // The phone never received its own text back.
    EXPECT_FALSE(phone->clipboardTexts().contains("from the phone"));

    copier.closeWriteChannel();
    copier.waitForFinished(tvtest::kWaitMs);
    controller.reset();
    manager->stop();
}

}  // namespace
