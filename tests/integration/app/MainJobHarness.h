// Harness of the main job's integration tests: the three real programs (phonesim phone,
// tl_conn_service2 on the phone's simulated bus, torvane-vyn) in a scratch folder, and what a
// user sees of them from the outside: windows found by title with xdotool, their pixels read
// from the X server (XGetImage), pointer and keys sent with xdotool, and the test picture's
// frame counter read back from those pixels.
#pragma once

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "../conndaemon/DaemonHarness.h"
#include "support/SanitizedApp.h"
#include "support/WindowManagerSync.h"

namespace mainjob {

using conntest::LineSource;
using conntest::Process;
using namespace std::chrono_literals;

// Polls `f` until it holds or `bound` has passed (each poll is a fresh look at the screen or a
// process: there is no event to wait on for the X server's pixels).
template <class F>
bool eventually(F f, std::chrono::milliseconds bound = 60s) {
    const auto end = std::chrono::steady_clock::now() + bound;
    for (;;) {
        if (f())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(100ms);
    }
}

// `eventually` for what the screen shows of a window: its showing and its size are requests to
// the window manager, which can hold them in a queue of its own until something wakes it, so the
// manager is woken between looks (support/WindowManagerSync.h).
template <class F>
bool onScreen(F f, std::chrono::milliseconds bound = 60s) {
    const std::function<bool()> done = f;
    return tvtest::waitWakingWindowManager(
        done, [&](int ms) { return eventually(done, std::chrono::milliseconds(ms)); }, int(bound.count()));
}

inline std::string run(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

// xdotool's pointer actions, `actions` as its arguments. Its `mousemove --sync` waits for the
// pointer to leave the place it is at, so a move onto that place (a click repeated where the
// last one went) would wait out xdotool's own 15 s: the pointer steps a pixel aside first.
// A press on a managed window waits in the window manager's button grab, which the manager can
// leave held while its loop sleeps: it is woken at the end, so the press reaches the window.
inline std::string pointer(const std::string& actions) {
    std::string out = run("xdotool mousemove_relative 1 1 " + actions);
    tvtest::windowManagerCaughtUp();
    return out;
}

inline int countEntries(const std::string& dir) {
    int n = 0;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            n += e->d_name[0] != '.' ? 1 : 0;
        closedir(d);
    }
    return n;
}
inline int threadsOf(pid_t pid) {
    return countEntries("/proc/" + std::to_string(pid) + "/task");
}
inline int descriptorsOf(pid_t pid) {
    return countEntries("/proc/" + std::to_string(pid) + "/fd");
}
// The malloc arenas glibc made besides the main one (the [heap]): each is an anonymous mapping of
// its own at an address aligned to the 64 MiB it reserves, its used part readable and writable,
// the rest (if any) without access.
inline int mallocArenasOf(pid_t pid) {
    constexpr unsigned long kArena = 64ul << 20;
    struct Mapping {
        unsigned long start, end;
        std::string perms;
        bool anonymous;
    };
    std::vector<Mapping> maps;
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode, name;
        fields >> range >> perms >> offset >> device >> inode >> name;
        const auto dash = range.find('-');
        maps.push_back({std::stoul(range.substr(0, dash), nullptr, 16),
                        std::stoul(range.substr(dash + 1), nullptr, 16), perms, name.empty()});
    }
    int arenas = 0;
    for (std::size_t i = 0; i < maps.size(); ++i) {
        const Mapping& m = maps[i];
        if (!m.anonymous || m.perms != "rw-p" || m.start % kArena != 0)
            continue;
        unsigned long end = m.end;
        for (std::size_t j = i + 1; end < m.start + kArena && j < maps.size() && maps[j].start == end &&
                                    maps[j].anonymous && maps[j].perms == "---p";
             ++j)
            end = maps[j].end;
        arenas += end == m.start + kArena ? 1 : 0;
    }
    return arenas;
}

