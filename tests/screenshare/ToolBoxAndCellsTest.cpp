// The tool box's items, scale and rows, the transparency drop-down, the side-button and
// phone-key cells' image names, and the resolution window run as a modal child, headless.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include "PTLWindowTestSupport.h"
#include "foundation/Bundle.h"
#include "foundation/Settings.h"
#include "screenshare/FullScreenButtonCells.h"
#include "screenshare/NewToolBoxView.h"
#include "screenshare/ResolutionWindowController.h"
#include "support/TestSupport.h"
#include "widgets/MTButton.h"

// Fontconfig keeps its configuration cache for the life of the process; the leak checker of the
// sanitizer builds is told so (outside our code).
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace {

inline const bool kWidgetsTestApp = tvtest::wantWidgets();

struct RecordingDelegate : ToolBoxViewDelegate {
    QStringList events;
    void handleMouseUpEvent(ItemToolBoxView*, int type) override {
        events << QStringLiteral("up:%1").arg(type);
    }
    void handleMouseEnteredEvent(ItemToolBoxView*, int type) override {
        events << QStringLiteral("entered:%1").arg(type);
    }
};

TEST(ToolBoxItem, PointerStatesAndTheDelegate) {
    ensureTestApp();
    ItemToolBoxView item;
    item.setToolBoxViewType(ItemToolBoxView::Capture);
    RecordingDelegate d;
    item.setToolBoxViewDelegate(&d);

    item.mouseEntered();
    EXPECT_EQ(item.viewState(), ItemToolBoxView::Over);
    item.mouseDown();
    EXPECT_EQ(item.viewState(), ItemToolBoxView::Pressed);
    item.mouseExited();  // held and outside
    EXPECT_EQ(item.viewState(), ItemToolBoxView::Normal);
    item.mouseUp(false);  // released outside: nothing is sent
    EXPECT_EQ(d.events, QStringList({"entered:3"}));
    item.mouseEntered();
    item.mouseDown();
    item.mouseUp(true);
    EXPECT_EQ(d.events, QStringList({"entered:3", "entered:3", "up:3"}));
    EXPECT_EQ(item.viewState(), ItemToolBoxView::Over);

    // Disabled: neither look nor delegate changes on pointer events.
    d.events.clear();
    item.setViewState(ItemToolBoxView::Disabled);
    item.mouseExited();
    item.mouseEntered();
    item.mouseDown();
    item.mouseUp(true);
    EXPECT_EQ(item.viewState(), ItemToolBoxView::Disabled);
    EXPECT_TRUE(d.events.isEmpty());
}

TEST(ToolBoxItem, ImagesAndColoursByTypeSelectionAndState) {
    struct Case {
        int type;
        bool selected;
        int state;
        const char* image;
    } cases[] = {
        {0, false, 0, "popup_icon_top_nor"},
        {0, false, 1, "popup_icon_top_nor"},
        {0, true, 2, "popup_icon_top_disable_press"},
        {0, false, 3, "popup_icon_top_"},
        {0, false, 4, "popup_icon_top_nor"},
        {1, false, 4, "popup_icon_rotate_disable"},
        {1, true, 0, "popup_icon_rotate_land_nor"},
        {2, true, 2, "popup_icon_opacity_press"},
        {3, false, 0, "popup_icon_capture_nor"},
        {4, true, 3, "popup_icon_symmetric_screen_"},
        {7, false, 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ItemToolBoxView::imageNameFor(c.type, c.selected, c.state), QString::fromLatin1(c.image))
            << c.type << " " << c.selected << " " << c.state;
    }
    EXPECT_EQ(ItemToolBoxView::backgroundColorFor(0), QColor(250, 250, 250));
    EXPECT_EQ(ItemToolBoxView::backgroundColorFor(1), QColor(213, 213, 213));
    EXPECT_EQ(ItemToolBoxView::backgroundColorFor(2), QColor(22, 107, 151));
    EXPECT_EQ(ItemToolBoxView::textColorFor(2), QColor(Qt::white));
    EXPECT_EQ(ItemToolBoxView::textColorFor(3), QColor(Qt::white));
    EXPECT_EQ(ItemToolBoxView::textColorFor(0), QColor(Qt::black));
}

TEST(ToolBox, ScaleThresholdsAndRows) {
    ensureTestApp();
    NewToolBoxView box;
    struct Case {
        double r, ratio, x, w;
    } cases[] = {{1.3, 1.0, 3.0, 256},
                 {1.0, 1.0, 3.5, 255},
                 {0.8, 0.8, 3.5, 255},
                 {0.75, 0.75, 4.0, 254},
                 {0.5, 0.5, 4.0, 254}};
    for (const Case& c : cases) {
        box.updateRatioWhenResize(c.r);
        EXPECT_EQ(box.ratio(), c.ratio) << c.r;
        EXPECT_EQ(box.itemX(), c.x) << c.r;
        EXPECT_EQ(box.itemW(), c.w) << c.r;
    }
    // Rows from the bottom: the items' top edges follow from their bottom-left y and 40-point
    // height, in the order of the design.
    box.updateRatioWhenResize(1.3);
    box.updateWhenResize();
    const int H = box.height();
    const double ys[5] = {172, 131, 89, 47, 6};
    for (int t = 0; t < 5; ++t) {
        EXPECT_TRUE(box.item(t)->isVisibleTo(&box));
        EXPECT_EQ(box.item(t)->geometry(), QRect(3, int(H - ys[t] - 40), 256, 40)) << t;
    }
    box.updateWhenResizeNotSupportSideBySide();
    EXPECT_FALSE(box.sideBySideView()->isVisibleTo(&box));
    const double four[4] = {132, 90, 48, 6};
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(box.item(t)->geometry().top(), int(box.height() - four[t] - 40)) << t;
    }
    EXPECT_EQ(box.backgroundHeight(), 167);
}

