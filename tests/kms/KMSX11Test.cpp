// Keyboard and mouse sharing on a real X server (the test's own desktop session: Xvfb and
// openbox) with the simulated phone's channel in process: xdotool pushes the pointer over the
// right edge of the display, the phone receives moves in its pixels, a click and a typed key as
// the right codes, the pointer comes back over the inner edge to the right place, and once the
// pointer is back, or the channel died while it was on the phone, no grab is held: another client
// can grab the pointer and the desktop pointer moves freely. The sharing indicator follows the
// pointer, and the mode-change hot key still reaches the desktop while keys go to the phone.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCursor>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <thread>

#include "KmsPhoneFixture.h"
#include "X11GrabProbe.h"
#include "X11KeyChord.h"
#include "app/AppAlert.h"
#include "foundation/Bundle.h"
#include "foundation/ShortCutRecorderStore.h"
#include "kms/HIDListener.h"
#include "kms/KMSController.h"
#include "kms/KMSIndicatorWindowController.h"
#include "phonesim/kms/PhoneKms.h"
#include "platform/TerminationSignals.h"
#include "support/LoopbackRecord.h"
#include "support/PointerSupport.h"
#include "support/TestSupport.h"
#include "support/WindowWaits.h"
#include "widgets/MTButton.h"

inline const bool kWidgetsTestApp = tvtest::wantWidgets();

namespace {

using namespace std::chrono_literals;

// The desktop around the controller: the sharing indicator as the application composes it, the
// notices, and the desktop's own keys (the mode-change hot key switches the mode away, as the
// main controller does).
class Desktop : public KMSControllerServices {
public:
    void showModeNotice(const QString& text) override {
        notices << text;
        if (onNotice) {
            onNotice(text);
        }
    }
    void showIndicatorWindow() override { indicator.showWindow(); }
    void closeIndicatorWindow() override { indicator.closeIndicatorWindow(); }
    void indicatorDidChangePhoneDirection(const QString& side) override {
        indicator.didChangePhoneDirection(side);
    }
    void showIndicatorWindowAfterEnteringPhone() override {
        indicator.showIndicatorWindowAfterEnteringPhone();
    }
    void showIndicatorWindowAfterLeavingPhone() override { indicator.showIndicatorWindowAfterLeavingPhone(); }
    void performDesktopShortCut(int keyCode, quint32 modifier) override {
        shortCuts << QStringLiteral("%1 %2").arg(keyCode).arg(modifier, 0, 16);
        if (onShortCut) {
            onShortCut();
        }
    }
    QStringList notices;
    QStringList shortCuts;
    std::function<void()> onShortCut;
    std::function<void(const QString&)> onNotice;
    KMSIndicatorWindowController indicator;
};

QString text(const char* key) {
    return Bundle::mainBundleEx().safeLocalizedStringForKeyValueTable(QLatin1String(key), QLatin1String(key));
}

bool relative(int dx, int dy) {
    return tvtest::xdotool({"mousemove_relative", "--", QString::number(dx), QString::number(dy)});
}

class KMSX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        ensureTestApp();
        ASSERT_TRUE(QGuiApplication::primaryScreen());
        display_ = QGuiApplication::primaryScreen()->geometry();
        auto options = kmstest::usbPhoneOptions();
        options.width = 1080;
        options.height = 2160;
        options.showInput = true;
        ASSERT_TRUE(kmstest::startPhone(phone_, options, &lines_));
        controller_ = kmstest::makeController(&desktop_, kmstest::controllerConfig(*phone_));
        // The modifiers come from the raw keyboard, which the application runs for the mode.
        HIDListener::sharedInstance().start();
        ASSERT_TRUE(wait([&] { return HIDListener::sharedInstance().state() == MTOperator::Started; }));
    }
    void TearDown() override {
        controller_.reset();
        phone_.reset();
        HIDListener::sharedInstance().stop();
    }
    int countReceived(const QString& tail) const {
        int n = 0;
        for (const auto& l : lines_) {
            n += l.startsWith(QStringLiteral("recv ")) && l.endsWith(tail);
        }
        return n;
    }
    bool wait(const std::function<bool()>& done) { return tvtest::waitFor(done, 20000ms); }
    // Pushes the pointer from near the right edge over it; the phone has it after that one push.
    void enterPhone(int entries) {
        const QPoint nearEdge(display_.right() - 10, display_.center().y());
        ASSERT_TRUE(tvtest::movePointer(nearEdge));
        ASSERT_TRUE(relative(40, 0));
        ASSERT_TRUE(wait([&] { return countReceived(" phone") >= entries; }))
            << qPrintable(lines_.join("\n"));
    }

    void startMode() {
        controller_->start();
        ASSERT_TRUE(wait([&] { return controller_->state() == MTOperator::Started; }));
        ASSERT_TRUE(
            wait([&] { return controller_->screenManager()->virtualScreenSize() == QSizeF(1080, 2160); }));
        controller_->enableScreenManager(true);
        ASSERT_TRUE(wait([&] { return controller_->screenManager()->state() == MTOperator::Started; }));
    }

    Desktop desktop_;
    QRect display_;
    std::unique_ptr<phonesim::kms::PhoneKms> phone_;
    QStringList lines_;
    std::shared_ptr<KMSController> controller_;
};

