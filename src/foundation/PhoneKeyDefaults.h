// The user defaults that store which phone key the mouse's right button and wheel button send.
//
// They are stored under these fixed keys, never under a translated text: a key that changes with
// the user's language would lose the choice at every language change. The first-launch page
// writes the first values; the keyboard/mouse channel and the settings window read and write
// the same keys through these names.
#pragma once

namespace PhoneKeyDefaults {

// Integer: the phone key code the right mouse button sends.
inline constexpr const char* kRightMouseButtonKey = "RightMouseButtonPhoneKey";
// Integer: the phone key code the wheel (middle) button sends.
inline constexpr const char* kMouseWheelButtonKey = "MouseWheelButtonPhoneKey";

// The phone's Back key and its Home key, the codes written on the first run.
inline constexpr int kRightMouseButtonFirstRunCode = 158;
inline constexpr int kMouseWheelButtonFirstRunCode = 172;

}  // namespace PhoneKeyDefaults
