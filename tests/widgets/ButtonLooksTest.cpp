// Each look of the image buttons rendered offscreen and checked at a few sampled pixels.
#include <gtest/gtest.h>

#include <functional>

#include "WidgetsTestSupport.h"
#include "widgets/MTButton.h"

namespace {

int distance(const QColor& a, const QColor& b) {
    return std::max(
        {std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

// `colour` at `alpha` over white.
QColor overWhite(const QColor& colour, double alpha) {
    auto mix = [alpha](int c) { return int(std::lround(c * alpha + 255 * (1 - alpha))); };
    return QColor(mix(colour.red()), mix(colour.green()), mix(colour.blue()));
}

struct LookCase {
    const char* name;
    std::function<std::unique_ptr<MTButtonCell>()> make;
    int state;
    QSize size;
    std::function<void(const QImage&)> check;
};

template <typename Cell>
std::function<std::unique_ptr<MTButtonCell>()> cellOf(std::function<void(Cell&)> configure) {
    return [configure] {
        auto cell = std::make_unique<Cell>();
        configure(*cell);
        return std::unique_ptr<MTButtonCell>(std::move(cell));
    };
}

void showsWhole(const QImage& image, const char* name) {
    EXPECT_LE(sampleDistance(image, image.rect(), name), 8) << name;
}

void blankAt(const QImage& image, QPoint at) {
    EXPECT_EQ(image.pixelColor(at), QColor(Qt::white)) << at.x() << "," << at.y();
}

const LookCase kLooks[] = {
    {"function activate",
     cellOf<MTFunctionButtonCell>([](auto& c) { c.setFunctionType(0); }),
     3,
     {24, 24},
     [](const QImage& i) { showsWhole(i, "ptl_hotspot_activate"); }},
    {"function disabled shows normal",
     cellOf<MTFunctionButtonCell>([](auto& c) { c.setFunctionType(1); }),
     4,
     {24, 24},
     [](const QImage& i) { showsWhole(i, "list_icon_close_nor"); }},
    {"control type 1 appends up",
     cellOf<MTControlButtonCell>([](auto& c) { c.setControlType(1); }),
     1,
     {16, 16},
     [](const QImage& i) { showsWhole(i, "ptl_opentool_over_up"); }},
    {"control selected has no image",
     cellOf<MTControlButtonCell>([](auto& c) { c.setControlType(4); }),
     3,
     {16, 16},
     [](const QImage& i) { blankAt(i, QPoint(8, 8)); }},
    {"toolbar normal is the base",
     cellOf<MTToolbarButtonCell>([](auto& c) { c.setToolBarType(2); }),
     0,
     {24, 24},
     [](const QImage& i) { showsWhole(i, "skin_icon_rotate_le"); }},
    {"dashboard after loaded",
     cellOf<MTDashBoardButtonCell>([](auto& c) {
         c.setDashBoardType(7);
         c.setIsLoaded(true);
     }),
     0,
     {32, 32},
     [](const QImage& i) { showsWhole(i, "app_bar_icon_phone_mirroring_after_loaded"); }},
    {"dashboard pressed close",
     cellOf<MTDashBoardButtonCell>([](auto& c) { c.setDashBoardType(3); }),
     2,
     {16, 16},
     [](const QImage& i) { showsWhole(i, "noti_icon_close_press"); }},
    {"dashboard unknown type draws nothing",
     cellOf<MTDashBoardButtonCell>([](auto& c) { c.setDashBoardType(40); }),
     0,
     {16, 16},
     [](const QImage& i) { blankAt(i, QPoint(8, 8)); }},
    {"drop-down field: caps unscaled, middle stretched",
     cellOf<MTSettingButtonCell>([](auto& c) { c.setSettingButtonType(2); }),
     1,
     {120, 24},
     [](const QImage& i) {
         EXPECT_LE(sampleDistance(i, QRect(0, 0, 8, 24), "dropdown_bg_over_01"), 8);
         EXPECT_LE(sampleDistance(i, QRect(96, 0, 24, 24), "dropdown_bg_over_03"), 8);
         EXPECT_LE(sampleDistance(i, QRect(8, 0, 88, 24), "dropdown_bg_over_02"), 8);
     }},
    {"bordered text button pressed: blue fill at 0.8",
     cellOf<MTSettingButtonCell>([](auto& c) { c.setSettingButtonType(1); }),
     2,
     {80, 30},
     [](const QImage& i) {
         EXPECT_LE(distance(i.pixelColor(5, 15), overWhite(QColor(44, 163, 225), 0.8)), 3);
     }},
    {"title tab selected: bar on the bottom edge",
     cellOf<SettingDashTitleButtonCell>([](auto&) {}),
     3,
     {100, 30},
     [](const QImage& i) {
         EXPECT_LE(distance(i.pixelColor(50, 28), QColor(44, 163, 225)), 3);
         blankAt(i, QPoint(50, 26));
         blankAt(i, QPoint(10, 29));  // 60 wide, centred
     }},
    {"clear icon over",
     cellOf<MTClearButtonCell>([](auto&) {}),
     1,
     {60, 20},
     [](const QImage& i) {
         EXPECT_LE(sampleDistance(i, QRect(0, 2, 13, 15), "sub_title_icon_clear_over"), 8);
     }},
    {"round rect blue normal",
     cellOf<MTRoundRectButtonCell>([](auto& c) { c.setRoundRectType(0); }),
     0,
     {80, 28},
     [](const QImage& i) {
         EXPECT_LE(sampleDistance(i, QRect(0, 0, 5, 28), "btn_blue_n_01"), 8);
         EXPECT_LE(sampleDistance(i, QRect(5, 0, 70, 28), "btn_blue_n_02"), 8);
     }},
    {"round rect selected has no image",
     cellOf<MTRoundRectButtonCell>([](auto& c) { c.setRoundRectType(1); }),
     3,
     {80, 28},
     [](const QImage& i) { blankAt(i, QPoint(3, 14)); }},
    {"gradient rect pressed",
     cellOf<MTGradientRectButton>([](auto&) {}),
     2,
     {80, 30},
     [](const QImage& i) { EXPECT_LE(distance(i.pixelColor(6, 6), QColor(22, 107, 151)), 3); }},
    {"gradient rect normal is clear inside",
     cellOf<MTGradientRectButton>([](auto&) {}),
     0,
     {80, 30},
     [](const QImage& i) { blankAt(i, QPoint(6, 6)); }},
    {"hotspot over",
     cellOf<CustomHotspotButtonCell>([](auto&) {}),
     1,
     {80, 30},
     [](const QImage& i) {
         EXPECT_LE(distance(i.pixelColor(6, 6), overWhite(QColor(33, 163, 225), 0.8)), 3);
     }},
    {"drop box pressed",
     cellOf<DropBoxButtonCell>([](auto&) {}),
     2,
     {80, 30},
     [](const QImage& i) { EXPECT_LE(distance(i.pixelColor(2, 2), QColor(85, 180, 230)), 2); }},
};

class ButtonLooksTest : public ::testing::TestWithParam<LookCase> {
protected:
    void SetUp() override { ensureApp(); }
};

TEST_P(ButtonLooksTest, SampledPixels) {
    const LookCase& c = GetParam();
    MTButton button;
    button.resize(c.size);
    button.setCell(c.make());
    button.setCellState(c.state);
    c.check(renderOnWhite(&button));
}

INSTANTIATE_TEST_SUITE_P(Looks, ButtonLooksTest, ::testing::ValuesIn(kLooks), [](const auto& info) {
    std::string n = info.param.name;
    for (char& ch : n) {
        if (!isalnum(static_cast<unsigned char>(ch))) {
            ch = '_';
        }
    }
    return n;
});

TEST(ButtonLooksTest, DropBoxSelectedKeepsThePreviousColours) {
    ensureApp();
    MTButton button;
    button.resize(80, 30);
    button.setCell(std::make_unique<DropBoxButtonCell>());
    button.setCellState(2);
    renderOnWhite(&button);
    button.setCellState(3);
    const QImage image = renderOnWhite(&button);
    EXPECT_LE(distance(image.pixelColor(2, 2), QColor(85, 180, 230)), 2);
}

TEST(ButtonLooksTest, SettingTitleTabHasNoWordUntilSelected) {
    ensureApp();
    MTSettingButtonCell cell;
    cell.setSettingButtonType(0);
    cell.setButtonState(1);
    cell.updateView();
    EXPECT_TRUE(cell.stringState().isEmpty());
    cell.setButtonState(3);
    cell.updateView();
    EXPECT_EQ(cell.stringState(), "press");
    cell.setButtonState(0);
    cell.updateView();
    EXPECT_EQ(cell.stringState(), "press");  // keeps the pressed image afterwards
}

}  // namespace
