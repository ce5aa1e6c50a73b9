// Nine- and three-part skin backgrounds: the part rectangles with the skins' own numbers, and
// the painting at sizes smaller than, equal to and larger than the skin (corners unscaled,
// edges stretched).
#include <gtest/gtest.h>

#include "WidgetsTestSupport.h"
#include "widgets/LoomWireViewBase.h"
#include "widgets/ViewUtil.h"

namespace {

class SkinTest : public ::testing::Test {
protected:
    void SetUp() override { ensureApp(); }
};

TEST_F(SkinTest, PartRectanglesOfA300By200BoxWith10By10Parts) {
    LoomWireViewBase view;
    view.resize(300, 200);
    view.setBorderWithImageFileName("dash_frame");
    EXPECT_EQ(view.topFrame(), QRectF(0, 190, 300, 10));
    EXPECT_EQ(view.leftFrame(), QRectF(0, 10, 10, 180));
    EXPECT_EQ(view.rightFrame(), QRectF(290, 10, 10, 180));
    EXPECT_EQ(view.botFrame(), QRectF(0, 0, 300, 10));
    EXPECT_EQ(view.innerFrame(), QRectF(10, 10, 280, 180));
}

TEST_F(SkinTest, ResizingMovesTheTopRowButNotTheDropBoxes) {
    LoomWireViewBase view;
    DropBoxView drop;
    for (LoomWireViewBase* v : {&view, static_cast<LoomWireViewBase*>(&drop)}) {
        v->resize(300, 200);
        v->show();  // a hidden widget hears of a size change only when it is shown
        v->setBorderWithImageFileName("dashboard_drop_bg");
        v->resize(300, 260);
    }
    EXPECT_EQ(view.topFrame(), QRectF(0, 250, 300, 10));
    EXPECT_EQ(drop.topFrame(), QRectF(0, 190, 300, 10));
}

TEST_F(SkinTest, BottomLeftRectanglesBecomeTopLeftOnlyWhenPainted) {
    EXPECT_EQ(Flip::rect(QRectF(0, 190, 300, 10), 200), QRectF(0, 0, 300, 10));
    EXPECT_EQ(Flip::rect(QRectF(0, 0, 300, 10), 200), QRectF(0, 190, 300, 10));
}

struct SizeCase {
    int w, h;
};

class NinePartPaintTest : public ::testing::TestWithParam<SizeCase> {
protected:
    void SetUp() override { ensureApp(); }
};

TEST_P(NinePartPaintTest, CornersUnscaledEdgesStretched) {
    const SizeCase c = GetParam();
    LoomWireViewBase view;
    view.resize(c.w, c.h);
    view.setBorderWithImageFileName("dash_frame");
    view.setBackgroundColor(QColor(250, 250, 250));
    const QImage image = renderOnWhite(&view);
    // Corners at their own 10 x 10 in every case.
    EXPECT_LE(sampleDistance(image, QRect(0, 0, 10, 10), "dash_frame_01"), 8);
    EXPECT_LE(sampleDistance(image, QRect(c.w - 10, 0, 10, 10), "dash_frame_03"), 8);
    EXPECT_LE(sampleDistance(image, QRect(0, c.h - 10, 10, 10), "dash_frame_06"), 8);
    EXPECT_LE(sampleDistance(image, QRect(c.w - 10, c.h - 10, 10, 10), "dash_frame_08"), 8);
    if (c.w > 20 && c.h > 20) {
        // Edges stretched over what lies between the corners, the inside filled.
        EXPECT_LE(sampleDistance(image, QRect(10, 0, c.w - 20, 10), "dash_frame_02"), 8);
        EXPECT_LE(sampleDistance(image, QRect(0, 10, 10, c.h - 20), "dash_frame_04"), 8);
        EXPECT_LE(sampleDistance(image, QRect(c.w - 10, 10, 10, c.h - 20), "dash_frame_05"), 8);
        EXPECT_EQ(image.pixelColor(c.w / 2, c.h / 2), QColor(250, 250, 250));
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, NinePartPaintTest,
                         ::testing::Values(SizeCase{20, 20}, SizeCase{30, 30}, SizeCase{300, 200}),
                         [](const auto& info) {
                             return std::to_string(info.param.w) + "x" + std::to_string(info.param.h);
                         });

class ThreePartPaintTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { ensureApp(); }
};

TEST_P(ThreePartPaintTest, CapsUnscaledCentreStretched) {
    const int w = GetParam();
    LoomWireSubViewBase bar;
    bar.resize(w, 28);
    bar.setBackgroundWithImage("btn_blue_n", false);
    const QImage image = renderOnWhite(&bar);
    EXPECT_LE(sampleDistance(image, QRect(0, 0, 5, 28), "btn_blue_n_01"), 8);
    EXPECT_LE(sampleDistance(image, QRect(w - 5, 0, 5, 28), "btn_blue_n_03"), 8);
    if (w > 10) {
        EXPECT_LE(sampleDistance(image, QRect(5, 0, w - 10, 28), "btn_blue_n_02"), 8);
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, ThreePartPaintTest, ::testing::Values(8, 15, 200));

TEST_F(SkinTest, SubViewFromAnInterfaceUsesTheCentreForAllParts) {
    LoomWireSubViewBase fromInterface(nullptr, false);
    EXPECT_FALSE(fromInterface.isBottom());
    fromInterface.resize(100, 28);
    fromInterface.setBackgroundWithImage("btn_blue_p", false);
    QImage image = renderOnWhite(&fromInterface);
    EXPECT_LE(sampleDistance(image, QRect(0, 0, 100, 28), "btn_blue_p_02"), 8);
    fromInterface.setIsBottom(true);
    image = renderOnWhite(&fromInterface);
    EXPECT_LE(sampleDistance(image, QRect(0, 0, 5, 28), "btn_blue_p_01"), 8);
}

TEST_F(SkinTest, SubViewKeepsTheSizeItHadWhenItsImagesWereSet) {
    LoomWireSubViewBase bar;
    bar.resize(50, 28);
    bar.setBackgroundWithImage("btn_blue_n", false);
    bar.resize(200, 28);
    const QImage image = renderOnWhite(&bar);
    EXPECT_EQ(bar.selfFrame(), QRectF(0, 0, 50, 28));
    EXPECT_EQ(image.pixelColor(150, 14), QColor(Qt::white));
}

TEST_F(SkinTest, ViewMadeInCodeHasNoFillUntilOneIsSet) {
    LoomWireViewBase view;
    EXPECT_FALSE(view.backgroundColor().has_value());
    view.awakeFromNib();
    EXPECT_EQ(view.backgroundColor()->red(), 250);
}

}  // namespace
