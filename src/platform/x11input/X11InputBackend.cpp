#include "platform/x11input/X11InputBackend.h"

#include "platform/x11input/GrabbedPointerMeter.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace {

// A grab another client holds is usually let go within moments (a menu closing); beyond this the
// mode gives up and says so rather than leave the pointer on the phone with nothing moving.
constexpr int kGrabAttempts = 40;
constexpr auto kGrabRetryPause = std::chrono::milliseconds(25);

// The watchdog: the owner is asked this often while the grab holds, and an owner silent for
// longer than the bound has stalled with the user's pointer and keyboard; the bound leaves room
// for a busy machine.
constexpr auto kAskInterval = std::chrono::milliseconds(500);
constexpr auto kOwnerSilence = std::chrono::milliseconds(2000);
constexpr int kWatchTickMs = 250;
constexpr uint32_t kKeysymEscape = 0xff1b;

struct Command {
    enum Kind { Capture, Release, Stop } kind;
    int x = 0, y = 0;
};

}  // namespace

struct X11InputBackend::Impl {
    Display* display = nullptr;
    Window root = 0;
    int xiOpcode = 0;
    int wakeFd = -1;
    std::thread thread;
    EventHandler onEvent;
    FailureHandler onFailure;

    std::mutex mutex;  // guards commands
    std::deque<Command> commands;

    std::atomic<int> pointerX{0}, pointerY{0};
    // Written by the backend's thread only.
    bool captured = false;
    bool cursorHidden = false;
    int pinX = 0, pinY = 0;
    GrabbedPointerMeter meter;  // the moves while the pointer is held
    unsigned buttons = 0;
    uint64_t epoch = 0;
    std::map<int, bool> absoluteDevices;  // source device -> its x axis reports positions
    std::set<int> keysDown;               // while captured: held keys, to drop auto-repeats

    std::function<void(uint64_t)> askOwner;  // set before the thread starts
    std::atomic<uint64_t> answered{0};
    uint64_t asked = 0;  // backend's thread
    std::chrono::steady_clock::time_point askedAt;

    // Tablets and touch screens report where they point, not how far they moved.
    bool isAbsolute(int sourceId) {
        const auto known = absoluteDevices.find(sourceId);
        if (known != absoluteDevices.end()) {
            return known->second;
        }
        bool absolute = false;
        int count = 0;
        if (XIDeviceInfo* info = XIQueryDevice(display, sourceId, &count)) {
            for (int i = 0; i < info->num_classes; ++i) {
                const auto* c = reinterpret_cast<const XIValuatorClassInfo*>(info->classes[i]);
                if (c->type == XIValuatorClass && c->number == 0) {
                    absolute = c->mode == XIModeAbsolute;
                }
            }
            XIFreeDeviceInfo(info);
        }
        absoluteDevices[sourceId] = absolute;
        return absolute;
    }

    void post(Command c) {
        {
            std::lock_guard lock(mutex);
            commands.push_back(c);
        }
        const uint64_t one = 1;
        (void)!::write(wakeFd, &one, sizeof one);
    }

    void queryPointer() {
        Window r, child;
        int rx = 0, ry = 0, wx, wy;
        unsigned mask;
        if (XQueryPointer(display, root, &r, &child, &rx, &ry, &wx, &wy, &mask)) {
            pointerX.store(rx);
            pointerY.store(ry);
        }
    }

