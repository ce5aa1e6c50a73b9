// The input surface with synthetic events: ratios, the move throttle on a stepped clock, the
// guards, the lost right release, wheel sums and clicks per phone type, the pinch, keys, and
// the capture flash.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QWheelEvent>

#include "PTLWindowTestSupport.h"
#include "screenshare/CapturingView.h"
#include "screenshare/KeyboardCapturingWindow.h"
#include "screenshare/MouseCapturingView.h"
#include "screenshare/MouseCursorHelper.h"
#include "screenshare/PTLWindowNotifications.h"
#include "support/TestSupport.h"

inline const bool kWidgetsTestApp = tvtest::wantWidgets();

using namespace ptltest;

namespace {

struct Host : MouseCapturingView::Host {
    bool tip = false, right = false, turn = false;
    int type = 1;
    bool isShowTip() const override { return tip; }
    bool mouseRightClickStatus() const override { return right; }
    void setMouseRightClickStatus(bool on) override { right = on; }
    bool turned() const override { return turn; }
    int ptlType() const override { return type; }
};

const QStringList kAll{PTLNote::TLPTLMouseMoveNotification,
                       PTLNote::TLPTLMouseDownNotification,
                       PTLNote::TLPTLMouseUpNotification,
                       PTLNote::TLPTLMouseRightDownNotification,
                       PTLNote::TLPTLMouseRightUpNotification,
                       PTLNote::TLPTLMouseMiddleDownNotification,
                       PTLNote::TLPTLMouseMiddleUpNotification,
                       PTLNote::KMSMouseEventTypeScrollUp,
                       PTLNote::KMSMouseEventTypeScrollDown,
                       PTLNote::KMSMouseEventTypeScrollLeft,
                       PTLNote::KMSMouseEventTypeScrollRight,
                       PTLNote::SCROLL_UP_NEWPTL,
                       PTLNote::SCROLL_DOWN_NEWPTL,
                       PTLNote::SCROLL_LEFT_NEWPTL,
                       PTLNote::SCROLL_RIGHT_NEWPTL,
                       PTLNote::PTL_SEND_KEY_DOWN_WITH_SCANCODE,
                       PTLNote::PTL_SEND_KEY_UP_WITH_SCANCODE,
                       PTLNote::SendDragPullMessage,
                       PTLNote::TLPTLMouseDragStartNotification,
                       PTLNote::PTL_SEND_KEY_DOWN,
                       PTLNote::PTL_SEND_KEY_UP,
                       PTLNote::STOP_ANIMATE};

class InputSurface : public testing::Test {
protected:
    void SetUp() override {
        ensureTestApp();
        setPTLWindowHost(&services);
        surface = std::make_unique<MouseCapturingView>();
        surface->setHost(&host);
        surface->setClock([this] { return now; });
        surface->resize(400, 200);
    }
    void TearDown() override { setPTLWindowHost(nullptr); }

