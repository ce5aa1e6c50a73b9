// The phone's scan codes of X keycodes: every key of a standard 105-key layout, the fixed
// exceptions (Super keys, keypad digits and point), the function keys read from the settings and
// re-read after a settings writer changed them, and the two classifications.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "foundation/ScanCode.h"
#include "foundation/Settings.h"

namespace {

struct Key {
    const char* name;
    quint32 keycode;
    qint32 scanCode;
};

// The evdev keycodes of a pc105 keyboard and what the phone expects for each.
const Key kStandardLayout[] = {
    {"Escape", 9, 1},
    {"1", 10, 2},
    {"2", 11, 3},
    {"9", 18, 10},
    {"0", 19, 11},
    {"minus", 20, 12},
    {"equal", 21, 13},
    {"BackSpace", 22, 14},
    {"Tab", 23, 15},
    {"q", 24, 16},
    {"w", 25, 17},
    {"p", 33, 25},
    {"bracketleft", 34, 26},
    {"bracketright", 35, 27},
    {"Return", 36, 28},
    {"Control_L", 37, 29},
    {"a", 38, 30},
    {"s", 39, 31},
    {"l", 46, 38},
    {"semicolon", 47, 39},
    {"apostrophe", 48, 40},
    {"grave", 49, 41},
    {"Shift_L", 50, 42},
    {"backslash", 51, 43},
    {"z", 52, 44},
    {"x", 53, 45},
    {"c", 54, 46},
    {"v", 55, 47},
    {"m", 58, 50},
    {"comma", 59, 51},
    {"period", 60, 52},
    {"slash", 61, 53},
    {"Shift_R", 62, 54},
    {"KP_Multiply", 63, 55},
    {"Alt_L", 64, 56},
    {"space", 65, 57},
    {"Caps_Lock", 66, 58},
    {"Num_Lock", 77, 69},
    {"Scroll_Lock", 78, 70},
    {"KP_7", 79, 8},
    {"KP_8", 80, 9},
    {"KP_9", 81, 10},
    {"KP_Subtract", 82, 74},
    {"KP_4", 83, 5},
    {"KP_5", 84, 6},
    {"KP_6", 85, 7},
    {"KP_Add", 86, 78},
    {"KP_1", 87, 2},
    {"KP_2", 88, 3},
    {"KP_3", 89, 4},
    {"KP_0", 90, 11},
    {"KP_Decimal", 91, 52},
    {"less", 94, 86},
    {"KP_Enter", 104, 96},
    {"Control_R", 105, 97},
    {"KP_Divide", 106, 98},
    {"Print", 107, 99},
    {"Alt_R", 108, 100},
    {"Home", 110, 102},
    {"Up", 111, 103},
    {"Prior", 112, 104},
    {"Left", 113, 105},
    {"Right", 114, 106},
    {"End", 115, 107},
    {"Down", 116, 108},
    {"Next", 117, 109},
    {"Insert", 118, 110},
    {"Delete", 119, 111},
    {"Pause", 127, 119},
    {"Super_L", 133, 0},
    {"Super_R", 134, 0},
    {"Menu", 135, 127},
    // No key below the evdev offset, none past the table.
    {"keycode 0", 0, 0},
    {"keycode 8", 8, 0},
    {"keycode 256", 256, 0},
    {"keycode 300", 300, 0},
};

class ScanCodeTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    void TearDown() override {
        Settings empty(dir_.filePath(QStringLiteral("empty.conf")));
        ScanCode::reloadFunctionKeys(empty);
    }
    QTemporaryDir dir_;
};

TEST_F(ScanCodeTest, EveryKeyOfAStandardLayoutGivesThePhonesCode) {
    Settings empty(dir_.filePath(QStringLiteral("empty.conf")));
    ScanCode::reloadFunctionKeys(empty);
    for (const auto& key : kStandardLayout) {
        EXPECT_EQ(ScanCode::scanCodeWithXKeycode(key.keycode), key.scanCode) << key.name;
    }
}

TEST_F(ScanCodeTest, FunctionKeysSendTheirSettingsAndFollowAReload) {
    Settings settings(dir_.filePath(QStringLiteral("keys.conf")));
    ScanCode::reloadFunctionKeys(settings);
    for (int f = 1; f <= 12; ++f) {
        EXPECT_EQ(ScanCode::scanCodeWithXKeycode(ScanCode::xKeycodeOfFunctionKey(f)), 0) << "F" << f;
    }
    settings.setValue(QStringLiteral("F5"), 63);
    settings.setValue(QStringLiteral("F11"), -1);  // the key that switches to this mode
    settings.setValue(QStringLiteral("F12"), -2);
    // The table keeps what it read until the writer asks for a reload.
    EXPECT_EQ(ScanCode::scanCodeWithXKeycode(71), 0);
    ScanCode::reloadFunctionKeys(settings);
    EXPECT_EQ(ScanCode::scanCodeWithXKeycode(71), 63);  // F5
    EXPECT_EQ(ScanCode::scanCodeWithXKeycode(95), -1);  // F11
    EXPECT_EQ(ScanCode::scanCodeWithXKeycode(96), -2);  // F12
    EXPECT_EQ(ScanCode::scanCodeWithXKeycode(67), 0);   // F1 unset
    settings.remove(QStringLiteral("F5"));
    ScanCode::reloadFunctionKeys(settings);
    EXPECT_EQ(ScanCode::scanCodeWithXKeycode(71), 0);
    EXPECT_EQ(ScanCode::functionKeySettingsKey(10), QStringLiteral("F10"));
    EXPECT_EQ(ScanCode::xKeycodeOfFunctionKey(0), 0u);
    EXPECT_EQ(ScanCode::xKeycodeOfFunctionKey(13), 0u);
}

// The raw keyboard's table, HID usage -> scan code, keeps the phone's own choices.
TEST(ScanCodeUsages, TheRawKeyboardsTableKeepsThePhonesChoices) {
    const struct {
        const char* name;
        quint32 usage;
        quint32 scanCode;
    } cases[] = {
        {"a", 0x04, 30},
        {"z", 0x1D, 44},
        {"1", 0x1E, 2},
        {"Return", 0x28, 28},
        {"Home", 0x4A, 65},
        {"End", 0x4D, 263},
        {"keypad 1", 0x59, 2},
        {"keypad 0", 0x62, 11},
        {"keypad dot", 0x63, 52},
        {"F12", 0x45, 88},
        {"Fn", 3, 464},
        {"left Super", 0xE3, 125},
        {"right Super", 0xE7, 125},
        {"right Alt", 0xE6, 100},
        {"non-US hash", 0x32, 0},
        {"rollover error", 1, 0},
        {"past the table", 300, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ScanCode::scanCodeWithUsage(c.usage), c.scanCode) << c.name;
    }
}

TEST(ScanCodeClassification, ModifiersAndClipboardLetters) {
    const struct {
        qint64 scanCode;
        bool modifier;
        bool clipLetter;
    } cases[] = {
        {29, true, false},  {42, true, false},  {54, true, false},  {56, true, false},  {58, true, false},
        {97, true, false},  {100, true, false}, {125, true, false}, {464, true, false}, {126, false, false},
        {30, false, true},  {44, false, true},  {45, false, true},  {46, false, true},  {47, false, true},
        {31, false, false}, {0, false, false},  {-1, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ScanCode::isModifierScanCode(c.scanCode), c.modifier) << c.scanCode;
        EXPECT_EQ(ScanCode::isClipNonModifierScanCode(c.scanCode), c.clipLetter) << c.scanCode;
    }
}

}  // namespace