// What a process's threads are (by name) or its descriptors point at (sockets and pipes by kind),
// each kind with its count: for a failure message that says which grew.
inline std::string tally(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    std::string out;
    for (std::size_t i = 0; i < names.size();) {
        std::size_t j = i;
        while (j < names.size() && names[j] == names[i])
            ++j;
        out += names[i] + " x" + std::to_string(j - i) + "; ";
        i = j;
    }
    return out;
}
inline std::string threadNamesOf(pid_t pid) {
    std::vector<std::string> names;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            std::string name;
            if (FILE* f = std::fopen((dir + "/" + e->d_name + "/comm").c_str(), "r")) {
                char buf[64] = {};
                if (std::fgets(buf, sizeof buf, f))
                    name = buf;
                std::fclose(f);
            }
            while (!name.empty() && name.back() == '\n')
                name.pop_back();
            names.push_back(name);
        }
        closedir(d);
    }
    return tally(std::move(names));
}
// True when process `pid` has a file whose name starts with `prefix` (e.g. "libavcodec.so")
// mapped into its memory.
inline bool mapsFile(pid_t pid, const std::string& prefix) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const auto slash = line.rfind('/');
        if (slash != std::string::npos && line.compare(slash + 1, prefix.size(), prefix) == 0)
            return true;
    }
    return false;
}
inline std::string descriptorKindsOf(pid_t pid) {
    std::vector<std::string> kinds;
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            char target[512] = {};
            const ssize_t n = readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
            std::string t = n > 0 ? std::string(target, std::size_t(n)) : std::string("?");
            // "socket:[1234]" and "pipe:[1234]" by kind; files by path.
            if (const auto bracket = t.find(":["); bracket != std::string::npos)
                t.erase(bracket);
            kinds.push_back(t);
        }
        closedir(d);
    }
    return tally(std::move(kinds));
}

// Holds a TCP port on 127.0.0.1 the way another program on the machine would (listening), until
// released.
class PortHolder {
public:
    explicit PortHolder(std::uint16_t port) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 4) != 0)
            release();
    }
    ~PortHolder() { release(); }
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;
    bool held() const { return fd_ >= 0; }
    void release() {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// A window's pixels as the X server has them.
struct Shot {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;  // 0xRRGGBB
    std::uint32_t at(int x, int y) const {
        return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)];
    }
    static int r(std::uint32_t p) { return int(p >> 16) & 255; }
    static int g(std::uint32_t p) { return int(p >> 8) & 255; }
    static int b(std::uint32_t p) { return int(p) & 255; }
};

class Screen {
public:
    Screen() : display_(XOpenDisplay(nullptr)) {
        // Windows come and go under the test's feet (a phone unplugged closes one): a request
        // about a window that has just gone fails, and the test looks again.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~Screen() {
        if (display_)
            XCloseDisplay(display_);
    }
    bool ok() const { return display_ != nullptr; }

