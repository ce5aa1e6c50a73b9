// A barrier with the desktop session's window manager, for the windowed tests.
#pragma once

#include <functional>
#include <string>

namespace tvtest {

// Answers once the window manager has handled everything the X server sent it before this call:
// it asks the manager for a frame's extents, which only its event loop answers, in the order of
// its events. False when no answer came within `boundMs`.
//
// A click on a managed window (the tray's panel included) first reaches the window manager
// through its synchronous button grab, and the pointer stays frozen until the manager lets the
// press through. openbox now and then reads such a press into a queue of its own while it waits
// for a reply to something else, and its loop then sleeps until the server sends it more: the
// press never arrives. A request sent here wakes that loop, so after a click this is both the
// wake-up and the proof that the press went on to the window under the pointer.
bool windowManagerCaughtUp(int boundMs = 10000);

// Waits until `done` holds for something that goes through the window manager: a window shown
// (its MapRequest), resized or moved (its ConfigureRequest). The manager can hold such a request
// in its own queue just as it holds a press (above), and then the window is never mapped, or
// keeps its old size, until something else wakes the manager. Each round wakes it with the
// barrier above, then gives `waitSlice(ms)`, the caller's own bounded wait for `done` (an event
// loop's turns, or a sleep between looks at the screen), at most `sliceMs`. True once `done`
// holds; false when `boundMs` passed first.
bool waitWakingWindowManager(const std::function<bool()>& done, const std::function<bool(int)>& waitSlice,
                             int boundMs, int sliceMs = 250);

// The size of the X window `window` as the X server has it, asked over the caller's own
// connection `display` (an Xlib Display*); false when it cannot be read.
bool serverWindowSize(void* display, unsigned long window, int* width, int* height);

// Where the point (x, y) of the X window `window` is on the screen as the X server has it now, over
// the caller's own connection `display`; false when it cannot be read.
bool serverPointOnRoot(void* display, unsigned long window, int x, int y, int* rootX, int* rootY);

// Where the X server has the pointer and which windows lie under it, outermost first (id and class),
// for the message of a click that did not arrive.
std::string pointerReport();

}  // namespace tvtest
