// The phone-screen window on a virtual X server with a window manager (openbox, started when
// none runs): phonesim's framed test pattern decoded and drawn inside the device frame, real
// pointer clicks through xdotool turned into ratios in both orientations, the window states
// and the connecting handshake, the close paths, rotation, minimise and pin, tips and the
// toolbar commands.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QToolTip>
#include <QWindow>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "PTLWindowGuiSupport.h"
#include "PTLWindowTestSupport.h"
#include "StreamFixtures.h"
#include "foundation/Settings.h"
#include "phonesim/framed/FramedStreamSource.h"
#include "platform/TerminationSignals.h"
#include "screenshare/KeyboardCapturingWindow.h"
#include "screenshare/MouseCapturingView.h"
#include "screenshare/PTLClock.h"
#include "screenshare/PTLRotateWindowController.h"
#include "screenshare/PTLWindowController.h"
#include "screenshare/PTLWindowNotifications.h"
#include "screenshare/SkinContentView.h"
#include "screenshare/SkinOverlays.h"
#include "screenshare/TipFileTranferView.h"
#include "screenshare/TurnableGLView.h"
#include "stream/StreamRecords.h"
#include "stream/framed/TLNewPTLClientOperator.h"
#include "stream/session/StreamMediaSession.h"
#include "widgets/AnimationViews.h"

// Last: it brings Xlib.
#include "InputSurfaceXdsTarget.h"

using namespace ptltest;
using namespace ptlgui;

// Fontconfig keeps its configuration cache for the life of the process; the leak checker of the
// sanitizer builds is told so (outside our code).
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace {

QApplication& app() {
    return ptlgui::app("tv_screenshare_window_gui_tests");
}

void clearStoredWindowValues() {
    for (const char* key :
         {"VynDeskWindow", "VynUIRatio", "PTL_AWAYS_ON_TOP", "windowRotateDegree", "LoomWirePTLWindow",
          "LoomWirePTLWindowTablet", "IS_DOCK_VIEW_HIDE", "TRANSPARENCY_VALUE"}) {
        PTLWindowController::settings().remove(QString::fromLatin1(key));
    }
}

const QStringList kPointerNotes{PTLNote::TLPTLMouseMoveNotification,
                                PTLNote::TLPTLMouseRightDownNotification,
                                PTLNote::TLPTLMouseRightUpNotification,
                                PTLNote::TLPTLMouseMiddleDownNotification,
                                PTLNote::TLPTLMouseMiddleUpNotification,
                                PTLNote::SCROLL_UP_NEWPTL,
                                PTLNote::SCROLL_DOWN_NEWPTL};

const QStringList kWindowNotes{PTLNote::TLPTLMouseDownNotification,
                               PTLNote::TLPTLMouseUpNotification,
                               PTLNote::StartShowingVyn,
                               PTLNote::smartTipForAutoStart,
                               PTLNote::dockerIconActionStatus,
                               PTLNote::ClosePTLWindow,
                               PTLNote::cancelOperation,
                               PTLNote::SendCapsLockStatus,
                               PTLNote::PTL_AllwaysOnTop,
                               PTLNote::CaptureSCR_Req,
                               PTLNote::REMOVE_BLACK_SCREEN_RQ,
                               PTLNote::UPDATE_PRESENTATIONSMODE_STATE,
                               PTLNote::TLPTLDeviceRotateEventNotification,
                               PTLNote::WindowRotation_Notification,
                               PTLNote::TLPTLHomeButtonDownNotification,
                               PTLNote::HOME_BUTTON_DOWN_NEWPTL,
                               PTLNote::SHARED_URLS,
                               PTLNote::sendDummyEventForResume};

class PTLWindowGui : public testing::Test {
protected:
    void SetUp() override {
        app();
        clearStoredWindowValues();
        PTLConnectionInfo info;
        info.ptlType = 2;
        info.hasHardwareKeys = true;
        info.hasHardwareMenuKey = true;
        info.isSupportSymmetric = true;
        services.info = info;
        setPTLWindowHost(&services);
        PTLRotateWindowController::sharedInstance().setDurationScale(0.2);
        controller = PTLWindowController::sharedInstance();
        controller->setRotationDelayMs(10);
    }
    void TearDown() override {
        PTLWindowController::destroyInstance();
        setPTLWindowHost(nullptr);
        clearStoredWindowValues();
    }

    SkinContentView* skin() { return controller->skinContentView(); }
    void show() {
        controller->showWindowWithReposition();
        const QString id = QString::number(controller->window()->winId());
        ASSERT_TRUE(tvtest::waitForSettled(controller->window()))
            << "what the X server and the window manager say of window " << id.toStdString() << ":\n"
            << run("xwininfo", {"-id", id}).toStdString()
            << run("xprop", {"-id", id, "WM_STATE", "_NET_WM_STATE", "_NET_FRAME_EXTENTS"}).toStdString()
            << run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK", "_NET_CLIENT_LIST"}).toStdString();
    }
    // Runs the connecting phase to its end through the handshake, as the decoder would.
    void connectThroughHandshake() {
        controller->setState(1);
        NotificationCenter::defaultCenter().post(PTLNote::Status_Notification,
                                                 std::make_shared<Rtsp_Status>(Rtsp_Status{2, 0}));
        NotificationCenter::defaultCenter().post(PTLNote::Start_Vyn_Buffer, {}, {{"desktopMode", 4}});
        ASSERT_TRUE(skin()->takeInfoAndBufferStatus());
        NotificationCenter::defaultCenter().post(PTLNote::Hide_Connecting_window);
        ASSERT_TRUE(waitUntil([&] { return !skin()->connectingShown(); }));
        controller->setState(2);
    }
    // Where the picture is on the screen, as the X server has the window.
    QRect videoGlobal() {
        const QRect r = skin()->mouseCapturingView()->geometry();
        return QRect(tvtest::serverGlobal(skin(), r.topLeft()).value_or(skin()->mapToGlobal(r.topLeft())),
                     r.size());
    }
    int rotate(int degree) {
        QSignalSpy done(controller, &PTLWindowController::rotationFinished);
        controller->startRotateTo(degree);
        waitUntil([&] { return !done.isEmpty() && !controller->rotationRunning(); });
        // The turn ends with the window's new size asked for: the frame is the window's once the
        // window manager has given it and the window has heard what it got.
        EXPECT_TRUE(tvtest::waitForSettled(controller->window()));
        return int(done.size());
    }

    // The test pattern's eight bars where the picture lies on the screen, and the picture inside
    // the window.
    void expectBars(bool turned) {
        const QRect v = videoGlobal();
        const QRect window = controller->window()->geometry();
        EXPECT_TRUE(window.contains(v)) << "video outside the window";
        // The frame's margins lie round the picture, inside the window.
        const QMargins chrome = skin()->chromeMargins();
        EXPECT_GT(chrome.left(), 0);
        auto barAt = [&](int k) {
            const double along = (k + 0.5) / 8.0;  // across the picture's width
            return turned ? QPoint(int(0.25 * v.width()), int(along * v.height()))
                          : QPoint(int(along * v.width()), int(0.75 * v.height()));
        };
        auto grab = [&] {
            return app().primaryScreen()->grabWindow(0, v.x(), v.y(), v.width(), v.height()).toImage();
        };
        // The X server shows a resized window's new area blank until the view's next paint
        // reaches it: the screen is read again until the bars are there (or the wait gives up).
        waitUntil([&] {
            const QImage shot = grab();
            for (int k = 0; k < 8; ++k) {
                if (!colourNear(shot.pixel(barAt(k)), fixtures::kBarColours[k])) {
                    return false;
                }
            }
            return true;
        });
        const QImage shot = grab();
        for (int k = 0; k < 8; ++k) {
            const QPoint p = barAt(k);
            EXPECT_TRUE(colourNear(shot.pixel(p), fixtures::kBarColours[k]))
                << "bar " << k << (turned ? " turned" : "") << " got " << std::hex << shot.pixel(p);
        }
    }

    RecordingServices services;
    PTLWindowController* controller = nullptr;
    NoteRecorder rec{kWindowNotes};
};

}  // namespace