TEST(Transparency, FromAbsentTo15AndStored) {
    ensureTestApp();
    QTemporaryDir dir;
    Settings settings(dir.filePath("defaults.ini"));
    QWidget target;
    WinTransparencyView view(&target, settings);
    view.initSliderView(1.0);
    EXPECT_EQ(view.sliderView()->value(), 100);  // absent: opaque
    EXPECT_EQ(view.percentTransparency()->text(), "100%");
    view.sliderView()->setValue(5);  // cannot go below 15
    EXPECT_EQ(view.sliderView()->value(), 15);
    EXPECT_NEAR(target.windowOpacity(), 0.15, 1.0 / 255);  // kept in 8 bits
    EXPECT_EQ(settings.value("TRANSPARENCY_VALUE").toString(), "15");
    EXPECT_EQ(view.percentTransparency()->text(), "15%");

    WinTransparencyView again(&target, settings);
    again.initSliderView(0.5);
    EXPECT_EQ(again.sliderView()->value(), 15);
}

TEST(ButtonCells, SideButtonAndPhoneKeyImageNames) {
    MTFullScreenButtonCell cell;
    const char* bases[12] = {
        "full_size",    "full_rotate_le", "full_rotate_ri", "full_menu",    "full_appswitch_menu",
        "full_home",    "full_back",      "full_hide",      "full_capture", "full_symmetric_screen",
        "full_sendurl", "full_hotspot"};
    const char* states[5] = {"_nor", "_over", "_press", "_sel", "_disa"};
    for (int t = 0; t < 12; ++t) {
        cell.setFullScreenButtonType(t);
        for (int s = 0; s < 5; ++s) {
            cell.setButtonState(s);
            EXPECT_EQ(cell.imageFileNameWithState(), QString(bases[t]) + states[s]);
        }
    }
    // A type without a base keeps the images it had.
    cell.setFullScreenButtonType(5);
    cell.setFullScreenButtonType(42);
    cell.setButtonState(2);
    EXPECT_EQ(cell.imageFileNameWithState(), "full_home_press");
    cell.setButtonState(5);
    EXPECT_EQ(cell.imageFileNameWithState(), "");

    DownUpControlButtonCell key;
    const char* keys[4] = {"bottom_btn_home", "bottom_btn_menu", "bottom_btn_back", "bottom_btn_recent"};
    for (int t = 0; t < 4; ++t) {
        key.setDownUpType(t);
        key.setButtonState(1);
        EXPECT_EQ(key.imageFileNameWithState(), QString(keys[t]) + "_over");
        key.setButtonState(3);
        EXPECT_EQ(key.imageFileNameWithState(), "") << "only normal, over and pressed have images";
    }
}

