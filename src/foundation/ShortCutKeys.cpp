#include "foundation/ShortCutKeys.h"

#include <xkbcommon/xkbcommon-keysyms.h>

#include <QStringList>
#include <array>

namespace ShortCutKeys {
namespace {

constexpr KeyRow row(int mac, int qt, std::uint32_t keysym) {
    return KeyRow{mac, qt, false, keysym};
}
constexpr KeyRow pad(int mac, int qt, std::uint32_t keysym) {
    return KeyRow{mac, qt, true, keysym};
}

// One row per key position. Where a PC key has no counterpart of the same name, it takes the
// code of the key at its place on the original extended keyboard: Insert is Help, Print Screen,
// Scroll Lock and Pause are F13 to F15, Num Lock is the pad's Clear. The right-hand modifiers
// share their Qt key with the left ones (Qt does not tell them apart); the keysym does.
constexpr std::array kKeys = {
    row(0, Qt::Key_A, XKB_KEY_a),
    row(1, Qt::Key_S, XKB_KEY_s),
    row(2, Qt::Key_D, XKB_KEY_d),
    row(3, Qt::Key_F, XKB_KEY_f),
    row(4, Qt::Key_H, XKB_KEY_h),
    row(5, Qt::Key_G, XKB_KEY_g),
    row(6, Qt::Key_Z, XKB_KEY_z),
    row(7, Qt::Key_X, XKB_KEY_x),
    row(8, Qt::Key_C, XKB_KEY_c),
    row(9, Qt::Key_V, XKB_KEY_v),
    row(11, Qt::Key_B, XKB_KEY_b),
    row(12, Qt::Key_Q, XKB_KEY_q),
    row(13, Qt::Key_W, XKB_KEY_w),
    row(14, Qt::Key_E, XKB_KEY_e),
    row(15, Qt::Key_R, XKB_KEY_r),
    row(16, Qt::Key_Y, XKB_KEY_y),
    row(17, Qt::Key_T, XKB_KEY_t),
    row(31, Qt::Key_O, XKB_KEY_o),
    row(32, Qt::Key_U, XKB_KEY_u),
    row(34, Qt::Key_I, XKB_KEY_i),
    row(35, Qt::Key_P, XKB_KEY_p),
    row(37, Qt::Key_L, XKB_KEY_l),
    row(38, Qt::Key_J, XKB_KEY_j),
    row(40, Qt::Key_K, XKB_KEY_k),
    row(45, Qt::Key_N, XKB_KEY_n),
    row(46, Qt::Key_M, XKB_KEY_m),
    // Digits of the main block.
    row(18, Qt::Key_1, XKB_KEY_1),
    row(19, Qt::Key_2, XKB_KEY_2),
    row(20, Qt::Key_3, XKB_KEY_3),
    row(21, Qt::Key_4, XKB_KEY_4),
    row(23, Qt::Key_5, XKB_KEY_5),
    row(22, Qt::Key_6, XKB_KEY_6),
    row(26, Qt::Key_7, XKB_KEY_7),
    row(28, Qt::Key_8, XKB_KEY_8),
    row(25, Qt::Key_9, XKB_KEY_9),
    row(29, Qt::Key_0, XKB_KEY_0),
    // Punctuation.
    row(24, Qt::Key_Equal, XKB_KEY_equal),
    row(27, Qt::Key_Minus, XKB_KEY_minus),
    row(30, Qt::Key_BracketRight, XKB_KEY_bracketright),
    row(33, Qt::Key_BracketLeft, XKB_KEY_bracketleft),
    row(39, Qt::Key_Apostrophe, XKB_KEY_apostrophe),
    row(41, Qt::Key_Semicolon, XKB_KEY_semicolon),
    row(42, Qt::Key_Backslash, XKB_KEY_backslash),
    row(43, Qt::Key_Comma, XKB_KEY_comma),
    row(44, Qt::Key_Slash, XKB_KEY_slash),
    row(47, Qt::Key_Period, XKB_KEY_period),
    row(50, Qt::Key_QuoteLeft, XKB_KEY_grave),
    // The extra key of ISO keyboards (beside the left Shift) has no Qt key or keysym of its own
    // on a US layout: its symbols are those of Shift+comma and Shift+period.
    row(10, 0, 0),
    // Editing and whitespace.
    row(36, Qt::Key_Return, XKB_KEY_Return),
    row(48, Qt::Key_Tab, XKB_KEY_Tab),
    row(49, Qt::Key_Space, XKB_KEY_space),
    row(51, Qt::Key_Backspace, XKB_KEY_BackSpace),
    row(53, Qt::Key_Escape, XKB_KEY_Escape),
    // Modifiers.
    row(55, Qt::Key_Meta, XKB_KEY_Super_L),
    row(54, Qt::Key_Meta, XKB_KEY_Super_R),
    row(56, Qt::Key_Shift, XKB_KEY_Shift_L),
    row(60, Qt::Key_Shift, XKB_KEY_Shift_R),
    row(57, Qt::Key_CapsLock, XKB_KEY_Caps_Lock),
    row(58, Qt::Key_Alt, XKB_KEY_Alt_L),
    row(61, Qt::Key_Alt, XKB_KEY_Alt_R),
    row(59, Qt::Key_Control, XKB_KEY_Control_L),
    row(62, Qt::Key_Control, XKB_KEY_Control_R),
    row(110, Qt::Key_Menu, XKB_KEY_Menu),
    // Function keys.
    row(122, Qt::Key_F1, XKB_KEY_F1),
    row(120, Qt::Key_F2, XKB_KEY_F2),
    row(99, Qt::Key_F3, XKB_KEY_F3),
    row(118, Qt::Key_F4, XKB_KEY_F4),
    row(96, Qt::Key_F5, XKB_KEY_F5),
    row(97, Qt::Key_F6, XKB_KEY_F6),
    row(98, Qt::Key_F7, XKB_KEY_F7),
    row(100, Qt::Key_F8, XKB_KEY_F8),
    row(101, Qt::Key_F9, XKB_KEY_F9),
    row(109, Qt::Key_F10, XKB_KEY_F10),
    row(103, Qt::Key_F11, XKB_KEY_F11),
    row(111, Qt::Key_F12, XKB_KEY_F12),
    row(105, Qt::Key_Print, XKB_KEY_Print),
    row(107, Qt::Key_ScrollLock, XKB_KEY_Scroll_Lock),
    row(113, Qt::Key_Pause, XKB_KEY_Pause),
    // Navigation block.
    row(114, Qt::Key_Insert, XKB_KEY_Insert),
    row(115, Qt::Key_Home, XKB_KEY_Home),
    row(116, Qt::Key_PageUp, XKB_KEY_Prior),
    row(117, Qt::Key_Delete, XKB_KEY_Delete),
    row(119, Qt::Key_End, XKB_KEY_End),
    row(121, Qt::Key_PageDown, XKB_KEY_Next),
    row(123, Qt::Key_Left, XKB_KEY_Left),
    row(124, Qt::Key_Right, XKB_KEY_Right),
    row(125, Qt::Key_Down, XKB_KEY_Down),
    row(126, Qt::Key_Up, XKB_KEY_Up),
    // Numeric pad.
    pad(71, Qt::Key_NumLock, XKB_KEY_Num_Lock),
    pad(75, Qt::Key_Slash, XKB_KEY_KP_Divide),
    pad(67, Qt::Key_Asterisk, XKB_KEY_KP_Multiply),
    pad(78, Qt::Key_Minus, XKB_KEY_KP_Subtract),
    pad(69, Qt::Key_Plus, XKB_KEY_KP_Add),
    pad(76, Qt::Key_Enter, XKB_KEY_KP_Enter),
    pad(65, Qt::Key_Period, XKB_KEY_KP_Decimal),
    pad(82, Qt::Key_0, XKB_KEY_KP_0),
    pad(83, Qt::Key_1, XKB_KEY_KP_1),
    pad(84, Qt::Key_2, XKB_KEY_KP_2),
    pad(85, Qt::Key_3, XKB_KEY_KP_3),
    pad(86, Qt::Key_4, XKB_KEY_KP_4),
    pad(87, Qt::Key_5, XKB_KEY_KP_5),
    pad(88, Qt::Key_6, XKB_KEY_KP_6),
    pad(89, Qt::Key_7, XKB_KEY_KP_7),
    pad(91, Qt::Key_8, XKB_KEY_KP_8),
    pad(92, Qt::Key_9, XKB_KEY_KP_9),
};

struct Alias {
    std::uint32_t key;  // Qt key or keysym
    int macKeyCode;
};

// What Qt reports for a key with Shift held (US layout), and keys Qt names twice.
constexpr std::array kQtAliases = {
    Alias{Qt::Key_Exclam, 18},     Alias{Qt::Key_At, 19},         Alias{Qt::Key_NumberSign, 20},
    Alias{Qt::Key_Dollar, 21},     Alias{Qt::Key_Percent, 23},    Alias{Qt::Key_AsciiCircum, 22},
    Alias{Qt::Key_Ampersand, 26},  Alias{Qt::Key_Asterisk, 28},   Alias{Qt::Key_ParenLeft, 25},
    Alias{Qt::Key_ParenRight, 29}, Alias{Qt::Key_Underscore, 27}, Alias{Qt::Key_Plus, 24},
    Alias{Qt::Key_BraceLeft, 33},  Alias{Qt::Key_BraceRight, 30}, Alias{Qt::Key_Bar, 42},
    Alias{Qt::Key_Colon, 41},      Alias{Qt::Key_QuoteDbl, 39},   Alias{Qt::Key_AsciiTilde, 50},
    Alias{Qt::Key_Less, 43},       Alias{Qt::Key_Greater, 47},    Alias{Qt::Key_Question, 44},
    Alias{Qt::Key_Backtab, 48},    Alias{Qt::Key_Super_L, 55},    Alias{Qt::Key_Super_R, 54},
    Alias{Qt::Key_AltGr, 61},      Alias{Qt::Key_Enter, 76},      Alias{Qt::Key_SysReq, 105},
    Alias{Qt::Key_Help, 114},      Alias{Qt::Key_Clear, 71},
};

// The pad's keys with Num Lock off: Qt names the navigation key and marks it as a pad key.
constexpr std::array kQtPadAliases = {
    Alias{Qt::Key_Insert, 82},   Alias{Qt::Key_End, 83},    Alias{Qt::Key_Down, 84},
    Alias{Qt::Key_PageDown, 85}, Alias{Qt::Key_Left, 86},   Alias{Qt::Key_Clear, 87},
    Alias{Qt::Key_Right, 88},    Alias{Qt::Key_Home, 89},   Alias{Qt::Key_Up, 91},
    Alias{Qt::Key_PageUp, 92},   Alias{Qt::Key_Delete, 65},
};

constexpr std::array kKeysymAliases = {
    Alias{XKB_KEY_exclam, 18},
    Alias{XKB_KEY_at, 19},
    Alias{XKB_KEY_numbersign, 20},
    Alias{XKB_KEY_dollar, 21},
    Alias{XKB_KEY_percent, 23},
    Alias{XKB_KEY_asciicircum, 22},
    Alias{XKB_KEY_ampersand, 26},
    Alias{XKB_KEY_asterisk, 28},
    Alias{XKB_KEY_parenleft, 25},
    Alias{XKB_KEY_parenright, 29},
    Alias{XKB_KEY_underscore, 27},
    Alias{XKB_KEY_plus, 24},
    Alias{XKB_KEY_braceleft, 33},
    Alias{XKB_KEY_braceright, 30},
    Alias{XKB_KEY_bar, 42},
    Alias{XKB_KEY_colon, 41},
    Alias{XKB_KEY_quotedbl, 39},
    Alias{XKB_KEY_asciitilde, 50},
    Alias{XKB_KEY_less, 43},
    Alias{XKB_KEY_greater, 47},
    Alias{XKB_KEY_question, 44},
    Alias{XKB_KEY_ISO_Left_Tab, 48},
    Alias{XKB_KEY_Meta_L, 55},
    Alias{XKB_KEY_Meta_R, 54},
    Alias{XKB_KEY_ISO_Level3_Shift, 61},
    Alias{XKB_KEY_Sys_Req, 105},
    Alias{XKB_KEY_Break, 113},
    Alias{XKB_KEY_Help, 114},
    Alias{XKB_KEY_Clear, 71},
    // The pad's keys with Num Lock off.
    Alias{XKB_KEY_KP_Insert, 82},
    Alias{XKB_KEY_KP_End, 83},
    Alias{XKB_KEY_KP_Down, 84},
    Alias{XKB_KEY_KP_Next, 85},
    Alias{XKB_KEY_KP_Left, 86},
    Alias{XKB_KEY_KP_Begin, 87},
    Alias{XKB_KEY_KP_Right, 88},
    Alias{XKB_KEY_KP_Home, 89},
    Alias{XKB_KEY_KP_Up, 91},
    Alias{XKB_KEY_KP_Prior, 92},
    Alias{XKB_KEY_KP_Delete, 65},
};

const KeyRow* findRow(int macKeyCode) {
    for (const KeyRow& r : kKeys) {
        if (r.macKeyCode == macKeyCode) {
            return &r;
        }
    }
    return nullptr;
}

}  // namespace

const KeyRow* keyTable(int* count) {
    *count = int(kKeys.size());
    return kKeys.data();
}

std::optional<int> macKeyCodeFromQtKey(int qtKey, Qt::KeyboardModifiers modifiers) {
    if (qtKey == 0) {
        return std::nullopt;
    }
    const bool keypad = modifiers.testFlag(Qt::KeypadModifier);
    for (const KeyRow& r : kKeys) {
        if (r.qtKey == qtKey && r.keypad == keypad) {
            return r.macKeyCode;
        }
    }
    if (keypad) {
        for (const Alias& a : kQtPadAliases) {
            if (int(a.key) == qtKey) {
                return a.macKeyCode;
            }
        }
    }
    // Qt marks Num Lock and Enter as pad keys or not depending on the platform plugin.
    for (const KeyRow& r : kKeys) {
        if (r.qtKey == qtKey) {
            return r.macKeyCode;
        }
    }
    for (const Alias& a : kQtAliases) {
        if (int(a.key) == qtKey) {
            return a.macKeyCode;
        }
    }
    return std::nullopt;
}

std::optional<int> macKeyCodeFromKeysym(std::uint32_t keysym) {
    if (keysym == 0) {
        return std::nullopt;
    }
    // Letters with Shift or Caps Lock are the same key.
    if (keysym >= XKB_KEY_A && keysym <= XKB_KEY_Z) {
        keysym = keysym - XKB_KEY_A + XKB_KEY_a;
    }
    for (const KeyRow& r : kKeys) {
        if (r.keysym == keysym) {
            return r.macKeyCode;
        }
    }
    for (const Alias& a : kKeysymAliases) {
        if (a.key == keysym) {
            return a.macKeyCode;
        }
    }
    return std::nullopt;
}

std::optional<std::pair<int, bool>> qtKeyFromMacKeyCode(int macKeyCode) {
    const KeyRow* r = findRow(macKeyCode);
    if (!r || r->qtKey == 0) {
        return std::nullopt;
    }
    return std::make_pair(r->qtKey, r->keypad);
}

std::optional<std::uint32_t> keysymFromMacKeyCode(int macKeyCode) {
    const KeyRow* r = findRow(macKeyCode);
    if (!r || r->keysym == 0) {
        return std::nullopt;
    }
    return r->keysym;
}

std::uint32_t maskFromQtModifiers(Qt::KeyboardModifiers modifiers) {
    std::uint32_t mask = 0;
    if (modifiers.testFlag(Qt::ShiftModifier)) {
        mask |= kShiftMask;
    }
    if (modifiers.testFlag(Qt::ControlModifier)) {
        mask |= kControlMask;
    }
    if (modifiers.testFlag(Qt::AltModifier)) {
        mask |= kOptionMask;
    }
    if (modifiers.testFlag(Qt::MetaModifier)) {
        mask |= kCommandMask;
    }
    return mask;
}

Qt::KeyboardModifiers qtModifiersFromMask(std::uint32_t mask) {
    Qt::KeyboardModifiers modifiers;
    modifiers.setFlag(Qt::ShiftModifier, mask & kShiftMask);
    modifiers.setFlag(Qt::ControlModifier, mask & kControlMask);
    modifiers.setFlag(Qt::AltModifier, mask & kOptionMask);
    modifiers.setFlag(Qt::MetaModifier, mask & kCommandMask);
    return modifiers;
}

QString modifierDisplayText(std::uint32_t mask) {
    const auto field = [mask](std::uint32_t bit, char16_t glyph) {
        return (mask & bit) ? QString(QChar(glyph)) : QString();
    };
    return QStringList{field(kControlMask, u'\u2303'), field(kOptionMask, u'\u2325'),
                       field(kShiftMask, u'\u21E7'), field(kCommandMask, u'\u2318')}
        .join(QLatin1Char(' '));
}

std::optional<SpecialKey> specialKey(int macKeyCode) {
    struct Row {
        int code;
        const char16_t* plain;
        char16_t menu;
    };
    static constexpr Row kRows[] = {
        {122, u"F1", 0xF704},     {120, u"F2", 0xF705},     {99, u"F3", 0xF706},
        {118, u"F4", 0xF707},     {96, u"F5", 0xF708},      {97, u"F6", 0xF709},
        {98, u"F7", 0xF70A},      {100, u"F8", 0xF70B},     {101, u"F9", 0xF70C},
        {109, u"F10", 0xF70D},    {103, u"F11", 0xF70E},    {111, u"F12", 0xF70F},
        {105, u"F13", 0xF710},    {107, u"F14", 0xF711},    {113, u"F15", 0xF712},
        {106, u"F16", 0xF713},    {64, u"F17", 0xF714},     {79, u"F18", 0xF715},
        {80, u"F19", 0xF716},     {90, u"F20", 0xF717},     {51, u"\u232B", 0x0008},
        {117, u"\u2326", 0x007F}, {71, u"\u2327", 0xF739},  {123, u"\u2190", 0xF702},
        {124, u"\u2192", 0xF703}, {126, u"\u2191", 0xF700}, {125, u"\u2193", 0xF701},
        {119, u"\u2198", 0xF72B}, {115, u"\u2196", 0xF729}, {53, u"\u238B", 0x001B},
        {121, u"\u21DF", 0xF72D}, {116, u"\u21DE", 0xF72C}, {36, u"\u21A9", 0x000D},
        {76, u"\u2305", 0x0003},  {48, u"\u21E5", 0x0009},  {114, u"?\u20DD", 0xF746},
    };
    for (const Row& r : kRows) {
        if (r.code == macKeyCode) {
            return SpecialKey{QString::fromUtf16(r.plain), QString(QChar(r.menu))};
        }
    }
    return std::nullopt;
}

bool isKeyCodeSpecial(int macKeyCode) {
    return specialKey(macKeyCode).has_value();
}

}  // namespace ShortCutKeys
