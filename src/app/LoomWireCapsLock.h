// Turns the Caps Lock modifier lock off on the X display (when a virtual screen of the
// keyboard/mouse sharing becomes active, so the phone does not receive upper-case keys).
#pragma once

namespace LoomWireCapsLock {
// Sets the lock off on the display named by DISPLAY; false (logged) when there is no display or
// the server refuses. Any thread.
bool changeCapsLockStateToOff();
// Whether Caps Lock is locked on the display; false without a display.
bool isCapsLockOn();
}  // namespace LoomWireCapsLock