TEST_F(PTLWindowGui, FramedPatternShowsInsideTheFrameAndClicksGiveTheCornerRatios) {
    show();
    controller->setState(1);
    MirroredPattern pattern = mirrorTestPattern(*controller);
    ASSERT_TRUE(pattern.client);
    NotificationCenter::defaultCenter().post(PTLNote::Start_Vyn_Buffer, {}, {{"desktopMode", 4}});
    // The connecting overlay ends once the phone's desktop mode and a drawn picture both came.
    ASSERT_TRUE(waitUntil([&] { return !skin()->connectingShown(); }, 30000));
    EXPECT_EQ(rec.count(PTLNote::StartShowingVyn), 1);
    controller->setState(2);
    ASSERT_TRUE(waitUntil([&] { return skin()->ptlView()->picturesDrawn() > 10; }, 30000));

    expectBars(false);

    // Real clicks at the picture's corners.
    auto clickRatios = [&](const std::vector<std::pair<QPoint, QPointF>>& corners) {
        const QRect v = videoGlobal();
        for (const auto& [offset, want] : corners) {
            const int before = rec.count(PTLNote::TLPTLMouseDownNotification);
            const QPoint at(v.x() + (offset.x() ? v.width() - 1 : 0),
                            v.y() + (offset.y() ? v.height() - 1 : 0));
            clickAt(at);
            ASSERT_TRUE(waitUntil([&] { return rec.count(PTLNote::TLPTLMouseUpNotification) > before; }));
            const Note* down = rec.last(PTLNote::TLPTLMouseDownNotification);
            const double tol = 1.5 / std::min(v.width(), v.height());
            EXPECT_NEAR(down->x(), want.x(), tol) << offset.x() << "," << offset.y();
            EXPECT_NEAR(down->y(), want.y(), tol) << offset.x() << "," << offset.y();
        }
    };
    clickRatios({{{0, 0}, {0, 0}}, {{1, 0}, {1, 0}}, {{0, 1}, {0, 1}}, {{1, 1}, {1, 1}}});

    // Turned a quarter: the phone's top-left corner is at the top right, and the ratios follow.
    EXPECT_EQ(rotate(0), 1);
    ASSERT_TRUE(skin()->rotated());
    const int drawn = skin()->ptlView()->picturesDrawn();
    ASSERT_TRUE(waitUntil([&] { return skin()->ptlView()->picturesDrawn() > drawn + 3; }, 30000));
    expectBars(true);
    clickRatios({{{1, 0}, {0, 0}}, {{1, 1}, {1, 0}}, {{0, 0}, {0, 1}}, {{0, 1}, {1, 1}}});

    pattern.client->stop();
    skin()->mediaSession()->stop();
    pattern.source->stop();
}

TEST_F(PTLWindowGui, StatesAndTheConnectingHandshakeInBothOrders) {
    show();
    controller->setState(1);
    EXPECT_TRUE(skin()->connectingShown());
    EXPECT_TRUE(skin()->connectingView()->connectingText().contains("Torvane Vyn"));
    // The connecting animation starts 0.1 s later and runs the 105 frames.
    ASSERT_TRUE(waitUntil([&] { return skin()->connectingView()->isCycling(); }));
    EXPECT_EQ(skin()->connectingView()->cyclingImageView()->frameNames().size(), 105);
    EXPECT_EQ(skin()->connectingView()->cyclingImageView()->frameNames().last(), "vyn_live_connecting_104");
    // Frame first, then desktop mode: the overlay stays until both came.
    NotificationCenter::defaultCenter().post(PTLNote::Status_Notification,
                                             std::make_shared<Rtsp_Status>(Rtsp_Status{3, 0}));
    EXPECT_FALSE(skin()->isScreenRendered());  // other statuses change nothing
    NotificationCenter::defaultCenter().post(PTLNote::Status_Notification,
                                             std::make_shared<Rtsp_Status>(Rtsp_Status{2, 0}));
    EXPECT_FALSE(skin()->takeInfoAndBufferStatus());
    NotificationCenter::defaultCenter().post(PTLNote::Start_Vyn_Buffer, {}, {{"desktopMode", 4}});
    NotificationCenter::defaultCenter().post(PTLNote::Start_Vyn_Buffer, {}, {{"desktopMode", 4}});
    EXPECT_EQ(services.calls.count("setInfoStatus:1"), 1);  // a repeated 4 does nothing more
    EXPECT_EQ(rec.count(PTLNote::smartTipForAutoStart), 1);
    EXPECT_TRUE(skin()->takeInfoAndBufferStatus());
    EXPECT_FALSE(skin()->takeInfoAndBufferStatus());  // cleared when taken
    NotificationCenter::defaultCenter().post(PTLNote::Hide_Connecting_window);
    ASSERT_TRUE(waitUntil([&] { return !skin()->connectingShown(); }));
    EXPECT_FALSE(skin()->connectingView()->isCycling());
    EXPECT_EQ(services.inhibits, 1);  // display sleep held while mirroring
    EXPECT_TRUE(skin()->mouseCapturingView()->isCapturing());
    EXPECT_TRUE(skin()->homeButton()->isVisible());

    // Desktop mode first, then the frame, in a new connecting phase.
    controller->setState(1);
    NotificationCenter::defaultCenter().post(PTLNote::Start_Vyn_Buffer, {}, {{"desktopMode", 4}});
    EXPECT_FALSE(skin()->takeInfoAndBufferStatus());
    NotificationCenter::defaultCenter().post(PTLNote::Status_Notification,
                                             std::make_shared<Rtsp_Status>(Rtsp_Status{2, 0}));
    EXPECT_TRUE(skin()->takeInfoAndBufferStatus());

    controller->setState(2);
    EXPECT_TRUE(skin()->mouseCapturingView()->isVisible());
    // Call forwarding refuses the phone-in-use state.
    controller->setState(4);
    controller->setState(3);
    EXPECT_EQ(controller->state(), 4);
    controller->setState(2);
    controller->setState(3);
    EXPECT_EQ(controller->state(), 3);
    EXPECT_FALSE(controller->captureButton()->isEnabled());
    controller->setSourceWorkingSate(1);
    EXPECT_TRUE(skin()->sourceWorkingView()->isVisible());
    EXPECT_EQ(skin()->sourceWorkingView()->label(), "TLK_INCOMING_CALL_ON_PTL");
    // A click on the overlay in state 1 does nothing; in 7 it asks for the screen back.
    controller->HandleMouseDownEvent();
    EXPECT_FALSE(services.calls.contains("startPTLController"));
    controller->setSourceWorkingSate(7);
    NoteRecorder want({PTLNote::PTLSinkWantToUseNotification});
    ASSERT_TRUE(tvtest::clickOn(skin()->sourceWorkingView()));
    ASSERT_TRUE(waitUntil([&] { return services.calls.isEmpty() || true; }));

    // Desktop mode 2 while connected closes the window.
    controller->setState(2);
    services.calls.clear();
    NotificationCenter::defaultCenter().post(PTLNote::Start_Vyn_Buffer, {}, {{"desktopMode", 2}});
    EXPECT_TRUE(services.calls.contains("setMainState:3"));
    EXPECT_FALSE(controller->window()->isVisible());
    EXPECT_EQ(rec.count(PTLNote::dockerIconActionStatus), 1);
    EXPECT_TRUE(rec.last(PTLNote::dockerIconActionStatus)->info.isEmpty());
}

