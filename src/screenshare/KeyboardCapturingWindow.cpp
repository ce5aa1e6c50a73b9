#include "screenshare/KeyboardCapturingWindow.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QScreen>
#include <QWindow>

#include "foundation/NotificationCenter.h"
#include "foundation/ShortCutKeys.h"
#include "foundation/ShortCutRecorderStore.h"
#include "screenshare/PTLWindowHost.h"
#include "screenshare/PTLWindowNotifications.h"

KeyboardCapturingWindow::KeyboardCapturingWindow(QWidget* parent) : LoomWireMainWindow(parent, Qt::Window) {
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
}

int KeyboardCapturingWindow::filteredModifiers(Qt::KeyboardModifiers m) {
    return int(m & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

bool KeyboardCapturingWindow::isReservedApplicationKey(int key, int modifiers) {
    const auto mods = Qt::KeyboardModifiers(modifiers);
    const std::optional<int> code = ShortCutKeys::macKeyCodeFromQtKey(key, mods);
    return code &&
           ShortCutRecorderStore::isRegisteredShortCutAtMain(*code, ShortCutKeys::maskFromQtModifiers(mods));
}

bool KeyboardCapturingWindow::postKey(QKeyEvent* event, bool down) {
    const int modifiers = filteredModifiers(event->modifiers());
    if (ptlWindowHost().isRegisteredShortCut(event->key(), modifiers)) {
        // No application menu holds the mode-change hot key as its key equivalent on this
        // desktop, so the window does what that menu item would. The switch may take this
        // window away: it runs once the key event is done with.
        if (down && !event->isAutoRepeat() && !isReservedApplicationKey(event->key(), modifiers)) {
            QMetaObject::invokeMethod(
                this, [] { ptlWindowHost().switchMode(); }, Qt::QueuedConnection);
        }
        return false;  // the application's own shortcut
    }
    PTLKeyEvent key{event->key(), event->nativeScanCode(), event->nativeVirtualKey(), modifiers,
                    event->isAutoRepeat()};
    NotificationCenter::defaultCenter().post(
        down ? PTLNote::PTL_SEND_KEY_DOWN : PTLNote::PTL_SEND_KEY_UP, std::any(this),
        {{down ? QStringLiteral("KeyDownScanCode") : QStringLiteral("KeyUpScanCode"),
          QVariant::fromValue(key)}});
    return true;
}

void KeyboardCapturingWindow::keyPressEvent(QKeyEvent* event) {
    if (!postKey(event, true)) {
        LoomWireMainWindow::keyPressEvent(event);
    }
}

void KeyboardCapturingWindow::keyReleaseEvent(QKeyEvent* event) {
    if (!postKey(event, false)) {
        LoomWireMainWindow::keyReleaseEvent(event);
    }
}

void KeyboardCapturingWindow::closeEvent(QCloseEvent* event) {
    if (shouldClose && !shouldClose()) {
        event->ignore();
        return;
    }
    event->accept();
}

void KeyboardCapturingWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange) {
        const bool now = isMinimized();
        if (now != minimized_) {
            minimized_ = now;
            if (now && didMiniaturize) {
                didMiniaturize();
            } else if (!now && didDeminiaturize) {
                didDeminiaturize();
            }
        }
    }
    LoomWireMainWindow::changeEvent(event);
}

void KeyboardCapturingWindow::resizeEvent(QResizeEvent* event) {
    LoomWireMainWindow::resizeEvent(event);
    if (didResize) {
        didResize();
    }
}

void KeyboardCapturingWindow::showEvent(QShowEvent* event) {
    LoomWireMainWindow::showEvent(event);
    if (QWindow* w = windowHandle(); w && !screenWatched_) {
        screenWatched_ = true;
        connect(w, &QWindow::screenChanged, this, [this](QScreen*) {
            if (didChangeScreen) {
                didChangeScreen();
            }
        });
    }
}

bool KeyboardCapturingWindow::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
        case QEvent::Enter:
        case QEvent::Leave:
            if (cursorUpdate) {
                cursorUpdate(event);
            }
            break;
        default:
            break;
    }
    return LoomWireMainWindow::event(event);
}
