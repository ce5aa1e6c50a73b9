// The phone's scan codes for keys typed on the desktop: one table from X keycodes to the key
// codes of the phone's input system (30 for A, 1 for Escape, 464 for Fn), shared by keyboard and
// mouse sharing, screen sharing's key paths and the settings.
//
// The phone's key codes are the same Linux input event codes the desktop's evdev keyboard has, so
// an X keycode maps by keycode - 8, with the fixed exceptions the phone expects:
// - F1 to F12 send what the user chose for them in the settings "F1" to "F12" (integers, no
//   registered defaults): an absent setting sends nothing (0). A value of -1 or -2 travels as
//   such; the channel turns a key-up of -1 into "ENABLE_KMS" and of -2 into "ENABLE_PTL".
// - The two Super keys (the Command keys of the phone's keyboard model) have no scan code.
// - The keypad digits send the main-row digits, the keypad decimal point the main-row dot.
// An entry of 0 means that the key has no scan code.
//
// Threads: reads from any thread; `reloadFunctionKeys` (the settings writer, after it stored a
// function key) may run beside them: each entry is read and written whole.
#pragma once

#include <QString>
#include <QtGlobal>

class Settings;

class ScanCode {
public:
    // The scan code of an X keycode; 0 for a keycode with none or above 255.
    static qint32 scanCodeWithXKeycode(quint32 keycode);
    // The scan code of a USB HID keyboard usage (the raw keyboard's table, with the phone's own
    // choices: Home sends 65, End 263, the keypad digits the main-row digits, either Super key
    // the Meta key 125, usage 3 Fn); 0 for a usage with none or above 255.
    static quint32 scanCodeWithUsage(quint32 usage);
    // Re-reads the function keys' settings ("F1" to "F12") from `settings`, or from the standard
    // user defaults. The table reads them once at first use; a settings writer calls this after
    // it stored one.
    static void reloadFunctionKeys();
    static void reloadFunctionKeys(const Settings& settings);
    // The X keycode of the function key F`number` (1 to 12); 0 otherwise.
    static quint32 xKeycodeOfFunctionKey(int number);
    // The settings key of the function key F`number` ("F1" to "F12").
    static QString functionKeySettingsKey(int number);

    // Shift, Control, Alt, Caps Lock, AltGr, the right Control and Shift, Meta and Fn.
    static bool isModifierScanCode(qint64 scanCode);
    // A, Z, X, C and V.
    static bool isClipNonModifierScanCode(qint64 scanCode);

    static constexpr qint32 kCapsLock = 58;
};
