// Bounded waits for the test program's own windows on a real X server with a window manager:
// shown, and at the size the program asked for. A window's showing and every change of its size
// are requests to the window manager, which can hold them (support/WindowManagerSync.h): these
// waits wake it while they wait, so a held request cannot fail a test that did nothing wrong.
#pragma once

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <optional>

#include "support/PointerSupport.h"
#include "support/TestSupport.h"
#include "support/WindowManagerSync.h"

namespace tvtest {

// `done` holds, the window manager woken meanwhile; the event loop turns between looks.
inline bool waitForWindow(const std::function<bool()>& done, int boundMs = kWaitMs) {
    return waitWakingWindowManager(
        done, [&](int ms) { return waitFor(done, ms); }, boundMs);
}

// The window is mapped and exposed.
inline bool waitForExposed(const QWindow* window, int boundMs = kWaitMs) {
    return waitForWindow([window] { return window && window->isExposed(); }, boundMs);
}

inline bool waitForExposed(const QWidget* widget, int boundMs = kWaitMs) {
    return waitForWindow(
        [widget] { return widget && widget->windowHandle() && widget->windowHandle()->isExposed(); },
        boundMs);
}

// The size of the X window `window` as the X server has it; empty when it cannot be read.
inline QSize serverWindowSize(WId window) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    int w = 0, h = 0;
    if (!x11 || !serverWindowSize(x11->display(), window, &w, &h)) {
        return {};
    }
    return QSize(w, h);
}

// The window is exposed and the X server has it at the size the widget holds: a top-level
// widget takes the size it asks for at once, and hears the size the window manager gave it
// (which may differ) only once the manager has dealt with the request. Until then a frame read
// from the server, or one the widget saves, is not the window's.
inline bool waitForSettled(const QWidget* widget, int boundMs = kWaitMs) {
    return waitForWindow(
        [widget] {
            return widget && widget->windowHandle() && widget->windowHandle()->isExposed() &&
                   serverWindowSize(widget->winId()) == widget->size();
        },
        boundMs);
}

// Where the point `at` of `widget` is on the screen as the X server has it now. The widget's own
// mapToGlobal is what the program last heard of its window: one the window manager has not placed
// yet, or one a tray has just taken in, can be elsewhere on the screen. Empty when it cannot be read.
inline std::optional<QPoint> serverGlobal(const QWidget* widget, QPoint at) {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    const QWidget* top = widget ? widget->window() : nullptr;
    if (!x11 || !top || !top->windowHandle()) {
        return std::nullopt;
    }
    const QPoint inTop = widget->mapTo(top, at);
    int x = 0, y = 0;
    if (!serverPointOnRoot(x11->display(), top->winId(), inTop.x(), inTop.y(), &x, &y)) {
        return std::nullopt;
    }
    return QPoint(x, y);
}

// A real click on `widget` at `at` (its centre when not given). A click sent before the widget's
// window is mapped and exposed lands on whatever is under it, so it waits for that first (waking
// the window manager meanwhile), then clicks where the X server has the widget.
inline bool clickOn(const QWidget* widget, std::optional<QPoint> at = std::nullopt, int button = 1) {
    if (!widget || !waitForExposed(widget->window())) {
        return false;
    }
    const std::optional<QPoint> global = serverGlobal(widget, at.value_or(widget->rect().center()));
    return global && clickAt(*global, button);
}

}  // namespace tvtest
