// The full-screen mode on a virtual X server with a window manager: the phone-screen window's
// views lent to the frameless full-screen window and back (the test picture read back from the
// screen after each move, real clicks at its corners giving the phone's ratios in both degrees),
// the rotation with its snapshot, the refused and deferred leaves, the side column (presses and
// releases by stream type, capture, hiding, hardware keys, the cursor's hit tests, the quick
// panel), a popup returning to the window first, the tool box acting, the transparency applied
// by a new window, and the quick input window typed into with xdotool.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWindow>
#include <csignal>
#include <cstdlib>

#include "PTLWindowGuiSupport.h"
#include "PTLWindowTestSupport.h"
#include "StreamFixtures.h"
#include "foundation/Settings.h"
#include "foundation/VynDeskLogger.h"
#include "phonesim/framed/FramedStreamSource.h"
#include "screenshare/KeyboardCapturingWindow.h"
#include "screenshare/MouseCapturingView.h"
#include "screenshare/NewToolBoxView.h"
#include "screenshare/PTLFullScreenWindowController.h"
#include "screenshare/PTLRotateWindowController.h"
#include "screenshare/PTLServices.h"
#include "screenshare/PTLWindowController.h"
#include "screenshare/PTLWindowNotifications.h"
#include "screenshare/QuickInputWindowController.h"
#include "screenshare/SkinContentView.h"
#include "screenshare/TurnableGLView.h"
#include "stream/StreamRecords.h"
#include "stream/framed/TLNewPTLClientOperator.h"
#include "stream/session/StreamMediaSession.h"
#include "widgets/MLPopupWindowController.h"
#include "widgets/MTButton.h"
#include "widgets/WidgetsServices.h"