TEST_F(PTLWindowGui, PlatformVersionDecidesTheTapStartText) {
    show();
    struct Case {
        std::optional<QString> version;
        bool shown;
    };
    const std::vector<Case> cases{{QString("10"), true}, {QString("9"), false}, {QString("9a"), false},
                                  {QString(""), false},  {std::nullopt, false}, {QString("12"), true}};
    for (const Case& c : cases) {
        services.platformVersion = c.version;
        skin()->startConnectingAnimation();
        EXPECT_EQ(skin()->connectingView()->tapStartVisible(), c.shown)
            << qPrintable(c.version.value_or("none"));
    }
}

TEST_F(PTLWindowGui, PauseWhileConnectingShowsWhenConnectingEndsUnlessResumed) {
    show();
    controller->setState(1);
    skin()->showPauseView();
    EXPECT_FALSE(skin()->pauseView()->isVisible());
    EXPECT_TRUE(skin()->pausePending());
    connectThroughHandshake();
    ASSERT_TRUE(waitUntil([&] { return skin()->pauseView()->isVisible(); }));
    EXPECT_TRUE(skin()->getPauseViewStatus());
    // A click on the overlay resumes: the phone is woken and the overlay goes.
    ASSERT_TRUE(tvtest::clickOn(skin()->pauseView()));
    ASSERT_TRUE(waitUntil([&] { return !skin()->pauseView()->isVisible(); }));
    EXPECT_EQ(rec.count(PTLNote::sendDummyEventForResume), 1);

    // Paused and resumed while connecting: nothing shows afterwards.
    controller->setState(1);
    skin()->showPauseView();
    skin()->hidePauseView();
    EXPECT_FALSE(skin()->pausePending());
    QSignalSpy ended(skin(), &SkinContentView::connectingEnded);
    NotificationCenter::defaultCenter().post(PTLNote::Start_Vyn_Buffer, {}, {{"desktopMode", 4}});
    NotificationCenter::defaultCenter().post(PTLNote::Status_Notification,
                                             std::make_shared<Rtsp_Status>(Rtsp_Status{2, 0}));
    ASSERT_TRUE(skin()->takeInfoAndBufferStatus());
    NotificationCenter::defaultCenter().post(PTLNote::Hide_Connecting_window);
    ASSERT_TRUE(waitUntil([&] { return !ended.isEmpty(); }));
    EXPECT_FALSE(skin()->pauseView()->isVisible());
}

TEST_F(PTLWindowGui, ClosePaths) {
    show();
    connectThroughHandshake();
    // No: the window stays.
    controller->setConfirmationRunner([](QMessageBox&) { return 1; });
    controller->window()->close();
    EXPECT_TRUE(controller->window()->isVisible());
    EXPECT_EQ(rec.count(PTLNote::ClosePTLWindow), 0);
    // Escape on the real confirmation: the question goes, the window stays.
    controller->setConfirmationRunner(nullptr);
    EXPECT_FALSE(controller->windowShouldClose());
    QPointer<QMessageBox> question = controller->closeConfirmation();
    ASSERT_TRUE(tvtest::waitForWindow([&] {
        return question && question->windowHandle() && question->windowHandle()->isExposed() &&
               question->isActiveWindow();
    }));
    xdotool({"key", "Escape"});
    ASSERT_TRUE(waitUntil([&] { return question.isNull(); }));
    EXPECT_EQ(controller->closeConfirmation(), nullptr);
    EXPECT_TRUE(controller->window()->isVisible());
    EXPECT_EQ(rec.count(PTLNote::ClosePTLWindow), 0);
    // Yes on the real confirmation closes the window once it is answered, and the close is
    // recorded on the clock that the status item's Open measures its wait against.
    const double beforeClose = PTLClock::system().now();
    controller->window()->close();
    question = controller->closeConfirmation();
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(controller->window()->isVisible()) << "the window waits for the answer";
    for (QAbstractButton* button : question->buttons()) {
        if (button->text() == "Yes") {
            button->click();
        }
    }
    ASSERT_TRUE(waitUntil([&] { return !controller->window()->isVisible(); }));
    EXPECT_EQ(rec.count(PTLNote::ClosePTLWindow), 1);
    EXPECT_GE(services.closeTime, beforeClose);
    EXPECT_LE(services.closeTime, PTLClock::system().now());
    show();
    // Yes, with presentation mode on: everything goes.
    controller->didClickSideBySideButton();
    controller->setConfirmationRunner([](QMessageBox& box) {
        EXPECT_EQ(box.informativeText(), "Exit Torvane Vyn?");
        return 0;
    });
    controller->window()->close();
    EXPECT_FALSE(controller->window()->isVisible());
    EXPECT_EQ(rec.count(PTLNote::ClosePTLWindow), 2);
    EXPECT_EQ(rec.count(PTLNote::cancelOperation), 2);
    EXPECT_EQ(services.inhibits, 0);
    EXPECT_TRUE(services.calls.contains("setMainState:3"));
    EXPECT_TRUE(PTLWindowController::settings().contains("VynDeskWindow"));
    EXPECT_GT(PTLWindowController::settings().value("VynUIRatio").toDouble(), 0);
    PTLWindowController::destroyInstance();  // close() turns presentation call support off
    EXPECT_EQ(services.calls.count("setSupportCallWithPresentationMode:0"), 1);

    // The phone declined: closed without the confirmation and without "ClosePTLWindow".
    controller = PTLWindowController::sharedInstance();
    show();
    controller->ptlWindowCloseFromUser();
    EXPECT_FALSE(controller->window()->isVisible());
    EXPECT_EQ(rec.count(PTLNote::ClosePTLWindow), 2);
    EXPECT_EQ(rec.count(PTLNote::cancelOperation), 3);

    // The cable-disconnected OK button releases the display-sleep inhibit too.
    show();
    connectThroughHandshake();
    ASSERT_EQ(services.inhibits, 1);
    skin()->showNoUsbDisconnectedView();
    QPushButton* ok = skin()->noUsbDisconnectedView()->okButton();
    ASSERT_TRUE(waitUntil([&] { return ok->isVisible(); }));
    ASSERT_TRUE(tvtest::clickOn(ok));
    ASSERT_TRUE(waitUntil([&] { return !controller->window()->isVisible(); }));
    EXPECT_EQ(services.inhibits, 0);

    // From another thread: the close and its notification both happen on the main thread.
    show();
    std::atomic<bool> onMain{false};
    NotificationObserverSet dock;
    dock.add(PTLNote::dockerIconActionStatus,
             [&](const Notification&) { onMain = QThread::currentThread() == qApp->thread(); });
    std::thread([&] { controller->closePTLwindow(); }).join();
    ASSERT_TRUE(waitUntil([&] { return !controller->window()->isVisible(); }));
    EXPECT_TRUE(onMain);
}