    // The biggest viewable window with this exact title, or 0.
    unsigned long findWindow(const std::string& title) {
        unsigned long best = 0;
        long bestArea = 0;
        eachWindow([&](Window w, const XWindowAttributes& a) {
            if (a.map_state == IsViewable && titleOf(w) == title && long(a.width) * a.height > bestArea) {
                best = w;
                bestArea = long(a.width) * a.height;
            }
        });
        return best;
    }
    // A viewable window of process `pid` of exactly this size, or 0.
    unsigned long findWindowOf(pid_t pid, int width, int height) {
        return findWindowOf(pid, width, height, height);
    }
    // The same with a height between `minHeight` and `maxHeight` (a window that grows to fit its
    // texts).
    unsigned long findWindowOf(pid_t pid, int width, int minHeight, int maxHeight) {
        unsigned long found = 0;
        eachWindow([&](Window w, const XWindowAttributes& a) {
            if (!found && a.map_state == IsViewable && a.width == width && a.height >= minHeight &&
                a.height <= maxHeight && pidOf(w) == pid)
                found = w;
        });
        return found;
    }
    // A viewable window of this X class name no bigger than `most` pixels each way, or 0. (The
    // tray icon: embedded in the tray, it has no title of its own.)
    unsigned long findSmallWindow(const std::string& className, int most) {
        unsigned long found = 0;
        eachWindow([&](Window w, const XWindowAttributes& a) {
            if (!found && a.map_state == IsViewable && a.width >= 8 && a.height >= 8 && a.width <= most &&
                a.height <= most && classNameOf(w) == className)
                found = w;
        });
        return found;
    }
    // The viewable top-level windows (menus are among them: the window manager does not frame
    // them).
    std::vector<unsigned long> topLevels() {
        std::vector<unsigned long> out;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &n)) {
            for (unsigned int i = 0; i < n; ++i) {
                XWindowAttributes a{};
                if (XGetWindowAttributes(display_, children[i], &a) && a.map_state == IsViewable)
                    out.push_back(children[i]);
            }
            XFree(children);
        }
        return out;
    }
    // Whether the window is a menu: the window manager leaves it alone (override-redirect) and it
    // is not a tooltip or a tool window. Other windows of the application open beside the status
    // item at times of their own (the keyboard-and-mouse-sharing toast, framed by the window
    // manager, when the mode starts; a notice bubble, a tool window), and one that opens just
    // before the menu must not be taken for it.
    bool isMenu(unsigned long window) {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(display_, Window(window), &a) || !a.override_redirect)
            return false;
        const std::string types = property(Window(window), "_NET_WM_WINDOW_TYPE", XA_ATOM, 32);
        for (const char* other : {"_NET_WM_WINDOW_TYPE_TOOLTIP", "_NET_WM_WINDOW_TYPE_UTILITY",
                                  "_NET_WM_WINDOW_TYPE_NOTIFICATION"}) {
            const Atom atom = XInternAtom(display_, other, False);
            for (std::size_t i = 0; i + sizeof(long) <= types.size(); i += sizeof(long))
                if (Atom(*reinterpret_cast<const long*>(types.data() + i)) == atom)
                    return false;
        }
        return true;
    }
    bool geometry(unsigned long window, int& w, int& h) {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(display_, Window(window), &a))
            return false;
        w = a.width;
        h = a.height;
        return true;
    }
    // Every viewable window with this exact title.
    std::vector<unsigned long> findWindows(const std::string& title) {
        std::vector<unsigned long> out;
        eachWindow([&](Window w, const XWindowAttributes& a) {
            if (a.map_state == IsViewable && titleOf(w) == title)
                out.push_back(w);
        });
        return out;
    }
    // The window's own area in root (screen) pixels, frame excluded, as the X server has it.
    struct Rect {
        int x = 0, y = 0, width = 0, height = 0;
        bool contains(int px, int py) const {
            return px >= x && py >= y && px < x + width && py < y + height;
        }
    };
    std::optional<Rect> rect(unsigned long window) {
        XWindowAttributes a{};
        Window child = 0;
        Rect r;
        if (!XGetWindowAttributes(display_, Window(window), &a) ||
            !XTranslateCoordinates(display_, Window(window), DefaultRootWindow(display_), 0, 0, &r.x, &r.y,
                                   &child))
            return std::nullopt;
        r.width = a.width;
        r.height = a.height;
        return r;
    }
    // The window's top-left corner on the screen, as xdotool places the pointer.
    bool origin(unsigned long window, int& x, int& y) {
        const std::string g = run("xdotool getwindowgeometry " + std::to_string(window));
        const auto at = g.find("Position: ");
        return at != std::string::npos && std::sscanf(g.c_str() + at, "Position: %d,%d", &x, &y) == 2;
    }
    // What the X server has of a window, for a failure message: its id, size, place on the
    // screen and map state.
    std::string describe(unsigned long window) {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(display_, Window(window), &a))
            return "window " + std::to_string(window) + ": gone";
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(display_, Window(window), DefaultRootWindow(display_), 0, 0, &x, &y, &child);
        const char* state = a.map_state == IsViewable     ? "viewable"
                            : a.map_state == IsUnviewable ? "mapped under an unmapped parent"
                                                          : "unmapped";
        return "window " + std::to_string(window) + ": " + std::to_string(a.width) + "x" +
               std::to_string(a.height) + " at " + std::to_string(x) + "," + std::to_string(y) + ", " + state;
    }
    std::optional<Shot> shoot(unsigned long window) {
        int w = 0, h = 0;
        if (!geometry(window, w, h) || w < 1 || h < 1)
            return std::nullopt;
        return shootArea(window, 0, 0, w, h);
    }
    // What the screen shows where `window` lies, whatever lies there (the window's own pixels
    // where nothing covers it).
    std::optional<Shot> shootScreenAt(unsigned long window) {
        auto r = rect(window);
        if (!r || r->width < 1 || r->height < 1)
            return std::nullopt;
        return shootArea(DefaultRootWindow(display_), r->x, r->y, r->width, r->height);
    }
    std::optional<Shot> shootArea(unsigned long window, int x, int y, int w, int h) {
        XImage* image =
            XGetImage(display_, Window(window), x, y, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
        if (!image)
            return std::nullopt;
        Shot s;
        s.width = w;
        s.height = h;
        s.pixels.resize(std::size_t(w) * std::size_t(h));
        // The tests look at the screen ten times a second, and a mirrored window is about a million
        // pixels: on the virtual server's 24-bit visual each line is read as it lies in memory, not
        // one call a pixel.
        const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst &&
                            image->red_mask == 0xFF0000 && image->green_mask == 0xFF00 &&
                            image->blue_mask == 0xFF;
        for (int y = 0; y < h; ++y) {
            std::uint32_t* line = s.pixels.data() + std::size_t(y) * std::size_t(w);
            if (direct) {
                std::memcpy(line, image->data + std::size_t(y) * std::size_t(image->bytes_per_line),
                            std::size_t(w) * sizeof(std::uint32_t));
                for (int x = 0; x < w; ++x)
                    line[x] &= 0xFFFFFF;
            } else {
                for (int x = 0; x < w; ++x)
                    line[x] = std::uint32_t(XGetPixel(image, x, y)) & 0xFFFFFF;
            }
        }
        XDestroyImage(image);
        return s;
    }

private:
    // Every window below the root, frames and their clients alike, with its attributes. The
    // searches walk the tree here rather than through `xdotool search`: that one stops at the
    // first window that goes while it walks (a closed menu, a popup, a window made anew) and
    // answers nothing, which reads as "no such window"; here a window that has gone is passed over.
    template <class F>
    void eachWindow(F&& visit) {
        std::vector<Window> pending{DefaultRootWindow(display_)};
        while (!pending.empty()) {
            const Window parent = pending.back();
            pending.pop_back();
            Window root = 0, up = 0, *children = nullptr;
            unsigned int n = 0;
            if (!XQueryTree(display_, parent, &root, &up, &children, &n))
                continue;
            for (unsigned int i = 0; i < n; ++i) {
                XWindowAttributes a{};
                if (XGetWindowAttributes(display_, children[i], &a))
                    visit(children[i], a);
                pending.push_back(children[i]);
            }
            if (children)
                XFree(children);
        }
    }
    // A property's bytes, empty when the window or the property is not there.
    std::string property(Window w, const char* name, Atom type, int format) {
        Atom actualType = 0;
        int actualFormat = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        std::string out;
        if (XGetWindowProperty(display_, w, XInternAtom(display_, name, False), 0, 1024, False, type,
                               &actualType, &actualFormat, &items, &after, &data) == Success &&
            data && actualType == type && actualFormat == format)
            out.assign(reinterpret_cast<const char*>(data),
                       items * (format == 32 ? sizeof(long) : format / 8));
        if (data)
            XFree(data);
        return out;
    }
    // The title in WM_NAME, the property xdotool's search by name reads and these tests were
    // written against: _NET_WM_NAME also names a window of the application that stays viewable
    // after the phone-screen window has closed.
    std::string titleOf(Window w) {
        XTextProperty text{};
        if (!XGetWMName(display_, w, &text) || !text.value)
            return {};
        std::string out;
        char** list = nullptr;
        int count = 0;
        if (Xutf8TextPropertyToTextList(display_, &text, &list, &count) >= Success && list) {
            if (count > 0 && list[0])
                out = list[0];
            XFreeStringList(list);
        }
        XFree(text.value);
        return out;
    }
    long pidOf(Window w) {
        const std::string p = property(w, "_NET_WM_PID", XA_CARDINAL, 32);
        return p.size() >= sizeof(long) ? *reinterpret_cast<const long*>(p.data()) : -1;
    }
    std::string classNameOf(Window w) {
        XClassHint hint{};
        if (!XGetClassHint(display_, w, &hint))
            return {};
        std::string name = hint.res_name ? hint.res_name : "";
        if (hint.res_name)
            XFree(hint.res_name);
        if (hint.res_class)
            XFree(hint.res_class);
        return name;
    }

    Display* display_;
};

