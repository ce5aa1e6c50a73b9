#include "KMSPointerXInject.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

XTestInjector::XTestInjector() : display_(XOpenDisplay(nullptr)) {}

XTestInjector::~XTestInjector() {
    if (display_) {
        XCloseDisplay(static_cast<Display*>(display_));
    }
}

void XTestInjector::moveBy(int dx, int dy) {
    auto* d = static_cast<Display*>(display_);
    XTestFakeRelativeMotionEvent(d, dx, dy, CurrentTime);
    XFlush(d);
}

void XTestInjector::moveTo(int x, int y) {
    auto* d = static_cast<Display*>(display_);
    XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, x, y);
    XSync(d, False);
}

MinimalForwarder::MinimalForwarder(int socketFd, const uint8_t* packet, int length)
    : fd_(socketFd), packet_(packet), length_(length) {}

MinimalForwarder::~MinimalForwarder() {
    stop();
}

bool MinimalForwarder::start() {
    auto* d = XOpenDisplay(nullptr);
    if (!d) {
        return false;
    }
    int event, error;
    if (!XQueryExtension(d, "XInputExtension", &opcode_, &event, &error)) {
        XCloseDisplay(d);
        return false;
    }
    int major = 2, minor = 2;
    XIQueryVersion(d, &major, &minor);
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
    XISetMask(bits, XI_RawMotion);
    XISelectEvents(d, DefaultRootWindow(d), &mask, 1);
    XSync(d, False);
    display_ = d;
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    running_ = true;
    thread_ = std::thread([this] { run(); });
    return true;
}

void MinimalForwarder::stop() {
    if (!thread_.joinable()) {
        return;
    }
    running_ = false;
    const uint64_t one = 1;
    (void)!write(wake_, &one, sizeof one);
    thread_.join();
    XCloseDisplay(static_cast<Display*>(display_));
    display_ = nullptr;
    close(wake_);
}

void MinimalForwarder::run() {
    auto* d = static_cast<Display*>(display_);
    pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {wake_, POLLIN, 0}};
    while (running_) {
        while (XPending(d)) {
            XEvent ev;
            XNextEvent(d, &ev);
            if (ev.type == GenericEvent && ev.xcookie.extension == opcode_ && XGetEventData(d, &ev.xcookie)) {
                if (ev.xcookie.evtype == XI_RawMotion) {
                    (void)!send(fd_, packet_, size_t(length_), MSG_NOSIGNAL);
                }
                XFreeEventData(d, &ev.xcookie);
            }
        }
        poll(fds, 2, -1);
    }
}