TEST_F(KMSX11Test, ThePointerAndKeysGoToThePhoneAndComeBackWithNothingGrabbed) {
    controller_->start();
    ASSERT_TRUE(wait([&] { return controller_->state() == MTOperator::Started; }));
    ASSERT_TRUE(
        wait([&] { return controller_->screenManager()->virtualScreenSize() == QSizeF(1080, 2160); }));
    controller_->enableScreenManager(true);
    ASSERT_TRUE(wait([&] { return controller_->screenManager()->state() == MTOperator::Started; }));

    ASSERT_NO_FATAL_FAILURE(enterPhone(1));
    // The hidden pointer is held in the middle of the screen, where a move in any direction shows.
    const QPoint pin(display_.width() / 2, display_.height() / 2);
    ASSERT_TRUE(wait([&] { return QCursor::pos() == pin; }));
    EXPECT_FALSE(anotherClientCanGrab()) << "the pointer is held while it is on the phone";
    // Entered at the phone row matching the display row; moves in phone pixels (factor 1.5 plus
    // the raw delta: 3.5 times it), the real pointer held.
    const QString row = QString::number(2160 * display_.center().y() / display_.height());
    // The entry's move may follow the change of working device in a later read: the change leaves
    // during its call, the move after the loop's next turn.
    ASSERT_TRUE(wait([&] { return countReceived(" move 0 " + row) == 1; })) << qPrintable(lines_.join("\n"));
    ASSERT_TRUE(relative(10, 0));
    ASSERT_TRUE(wait([&] { return countReceived(" move 35 " + row) == 1; })) << qPrintable(lines_.join("\n"));
    ASSERT_TRUE(wait([&] { return QCursor::pos() == pin; }));
    ASSERT_TRUE(tvtest::xdotool({"click", "1"}));
    ASSERT_TRUE(wait([&] { return countReceived(" left-up 35 " + row) == 1; }));
    EXPECT_EQ(countReceived(" left-down 35 " + row), 1);
    ASSERT_TRUE(tvtest::xdotool({"key", "a"}));
    ASSERT_TRUE(wait([&] { return countReceived(" up scancode 30") == 1; }));
    EXPECT_EQ(countReceived(" down scancode 30"), 1);

    // Back over the inner edge, at the display's row matching the phone's.
    ASSERT_TRUE(relative(-100, 0));
    ASSERT_TRUE(wait([&] { return countReceived(" pc") == 1; }));
    ASSERT_TRUE(wait([&] { return QCursor::pos() == QPoint(display_.right(), display_.center().y()); }))
        << QCursor::pos().x() << "," << QCursor::pos().y();
    ASSERT_TRUE(wait([&] { return anotherClientCanGrab(); }));
    ASSERT_TRUE(relative(-300, 0));
    ASSERT_TRUE(wait([&] { return QCursor::pos().x() < display_.right() - 200; }))
        << "the desktop pointer moves freely";

    // On the phone again, and the channel dies there: the pointer is given back all the same.
    ASSERT_NO_FATAL_FAILURE(enterPhone(2));
    // The grab is taken on the backend's thread: held once the pointer is pinned again.
    ASSERT_TRUE(wait([&] { return QCursor::pos() == pin; }));
    EXPECT_FALSE(anotherClientCanGrab());
    phone_->stop();
    ASSERT_TRUE(wait([&] { return controller_->state() == MTOperator::Stopped; }));
    ASSERT_TRUE(wait([&] { return anotherClientCanGrab(); }));
    const int x = QCursor::pos().x();
    ASSERT_TRUE(relative(-300, 0));
    ASSERT_TRUE(wait([&] { return QCursor::pos().x() < x - 200; })) << "the desktop pointer moves freely";
}