    void mouse(QEvent::Type type, QPointF p, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent e(type, p, view().mapToGlobal(p), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(surface.get(), &e);
    }
    void move(QPointF p) { mouse(QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton); }
    void press(QPointF p, Qt::MouseButton b = Qt::LeftButton) { mouse(QEvent::MouseButtonPress, p, b, b); }
    void release(QPointF p, Qt::MouseButton b = Qt::LeftButton) {
        mouse(QEvent::MouseButtonRelease, p, b, Qt::NoButton);
    }
    void wheel(QPoint pixel, QPoint angle, Qt::ScrollPhase phase) {
        QWheelEvent e(QPointF(100, 50), view().mapToGlobal(QPointF(100, 50)), pixel, angle, Qt::NoButton,
                      Qt::NoModifier, phase, false);
        QApplication::sendEvent(surface.get(), &e);
    }

    RecordingServices services;
    Host host;
    double now = 1000.0;
    std::unique_ptr<MouseCapturingView> surface;
    MouseCapturingView& view() { return *surface; }
    NoteRecorder rec{kAll};
};

}  // namespace

TEST_F(InputSurface, RatiosInBothOrientationsAndTheEdges) {
    EXPECT_EQ(view().mouseLocationRatio(QPointF(0, 0)), QPointF(0, 0));
    EXPECT_EQ(view().mouseLocationRatio(QPointF(400, 200)), QPointF(1, 1));
    EXPECT_EQ(view().mouseLocationRatio(QPointF(100, 150)), QPointF(0.25, 0.75));
    host.turn = true;  // the picture's top-left corner at the surface's top-right
    EXPECT_EQ(view().mouseLocationRatio(QPointF(400, 0)), QPointF(0, 0));
    EXPECT_EQ(view().mouseLocationRatio(QPointF(0, 200)), QPointF(1, 1));
    EXPECT_EQ(view().mouseLocationRatio(QPointF(300, 50)), QPointF(0.25, 0.25));
    // x = 0 is outside, y = 0 inside.
    EXPECT_TRUE(MouseCapturingView::isMovingOutSideOfView({0, 0.5}));
    EXPECT_FALSE(MouseCapturingView::isMovingOutSideOfView({0.5, 0}));
    EXPECT_TRUE(MouseCapturingView::isMovingOutSideOfView({0.5, -0.01}));
    EXPECT_TRUE(MouseCapturingView::isMovingOutSideOfView({1, 0.5}));
    EXPECT_TRUE(MouseCapturingView::isMovingOutSideOfView({0.5, 1}));
}

TEST_F(InputSurface, MovesOnlyAfterCapturingStartsThrottledTo30Ms) {
    move({100, 100});
    EXPECT_EQ(rec.count(PTLNote::TLPTLMouseMoveNotification), 0);  // not capturing yet
    view().startCapturingMouse();
    move({100, 100});
    now += 0.020;
    move({110, 100});  // 20 ms later: dropped
    now += 0.015;
    move({120, 100});  // 35 ms after the first: posted
    ASSERT_EQ(rec.count(PTLNote::TLPTLMouseMoveNotification), 2);
    EXPECT_DOUBLE_EQ(rec.last(PTLNote::TLPTLMouseMoveNotification)->x(), 0.3);
    now += 0.005;
    press({120, 100});
    release({120, 100});
    now += 0.005;
    move({130, 100});  // a press resets the throttle: the next move goes at once
    EXPECT_EQ(rec.count(PTLNote::TLPTLMouseMoveNotification), 3);
    now += 1;
    move({0, 100});  // the left edge is outside: nothing, and the throttle is untouched
    move({200, 0});  // the top edge is inside
    EXPECT_EQ(rec.count(PTLNote::TLPTLMouseMoveNotification), 4);
    EXPECT_DOUBLE_EQ(rec.last(PTLNote::TLPTLMouseMoveNotification)->y(), 0.0);
}

TEST_F(InputSurface, ButtonsGuardsAndTheLostRightRelease) {
    press({200, 100});
    release({200, 100});
    press({200, 100}, Qt::MiddleButton);
    release({200, 100}, Qt::MiddleButton);
    EXPECT_EQ(
        rec.names(),
        (QStringList{PTLNote::TLPTLMouseDownNotification, PTLNote::TLPTLMouseUpNotification,
                     PTLNote::TLPTLMouseMiddleDownNotification, PTLNote::TLPTLMouseMiddleUpNotification}));
    EXPECT_TRUE(services.calls.contains("quickInputClearText"));
    rec.notes.clear();
    // A right press whose release is lost: the next left press releases it first.
    press({200, 100}, Qt::RightButton);
    EXPECT_TRUE(host.right);
    press({200, 100});
    EXPECT_EQ(rec.names(),
              (QStringList{PTLNote::TLPTLMouseRightDownNotification, PTLNote::TLPTLMouseRightUpNotification,
                           PTLNote::TLPTLMouseDownNotification}));
    EXPECT_FALSE(host.right);
    release({200, 100});
    rec.notes.clear();
    // G1 files over the mirror, G2 hidden full screen, G3 tips: no presses reach the phone.
    services.dragging = true;
    press({200, 100});
    release({200, 100});
    services.dragging = false;
    services.fullHidden = true;
    press({200, 100});
    release({200, 100});  // shows the full-screen controls instead
    EXPECT_TRUE(services.calls.contains("fullScreenShowControls"));
    services.fullHidden = false;
    host.tip = true;
    press({200, 100});
    release({200, 100});
    press({200, 100}, Qt::RightButton);
    release({200, 100}, Qt::RightButton);
    EXPECT_TRUE(rec.notes.empty()) << rec.names().join(",").toStdString();
}

TEST_F(InputSurface, DragOutOfTheMirrorAsksForThePull) {
    view().startCapturingMouse();
    view().setBDragStart(true);
    press({200, 100});
    mouse(QEvent::MouseMove, {250, 100}, Qt::NoButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, {450, 100}, Qt::NoButton, Qt::LeftButton);  // out through the right
    now += 1;
    mouse(QEvent::MouseMove, {300, 100}, Qt::NoButton, Qt::LeftButton);  // back in: no moves after the pull
    release({300, 100});
    EXPECT_EQ(rec.names(),
              (QStringList{PTLNote::TLPTLMouseDownNotification, PTLNote::TLPTLMouseMoveNotification,
                           PTLNote::SendDragPullMessage, PTLNote::TLPTLMouseDragStartNotification,
                           PTLNote::TLPTLMouseUpNotification}));
}

TEST_F(InputSurface, WheelSumsClicksPerPhoneTypeAndMomentum) {
    wheel({0, 25}, {0, 0}, Qt::ScrollUpdate);  // continuous: 25 = 2 steps, 7 kept
    EXPECT_EQ(rec.count(PTLNote::KMSMouseEventTypeScrollUp), 2);
    EXPECT_EQ(view().scrollDeltaYSum(), 7);
    wheel({0, 100}, {0, 0}, Qt::ScrollMomentum);  // momentum: nothing
    EXPECT_EQ(rec.count(PTLNote::KMSMouseEventTypeScrollUp), 2);
    EXPECT_EQ(view().scrollDeltaYSum(), 7);
    wheel({-19, -17}, {0, 0}, Qt::ScrollUpdate);  // y: 7 - 17 = -10 → one down; x: -19 → two right
    EXPECT_EQ(rec.count(PTLNote::KMSMouseEventTypeScrollDown), 1);
    EXPECT_EQ(rec.count(PTLNote::KMSMouseEventTypeScrollRight), 2);
    EXPECT_EQ(view().scrollDeltaXSum(), -1);
    rec.notes.clear();
    wheel({}, {0, 360}, Qt::NoScrollPhase);  // a click of three notches: one notification
    EXPECT_EQ(rec.names(), QStringList{PTLNote::KMSMouseEventTypeScrollUp});
    rec.notes.clear();
    host.type = 2;
    wheel({}, {-120, 120}, Qt::NoScrollPhase);
    EXPECT_EQ(rec.names(), (QStringList{PTLNote::SCROLL_UP_NEWPTL, PTLNote::SCROLL_RIGHT_NEWPTL}));
    EXPECT_DOUBLE_EQ(rec.notes[0].x(), 0.25);
}

TEST_F(InputSurface, PinchIsControlHeldWithWheelSteps) {
    const QPointingDevice* device = QPointingDevice::primaryPointingDevice();
    auto gesture = [&](Qt::NativeGestureType type, double value) {
        QNativeGestureEvent e(type, device, 0, QPointF(200, 100), QPointF(200, 100),
                              view().mapToGlobal(QPointF(200, 100)), value, QPointF(), 0);
        QApplication::sendEvent(surface.get(), &e);
    };
    gesture(Qt::BeginNativeGesture, 0);
    gesture(Qt::ZoomNativeGesture, 0.16);  // +10 in the accumulator: one step, 1 left
    gesture(Qt::ZoomNativeGesture, 0.16);  // +11: one more, 2 left
    gesture(Qt::EndNativeGesture, 0);
    EXPECT_EQ(rec.names(),
              (QStringList{PTLNote::PTL_SEND_KEY_DOWN_WITH_SCANCODE, PTLNote::KMSMouseEventTypeScrollUp,
                           PTLNote::KMSMouseEventTypeScrollUp, PTLNote::PTL_SEND_KEY_UP_WITH_SCANCODE}));
    EXPECT_EQ(rec.notes.front().info.value("ScanCode").toInt(), 29);
    EXPECT_DOUBLE_EQ(MouseCapturingView::get_pseudo_deltaY(160, 5, 80), 10);
}

TEST_F(InputSurface, KeysArePostedExceptRegisteredShortcuts) {
    KeyboardCapturingWindow window;
    services.shortcuts << qMakePair(int(Qt::Key_Q), int(Qt::ControlModifier));
    QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::ShiftModifier | Qt::KeypadModifier, 38, 0x61, 0);
    QApplication::sendEvent(&window, &a);
    QKeyEvent q(QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier, 24, 0x71, 0);
    QApplication::sendEvent(&window, &q);
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, 38, 0x61, 0);
    QApplication::sendEvent(&window, &up);
    ASSERT_EQ(rec.names(), (QStringList{PTLNote::PTL_SEND_KEY_DOWN, PTLNote::PTL_SEND_KEY_UP}));
    const auto key = rec.notes[0].info.value("KeyDownScanCode").value<PTLKeyEvent>();
    EXPECT_EQ(key.nativeScanCode, 38u);
    EXPECT_EQ(key.modifiers, int(Qt::ShiftModifier));  // only Shift, Control, Alt, Meta are kept
    EXPECT_TRUE(rec.notes[1].info.contains("KeyUpScanCode"));
}

