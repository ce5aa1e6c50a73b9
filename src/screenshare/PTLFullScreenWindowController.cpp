#include "screenshare/PTLFullScreenWindowController.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include "foundation/Localized.h"
#include "foundation/VynDeskLogger.h"
#include "screenshare/CapturingView.h"
#include "screenshare/FullScreenButtonCells.h"
#include "screenshare/KeyboardCapturingWindow.h"
#include "screenshare/MouseCapturingView.h"
#include "screenshare/PTLFullScreenGeometry.h"
#include "screenshare/PTLFullScreenHelpers.h"
#include "screenshare/PTLServices.h"
#include "screenshare/PTLWindowController.h"
#include "screenshare/PTLWindowGeometry.h"
#include "screenshare/PTLWindowHelpers.h"
#include "screenshare/PTLWindowHost.h"
#include "screenshare/PTLWindowNotifications.h"
#include "screenshare/SkinContentView.h"
#include "screenshare/SkinOverlays.h"
#include "screenshare/TurnableGLView.h"
#include "widgets/AnimationViews.h"
#include "widgets/MTButton.h"

namespace {

std::mutex gInstanceLock;
PTLFullScreenWindowController* gInstance = nullptr;

}  // namespace

using ptlfullscreen::kButtonSide;
using ptlfullscreen::phoneWindow;
using ptlfullscreen::setCellType;
using ptlfullscreen::skin;
using ptlwindow::post;
using ptlwindow::primaryHeight;

// ---- the controller ----

PTLFullScreenWindowController& PTLFullScreenWindowController::sharedInstance() {
    std::lock_guard<std::mutex> guard(gInstanceLock);
    if (!gInstance) {
        gInstance = new PTLFullScreenWindowController;
        gInstance->initializeFullScreen();
    }
    return *gInstance;
}

bool PTLFullScreenWindowController::hasInstance() {
    std::lock_guard<std::mutex> guard(gInstanceLock);
    return gInstance != nullptr;
}

void PTLFullScreenWindowController::destroyInstance() {
    PTLFullScreenWindowController* gone = nullptr;
    {
        std::lock_guard<std::mutex> guard(gInstanceLock);
        std::swap(gone, gInstance);
    }
    if (gone) {
        gone->returnPTLView();
        delete gone;
    }
}

PTLFullScreenWindowController::PTLFullScreenWindowController() = default;

PTLFullScreenWindowController::~PTLFullScreenWindowController() {
    fade_.stop();
    delete rotationWindow_;
    delete window_;
}

MTButton* PTLFullScreenWindowController::makeSideButton(int type) {
    auto* b = new MTButton(window_);
    auto cell = std::make_unique<MTFullScreenButtonCell>();
    cell->setFullScreenButtonType(type);
    b->setCell(std::move(cell));
    b->resize(kButtonSide, kButtonSide);
    return b;
}