using namespace ptltest;
using namespace ptlgui;

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace {

QTemporaryDir& dataHome() {
    static QTemporaryDir dir;
    return dir;
}

QApplication& app() {
    return ptlgui::app("tv_screenshare_fullscreen_gui_tests", [] {
        // The typed text's letters outside the server's US keymap get keys of their own before
        // the application reads the keymap (a key the typing tool maps on the fly is not seen).
        ptlgui::run("xmodmap", {"-e", "keycode 200 = udiaeresis Udiaeresis", "-e", "keycode 201 = ssharp",
                                "-e", "keycode 202 = U6771", "-e", "keycode 203 = U4EAC"});
        qputenv("XDG_DATA_HOME", dataHome().path().toUtf8());  // the run's own log
    });
}

const QStringList kNotes{PTLNote::TLPTLMouseDownNotification,
                         PTLNote::TLPTLMouseUpNotification,
                         PTLNote::CaptureSCR_Req,
                         PTLNote::TLPTLMenuButtonDownNotification,
                         PTLNote::TLPTLMenuButtonUpNotification,
                         PTLNote::TLPTLHomeButtonDownNotification,
                         PTLNote::TLPTLHomeButtonUpNotification,
                         PTLNote::TLPTLBackButtonDownNotification,
                         PTLNote::TLPTLBackButtonUpNotification,
                         PTLNote::MENU_BUTTON_DOWN_NEWPTL,
                         PTLNote::MENU_BUTTON_UP_NEWPTL,
                         PTLNote::HOME_BUTTON_DOWN_NEWPTL,
                         PTLNote::HOME_BUTTON_UP_NEWPTL,
                         PTLNote::BACK_BUTTON_DOWN_NEWPTL,
                         PTLNote::BACK_BUTTON_UP_NEWPTL,
                         PTLNote::PTL_AllwaysOnTop,
                         PTLNote::TLPTLDeviceRotateEventNotification};

// The window's services, with the parts the full-screen mode reads: the bubbles, the quick
// panel and the quick input message.
class Services : public RecordingServices {
public:
    QList<QRect> bubbles;
    int quickPanelClicks = 0;
    QStringList quickInputs;
    QRect recent;
    // The full-screen seam goes to the real mode, as the composed application has it.
    bool fullScreenHidesControls() override { return PTLWindowHost::fullScreenHidesControls(); }
    void fullScreenShowControls() override { PTLWindowHost::fullScreenShowControls(); }
    QList<QRect> bubblePopupFrames() override { return bubbles; }
    void didClickQuickPanelButton() override { ++quickPanelClicks; }
    void postQuickInputMsgWithStr(const QString& text) override { quickInputs << text; }
    QRect recentlyScreenVisibleFrame() override { return recent; }
};

// The popup kit's view of the full-screen window, as the application composes it.
class Popups : public PopupServices {
public:
    bool isFullScreenWindowVisible() override {
        return PTLFullScreenWindowController::hasInstance() &&
               PTLFullScreenWindowController::sharedInstance().isWindowVisible();
    }
    void clickReturnSize() override { PTLFullScreenWindowController::sharedInstance().clickReturnSize(); }
};

class FullScreenGui : public testing::Test {
protected:
    void SetUp() override {
        app();
        for (const char* key : {"VynDeskWindow", "PTL_AWAYS_ON_TOP", "windowRotateDegree",
                                "LoomWirePTLWindow", "TRANSPARENCY_VALUE"}) {
            PTLWindowController::settings().remove(QString::fromLatin1(key));
        }
        PTLConnectionInfo info;
        info.ptlType = 2;
        info.hasHardwareKeys = true;
        info.hasHardwareMenuKey = true;
        info.isSupportSymmetric = true;
        services.info = info;
        setPTLWindowHost(&services);
        PopupServices::setInstance(&popups);
        PTLRotateWindowController::sharedInstance().setDurationScale(0.2);
        controller = PTLWindowController::sharedInstance();
        controller->setRotationDelayMs(10);
        full().setDurationScale(0.2);
    }
    void TearDown() override {
        PTLFullScreenWindowController::destroyInstance();
        PTLWindowController::destroyInstance();
        PopupServices::setInstance(nullptr);
        setPTLWindowHost(nullptr);
    }

    static PTLFullScreenWindowController& full() { return PTLFullScreenWindowController::sharedInstance(); }
    SkinContentView* skin() { return controller->skinContentView(); }

    void show() {
        controller->showWindowWithReposition();
        ASSERT_TRUE(tvtest::waitForSettled(controller->window()));
    }
    void connected() {
        controller->setState(1);
        NotificationCenter::defaultCenter().post(PTLNote::Status_Notification,
                                                 std::make_shared<Rtsp_Status>(Rtsp_Status{2, 0}));
        NotificationCenter::defaultCenter().post(PTLNote::Start_Vyn_Buffer, {}, {{"desktopMode", 4}});
        NotificationCenter::defaultCenter().post(PTLNote::Hide_Connecting_window);
        ASSERT_TRUE(waitUntil([&] { return !skin()->connectingShown(); }));
        controller->setState(2);
    }
    void enter() {
        // A window hidden a moment ago still counts as exposed until the server's unmap has been
        // read: wait for that first, so the wait below sees this showing's own exposure.
        if (QWindow* hidden = full().window()->isVisible() ? nullptr : full().window()->windowHandle()) {
            ASSERT_TRUE(waitUntil([&] { return !hidden->isExposed(); }));
        }
        controller->maximizeSkinWindow();
        ASSERT_TRUE(tvtest::waitForExposed(full().window()));
        ASSERT_TRUE(full().activateFullScreen());
    }
    // Turns the full-screen mode and waits for both halves and the fade-in's end.
    void rotateFull() {
        QSignalSpy ended(&full(), &PTLFullScreenWindowController::rotationEnded);
        full().clickFullRotate();
        ASSERT_TRUE(waitUntil([&] { return !ended.isEmpty(); }, 30000));
        ASSERT_TRUE(waitUntil([&] { return full().rotationWindow()->isHidden(); }, 30000));
    }
    // Where the widget is on the screen, as the X server has its window.
    QRect globalOf(QWidget* w) {
        return QRect(tvtest::serverGlobal(w, QPoint(0, 0)).value_or(w->mapToGlobal(QPoint(0, 0))), w->size());
    }
    QPoint centreOf(QWidget* w) { return w->geometry().center(); }

    Services services;
    Popups popups;
    PTLWindowController* controller = nullptr;
    NoteRecorder rec{kNotes};
};

// The picture's eight bars, read back from the screen across the width the phone has them. The
// compositor-less X server shows a new place's picture once the window has been repainted: the
// read is repeated until it holds, within the bound.
bool barsShown(const QRect& v, bool turned, QImage* shot, int* wrong) {
    *shot = app().primaryScreen()->grabWindow(0, v.x(), v.y(), v.width(), v.height()).toImage();
    *wrong = -1;
    for (int k = 0; k < 8; ++k) {
        const double along = (k + 0.5) / 8.0;
        const QPoint p = turned ? QPoint(int(0.25 * v.width()), int(along * v.height()))
                                : QPoint(int(along * v.width()), int(0.75 * v.height()));
        if (!colourNear(shot->pixel(p), fixtures::kBarColours[k])) {
            *wrong = k;
            return false;
        }
    }
    return true;
}

void expectBars(const QRect& v, bool turned, const char* where) {
    QImage shot;
    int wrong = -1;
    const bool shown = waitUntil([&] { return barsShown(v, turned, &shot, &wrong); }, 15000);
    if (!shown) {
        shot.save(
            QStringLiteral("/tmp/fullscreen-bars-%1.png").arg(QString::fromLatin1(where).replace(' ', '_')));
    }
    EXPECT_TRUE(shown) << where << ": bar " << wrong << " wrong";
}

void expectCornerRatios(const QRect& v, NoteRecorder& rec, bool turned, const char* where) {
    // Upright: the corner is the phone's own; turned a quarter, the phone's top-left is at the
    // top right.
    const std::vector<std::pair<QPoint, QPointF>> corners =
        turned ? std::vector<std::pair<QPoint, QPointF>>{{{1, 0}, {0, 0}},
                                                         {{1, 1}, {1, 0}},
                                                         {{0, 0}, {0, 1}},
                                                         {{0, 1}, {1, 1}}}
               : std::vector<std::pair<QPoint, QPointF>>{
                     {{0, 0}, {0, 0}}, {{1, 0}, {1, 0}}, {{0, 1}, {0, 1}}, {{1, 1}, {1, 1}}};
    for (const auto& [offset, want] : corners) {
        const int before = rec.count(PTLNote::TLPTLMouseUpNotification);
        clickAt(QPoint(v.x() + (offset.x() ? v.width() - 1 : 0), v.y() + (offset.y() ? v.height() - 1 : 0)));
        ASSERT_TRUE(waitUntil([&] { return rec.count(PTLNote::TLPTLMouseUpNotification) > before; }));
        const Note* down = rec.last(PTLNote::TLPTLMouseDownNotification);
        const double tol = 1.5 / std::min(v.width(), v.height());
        EXPECT_NEAR(down->x(), want.x(), tol) << where << " corner " << offset.x() << "," << offset.y();
        EXPECT_NEAR(down->y(), want.y(), tol) << where << " corner " << offset.x() << "," << offset.y();
    }
}

}  // namespace