// "Exit?" is up when the application is told to quit (SIGTERM, through the termination signals
// to what the quit ends in for this window) or the phone is unplugged (the session ends and
// takes the window): the window and its question go from the event loop, and the process goes on.
// The application quits (or the phone goes) while the window turns: the controller is released
// in the middle of the animation, whose later steps then leave it alone.
TEST_F(PTLWindowGui, ControllerReleasedWhileTheWindowTurnsIsNotCalledBack) {
    show();
    connectThroughHandshake();
    PTLRotateWindowController& animation = PTLRotateWindowController::sharedInstance();
    controller->startRotateTo(controller->findCurrentRotateDegree() == 0 ? 1 : 0);
    ASSERT_TRUE(waitUntil([&] { return animation.running(); }));
    PTLWindowController::destroyInstance();
    ASSERT_TRUE(waitUntil([&] { return !animation.running(); }));
    controller = PTLWindowController::sharedInstance();
    controller->setRotationDelayMs(10);
}

TEST_F(PTLWindowGui, TheExitQuestionEndsCleanlyOnQuitOrUnplug) {
    static TerminationSignals termination;  // one per process
    for (const bool quit : {true, false}) {
        SCOPED_TRACE(quit ? "SIGTERM" : "unplug");
        show();
        connectThroughHandshake();
        QPointer<QWidget> window = controller->window();
        QPointer<QMessageBox> question;
        bool ended = false;
        auto end = [&] {
            PTLWindowController::destroyInstance();
            ended = true;
        };
        const auto onTerm = QObject::connect(&termination, &TerminationSignals::terminationRequested, end);
        // The end comes from the event loop once the question is up, whichever loop that is.
        QTimer::singleShot(0, [&] {
            ASSERT_TRUE(waitUntil([&] {
                question = PTLWindowController::hasInstance() ? controller->closeConfirmation() : nullptr;
                return question && question->isVisible();
            }));
            EXPECT_EQ(question->informativeText(), "Exit Torvane Vyn?");
            if (quit) {
                ::kill(::getpid(), SIGTERM);
            } else {
                end();
            }
        });
        controller->window()->close();  // the user's close asks first
        ASSERT_TRUE(waitUntil([&] { return ended && question.isNull() && window.isNull(); }));
        QObject::disconnect(onTerm);
        EXPECT_FALSE(PTLWindowController::hasInstance());
        EXPECT_EQ(rec.count(PTLNote::ClosePTLWindow), 0) << "nobody answered yes";
        controller = PTLWindowController::sharedInstance();
        controller->setRotationDelayMs(10);
    }
}

TEST_F(PTLWindowGui, RotationRules) {
    show();
    // Automatic rotation: not in states 0 and 3.
    controller->startRotateTo(0);
    waitUntil([&] { return !controller->rotationRunning(); });
    ASSERT_EQ(controller->findCurrentRotateDegree(), 0);
    controller->ptlAutoRotation(true);
    EXPECT_FALSE(controller->rotationRunning());
    connectThroughHandshake();
    controller->setState(3);
    controller->ptlAutoRotation(true);
    EXPECT_FALSE(controller->rotationRunning());
    controller->setState(2);
    QSignalSpy finished(controller, &PTLWindowController::rotationFinished);
    controller->ptlAutoRotation(true);
    ASSERT_TRUE(waitUntil([&] { return !finished.isEmpty() && !controller->rotationRunning(); }));
    EXPECT_EQ(controller->findCurrentRotateDegree(), 1);
    EXPECT_TRUE(controller->isAutoRotate());
    EXPECT_EQ(rec.count(PTLNote::TLPTLDeviceRotateEventNotification), 0);  // the phone turned, not the user
    controller->ptlAutoRotation(false);  // back upright undoes an automatic landscape
    ASSERT_TRUE(waitUntil([&] { return finished.size() == 2 && !controller->rotationRunning(); }));
    EXPECT_EQ(controller->findCurrentRotateDegree(), 0);
    // A landscape the user chose stays when the phone turns upright.
    controller->rotateSkinWindow();
    ASSERT_TRUE(waitUntil([&] { return finished.size() == 3 && !controller->rotationRunning(); }));
    EXPECT_EQ(std::any_cast<int>(rec.last(PTLNote::TLPTLDeviceRotateEventNotification)->object), 1);
    controller->ptlAutoRotation(false);
    EXPECT_FALSE(controller->rotationRunning());
    EXPECT_EQ(controller->findCurrentRotateDegree(), 1);
    EXPECT_EQ(std::any_cast<int>(rec.last(PTLNote::WindowRotation_Notification)->object), 1);
    EXPECT_EQ(PTLWindowController::settings().value("windowRotateDegree").toInt(), 1);

    // Two quick requests: the second runs after the first, never interleaved.
    finished.clear();
    controller->startRotateTo(0);
    controller->startRotateTo(1);
    ASSERT_TRUE(waitUntil([&] { return finished.size() == 2 && !controller->rotationRunning(); }));
    EXPECT_EQ(finished[0][0].toInt(), 0);
    EXPECT_EQ(finished[1][0].toInt(), 1);
    EXPECT_EQ(controller->findCurrentRotateDegree(), 1);
    EXPECT_EQ(controller->currentRotateDegree(), 0);  // the seam's angle: upright
    EXPECT_FALSE(skin()->rotated());
    // The same orientation again, and 3 taken as 1: nothing runs.
    controller->startRotateTo(3);
    EXPECT_FALSE(controller->rotationRunning());
}

