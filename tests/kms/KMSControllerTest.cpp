// The KMS controller against the simulated phone's keyboard/mouse channel (in process, real
// sockets on 127.0.0.1, free ports) with the pointer engine on a fake input source: what the phone
// receives at start (terminal information, feature list, the desktop clipboard), the mode on and
// off, the first entry (keyboard-lock state once), pointer and keys in phone pixels and scan
// codes with the modifiers, and the keys still down when the mode ends.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "KmsPhoneFixture.h"
#include "foundation/NotificationCenter.h"
#include "kms/KMSController.h"
#include "phonesim/kms/PhoneKms.h"
#include "support/LoopbackRecord.h"
#include "support/TestSupport.h"

namespace {

using namespace std::chrono_literals;

class Source : public KMSInputSource {
public:
    bool start(KMSInputSink* sink, QString*) override {
        sink_ = sink;
        return true;
    }
    void stop() override { sink_ = nullptr; }
    void capture(QPointF) override { ++epoch_; }
    void release(QPointF) override { ++epoch_; }
    QPointF pointerLocation() const override { return {10, 10}; }
    void send(KMSInputEvent::Type type, QPointF at, QPointF d, quint32 keycode = 0) {
        KMSInputEvent e;
        e.type = type;
        e.location = at;
        e.delta = d;
        e.keycode = keycode;
        e.captureEpoch = epoch_;
        if (sink_) {
            sink_->inputSourceDidReceiveEvent(e);
        }
    }

private:
    KMSInputSink* sink_ = nullptr;
    quint64 epoch_ = 0;
};

class Services : public KMSControllerServices {
public:
    QString clipboardText() const override { return clipboard; }
    void writeClipboardText(const QString& text) override { clipboard = text; }
    void watchClipboard(std::function<void()> onChange) override { clipboardChanged = std::move(onChange); }
    void unwatchClipboard() override { clipboardChanged = nullptr; }
    void showIndicatorWindow() override { calls << "indicator shown"; }
    void closeIndicatorWindow() override { calls << "indicator closed"; }
    void indicatorDidChangePhoneDirection(const QString& side) override { calls << "phone on the " + side; }
    bool isAnyLockKeyOn() const override { return lockOn; }
    void changeCapsLockStateToOff() override { calls << "caps lock off"; }
    void showModeNotice(const QString& text) override { calls << "notice " + text; }

    QString clipboard = QStringLiteral("from the desktop");
    std::function<void()> clipboardChanged;
    bool lockOn = true;
    QStringList calls;
};

class KMSControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureTestApp();
        auto options = kmstest::usbPhoneOptions();
        options.width = 1080;
        options.height = 2160;
        options.showInput = true;
        ASSERT_TRUE(kmstest::startPhone(phone_, options, &lines_));

        auto config = kmstest::controllerConfig(*phone_);
        config.screenManager.displays = [] {
            return QList<std::pair<QString, QRectF>>{{"A", {0, 0, 1920, 1080}}};
        };
        config.screenManager.sourceFactory = [this] {
            auto s = std::make_unique<Source>();
            source_ = s.get();
            return s;
        };
        controller_ = kmstest::makeController(&services_, config);
    }
    void TearDown() override {
        controller_.reset();
        phone_.reset();
    }

    // A received message whose record ends with `tail` (the fields after the packet length).
    bool received(const QString& tail) const {
        for (const auto& l : lines_) {
            if (l.startsWith(QStringLiteral("recv ")) && l.endsWith(tail)) {
                return true;
            }
        }
        return false;
    }
    int countReceived(const QString& tail) const {
        int n = 0;
        for (const auto& l : lines_) {
            n += l.startsWith(QStringLiteral("recv ")) && l.endsWith(tail);
        }
        return n;
    }
    // The requests' message names and parameters, in order.
    QList<QJsonObject> requests() const {
        QList<QJsonObject> out;
        for (const auto& t : phone_->requestTexts()) {
            out << QJsonDocument::fromJson(t).object();
        }
        return out;
    }
    QStringList requestNames() const {
        QStringList names;
        for (const auto& r : requests()) {
            names << r.value("MSG").toString();
        }
        return names;
    }
    bool waitFor(const std::function<bool()>& done) { return tvtest::waitFor(done, 20000ms); }

    void startAndEnterMode() {
        controller_->start();
        ASSERT_TRUE(waitFor([&] { return controller_->state() == MTOperator::Started; }));
        ASSERT_TRUE(waitFor([&] {
            return controller_->screenManager()->virtualScreenSize() == QSizeF(1080, 2160);
        })) << "the phone's display size reaches the engine";
        controller_->enableScreenManager(true);
        ASSERT_TRUE(waitFor([&] { return controller_->screenManager()->state() == MTOperator::Started; }));
    }

    std::unique_ptr<phonesim::kms::PhoneKms> phone_;
    QStringList lines_;
    Services services_;
    Source* source_ = nullptr;
    std::shared_ptr<KMSController> controller_;
};