TEST_F(FullScreenGui, EnterRotateAndLeaveKeepThePictureAndTheClicksWhereAimed) {
    show();
    controller->setState(1);
    MirroredPattern pattern = mirrorTestPattern(*controller);
    ASSERT_TRUE(pattern.client);
    NotificationCenter::defaultCenter().post(PTLNote::Start_Vyn_Buffer, {}, {{"desktopMode", 4}});
    ASSERT_TRUE(waitUntil([&] { return !skin()->connectingShown(); }, 30000));
    controller->setState(2);
    ASSERT_TRUE(waitUntil([&] { return skin()->ptlView()->picturesDrawn() > 10; }, 30000));
    TurnableGLView* video = skin()->ptlView();
    MouseCapturingView* surface = skin()->mouseCapturingView();
    auto drawnAfter = [&](int n) {
        const int from = video->picturesDrawn();
        return waitUntil([&] { return video->picturesDrawn() > from + n; }, 30000);
    };

    // Entering from the landscape window: degree 1, the picture upright across the screen.
    enter();
    EXPECT_FALSE(controller->window()->isVisible());
    EXPECT_EQ(video->parentWidget(), full().controllView());
    EXPECT_EQ(surface->parentWidget(), full().controllView());
    EXPECT_EQ(full().currentRotateDegree(), 1);
    EXPECT_EQ(full().mainDisplayRect(), app().primaryScreen()->geometry());
    // 16:9: mRatio 0.5625 gives a 1850 x 1040.6 picture at y 19.7 from the bottom.
    EXPECT_NEAR(full().controllView()->width(), 1850, 1);
    EXPECT_NEAR(full().controllView()->height(), 1041, 1);
    ASSERT_TRUE(drawnAfter(3)) << "no picture in the new context";
    expectBars(globalOf(surface), false, "full screen, degree 1");
    expectCornerRatios(globalOf(surface), rec, false, "full screen, degree 1");

    // Turned to degree 0: the phone upright in portrait, narrow and full height.
    rotateFull();
    EXPECT_EQ(full().currentRotateDegree(), 0);
    EXPECT_EQ(controller->findCurrentRotateDegree(), 0) << "the hidden window turns with it";
    EXPECT_FALSE(controller->window()->isVisible());
    EXPECT_EQ(video->parentWidget(), full().controllView());
    EXPECT_NEAR(full().controllView()->width(), 0.5625 * 1080, 1.5);
    EXPECT_NEAR(full().controllView()->height(), 1082, 1);
    EXPECT_FALSE(full().capturedImage().isNull());
    ASSERT_TRUE(drawnAfter(3));
    expectBars(globalOf(surface).intersected(app().primaryScreen()->geometry()), true,
               "full screen, degree 0");
    expectCornerRatios(globalOf(surface).intersected(app().primaryScreen()->geometry()), rec, true,
                       "full screen, degree 0");

    // Back to the window, still turned: the views in the skin, the picture and clicks there.
    full().clickReturnSize();
    EXPECT_FALSE(full().activateFullScreen());
    EXPECT_FALSE(full().isWindowVisible());
    EXPECT_EQ(video->parentWidget(), skin());
    EXPECT_EQ(surface->parentWidget(), skin());
    ASSERT_TRUE(tvtest::waitForExposed(controller->window()));
    ASSERT_TRUE(drawnAfter(3));
    EXPECT_TRUE(skin()->rotated());
    expectBars(globalOf(surface), true, "window, turned");
    expectCornerRatios(globalOf(surface), rec, true, "window, turned");

    // In and out again: the kept picture follows every move.
    enter();
    EXPECT_EQ(full().currentRotateDegree(), 0);
    ASSERT_TRUE(drawnAfter(3));
    full().clickReturnSize();
    ASSERT_TRUE(tvtest::waitForExposed(controller->window()));
    ASSERT_TRUE(drawnAfter(3));
    expectBars(globalOf(surface), true, "window after the second round trip");

    pattern.client->stop();
    skin()->mediaSession()->stop();
    pattern.source->stop();
}

