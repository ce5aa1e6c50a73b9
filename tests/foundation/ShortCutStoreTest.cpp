// The two key stores under every key path: the mode-change hot key and the function-key
// shortcuts, and the one translation between the desktop's keys and the stored key model.
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include <QTemporaryDir>
#include <set>

#include "FoundationTestSupport.h"
#include "foundation/FunctionKeyShortcutStore.h"
#include "foundation/NotificationCenter.h"
#include "foundation/PhoneKeyDefaults.h"
#include "foundation/ShortCutKeys.h"
#include "foundation/ShortCutRecorderStore.h"

namespace {

using namespace ShortCutKeys;

class StoreFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ensureTestApp();
        settings = std::make_unique<Settings>(dir.filePath(QStringLiteral("settings.conf")));
        observer = NotificationCenter::defaultCenter().addObserver(
            QLatin1String(ShortCutRecorderStore::kUpdateMenuNotification),
            [this](const Notification&) { ++menuUpdates; });
    }
    void TearDown() override { NotificationCenter::defaultCenter().removeObserver(observer); }

    QTemporaryDir dir;
    std::unique_ptr<Settings> settings;
    NotificationCenter::ObserverId observer = 0;
    int menuUpdates = 0;
};

// ---- hot-key store ----

enum class Stored { Nothing, Default, Removed, NoModifierKey, CommandShiftK };

struct HotKeyCase {
    const char* name;
    Stored stored;
    int keyCode;
    std::uint32_t mask;
    bool registered;
};

class HotKeyStoreTest : public StoreFixture, public ::testing::WithParamInterface<HotKeyCase> {
protected:
    void store(Stored what) {
        switch (what) {
            case Stored::Nothing:
                break;
            case Stored::Default:
                ShortCutRecorderStore::getDefaultShortCut(false, *settings);
                break;
            case Stored::Removed:
                ShortCutRecorderStore::getDefaultShortCut(false, *settings);
                ShortCutRecorderStore::removeShortCut(*settings);
                break;
            case Stored::NoModifierKey:
                // What an older file or the single-key button leaves: a key without a modifier.
                settings->setValue(ShortCutRecorderStore::kKeyCodeKey, 48);
                settings->setValue(ShortCutRecorderStore::kModifierKey, 0);
                settings->setValue(ShortCutRecorderStore::kVisualizeKey, QString(QChar(0x21E5)));
                settings->setValue(ShortCutRecorderStore::kMenuApplyKey, QString(QChar(0x0009)));
                break;
            case Stored::CommandShiftK:
                ShortCutRecorderStore::saveShortCut({40, int(kCommandMask | kShiftMask), "K", "k"},
                                                    *settings);
                break;
        }
    }
};

TEST_P(HotKeyStoreTest, AnswersWhetherTheKeyBelongsToTheDesktop) {
    const HotKeyCase& c = GetParam();
    store(c.stored);
    EXPECT_EQ(ShortCutRecorderStore::isRegisteredShortCut(c.keyCode, c.mask, *settings), c.registered);
}

