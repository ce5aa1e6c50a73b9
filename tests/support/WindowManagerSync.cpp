#include "support/WindowManagerSync.h"

#include <X11/Xlib.h>
#include <poll.h>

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

}  // namespace tvtest