TEST_F(KMSControllerTest, AtStartThePhoneIsAskedForItsInformationAndGetsTheClipboard) {
    controller_->start();
    ASSERT_TRUE(waitFor([&] { return controller_->state() == MTOperator::Started; }));
    ASSERT_TRUE(waitFor([&] { return requestNames().size() >= 2 && !phone_->clipboardTexts().isEmpty(); }));
    EXPECT_EQ(requestNames().mid(0, 2), (QStringList{"TerminalInfo", "FeatureList"}));
    EXPECT_EQ(phone_->clipboardTexts().value(0), QByteArray("from the desktop"));
    EXPECT_EQ(controller_->mouseSpeed(), 1.5);
    EXPECT_EQ(controller_->currentUploadTransferId(), 1u);
    EXPECT_EQ(controller_->screenManager()->state(), MTOperator::Stopped) << "the mode is not on by itself";
}

TEST_F(KMSControllerTest, TheModeCarriesPointerAndKeysToThePhoneAndEndsWithoutStuckKeys) {
    ASSERT_NO_FATAL_FAILURE(startAndEnterMode());
    ASSERT_TRUE(waitFor([&] { return requestNames().contains("HOOK_STATE_EVENT"); }));
    EXPECT_EQ(requests()
                  .value(requestNames().indexOf("HOOK_STATE_EVENT"))
                  .value("PARAM")
                  .toObject()
                  .value("IsHooking"),
              QStringLiteral("true"));
    EXPECT_EQ(services_.calls, (QStringList{"indicator shown"}));

    // The clipboard changed while the pointer was on the desktop: sent once, at the entry.
    services_.clipboard = QStringLiteral("copied later");
    services_.clipboardChanged();
    using T = KMSInputEvent::Type;
    source_->send(T::MouseMoved, {1919, 540}, {5, 0});
    source_->send(T::MouseMoved, {1919, 540}, {10, 4});
    // Modifiers and Caps Lock (after the keyboard-lock state went) come from the raw keyboard;
    // the engine's own key path carries the other keys, and a modifier there is not sent twice.
    controller_->hidListenerKeyDownForKeyWithScanCode(nullptr, 42);  // Shift_L
    source_->send(T::KeyDown, {}, {}, 50);                           // the same Shift from the engine
    source_->send(T::KeyDown, {}, {}, 38);                           // a
    source_->send(T::KeyUp, {}, {}, 38);
    controller_->hidListenerKeyDownForKeyWithScanCode(nullptr, 30);  // a, from the raw keyboard
    controller_->hidListenerKeyDownForKeyWithScanCode(nullptr, 58);  // Caps Lock
    source_->send(T::LeftMouseDown, {}, {});
    source_->send(T::LeftMouseUp, {}, {});
    ASSERT_TRUE(waitFor([&] { return received(" left-up 35 1094"); }));
    EXPECT_TRUE(received(" phone"));
    EXPECT_TRUE(received(" move 0 1080"));
    EXPECT_TRUE(received(" move 35 1094"));
    EXPECT_EQ(countReceived(" down scancode 42"), 1);
    EXPECT_EQ(countReceived(" down scancode 30"), 1);
    EXPECT_TRUE(received(" up scancode 30"));
    EXPECT_TRUE(received(" down scancode 58"));
    EXPECT_TRUE(received(" left-down 35 1094"));
    ASSERT_TRUE(waitFor([&] { return phone_->clipboardTexts().contains("copied later"); }));
    ASSERT_TRUE(waitFor([&] { return requestNames().contains("KeyboardState"); }));
    const auto state = requests().value(requestNames().indexOf("KeyboardState")).value("PARAM").toObject();
    EXPECT_EQ(state.value("CapsLock").toVariant().toString(), QStringLiteral("false"))
        << qPrintable(QJsonDocument(state).toJson());
    EXPECT_TRUE(services_.calls.contains("caps lock off"));
    EXPECT_TRUE(services_.calls.contains("phone on the right"));

    // Back to the desktop and in again: the keyboard-lock state and Caps Lock are the first
    // entry's only.
    source_->send(T::MouseMoved, {1919, 540}, {-100, 0});
    ASSERT_TRUE(waitFor([&] { return received(" pc"); }));
    EXPECT_EQ(countReceived(" up scancode 42"), 1) << "what was held on the phone is let go when it is left";
    // On the desktop only Caps Lock goes to the phone, to keep its lock state.
    controller_->hidListenerKeyDownForKeyWithScanCode(nullptr, 29);
    controller_->hidListenerKeyUpForKeyWithScanCode(nullptr, 29);
    controller_->hidListenerKeyDownForKeyWithScanCode(nullptr, 58);
    source_->send(T::MouseMoved, {1919, 540}, {5, 0});
    source_->send(T::MouseMoved, {1919, 540}, {5, 0});
    ASSERT_TRUE(waitFor([&] { return countReceived(" phone") == 2; }));
    EXPECT_EQ(requestNames().count("KeyboardState"), 1);
    EXPECT_EQ(services_.calls.count("caps lock off"), 1);

    EXPECT_EQ(countReceived(" down scancode 29"), 0);
    EXPECT_EQ(countReceived(" down scancode 58"), 2);

    // The mode ends with Shift and Caps Lock still held on the phone: both come up.
    controller_->hidListenerKeyDownForKeyWithScanCode(nullptr, 42);
    controller_->enableScreenManager(false);
    ASSERT_TRUE(waitFor([&] { return requestNames().count("HOOK_STATE_EVENT") == 2; }));
    ASSERT_TRUE(
        waitFor([&] { return countReceived(" up scancode 42") == 2 && received(" up scancode 58"); }));
    EXPECT_EQ(controller_->screenManager()->state(), MTOperator::Stopped);
    EXPECT_EQ(requests()
                  .value(requestNames().lastIndexOf("HOOK_STATE_EVENT"))
                  .value("PARAM")
                  .toObject()
                  .value("IsHooking"),
              QStringLiteral("false"));
    EXPECT_TRUE(services_.calls.contains("indicator closed"));

    // With the mode off, screen sharing's session sends the keys of its window: Caps Lock is not
    // sent here as well.
    controller_->hidListenerKeyDownForKeyWithScanCode(nullptr, 58);
    controller_->kmsCommunicator()->sendKeyboardDownWithScancode(7);
    ASSERT_TRUE(waitFor([&] { return received(" down scancode 7"); }));
    EXPECT_EQ(countReceived(" down scancode 58"), 2);
}