// Another program holds the pointer when it would go to the phone: the grab is tried again for a
// while, then the mode ends with a notice, the phone is told the pointer is back, and nothing of
// the pointer is held.
TEST_F(KMSX11Test, APointerHeldByAnotherProgramEndsTheModeWithANotice) {
    ASSERT_NO_FATAL_FAILURE(startMode());
    {
        X11GrabHolder other;
        ASSERT_TRUE(other.holds());
        ASSERT_NO_FATAL_FAILURE(enterPhone(1));
        ASSERT_TRUE(wait([&] { return !desktop_.notices.isEmpty(); }));
        EXPECT_TRUE(desktop_.notices.value(0).contains(QStringLiteral("another program")))
            << qPrintable(desktop_.notices.value(0));
        ASSERT_TRUE(wait([&] { return countReceived(" pc") == 1; }));
        EXPECT_EQ(controller_->screenManager()->state(), MTOperator::Stopped);
        EXPECT_EQ(controller_->state(), MTOperator::Started) << "the channel stays for clipboard and files";
    }
    ASSERT_TRUE(wait([&] { return anotherClientCanGrab(); }));
    const int x = QCursor::pos().x();
    ASSERT_TRUE(relative(-300, 0));
    ASSERT_TRUE(wait([&] { return QCursor::pos().x() < x - 200; }));
}

// The sharing indicator on the real desktop: shown at the top-right corner when the mode goes on,
// with the phone's side and place as the pointer crosses over and back; closed when the mode goes
// off; once minimised by its button, crossings change its picture but do not show it, and the
// mode turned on again brings it back.
TEST_F(KMSX11Test, TheIndicatorShowsWhereThePointerIs) {
    ASSERT_NO_FATAL_FAILURE(startMode());
    KMSIndicatorWindowController& indicator = desktop_.indicator;
    KMSIndicatorView* toast = indicator.window();
    const QString id = QString::number(toast->winId());
    ASSERT_TRUE(wait([&] { return isViewable(toast->winId()); }));
    EXPECT_EQ(indicator.modeImageName(), QStringLiteral("toast_image_1"));
    EXPECT_EQ(toast->indicatorInformationString()->text(), text("TLK_USE_KMS_ON_MOBILE"));
    EXPECT_TRUE(toast->escapeHint()->isVisible());
    EXPECT_TRUE(toast->escapeHint()->text().startsWith("Ctrl+Alt+Esc"));
    // The title shows whole, on one line: its label is as wide as its text needs.
    EXPECT_EQ(toast->KMSSharing()->text(), text("TLK_KEYBOARD_SHARING_MODE"));
    EXPECT_GE(toast->KMSSharing()->width(), toast->KMSSharing()->sizeHint().width());
    const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint corner(visible.right() + 1 - toast->width() - 10, visible.top());
    ASSERT_TRUE(wait([&] { return tvtest::windowGeometry(id).topLeft() == corner; }))
        << tvtest::windowGeometry(id).x() << "," << tvtest::windowGeometry(id).y();

    ASSERT_NO_FATAL_FAILURE(enterPhone(1));
    ASSERT_TRUE(wait([&] { return indicator.modeImageName() == QStringLiteral("toast_image_2_2"); }));
    EXPECT_EQ(toast->indicatorInformationString()->text(), text("TLK_KMS_MOVE_TO_MOBILE"));
    EXPECT_TRUE(isViewable(toast->winId()));

    ASSERT_TRUE(relative(-100, 0));
    ASSERT_TRUE(wait([&] { return countReceived(" pc") == 1; }));
    ASSERT_TRUE(wait([&] { return indicator.modeImageName() == QStringLiteral("toast_image_3_1"); }));
    EXPECT_EQ(toast->indicatorInformationString()->text(), text("TLK_KMS_RETURN_TO_PC"));
    EXPECT_TRUE(isViewable(toast->winId()));

    controller_->enableScreenManager(false);
    ASSERT_TRUE(wait([&] { return !isViewable(toast->winId()); }));

    // On again, then put away with its own button: the next crossing does not bring it back.
    controller_->enableScreenManager(true);
    ASSERT_TRUE(wait([&] { return controller_->screenManager()->state() == MTOperator::Started; }));
    ASSERT_TRUE(wait([&] { return isViewable(toast->winId()); }));
    MTButton* minimize = toast->minimizeButton();
    ASSERT_TRUE(tvtest::clickOn(minimize));
    ASSERT_TRUE(wait([&] { return indicator.isHiding() && !isViewable(toast->winId()); }));
    ASSERT_NO_FATAL_FAILURE(enterPhone(2));
    ASSERT_TRUE(wait([&] { return indicator.modeImageName() == QStringLiteral("toast_image_2_2"); }));
    EXPECT_FALSE(isViewable(toast->winId()));
    EXPECT_TRUE(indicator.isHiding());

    // The mode turned off and on again brings the minimised toast back.
    controller_->enableScreenManager(false);
    ASSERT_TRUE(wait([&] { return controller_->screenManager()->state() == MTOperator::Stopped; }));
    controller_->enableScreenManager(true);
    ASSERT_TRUE(wait([&] { return isViewable(toast->winId()); }));
    EXPECT_FALSE(indicator.isHiding());
}

