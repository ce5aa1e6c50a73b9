// Check box, radio matrix and switch.
#include <gtest/gtest.h>

#include <QThread>

#include "WidgetsTestSupport.h"
#include "widgets/MTCheckBox.h"

namespace {

class RecordingDelegate : public MTcheckBoxDelegate {
public:
    void checkBoxDidClick(bool checked) override { heard.append(checked); }
    QList<bool> heard;
};

class ToggleTest : public ::testing::Test {
protected:
    void SetUp() override { ensureApp(); }
};

TEST_F(ToggleTest, CheckBoxClickTellsTheDelegateOnceAfterTheRelease) {
    MTCheckBox box;
    box.resize(100, 18);
    RecordingDelegate delegate;
    box.setCheckBoxDelegate(&delegate);
    Pointer::enter(&box);
    Pointer::press(&box, QPointF(5, 5));
    EXPECT_TRUE(delegate.heard.isEmpty());
    Pointer::release(&box, QPointF(5, 5));
    EXPECT_EQ(delegate.heard, QList<bool>({true}));
    EXPECT_TRUE(box.checked());
    // Pressed, it shows the value it had before until the pointer leaves.
    EXPECT_EQ(box.cell()->checkBoxImageName(), "setting_check_button_off_press");
    EXPECT_LE(sampleDistance(renderOnWhite(&box), QRect(0, 1, 16, 16), "setting_check_button_off_press"), 8);
    Pointer::leave(&box);
    EXPECT_EQ(box.cell()->checkBoxImageName(), "setting_check_button_on");
}

TEST_F(ToggleTest, CheckBoxImageNames) {
    struct Case {
        bool checked;
        int state;
        const char* name;
    } cases[] = {{false, 0, "setting_check_button_off"},
                 {true, 0, "setting_check_button_on"},
                 {false, 1, "setting_check_button_off_over"},
                 {true, 2, "setting_check_button_off_press"},
                 {false, 2, "setting_check_button_on_press"},
                 {true, 3, "setting_check_button_on_dis"},
                 {true, 4, ""}};
    for (const Case& c : cases) {
        MTCheckBoxCell cell;
        cell.setChecked(c.checked);
        cell.setButtonState(c.state);
        EXPECT_EQ(cell.checkBoxImageName(), c.name) << c.checked << " " << c.state;
    }
}

TEST_F(ToggleTest, SettingTheSameValueInCodeStillTellsTheDelegate) {
    MTCheckBox box;
    RecordingDelegate delegate;
    box.setCheckBoxDelegate(&delegate);
    box.setChecked(false);
    box.setChecked(false);
    EXPECT_EQ(delegate.heard, QList<bool>({false, false}));
}

TEST_F(ToggleTest, DisabledCheckBoxDoesNotToggle) {
    MTCheckBox box;
    box.resize(100, 18);
    RecordingDelegate delegate;
    box.setCheckBoxDelegate(&delegate);
    box.setEnabled(false);
    Pointer::press(&box, QPointF(5, 5));
    Pointer::release(&box, QPointF(5, 5));
    EXPECT_TRUE(delegate.heard.isEmpty());
    EXPECT_FALSE(box.checked());
}

TEST_F(ToggleTest, RadioMatrixKeepsOneRowSelected) {
    MTMatrix matrix;
    matrix.resize(160, 66);
    matrix.addRow("USB");
    matrix.addRow("Wi-Fi");
    matrix.addRow("Hotspot");
    QList<int> actions;
    QObject::connect(&matrix, &MTMatrix::action, [&](int row) { actions << row; });
    EXPECT_EQ(matrix.selectedRow(), 0);
    Pointer::press(&matrix, QPointF(10, 30));
    Pointer::release(&matrix, QPointF(10, 30));
    Pointer::press(&matrix, QPointF(10, 50));
    EXPECT_EQ(matrix.selectedRow(), 2);
    EXPECT_EQ(actions, QList<int>({1, 2}));
    int on = 0;
    for (int row = 0; row < matrix.rowCount(); ++row) {
        on += matrix.cellAtRow(row)->isHighlightedOn() ? 1 : 0;
    }
    EXPECT_EQ(on, 1);
    const QImage image = renderOnWhite(&matrix);
    EXPECT_EQ(shownImage(image, QRect(0, 47, 16, 16), {"radio_on", "radio_on_over", "radio_off"}),
              "radio_on_over");
    EXPECT_EQ(shownImage(image, QRect(0, 3, 16, 16), {"radio_on", "radio_off", "radio_off_over"}),
              "radio_off");
}

TEST_F(ToggleTest, DisabledMatrixShowsDisabledImagesAndIgnoresHover) {
    MTMatrix matrix;
    matrix.resize(160, 44);
    matrix.addRow("One");
    matrix.addRow("Two");
    matrix.setEnabled(false);
    Pointer::move(&matrix, QPointF(10, 30));
    EXPECT_EQ(matrix.cellAtRow(0)->radioButtonState(), 2);
    EXPECT_EQ(matrix.cellAtRow(1)->radioButtonState(), 2);
    const QImage image = renderOnWhite(&matrix);
    EXPECT_EQ(shownImage(image, QRect(0, 3, 16, 16), {"radio_on_dis", "radio_on", "radio_off_dis"}),
              "radio_on_dis");
    EXPECT_EQ(shownImage(image, QRect(0, 25, 16, 16), {"radio_off_dis", "radio_off", "radio_off_over"}),
              "radio_off_dis");
    matrix.setEnabled(true);
    EXPECT_EQ(matrix.cellAtRow(0)->radioButtonState(), 0);
    EXPECT_EQ(matrix.cellAtRow(1)->radioButtonState(), 0);
}

// The switch, 60 points wide: presses, drags and releases with the numbers of its rules.
struct SwitchCase {
    const char* name;
    bool startWiFi;
    std::vector<std::pair<char, double>> steps;  // 'p' press, 'd' drag, 'r' release at x
    bool wifi;
    double knob;
    bool dragging;
};

class SwitchTest : public ::testing::TestWithParam<SwitchCase> {
protected:
    void SetUp() override { ensureApp(); }
};

TEST_P(SwitchTest, Position) {
    const SwitchCase& c = GetParam();
    MTSwitch sw;
    sw.resize(60, 26);
    sw.refreshStateToWiFi(c.startWiFi);
    for (const auto& [step, x] : c.steps) {
        if (step == 'p') {
            Pointer::press(&sw, QPointF(x, 10));
        } else if (step == 'd') {
            Pointer::drag(&sw, QPointF(x, 10));
        } else {
            Pointer::release(&sw, QPointF(x, 10));
        }
    }
    EXPECT_EQ(sw.isWiFi(), c.wifi);
    EXPECT_DOUBLE_EQ(sw.x(), c.knob);
    EXPECT_EQ(sw.isDraggingMode(), c.dragging);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SwitchTest,
    ::testing::Values(
        SwitchCase{"tap_far_half_flips", true, {{'p', 10}}, false, 13, false},
        SwitchCase{"press_on_knob_starts_drag", true, {{'p', 40}}, true, 47, true},
        SwitchCase{"drag_past_left_end_clamps", true, {{'p', 40}, {'d', 3}}, true, 13, true},
        SwitchCase{
            "release_short_of_midpoint_left", true, {{'p', 40}, {'d', 20}, {'r', 29}}, false, 13, false},
        SwitchCase{"release_at_midpoint_right", true, {{'p', 40}, {'d', 20}, {'r', 30}}, true, 47, false},
        SwitchCase{"left_tap_right_half_flips", false, {{'p', 45}}, true, 47, false},
        SwitchCase{"left_drag_past_midpoint", false, {{'p', 5}, {'d', 50}, {'r', 50}}, true, 47, false},
        SwitchCase{"left_drag_short_of_midpoint", false, {{'p', 5}, {'d', 25}, {'r', 25}}, false, 13, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ToggleTest, DisabledSwitchChangesNothingAndDrawsTheOffKnob) {
    MTSwitch sw;
    sw.resize(60, 26);
    sw.refreshStateToWiFi(true);
    sw.setEnabled(false);
    EXPECT_TRUE(sw.isDisabled());
    Pointer::press(&sw, QPointF(10, 10));
    Pointer::drag(&sw, QPointF(3, 10));
    Pointer::release(&sw, QPointF(3, 10));
    EXPECT_TRUE(sw.isWiFi());
    EXPECT_DOUBLE_EQ(sw.x(), 47);
    EXPECT_EQ(sw.knobImageName(), "switch_off");
    EXPECT_LE(sampleDistance(renderOnWhite(&sw), QRect(34, 0, 26, 26), "switch_off"), 8);
}

TEST_F(ToggleTest, SwitchModeTimeGate) {
    MTSwitch sw;
    sw.resize(60, 26);
    EXPECT_TRUE(sw.isTimePassedToSwitchMode());
    EXPECT_FALSE(sw.isTimePassedToSwitchMode());
    Pointer::drag(&sw, QPointF(20, 10));  // a drag clears the held time
    EXPECT_TRUE(sw.isTimePassedToSwitchMode());
}

TEST_F(ToggleTest, LabelOverlayPostsClickCheckBox) {
    RecordingServices services;
    SelectCheckBoxView overlay;
    overlay.resize(50, 20);
    Pointer::release(&overlay, QPointF(5, 5));
    ASSERT_EQ(services.posted.size(), 1);
    EXPECT_EQ(services.posted.first().first, "CLICKCHECKBOX");
    EXPECT_EQ(services.posted.first().second, nullptr);
}

}  // namespace