// A function key set to switch a mode, typed to the phone: the mode handlers hear of it on the
// application's centre, and the phone gets nothing.
TEST_F(KMSControllerTest, TheModeFunctionKeysReachTheModeHandlers) {
    controller_->start();
    ASSERT_TRUE(waitFor([&] { return controller_->state() == MTOperator::Started; }));
    QStringList heard;
    NotificationObserverSet observers;
    for (const char* name : {"ENABLE_KMS", "ENABLE_PTL"})
        observers.add(name, [&heard](const Notification& n) { heard << n.name; });
    NotificationCenter::defaultCenter().post("PTL_SEND_KEY_UP_WITH_SCANCODE", {}, {{"ScanCode", -1}});
    NotificationCenter::defaultCenter().post("PTL_SEND_KEY_UP_WITH_SCANCODE", {}, {{"ScanCode", -2}});
    EXPECT_EQ(heard, (QStringList{"ENABLE_KMS", "ENABLE_PTL"}));
    controller_->kmsCommunicator()->sendKeyboardDownWithScancode(7);
    ASSERT_TRUE(waitFor([&] { return received(" down scancode 7"); }));
    EXPECT_EQ(countReceived(" scancode -1") + countReceived(" scancode 4294967295"), 0);
}

TEST_F(KMSControllerTest, ThePhonesPointerSpeedAndClipboardArrive) {
    ASSERT_NO_FATAL_FAILURE(startAndEnterMode());
    ASSERT_TRUE(phone_->command("speed 0").isEmpty());
    ASSERT_TRUE(waitFor([&] { return controller_->mouseSpeed() == 0.0; }));
    EXPECT_EQ(controller_->screenManager()->mouseSpeed(), 0.0);
    ASSERT_TRUE(phone_->command("clipboard from the phone").isEmpty());
    ASSERT_TRUE(waitFor([&] { return services_.clipboard == QStringLiteral("from the phone"); }));
    // Speed 0 moves with factor 1: 0 + 10 + 10 + 10.
    using T = KMSInputEvent::Type;
    source_->send(T::MouseMoved, {1919, 540}, {5, 0});
    source_->send(T::MouseMoved, {1919, 540}, {10, 0});
    ASSERT_TRUE(waitFor([&] { return received(" move 30 1080"); }));
}

