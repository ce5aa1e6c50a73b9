#include "app/LoomWireCapsLock.h"

// The logger (Qt) before the X headers, whose macros (Bool, Status) Qt's headers refuse.
#include "foundation/VynDeskLogger.h"
// clang-format off
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
// clang-format on

namespace LoomWireCapsLock {

namespace {
struct DisplayHandle {
    Display* display = XOpenDisplay(nullptr);
    ~DisplayHandle() {
        if (display) {
            XCloseDisplay(display);
        }
    }
};

bool lockedOn(Display* display) {
    XkbStateRec state{};
    return XkbGetState(display, XkbUseCoreKbd, &state) == Success && (state.locked_mods & LockMask);
}
}  // namespace

bool changeCapsLockStateToOff() {
    DisplayHandle handle;
    if (!handle.display) {
        VYN_LOG("XOpenDisplay() failed: no display\n");
        return false;
    }
    if (!XkbLockModifiers(handle.display, XkbUseCoreKbd, LockMask, 0)) {
        VYN_LOG("XkbLockModifiers() failed: %x\n", 0u);
        return false;
    }
    // The request is applied once the server has answered a round trip.
    XSync(handle.display, False);
    const bool on = lockedOn(handle.display);
    VYN_LOG("CapsLock state: %d", on ? 1 : 0);
    return !on;
}

bool isCapsLockOn() {
    DisplayHandle handle;
    return handle.display && lockedOn(handle.display);
}

}  // namespace LoomWireCapsLock
