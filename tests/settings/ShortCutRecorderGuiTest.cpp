// The hot-key recorder with real key events: keys typed by xdotool on the test's own X server
// reach the control through the desktop, are recorded by position and shown in the layout's text.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QVBoxLayout>
#include <vector>

#include "foundation/ShortCutKeys.h"
#include "platform/KeyboardLayout.h"
#include "settings/ShortCutRecorder.h"
#include "support/PointerSupport.h"
#include "support/TestSupport.h"
#include "support/WindowWaits.h"

// Readable failures.
void PrintTo(const ShortCutRecord& r, std::ostream* os) {
    *os << "{" << r.keyCode << ", 0x" << std::hex << r.modifier.value_or(-1) << std::dec << ", \""
        << r.visualizeString.toStdString() << "\", U+" << std::hex
        << (r.menuApplyString.isEmpty() ? 0 : r.menuApplyString.at(0).unicode()) << std::dec << "}";
}

namespace {

inline const bool kWidgetsTestApp = tvtest::wantWidgets();

using namespace ShortCutKeys;

struct Delegate : ShortCutRecorderDelegate {
    void ShortCutRecorderRecordValue(ShortCutRecorder*,
                                     const std::optional<ShortCutRecord>& record) override {
        records.push_back(record);
    }
    std::vector<std::optional<ShortCutRecord>> records;
};

class RecorderGui : public ::testing::Test {
protected:
    void SetUp() override {
        ensureTestApp();
        windowOwner = std::make_unique<QWidget>();
        QWidget& window = *windowOwner;
        auto* layout = new QVBoxLayout(&window);
        other = new QLineEdit(&window);
        recorder = new ShortCutRecorder(&window);
        recorder->setMinimumSize(200, 28);
        layout->addWidget(other);
        layout->addWidget(recorder);
        recorder->setDelegate(&delegate);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(waitFor([&] { return window.isActiveWindow(); }));
    }

    // Clicks the control and waits until it records.
    void startByClick() {
        ASSERT_TRUE(waitFor([&] { return !recorder->isRecording(); }));
        ASSERT_TRUE(tvtest::clickOn(recorder, QPoint(20, recorder->height() / 2)));
        ASSERT_TRUE(waitFor([&] { return recorder->isRecording() && recorder->hasFocus(); }));
    }
    // Types keys and waits for the next report to the delegate.
    void typeAndWaitForReport(const QString& keys) {
        const size_t before = delegate.records.size();
        ASSERT_TRUE(tvtest::xdotool({"key", "--clearmodifiers", keys}));
        ASSERT_TRUE(waitFor([&] { return delegate.records.size() > before; })) << qPrintable(keys);
    }

    // The delegate outlives the window: closing the window ends a recording, which tells it.
    Delegate delegate;
    std::unique_ptr<QWidget> windowOwner;
    QLineEdit* other = nullptr;
    ShortCutRecorder* recorder = nullptr;
};

TEST_F(RecorderGui, RecordsTypedKeysByPositionWithTheLayoutsText) {
    struct Case {
        const char* typed;
        ShortCutRecord record;
    };
    const Case cases[] = {
        // The same record as the store's default.
        {"ctrl+Tab", {48, int(kControlMask), QString(QChar(0x21E5)), QString(QChar(0x0009))}},
        {"alt+a", {0, int(kOptionMask), "A", "a"}},
        {"ctrl+F5", {96, int(kControlMask), "F5", QString(QChar(0xF708))}},
        {"ctrl+shift+Home",
         {115, int(kControlMask | kShiftMask), QString(QChar(0x2196)), QString(QChar(0xF729))}},
        // Command+Shift+Q is no reserved key.
        {"super+shift+q", {12, int(kCommandMask | kShiftMask), "Q", "q"}},
        {"ctrl+shift+1", {18, int(kControlMask | kShiftMask), "1", "1"}},
        {"ctrl+KP_Enter", {76, int(kControlMask), QString(QChar(0x2305)), QString(QChar(0x0003))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        startByClick();
        typeAndWaitForReport(c.typed);
        EXPECT_EQ(delegate.records.back(), c.record);
        EXPECT_FALSE(recorder->isRecording());
        EXPECT_EQ(recorder->recordValue(), c.record);
    }
    EXPECT_EQ(delegate.records.size(), std::size(cases));
}

TEST_F(RecorderGui, RefusedKeysKeepRecordingAndEndingKeysKeepThePreviousRecord) {
    startByClick();
    typeAndWaitForReport("ctrl+Tab");
    const auto previous = delegate.records.back();
    ASSERT_TRUE(previous);

    // The reserved keys and keys without a modifier are refused; the next key with a modifier
    // is the one recorded, and it is the only report.
    startByClick();
    ASSERT_TRUE(tvtest::xdotool({"key", "--clearmodifiers", "super+q", "super+comma", "b"}));
    typeAndWaitForReport("ctrl+b");
    ASSERT_EQ(delegate.records.size(), 2u);
    EXPECT_EQ(delegate.records.back(), (ShortCutRecord{11, int(kControlMask), "B", "b"}));

    // Escape, Space and Delete end recording with the record unchanged, and still report it.
    for (const char* key : {"Escape", "space", "BackSpace"}) {
        SCOPED_TRACE(key);
        startByClick();
        typeAndWaitForReport(key);
        EXPECT_EQ(delegate.records.back(), (ShortCutRecord{11, int(kControlMask), "B", "b"}));
    }

    // Clicking the clear button while recording reports no record.
    startByClick();
    const QRect clear = recorder->clearButtonRect();
    ASSERT_TRUE(tvtest::clickOn(recorder, clear.center()));
    ASSERT_TRUE(waitFor([&] { return !recorder->isRecording(); }));
    EXPECT_EQ(delegate.records.back(), std::nullopt);
    EXPECT_EQ(recorder->recordValue(), std::nullopt);

    // Moving the focus away ends recording with the record kept.
    recorder->setRecordValue(*previous);
    startByClick();
    const size_t before = delegate.records.size();
    ASSERT_TRUE(tvtest::clickOn(other));
    ASSERT_TRUE(waitFor([&] { return delegate.records.size() > before; }));
    EXPECT_EQ(delegate.records.back(), previous);
}

TEST_F(RecorderGui, ShowsHeldModifiersWhileRecording) {
    startByClick();
    ASSERT_TRUE(tvtest::xdotool({"keydown", "Control_L"}));
    EXPECT_TRUE(waitFor([&] { return recorder->recordedModifier() == kControlMask; }));
    EXPECT_EQ(recorder->label(), QStringLiteral("\u2303   "));
    ASSERT_TRUE(tvtest::xdotool({"keydown", "Shift_L"}));
    EXPECT_TRUE(waitFor([&] { return recorder->recordedModifier() == (kControlMask | kShiftMask); }));
    ASSERT_TRUE(tvtest::xdotool({"keyup", "Shift_L"}));
    EXPECT_TRUE(waitFor([&] { return recorder->recordedModifier() == kControlMask; }));
    ASSERT_TRUE(tvtest::xdotool({"keyup", "Control_L"}));
    EXPECT_TRUE(waitFor([&] { return recorder->recordedModifier() == 0; }));
}

}  // namespace
