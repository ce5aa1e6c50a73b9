#include "support/WindowManagerSync.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace tvtest {

bool windowManagerCaughtUp(int boundMs) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "windowManagerCaughtUp: no X display\n");
        return false;
    }
    const Window root = DefaultRootWindow(display);
    const Window probe = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display, probe, PropertyChangeMask);
    const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = probe;
    request.xclient.message_type = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
    request.xclient.format = 32;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    bool answered = false;
    while (!answered && std::chrono::steady_clock::now() < deadline) {
        // Asked again until answered: a request the manager read while busy elsewhere can sit in
        // the same queue as the press, and each new one wakes its loop.
        XSendEvent(display, root, False, SubstructureNotifyMask | SubstructureRedirectMask, &request);
        XFlush(display);
        pollfd ready{ConnectionNumber(display), POLLIN, 0};
        poll(&ready, 1, 50);
        while (!answered && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            answered = event.type == PropertyNotify && event.xproperty.window == probe &&
                       event.xproperty.atom == extents;
        }
    }
    if (!answered) {
        std::fprintf(stderr, "windowManagerCaughtUp: the window manager did not answer within %d ms\n",
                     boundMs);
    }
    XDestroyWindow(display, probe);
    XCloseDisplay(display);
    return answered;
}

bool waitWakingWindowManager(const std::function<bool()>& done, const std::function<bool(int)>& waitSlice,
                             int boundMs, int sliceMs) {
    if (done()) {
        return true;
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(boundMs);
    auto left = [&] {
        return int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    };
    while (left() > 0) {
        windowManagerCaughtUp(std::max(1, std::min(left(), 10000)));
        if (waitSlice(std::max(1, std::min(left(), sliceMs)))) {
            return true;
        }
    }
    return done();
}

bool serverWindowSize(void* display, unsigned long window, int* width, int* height) {
    Window root = 0;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    if (display == nullptr || !XGetGeometry(static_cast<Display*>(display), Window(window), &root, &x, &y, &w,
                                            &h, &border, &depth)) {
        return false;
    }
    *width = int(w);
    *height = int(h);
    return true;
}

bool serverPointOnRoot(void* display, unsigned long window, int x, int y, int* rootX, int* rootY) {
    auto* d = static_cast<Display*>(display);
    Window child = 0;
    return d != nullptr &&
           XTranslateCoordinates(d, Window(window), DefaultRootWindow(d), x, y, rootX, rootY, &child) != 0;
}

std::string pointerReport() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return "pointer: no X display";
    }
    Window window = DefaultRootWindow(display);
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned mask = 0;
    std::string report;
    if (!XQueryPointer(display, window, &root, &child, &rootX, &rootY, &x, &y, &mask)) {
        report = "pointer: not on this screen";
    } else {
        char head[96];
        std::snprintf(head, sizeof head, "pointer at %d,%d, buttons 0x%x, under it:", rootX, rootY,
                      mask >> 8);
        report = head;
        for (int depth = 0; child != 0 && depth < 16; ++depth) {
            window = child;
            XClassHint hint{};
            char item[160];
            const bool named = XGetClassHint(display, window, &hint) != 0;
            std::snprintf(item, sizeof item, " 0x%lx%s%s", window, named ? "/" : "",
                          named ? hint.res_class : "");
            if (named) {
                XFree(hint.res_name);
                XFree(hint.res_class);
            }
            report += item;
            child = 0;
            XQueryPointer(display, window, &root, &child, &rootX, &rootY, &x, &y, &mask);
        }
    }
    XCloseDisplay(display);
    return report;
}

}  // namespace tvtest
