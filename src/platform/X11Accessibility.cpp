#include "platform/X11Accessibility.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

X11Accessibility::Result X11Accessibility::check(const QString& display) {
    if (qgetenv("XDG_SESSION_TYPE") == "wayland") {
        return {false,
                QStringLiteral("a Wayland session offers no global input capture; log in to an X11 session")};
    }
    const QByteArray name = display.toLocal8Bit();
    Display* dpy = XOpenDisplay(name.isEmpty() ? nullptr : name.constData());
    if (dpy == nullptr) {
        return {false, QStringLiteral("no X11 display can be opened")};
    }
    Result result{true, {}};
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(dpy, &eventBase, &errorBase, &major, &minor)) {
        result = {false, QStringLiteral("the X server does not offer the XTEST extension")};
    } else {
        int opcode = 0;
        if (!XQueryExtension(dpy, "XInputExtension", &opcode, &eventBase, &errorBase)) {
            result = {false, QStringLiteral("the X server does not offer the XInput extension")};
        } else {
            int xiMajor = 2;
            int xiMinor = 2;
            if (XIQueryVersion(dpy, &xiMajor, &xiMinor) != Success || xiMajor < 2 ||
                (xiMajor == 2 && xiMinor < 2)) {
                result = {false, QStringLiteral("the X server's XInput is older than 2.2")};
            }
        }
    }
    XCloseDisplay(dpy);
    return result;
}
