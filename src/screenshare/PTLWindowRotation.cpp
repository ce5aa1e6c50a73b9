// The phone-screen window's rotation: by hand or following the phone, animated through the
// rotation window, and the window's size fitted to the turned content afterwards.
#include "screenshare/PTLWindowController.h"

#include <QGuiApplication>
#include <QImage>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include "foundation/Localized.h"
#include "foundation/Settings.h"
#include "foundation/VynDeskLogger.h"
#include "screenshare/KeyboardCapturingWindow.h"
#include "screenshare/PTLRotateWindowController.h"
#include "screenshare/PTLWindowGeometry.h"
#include "screenshare/PTLWindowHelpers.h"
#include "screenshare/PTLWindowNotifications.h"
#include "screenshare/SkinContentView.h"
#include "screenshare/SkinOverlays.h"

using ptlwindow::post;
using ptlwindow::primaryHeight;
using ptlwindow::screenOf;
using ptlwindow::stateName;

// ---- Rotation ----

void PTLWindowController::rotateSkinWindow() {
    if (currentRotateDegree_ == 0) {
        sendRotateNotificationWithDegree(1);
        startRotateTo(1);
    } else {
        sendRotateNotificationWithDegree(0);
        startRotateTo(0);
        isAutoRotate_ = false;
    }
}

void PTLWindowController::sendRotateNotificationWithDegree(int degree) {
    post(PTLNote::TLPTLDeviceRotateEventNotification, std::any(degree));
}

void PTLWindowController::ptlAutoRotation(bool isHorizontal) {
    if (state_ == PTLWindowStateDisconnected || state_ == PTLWindowStateSourceWorking) {
        VYN_LOG("ptlAutoRotation ignored in %s", stateName(state_));
        return;
    }
    if (!isEnableAutoRoating_ || (connectionInfo_ && connectionInfo_->isTabletMode)) {
        return;
    }
    auto& s = ptlWindowHost();
    if (isHorizontal && currentRotateDegree_ == 0) {
        if (s.fullScreenIsKeyWindow()) {
            s.fullScreenRotateWhenAuto(false);
        }
        startRotateTo(1);
        isAutoRotate_ = true;
        isAutoRotating_ = true;
        s.shouldDisableRotateMenuItem(true);
    } else if (!isHorizontal && currentRotateDegree_ == 1 && state_ == PTLWindowStateConnected &&
               isAutoRotate_) {
        if (s.fullScreenIsKeyWindow()) {
            s.fullScreenRotateWhenAuto(true);
        }
        startRotateTo(0);
        isAutoRotate_ = false;
        isAutoRotating_ = false;
        s.shouldDisableRotateMenuItem(false);
    }
}

void PTLWindowController::startRotateTo(int degree) {
    if (degree == 3) {
        degree = 1;
    }
    if (rotationRunning_) {
        // One run at a time: the request waits for the running animation to end.
        pendingRotation_ = degree;
        return;
    }
    if (degree == currentRotateDegree_) {
        return;
    }
    currentRotateDegree_ = degree;
    settings().setValue(QStringLiteral("windowRotateDegree"), degree);
    skin_->sideMenuContainer()->hide();
    rotationRunning_ = true;
    QTimer::singleShot(rotationDelayMs_, this, &PTLWindowController::rotateAfterDelay);
}

QRect PTLWindowController::contentFrameFor(const QSizeF& screenArea, const QPointF& centre) const {
    // The chrome after the turn (the other skin's margins), with the screen area turned.
    const QMargins chrome = skin_->chromeMargins();
    const int menu = menuBar_ ? menuBar_->height() : 0;
    const QSize size(int(std::lround(screenArea.width())) + chrome.left() + chrome.right(),
                     int(std::lround(screenArea.height())) + chrome.top() + chrome.bottom() + menu);
    return QRect(int(std::lround(centre.x() - size.width() / 2.0)),
                 int(std::lround(centre.y() - size.height() / 2.0)), size.width(), size.height());
}