// Where the phone's test picture is in a window, and the frame counter it shows.
struct Picture {
    double left = 0, top = 0, width = 0, height = 0;  // window pixels
    int counter = -1;
};

inline bool isYellow(std::uint32_t p) {
    return Shot::r(p) > 180 && Shot::g(p) > 180 && Shot::b(p) < 90;
}
inline bool isCyan(std::uint32_t p) {
    return Shot::r(p) < 90 && Shot::g(p) > 180 && Shot::b(p) > 180;
}

// Finds the colour bars (white, yellow, cyan, ... eight of them, the picture's width) and the
// counter band above them (32 of the phone's `phoneHeight` rows), and reads the 16 blocks.
inline std::optional<Picture> findPicture(const Shot& s, int phoneHeight) {
    for (int y = s.height / 3; y < s.height * 2 / 3; y += 7) {
        int yellow = -1, cyan = -1;
        for (int x = 0; x < s.width; ++x) {
            if (yellow < 0 && isYellow(s.at(x, y)))
                yellow = x;
            if (yellow >= 0 && isCyan(s.at(x, y))) {
                cyan = x;
                break;
            }
        }
        if (yellow < 0 || cyan < 0 || cyan - yellow < 4)
            continue;
        const double bar = cyan - yellow;
        const int probe = yellow + int(bar / 2);
        int bandBottom = y;
        while (bandBottom > 0 && isYellow(s.at(probe, bandBottom - 1)))
            --bandBottom;
        int bottom = y;
        while (bottom + 1 < s.height && isYellow(s.at(probe, bottom + 1)))
            ++bottom;
        const double scaleY = double(bottom + 1 - bandBottom) / double(phoneHeight - 32);
        Picture p;
        p.left = yellow - bar;
        p.width = 8 * bar;
        p.top = bandBottom - 32 * scaleY;
        p.height = phoneHeight * scaleY;
        const int row = int(bandBottom - 16 * scaleY);
        // The bars' colour edges are blended over a few pixels, and each view path blends them a
        // little differently: the bar measured from where yellow starts to where cyan starts can
        // come out a pixel or two wider than it is, and a picture that begins at the window's
        // left edge then seems to begin just outside it. It cannot: that is the window's edge.
        if (p.left < 0 && p.left >= -bar / 16)
            p.left = 0;
        if (row < 0 || p.left < 0)
            return std::nullopt;
        int value = 0;
        for (int bit = 0; bit < 16; ++bit) {
            const int x = int(p.left + (bit + 0.5) * p.width / 16);
            if (x >= s.width)
                return std::nullopt;
            const std::uint32_t px = s.at(x, row);
            value = (value << 1) | ((Shot::r(px) + Shot::g(px) + Shot::b(px)) / 3 >= 128 ? 1 : 0);
        }
        p.counter = value;
        return p;
    }
    return std::nullopt;
}

