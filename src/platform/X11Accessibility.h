// Whether this session lets the application see and post input globally: an X11 display whose
// server offers XTest (posting events) and XInput 2.2 (raw events). A Wayland session, no
// display, or a server without either extension answers no, with the reason.
#pragma once

#include <QString>

namespace X11Accessibility {

struct Result {
    bool allowed = false;
    QString reason;  // empty when allowed
};

// `display` is the X display name ($DISPLAY when empty).
Result check(const QString& display = QString());

}  // namespace X11Accessibility