// A modifier held while the pointer is on the phone reaches it from the raw keyboard, once, and
// the key typed with it from the held keyboard.
TEST_F(KMSX11Test, ModifiersReachThePhoneFromTheRawKeyboard) {
    ASSERT_NO_FATAL_FAILURE(startMode());
    ASSERT_NO_FATAL_FAILURE(enterPhone(1));
    const QPoint pin(display_.width() / 2, display_.height() / 2);
    ASSERT_TRUE(wait([&] { return QCursor::pos() == pin; }));
    ASSERT_TRUE(tvtest::xdotool({"keydown", "shift"}));
    ASSERT_TRUE(wait([&] { return countReceived(" down scancode 42") == 1; }))
        << qPrintable(lines_.join("\n"));
    ASSERT_TRUE(tvtest::xdotool({"key", "a"}));
    ASSERT_TRUE(wait([&] { return countReceived(" up scancode 30") == 1; }));
    ASSERT_TRUE(tvtest::xdotool({"keyup", "shift"}));
    ASSERT_TRUE(wait([&] { return countReceived(" up scancode 42") == 1; }));
    EXPECT_EQ(countReceived(" down scancode 42"), 1) << "the modifier is sent once";
    EXPECT_EQ(countReceived(" down scancode 30"), 1);
}

// The mode-change hot key while the keyboard is held for the phone: it is not typed on the phone
// (its modifier may be, and is released), the desktop gets it, and its action ends the mode with the
// pointer and keyboard given back. The same key without the modifier is the phone's.
TEST_F(KMSX11Test, TheModeHotKeyStillWorksWhileKeysGoToThePhone) {
    ShortCutRecorderStore::getDefaultShortCut(false);  // Control+Tab
    desktop_.onShortCut = [this] { controller_->enableScreenManager(false); };
    ASSERT_NO_FATAL_FAILURE(startMode());
    ASSERT_NO_FATAL_FAILURE(enterPhone(1));
    const QPoint pin(display_.width() / 2, display_.height() / 2);
    ASSERT_TRUE(wait([&] { return QCursor::pos() == pin; }));

    ASSERT_TRUE(tvtest::xdotool({"key", "Tab"}));
    ASSERT_TRUE(wait([&] { return countReceived(" up scancode 15") == 1; })) << qPrintable(lines_.join("\n"));
    EXPECT_EQ(countReceived(" down scancode 15"), 1);
    EXPECT_TRUE(desktop_.shortCuts.isEmpty());

    ASSERT_TRUE(tvtest::xdotool({"key", "ctrl+Tab"}));
    ASSERT_TRUE(wait([&] { return desktop_.shortCuts == QStringList{"48 40000"}; }))
        << qPrintable(desktop_.shortCuts.join(", "));
    ASSERT_TRUE(wait([&] { return controller_->screenManager()->state() == MTOperator::Stopped; }));
    ASSERT_TRUE(wait([&] { return countReceived(" pc") == 1; })) << qPrintable(lines_.join("\n"));
    // The modifier comes from the raw keyboard, the Tab from the held keyboard: the mode may end
    // before the modifier reached the phone, but once it did, it does not stay down there.
    EXPECT_LE(countReceived(" down scancode 29"), 1);
    EXPECT_EQ(countReceived(" up scancode 29"), countReceived(" down scancode 29"))
        << "the modifier is not left down on the phone";
    EXPECT_EQ(countReceived(" down scancode 15"), 1) << "the hot key is not typed on the phone";
    ASSERT_TRUE(wait([&] { return anotherClientCanGrab(); }));
}

