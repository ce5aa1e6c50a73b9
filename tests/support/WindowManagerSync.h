// A barrier with the desktop session's window manager, for the windowed tests.
#pragma once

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

}  // namespace tvtest
