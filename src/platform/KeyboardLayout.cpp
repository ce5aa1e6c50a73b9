#include "platform/KeyboardLayout.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <xkbcommon/xkbcommon.h>

#include <QByteArray>
#include <QList>

namespace {

struct Layouts {
    xkb_context* context = nullptr;
    xkb_keymap* us = nullptr;
    xkb_state* usState = nullptr;
    xkb_keymap* user = nullptr;
    xkb_state* userState = nullptr;
    Display* display = nullptr;

    Layouts() {
        context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        if (!context) {
            return;
        }
        const xkb_rule_names usNames{"evdev", "pc105", "us", "", ""};
        us = xkb_keymap_new_from_names(context, &usNames, XKB_KEYMAP_COMPILE_NO_FLAGS);
        usState = us ? xkb_state_new(us) : nullptr;

        display = XOpenDisplay(nullptr);
        // The server's own rule names (rules, model, layout, variant, options); without a
        // server the environment's XKB_DEFAULT_* or the library's defaults.
        QList<QByteArray> names;
        if (display) {
            const Atom atom = XInternAtom(display, "_XKB_RULES_NAMES", True);
            Atom type = None;
            int format = 0;
            unsigned long count = 0;
            unsigned long after = 0;
            unsigned char* data = nullptr;
            if (atom != None &&
                XGetWindowProperty(display, DefaultRootWindow(display), atom, 0, 1024, False, XA_STRING,
                                   &type, &format, &count, &after, &data) == Success &&
                data) {
                names = QByteArray(reinterpret_cast<const char*>(data), int(count)).split('\0');
                XFree(data);
            }
        }
        while (names.size() < 5) {
            names.append(QByteArray());
        }
        const auto field = [&names](int i) { return names[i].isEmpty() ? nullptr : names[i].constData(); };
        const xkb_rule_names userNames{field(0), field(1), field(2), field(3), field(4)};
        user = xkb_keymap_new_from_names(context, &userNames, XKB_KEYMAP_COMPILE_NO_FLAGS);
        userState = user ? xkb_state_new(user) : nullptr;
    }
};

Layouts& layouts() {
    static Layouts* l = new Layouts;  // lives as long as the process
    return *l;
}

}  // namespace

namespace KeyboardLayout {

quint32 usKeysymForX11Keycode(quint32 keycode) {
    Layouts& l = layouts();
    return l.usState ? xkb_state_key_get_one_sym(l.usState, keycode) : 0;
}

QString textForX11Keycode(quint32 keycode) {
    Layouts& l = layouts();
    if (!l.userState) {
        return {};
    }
    // The current group of the user's layouts, as the server has it now.
    xkb_layout_index_t group = 0;
    XkbStateRec state;
    if (l.display && XkbGetState(l.display, XkbUseCoreKbd, &state) == Success) {
        group = state.group;
    }
    xkb_state_update_mask(l.userState, 0, 0, 0, 0, 0, group);
    char text[256] = {};
    const int size = xkb_state_key_get_utf8(l.userState, keycode, text, sizeof text);
    if (size <= 0 || size >= int(sizeof text)) {
        return {};
    }
    const QString result = QString::fromUtf8(text, size);
    // Control characters (Tab, Return, Escape) are no text to show.
    if (result.size() == 1 && result.at(0).unicode() < 0x20) {
        return {};
    }
    return result;
}

}  // namespace KeyboardLayout