TEST_F(InputSurface, CaptureFlashGrowsToElevenThenEnds) {
    CapturingView flash;
    flash.setIsClicked(true);
    flash.animation();
    flash.timer().stop();  // stepped by hand
    for (int tick = 1; tick <= 11; ++tick) {
        flash.updateTime();
        EXPECT_EQ(flash.lineWidth(), tick);
        EXPECT_TRUE(flash.isClicked());
    }
    EXPECT_EQ(rec.count(PTLNote::STOP_ANIMATE), 0);
    flash.updateTime();  // the twelfth tick ends it
    EXPECT_FALSE(flash.isClicked());
    EXPECT_EQ(rec.count(PTLNote::STOP_ANIMATE), 1);
}

TEST_F(InputSurface, PhonePointerIconFollowsTheChannel) {
    NotificationCenter::defaultCenter().post(PTLNote::UpdateMouseCursor, {},
                                             {{"cursorType", 1012}, {"nightMode", false}});
    EXPECT_EQ(MouseCursorHelper::sharedInstance().getCursorType(), 1012);
    NotificationCenter::defaultCenter().post(PTLNote::UpdateMouseCursor, {},
                                             {{"cursorType", 5}, {"nightMode", true}});
    EXPECT_EQ(MouseCursorHelper::sharedInstance().getCursorType(), 5);  // recorded as reported
    // An unknown type shows the arrow's picture.
    EXPECT_EQ(view().cursor().hotSpot(), MouseCursorHelper::createCursorWithType(1000).hotSpot());
    // Files over the mirror: the pointer is left as it is.
    services.dragging = true;
    NotificationCenter::defaultCenter().post(PTLNote::UpdateMouseCursor, {}, {{"cursorType", 1008}});
    EXPECT_EQ(view().cursor().hotSpot(), MouseCursorHelper::createCursorWithType(1000).hotSpot());
    EXPECT_EQ(MouseCursorHelper::sharedInstance().getCursorType(), 1008);
}