void PTLFullScreenWindowController::initializeFullScreen() {
    window_ = new PTLFullScreenWindow(this);
    backgroundView_ = new PTLFullScreenBackgroundView(this, window_);
    controllView_ = new QWidget(window_);
    controllView_->setObjectName(QStringLiteral("controllView"));
    returnSizeButton_ = makeSideButton(0);
    fullRotateButton_ = makeSideButton(1);
    fullCaptureButton_ = makeSideButton(8);
    {
        auto* b = new MTSettingButton(window_);
        auto cell = std::make_unique<MTFullScreenButtonCell>();
        cell->setFullScreenButtonType(9);
        b->setCell(std::move(cell));
        b->resize(kButtonSide, kButtonSide);
        fullSizeBySizeButton_ = b;
    }
    fullSendURLButton_ = makeSideButton(10);
    fullMobileHotspotButton_ = makeSideButton(11);
    fullHideButton_ = makeSideButton(7);
    fullBackButton_ = makeSideButton(6);
    fullHomeButton_ = makeSideButton(5);
    fullMenuButton_ = makeSideButton(3);
    quickPanelView_ = new QuickPanel(window_);
    connect(returnSizeButton_, &MTButton::clicked, this, &PTLFullScreenWindowController::clickReturnSize);
    connect(fullRotateButton_, &MTButton::clicked, this, &PTLFullScreenWindowController::clickFullRotate);
    connect(fullSizeBySizeButton_, &MTTrackingButton::clicked, this, [] {
        if (auto* w = phoneWindow()) {
            w->didClickSideBySideButton();
        }
    });
    connect(fullSendURLButton_, &MTButton::clicked, this, [this] {
        post(PTLNote::SHARED_URLS);
        hidesOnDeactivate_ = true;
    });
    // From a send-URL click on, the window steps aside while another application is in front
    // and comes back with this one.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (!hidesOnDeactivate_ || !activateFullScreen_) {
            return;
        }
        if (state == Qt::ApplicationActive) {
            window_->showFullScreen();
        } else {
            window_->hide();
        }
    });

    rotationWindow_ = new PTLFullScreenRotationWindow;
    rotationWindow_->hide();
    safeClosing_ = false;
    rotating_ = false;

    fade_.setEasingCurve(QEasingCurve::Linear);
    connect(&fade_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { rotationWindow_->setOpacity(v.toDouble()); });
    connect(&fade_, &QVariantAnimation::finished, this, &PTLFullScreenWindowController::animationDidStop);
}

bool PTLFullScreenWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (!window_ || watched != window_->windowHandle()) {
        return false;
    }
    switch (event->type()) {
        case QEvent::MouseMove:
            cursorUpdate(event, static_cast<QMouseEvent*>(event)->position().toPoint());
            break;
        case QEvent::Enter:
        case QEvent::Leave:
            cursorUpdate(event, {});
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease: {
            auto* m = static_cast<QMouseEvent*>(event);
            if (m->button() != Qt::LeftButton) {
                // Right and middle buttons reach the input surface by the normal dispatch.
                break;
            }
            const QPoint p = m->position().toPoint();
            if (event->type() == QEvent::MouseButtonPress) {
                fullScreenMouseDown(p);
            } else {
                fullScreenMouseUp(p);
            }
            cursorUpdate(event, p);
            break;
        }
        default:
            break;
    }
    return false;
}

bool PTLFullScreenWindowController::isWindowVisible() const {
    return window_ && window_->isVisible();
}

bool PTLFullScreenWindowController::isKeyWindow() const {
    return window_ && window_->isVisible() && window_->isActiveWindow();
}

int PTLFullScreenWindowController::windowState() const {
    auto* w = phoneWindow();
    return w ? w->state() : 0;
}

QRect PTLFullScreenWindowController::toGlobal(const QRectF& screenBottomLeft) const {
    return ptlgeom::flip(screenBottomLeft, primaryHeight()).toRect();
}

// ---- entering ----

void PTLFullScreenWindowController::showWindow() {
    auto* w = phoneWindow();
    fullSizeBySizeButton_->setToolTip(localized(w && w->sideBySideEnable()
                                                    ? "TLK_OPT_DISABLE_PRESENTATION_MODE"
                                                    : "TLK_OPT_ENABLE_PRESENTATION_MODE"));
    safeClosing_ = false;
    QScreen* screen = nullptr;
    const QRect recent = ptlWindowHost().recentlyScreenVisibleFrame();
    if (!recent.isEmpty()) {
        screen = QGuiApplication::screenAt(recent.center());
    }
    if (!screen && !QGuiApplication::screens().isEmpty()) {
        screen = QGuiApplication::screens().first();
    }
    mainDisplayRect_ = screen ? screen->geometry() : QRect();
    currentRotateDegree_ = w ? w->findCurrentRotateDegree() : 0;
    VYN_LOG("[FullScreen] showWindow on (%d, %d, %d, %d), degree %d", mainDisplayRect_.x(),
            mainDisplayRect_.y(), mainDisplayRect_.width(), mainDisplayRect_.height(), currentRotateDegree_);

    if (screen) {
        window_->setScreen(screen);
    }
    window_->setGeometry(mainDisplayRect_);
    backgroundView_->setGeometry(0, 0, mainDisplayRect_.width(), mainDisplayRect_.height());
    updatePTLView();
    initializeFullScreenButtons();
    window_->showFullScreen();
    // Every mouse event of the window passes here before it is dispatched to a child. The
    // platform window can be made anew when the window is shown on a screen: the filter goes on
    // the one in use now.
    if (window_->windowHandle() != filtered_) {
        if (filtered_) {
            filtered_->removeEventFilter(this);
        }
        filtered_ = window_->windowHandle();
        filtered_->installEventFilter(this);
    }
    window_->raise();
    window_->activateWindow();

    if (auto* s = skin(); s && s->connectingShown()) {
        s->startConnectingAnimationAfterDelay();
    }
    ptlWindowHost().raiseBubblePopups();
}