// The connect-by-USB view of the phone-screen window: most of the window in its dark slate
// (32, 34, 40) background, where the picture would be.
inline bool showsConnectByUsbView(const Shot& s) {
    std::size_t slate = 0;
    for (std::uint32_t p : s.pixels)
        slate += std::abs(Shot::r(p) - 32) <= 3 && std::abs(Shot::g(p) - 34) <= 3 &&
                 std::abs(Shot::b(p) - 40) <= 3;
    return slate * 3 > s.pixels.size();
}

// A dialog as the desktop's style draws it: mostly its light grey face, with dark text on it.
// A dialog behind another window reads as that window's pixels, one never drawn as black.
inline bool looksLikeADialog(const Shot& s) {
    std::size_t face = 0, ink = 0;
    for (std::uint32_t p : s.pixels) {
        const int r = Shot::r(p), g = Shot::g(p), b = Shot::b(p);
        face += r >= 200 && r <= 250 && std::abs(r - g) < 10 && std::abs(g - b) < 10;
        ink += r + g + b < 150;
    }
    return face * 2 > s.pixels.size() && ink * 200 > s.pixels.size();
}

// The three programs of the main job, each a real process.
class MainJob {
public:
    struct Options {
        std::vector<std::string> phoneArgs;
        int phoneWidth = 640, phoneHeight = 360;
        // The application's first start on this computer, installed with the drivers' host, with
        // its one-time notice; otherwise a user who has answered it before.
        bool firstStart = false;
    };
    explicit MainJob(Options o) : options_(std::move(o)) {
        // A child that has gone must not take the test with it when a line is sent to it.
        ::signal(SIGPIPE, SIG_IGN);
        char tmpl[] = "/tmp/tv-mainjob.XXXXXX";
        dir_ = mkdtemp(tmpl);
        for (const char* sub : {"/data", "/config", "/runtime"})
            std::filesystem::create_directories(dir_ + sub);
        std::filesystem::permissions(dir_ + "/runtime", std::filesystem::perms::owner_all);
        // The daemon's port is chosen when the daemon starts, once the phone holds its own ports.
        env_ = {{"TV_USB_SIMBUS", dir_ + "/bus.sock"},
                {"TV_CONN_LOCKFILE", dir_ + "/daemon.pid"},
                {"XDG_DATA_HOME", dir_ + "/data"},
                {"XDG_CONFIG_HOME", dir_ + "/config"},
                {"XDG_RUNTIME_DIR", dir_ + "/runtime"},
                {"TV_ALERT_LOG", "1"},
                // The application's log on its standard error too, where the test reads it.
                {"TV_LOG_STDERR", "1"},
                {"QT_QPA_PLATFORM", "xcb"}};
    }
    ~MainJob() {
        // A failed step names what it waited for; the programs' last lines say why it never came.
        if (::testing::Test::HasFailure())
            std::fprintf(stderr, "--- last lines at the failure ---\n%s\n", lastLines(150).c_str());
        app_.reset();
        daemon_.reset();
        if (phone_) {
            phone_->send("quit");
            phone_->wait(10s);
        }
        phone_.reset();
        std::filesystem::remove_all(dir_);
    }

