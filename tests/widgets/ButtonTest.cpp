// The image buttons' state machine, checked by the image each state draws and by the actions
// sent, and the differences between the four tracking controls.
#include <gtest/gtest.h>

#include "WidgetsTestSupport.h"
#include "widgets/MTButton.h"

namespace {

const QStringList kCaptureImages = {"skin_icon_capture", "skin_icon_capture_over", "skin_icon_capture_press",
                                    "skin_icon_capture_sel", "skin_icon_capture_disable"};

struct StateCase {
    const char* name;
    const char* setup;  // "d" disabled, "s" selected before the steps, "" none
    const char* steps;  // E enter, L leave, P press, O drag outside, I drag inside, R release inside,
                        // X release outside, S select (state 3) now
    int state;
    int actions;
};

const StateCase kStateCases[] = {
    {"hover", "", "E", 1, 0},
    {"hover and leave", "", "EL", 0, 0},
    {"press", "", "EP", 2, 0},
    {"click", "", "EPR", 1, 1},
    {"drag out", "", "EPO", 0, 0},
    {"drag out, release outside", "", "EPOXL", 0, 0},
    {"drag out and back, release", "", "EPOIR", 1, 1},
    {"leave while held clears the press, a later release inside still acts", "", "EPLER", 1, 1},
    {"disabled ignores everything", "d", "EPR", 4, 0},
    {"selected keeps its look on hover", "s", "EIL", 3, 0},
    {"selected, pointer outside: press shows 0, no action", "s", "EPR", 0, 0},
    {"selected while inside: press 2, release 1 and action", "", "ESP", 2, 0},
    {"selected while inside: full click", "", "ESPR", 1, 1},
};

class ButtonStateTest : public ::testing::TestWithParam<StateCase> {
protected:
    void SetUp() override { ensureApp(); }
};

void run(MTTrackingButton& button, const char* steps) {
    for (const char* c = steps; *c; ++c) {
        switch (*c) {
            case 'E':
                Pointer::enter(&button);
                break;
            case 'L':
                Pointer::leave(&button);
                break;
            case 'P':
                Pointer::press(&button, Pointer::centre(&button));
                break;
            case 'O':
                Pointer::drag(&button, QPointF(-10, -10));
                break;
            case 'I':
                Pointer::drag(&button, Pointer::centre(&button));
                break;
            case 'R':
                Pointer::release(&button, Pointer::centre(&button));
                break;
            case 'X':
                Pointer::release(&button, QPointF(-10, -10));
                break;
            case 'S':
                button.setCellState(MTButtonStateSelected);
                break;
            default:
                FAIL() << "unknown step " << *c;
        }
    }
}

TEST_P(ButtonStateTest, StateImageAndActions) {
    const StateCase& c = GetParam();
    MTButton button;
    button.resize(24, 24);
    auto cell = std::make_unique<MTToolbarButtonCell>();
    cell->setToolBarType(4);
    button.setCell(std::move(cell));
    int actions = 0;
    QObject::connect(&button, &QAbstractButton::clicked, [&] { ++actions; });
    if (std::string(c.setup) == "d") {
        button.setEnabled(false);
    } else if (std::string(c.setup) == "s") {
        button.setCellState(MTButtonStateSelected);
    }
    run(button, c.steps);

    EXPECT_EQ(button.cell()->buttonState(), c.state);
    EXPECT_EQ(actions, c.actions);
    const QImage shown = renderOnWhite(&button);
    EXPECT_EQ(shownImage(shown, shown.rect(), kCaptureImages), kCaptureImages[c.state]);
}

INSTANTIATE_TEST_SUITE_P(Table, ButtonStateTest, ::testing::ValuesIn(kStateCases), [](const auto& info) {
    std::string n = info.param.name;
    for (char& ch : n) {
        if (!isalnum(static_cast<unsigned char>(ch))) {
            ch = '_';
        }
    }
    return n;
});

TEST(ButtonTest, DisabledKeepsStateFourUntilEnabledEvenWhileHovered) {
    ensureApp();
    MTButton button;
    button.resize(24, 24);
    Pointer::enter(&button);
    button.setEnabled(false);
    EXPECT_EQ(button.cell()->buttonState(), MTButtonStateDisabled);
    button.setEntered(true);  // an owner's recomputation
    button.hide();
    button.show();
    EXPECT_EQ(button.cell()->buttonState(), MTButtonStateDisabled);
    button.setEnabled(true);
    EXPECT_EQ(button.cell()->buttonState(), MTButtonStateNormal);
}

TEST(ButtonTest, ActionNeedsHoverOnlyForMTButton) {
    ensureApp();
    MTButton plain;
    MTButtonOnlyForTip tip;
    int plainActions = 0;
    int tipActions = 0;
    QObject::connect(&plain, &QAbstractButton::clicked, [&] { ++plainActions; });
    QObject::connect(&tip, &QAbstractButton::clicked, [&] { ++tipActions; });
    for (QWidget* w : {static_cast<QWidget*>(&plain), static_cast<QWidget*>(&tip)}) {
        w->resize(20, 20);
        Pointer::press(w, QPointF(5, 5));  // no enter event came first
        Pointer::release(w, QPointF(5, 5));
    }
    EXPECT_EQ(plainActions, 0);
    EXPECT_EQ(tipActions, 1);
}

TEST(ButtonTest, DownUpButtonSendsDownAndUpEvenDisabledOrReleasedOutside) {
    ensureApp();
    DownUpButton key;
    key.resize(20, 20);
    QStringList heard;
    QObject::connect(&key, &DownUpButton::downAction, [&] { heard << "down"; });
    QObject::connect(&key, &DownUpButton::upAction, [&] { heard << "up"; });
    QObject::connect(&key, &QAbstractButton::clicked, [&] { heard << "action"; });

    Pointer::press(&key, QPointF(5, 5));
    Pointer::release(&key, QPointF(50, 50));
    EXPECT_EQ(heard, QStringList({"down", "up"}));

    heard.clear();
    key.setEnabled(false);
    Pointer::press(&key, QPointF(5, 5));
    Pointer::release(&key, QPointF(5, 5));
    EXPECT_EQ(heard, QStringList({"down", "up"}));

    heard.clear();
    key.setEnabled(true);
    Pointer::press(&key, QPointF(5, 5));
    Pointer::release(&key, QPointF(5, 5));
    EXPECT_EQ(heard, QStringList({"down", "up", "action"}));
}

TEST(ButtonTest, MenuClosingClickRule) {
    ensureApp();
    MTButton button;
    button.recordMouseUpEventNumber(7);
    EXPECT_FALSE(button.shownMenu());
    button.recordMouseUpEventNumber(8);
    EXPECT_TRUE(button.shownMenu());
    EXPECT_EQ(button.eventNumber(), 7);
    button.recordMouseUpEventNumber(9);
    EXPECT_FALSE(button.shownMenu());
    EXPECT_EQ(button.eventNumber(), 9);
}

TEST(ButtonTest, ConsecutiveClicksAreConsecutiveEventNumbers) {
    ensureApp();
    MTButton button;
    button.resize(20, 20);
    Pointer::enter(&button);
    Pointer::press(&button, QPointF(5, 5));
    Pointer::release(&button, QPointF(5, 5));
    EXPECT_FALSE(button.shownMenu());
    Pointer::press(&button, QPointF(5, 5));
    Pointer::release(&button, QPointF(5, 5));
    EXPECT_TRUE(button.shownMenu());  // the click right after the one that opened the menu
}

TEST(ButtonTest, ToolTipOnlyWhileHoveredEnabledAndUnselected) {
    ensureApp();
    MTButton button;
    button.resize(20, 20);
    button.setToolTip("Capture");
    EXPECT_TRUE(button.toolTip().isEmpty());
    Pointer::enter(&button);
    EXPECT_EQ(button.toolTip(), "Capture");
    Pointer::leave(&button);
    EXPECT_TRUE(button.toolTip().isEmpty());

    button.setCellState(MTButtonStateSelected);
    Pointer::enter(&button);
    EXPECT_TRUE(button.toolTip().isEmpty());
    button.setCellState(MTButtonStateNormal);
    button.setEnabled(false);
    Pointer::enter(&button);
    EXPECT_TRUE(button.toolTip().isEmpty());
}

TEST(ButtonTest, HidingClearsHover) {
    ensureApp();
    MTButton button;
    button.resize(20, 20);
    button.show();
    Pointer::enter(&button);
    ASSERT_TRUE(button.entered());
    button.hide();
    EXPECT_FALSE(button.entered());
}

}  // namespace