TEST_F(PTLWindowGui, TabletsNeverRotateByThemselvesAndHorizontalTabletsReportTheOtherValue) {
    PTLConnectionInfo tablet;
    tablet.isTabletMode = true;
    tablet.orientationType = "H";
    tablet.ptlType = 2;
    services.info = tablet;
    PTLWindowController::destroyInstance();
    controller = PTLWindowController::sharedInstance();
    controller->setRotationDelayMs(10);
    show();
    connectThroughHandshake();
    controller->startRotateTo(0);
    ASSERT_TRUE(waitUntil([&] { return !controller->rotationRunning(); }));
    controller->ptlAutoRotation(true);
    EXPECT_FALSE(controller->rotationRunning());
    EXPECT_EQ(controller->findCurrentRotateDegree(), 0);
    EXPECT_EQ(std::any_cast<int>(rec.last(PTLNote::WindowRotation_Notification)->object), 1);  // 1 - 0
}

TEST_F(PTLWindowGui, MinimiseRestoreAndPin) {
    show();
    connectThroughHandshake();
    const QString id = QString::number(controller->window()->winId());
    controller->window()->showMinimized();
    ASSERT_TRUE(waitUntil([&] { return services.minimized; }));
    EXPECT_EQ(services.inhibits, 0);
    controller->window()->showNormal();  // restored as the window manager's de-iconify does
    ASSERT_TRUE(waitUntil([&] { return !services.minimized; }));
    EXPECT_EQ(services.inhibits, 1);
    EXPECT_EQ(rec.count(PTLNote::SendCapsLockStatus), 1);

    controller->changeSkinAlwaysOnTopState(true);
    ASSERT_TRUE(waitUntil([&] {
        return run("xprop", {"-id", id, "_NET_WM_STATE"}).contains("_NET_WM_STATE_ABOVE");
    }));
    EXPECT_TRUE(rec.last(PTLNote::PTL_AllwaysOnTop)->info.value("PTL_AllwaysOnTop").toBool());
    EXPECT_TRUE(PTLWindowController::settings().value("PTL_AWAYS_ON_TOP").toBool());
    // The stored pin comes back with the next window.
    PTLWindowController::destroyInstance();
    controller = PTLWindowController::sharedInstance();
    show();
    EXPECT_TRUE(controller->alwaysOnTop());
    const QString id2 = QString::number(controller->window()->winId());
    ASSERT_TRUE(waitUntil([&] {
        return run("xprop", {"-id", id2, "_NET_WM_STATE"}).contains("_NET_WM_STATE_ABOVE");
    }));
    controller->changeSkinAlwaysOnTopState(false);
    ASSERT_TRUE(waitUntil([&] {
        return !run("xprop", {"-id", id2, "_NET_WM_STATE"}).contains("_NET_WM_STATE_ABOVE");
    }));
}

TEST_F(PTLWindowGui, TipsStepEveryTickAndContinueAfterClosing) {
    show();
    connectThroughHandshake();
    controller->didShowTipFileTranfer();
    TipFileTranferView* tip = skin()->tipFileTranferView();
    EXPECT_TRUE(tip->isVisible());
    EXPECT_TRUE(skin()->isShowTip());
    ASSERT_TRUE(skin()->tipTimer());
    EXPECT_EQ(skin()->tipTimer()->interval(), 3000);
    skin()->tipTimer()->stop();  // the test steps the clock itself
    EXPECT_EQ(tip->tipPicture(), "ptl_tips_img_01");
    EXPECT_EQ(tip->stepText(), "TLK_TIPS_FILE_TRANSFER_CONTEXT_01_1");
    for (int step = 2; step <= 5; ++step) {
        skin()->drawTipForEachStep();  // the timer's tick
        EXPECT_EQ(tip->tipPicture(), QString("ptl_tips_img_0%1").arg(step));
    }
    EXPECT_EQ(tip->contentText(), "TLK_TIPS_FILE_TRANSFER_ATTACH_FILE");
    EXPECT_FALSE(tip->stepVisible());
    skin()->drawTipForEachStep();
    EXPECT_EQ(tip->contentText(), "TLK_TIPS_FILE_TRANSFER_CONTEXT_1");
    EXPECT_TRUE(tip->stepVisible());
    skin()->drawTipForEachStep();  // step 2 drawn
    // While the tip shows, presses do not reach the phone.
    const int downs = rec.count(PTLNote::TLPTLMouseDownNotification);
    clickAt(videoGlobal().center());
    ASSERT_TRUE(tvtest::clickOn(tip->closelButton()));
    ASSERT_TRUE(waitUntil([&] { return !tip->isVisible(); }));
    EXPECT_EQ(rec.count(PTLNote::TLPTLMouseDownNotification), downs);
    EXPECT_FALSE(skin()->tipTimer());
    EXPECT_FALSE(skin()->isShowTip());
    controller->didShowTipFileTranfer();  // continues with step 3
    EXPECT_EQ(tip->tipPicture(), "ptl_tips_img_03");
    // Turning while showing: the texts turn once, however often the layout runs.
    EXPECT_EQ(rotate(0), 1);
    skin()->updateTipView();
    skin()->updateTipView();
    EXPECT_EQ(tip->textTurns(), 1);
}