constexpr std::uint32_t kCapsLock = 0x10000;
constexpr std::uint32_t kNumericPad = 0x200000;

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, HotKeyStoreTest,
    ::testing::Values(
        HotKeyCase{"NothingStoredControlTab", Stored::Nothing, 48, kControlMask, false},
        HotKeyCase{"NothingStoredCommandQ", Stored::Nothing, 12, kCommandMask, true},
        HotKeyCase{"NothingStoredCommandComma", Stored::Nothing, 43, kCommandMask, true},
        HotKeyCase{"DefaultControlTab", Stored::Default, 48, kControlMask, true},
        HotKeyCase{"DefaultControlShiftTab", Stored::Default, 48, kControlMask | kShiftMask, false},
        HotKeyCase{"DefaultPlainTab", Stored::Default, 48, 0, false},
        HotKeyCase{"DefaultControlA", Stored::Default, 0, kControlMask, false},
        HotKeyCase{"CommandShiftQIsNotReserved", Stored::Default, 12, kCommandMask | kShiftMask, false},
        HotKeyCase{"CommandQWithCapsLockFiltered", Stored::Default, 12,
                   ShortCutRecorderStore::getFilteredModifierFromCocoaFlags(kCommandMask | kCapsLock |
                                                                            kNumericPad | 0x8),
                   true},
        HotKeyCase{"ControlQIsNotReserved", Stored::Default, 12, kControlMask, false},
        HotKeyCase{"RemovedControlTab", Stored::Removed, 48, kControlMask, false},
        HotKeyCase{"RemovedCommandQ", Stored::Removed, 12, kCommandMask, true},
        HotKeyCase{"NoModifierTab", Stored::NoModifierKey, 48, 0, false},
        HotKeyCase{"NoModifierControlTab", Stored::NoModifierKey, 48, kControlMask, false},
        HotKeyCase{"SavedCommandShiftK", Stored::CommandShiftK, 40, kCommandMask | kShiftMask, true},
        HotKeyCase{"SavedKeyReplacedDefault", Stored::CommandShiftK, 48, kControlMask, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct DisplayCase {
    const char* name;
    Stored stored;
    QString text;
};

class HotKeyDisplayTest : public HotKeyStoreTest {};

TEST_F(HotKeyDisplayTest, ShowsTheStoredKeyWithGlyphsInControlOptionShiftCommandOrder) {
    const QString tab = QString(QChar(0x21E5));
    const DisplayCase cases[] = {
        {"nothing stored shows the default", Stored::Nothing, QStringLiteral("\u2303   + ") + tab},
        {"default", Stored::Default, QStringLiteral("\u2303   + ") + tab},
        {"removed", Stored::Removed, QString()},
        {"key without modifier is no hot key", Stored::NoModifierKey, QString()},
        {"shift and command", Stored::CommandShiftK, QStringLiteral("  \u21E7 \u2318+ K")},
    };
    for (const DisplayCase& c : cases) {
        SCOPED_TRACE(c.name);
        settings = std::make_unique<Settings>(dir.filePath(QStringLiteral("%1.conf").arg(int(c.stored))));
        store(c.stored);
        EXPECT_EQ(ShortCutRecorderStore::getCurrentShortCutString(*settings), c.text);
    }
    EXPECT_EQ(modifierDisplayText(kControlMask | kOptionMask | kShiftMask | kCommandMask),
              QStringLiteral("\u2303 \u2325 \u21E7 \u2318"));
    EXPECT_EQ(modifierDisplayText(kOptionMask), QStringLiteral(" \u2325  "));
}

TEST_F(StoreFixture, DefaultIsWrittenOnlyWhenAskedAndReplacesASavedKey) {
    const ShortCutRecord expected{48, int(kControlMask), QString(QChar(0x21E5)), QString(QChar(0x0009))};
    EXPECT_EQ(ShortCutRecorderStore::getDefaultShortCut(true, *settings), expected);
    EXPECT_FALSE(settings->hasUserValue(ShortCutRecorderStore::kMenuApplyKey));
    EXPECT_FALSE(ShortCutRecorderStore::currentShortCut(*settings));

    ShortCutRecorderStore::saveShortCut({40, int(kCommandMask), "K", "k"}, *settings);
    EXPECT_EQ(ShortCutRecorderStore::getDefaultShortCut(false, *settings), expected);
    EXPECT_EQ(ShortCutRecorderStore::currentShortCut(*settings), expected);
    // Written to the file, not only held in memory.
    Settings reread(settings->filePath());
    EXPECT_EQ(reread.integerForKey(ShortCutRecorderStore::kKeyCodeKey), 48);
    EXPECT_EQ(reread.integerForKey(ShortCutRecorderStore::kModifierKey), int(kControlMask));
    EXPECT_EQ(reread.stringForKey(ShortCutRecorderStore::kMenuApplyKey), QString(QChar(0x0009)));
}

TEST_F(StoreFixture, SavingAndRemovingTellTheMenusAndKeepTheRemovalMarker) {
    ASSERT_EQ(ShortCutRecorderStore::saveShortCut({40, int(kCommandMask), "K", "k"}, *settings),
              ShortCutRecorderStore::SaveResult::Saved);
    EXPECT_EQ(menuUpdates, 1);

    ShortCutRecorderStore::removeShortCut(*settings);
    EXPECT_EQ(menuUpdates, 2);
    EXPECT_FALSE(settings->hasUserValue(ShortCutRecorderStore::kKeyCodeKey));
    EXPECT_FALSE(settings->hasUserValue(ShortCutRecorderStore::kModifierKey));
    EXPECT_FALSE(settings->hasUserValue(ShortCutRecorderStore::kVisualizeKey));
    EXPECT_EQ(settings->stringForKey(ShortCutRecorderStore::kMenuApplyKey), QStringLiteral("UserDeleted"));
    EXPECT_FALSE(ShortCutRecorderStore::isRegisteredShortCut(40, kCommandMask, *settings));
}

TEST_F(StoreFixture, AKeyWithoutModifierIsStoredAsNoHotKeyAndSaidSo) {
    ShortCutRecorderStore::getDefaultShortCut(false, *settings);
    // The single-key button's record has no modifier; a caps-lock bit alone is no modifier either.
    for (const ShortCutRecord& record :
         {ShortCutRecord{0, std::nullopt, "A", "a"}, ShortCutRecord{0, 0x10000, "A", "a"}}) {
        EXPECT_EQ(ShortCutRecorderStore::saveShortCut(record, *settings),
                  ShortCutRecorderStore::SaveResult::StoredAsNoHotKey);
        EXPECT_EQ(settings->stringForKey(ShortCutRecorderStore::kMenuApplyKey),
                  QStringLiteral("UserDeleted"));
        EXPECT_EQ(ShortCutRecorderStore::getCurrentShortCutString(*settings), QString());
        EXPECT_FALSE(ShortCutRecorderStore::isRegisteredShortCut(0, 0, *settings));
        EXPECT_FALSE(ShortCutRecorderStore::isRegisteredShortCut(48, kControlMask, *settings));
    }
}

TEST_F(StoreFixture, QtKeyEventsAreAskedThroughTheTranslation) {
    ShortCutRecorderStore::getDefaultShortCut(false, *settings);
    EXPECT_TRUE(ShortCutRecorderStore::isRegisteredQtShortCut(Qt::Key_Tab, Qt::ControlModifier, *settings));
    // Qt reports Control+Shift+Tab as Backtab: still the Tab key, with Shift held.
    EXPECT_FALSE(ShortCutRecorderStore::isRegisteredQtShortCut(
        Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, *settings));
    // The Command position is Super (Meta); Control+Q is the desktop's own, not a reserved key.
    EXPECT_TRUE(ShortCutRecorderStore::isRegisteredQtShortCut(Qt::Key_Q, Qt::MetaModifier, *settings));
    EXPECT_TRUE(ShortCutRecorderStore::isRegisteredQtShortCut(
        Qt::Key_Comma, Qt::MetaModifier | Qt::KeypadModifier, *settings));
    EXPECT_FALSE(ShortCutRecorderStore::isRegisteredQtShortCut(Qt::Key_Q, Qt::ControlModifier, *settings));
    EXPECT_FALSE(ShortCutRecorderStore::isRegisteredQtShortCut(Qt::Key_unknown, Qt::MetaModifier, *settings));
}

// ---- key translation ----

TEST(ShortCutKeysTest, EveryPcKeyHasOneCodeAndTranslatesBothWays) {
    int count = 0;
    const KeyRow* rows = keyTable(&count);
    std::set<int> codes;
    std::set<std::uint32_t> keysyms;
    for (int i = 0; i < count; ++i) {
        const KeyRow& r = rows[i];
        SCOPED_TRACE(r.macKeyCode);
        EXPECT_TRUE(codes.insert(r.macKeyCode).second) << "two rows for one code";
        if (r.keysym != 0) {
            EXPECT_TRUE(keysyms.insert(r.keysym).second);
            EXPECT_EQ(macKeyCodeFromKeysym(r.keysym), r.macKeyCode);
            EXPECT_EQ(keysymFromMacKeyCode(r.macKeyCode), r.keysym);
        }
        if (r.qtKey != 0) {
            const auto qt = qtKeyFromMacKeyCode(r.macKeyCode);
            ASSERT_TRUE(qt);
            EXPECT_EQ(qt->first, r.qtKey);
            EXPECT_EQ(qt->second, r.keypad);
            // The right-hand modifiers share the left ones' Qt key; the left one answers.
            const int left =
                macKeyCodeFromQtKey(r.qtKey, r.keypad ? Qt::KeypadModifier : Qt::NoModifier).value_or(-1);
            const bool rightModifier =
                r.macKeyCode == 54 || r.macKeyCode == 60 || r.macKeyCode == 61 || r.macKeyCode == 62;
            EXPECT_EQ(left, rightModifier ? left : r.macKeyCode);
        }
    }
    // A 105-key PC keyboard: every position has a row (the stored codes of the original extended
    // keyboard for the keys of the same place).
    const std::set<int> pcKeyboard = {
        53,  122, 120, 99,  118, 96,  97,  98,  100, 101, 109, 103, 111, 105, 107, 113,       // top row
        50,  18,  19,  20,  21,  23,  22,  26,  28,  25,  29,  27,  24,  51,                  // digits
        48,  12,  13,  14,  15,  17,  16,  32,  34,  31,  35,  33,  30,  42,                  // Q row
        57,  0,   1,   2,   3,   5,   4,   38,  40,  37,  41,  39,  36,                       // A row
        56,  10,  6,   7,   8,   9,   11,  45,  46,  43,  47,  44,  60,                       // Z row
        59,  55,  58,  49,  61,  54,  110, 62,                                                // bottom row
        114, 115, 116, 117, 119, 121, 123, 124, 125, 126,                                     // navigation
        71,  75,  67,  78,  89,  91,  92,  69,  86,  87,  88,  83,  84,  85,  76,  82,  65};  // pad
    EXPECT_EQ(pcKeyboard.size(), 105u);
    for (int code : pcKeyboard) {
        EXPECT_TRUE(codes.count(code)) << code;
    }
}

TEST(ShortCutKeysTest, ShiftedSymbolsAndPadKeysGiveTheKeyThatMakesThem) {
    struct Case {
        int qtKey;
        Qt::KeyboardModifiers modifiers;
        std::uint32_t keysym;
        int code;
    };
    const Case cases[] = {
        {Qt::Key_A, Qt::ShiftModifier, XKB_KEY_A, 0},
        {Qt::Key_Exclam, Qt::ShiftModifier, XKB_KEY_exclam, 18},
        {Qt::Key_ParenRight, Qt::ShiftModifier, XKB_KEY_parenright, 29},
        {Qt::Key_Question, Qt::ShiftModifier, XKB_KEY_question, 44},
        {Qt::Key_AsciiTilde, Qt::ShiftModifier, XKB_KEY_asciitilde, 50},
        {Qt::Key_Backtab, Qt::ShiftModifier, XKB_KEY_ISO_Left_Tab, 48},
        {Qt::Key_Return, {}, XKB_KEY_Return, 36},
        {Qt::Key_Enter, Qt::KeypadModifier, XKB_KEY_KP_Enter, 76},
        {Qt::Key_5, Qt::KeypadModifier, XKB_KEY_KP_5, 87},
        {Qt::Key_5, {}, XKB_KEY_5, 23},
        {Qt::Key_Minus, Qt::KeypadModifier, XKB_KEY_KP_Subtract, 78},
        {Qt::Key_Home, Qt::KeypadModifier, XKB_KEY_KP_Home, 89},
        {Qt::Key_Home, {}, XKB_KEY_Home, 115},
        {Qt::Key_Delete, Qt::KeypadModifier, XKB_KEY_KP_Delete, 65},
        {Qt::Key_Meta, Qt::MetaModifier, XKB_KEY_Super_L, 55},
        {Qt::Key_Super_R, Qt::MetaModifier, XKB_KEY_Super_R, 54},
        {Qt::Key_AltGr, {}, XKB_KEY_ISO_Level3_Shift, 61},
        {Qt::Key_Insert, {}, XKB_KEY_Insert, 114},
        {Qt::Key_Print, {}, XKB_KEY_Print, 105},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(macKeyCodeFromQtKey(c.qtKey, c.modifiers), c.code);
        EXPECT_EQ(macKeyCodeFromKeysym(c.keysym), c.code);
    }
    EXPECT_FALSE(macKeyCodeFromQtKey(Qt::Key_unknown));
    EXPECT_FALSE(macKeyCodeFromQtKey(0));
    EXPECT_FALSE(macKeyCodeFromKeysym(XKB_KEY_Cyrillic_a));
    EXPECT_FALSE(qtKeyFromMacKeyCode(10));  // the ISO key has only its position
    EXPECT_FALSE(qtKeyFromMacKeyCode(200));
}

TEST(ShortCutKeysTest, ModifiersTranslateWithSuperAsTheCommandPosition) {
    struct Case {
        Qt::KeyboardModifiers qt;
        std::uint32_t mask;
    };
    const Case cases[] = {
        {Qt::ShiftModifier, kShiftMask},
        {Qt::ControlModifier, kControlMask},
        {Qt::AltModifier, kOptionMask},
        {Qt::MetaModifier, kCommandMask},
        {Qt::ControlModifier | Qt::MetaModifier | Qt::ShiftModifier | Qt::AltModifier, kModifierFilter},
        {Qt::NoModifier, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(maskFromQtModifiers(c.qt), c.mask);
        EXPECT_EQ(qtModifiersFromMask(c.mask), c.qt);
    }
    EXPECT_EQ(maskFromQtModifiers(Qt::KeypadModifier | Qt::GroupSwitchModifier | Qt::ControlModifier),
              kControlMask);
    EXPECT_EQ(qtModifiersFromMask(0x10000 | 0x8 | kShiftMask), Qt::ShiftModifier);
}

TEST(ShortCutKeysTest, SpecialKeysHaveFixedTextsAndMenuCharacters) {
    struct Case {
        int code;
        QString plain;
        char16_t menu;
    };
    const Case cases[] = {
        {122, "F1", 0xF704},    {111, "F12", 0xF70F},     {90, "F20", 0xF717},     {48, "\u21E5", 0x0009},
        {51, "\u232B", 0x0008}, {117, "\u2326", 0x007F},  {53, "\u238B", 0x001B},  {36, "\u21A9", 0x000D},
        {76, "\u2305", 0x0003}, {114, "?\u20DD", 0xF746}, {126, "\u2191", 0xF700}, {121, "\u21DF", 0xF72D},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const auto special = specialKey(c.code);
        ASSERT_TRUE(special);
        EXPECT_EQ(special->plainText, c.plain);
        EXPECT_EQ(special->menuCharacter, QString(QChar(c.menu)));
    }
    for (int code : {0, 12, 49, 110, 10}) {
        EXPECT_FALSE(isKeyCodeSpecial(code)) << code;
    }
}

// ---- function-key store ----

class FunctionKeyStoreTest : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        listener = FunctionKeyShortcutStore::addReloadListener([this] {
            ++reloads;
            // What the key paths' scan-code table does on a reload: read F1 to F12 again.
            f5SeenAtReload = FunctionKeyShortcutStore::functionKeyCode(5, *settings);
        });
    }
    void TearDown() override {
        FunctionKeyShortcutStore::removeReloadListener(listener);
        StoreFixture::TearDown();
    }
    // Everything the store could hold, as a first state.
    void fill() {
        for (const QString& key : FunctionKeyShortcutStore::hotKeySettingsKeys()) {
            settings->setValue(key, 115);
        }
        settings->setValue(FunctionKeyShortcutStore::TLEnableOrDisableKMS, -1);
        settings->setValue(FunctionKeyShortcutStore::TLEnableOrDisablePTL, -2);
        settings->setValue(QStringLiteral("IS_RECEIVED_NOTIFICATION"), true);
    }

    int listener = 0;
    int reloads = 0;
    int f5SeenAtReload = 0;
};

TEST_F(FunctionKeyStoreTest, WritesAndReadsUnderFixedKeys) {
    const QString kms = FunctionKeyShortcutStore::TLEnableOrDisableKMS;
    const QString ptl = FunctionKeyShortcutStore::TLEnableOrDisablePTL;
    const QString right = PhoneKeyDefaults::kRightMouseButtonKey;
    const QString wheel = PhoneKeyDefaults::kMouseWheelButtonKey;
    struct Case {
        const char* name;
        std::optional<ShortcutRecord> record;
        ShortcutRecord readBack;
        int reloads;
    };
    const Case cases[] = {
        {"no record clears the hot keys only, without a reload", std::nullopt, {{kms, -1}, {ptl, -2}}, 0},
        {"an empty record clears the toggles too", ShortcutRecord{}, {}, 1},
        {"a record replaces everything",
         ShortcutRecord{{"F5", 164}, {"F12", -2}, {right, 158}, {wheel, 127}},
         {{"F5", 164}, {"F12", -2}, {right, 158}, {wheel, 127}},
         1},
        {"toggles are written and read under the same keys",
         ShortcutRecord{{kms, -1}, {ptl, -2}, {"F1", -1}},
         {{kms, -1}, {ptl, -2}, {"F1", -1}},
         1},
        {"keys outside the store are not written",
         ShortcutRecord{{"F13", 143}, {"TLK_SETTING_RIGHT_MOUSE", 158}},
         {},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings =
            std::make_unique<Settings>(dir.filePath(QStringLiteral("%1.conf").arg(QLatin1String(c.name))));
        fill();
        reloads = 0;
        FunctionKeyShortcutStore::updateHotKeysWithRecorValue(c.record, *settings);
        EXPECT_EQ(FunctionKeyShortcutStore::getHotKeyRegistered(*settings), c.readBack);
        EXPECT_EQ(reloads, c.reloads);
        EXPECT_FALSE(settings->hasUserValue(QStringLiteral("F13")));
        EXPECT_TRUE(settings->boolForKey(QStringLiteral("IS_RECEIVED_NOTIFICATION")));
        // What was read back is what another process reads from the file.
        if (c.reloads) {
            EXPECT_EQ(FunctionKeyShortcutStore::getHotKeyRegistered(Settings(settings->filePath())),
                      c.readBack);
        }
    }
}

TEST_F(FunctionKeyStoreTest, KeyPathsSeeANewAssignmentAtTheReloadWithoutARestart) {
    FunctionKeyShortcutStore::updateHotKeysWithRecorValue(ShortcutRecord{{"F5", 164}}, *settings);
    EXPECT_EQ(f5SeenAtReload, 164);
    FunctionKeyShortcutStore::updateHotKeysWithRecorValue(ShortcutRecord{{"F5", 115}}, *settings);
    EXPECT_EQ(f5SeenAtReload, 115);
    FunctionKeyShortcutStore::updateHotKeysWithRecorValue(ShortcutRecord{}, *settings);
    EXPECT_EQ(f5SeenAtReload, 0);
    EXPECT_EQ(reloads, 3);

    // A removed listener is not called again.
    FunctionKeyShortcutStore::removeReloadListener(listener);
    FunctionKeyShortcutStore::updateHotKeysWithRecorValue(ShortcutRecord{{"F5", 164}}, *settings);
    EXPECT_EQ(reloads, 3);
}

TEST(FunctionKeyFunctionsTest, FunctionTableAgreesWithTheCodesTheKeyPathsSend) {
    ensureTestApp();
    struct Case {
        const char* key;
        int code;
    };
    const Case cases[] = {
        {"TLK_SETTING_SHOW_HIDE_STATUS_BAR", 143},
        {"TLK_SETTING_HOME", 172},
        {"TLK_SETTING_BACK", 158},
        {"TLK_SETTING_MENU", 127},
        {"TLK_SETTING_SEARCH", 217},
        {"TLK_SETTING_CALL", 169},
        {"TLK_SETTING_INTERNET", 150},
        {"TLK_SETTING_PLAY_PAUSE_MUSIC", 164},
        {"TLK_SETTING_PREV", 165},
        {"TLK_SETTING_NEXT", 163},
        {"TLK_SETTING_REWIND", 168},
        {"TLK_SETTING_FAST_FORWARD", 208},
        {"TLK_SETTING_VOLUME_UP", 115},
        {"TLK_SETTING_VOLUME_DOWN", 114},
        {"TLK_SETTING_ENABLE_DISABLE_KMS", -1},
        {"TLK_SETTING_ENABLE_DISABLE_PTL", -2},
    };
    const QMap<QString, int> mapping = FunctionKeyShortcutStore::getMappingFunctionViaScanCode();
    EXPECT_EQ(mapping.size(), int(std::size(cases)));
    for (const Case& c : cases) {
        const QString name = FunctionKeyShortcutStore::getFunctionName(c.code);
        ASSERT_FALSE(name.isEmpty()) << c.key;
        EXPECT_FALSE(name.contains(QLatin1Char(':'))) << c.key;
        EXPECT_EQ(mapping.value(name), c.code) << c.key;
    }
    EXPECT_EQ(FunctionKeyShortcutStore::getFunctionName(0), QString());
    EXPECT_EQ(FunctionKeyShortcutStore::getFunctionName(128), QString());
    // The first launch seeds the two mouse buttons with functions they may have.
    EXPECT_TRUE(
        FunctionKeyShortcutStore::isMouseButtonFunction(PhoneKeyDefaults::kRightMouseButtonFirstRunCode));
    EXPECT_TRUE(
        FunctionKeyShortcutStore::isMouseButtonFunction(PhoneKeyDefaults::kMouseWheelButtonFirstRunCode));
    EXPECT_FALSE(FunctionKeyShortcutStore::isMouseButtonFunction(-1));
}

}  // namespace