// The main thread stalls while the pointer is on the phone: Ctrl+Alt+Escape, or with nothing
// pressed the watchdog, gives pointer and keyboard back without it, and once the main thread goes
// on the mode ends with a notice and the phone is told the pointer is back.
TEST_F(KMSX11Test, AStalledMainThreadStillGivesThePointerAndKeyboardBack) {
    const struct {
        const char* name;
        bool chord;
        const char* notice;
    } cases[] = {
        {"the escape chord", true, "Ctrl+Alt+Esc"},
        {"the watchdog", false, "stopped answering"},
    };
    ASSERT_NO_FATAL_FAILURE(startMode());
    const QPoint pin(display_.width() / 2, display_.height() / 2);
    int entries = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        desktop_.notices.clear();
        if (controller_->screenManager()->state() != MTOperator::Started) {
            controller_->enableScreenManager(true);
            ASSERT_TRUE(wait([&] { return controller_->screenManager()->state() == MTOperator::Started; }));
        }
        ASSERT_NO_FATAL_FAILURE(enterPhone(++entries));
        ASSERT_TRUE(wait([&] { return QCursor::pos() == pin; }));
        ASSERT_FALSE(anotherClientCanGrab());
        // From here the main thread runs no event until another client can grab.
        if (c.chord) {
            ASSERT_TRUE(pressControlAltEscape());
        }
        bool given = false;
        for (auto end = std::chrono::steady_clock::now() + 20s;
             !given && std::chrono::steady_clock::now() < end;) {
            given = anotherClientCanGrab();
            if (!given) {
                std::this_thread::sleep_for(20ms);
            }
        }
        ASSERT_TRUE(given) << "the desktop got its pointer back with the main thread stalled";
        ASSERT_TRUE(wait([&] { return !desktop_.notices.isEmpty(); }));
        EXPECT_TRUE(desktop_.notices.value(0).contains(QLatin1String(c.notice)))
            << qPrintable(desktop_.notices.value(0));
        ASSERT_TRUE(wait([&] { return countReceived(" pc") == entries; })) << qPrintable(lines_.join("\n"));
        EXPECT_EQ(controller_->screenManager()->state(), MTOperator::Stopped);
        EXPECT_EQ(countReceived(" down scancode 1"), 0) << "the Escape of the chord reached the phone";
        // The chord's Control (29) and Alt (56) went down on the phone: they are let go there.
        for (const char* key : {" scancode 29", " scancode 56"}) {
            EXPECT_EQ(countReceived(QLatin1String(" up") + key), countReceived(QLatin1String(" down") + key))
                << key;
        }
        const int x = QCursor::pos().x();
        ASSERT_TRUE(relative(-300, 0));
        ASSERT_TRUE(wait([&] { return QCursor::pos().x() < x - 200; })) << "the desktop pointer moves freely";
    }
}

// The mode's notice is a real alert, raised inside the controller's own callback (the engine
// could not take the pointer), and the phone's stop or a SIGTERM arrives while it is up: the
// controller is stopped and released only after that callback has returned, and nothing of the
// pointer stays held.
TEST_F(KMSX11Test, ThePhoneStopAndSigtermWhileTheModeNoticeIsUpFreeNothingInUse) {
    TerminationSignals termination;
    auto release = [this] {
        if (controller_) {
            phone_->stop();
            controller_->stop();
            controller_.reset();
        }
    };
    QObject::connect(&termination, &TerminationSignals::terminationRequested, qApp, [&](int) { release(); });
    const struct {
        const char* name;
        std::function<void()> arrive;
    } cases[] = {
        {"the phone stops", release},
        {"SIGTERM", [] { std::raise(SIGTERM); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!controller_) {
            TearDown();
            SetUp();
        }
        // Queued from inside the callback, before the alert opens: it arrives at the next turn
        // of any event loop. A nested loop would run it inside the callback; the alert is then
        // closed once the controller is gone, so that the callback returns into what was freed.
        bool insideNotice = false;
        std::function<void()> closeWhileInside = [&] {
            if (!insideNotice) {
                return;
            }
            if (controller_) {
                QTimer::singleShot(0, qApp, closeWhileInside);
                return;
            }
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                    box->reject();
                }
            }
        };
        desktop_.onNotice = [&](const QString& text) {
            QMetaObject::invokeMethod(
                qApp,
                [&] {
                    c.arrive();
                    closeWhileInside();
                },
                Qt::QueuedConnection);
            insideNotice = true;
            AppAlert::show(QStringLiteral("Keyboard and mouse sharing"), text);
            insideNotice = false;
        };
        ASSERT_NO_FATAL_FAILURE(startMode());
        {
            X11GrabHolder other;
            ASSERT_TRUE(other.holds());
            ASSERT_NO_FATAL_FAILURE(enterPhone(1));
            ASSERT_TRUE(wait([&] { return controller_ == nullptr; }));
        }
        desktop_.onNotice = nullptr;
        EXPECT_EQ(AppAlert::openCount(), 1);
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                EXPECT_TRUE(box->informativeText().contains(QLatin1String("another program")));
                box->buttons().value(0)->click();
            }
        }
        ASSERT_TRUE(wait([&] { return AppAlert::openCount() == 0; }));
        ASSERT_TRUE(wait([&] { return anotherClientCanGrab(); }));
    }
}

}  // namespace
