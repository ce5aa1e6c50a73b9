// The single-key recorder button offscreen: which keys it takes and the records it hands on.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>

#include "settings/ShortCutButton.h"
#include "support/TestSupport.h"

namespace {

inline const bool kWidgetsTestApp = tvtest::wantWidgets();

struct RecordingDelegate : ShortCutRecorderDelegate {
    void ShortCutRecorderRecordValue(ShortCutRecorder*,
                                     const std::optional<ShortCutRecord>& record) override {
        ends.push_back(record);
    }
    void ShortCutButtonRecordValue(ShortCutButton*, const ShortCutRecord& record) override {
        keys.push_back(record);
    }
    std::vector<std::optional<ShortCutRecord>> ends;
    std::vector<ShortCutRecord> keys;
};

void press(QWidget& w, int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
           const QString& text = {}) {
    QKeyEvent down(QEvent::KeyPress, qtKey, modifiers, 0, 0, 0, text);
    QApplication::sendEvent(&w, &down);
}

class ShortCutButtonTest : public ::testing::Test {
protected:
    // The application exists before the first widget.
    QCoreApplication* app = ensureTestApp();
    ShortCutButton button;
    RecordingDelegate delegate;

    void SetUp() override {
        button.setDelegate(&delegate);
        button.resize(80, 40);
    }
};

// Every key is taken, without its modifiers, with its text and, for a special key, its menu
// character; the key shows in upper case.
TEST_F(ShortCutButtonTest, EveryKeyIsTakenAsARecordWithoutModifier) {
    button.setEnableButton(true);
    ASSERT_TRUE(button.startRecording());
    const struct {
        const char* name;
        int qtKey;
        Qt::KeyboardModifiers modifiers;
        QString text;
        ShortCutRecord record;
        QString shown;
    } cases[] = {
        {"A", Qt::Key_A, Qt::NoModifier, "a", {0, std::nullopt, "a", "a"}, "A"},
        {"Shift+A (the modifier is not part of it)",
         Qt::Key_A,
         Qt::ShiftModifier,
         "A",
         {0, std::nullopt, "a", "a"},
         "A"},
        {"F5", Qt::Key_F5, Qt::NoModifier, {}, {96, std::nullopt, "F5", QString(QChar(0xF708))}, "F5"},
        {"Escape (taken too)",
         Qt::Key_Escape,
         Qt::NoModifier,
         {},
         {53, std::nullopt, QString(QChar(0x238B)), QString(QChar(0x001B))},
         QString(QChar(0x238B))},
        {"Tab",
         Qt::Key_Tab,
         Qt::NoModifier,
         {},
         {48, std::nullopt, QString(QChar(0x21E5)), QString(QChar(0x0009))},
         QString(QChar(0x21E5))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegate.keys.clear();
        press(button, c.qtKey, c.modifiers, c.text);
        ASSERT_EQ(delegate.keys.size(), 1u);
        EXPECT_EQ(delegate.keys.front(), c.record);
        EXPECT_EQ(button.keyString()->text(), c.shown);
        // The button goes on recording, and the record is not kept as its own.
        EXPECT_TRUE(button.isRecording());
        EXPECT_FALSE(button.recordValue().has_value());
    }
    EXPECT_TRUE(delegate.ends.empty());
    // Recording ends as every recorder's does, reporting the button's own (unchanged) record.
    button.endRecording();
    ASSERT_EQ(delegate.ends.size(), 1u);
    EXPECT_FALSE(delegate.ends.front().has_value());
}

TEST_F(ShortCutButtonTest, ADisabledOrIdleButtonTakesNoKey) {
    press(button, Qt::Key_A, Qt::NoModifier, "a");  // enabled, not recording
    button.setEnableButton(true);
    press(button, Qt::Key_A, Qt::NoModifier, "a");
    button.setEnableButton(false);
    ASSERT_TRUE(button.startRecording());
    press(button, Qt::Key_A, Qt::NoModifier, "a");  // recording, not enabled
    EXPECT_TRUE(delegate.keys.empty());
    EXPECT_TRUE(button.keyString()->text().isEmpty());
    EXPECT_EQ(button.keyString()->palette().color(QPalette::WindowText), QColor(190, 190, 190));
    button.setEnableButton(true);
    EXPECT_EQ(button.keyString()->palette().color(QPalette::WindowText), QColor(Qt::black));
}

TEST_F(ShortCutButtonTest, ModifierChoicesGiveTheirMasks) {
    const QStringList items = ShortCutButton::getShortcutItems();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0], "None");
    const std::uint32_t masks[] = {0, 0x40000, 0x60000};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(items[i].toStdString());
        EXPECT_EQ(button.setRecordedModifier(items[i]), masks[i]);
        EXPECT_EQ(button.recordedModifier(), masks[i]);
    }
}

}  // namespace
