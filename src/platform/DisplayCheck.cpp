#include "platform/DisplayCheck.h"

#include <X11/Xlib.h>

#include <cstdlib>

namespace DisplayCheck {

namespace {

QByteArray variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? QByteArray(value) : QByteArray();
}

const char kWhatToDo[] =
    "start the application inside a desktop session, or set DISPLAY to a running X server "
    "(scripts/run.sh starts a virtual one when there is none)";

}  // namespace

Environment current() {
    return {variable("QT_QPA_PLATFORM"), variable("DISPLAY"), variable("WAYLAND_DISPLAY")};
}

QString problem(const Environment& environment) {
    const QByteArray& platform = environment.qpaPlatform;
    if (!platform.isEmpty() && !platform.startsWith("xcb")) {
        return {};  // offscreen, wayland, ...: not drawn through X
    }
    if (environment.display.isEmpty()) {
        if (platform.isEmpty() && !environment.waylandDisplay.isEmpty()) {
            return {};
        }
        return QStringLiteral("no display to open: DISPLAY is not set; %1").arg(QLatin1String(kWhatToDo));
    }
    Display* display = XOpenDisplay(environment.display.constData());
    if (display) {
        XCloseDisplay(display);
        return {};
    }
    return QStringLiteral(
               "cannot open the display \"%1\" named by DISPLAY: no X server answers there, or it "
               "does not let this user in; %2")
        .arg(QString::fromLocal8Bit(environment.display), QLatin1String(kWhatToDo));
}

}  // namespace DisplayCheck