TEST_F(FullScreenGui, LeavesRefusedWhileRotatingAndTheDeferredLeaveRunsOnceAfterIt) {
    show();
    connected();
    enter();
    QSignalSpy ended(&full(), &PTLFullScreenWindowController::rotationEnded);
    full().clickFullRotate();
    ASSERT_TRUE(full().rotating());
    full().clickReturnSize();  // refused while rotating
    EXPECT_TRUE(full().activateFullScreen());

    std::vector<Notification> calls;
    full().safeClose([&](const Notification& n) { calls.push_back(n); }, std::any(QStringLiteral("first")));
    full().safeClose([&](const Notification& n) { calls.push_back(n); }, std::any(QStringLiteral("second")));
    EXPECT_TRUE(full().safeClosing());
    EXPECT_FALSE(full().fullRotateButton()->isEnabled());
    full().clickFullRotate();  // refused while a deferred leave is pending
    ASSERT_TRUE(waitUntil([&] { return !ended.isEmpty(); }, 30000));
    EXPECT_TRUE(full().activateFullScreen()) << "the leave waits 0.5 s after the rotation";
    ASSERT_TRUE(waitUntil([&] { return !full().activateFullScreen(); }, 30000));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, "safeClose");
    EXPECT_EQ(std::any_cast<QString>(calls[0].object), "first");
    EXPECT_TRUE(full().fullRotateButton()->isEnabled());
    EXPECT_EQ(ended.size(), 1) << "the second rotation was refused";
    full().close();  // nothing pending any more
    EXPECT_EQ(calls.size(), 1u);

    // The session's media hook leaves through the main controller's default: the same deferred leave.
    PTLMainControllerServices mainController;
    enter();
    EXPECT_TRUE(mainController.isFullScreenVisible());
    bool played = false;
    mainController.leaveFullScreenThen([&] { played = true; });
    ASSERT_TRUE(waitUntil([&] { return played; }));
    EXPECT_FALSE(full().activateFullScreen());
    EXPECT_FALSE(mainController.isFullScreenVisible());

    // Without a rotation the deferred leave happens at once (on the next turn of the loop).
    enter();
    EXPECT_FALSE(full().safeClosing()) << "entering clears it";
    full().safeClose([&](const Notification& n) { calls.push_back(n); }, std::any(QStringLiteral("third")));
    ASSERT_TRUE(waitUntil([&] { return calls.size() == 2; }));
    EXPECT_EQ(std::any_cast<QString>(calls[1].object), "third");
    EXPECT_TRUE(controller->window()->isVisible());
}