QRectF PTLFullScreenWindowController::findPTLViewRect() {
    if (auto* s = skin()) {
        // The phone's portrait picture: width over height of the video rectangle as the skin
        // keeps it (measured unturned, so the ratio never drifts with re-fits).
        const QRectF v = s->videoRectLogical();
        if (!v.isEmpty()) {
            mRatio_ = float(v.height() / v.width());
        }
    }
    return fullgeom::fitRect(mainDisplayRect_.width(), mainDisplayRect_.height(), mRatio_,
                             currentRotateDegree_, isHide_);
}

void PTLFullScreenWindowController::placeLentViews() {
    const QRectF r = findPTLViewRect();
    controllView_->setGeometry(ptlgeom::flip(r, mainDisplayRect_.height()).toRect());
    const QRect inner = fullgeom::innerFrame(controllView_->size()).toRect();
    for (QWidget* v :
         {static_cast<QWidget*>(ptlView_.data()), static_cast<QWidget*>(mouseCapturingView_.data())}) {
        if (!v) {
            continue;
        }
        if (v->parentWidget() != controllView_) {
            v->setParent(controllView_);
        }
        v->setGeometry(inner);
        v->show();
    }
    if (ptlView_) {
        // Degree 0 shows the phone upright in portrait, which the video view draws turned.
        ptlView_->setTurned(currentRotateDegree_ == 0);
    }
    if (mouseCapturingView_) {
        mouseCapturingView_->raise();
    }
    backgroundView_->update();
}

void PTLFullScreenWindowController::updatePTLView() {
    auto* s = skin();
    lender_ = s;
    mouseCapturingView_ = s ? s->mouseCapturingView() : nullptr;
    ptlView_ = s ? s->ptlView() : nullptr;
    terminalRect_ = mouseCapturingView_ ? mouseCapturingView_->geometry() : QRect();
    if (s && ptlView_ && mouseCapturingView_) {
        // Remember what lay right above each view in the skin, so the order comes back.
        const QObjectList& kids = s->children();
        auto above = [&kids](QWidget* v) -> QWidget* {
            const int i = int(kids.indexOf(v));
            for (int k = i + 1; i >= 0 && k < kids.size(); ++k) {
                if (auto* w = qobject_cast<QWidget*>(kids[k]); w && w != v) {
                    return w;
                }
            }
            return nullptr;
        };
        aboveVideo_ = above(ptlView_);
        aboveInput_ = above(mouseCapturingView_);
        if (aboveVideo_ == mouseCapturingView_) {
            aboveVideo_ = nullptr;
        }
    }
    placeLentViews();
    activateFullScreen_ = true;
    if (s) {
        s->updateTipView();
    }
    emit lendingChanged(true);
}

// ---- leaving ----

void PTLFullScreenWindowController::clickReturnSize() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (rotating_) {
        return;
    }
    if (!activateFullScreen_) {
        VYN_LOG("[FullScreen] click RetrunSize - FullScreen isn't activating");
        return;
    }
    rotationWindow_->hide();
    window_->hide();
    returnPTLView();
    auto* s = skin();
    if (s && s->connectingShown()) {
        s->startConnectingAnimationAfterDelay();
    }
    if (auto* w = phoneWindow()) {
        w->window()->show();
        w->window()->raise();
        w->window()->activateWindow();
    }
    if (s) {
        s->updateTipView();
    }
    close();
}