    bool startPhone() {
        std::vector<std::string> argv{
            TV_PHONESIM_BIN, "phone", "--socket", dir_ + "/bus.sock", "--size",
            std::to_string(options_.phoneWidth) + "x" + std::to_string(options_.phoneHeight),
            // These tests follow what the pictures show and what the clicks do, not how many
            // pictures a second get through (the glass-to-glass benchmark measures that). The
            // simulated phone encodes each picture and the application decodes and draws it: ten
            // a second leave a busy machine's cores to the rest of the test.
            "--fps", "10"};
        argv.insert(argv.end(), options_.phoneArgs.begin(), options_.phoneArgs.end());
        phone_ = std::make_unique<Process>(argv, env_, dir_);
        return phone_->out().waitFor("ready ", 30s).has_value();
    }
    // Starts the daemon once the phone holds its own ports, and waits until it serves.
    bool startDaemon() {
        port_ = conntest::freePort();
        return conntest::startServingDaemon(
            TV_CONN_SERVICE_BIN,
            [&](std::uint16_t port) {
                env_["TV_CONN_PORT"] = std::to_string(port);
                auto env = env_;
                env["TV_CONN_LOG_STDERR"] = "1";
                return env;
            },
            dir_, daemon_, port_);
    }
    void startApp() {
        if (options_.firstStart) {
            // An installation whose drivers' host takes the phone's storage: the first start's
            // notice is said there.
            std::filesystem::create_directories(dir_ + "/installed/lib");
            std::filesystem::create_directories(dir_ + "/installed/rules");
            if (FILE* f = std::fopen((dir_ + "/installed/lib/tluddrv").c_str(), "w"))
                std::fclose(f);
            std::filesystem::permissions(dir_ + "/installed/lib/tluddrv", std::filesystem::perms::owner_all);
            if (FILE* f = std::fopen((dir_ + "/installed/rules/70-torvane-vyn.rules").c_str(), "w")) {
                std::fputs(
                    "ACTION==\"add\", ATTR{idVendor}==\"3a5c\", ENV{SYSTEMD_WANTS}+=\"tluddrv.service\"\n",
                    f);
                std::fclose(f);
            }
            env_["TV_DRIVER_STAGING_DIR"] = dir_ + "/installed/lib";
            env_["TV_UDEV_RULES_DIR"] = dir_ + "/installed/rules";
        }
        if (!options_.firstStart) {
            // What the first start leaves: its marker, and the notice answered.
            std::filesystem::create_directories(dir_ + "/data/TorvaneVyn");
            std::filesystem::create_directories(dir_ + "/config/TorvaneVyn");
            if (FILE* f = std::fopen((dir_ + "/data/TorvaneVyn/TorvaneVynInitilizer.vynforpc").c_str(), "wx"))
                std::fclose(f);
            std::filesystem::create_directories(captureFolder());
            if (FILE* f = std::fopen((dir_ + "/config/TorvaneVyn/TorvaneVyn.conf").c_str(), "wx")) {
                std::fputs("[General]\nAFT_NOTICE=false\nSHOW_FILE_SHARING_FIELD=true\n", f);
                // Files from the phone land in the run's own folder, never the user's Downloads.
                std::fprintf(f, "PreferenceSettingsCapturedImagePath=%s\n", captureFolder().c_str());
                std::fclose(f);
            }
        }
        app_ = std::make_unique<Process>(std::vector<std::string>{TV_APP_BIN}, appEnvironment(), dir_);
    }
    // A second launch of the application while the first runs, as a user starts it again.
    std::unique_ptr<Process> launchAgain() {
        return std::make_unique<Process>(std::vector<std::string>{TV_APP_BIN}, appEnvironment(), dir_);
    }
    bool startAll() {
        if (!startPhone() || !startDaemon())
            return false;
        startApp();
        return true;
    }