TEST_F(FullScreenGui, APopupReturnsToTheWindowFirstAndNoRecentWindowMeansTheFirstScreen) {
    show();
    connected();
    services.recent = QRect();
    enter();
    EXPECT_EQ(full().mainDisplayRect(), QGuiApplication::screens().first()->geometry());
    auto* popup = new MLPopupWindowController(0);
    popup->showWindow();
    EXPECT_FALSE(full().activateFullScreen());
    EXPECT_FALSE(full().isWindowVisible());
    EXPECT_TRUE(controller->window()->isVisible());
    EXPECT_EQ(skin()->ptlView()->parentWidget(), skin());
    popup->close();
}

TEST_F(FullScreenGui, SideKeysByStreamTypeAndEnabledState) {
    show();
    connected();
    enter();
    struct Case {
        int type;
        MTButton* (PTLFullScreenWindowController::*button)() const;
        const char* down;
        const char* up;
    } cases[] = {
        {1, &PTLFullScreenWindowController::fullMenuButton, "TLPTLMenuButtonDownNotification",
         "TLPTLMenuButtonUpNotification"},
        {1, &PTLFullScreenWindowController::fullHomeButton, "TLPTLHomeButtonDownNotification",
         "TLPTLHomeButtonUpNotification"},
        {1, &PTLFullScreenWindowController::fullBackButton, "TLPTLBackButtonDownNotification",
         "TLPTLBackButtonUpNotification"},
        {2, &PTLFullScreenWindowController::fullMenuButton, "MENU_BUTTON_DOWN_NEWPTL",
         "MENU_BUTTON_UP_NEWPTL"},
        {2, &PTLFullScreenWindowController::fullHomeButton, "HOME_BUTTON_DOWN_NEWPTL",
         "HOME_BUTTON_UP_NEWPTL"},
        {2, &PTLFullScreenWindowController::fullBackButton, "BACK_BUTTON_DOWN_NEWPTL",
         "BACK_BUTTON_UP_NEWPTL"},
        {3, &PTLFullScreenWindowController::fullHomeButton, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type);
        services.info->ptlType = c.type;
        rec.notes.clear();
        MTButton* b = (full().*c.button)();
        ASSERT_TRUE(b->isVisible());
        full().fullScreenMouseDown(centreOf(b));
        full().fullScreenMouseUp(centreOf(b));
        EXPECT_EQ(rec.names(), c.down ? QStringList({c.down, c.up}) : QStringList());
        // Disabled: nothing.
        rec.notes.clear();
        b->setEnabled(false);
        full().fullScreenMouseDown(centreOf(b));
        full().fullScreenMouseUp(centreOf(b));
        EXPECT_TRUE(rec.names().isEmpty());
        b->setEnabled(true);
    }
    // A real click goes through the window's own path before the button sees it.
    services.info->ptlType = 2;
    rec.notes.clear();
    ASSERT_TRUE(tvtest::clickOn(full().fullHomeButton()));
    ASSERT_TRUE(waitUntil([&] { return rec.count(PTLNote::HOME_BUTTON_UP_NEWPTL) == 1; }))
        << rec.names().join(",").toStdString() << " at " << globalOf(full().fullHomeButton()).center().x()
        << "," << globalOf(full().fullHomeButton()).center().y() << " active "
        << full().window()->isActiveWindow();
    EXPECT_EQ(rec.names(), QStringList({"HOME_BUTTON_DOWN_NEWPTL", "HOME_BUTTON_UP_NEWPTL"}));
}