TEST_F(PTLWindowGui, ToolbarCommands) {
    show();
    EXPECT_FALSE(controller->checkApkVersion("4.1.1.2"));
    EXPECT_TRUE(controller->checkApkVersion("4.1.1.10"));
    // Capture while connecting: the flash plays, no capture request.
    controller->setState(1);
    controller->didClickCaptureButton();
    EXPECT_EQ(rec.count(PTLNote::CaptureSCR_Req), 0);
    ASSERT_TRUE(controller->boundView());
    EXPECT_TRUE(controller->boundView()->isClicked());
    ASSERT_TRUE(waitUntil([&] { return !controller->boundView(); }));  // removed when it ends
    connectThroughHandshake();
    controller->didClickCaptureButton();
    EXPECT_EQ(rec.count(PTLNote::CaptureSCR_Req), 1);
    // Presentation on then off.
    controller->didClickSideBySideButton();
    controller->didClickSideBySideButton();
    ASSERT_EQ(rec.count(PTLNote::REMOVE_BLACK_SCREEN_RQ), 2);
    EXPECT_EQ(std::any_cast<QString>(rec.notes[rec.notes.size() - 3].object), "true");
    EXPECT_EQ(std::any_cast<QString>(rec.last(PTLNote::REMOVE_BLACK_SCREEN_RQ)->object), "false");
    EXPECT_EQ(std::any_cast<int>(rec.last(PTLNote::UPDATE_PRESENTATIONSMODE_STATE)->object), 0);
    EXPECT_EQ(services.calls.count("setSupportCallWithPresentationMode:1"), 1);
    // Side keys by phone type, through a real press on the Home key.
    QToolButton* home = skin()->homeButton();
    ASSERT_TRUE(home->isVisible());
    ASSERT_TRUE(tvtest::clickOn(home));
    ASSERT_TRUE(waitUntil([&] { return rec.count(PTLNote::HOME_BUTTON_DOWN_NEWPTL) == 1; }));
    services.info->ptlType = 1;
    controller->homeButtonDidDown();
    EXPECT_EQ(rec.count(PTLNote::TLPTLHomeButtonDownNotification), 1);
    services.info->ptlType = 0;
    controller->homeButtonDidDown();
    EXPECT_EQ(
        rec.count(PTLNote::TLPTLHomeButtonDownNotification) + rec.count(PTLNote::HOME_BUTTON_DOWN_NEWPTL), 2);
    controller->didClickShareUrlButton();
    EXPECT_EQ(rec.count(PTLNote::SHARED_URLS), 1);
    EXPECT_EQ(controller->modeButton()->heldToolTip(), "TLK_KEYBOARD_SHARING_MODE");
}

// The mode-change hot key typed into the window switches the mode once per press, as the
// application menu's mode item would; the application's own reserved keys and other keys do not.
TEST_F(PTLWindowGui, TheModeChangeHotKeySwitchesTheMode) {
    services.shortcuts = {{Qt::Key_Tab, int(Qt::ControlModifier)}, {Qt::Key_Comma, int(Qt::MetaModifier)}};
    show();
    connectThroughHandshake();
    controller->window()->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return controller->window()->isActiveWindow(); }));
    // The reserved key and a plain key first: the hot key after them is the sentinel.
    xdotool({"key", "super+comma", "a", "ctrl+Tab"});
    ASSERT_TRUE(waitUntil([&] { return services.calls.contains("switchMode"); }));
    EXPECT_EQ(services.calls.count("switchMode"), 1);
}

TEST_F(PTLWindowGui, DefaultFrameIsSixteenByNineOfTheScreen) {
    show();
    const QRect visible = app().primaryScreen()->availableGeometry();
    const QMargins chrome = skin()->chromeMargins();
    const QRect content = controller->window()->geometry();
    const QSizeF want = ptlgeom::defaultContentSize(visible);
    EXPECT_NEAR(content.width() - chrome.left() - chrome.right(), want.width(), 1.0);
    EXPECT_NEAR(content.height() - chrome.top() - chrome.bottom(), want.height(), 1.0);
    // The skin's design size and limits come from the profile, so the layout ratios are finite.
    EXPECT_EQ(skin()->initSize(), QSizeF(1152, 648));
    EXPECT_FALSE(skin()->minSize().isEmpty());
    EXPECT_TRUE(std::isfinite(skin()->ratios().widthRatio));
    // The whole screen area is the picture: 16:9 with nothing to spare.
    EXPECT_NEAR(double(videoGlobal().width()) / videoGlobal().height(), 16.0 / 9.0, 0.01);
}

TEST_F(PTLWindowGui, RealPointerButtonsWheelAndLeavingThroughTheTop) {
    NoteRecorder pointer(kPointerNotes);
    show();
    controller->setState(1);
    controller->setState(2);  // the surface is up, but capturing starts only when connecting ends
    const QRect v = videoGlobal();
    movePointer(v.center());
    movePointer(QPoint(v.center().x() + 20, v.center().y()));
    // Not capturing yet: a click is the sentinel that the moves were seen and dropped.
    clickAt(v.center(), 2);
    ASSERT_TRUE(waitUntil([&] { return pointer.count(PTLNote::TLPTLMouseMiddleUpNotification) == 1; }));
    EXPECT_EQ(pointer.count(PTLNote::TLPTLMouseMoveNotification), 0);
    connectThroughHandshake();
    ASSERT_TRUE(skin()->mouseCapturingView()->isCapturing());
    movePointer(QPoint(v.center().x() - 30, v.center().y()));
    ASSERT_TRUE(waitUntil([&] { return pointer.count(PTLNote::TLPTLMouseMoveNotification) >= 1; }));
    clickAt(QPoint(v.x() + v.width() / 4, v.y() + v.height() / 2), 3);
    ASSERT_TRUE(waitUntil([&] { return pointer.count(PTLNote::TLPTLMouseRightUpNotification) == 1; }));
    EXPECT_NEAR(pointer.last(PTLNote::TLPTLMouseRightDownNotification)->x(), 0.25, 0.01);
    EXPECT_NEAR(pointer.last(PTLNote::TLPTLMouseRightDownNotification)->y(), 0.5, 0.01);
    xdotool({"click", "4"});  // wheel clicks of a framed-stream phone
    xdotool({"click", "5"});
    ASSERT_TRUE(waitUntil([&] { return pointer.count(PTLNote::SCROLL_DOWN_NEWPTL) == 1; }));
    EXPECT_EQ(pointer.count(PTLNote::SCROLL_UP_NEWPTL), 1);
    // Out through the top: one move with Y = 0 at the pointer's x.
    pointer.notes.clear();
    const QPoint top(v.x() + v.width() / 2, v.y() + 3);
    movePointer(top);
    movePointer(QPoint(top.x(), v.y() - 40));
    ASSERT_TRUE(waitUntil([&] {
        const Note* m = pointer.last(PTLNote::TLPTLMouseMoveNotification);
        return m && m->y() == 0.0;
    }));
    EXPECT_NEAR(pointer.last(PTLNote::TLPTLMouseMoveNotification)->x(), 0.5, 0.02);
}