TEST_F(KMSControllerTest, APhoneThatGoesAwayEndsTheControllerAndTheMode) {
    ASSERT_NO_FATAL_FAILURE(startAndEnterMode());
    using T = KMSInputEvent::Type;
    source_->send(T::MouseMoved, {1919, 540}, {5, 0});
    ASSERT_TRUE(waitFor([&] { return received(" phone"); }));
    phone_->stop();
    ASSERT_TRUE(waitFor([&] { return controller_->state() == MTOperator::Stopped; }));
    EXPECT_EQ(controller_->screenManager(), nullptr);
    EXPECT_TRUE(services_.calls.contains("indicator closed"));
}

}  // namespace

// The phone window's pointer (screen-sharing mode and the drag of desktop files over it) comes as
// ratios of the phone's screen; the phone gets its own pixels, each ratio held to [0, 1].
TEST_F(KMSControllerTest, ThePhoneWindowsPointerReachesThePhoneInItsPixels) {
    controller_->start();
    ASSERT_TRUE(waitFor([&] {
        return controller_->state() == MTOperator::Started &&
               controller_->screenManager()->virtualScreenSize() == QSizeF(1080, 2160);
    }));
    struct Case {
        const char* notification;
        double x, y;
        const char* received;
    };
    const Case cases[] = {
        {"KMSSendMouseMove", 0.5, 0.25, " move 540 540"},
        {"MOUSE_LEFT_DOWN", 0.25, 0.75, " left-down 270 1620"},
        {"MOVE_FILE_DRAG", 1.2, -0.3, " move-file-drag 1080 0"},
        {"MOVE_FILE_DROP", 0.3333, 0.5, " file-drop 359 1080"},
        {"KMSMouseEventTypeScrollUp", 0.5, 0.5, " scroll-up 540 1080"},
        {"KMSMouseEventTypeScrollDown", 0, 1, " scroll-down 0 2160"},
        {"KMSMouseEventTypeScrollLeft", 0.5, 0.5, " scroll-left 540 1080"},
        {"KMSMouseEventTypeScrollRight", 0.5, 0.5, " scroll-right 540 1080"},
    };
    for (const Case& c : cases) {
        NotificationCenter::defaultCenter().post(
            QString::fromLatin1(c.notification), {},
            {{QStringLiteral("TLPTLMouseXRatioKey"), c.x}, {QStringLiteral("TLPTLMouseYRatioKey"), c.y}});
        EXPECT_TRUE(waitFor([&] { return received(QString::fromLatin1(c.received)); }))
            << c.notification << ": " << qPrintable(lines_.join('\n'));
    }
}