void PTLFullScreenWindowController::returnPTLView() {
    // The skin that lent the views, even while its window controller is on its way out (the
    // session closing the window closes the mode first): they must not outlive it here.
    SkinContentView* s = lender_ ? lender_.data() : skin();
    if (mouseCapturingView_ && ptlView_ && s) {
        ptlView_->setParent(s);
        mouseCapturingView_->setParent(s);
        ptlView_->lower();
        if (aboveVideo_ && aboveVideo_->parentWidget() == s) {
            ptlView_->stackUnder(aboveVideo_);
        }
        if (aboveInput_ && aboveInput_->parentWidget() == s) {
            mouseCapturingView_->stackUnder(aboveInput_);
        } else {
            mouseCapturingView_->raise();
        }
        // The skin's own turn again (the container may have shown the other one).
        ptlView_->setTurned(s->rotated());
        ptlView_->show();
        mouseCapturingView_->show();
        s->updateTipView();
        mouseCapturingView_ = nullptr;
        ptlView_ = nullptr;
    }
    const bool wasActive = activateFullScreen_;
    activateFullScreen_ = false;
    if (s) {
        s->updatePTLView();
    }
    if (wasActive) {
        emit lendingChanged(false);
    }
}

void PTLFullScreenWindowController::close() {
    returnPTLView();
    rotationWindow_->hide();
    window_->hide();
    if (safeClosing_) {
        fullRotateButton_->setEnabled(true);
        if (hasPending_) {
            auto action = std::move(pendingAction_);
            const std::any object = pendingObject_;
            hasPending_ = false;
            pendingAction_ = nullptr;
            pendingObject_.reset();
            if (action) {
                action(Notification{QStringLiteral("safeClose"), object, {}});
            }
        }
    }
    hasPending_ = false;
    pendingAction_ = nullptr;
    pendingObject_.reset();
}

void PTLFullScreenWindowController::safeClose(std::function<void(const Notification&)> action,
                                              std::any object) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    VYN_LOG("[FullScreen] safeClose - safeClosing(%d), rotating(%d)", int(safeClosing_), int(rotating_));
    if (!safeClosing_) {
        safeClosing_ = true;
        pendingAction_ = std::move(action);
        pendingObject_ = std::move(object);
        hasPending_ = true;
    }
    fullRotateButton_->setEnabled(false);
    if (rotating_) {
        return;  // the rotation's end leaves the mode
    }
    QTimer::singleShot(0, this, &PTLFullScreenWindowController::clickReturnSize);
}

void PTLFullScreenWindowController::reloadWindow() {
    clickReturnSize();
    showWindow();
}

// ---- rotation ----

void PTLFullScreenWindowController::startRotation() {
    rotating_ = true;
    setCellType(fullRotateButton_, currentRotateDegree_ == 0 ? 2 : 1);
    makeRotateWindow();
    animateFadeOut_opacity();
    currentRotateDegree_ = 1 - currentRotateDegree_;
    backgroundView_->update();
}

void PTLFullScreenWindowController::clickFullRotate() {
    if (rotating_) {
        return;
    }
    if (safeClosing_) {
        VYN_LOG("[FullScreen] click FullRotate - safeClosing");
        return;
    }
    startRotation();
    sendPTLWindowRotate();
}

void PTLFullScreenWindowController::fullRotateWhenAuto() {
    if (rotating_) {
        return;
    }
    if (safeClosing_) {
        VYN_LOG("[FullScreen] click FullRotate - safeClosing");
        return;
    }
    startRotation();
}

void PTLFullScreenWindowController::sendPTLWindowRotate() {
    auto* w = phoneWindow();
    if (!w || !skin()) {
        // Nothing turns underneath: the second half follows at once.
        QTimer::singleShot(0, this, &PTLFullScreenWindowController::didFullRatate);
        return;
    }
    // The lent views stay in the container while the hidden window turns (the snapshot covers
    // them): moving the GL view into the hidden window and out again would cost two GL contexts
    // per turn for nothing the user sees.
    w->rotateSkinWindow();
}