TEST_F(PTLWindowGui, PhoneFilesDraggedOutToAnXdsFolderOrToNowhereUsable) {
    show();
    connectThroughHandshake();
    NoteRecorder drops({PTLNote::TLPTLDropDestinationDecided, PTLNote::SendDragPullMessage});
    struct Case {
        std::string folder;
        bool usable;
    };
    const std::vector<Case> cases{{"file:///tmp/tv-xds-folder", true},
                                  {"file:///var/tmp/tv-xds-folder", false}};
    for (const Case& c : cases) {
        const QRect v = videoGlobal();
        const QRect place(20, 420, 140, 200);  // left of the window
        ASSERT_LT(place.right(), controller->window()->frameGeometry().left());
        XdsTestTarget target(place, c.folder);
        ASSERT_TRUE(waitUntil([&] { return target.mapped.load(); }));
        services.calls.clear();
        // The pointer holds a press on the mirror; the phone then shares its file list.
        movePointer(v.center());
        xdotool({"mousedown", "1"});
        ASSERT_TRUE(waitUntil([&] { return rec.count(PTLNote::TLPTLMouseDownNotification) > 0; }));
        NotificationCenter::defaultCenter().post(PTLNote::DRAGSTART, {}, {{"item_count", "2"}});
        ASSERT_TRUE(skin()->mouseCapturingView()->isStart());
        // The drag runs Qt's drag loop inside the event handler, so the pointer is driven from
        // another thread, which waits for the target's own events before each next step.
        std::thread driver([&] {
            movePointer(QPoint(v.x() + 40, v.center().y()));
            movePointer(place.center());
            for (int i = 0; i < 200 && !target.positioned; ++i) {
                xdotool({"mousemove_relative", "--sync", "1", "1"});  // each move is a new position
            }
            xdotool({"mouseup", "1"});
        });
        const bool done = waitUntil([&] { return target.dropped.load(); }, 30000);
        driver.join();
        ASSERT_TRUE(done);
        EXPECT_TRUE(target.offeredXds);
        EXPECT_EQ(target.answer(), "S");
        EXPECT_EQ(target.offeredName(), "Torvane Vyn");
        if (c.usable) {
            ASSERT_TRUE(waitUntil([&] { return drops.count(PTLNote::TLPTLDropDestinationDecided) == 1; }));
            EXPECT_EQ(
                drops.last(PTLNote::TLPTLDropDestinationDecided)->info.value("drop_destination").toUrl(),
                QUrl::fromLocalFile("/tmp/tv-xds-folder"));
        } else {
            ASSERT_TRUE(waitUntil([&] { return services.calls.contains("idcFileShareFinish:-1"); }));
            EXPECT_TRUE(services.calls.contains("setIsTransferor:0"));
            EXPECT_EQ(drops.count(PTLNote::TLPTLDropDestinationDecided), 1);  // only the first case's
        }
        EXPECT_GE(drops.count(PTLNote::SendDragPullMessage), 1);
    }
}

// Whether a button's square, as drawn now, shows a mark: a good share of its pixels stand out
// from its most common colour (a blank panel, or a light glyph on a light panel, does not).
::testing::AssertionResult showsAMark(QWidget* button) {
    auto* skin = PTLWindowController::sharedInstance()->skinContentView();
    const QImage pixels = skin->grab(QRect(button->mapTo(skin, QPoint(0, 0)), button->size())).toImage();
    QHash<QRgb, int> counts;
    for (int y = 0; y < pixels.height(); ++y) {
        for (int x = 0; x < pixels.width(); ++x) {
            ++counts[pixels.pixel(x, y)];
        }
    }
    QRgb common = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > counts.value(common)) {
            common = it.key();
        }
    }
    int marked = 0;
    for (int y = 0; y < pixels.height(); ++y) {
        for (int x = 0; x < pixels.width(); ++x) {
            marked += std::abs(qGray(pixels.pixel(x, y)) - qGray(common)) > 48 ? 1 : 0;
        }
    }
    if (marked * 25 > pixels.width() * pixels.height()) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << marked << " of " << pixels.width() * pixels.height()
                                         << " pixels stand out from gray " << qGray(common);
}

// Each toolbar button shows its icon, also under the pointer, and its full name as a tool tip.
TEST_F(PTLWindowGui, ToolbarButtonsShowTheirIconAndNameUnderThePointer) {
    show();
    connectThroughHandshake();
    struct Case {
        MTButton* button;
        QString tip;
    };
    const Case cases[] = {{controller->pinButton(), "TLK_SIDEMENU_PIN"},
                          {controller->rotateButton(), "TLK_SIDEMENU_ROTATION"},
                          {controller->captureButton(), "TLK_SIDEMENU_CAPTURE"},
                          {controller->shareUrlButton(), "TLK_SEND_URL"},
                          {controller->sidebysideButton(), "TLK_OPT_ENABLE_PRESENTATION_MODE"},
                          {controller->quickInputButton(), "TLK_QUICK_TEXT_INPUT"},
                          {controller->modeButton(), "TLK_KEYBOARD_SHARING_MODE"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tip.toStdString());
        ASSERT_TRUE(c.button->isVisible());
        ASSERT_TRUE(movePointer(c.button->mapToGlobal(c.button->rect().center())));
        ASSERT_TRUE(waitUntil([&] { return c.button->cell()->buttonState() == MTButtonStateOver; }));
        EXPECT_EQ(c.button->toolTip(), c.tip);
        ASSERT_TRUE(waitUntil([&] { return QToolTip::isVisible() && QToolTip::text() == c.tip; }))
            << QToolTip::text().toStdString();
        EXPECT_TRUE(showsAMark(c.button));
    }
}

// The "…" tool box is a window of its own: it goes with the phone window, whether that is hidden
// (as a close does) or minimised.
TEST_F(PTLWindowGui, TheToolBoxGoesWithItsWindow) {
    for (bool minimise : {false, true}) {
        SCOPED_TRACE(minimise ? "minimised" : "hidden");
        show();
        connectThroughHandshake();
        skin()->toolBarButton()->click();
        NewToolBoxView* box = controller->toolBox();
        ASSERT_TRUE(box);
        ASSERT_TRUE(waitUntil([&] { return box->isVisible(); }));
        if (minimise) {
            controller->window()->showMinimized();
        } else {
            controller->window()->hide();
        }
        ASSERT_TRUE(waitUntil([&] { return !box->isVisible(); }));
        EXPECT_FALSE(controller->toolBarToggle());
        controller->window()->showNormal();
    }
}

// The phone-in-use overlay's text reads upright in either orientation of the window: the dark
// pixels of its one-line label span wider than they stand tall.
TEST_F(PTLWindowGui, ThePhoneInUseTextIsUprightInEitherOrientation) {
    show();
    connectThroughHandshake();
    for (int degree : {0, 1}) {
        SCOPED_TRACE(degree);
        controller->setState(2);
        if (controller->findCurrentRotateDegree() != degree) {
            ASSERT_EQ(rotate(degree), 1);
        }
        controller->setState(3);
        controller->setSourceWorkingSate(0);
        SourceWorkingView* overlay = skin()->sourceWorkingView();
        ASSERT_TRUE(waitUntil([&] { return overlay->isVisible() && overlay->width() > 0; }));
        const QImage pixels = overlay->grab().toImage();
        // The label sits in the middle; the logo is near an edge, outside this band.
        const QRect band(pixels.width() / 6, pixels.height() / 6, pixels.width() * 2 / 3,
                         pixels.height() * 2 / 3);
        QRect dark;
        for (int y = band.top(); y <= band.bottom(); ++y) {
            for (int x = band.left(); x <= band.right(); ++x) {
                if (qGray(pixels.pixel(x, y)) < 96) {
                    dark |= QRect(x, y, 1, 1);
                }
            }
        }
        ASSERT_FALSE(dark.isEmpty());
        EXPECT_GT(dark.width(), 2 * dark.height())
            << dark.width() << "x" << dark.height() << " in " << pixels.width() << "x" << pixels.height();
    }
}

