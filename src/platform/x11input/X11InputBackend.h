// The desktop's pointer and keyboard on X11, for keyboard and mouse sharing, read on a thread of
// the backend's own over its own X connection. While the pointer is on the desktop: XInput 2 raw
// events (relative motion, buttons, keys of every device), which observe input without taking
// it. While the pointer is on the phone: an active pointer and keyboard grab, the cursor hidden
// with XFixes and the real pointer held in the middle of the screen; the server then sends the
// input to the grab alone (no raw events), so moves are read as the pointer's distance from
// where it is held, and it is put back there after each. This folder is the only place that
// includes the X input headers.
//
// The grab and the hidden cursor belong to this client's X connection: when the process ends
// for any reason the server gives both back. While the process lives, the grab never depends on
// the owner's thread alone: Ctrl+Alt+Escape, recognised on the backend's thread, gives pointer and
// keyboard back at once, and so does a watchdog when the owner has not answered the backend for
// about 2 s (`setOwnerCheck`). Either then reports a failure: the owner's mode ends.
//
// Threads: `start`, `stop`, `capture` and `release` are called from one owner thread; the X
// connection, the grab and the cursor state are touched by the backend's thread alone (the
// owner's calls are queued to it). The handlers run on the backend's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct X11RawInput {
    // Not the X names: Xlib defines those as macros.
    enum Kind { Move, ButtonDown, ButtonUp, KeyDown, KeyUp };
    Kind kind = Move;
    double dx = 0, dy = 0;
    int detail = 0;            // the button (1 left, 2 middle, 3 right, 4/5 wheel) or the keycode
    int rootX = 0, rootY = 0;  // the pointer after the event, root coordinates (where it is
                               // held while captured)
    unsigned buttons = 0;      // buttons held, bit 1 << button
    // Keys while the keyboard is held: the modifiers held before the key (the bits below) and
    // the key's unshifted keysym, so that a key of the desktop's own (the mode-change hot key)
    // can be told apart. Raw key events carry neither: 0 there.
    enum Modifier : unsigned { Shift = 1u << 0, Control = 1u << 1, Alt = 1u << 2, Super = 1u << 3 };
    unsigned modifiers = 0;
    uint32_t keysym = 0;
    uint64_t epoch = 0;  // captures and releases carried out before the event was read
};

class X11InputBackend {
public:
    using EventHandler = std::function<void(const X11RawInput&)>;
    using FailureHandler = std::function<void(const std::string&)>;

    X11InputBackend();
    ~X11InputBackend();
    X11InputBackend(const X11InputBackend&) = delete;
    X11InputBackend& operator=(const X11InputBackend&) = delete;

    // Opens the display, checks XInput 2 and XFixes and starts the thread. False, with `error`
    // set, when it cannot (no display, a Wayland session, a missing extension): nothing is held.
    bool start(EventHandler onEvent, FailureHandler onFailure, std::string* error);
    // Gives back whatever is held, shows the cursor and joins the thread.
    void stop();
    // Grab pointer and keyboard, hide the cursor, hold the pointer in the middle of the screen. A
    // grab the server refuses (another client holds one) is retried for a while; when it stays
    // refused the failure handler runs and nothing is held.
    void capture();
    // Give pointer and keyboard back, put the pointer at (x, y), show the cursor.
    void release(int x, int y);
    // The pointer's root position as last seen.
    void pointer(int* x, int* y) const;

    // While captured, the backend's thread asks the owner every half second (`ask(n)`, on the
    // backend's thread: the owner passes it to its own thread) and the owner answers with
    // `ownerAnswered(n)`. Set before `start`; without it there is no watchdog.
    void setOwnerCheck(std::function<void(uint64_t)> ask);
    void ownerAnswered(uint64_t n);  // any thread

    // The chord that gives pointer and keyboard back, as the indicator and the README show it.
    static constexpr const char* kEscapeChordText = "Ctrl+Alt+Esc";

    // A Wayland session: no global capture of input is possible there.
    static bool isWaylandSession();

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};