void PTLWindowController::rotateAfterDelay() {
    const bool turnedAfter = currentRotateDegree_ == 0;
    // The screen area as it is now, turned.
    const QMargins chromeNow = skin_->chromeMargins();
    const QRect geometry = window_->geometry();
    const QSizeF area(
        geometry.width() - chromeNow.left() - chromeNow.right(),
        geometry.height() - chromeNow.top() - chromeNow.bottom() - (menuBar_ ? menuBar_->height() : 0));
    const bool turnedBefore = skin_->rotated();
    skin_->setRotated(turnedAfter);
    QRect target = contentFrameFor(area.transposed(), QRectF(geometry).center());
    skin_->setRotated(turnedBefore);
    // Kept on its screen, shrunk to the visible height with its shape kept.
    const double ph = primaryHeight();
    QRect visible = ptlWindowHost().recentlyScreenVisibleFrame();
    if (visible.isEmpty()) {
        visible = screenOf(window_.get())->availableGeometry();
    }
    const double tb = titlebarHeight();
    QRectF frameBL = ptlgeom::flip(QRectF(target.adjusted(0, -int(tb), 0, 0)), ph);
    const QRectF fitted = ptlgeom::properFrame(
        frameBL, ptlgeom::flip(QRectF(visible), ph),
        [ph](const QPointF& c) {
            QScreen* s = QGuiApplication::screenAt(ptlgeom::flip(c, ph).toPoint());
            if (!s) {
                s = QGuiApplication::screens().last();
            }
            return ptlgeom::flip(QRectF(s->availableGeometry()), ph);
        },
        skin_->viewRatio(), currentRotateDegree_ == 1);
    const QRectF fittedTL = ptlgeom::flip(fitted, ph);
    targetRect_ =
        QRect(int(fittedTL.x()), int(fittedTL.y() + tb), int(fittedTL.width()), int(fittedTL.height() - tb));

    if (!window_->isVisible()) {
        // Turned out of sight (the full-screen mode turns it with its own): no animation.
        skin_->hide();
        skin_->willAnimateRotation();
        didSkinViewRotate();
        rotationRunning_ = false;
        emit rotationFinished(currentRotateDegree_);
        if (pendingRotation_) {
            const int next = *pendingRotation_;
            pendingRotation_.reset();
            startRotateTo(next);
        }
        return;
    }
    const QImage snapshot = window_->grab().toImage();
    const double angle = currentRotateDegree_ == 1 ? 90.0 : -90.0;
    // The animation outlives a controller released while it runs (the application quits, or the
    // phone goes, in the middle of a turn): its steps then have no window left to turn.
    QPointer<PTLWindowController> self(this);
    PTLRotateWindowController::sharedInstance().startWithImage(
        snapshot, angle, window_->frameGeometry(), targetRect_.adjusted(0, -int(tb), 0, 0),
        [this, self] {
            if (!self) {
                return;
            }
            skin_->hide();
            skin_->willAnimateRotation();
        },
        [this, self] {
            if (self) {
                didSkinViewRotate();
            }
        },
        [this, self] {
            if (!self) {
                return;
            }
            rotationRunning_ = false;
            emit rotationFinished(currentRotateDegree_);
            if (pendingRotation_) {
                const int next = *pendingRotation_;
                pendingRotation_.reset();
                startRotateTo(next);
            }
        });
}

void PTLWindowController::didSkinViewRotate() {
    const bool landscape = currentRotateDegree_ == 1;
    skin_->setRotated(!landscape);
    window_->setGeometry(targetRect_);
    rotateButton_->setToolTip(localized("TLK_SIDEMENU_ROTATION"));
    updateRotateButtonType();
    skin_->sideMenuContainer()->show();
    skin_->toolBarButton()->setVisible(state_ != PTLWindowStateSourceWorking && !skin_->connectingShown());
    skin_->show();
    skin_->didAnimateRotation();
    updateWindowSizeToContentSize();
    int value = currentRotateDegree_;
    if (connectionInfo_ && connectionInfo_->isTabletMode &&
        connectionInfo_->orientationType == QLatin1String("H")) {
        value = 1 - value;
    }
    post(PTLNote::WindowRotation_Notification, std::any(value));
    ptlWindowHost().fullScreenDidRotate();
}

void PTLWindowController::updateWindowSizeToContentSize() {
    applySizeHints();
    settings().setValue(ptlWindowHost().isTabletMode() ? QStringLiteral("LoomWirePTLWindowTablet")
                                                       : QStringLiteral("LoomWirePTLWindow"),
                        window_->geometry());
}
