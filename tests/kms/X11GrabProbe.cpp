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
