#include "platform/DisplayCheck.h"

#include <xcb/xcb.h>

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
    // The connection and the server's setup answer are all the check needs: a bare connection
    // asks nothing more of the server, which is busy with the launch's other clients.
    xcb_connection_t* connection = xcb_connect(environment.display.constData(), nullptr);
    const bool opened = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    if (opened) {
        return {};
    }
    return QStringLiteral(
               "cannot open the display \"%1\" named by DISPLAY: no X server answers there, or it "
               "does not let this user in; %2")
        .arg(QString::fromLocal8Bit(environment.display), QLatin1String(kWhatToDo));
}

}  // namespace DisplayCheck