class ResolutionWindow : public testing::Test {
protected:
    void SetUp() override { ensureTestApp(); }
    QTemporaryDir dir;
    Settings settings{dir.filePath("defaults.ini")};
    ptltest::NoteRecorder rec{{"CHANGE_RESOLUTION_TEXT"}};

    // Runs the window modally; `act` runs inside the run. Answers whether the action ended it.
    bool runWith(ResolutionWindowController& w, const std::function<void()>& act) {
        QTimer::singleShot(0, &w, [&] {
            act();
            if (w.isVisible()) {
                w.done(-1);  // still running: ended here so the test goes on, and reported
            }
        });
        return w.runModal() != -1;
    }
};

TEST_F(ResolutionWindow, OpensOnTheStoredStepAndAppliesOnlyAChange) {
    ResolutionWindowController w(settings);
    EXPECT_EQ(w.storedStep(), 1);  // absent
    EXPECT_EQ(w.sliderResolution()->value(), 1);
    EXPECT_FALSE(w.btnApply()->isEnabled());
    EXPECT_EQ(w.stepLabel(1)->palette().color(QPalette::WindowText),
              w.palette().color(QPalette::Active, QPalette::ButtonText));
    w.sliderResolution()->setValue(2);
    EXPECT_TRUE(w.btnApply()->isEnabled());
    w.sliderResolution()->setValue(1);
    EXPECT_FALSE(w.btnApply()->isEnabled());

    EXPECT_TRUE(runWith(w, [&] {
        w.sliderResolution()->setValue(2);
        w.btnApply()->click();
    }));
    EXPECT_EQ(settings.value("PositionSlider").toString(), "2");
    EXPECT_EQ(rec.count("CHANGE_RESOLUTION_TEXT"), 1);

    ResolutionWindowController again(settings);
    EXPECT_EQ(again.storedStep(), 2);
    EXPECT_EQ(again.sliderResolution()->value(), 2);
}

TEST_F(ResolutionWindow, CancelAndCloseStoreNothingAndEndTheRun) {
    settings.setValue("PositionSlider", "3");
    for (bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "Cancel" : "Close");
        ResolutionWindowController w(settings);
        EXPECT_TRUE(runWith(w, [&] {
            w.sliderResolution()->setValue(1);
            if (cancel) {
                w.btnCancel()->click();
            } else {
                w.btnClose()->click();
            }
        }));
        EXPECT_EQ(settings.value("PositionSlider").toString(), "3");
    }
    EXPECT_EQ(rec.count("CHANGE_RESOLUTION_TEXT"), 0);
}

}  // namespace

namespace {

// Every image the full-screen column, the phone keys and the drop-downs ask for resolves in the
// bundle at 1x and 2x (the names are built at run time, so the kit's source scan cannot see them).
TEST(FullScreenImages, EveryNameResolvesAtOneAndTwoTimes) {
    ensureTestApp();
    QStringList names = MTFullScreenButtonCell().allImageNames() + DownUpControlButtonCell().allImageNames();
    for (int type = 0; type < 5; ++type) {
        for (bool selected : {false, true}) {
            for (int state = 0; state < 5; ++state) {
                names << ItemToolBoxView::imageNameFor(type, selected, state);
            }
        }
    }
    for (int i = 1; i <= 6; ++i) {
        names << QStringLiteral("ptl_drop_bg_nor_%1").arg(i, 2, 10, QLatin1Char('0'));
    }
    for (int i = 1; i <= 3; ++i) {
        const QString n = QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
        names << "ptl_trans_drop_bg_nor_" + n << "ptl_trans_bar_" + n << "ptl_trans_bar_fill_" + n;
    }
    names << "ptl_trans_bar_handle_nor";
    names.removeDuplicates();
    QStringList missing;
    for (const QString& name : names) {
        for (const QString& suffix : {QString(), QStringLiteral("@2x")}) {
            if (Bundle::mainBundleEx().imageNamed(name + suffix).isNull()) {
                missing << name + suffix;
            }
        }
    }
    EXPECT_EQ(missing, QStringList());
}

}  // namespace
