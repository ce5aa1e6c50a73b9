// The one translation between the keys of this system's stores and the keys of the desktop.
//
// The hot-key and function-key stores keep a key as the virtual key code of the phone-companion's
// original keyboard model (a number per key position of an ANSI keyboard: 0 is A, 48 is Tab,
// 122 is F1) and modifiers as its event-flag masks. The settings file keeps that format, so the
// values read the same on every desktop; Qt keys and X keysyms are translated here, at the edge.
//
// The Command position is the Super (Meta) key of a PC keyboard: it sits where the Command key
// sits, beside the space bar, and Qt reports it as Qt::MetaModifier. Control stays Control and
// Option is Alt.
//
// Threads: any thread (constant tables).
#pragma once

#include <QString>
#include <Qt>
#include <cstdint>
#include <optional>

namespace ShortCutKeys {

// Modifier masks of the stores and the filter that keeps only them.
inline constexpr std::uint32_t kShiftMask = 0x20000;
inline constexpr std::uint32_t kControlMask = 0x40000;
inline constexpr std::uint32_t kOptionMask = 0x80000;
inline constexpr std::uint32_t kCommandMask = 0x100000;
inline constexpr std::uint32_t kModifierFilter = 0x1E0000;

// Stored key codes the stores name.
inline constexpr int kKeyCodeQ = 12;
inline constexpr int kKeyCodeComma = 43;
inline constexpr int kKeyCodeTab = 48;
inline constexpr int kKeyCodeSpace = 49;
inline constexpr int kKeyCodeDelete = 51;
inline constexpr int kKeyCodeEscape = 53;
inline constexpr int kKeyCodeClear = 71;
inline constexpr int kKeyCodeForwardDelete = 117;

// One key of a standard PC keyboard: its stored code, its Qt key (with Qt::KeypadModifier for
// the numeric pad) and its X keysym.
struct KeyRow {
    int macKeyCode;
    int qtKey;
    bool keypad;
    std::uint32_t keysym;
};

// Every key a standard PC keyboard (105 keys) has, one row per key position.
const KeyRow* keyTable(int* count);

// Qt key -> stored code. `modifiers` tells the numeric pad apart (Qt::KeypadModifier); the
// shifted symbols Qt reports (Qt::Key_Exclam for Shift+1, Qt::Key_Backtab for Shift+Tab) give
// the code of the key that makes them on a US layout.
std::optional<int> macKeyCodeFromQtKey(int qtKey, Qt::KeyboardModifiers modifiers = {});
// X keysym -> stored code, with the same rule for the US layout's shifted symbols.
std::optional<int> macKeyCodeFromKeysym(std::uint32_t keysym);
// Stored code -> the key's Qt key (unshifted) and whether it is on the numeric pad.
std::optional<std::pair<int, bool>> qtKeyFromMacKeyCode(int macKeyCode);
// Stored code -> the key's unshifted keysym of the US layout.
std::optional<std::uint32_t> keysymFromMacKeyCode(int macKeyCode);

// Qt modifiers -> mask (Shift, Control, Alt as Option, Meta as Command; everything else dropped).
std::uint32_t maskFromQtModifiers(Qt::KeyboardModifiers modifiers);
// Mask -> Qt modifiers (bits outside the filter dropped).
Qt::KeyboardModifiers qtModifiersFromMask(std::uint32_t mask);

// The display text of a mask: four fields joined by single blanks, Control, Option, Shift and
// Command in that order, each its glyph when set and empty otherwise ("⌃   " for Control).
QString modifierDisplayText(std::uint32_t mask);

// Keys that show a fixed text instead of the layout's text, and the character a menu is given
// for them.
struct SpecialKey {
    QString plainText;
    QString menuCharacter;
};
std::optional<SpecialKey> specialKey(int macKeyCode);
bool isKeyCodeSpecial(int macKeyCode);

}  // namespace ShortCutKeys