void PTLFullScreenWindowController::didFullRatate() {
    auto* s = skin();
    if (s) {
        ptlView_ = s->ptlView();
        mouseCapturingView_ = s->mouseCapturingView();
    }
    placeLentViews();

    const QRectF M = ptlgeom::flip(QRectF(mainDisplayRect_), primaryHeight());
    targetFrame_ = fullgeom::targetFrame(M, currentRotateDegree_);
    capturedImage_ = ImageTransforms::rotateCapturedImageWithDegree(capturedImage_, targetAngle_);
    const double tw = targetFrame_.width(), th = targetFrame_.height();
    rotationWindow_->setImage(capturedImage_, QRectF(0, (th - tw) / 2, tw, tw));
    rotationWindow_->setGeometry(toGlobal(targetFrame_));
    rotationWindow_->show();
    rotationWindow_->raise();
    animateFadeIn_opacity();
    rotating_ = false;
    if (safeClosing_) {
        QTimer::singleShot(int(500 * scale_), this, &PTLFullScreenWindowController::clickReturnSize);
    } else {
        initializeFullScreenButtons();
    }
    if (s) {
        s->updateTipView();
    }
    backgroundView_->update();
    emit rotationEnded(currentRotateDegree_);
}

void PTLFullScreenWindowController::makeRotateWindow() {
    const int oldDegree = currentRotateDegree_;
    const QRectF r = findPTLViewRect();
    rotationWindow_->setImage({}, {});
    targetAngle_ = oldDegree == 0 ? 90 : -90;
    const QRectF M = ptlgeom::flip(QRectF(mainDisplayRect_), primaryHeight());
    const fullgeom::SnapshotFrames frames = fullgeom::snapshotFrames(M, mRatio_, oldDegree, r);
    QImage shot = window_->grab().toImage();
    shot.setDevicePixelRatio(1.0);
    capturedImage_ = ImageTransforms::imageFromRect(shot, frames.crop);
    const QRect frame = toGlobal(frames.window);
    rotationWindow_->setGeometry(frame);
    rotationWindow_->setImage(capturedImage_, QRectF(0, 0, frame.width(), frame.height()));
    rotationWindow_->setOpacity(1.0);
    rotationWindow_->show();
    rotationWindow_->raise();
}

void PTLFullScreenWindowController::animateFadeOut_opacity() {
    startFade(1, 1.0, 0.0, 700);
}

void PTLFullScreenWindowController::animateFadeIn_opacity() {
    startFade(0, 0.0, 0.9, 500);
}

void PTLFullScreenWindowController::startFade(int step, double from, double to, int milliseconds) {
    animationStep_ = step;
    fade_.stop();
    fade_.setStartValue(from);
    fade_.setEndValue(to);
    fade_.setDuration(std::max(1, int(milliseconds * scale_)));
    fade_.start();
}

void PTLFullScreenWindowController::animationDidStop() {
    if (animationStep_ != 0) {
        return;  // the end of the fade-out does nothing
    }
    rotationWindow_->hide();
    backgroundView_->update();
}

// ---- the main controller's view of the mode ----

bool PTLMainControllerServices::isFullScreenVisible() const {
    return PTLFullScreenWindowController::hasInstance() &&
           PTLFullScreenWindowController::sharedInstance().isWindowVisible();
}

void PTLMainControllerServices::leaveFullScreenThen(std::function<void()> then) {
    if (!isFullScreenVisible()) {
        then();
        return;
    }
    PTLFullScreenWindowController::sharedInstance().safeClose(
        [then = std::move(then)](const Notification&) { then(); }, {});
}

void PTLMainControllerServices::fullScreenAcceptMouseMoved() {
    if (PTLFullScreenWindowController::hasInstance()) {
        PTLFullScreenWindowController::sharedInstance().window()->setMouseTracking(true);
    }
}
