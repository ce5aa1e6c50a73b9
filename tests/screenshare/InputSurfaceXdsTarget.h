// A small X Direct Save drop target for the tests: an override-redirect window at a given place
// that accepts XDND drags offering "XdndDirectSave0", answers each position with "copy", and at
// the drop writes `folder`/<offered name> onto the source window, asks for the selection in the
// XDS type and finishes. It runs on a thread of its own with its own X connection.
#pragma once

#include <QByteArray>
#include <QRect>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>

// Xlib's macros (None, Status, Bool) come after every Qt header: include this header last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

class XdsTestTarget {
public:
    XdsTestTarget(const QRect& where, std::string folderUri) : folderUri_(std::move(folderUri)) {
        display_ = XOpenDisplay(nullptr);
        if (!display_) {
            return;
        }
        XSetWindowAttributes a{};
        a.override_redirect = True;
        a.background_pixel = 0x336699;
        window_ = XCreateWindow(display_, DefaultRootWindow(display_), where.x(), where.y(),
                                unsigned(where.width()), unsigned(where.height()), 0, CopyFromParent,
                                InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
        const long version = 5;
        XChangeProperty(display_, window_, atom("XdndAware"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&version), 1);
        XSelectInput(display_, window_, StructureNotifyMask | PropertyChangeMask);
        XMapRaised(display_, window_);
        XFlush(display_);
        thread_ = std::thread([this] { run(); });
    }
    ~XdsTestTarget() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        if (display_) {
            XDestroyWindow(display_, window_);
            XCloseDisplay(display_);
        }
    }

    std::atomic<bool> mapped{false};
    std::atomic<bool> offeredXds{false};
    std::atomic<bool> positioned{false};
    std::atomic<bool> dropped{false};
    std::string offeredName() {
        std::lock_guard<std::mutex> lock(mutex_);
        return name_;
    }
    std::string answer() {
        std::lock_guard<std::mutex> lock(mutex_);
        return answer_;
    }

private:
    Atom atom(const char* name) { return XInternAtom(display_, name, False); }

    void send(Window to, const char* type, long l1, long l2, long l3, long l4) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = to;
        e.xclient.message_type = atom(type);
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(window_);
        e.xclient.data.l[1] = l1;
        e.xclient.data.l[2] = l2;
        e.xclient.data.l[3] = l3;
        e.xclient.data.l[4] = l4;
        XSendEvent(display_, to, False, NoEventMask, &e);
        XFlush(display_);
    }

    std::string readProperty(Window w, Atom property) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::string out;
        if (XGetWindowProperty(display_, w, property, 0, 4096, False, AnyPropertyType, &type, &format, &count,
                               &after, &data) == Success &&
            data) {
            out.assign(reinterpret_cast<const char*>(data), count);
            XFree(data);
        }
        return out;
    }

    bool typesOffer(Window source, const XClientMessageEvent& m) {
        const Atom xds = atom("XdndDirectSave0");
        if (m.data.l[1] & 1) {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            bool found = false;
            if (XGetWindowProperty(display_, source, atom("XdndTypeList"), 0, 256, False, XA_ATOM, &type,
                                   &format, &count, &after, &data) == Success &&
                data) {
                const auto* atoms = reinterpret_cast<const Atom*>(data);
                for (unsigned long i = 0; i < count; ++i) {
                    found = found || atoms[i] == xds;
                }
                XFree(data);
            }
            return found;
        }
        return Atom(m.data.l[2]) == xds || Atom(m.data.l[3]) == xds || Atom(m.data.l[4]) == xds;
    }

    void run() {
        pollfd pfd{ConnectionNumber(display_), POLLIN, 0};
        Window source = None;
        while (!stop_) {
            if (!XPending(display_)) {
                poll(&pfd, 1, 50);  // the stop flag is looked at between waits
                continue;
            }
            XEvent e;
            XNextEvent(display_, &e);
            if (e.type == MapNotify) {
                mapped = true;
            } else if (e.type == ClientMessage) {
                const XClientMessageEvent& m = e.xclient;
                if (m.message_type == atom("XdndEnter")) {
                    source = Window(m.data.l[0]);
                    offeredXds = typesOffer(source, m);
                } else if (m.message_type == atom("XdndPosition")) {
                    send(Window(m.data.l[0]), "XdndStatus", offeredXds ? 1 : 0, 0, 0,
                         long(atom("XdndActionCopy")));
                    positioned = true;
                } else if (m.message_type == atom("XdndDrop")) {
                    source = Window(m.data.l[0]);
                    const Time time = Time(m.data.l[2]);
                    const Atom xds = atom("XdndDirectSave0");
                    const std::string name = readProperty(source, xds);
                    const std::string uri = folderUri_ + "/" + name;
                    XChangeProperty(display_, source, xds, XA_STRING, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(uri.data()), int(uri.size()));
                    XConvertSelection(display_, atom("XdndSelection"), xds, atom("XDS_ANSWER"), window_,
                                      time);
                    XFlush(display_);
                    std::lock_guard<std::mutex> lock(mutex_);
                    name_ = name;
                }
            } else if (e.type == SelectionNotify) {
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    answer_ = e.xselection.property == None ? "" : readProperty(window_, atom("XDS_ANSWER"));
                }
                send(source, "XdndFinished", 1, long(atom("XdndActionCopy")), 0, 0);
                dropped = true;
            }
        }
    }

    std::string folderUri_;
    Display* display_ = nullptr;
    Window window_ = None;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::string name_, answer_;
};