TEST_F(FullScreenGui, CaptureHideShowHardwareKeysHotspotAndCursor) {
    show();
    connected();
    enter();
    ASSERT_EQ(full().currentRotateDegree(), 1);
    // Capture: a request while connected; the flash in every state.
    full().fullScreenMouseDown(centreOf(full().fullCaptureButton()));
    EXPECT_EQ(rec.count(PTLNote::CaptureSCR_Req), 1);
    ASSERT_TRUE(full().boundView());
    EXPECT_EQ(full().boundView()->geometry(), full().controllView()->geometry());
    controller->setState(1);
    full().fullCaptureButton()->setEnabled(true);
    full().fullScreenMouseDown(centreOf(full().fullCaptureButton()));
    EXPECT_EQ(rec.count(PTLNote::CaptureSCR_Req), 1) << "not connected: no request";
    EXPECT_TRUE(full().boundView());
    controller->setState(2);

    EXPECT_TRUE(full().fullMobileHotspotButton()->isHidden()) << "the hotspot never shows";
    EXPECT_TRUE(full().fullSizeBySizeButton()->isVisible()) << "the skin has presentation mode";

    // Hiding the column in degree 1 widens the picture to the whole width; a release shows it.
    const int narrow = full().controllView()->width();
    const QPoint hide = centreOf(full().fullHideButton());
    EXPECT_TRUE(full().pointInButtons(hide));
    full().fullScreenMouseUp(hide);
    EXPECT_TRUE(full().isHide());
    EXPECT_TRUE(services.fullScreenHidesControls());
    for (QWidget* b : std::initializer_list<QWidget*>{full().returnSizeButton(), full().fullRotateButton(),
                                                      full().fullCaptureButton(), full().fullHideButton(),
                                                      full().fullBackButton(), full().fullHomeButton(),
                                                      full().fullMenuButton()}) {
        EXPECT_TRUE(b->isHidden());
    }
    EXPECT_EQ(full().controllView()->width(), 1920);
    EXPECT_GT(full().controllView()->width(), narrow);
    EXPECT_FALSE(full().pointInButtons(hide)) << "a hidden, disabled button is no target";
    EXPECT_TRUE(full().pointInButtons(centreOf(full().returnSizeButton()))) << "return counts even disabled";
    // A release on the picture (the input surface passes it to the window) shows the column.
    ASSERT_TRUE(tvtest::clickOn(skin()->mouseCapturingView()));
    ASSERT_TRUE(waitUntil([&] { return !full().isHide(); }));
    EXPECT_EQ(full().controllView()->width(), narrow);
    EXPECT_TRUE(full().fullHomeButton()->isVisible());
    EXPECT_TRUE(full().fullMobileHotspotButton()->isHidden());

    // The cursor's bubble test compares in global coordinates.
    const QPoint inWindow(300, 300);
    services.bubbles = {QRect(full().window()->mapToGlobal(inWindow) - QPoint(5, 5), QSize(10, 10))};
    EXPECT_TRUE(full().pointInBubblePopup(inWindow));
    EXPECT_FALSE(full().pointInBubblePopup(QPoint(600, 600)));
    EXPECT_FALSE(full().pointInButtons(inWindow));

    // Without hardware keys the three keys stay hidden and disabled, even after showing again.
    full().clickReturnSize();
    skin()->setHasHardwareKeys(false);
    enter();
    for (MTButton* b : {full().fullBackButton(), full().fullHomeButton(), full().fullMenuButton()}) {
        EXPECT_TRUE(b->isHidden());
        EXPECT_FALSE(b->isEnabled());
    }
    full().shouldHideAllFullButtons(true);
    full().shouldHideAllFullButtons(false);
    for (MTButton* b : {full().fullBackButton(), full().fullHomeButton(), full().fullMenuButton()}) {
        EXPECT_TRUE(b->isHidden());
    }
    EXPECT_TRUE(full().fullHideButton()->isVisible());

    // The quick panel's button appears under the pointer and asks for the phone's quick panel.
    QuickPanel* panel = full().quickPanelView();
    movePointer(globalOf(panel).center());
    ASSERT_TRUE(waitUntil([&] { return panel->quickPanelButton()->isVisible(); }));
    xdotool({"click", "1"});
    ASSERT_TRUE(waitUntil([&] { return services.quickPanelClicks == 1; }));
}

