// The function-key shortcut store: which phone key (or sharing-mode toggle) each of fourteen
// desktop hot keys presses. The hot keys are F1 to F12, the right mouse button and the wheel
// (middle) button; a code of 0 or more is a phone key code, -1 toggles keyboard and mouse sharing
// and -2 screen sharing.
//
// Every entry lives under a fixed settings key: "F1" to "F12", the two mouse-button keys of
// PhoneKeyDefaults (the first-launch page seeds them and the keyboard/mouse and device-event
// channels read them) and one fixed key per toggle. A key that is a translated text would be lost
// at every change of language, so no entry is stored under one.
//
// After every write with a record the store tells its reload listeners, so the key paths' scan-code
// table takes the new assignment without a restart.
//
// Threads: reads from any thread; writes, and the listeners they call, on the main thread.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "foundation/Settings.h"

// Hot-key settings key -> function code.
using ShortcutRecord = QMap<QString, int>;

class FunctionKeyShortcutStore {
public:
    // Sharing-mode toggles: the codes and their fixed settings keys.
    static constexpr int kToggleKMSCode = -1;
    static constexpr int kTogglePTLCode = -2;
    static constexpr const char* TLEnableOrDisableKMS = "Enable/disable Keyboard & Mouse Sharing mode";
    static constexpr const char* TLEnableOrDisablePTL = "Enable/disable mobile device mirroring";

    // The fourteen hot keys' settings keys, in the order the windows offer them: the right mouse
    // button, the wheel button, then "F1" to "F12".
    static QStringList hotKeySettingsKeys();
    // The text a window shows for a hot key (the mouse buttons' texts are translated).
    static QString hotKeyDisplayText(const QString& settingsKey);
    // The stored code of "F1" to "F12" for the function key `number` (1 to 12), 0 when none.
    static int functionKeyCode(int number, const Settings& settings = Settings::standardUserDefaults());

    // The sixteen functions' codes in the order the windows offer them.
    static QList<int> functionCodes();
    // Function display text -> code, for the sixteen functions that can be stored.
    static QMap<QString, int> getMappingFunctionViaScanCode();
    // The display text of the function with this code; empty for any other value.
    static QString getFunctionName(int code);
    // The functions the two mouse buttons may press: Home, Menu, Back and Search.
    static bool isMouseButtonFunction(int code);

    // Writes a record: the fourteen hot-key entries are cleared, then every hot key and toggle of
    // the record is stored (one the record lacks is removed), the settings are written out and
    // the reload listeners are told. Without a record only the fourteen entries are cleared.
    static void updateHotKeysWithRecorValue(const std::optional<ShortcutRecord>& record,
                                            Settings& settings = Settings::standardUserDefaults());
    // The stored assignments, toggles included.
    static ShortcutRecord getHotKeyRegistered(const Settings& settings = Settings::standardUserDefaults());

    // Called on the writing thread after each write with a record. Answers an id for removal.
    static int addReloadListener(std::function<void()> listener);
    static void removeReloadListener(int id);
};
