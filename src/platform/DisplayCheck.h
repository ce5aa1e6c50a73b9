// Whether the display the application is about to draw on can be opened, asked before Qt starts.
// Without its X display Qt ends the start with a message that reinstalling the application may
// help, which sends the person the wrong way: the display is what is missing, and the check says
// so, naming it.
//
// Call before the QApplication is made (no Qt object is needed); any thread.
#pragma once

#include <QByteArray>
#include <QString>

namespace DisplayCheck {

// What decides the display: the environment variables of the same names.
struct Environment {
    QByteArray qpaPlatform;     // QT_QPA_PLATFORM
    QByteArray display;         // DISPLAY
    QByteArray waylandDisplay;  // WAYLAND_DISPLAY
};

Environment current();

// Empty when the display can be opened, or when Qt will not draw through X (another platform is
// named, or a Wayland session without DISPLAY leaves the choice to Qt). Otherwise the sentence to
// tell the person starting the application: which display, that it cannot be opened, what to do.
QString problem(const Environment& environment);

}  // namespace DisplayCheck