    bool grab() {
        for (int i = 0; i < kGrabAttempts; ++i) {
            const int p =
                XGrabPointer(display, root, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                             GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
            const int k = p == GrabSuccess
                              ? XGrabKeyboard(display, root, False, GrabModeAsync, GrabModeAsync, CurrentTime)
                              : GrabNotViewable;
            if (p == GrabSuccess && k == GrabSuccess) {
                return true;
            }
            if (p == GrabSuccess) {
                XUngrabPointer(display, CurrentTime);
            }
            XSync(display, False);
            std::this_thread::sleep_for(kGrabRetryPause);
        }
        return false;
    }

    void releaseAll(int x, int y, bool warp) {
        if (captured) {
            XUngrabKeyboard(display, CurrentTime);
            XUngrabPointer(display, CurrentTime);
            captured = false;
        }
        if (warp) {
            XWarpPointer(display, None, root, 0, 0, 0, 0, x, y);
            pointerX.store(x);
            pointerY.store(y);
        }
        if (cursorHidden) {
            XFixesShowCursor(display, root);
            cursorHidden = false;
        }
        XSync(display, False);
    }

    // Gives pointer and keyboard back where the pointer is held, without the owner, and tells it.
    void giveBack(const char* why) {
        releaseAll(pinX, pinY, false);
        ++epoch;
        if (onFailure) {
            onFailure(why);
        }
    }

    // While the grab holds: asks the owner, and gives everything back when it stays silent.
    void watchOwner() {
        if (!captured || !askOwner) {
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        if (answered.load() == asked) {
            if (now - askedAt >= kAskInterval) {
                askedAt = now;
                askOwner(++asked);
            }
        } else if (now - askedAt >= kOwnerSilence) {
            giveBack(
                "The application stopped answering: the pointer and keyboard were given back to the "
                "desktop.");
        }
    }

    // False when the thread is to end.
    bool runCommands() {
        uint64_t count;
        (void)!::read(wakeFd, &count, sizeof count);
        std::deque<Command> todo;
        {
            std::lock_guard lock(mutex);
            todo.swap(commands);
        }
        for (const Command& c : todo) {
            switch (c.kind) {
                case Command::Capture:
                    if (!captured) {
                        if (!grab()) {
                            ++epoch;
                            XSync(display, False);
                            if (onFailure) {
                                onFailure(
                                    "The pointer and keyboard could not be taken from the desktop: "
                                    "another program holds them.");
                            }
                            break;
                        }
                        captured = true;
                        // The owner was alive when it asked for the grab: its silence counts
                        // from here (an ask still out is answered in order, never skipped).
                        askedAt = std::chrono::steady_clock::now();
                    }
                    // Held in the middle of the screen, away from every edge, so that a move
                    // in any direction shows as a distance from the pin.
                    pinX = DisplayWidth(display, DefaultScreen(display)) / 2;
                    pinY = DisplayHeight(display, DefaultScreen(display)) / 2;
                    keysDown.clear();
                    // Motion the server makes before it carries the warp out goes on from where
                    // the pointer is now, not from the pin.
                    queryPointer();
                    meter.warping(NextRequest(display), pointerX.load(), pointerY.load(), pinX, pinY);
                    XWarpPointer(display, None, root, 0, 0, 0, 0, pinX, pinY);
                    if (!cursorHidden) {
                        XFixesHideCursor(display, root);
                        cursorHidden = true;
                    }
                    XSync(display, False);
                    ++epoch;
                    break;
                case Command::Release:
                    releaseAll(c.x, c.y, true);
                    ++epoch;
                    break;
                case Command::Stop:
                    releaseAll(0, 0, false);
                    return false;
            }
        }
        return true;
    }

    void handle(XGenericEventCookie* cookie) {
        const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
        X11RawInput in;
        switch (cookie->evtype) {
            case XI_RawMotion: {
                in.kind = X11RawInput::Move;
                const double* v = raw->valuators.values;
                for (int axis = 0; axis < raw->valuators.mask_len * 8 && axis < 2; ++axis) {
                    if (XIMaskIsSet(raw->valuators.mask, axis)) {
                        (axis == 0 ? in.dx : in.dy) = *v++;
                    }
                }
                if (!captured && isAbsolute(raw->sourceid)) {
                    // The move is where the pointer went from where it was.
                    const int x0 = pointerX.load(), y0 = pointerY.load();
                    queryPointer();
                    in.dx = pointerX.load() - x0;
                    in.dy = pointerY.load() - y0;
                }
                if (in.dx == 0 && in.dy == 0) {
                    return;  // a wheel's smooth-scroll valuators alone; the wheel comes as buttons
                }
                break;
            }
            case XI_RawButtonPress:
            case XI_RawButtonRelease:
                in.kind =
                    cookie->evtype == XI_RawButtonPress ? X11RawInput::ButtonDown : X11RawInput::ButtonUp;
                in.detail = raw->detail;
                if (in.detail >= 1 && in.detail <= 3) {
                    if (in.kind == X11RawInput::ButtonDown) {
                        buttons |= 1u << in.detail;
                    } else {
                        buttons &= ~(1u << in.detail);
                    }
                }
                break;
            case XI_RawKeyPress:
            case XI_RawKeyRelease:
                if (raw->flags & XIKeyRepeat) {
                    return;  // a held key sends one down and one up
                }
                in.kind = cookie->evtype == XI_RawKeyPress ? X11RawInput::KeyDown : X11RawInput::KeyUp;
                in.detail = raw->detail;
                break;
            default:
                return;
        }
        queryPointer();
        in.rootX = pointerX.load();
        in.rootY = pointerY.load();
        deliver(in);
    }

    void deliver(X11RawInput& in) {
        in.buttons = buttons;
        in.epoch = epoch;
        if (onEvent) {
            onEvent(in);
        }
    }

    // While the grab holds, the server sends the input to the grab and no raw events at all:
    // the moves are the pointer's distance from the pin, and it is put back there each time.
    void handleGrabbed(const XEvent& ev) {
        X11RawInput in;
        in.rootX = pinX;
        in.rootY = pinY;
        switch (ev.type) {
            case MotionNotify: {
                in.kind = X11RawInput::Move;
                const auto move = meter.moved(ev.xmotion.serial, ev.xmotion.x_root, ev.xmotion.y_root);
                if (!move) {
                    return;  // the warp back to the pin
                }
                in.dx = move->dx;
                in.dy = move->dy;
                if (move->warpBack) {
                    meter.warping(NextRequest(display), ev.xmotion.x_root, ev.xmotion.y_root, pinX, pinY);
                    XWarpPointer(display, None, root, 0, 0, 0, 0, pinX, pinY);
                    XFlush(display);
                }
                break;
            }
            case ButtonPress:
            case ButtonRelease:
                in.kind = ev.type == ButtonPress ? X11RawInput::ButtonDown : X11RawInput::ButtonUp;
                in.detail = int(ev.xbutton.button);
                if (in.detail >= 1 && in.detail <= 3) {
                    if (in.kind == X11RawInput::ButtonDown) {
                        buttons |= 1u << in.detail;
                    } else {
                        buttons &= ~(1u << in.detail);
                    }
                }
                break;
            case KeyPress:
            case KeyRelease: {
                in.detail = int(ev.xkey.keycode);
                in.keysym = uint32_t(XkbKeycodeToKeysym(display, KeyCode(ev.xkey.keycode), 0, 0));
                in.modifiers = ((ev.xkey.state & ShiftMask) ? X11RawInput::Shift : 0u) |
                               ((ev.xkey.state & ControlMask) ? X11RawInput::Control : 0u) |
                               ((ev.xkey.state & Mod1Mask) ? X11RawInput::Alt : 0u) |
                               ((ev.xkey.state & Mod4Mask) ? X11RawInput::Super : 0u);
                in.kind = ev.type == KeyPress ? X11RawInput::KeyDown : X11RawInput::KeyUp;
                if (in.kind == X11RawInput::KeyDown && in.keysym == kKeysymEscape &&
                    (in.modifiers & X11RawInput::Control) && (in.modifiers & X11RawInput::Alt)) {
                    // The way out that needs no other thread: the Escape never reaches the phone.
                    giveBack("Ctrl+Alt+Esc gave the pointer and keyboard back to the desktop.");
                    return;
                }
                const bool known = keysDown.count(in.detail) != 0;
                if (in.kind == X11RawInput::KeyDown) {
                    if (known) {
                        return;  // auto-repeat: the phone repeats a held key itself
                    }
                    keysDown.insert(in.detail);
                } else {
                    keysDown.erase(in.detail);
                }
                break;
            }
            default:
                return;
        }
        deliver(in);
    }

    void run() {
        pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wakeFd, POLLIN, 0}};
        for (;;) {
            while (XPending(display)) {
                XEvent ev;
                XNextEvent(display, &ev);
                if (ev.type == GenericEvent && ev.xcookie.extension == xiOpcode &&
                    XGetEventData(display, &ev.xcookie)) {
                    if (!captured) {
                        handle(&ev.xcookie);
                    }
                    XFreeEventData(display, &ev.xcookie);
                } else if (captured) {
                    handleGrabbed(ev);
                }
            }
            const int polled = ::poll(fds, 2, captured && askOwner ? kWatchTickMs : -1);
            watchOwner();
            if (polled <= 0) {
                continue;
            }
            if (fds[0].revents & (POLLHUP | POLLERR)) {
                // The X server went away: nothing can be held any more, and Xlib must not be
                // called again on this connection.
                display = nullptr;
                if (onFailure) {
                    onFailure("The connection to the X server was lost.");
                }
                return;
            }
            if ((fds[1].revents & POLLIN) && !runCommands()) {
                return;
            }
        }
    }
};

