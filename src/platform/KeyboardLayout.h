// The keyboard layouts behind the shortcut recorder, through xkbcommon.
//
// A key is stored by its position (the stores' key codes name positions of a US keyboard), so
// the position comes from the US layout's symbol of the X keycode; the text shown for it comes
// from the user's own layout (the X server's rules, layout and current group), as the key shows
// it with no modifier held.
//
// Threads: the main thread (the layouts are built on first use).
#pragma once

#include <QString>

namespace KeyboardLayout {

// The keysym the key at X keycode `keycode` makes on a US keyboard with no modifier held (its
// position); 0 when there is none.
quint32 usKeysymForX11Keycode(quint32 keycode);
// The text the key shows in the user's current layout with no modifier held; empty when there
// is no layout or the key makes no text.
QString textForX11Keycode(quint32 keycode);

}  // namespace KeyboardLayout
