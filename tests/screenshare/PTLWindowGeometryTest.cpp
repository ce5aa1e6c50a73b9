// The window's geometry with the design's numbers: video rectangles, the conversion to Qt's
// top-left coordinates, default frames, screen changes (an offset display too), the UI ratio,
// the overflow move, the proper frame, the quick-input origin, tips and toolbar frames.
#include <gtest/gtest.h>

#include "screenshare/PTLWindowGeometry.h"

using namespace ptlgeom;

TEST(PTLWindowGeometry, VideoRectangleIsTheLargestCentred16By9) {
    struct Case {
        double W, H;
        QRectF rect;
    };
    const std::vector<Case> cases{
        {1280, 720, {0, 0, 1280, 720}}, {1000, 800, {0, 119, 1000, 563}}, {1600, 700, {178, 0, 1245, 700}},
        {801, 450, {1, 0, 800, 450}},   {100, 57, {0, 0, 100, 57}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(videoRect(c.W, c.H), c.rect) << c.W << "x" << c.H;
    }
    // From the top, in Qt's coordinates: 119 above the bottom is 118 below the top.
    EXPECT_EQ(flip(videoRect(1000, 800), 800), QRectF(0, 118, 1000, 563));
    EXPECT_EQ(flip(flip(QRectF(3, 4, 5, 6), 100), 100), QRectF(3, 4, 5, 6));
    EXPECT_EQ(flip(QPointF(10, 0), 800), QPointF(10, 800));
}

TEST(PTLWindowGeometry, DefaultFramesAndMinimum) {
    // 1440 x 900: 1152 is not above 1280, so the width decides.
    EXPECT_EQ(defaultFrame(QRectF(0, 0, 1440, 900), 28), QRectF(144, 126, 1152, 648 + 28));
    EXPECT_EQ(defaultFrame(QRectF(100, 50, 1440, 900), 0), QRectF(244, 176, 1152, 648));
    // 2560 x 1080: 2048 > 1536, so the height decides.
    EXPECT_EQ(defaultContentSize(QRectF(0, 0, 2560, 1080)), QSizeF(1536, 864));
    EXPECT_EQ(minimumSize(1440), QSizeF(288, 0.2 * 0.5625 * 1440 + 22));
    EXPECT_DOUBLE_EQ(uiRatio(576, 1440), 40.0);
    EXPECT_DOUBLE_EQ(uiRatio(576, 0), 0.0);
}

TEST(PTLWindowGeometry, ScreenChanges) {
    const QRectF screen(0, 0, 1440, 900), visible(0, 0, 1440, 877);
    // Still fits: only the minimum size changes.
    ScreenChange fits = screenChanged(QRectF(100, 100, 800, 470), screen, visible, 22);
    EXPECT_FALSE(fits.resized);
    EXPECT_EQ(fits.frame, QRectF(100, 100, 800, 470));
    EXPECT_EQ(fits.minSize, minimumSize(1440));
    // Beyond the right edge: reset to the default size, placed from the current position.
    ScreenChange over = screenChanged(QRectF(900, 100, 800, 470), screen, visible, 22);
    EXPECT_TRUE(over.resized);
    const QSizeF def = defaultContentSize(visible);
    EXPECT_EQ(over.frame.size(), QSizeF(def.width(), def.height() + 22));
    EXPECT_DOUBLE_EQ(over.frame.x(), (1440 - def.width()) / 2);  // x + dx would overflow
    // An offset display (to the right of the primary): a window inside it is judged against
    // its own edges, not against its width from the origin.
    const QRectF offScreen(1440, 0, 1920, 1080), offVisible(1440, 0, 1920, 1057);
    ScreenChange offFits = screenChanged(QRectF(2000, 100, 800, 470), offScreen, offVisible, 22);
    EXPECT_FALSE(offFits.resized);
    ScreenChange offOver = screenChanged(QRectF(3000, 100, 800, 470), offScreen, offVisible, 22);
    EXPECT_TRUE(offOver.resized);
    EXPECT_GE(offOver.frame.x(), 1440);
    EXPECT_LE(offOver.frame.x() + offOver.frame.width(), 1440 + 1920);
    // Leaving full screen under the menu bar: the top ends 1 below it.
    const QRectF moved = afterFullScreenExit(QRectF(0, 300, 800, 590), 900, 24);
    EXPECT_DOUBLE_EQ(moved.y() + moved.height() + 24, 899);
    EXPECT_EQ(afterFullScreenExit(QRectF(0, 100, 800, 500), 900, 24), QRectF(0, 100, 800, 500));
}

TEST(PTLWindowGeometry, OverflowMoveAndProperFrame) {
    const QRectF S(0, 0, 1440, 877);
    EXPECT_EQ(overflowDelta(QRectF(100, 100, 400, 300), S, 1.0, true), QPointF(0, 0));
    EXPECT_EQ(overflowDelta(QRectF(-50, 100, 400, 300), S, 1.0, true), QPointF(50, 0));
    EXPECT_EQ(overflowDelta(QRectF(1200, 700, 400, 300), S, 1.0, true), QPointF(-160, -123));
    // Wider than the screen on both sides: the right edge wins.
    EXPECT_EQ(overflowDelta(QRectF(-100, 0, 1700, 300), S, 1.0, true), QPointF(-160, 0));
    // viewRatio 0 in portrait: zero height, only the centre is kept in that direction.
    EXPECT_EQ(overflowDelta(QRectF(100, -100, 400, 300), S, 0.0, false), QPointF(0, 0));
    // Too tall for its screen: shrunk to the visible height with its shape kept, then moved on.
    const QRectF V(0, 0, 1440, 800);
    const auto sameScreen = [&](const QPointF&) { return V; };
    const QRectF f = properFrame(QRectF(100, -100, 562.5, 1000), V, sameScreen, 1.0, false);
    EXPECT_DOUBLE_EQ(f.height(), 800);
    EXPECT_DOUBLE_EQ(f.width(), 450);  // 562.5 x 1000 scaled, not 800 x 800
    EXPECT_GE(f.y(), 0);
    EXPECT_LE(f.y() + f.height(), 800);
}

TEST(PTLWindowGeometry, QuickInputOrigin) {
    const QRectF R(100, 200, 400, 700);
    const QSizeF q(300, 200);
    EXPECT_EQ(quickInputOrigin(R, q, 1920, false), QPointF(505, 697));  // right of the window
    EXPECT_EQ(quickInputOrigin(R, q, 800, false), QPointF(-205, 697));  // too close: left of it
    EXPECT_EQ(quickInputOrigin(R, q, 1920, true), QPointF(105, 396));   // landscape
    EXPECT_EQ(quickInputOrigin(R, q, 400, true), QPointF(-900, 396));
}

// Windows opened beside another one land inside the visible area of their screen: a 300 x 200
// window near each edge of a 1920 x 1050 area below a 30-pixel panel, on a second screen to the
// right, and one larger than the area.
TEST(PTLWindowGeometry, KeepInsideMovesAWindowOntoTheVisibleArea) {
    const QRectF visible(0, 30, 1920, 1050);
    const QRectF second(1920, 0, 1280, 1024);
    struct Case {
        const char* what;
        QRectF frame, area, expected;
    } cases[] = {
        {"already inside", {500, 400, 300, 200}, visible, {500, 400, 300, 200}},
        {"above the top (y = -202)", {505, -202, 300, 200}, visible, {505, 30, 300, 200}},
        {"under the panel", {505, 10, 300, 200}, visible, {505, 30, 300, 200}},
        {"past the bottom", {505, 1000, 300, 200}, visible, {505, 880, 300, 200}},
        {"left of the screen", {-205, 697, 300, 200}, visible, {0, 697, 300, 200}},
        {"past the right edge", {1700, 697, 300, 200}, visible, {1620, 697, 300, 200}},
        {"off a corner", {-900, -400, 300, 200}, visible, {0, 30, 300, 200}},
        {"exactly at the far corner", {1620, 880, 300, 200}, visible, {1620, 880, 300, 200}},
        {"on the second screen", {3100, 900, 300, 200}, second, {2900, 824, 300, 200}},
        {"larger than the area", {-50, -50, 2000, 1200}, visible, {0, 30, 2000, 1200}},
        {"no screen known", {-205, -202, 300, 200}, QRectF(), {-205, -202, 300, 200}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(keepInside(c.frame, c.area), c.expected) << c.what;
    }
}

TEST(PTLWindowGeometry, RatiosTipsAndToolbar) {
    const SkinRatios r = skinRatios(QSizeF(1152, 648), QSizeF(576, 324), 0.9);
    EXPECT_DOUBLE_EQ(r.widthRatio, 2);
    EXPECT_DOUBLE_EQ(r.ratio, 2);
    EXPECT_DOUBLE_EQ(r.left, 2 * 0.9 * 8);
    EXPECT_DOUBLE_EQ(r.bottom, 2 * 0.9 * 12);
    // A zero design size never divides: the ratios stay finite.
    const SkinRatios z = skinRatios(QSizeF(1152, 648), QSizeF(0, 0), 0.9);
    EXPECT_TRUE(std::isfinite(z.widthRatio) && std::isfinite(z.heightRatio));
    EXPECT_TRUE(std::isfinite(connectingDrawRect(1152, 648, true, z).width()));
    EXPECT_EQ(connectingDrawRect(1152, 648, false, r), QRectF(0, 0, 1152, 648));

    const QRectF B(0, 0, 400, 700);
    const TipFrames p = tipFrames(B, B, 1.0, false);
    EXPECT_EQ(p.image, QRectF(32, 47, 336, 477));
    EXPECT_EQ(p.icon, QRectF(32, 642, 20, 20));
    EXPECT_EQ(p.close, QRectF(359, 17, 30, 30));
    const TipFrames l = tipFrames(B, B, 2.0, true);
    EXPECT_EQ(l.close, QRectF(34, 34, 60, 60));
    EXPECT_EQ(l.title, QRectF(336, 568, 516, 40));
    EXPECT_DOUBLE_EQ(l.titleFont, 32);

    const ToolbarFrames t = toolbarFrames(QSizeF(63, 233), true);
    EXPECT_EQ(t.capture, QRectF(11, 57, 40, 40));
    EXPECT_EQ(t.mode, QRectF(11, 224, 40, 40));
    EXPECT_EQ(toolbarFrames(QSizeF(126, 466), false).pinLine, QRectF(6, 350, 112, 4));
}
