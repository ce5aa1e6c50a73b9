// The full-screen mode's geometry (the fit, the bars, the snapshot frames, the side column) and
// the skin's side-menu geometry, as tables of cases measured from the bottom left.
#include <gtest/gtest.h>

#include "screenshare/PTLFullScreenGeometry.h"

namespace {

void expectRect(const QRectF& got, const QRectF& want, double tol = 0.05) {
    EXPECT_NEAR(got.x(), want.x(), tol);
    EXPECT_NEAR(got.y(), want.y(), tol);
    EXPECT_NEAR(got.width(), want.width(), tol);
    EXPECT_NEAR(got.height(), want.height(), tol);
}

TEST(FullScreenGeometry, FitTable) {
    const double portrait = 540.0 / 1110.0;  // a 540 x 1110 video view
    struct Case {
        const char* name;
        double W, H, ratio;
        int degree;
        bool hidden;
        QRectF want;
    } cases[] = {
        {"degree 0, portrait: full height, one point past top and bottom",
         1920,
         1080,
         portrait,
         0,
         false,
         {697.30, -1, 525.41, 1082}},
        {"degree 1, column shown: width less the column", 1920, 1080, portrait, 1, false, {0, 90, 1850, 900}},
        {"degree 1, column hidden: the full width", 1920, 1080, portrait, 1, true, {0, 72.97, 1920, 934.05}},
        {"degree 0, landscape view on a wide display",
         1920,
         1200,
         16.0 / 9,
         0,
         false,
         {0, 79.69, 1850, 1040.63}},
        // No taller than 0.6 of the width: fitted by height, wider than the display, negative x.
        {"degree 0, landscape view on a flat display", 1920, 1080, 2.0, 0, false, {-120, -1, 2160, 1082}},
        {"degree 1, too tall for the width: fitted by height",
         1000,
         1000,
         1.5,
         1,
         false,
         {166.67, 0, 666.67, 1000}},
        {"degree 1, hidden, fitted by height", 1000, 1000, 1.5, 1, true, {166.67, 0, 666.67, 1000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectRect(fullgeom::fitRect(c.W, c.H, c.ratio, c.degree, c.hidden), c.want);
    }
    EXPECT_TRUE(fullgeom::fitRect(1920, 1080, 0, 0, false).isEmpty()) << "no view: no fit";
}

TEST(FullScreenGeometry, InnerFrameIsOnePointIn) {
    expectRect(fullgeom::innerFrame(QSizeF(1850, 900)), {1, 1, 1848, 898});
}

TEST(FullScreenGeometry, BarsReachOnePointIntoThePicture) {
    const QRectF portrait(697.3, -1, 525.4, 1082);
    const auto side = fullgeom::barRects(portrait, 1920, 1920, 1080, 0.4865, 0, false);
    ASSERT_EQ(side.size(), 2u);
    expectRect(side[0], {0, 0, 698.3, 1083});
    expectRect(side[1], {1221.7, 0, 699.3, 1083});

    const QRectF landscape(0, 90, 1850, 900);
    const auto all = fullgeom::barRects(landscape, 1920, 1920, 1080, 0.4865, 1, false);
    ASSERT_EQ(all.size(), 4u);
    expectRect(all[0], {0, 0, 1, 1080});      // left
    expectRect(all[1], {1849, 0, 72, 1080});  // right, over the column
    expectRect(all[2], {0, 989, 1920, 91});   // top
    expectRect(all[3], {0, 0, 1920, 91});     // bottom

    const auto rotating = fullgeom::barRects(landscape, 1920, 1920, 1080, 0.4865, 1, true);
    ASSERT_EQ(rotating.size(), 1u);
    expectRect(rotating[0], {0, 0, 1920, 1080});
}

TEST(FullScreenGeometry, SnapshotAndTargetFrames) {
    const QRectF M(100, 50, 1920, 1080);
    const QRectF portraitFit(697.3, -1, 525.4, 1082);
    struct Case {
        const char* name;
        double ratio;
        int oldDegree;
        QRectF window, crop;
    } cases[] = {
        {"leaving degree 1", 0.4865, 1, {100, 50, 1850, 1080}, {0, 0, 1850, 1080}},
        {"leaving degree 0, landscape view", 1.5, 0, {100, 50, 1850, 1080}, {0, 0, 1850, 1080}},
        {"leaving degree 0, portrait: a square of the fit's height",
         0.4865,
         0,
         {100 + 419, 50, 1082, 1082},
         {419, 0, 1082, 1082}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto f = fullgeom::snapshotFrames(M, c.ratio, c.oldDegree, portraitFit);
        expectRect(f.window, c.window);
        expectRect(f.crop, c.crop);
    }
    expectRect(fullgeom::targetFrame(M, 1), {170, 50, 1780, 1080});
    expectRect(fullgeom::targetFrame(M, 0), {100 + 420, 50, 1080, 1080});
}

TEST(FullScreenGeometry, ColumnHangsFromTheTopAndStandsOnTheBottom) {
    const auto with = fullgeom::columnOrigins(1920, 1080, true);
    EXPECT_EQ(with.x, 1861);
    EXPECT_EQ(with.returnSize, QPointF(1861, 1020));
    EXPECT_EQ(with.rotate, QPointF(1861, 963));
    EXPECT_EQ(with.capture, QPointF(1861, 906));
    EXPECT_EQ(with.sideBySide, QPointF(1861, 849));
    EXPECT_EQ(with.sendUrl, QPointF(1861, 792));
    EXPECT_EQ(with.hotspot, QPointF(1861, 735));
    EXPECT_EQ(with.hide, QPointF(1861, 15));
    EXPECT_EQ(with.back, QPointF(1861, 72));
    EXPECT_EQ(with.home, QPointF(1861, 129));
    EXPECT_EQ(with.menu, QPointF(1861, 186));
    const auto without = fullgeom::columnOrigins(1366.5, 768.7, false);
    EXPECT_EQ(without.x, 1307);  // cut towards zero
    EXPECT_EQ(without.sendUrl, QPointF(1307, 708 - 114 - 57));
}

// The skin's side menu: the design's operations that nothing in the window calls.
TEST(SideMenuGeometry, Table) {
    const sidemenu::Ratios k{0.8, 0.9, 1.1};
    const QSizeF b = sidemenu::findSideButtonSize(k);
    EXPECT_NEAR(b.width(), 0.8 * 28 * 1.1, 1e-4);
    EXPECT_NEAR(b.height(), 0.9 * 28 * 1.1, 1e-4);
    const double sx = sidemenu::findSpaceX(k), sy = sidemenu::findSpaceY(k);
    EXPECT_FLOAT_EQ(float(sx), 3.2f);
    EXPECT_FLOAT_EQ(float(sy), 3.6f);

    const QRectF v(20, 30, 400, 700);
    for (bool rotated : {false, true}) {
        SCOPED_TRACE(rotated ? "landscape" : "portrait");
        const auto c = sidemenu::sideMenuContainerFrame(k, v, rotated);
        // Always three buttons wide.
        EXPECT_NEAR(c.frame.width(), 3 * (b.width() + sx) + sx, 1e-3);
        EXPECT_NEAR(c.frame.height(), b.height() + 2 * sy, 1e-3);
        EXPECT_EQ(c.rotation, rotated ? -90 : 0);
        const double m = 1.1 * 0.9;
        if (!rotated) {
            EXPECT_NEAR(c.frame.x(), 420 - c.frame.width(), 1e-3);
            EXPECT_NEAR(c.frame.y(), 730 - sy - m, 1e-3);
        } else {
            EXPECT_NEAR(c.frame.x(), 420 - sy - m, 1e-3);
            EXPECT_NEAR(c.frame.y(), 30 + c.frame.width() + 0.9 * 1.1 * 12, 1e-3);
        }
    }
    const auto buttons = sidemenu::sideMenuButtonFrames(k);
    EXPECT_NEAR(buttons[0].x(), sx, 1e-4);
    EXPECT_NEAR(buttons[1].x(), b.width() + 2 * sx, 1e-4);
    EXPECT_NEAR(buttons[2].x(), 2 * b.width() + 3 * sx, 1e-4);
    for (const QRectF& r : buttons) {
        EXPECT_NEAR(r.y(), sy + 1, 1e-4);
    }

    // "LCD" is read while left is 0: a skin whose left is 0 is read on every call.
    sidemenu::LcdEdges zero;
    sidemenu::cacheLcdEdges(zero, 0, 12);
    sidemenu::cacheLcdEdges(zero, 0, 12);
    EXPECT_EQ(zero.reads, 2);
    sidemenu::LcdEdges edges;
    sidemenu::cacheLcdEdges(edges, 30, 40);
    sidemenu::cacheLcdEdges(edges, 99, 99);
    EXPECT_EQ(edges.reads, 1);
    EXPECT_EQ(edges.left, 30);
    EXPECT_EQ(edges.top, 40);

    // The tool-bar button is found in both orientations, without hardware keys too.
    const double W = 500, H = 900;
    for (bool rotated : {false, true}) {
        SCOPED_TRACE(rotated ? "landscape" : "portrait");
        sidemenu::BottomButtons bb;
        bb.hasHardwareKeys = false;
        bb.sideButtons = buttons;
        bb.containerOrigin = sidemenu::sideMenuContainerFrame(k, v, rotated).frame.topLeft();
        bb.toolBar = sidemenu::toolbarButtonFrame(k, edges, W, H, rotated);
        const QPointF inToolbar =
            rotated ? bb.toolBar.center() - QPointF(0, bb.toolBar.height()) : bb.toolBar.center();
        EXPECT_TRUE(sidemenu::pointInBottomButtons(bb, k, inToolbar, rotated));
        EXPECT_FALSE(sidemenu::pointInBottomButtons(bb, k, QPointF(-50, -50), rotated));
        // A side-menu button, moved by the container's origin (portrait) or stepped (landscape).
        const QPointF onMinimise =
            rotated ? QPointF(bb.containerOrigin.x() + buttons[0].x() + 1,
                              bb.containerOrigin.y() + buttons[0].y() - buttons[0].width() - 15 * k.s + 1)
                    : buttons[0].translated(bb.containerOrigin).center();
        EXPECT_TRUE(sidemenu::pointInBottomButtons(bb, k, onMinimise, rotated));
        // Hardware keys count only when the skin has them.
        bb.menu = QRectF(300, 300, 20, 20);
        const QPointF onMenu = rotated ? QPointF(310, 290) : QPointF(310, 310);
        EXPECT_FALSE(sidemenu::pointInBottomButtons(bb, k, onMenu, rotated));
        bb.hasHardwareKeys = true;
        EXPECT_TRUE(sidemenu::pointInBottomButtons(bb, k, onMenu, rotated));
    }
    const QRectF portraitButton = sidemenu::toolbarButtonFrame(k, edges, W, H, false);
    EXPECT_NEAR(portraitButton.x(), 44 * 0.8 * 1.1, 1e-6);
    EXPECT_NEAR(portraitButton.y(), H - 41 * 0.9 * 1.1 + 1, 1e-6);
    const QRectF landscapeButton = sidemenu::toolbarButtonFrame(k, edges, W, H, true);
    EXPECT_NEAR(landscapeButton.x(), W - 41 * 0.9 * 1.1, 1e-6);
    EXPECT_NEAR(landscapeButton.y(), H - 44 * 0.9 * 1.1 + 1, 1e-6);
}

}  // namespace