    // Where the application puts files from the phone.
    std::string captureFolder() const { return dir_ + "/captures"; }
    Process& phone() { return *phone_; }
    Process& daemon() { return *daemon_; }
    Process& app() { return *app_; }
    std::unique_ptr<Process>& appSlot() { return app_; }
    const Options& options() const { return options_; }
    Screen& screen() { return screen_; }

    // The phone-screen window (title "Torvane Vyn") once it shows the phone's picture; 0 when no
    // picture was shown within `bound`.
    unsigned long waitForMirror(Picture* out = nullptr, std::chrono::milliseconds bound = 90s) {
        unsigned long window = 0;
        const bool shown = onScreen(
            [&] {
                window = screen_.findWindow("Torvane Vyn");
                if (!window)
                    return false;
                auto shot = screen_.shoot(window);
                auto p = shot ? findPicture(*shot, options_.phoneHeight) : std::nullopt;
                if (p && out)
                    *out = *p;
                return p.has_value();
            },
            bound);
        return shown ? window : 0;
    }
    std::optional<Picture> picture(unsigned long window) {
        auto shot = screen_.shoot(window);
        return shot ? findPicture(*shot, options_.phoneHeight) : std::nullopt;
    }
    // Waits until the counter the window shows is past `after` (16-bit, wrapping).
    bool counterAdvancesPast(unsigned long window, int after, std::chrono::milliseconds bound = 30s) {
        return onScreen(
            [&] {
                auto p = picture(window);
                return p && p->counter >= 0 && ((p->counter - after) & 0xFFFF) > 0 &&
                       ((p->counter - after) & 0xFFFF) < 0x8000;
            },
            bound);
    }
    // A phonesim output line with `needle` at or after line `from`; its index.
    std::optional<std::size_t> phoneSays(const std::string& needle, std::size_t from = 0,
                                         std::chrono::milliseconds bound = 30s) {
        return phone_->out().waitFor(needle, bound, from);
    }
    std::size_t phoneLines() { return phone_->out().count(); }
    // The last `lines` lines of the phone's output and of the application's log, for a failure
    // that none of the lines asked for explains.
    // A run that cannot get a port of the phone's says so first ("Port 15000 is held by another
    // program ..."), before the last lines of each program.
    std::string lastLines(std::size_t lines = 40) {
        return appLog("is held by another program") + "phone:\n" +
               (phone_ ? phone_->out().all(lines) : std::string()) + "daemon:\n" +
               (daemon_ ? daemon_->err().all(lines) : std::string()) + "application:\n" +
               (app_ ? app_->err().all(lines) : std::string());
    }
    // Ctrl-C on the terminal of a run: SIGINT to the application and the phone still running and
    // SIGTERM to the daemon (a service: its manager's signal), all at once. Each must end with 0
    // and without a sanitizer's report or Qt's word that an object shared through a shared
    // pointer was deleted directly. What went wrong, one line each; empty when all was clean.
    std::string interruptAll() {
        std::vector<std::pair<const char*, Process*>> running;
        for (auto [name, p] : {std::pair<const char*, Process*>{"torvane-vyn", app_.get()},
                               {"tl_conn_service2", daemon_.get()},
                               {"phonesim", phone_.get()}})
            if (p && p->wait(0ms) == -1)
                running.emplace_back(name, p);
        for (auto& [name, p] : running)
            p->signal(p == daemon_.get() ? SIGTERM : SIGINT);
        std::string faults;
        for (auto& [name, p] : running)
            faults += endingFaults(name, *p);
        return faults;
    }
    // How `p` (already asked to end) ended, when not cleanly: its exit status other than 0 and
    // the lines of a sanitizer's report or of Qt's warning about a deleted shared object.
    static std::string endingFaults(const std::string& name, Process& p) {
        std::string faults;
        const int status = p.wait(60s);
        if (status != 0)
            faults += name + " ended with " + std::to_string(status) + "\n";
        for (LineSource* source : {&p.out(), &p.err()})
            for (std::size_t i = 0, n = source->count(); i < n; ++i) {
                const std::string l = source->line(i);
                if (l.find("Sanitizer") != std::string::npos ||
                    l.find("runtime error:") != std::string::npos ||
                    l.find("QObject: shared QObject was deleted directly") != std::string::npos ||
                    l.find("corrupted") != std::string::npos || (!faults.empty() && l.find("    #") == 0))
                    faults += name + ": " + l + "\n";
            }
        return faults;
    }

