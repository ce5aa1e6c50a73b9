#include "X11GrabProbe.h"

#include <X11/Xlib.h>

bool anotherClientCanGrab() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        return false;
    }
    const int pointer = XGrabPointer(d, DefaultRootWindow(d), False, ButtonPressMask, GrabModeAsync,
                                     GrabModeAsync, None, None, CurrentTime);
    const int keyboard =
        XGrabKeyboard(d, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    XUngrabKeyboard(d, CurrentTime);
    XUngrabPointer(d, CurrentTime);
    XCloseDisplay(d);
    return pointer == GrabSuccess && keyboard == GrabSuccess;
}

bool isViewable(unsigned long window) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        return false;
    }
    XWindowAttributes attributes{};
    const bool viewable =
        XGetWindowAttributes(d, Window(window), &attributes) && attributes.map_state == IsViewable;
    XCloseDisplay(d);
    return viewable;
}

X11GrabHolder::X11GrabHolder() {
    Display* d = XOpenDisplay(nullptr);
    display_ = d;
    if (d) {
        holds_ = XGrabPointer(d, DefaultRootWindow(d), False, ButtonPressMask, GrabModeAsync, GrabModeAsync,
                              None, None, CurrentTime) == GrabSuccess;
        XSync(d, False);
    }
}

X11GrabHolder::~X11GrabHolder() {
    if (auto* d = static_cast<Display*>(display_)) {
        XUngrabPointer(d, CurrentTime);
        XCloseDisplay(d);
    }
}

X11KeyboardGrabHolder::X11KeyboardGrabHolder() {
    Display* d = XOpenDisplay(nullptr);
    display_ = d;
    if (d) {
        holds_ = XGrabKeyboard(d, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync, CurrentTime) ==
                 GrabSuccess;
        XSync(d, False);
    }
}

X11KeyboardGrabHolder::~X11KeyboardGrabHolder() {
    if (auto* d = static_cast<Display*>(display_)) {
        XUngrabKeyboard(d, CurrentTime);
        XCloseDisplay(d);
    }
}
