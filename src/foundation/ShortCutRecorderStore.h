// The mode-change hot key's store: the class operations of the recorder, which every key path
// asks before it forwards a key to the phone (the key-capturing window, the keyboard/mouse
// event tap, the notification views, the main window, the popups).
//
// Four user defaults hold the hot key in the stores' key model (ShortCutKeys.h): its key code,
// its modifier mask, the text shown for it and the key handed to menus. "UserDeleted" under the
// menu key marks a hot key the user removed. Every call reads the settings afresh: another
// window may have saved a new key a moment ago.
//
// Threads: the registered-key tests and the display text from any thread (the event tap asks
// from its own); writing the default, saving and removing on the main thread.
#pragma once

#include <QString>
#include <Qt>
#include <cstdint>
#include <optional>

#include "foundation/Settings.h"

// A hot key as the recorder makes it. The single-key recorder button makes records without a
// modifier.
struct ShortCutRecord {
    int keyCode = 0;
    std::optional<int> modifier;
    QString visualizeString;
    QString menuApplyString;

    bool operator==(const ShortCutRecord&) const = default;
};

class ShortCutRecorderStore {
public:
    static constexpr const char* kKeyCodeKey = "ModeChangeKeyCode";
    static constexpr const char* kModifierKey = "ModeChangeKeyModifier";
    static constexpr const char* kVisualizeKey = "ModeChangeVisualizeString";
    static constexpr const char* kMenuApplyKey = "ModeChangeMenuApplyString";
    static constexpr const char* kUserDeleted = "UserDeleted";
    // Posted (no object, no user information) after the hot key was saved or removed.
    static constexpr const char* kUpdateMenuNotification = "UpdateMenuForShortCutNotification";

    // True when the key belongs to the desktop: the stored hot key (with a modifier, matched
    // exactly) or a reserved application key. `modifier` is already filtered.
    static bool isRegisteredShortCut(int keyCode, std::uint32_t modifier,
                                     const Settings& settings = Settings::standardUserDefaults());
    // True only for the reserved application keys: Command+Q and Command+comma, exactly.
    static bool isRegisteredShortCutAtMain(int keyCode, std::uint32_t modifier);
    static std::uint32_t getFilteredModifierFromCocoaFlags(std::uint64_t flags);

    // The same test for a Qt key event's key and modifiers (the window key paths).
    static bool isRegisteredQtShortCut(int qtKey, Qt::KeyboardModifiers modifiers,
                                       const Settings& settings = Settings::standardUserDefaults());

    // The default hot key, Control+Tab. With `onlyReturn` false it is also written into the
    // settings (replacing a saved hot key).
    static ShortCutRecord getDefaultShortCut(bool onlyReturn,
                                             Settings& settings = Settings::standardUserDefaults());

    // The display text of the stored hot key ("⌃   + ⇥" for the default), empty when there is
    // none. Before anything was stored it shows the default.
    static QString getCurrentShortCutString(const Settings& settings = Settings::standardUserDefaults());

    // The stored hot key when one is in force (a key with a modifier), none otherwise.
    static std::optional<ShortCutRecord> currentShortCut(
        const Settings& settings = Settings::standardUserDefaults());

    // Saving a record. A hot key without a modifier would be stored but never match a key, so it
    // is stored as "no hot key" (the removal marker) and said so, rather than kept as a key
    // that silently does nothing.
    enum class SaveResult { Saved, StoredAsNoHotKey };
    static SaveResult saveShortCut(const ShortCutRecord& record,
                                   Settings& settings = Settings::standardUserDefaults());
    // Removes the hot key (the marker stays, so the default does not come back).
    static void removeShortCut(Settings& settings = Settings::standardUserDefaults());
};
