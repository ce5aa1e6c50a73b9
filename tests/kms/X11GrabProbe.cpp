#include "X11GrabProbe.h"

#include <X11/Xlib.h>

bool anotherClientCanGrab() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        return false;
    }
    const int status = XGrabPointer(d, DefaultRootWindow(d), False, ButtonPressMask, GrabModeAsync,
                                    GrabModeAsync, None, None, CurrentTime);
    XUngrabPointer(d, CurrentTime);
    XCloseDisplay(d);
    return status == GrabSuccess;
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