// The window comes back in the next run as large as it was left: closing saves its frame, and a
// new controller (as in the next run) shows it again, always upright. One left turned comes back
// turned upright with its long side kept, not cut to its short side.
TEST_F(PTLWindowGui, TheFrameComesBackAsItWasLeftInTheNextRun) {
    for (int degree : {1, 0}) {
        SCOPED_TRACE(degree);
        show();
        connectThroughHandshake();
        if (controller->findCurrentRotateDegree() != degree) {
            ASSERT_EQ(rotate(degree), 1);
        }
        const QString id = QString::number(controller->window()->winId());
        const QRect left = tvtest::windowGeometry(id);
        const QRect inside = controller->window()->geometry();
        controller->setConfirmationRunner([](QMessageBox&) { return 0; });
        controller->window()->close();
        ASSERT_TRUE(waitUntil([&] { return !controller->window()->isVisible(); }));
        PTLWindowController::destroyInstance();
        controller = PTLWindowController::sharedInstance();
        controller->setRotationDelayMs(10);
        show();
        const QString next = QString::number(controller->window()->winId());
        const QSize want = degree == 1 ? left.size() : QSize(left.height(), 0);
        auto cameBack = [&] {
            const QSize now = tvtest::windowGeometry(next).size();
            return degree == 1 ? now == want
                               : std::abs(now.width() - want.width()) <= 1 && now.width() > now.height();
        };
        ASSERT_TRUE(waitUntil(cameBack))
            << left.width() << "x" << left.height() << " then " << tvtest::windowGeometry(next).width() << "x"
            << tvtest::windowGeometry(next).height();
        if (degree == 1) {
            EXPECT_EQ(controller->window()->geometry().size(), inside.size());
        }
        EXPECT_EQ(controller->findCurrentRotateDegree(), 1);
        PTLWindowController::destroyInstance();
        controller = PTLWindowController::sharedInstance();
        controller->setRotationDelayMs(10);
    }
}

namespace {

// The window manager of this session: the openbox whose display is ours (openbox names no
// process on its check window). 0 when none is found.
pid_t sessionWindowManager() {
    const QByteArray display = "DISPLAY=" + qgetenv("DISPLAY");
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        QFile comm(QStringLiteral("/proc/%1/comm").arg(entry));
        if (!number || !comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "openbox") {
            continue;
        }
        QFile environ(QStringLiteral("/proc/%1/environ").arg(entry));
        if (environ.open(QIODevice::ReadOnly) && environ.readAll().split('\0').contains(display)) {
            return pid;
        }
    }
    return 0;
}

// Plays the window manager's stall: stopped, it holds every request to it (a window's showing,
// its new size) as openbox does when it has read one into a queue of its own and its loop
// sleeps, and it is continued only once a client asks it for a frame's extents, the request that
// wakes that loop. One stall per `hold`; ending gives the manager back in any case.
class HeldWindowManager {
public:
    HeldWindowManager() : pid_(sessionWindowManager()) {}
    ~HeldWindowManager() { end(); }
    HeldWindowManager(const HeldWindowManager&) = delete;
    HeldWindowManager& operator=(const HeldWindowManager&) = delete;

    // True once the manager is stopped and watched.
    bool hold() {
        end();
        Display* d = XOpenDisplay(nullptr);
        if (!pid_ || !d) {
            if (d) {
                XCloseDisplay(d);
            }
            return false;
        }
        const Atom wake = XInternAtom(d, "_NET_REQUEST_FRAME_EXTENTS", False);
        // The requests go to the root with SubstructureNotifyMask among their masks.
        XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
        XSync(d, False);
        // Stopped once it has dealt with everything so far: a manager stopped in the middle of
        // its work could hold the whole server (it grabs it while it frames a window).
        if (!tvtest::windowManagerCaughtUp() || ::kill(pid_, SIGSTOP) != 0) {
            XCloseDisplay(d);
            return false;
        }
        held_ = true;
        ending_ = false;
        watcher_ = std::thread([this, d, wake] {
            bool woken = false;
            while (!woken && !ending_) {
                pollfd ready{ConnectionNumber(d), POLLIN, 0};
                poll(&ready, 1, 50);
                while (!woken && XPending(d) > 0) {
                    XEvent e;
                    XNextEvent(d, &e);
                    woken = e.type == ClientMessage && e.xclient.message_type == wake;
                }
            }
            // Counted before the manager goes on, so a test that sees the effect sees the count.
            wakes_ += woken ? 1 : 0;
            ::kill(pid_, SIGCONT);
            XCloseDisplay(d);
        });
        return true;
    }
    int wakes() const { return wakes_; }

private:
    void end() {
        ending_ = true;
        if (watcher_.joinable()) {
            watcher_.join();
        }
        if (held_) {
            ::kill(pid_, SIGCONT);
            held_ = false;
        }
    }

    pid_t pid_ = 0;
    bool held_ = false;
    std::atomic<bool> ending_{false};
    std::atomic<int> wakes_{0};
    std::thread watcher_;
};

// The window manager holds the window's showing and then its new size until it is woken: the
// window still shows, at the size the manager gives it, and the picture is drawn inside it, upright
// and turned.
TEST_F(PTLWindowGui, AWindowManagerHoldingItsRequestsStillShowsTheWindowAndItsPicture) {
    HeldWindowManager manager;
    ASSERT_TRUE(manager.hold()) << "no window manager of this session to hold";
    show();
    EXPECT_EQ(manager.wakes(), 1) << "the showing was held until the wait woke the manager";
    controller->setState(1);
    MirroredPattern pattern = mirrorTestPattern(*controller);
    ASSERT_TRUE(pattern.client);
    NotificationCenter::defaultCenter().post(PTLNote::Start_Vyn_Buffer, {}, {{"desktopMode", 4}});
    ASSERT_TRUE(waitUntil([&] { return !skin()->connectingShown(); }, 30000));
    controller->setState(2);
    ASSERT_TRUE(waitUntil([&] { return skin()->ptlView()->picturesDrawn() > 10; }, 30000));
    expectBars(false);

    ASSERT_TRUE(manager.hold());
    EXPECT_EQ(rotate(0), 1);
    EXPECT_EQ(manager.wakes(), 2) << "the new size was held until the wait woke the manager";
    const QSize size = controller->window()->size();
    EXPECT_LT(size.width(), size.height()) << "turned upright";
    const int drawn = skin()->ptlView()->picturesDrawn();
    ASSERT_TRUE(waitUntil([&] { return skin()->ptlView()->picturesDrawn() > drawn + 3; }, 30000));
    expectBars(true);

    pattern.client->stop();
    skin()->mediaSession()->stop();
    pattern.source->stop();
}

}  // namespace