TEST_F(FullScreenGui, ToolBoxActsAndTransparencyIsAppliedByANewWindow) {
    show();
    connected();
    skin()->toolBarButton()->click();
    NewToolBoxView* box = controller->toolBox();
    ASSERT_TRUE(box);
    ASSERT_TRUE(waitUntil([&] { return box->isVisible(); }));
    ItemToolBoxView* pin = box->alwaysOnTopView();
    ASSERT_TRUE(tvtest::clickOn(pin));
    ASSERT_TRUE(waitUntil([&] { return rec.count(PTLNote::PTL_AllwaysOnTop) == 1; }));
    EXPECT_TRUE(controller->alwaysOnTop());
    EXPECT_TRUE(pin->isSelected());
    EXPECT_EQ(pin->imageName(), "popup_icon_top_disable_nor");

    ASSERT_TRUE(tvtest::clickOn(box->windowTransparency()));
    ASSERT_TRUE(waitUntil(
        [&] { return controller->transparencyView() && controller->transparencyView()->isVisible(); }));
    EXPECT_EQ(controller->transparencyView()->sliderView()->value(), 100);
    controller->transparencyView()->sliderView()->setValue(15);
    EXPECT_NEAR(controller->window()->windowOpacity(), 0.15, 1.0 / 255);
    EXPECT_EQ(PTLWindowController::settings().value("TRANSPARENCY_VALUE").toString(), "15");

    skin()->toolBarButton()->click();  // closes the box and the drop-down
    EXPECT_FALSE(box->isVisible());
    PTLWindowController::destroyInstance();
    controller = PTLWindowController::sharedInstance();
    EXPECT_NEAR(controller->window()->windowOpacity(), 0.15, 1.0 / 255) << "applied again by a new window";
}