X11InputBackend::X11InputBackend() : d_(std::make_unique<Impl>()) {}

X11InputBackend::~X11InputBackend() {
    stop();
}

bool X11InputBackend::isWaylandSession() {
    const char* type = std::getenv("XDG_SESSION_TYPE");
    return (type && std::strcmp(type, "wayland") == 0) || std::getenv("WAYLAND_DISPLAY") != nullptr;
}

bool X11InputBackend::start(EventHandler onEvent, FailureHandler onFailure, std::string* error) {
    if (d_->thread.joinable()) {
        return true;
    }
    auto fail = [&](const char* why) {
        if (error) {
            *error = why;
        }
        if (d_->display) {
            XCloseDisplay(d_->display);
            d_->display = nullptr;
        }
        return false;
    };
    if (isWaylandSession()) {
        return fail(
            "Keyboard and mouse sharing needs an X11 session: a Wayland session does not let an "
            "application take the pointer and keyboard.");
    }
    d_->display = XOpenDisplay(nullptr);
    if (!d_->display) {
        return fail("No X display to take the pointer from.");
    }
    int event, err;
    if (!XQueryExtension(d_->display, "XInputExtension", &d_->xiOpcode, &event, &err)) {
        return fail("The X server has no XInput extension.");
    }
    int major = 2, minor = 2;
    if (XIQueryVersion(d_->display, &major, &minor) != Success) {
        return fail("The X server has no XInput 2.");
    }
    int fixesEvent, fixesError;
    if (!XFixesQueryExtension(d_->display, &fixesEvent, &fixesError)) {
        return fail("The X server has no XFixes extension.");
    }
    d_->root = DefaultRootWindow(d_->display);
    // A held key sends presses alone, no release between them, so a repeat is told apart.
    XkbSetDetectableAutoRepeat(d_->display, True, nullptr);
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
    XISetMask(bits, XI_RawMotion);
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawButtonRelease);
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XISelectEvents(d_->display, d_->root, &mask, 1);
    d_->queryPointer();
    XSync(d_->display, False);
    d_->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (d_->wakeFd < 0) {
        return fail("No event descriptor for the input thread.");
    }
    d_->onEvent = std::move(onEvent);
    d_->onFailure = std::move(onFailure);
    d_->thread = std::thread([impl = d_.get()] { impl->run(); });
    return true;
}

void X11InputBackend::stop() {
    if (!d_->thread.joinable()) {
        return;
    }
    d_->post({Command::Stop});
    d_->thread.join();
    if (d_->display) {
        XCloseDisplay(d_->display);
        d_->display = nullptr;
    }
    ::close(d_->wakeFd);
    d_->wakeFd = -1;
    d_->commands.clear();
}

void X11InputBackend::capture() {
    if (d_->thread.joinable()) {
        d_->post({Command::Capture});
    }
}

void X11InputBackend::release(int x, int y) {
    if (d_->thread.joinable()) {
        d_->post({Command::Release, x, y});
    }
}

void X11InputBackend::setOwnerCheck(std::function<void(uint64_t)> ask) {
    if (!d_->thread.joinable()) {
        d_->askOwner = std::move(ask);
    }
}

void X11InputBackend::ownerAnswered(uint64_t n) {
    d_->answered.store(n);
}

void X11InputBackend::pointer(int* x, int* y) const {
    *x = d_->pointerX.load();
    *y = d_->pointerY.load();
}
