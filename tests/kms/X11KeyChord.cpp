#include "X11KeyChord.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

bool pressControlAltEscape() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        return false;
    }
    const KeyCode keys[] = {XKeysymToKeycode(d, XK_Control_L), XKeysymToKeycode(d, XK_Alt_L),
                            XKeysymToKeycode(d, XK_Escape)};
    bool ok = true;
    for (KeyCode k : keys) {
        ok = ok && k != 0 && XTestFakeKeyEvent(d, k, True, CurrentTime);
    }
    for (int i = 2; i >= 0; --i) {
        ok = ok && XTestFakeKeyEvent(d, keys[i], False, CurrentTime);
    }
    XSync(d, False);
    XCloseDisplay(d);
    return ok;
}