TEST_F(FullScreenGui, QuickInputTypedWithXdotool) {
    show();
    connected();
    controller->didClickQuickInputBtn();
    QuickInputWindowController* q = controller->quickInputWindow();
    ASSERT_TRUE(q);
    EXPECT_TRUE(q->isOpen());
    ASSERT_TRUE(tvtest::waitForExposed(q->window()));
    QWidget* text = q->inputTextView();
    ASSERT_TRUE(tvtest::clickOn(text));
    ASSERT_TRUE(waitUntil([&] { return text->hasFocus(); }));
    EXPECT_FALSE(q->enterButton()->isEnabled()) << "empty";

    // Shift+Return sends even an empty text, and adds no line.
    xdotool({"key", "shift+Return"});
    ASSERT_TRUE(waitUntil([&] { return services.quickInputs.size() == 1; }));
    EXPECT_EQ(services.quickInputs[0], "");

    // A multi-line UTF-8 text: Return adds a line and sends nothing; the whole text goes in one.
    const QString secret = QStringLiteral("grüße 東京");
    xdotool({"type", "--delay", "20", secret});
    ASSERT_TRUE(waitUntil([&] { return q->inputTextView()->toPlainText() == secret; }))
        << q->inputTextView()->toPlainText().toStdString();
    EXPECT_TRUE(q->enterButton()->isEnabled());
    EXPECT_TRUE(q->isTyping());
    xdotool({"key", "Return"});
    xdotool({"type", "--delay", "20", "line two"});
    const QString whole = secret + "\nline two";
    ASSERT_TRUE(waitUntil([&] { return q->inputTextView()->toPlainText() == whole; }));
    EXPECT_EQ(services.quickInputs.size(), 1);
    q->enterButton()->click();
    ASSERT_EQ(services.quickInputs.size(), 2);
    EXPECT_EQ(services.quickInputs[1], whole);
    EXPECT_TRUE(q->inputTextView()->toPlainText().isEmpty());
    EXPECT_FALSE(q->enterButton()->isEnabled()) << "off after sending";

    // What the user typed never reaches the log.
    QFile log(VynDeskLogger::logFilePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString logged = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(logged.contains("Shift + Enter, should force send Quick Input message"));
    EXPECT_FALSE(logged.contains(QStringLiteral("grüße")));
    EXPECT_FALSE(logged.contains(QStringLiteral("line two")));

    // A second click closes it; entering the full-screen mode closes an open one.
    controller->didClickQuickInputBtn();
    EXPECT_FALSE(controller->quickInputWindow());
    controller->didClickQuickInputBtn();
    ASSERT_TRUE(controller->quickInputWindow());
    enter();
    EXPECT_FALSE(controller->quickInputWindow());
}

TEST_F(FullScreenGui, FollowsThePhonesOwnTurnAndTheWindowStateSetsTheButtons) {
    show();
    connected();
    enter();
    rotateFull();
    ASSERT_EQ(full().currentRotateDegree(), 0);
    ASSERT_TRUE(waitUntil([&] { return full().isKeyWindow(); }));
    // The phone turns to landscape: the mode turns with it and its rotate button is disabled.
    QSignalSpy ended(&full(), &PTLFullScreenWindowController::rotationEnded);
    controller->ptlAutoRotation(true);
    ASSERT_TRUE(waitUntil([&] { return !ended.isEmpty(); }, 30000));
    EXPECT_EQ(full().currentRotateDegree(), 1);
    EXPECT_EQ(controller->findCurrentRotateDegree(), 1);
    EXPECT_FALSE(full().fullRotateButton()->isEnabled());
    EXPECT_EQ(skin()->ptlView()->parentWidget(), full().controllView());
    EXPECT_FALSE(skin()->ptlView()->turned());

    // The phone in use elsewhere disables the column's commands together, and back.
    controller->updateToolItemsWithSourceWorkingSate(true);
    for (QWidget* b : std::initializer_list<QWidget*>{full().fullRotateButton(), full().fullCaptureButton(),
                                                      full().fullHomeButton(), full().fullHideButton()}) {
        EXPECT_FALSE(b->isEnabled());
    }
    EXPECT_TRUE(full().fullHomeButton()->heldToolTip().isEmpty());
    controller->updateToolItemsWithSourceWorkingSate(false);
    EXPECT_TRUE(full().fullCaptureButton()->isEnabled());
    EXPECT_EQ(full().fullHomeButton()->heldToolTip(), "TLK_HOME");
}

TEST_F(FullScreenGui, ClosingThePhoneWindowInFullScreenTakesTheViewsBackFirst) {
    show();
    connected();
    enter();
    QPointer<QWidget> video = skin()->ptlView();
    QPointer<QWidget> surface = skin()->mouseCapturingView();
    PTLWindowController::destroyInstance();  // the session ends with the mode on
    controller = nullptr;
    EXPECT_FALSE(full().activateFullScreen());
    EXPECT_FALSE(full().isWindowVisible());
    // The views went home and with their skin: nothing of them stays in the container.
    EXPECT_TRUE(video.isNull());
    EXPECT_TRUE(surface.isNull());
    controller = PTLWindowController::sharedInstance();
    show();
    connected();
    enter();
    EXPECT_EQ(skin()->ptlView()->parentWidget(), full().controllView());
    full().clickReturnSize();
    EXPECT_EQ(skin()->ptlView()->parentWidget(), skin());
}
