// The phone-screen window's size and place: its first size, the X11 size hints that keep its
// aspect, and what follows a change of screen, the end of full screen or a resize.
#include "screenshare/PTLWindowController.h"

#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QWindow>

#include "foundation/Settings.h"
#include "screenshare/KeyboardCapturingWindow.h"
#include "screenshare/PTLWindowGeometry.h"
#include "screenshare/PTLWindowHelpers.h"
#include "screenshare/SkinContentView.h"
#include "screenshare/SkinOverlays.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

using ptlwindow::primaryHeight;
using ptlwindow::screenOf;

// ---- Sizing and placement ----

double PTLWindowController::titlebarHeight() const {
    return window_->frameGeometry().height() - window_->geometry().height();
}

double PTLWindowController::getUIRatio() const {
    QScreen* s = screenOf(window_.get());
    return ptlgeom::uiRatio(window_->frameGeometry().width(), s->availableGeometry().width());
}

void PTLWindowController::initializeWindowSize() {
    QScreen* screen = screenOf(window_.get());
    isScreenChanged_ = false;
    lastScreenResolution_ = screen->geometry().size();
    QScreen* primary = QGuiApplication::primaryScreen();
    const QSizeF minimum = ptlgeom::minimumSize(primary->availableGeometry().width());
    minSize_ = minimum.toSize();
    const QVariant saved = settings().value(QStringLiteral("VynDeskWindow"));
    if (saved.isValid() && saved.toRect().isValid()) {
        window_->setGeometry(frameForOrientation(saved.toRect(), screen->availableGeometry()));
        applySizeHints();
        return;
    }
    const QRectF visible = primary->availableGeometry();
    const QSizeF content = ptlgeom::defaultContentSize(visible);
    const QMargins chrome = skin_->chromeMargins();
    const int menu = menuBar_ ? menuBar_->sizeHint().height() : 0;
    const QSize size(int(std::lround(content.width())) + chrome.left() + chrome.right(),
                     int(std::lround(content.height())) + chrome.top() + chrome.bottom() + menu);
    const QPoint origin(int(std::lround(visible.x() + (visible.width() - content.width()) / 2)),
                        int(std::lround(visible.y() + (visible.height() - content.height()) / 2)));
    window_->setGeometry(QRect(origin, size));
    applySizeHints();
}

QRect PTLWindowController::frameForOrientation(const QRect& saved, const QRect& visible) const {
    // The frame is saved in the orientation the window was left in, but every run starts the
    // window upright again (landscape): a frame left turned would be forced to the other shape
    // by the aspect hint, keeping its short side, and the window would come back a fraction of
    // its size. Such a frame is turned back instead: its long side stays the long side, its
    // content takes the window's aspect, and it stays on the screen.
    const bool landscape = currentRotateDegree_ != 0;
    if ((saved.width() >= saved.height()) == landscape) {
        return saved;
    }
    const QMargins chrome = skin_->chromeMargins();
    const int menu = menuBar_ ? menuBar_->sizeHint().height() : 0;
    const int baseW = chrome.left() + chrome.right();
    const int baseH = chrome.top() + chrome.bottom() + menu;
    QSize size;
    if (landscape) {
        const int w = std::min(saved.height(), visible.width());
        size = QSize(w, baseH + int(std::lround((w - baseW) * 9.0 / 16.0)));
    } else {
        const int h = std::min(saved.width(), visible.height());
        size = QSize(baseW + int(std::lround((h - baseH) * 9.0 / 16.0)), h);
    }
    QRect frame(saved.topLeft(), size);
    frame.moveRight(std::min(frame.right(), visible.right()));
    frame.moveBottom(std::min(frame.bottom(), visible.bottom()));
    frame.moveLeft(std::max(frame.left(), visible.left()));
    frame.moveTop(std::max(frame.top(), visible.top()));
    return frame;
}

void PTLWindowController::applySizeHints() {
    if (!window_->testAttribute(Qt::WA_WState_Created)) {
        return;
    }
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->display()) {
        return;
    }
    Display* display = x11->display();
    const QMargins chrome = skin_->chromeMargins();
    const int menu = menuBar_ ? menuBar_->height() : 0;
    XSizeHints* hints = XAllocSizeHints();
    long supplied = 0;
    XGetWMNormalHints(display, window_->winId(), hints, &supplied);
    hints->flags |= PAspect | PBaseSize | PMinSize;
    // The aspect applies to the size beyond the base: the screen area stays 16:9 (9:16 turned).
    hints->base_width = chrome.left() + chrome.right();
    hints->base_height = chrome.top() + chrome.bottom() + menu;
    const bool turned = currentRotateDegree_ == 0;
    hints->min_aspect.x = hints->max_aspect.x = turned ? 9 : 16;
    hints->min_aspect.y = hints->max_aspect.y = turned ? 16 : 9;
    hints->min_width = std::max(minSize_.width(), hints->base_width + 16);
    hints->min_height = std::max(minSize_.height(), hints->base_height + 9);
    XSetWMNormalHints(display, window_->winId(), hints);
    XFree(hints);
    XFlush(display);
}

void PTLWindowController::windowDidChangeScreen() {
    QScreen* screen = screenOf(window_.get());
    if (isScreenChanged_) {
        isScreenChanged_ = false;
        lastScreenResolution_ = screen->geometry().size();
        minSize_ = ptlgeom::minimumSize(screen->availableGeometry().width()).toSize();
        applySizeHints();
        return;
    }
    if (screen->geometry().size() == lastScreenResolution_) {
        return;
    }
    lastScreenResolution_ = screen->geometry().size();
    const double ph = primaryHeight();
    const ptlgeom::ScreenChange change = ptlgeom::screenChanged(
        ptlgeom::flip(QRectF(window_->frameGeometry()), ph), ptlgeom::flip(QRectF(screen->geometry()), ph),
        ptlgeom::flip(QRectF(screen->availableGeometry()), ph), titlebarHeight());
    minSize_ = change.minSize.toSize();
    if (change.resized) {
        const QRectF frame = ptlgeom::flip(change.frame, ph);
        const QMargins chrome = skin_->chromeMargins();
        window_->setGeometry(
            QRect(frame.topLeft().toPoint() + QPoint(0, int(titlebarHeight())),
                  QSize(int(frame.width()) + chrome.left() + chrome.right(),
                        int(frame.height() - titlebarHeight()) + chrome.top() + chrome.bottom())));
    }
    applySizeHints();
}

void PTLWindowController::windowDidExitFullScreen(double menuBarHeight) {
    QScreen* screen = screenOf(window_.get());
    const double ph = primaryHeight();
    const QRectF f = ptlgeom::afterFullScreenExit(ptlgeom::flip(QRectF(window_->frameGeometry()), ph),
                                                  screen->geometry().height(), menuBarHeight);
    window_->move(ptlgeom::flip(f, ph).topLeft().toPoint());
}

void PTLWindowController::windowDidResize() {
    if (!isDidLoad_) {
        return;
    }
    if (window_->isVisible()) {
        saveWindowFrame();
    }
    skin_->updateComponentsFrame(true);
    skin_->connectingView()->updateSize();
    skin_->pauseView()->updateSize();
    skin_->noUsbDisconnectedView()->updateSize();
}