    // The status item's menu, opened with a click on the tray icon as a user opens it: its
    // window, or 0.
    unsigned long openTrayMenu() {
        unsigned long icon = 0;
        if (!eventually([&] { return (icon = screen_.findSmallWindow("torvane-vyn", 64)) != 0; }))
            return 0;
        const auto before = screen_.topLevels();
        unsigned long menu = 0;
        for (int attempt = 0; attempt < 5 && !menu; ++attempt) {
            int w = 0, h = 0;
            screen_.geometry(icon, w, h);
            // The icon takes a press once the pointer has entered it (no --sync: a pointer that is
            // there already would keep xdotool waiting for a move).
            run("xdotool mousemove --window " + std::to_string(icon) + " " + std::to_string(w / 2) + " " +
                std::to_string(h / 2) + " sleep 0.5 click 1");
            // The tray's panel is a managed window: its press waits in the manager's button grab.
            tvtest::windowManagerCaughtUp();
            eventually(
                [&] {
                    for (unsigned long id : screen_.topLevels()) {
                        int mw = 0, mh = 0;
                        if (std::find(before.begin(), before.end(), id) == before.end() &&
                            screen_.isMenu(id) && screen_.geometry(id, mw, mh) && mh >= 20 && mw >= 40)
                            menu = id;
                    }
                    return menu != 0;
                },
                10s);
        }
        return menu;
    }
    // Open, the status item's first menu item, chosen as a user chooses it; false when no
    // menu opened.
    bool openFromTray() {
        const unsigned long menu = openTrayMenu();
        if (menu)
            clickMenuAt(menu, 12);
        return menu != 0;
    }
    // Clicks the menu's item `y` pixels from its top (negative: from its bottom).
    void clickMenuAt(unsigned long menu, int y) {
        int mw = 0, mh = 0;
        screen_.geometry(menu, mw, mh);
        pointer("mousemove --sync --window " + std::to_string(menu) + " " + std::to_string(mw / 2) + " " +
                std::to_string(y >= 0 ? y : mh + y) + " sleep 0.3 click 1");
    }

    // Clicks at a point of the screen.
    void clickAt(int x, int y) {
        pointer("mousemove --sync " + std::to_string(x) + " " + std::to_string(y) +
                " sleep 0.3 mousedown 1 sleep 0.1 mouseup 1");
    }
    // The phone-screen window's toolbar buttons, down its right edge: the first (keyboard and
    // mouse sharing) at the top, the close button at the bottom.
    enum class Button { Mode, Close };
    bool clickToolbar(unsigned long window, Button b) {
        auto r = screen_.rect(window);
        if (!r)
            return false;
        clickAt(r->x + r->width - 30, b == Button::Mode ? r->y + 19 : r->y + r->height - 20);
        return true;
    }

    // The application's log lines (standard error) that contain `needle`, for failure messages.
    std::string appLog(const std::string& needle) {
        std::string out;
        if (!app_)
            return out;
        for (std::size_t i = 0, n = app_->err().count(); i < n; ++i) {
            const std::string l = app_->err().line(i);
            if (l.find(needle) != std::string::npos)
                out += l + "\n";
        }
        return out;
    }

    // The main state the application last logged (1 screen sharing, 2 keyboard and mouse sharing,
    // 3 connected without a mode), or -1 before it logged one.
    int mainState() {
        static const std::string kState = " current state = ";
        const std::string lines = appLog(kState);
        const auto at = lines.rfind(kState);
        return at == std::string::npos ? -1 : std::atoi(lines.c_str() + at + kState.size());
    }
    // 2 s after the phone connects, the dashboard applies the start mode of the settings: with the
    // ones a run has, screen sharing is asked for again while it is on. A mode switched before
    // that is switched back then; a test that switches modes waits for it first.
    bool waitForStartMode(std::chrono::milliseconds bound = 20s) {
        return eventually([&] { return !appLog("previous state = 1 current state = 1").empty(); }, bound);
    }

private:
    std::map<std::string, std::string> appEnvironment() {
        auto env = env_;
        env.merge(tvtest::sanitizedAppEnvironment(dir_));
        return env;
    }

    Options options_;
    std::string dir_;
    std::uint16_t port_ = 0;
    std::map<std::string, std::string> env_;
    std::unique_ptr<Process> phone_, daemon_, app_;
    Screen screen_;
};

}  // namespace mainjob
