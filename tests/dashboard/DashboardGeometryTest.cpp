// The dashboard window's resize areas and frames, the size book of sub-views, the frame
// restored on connection and the start mode.
#include <gtest/gtest.h>

#include "dashboard/DashboardGeometry.h"

using namespace DashboardGeometry;

TEST(DashboardGeometryTest, ResizeAreas) {
    const QSize view(360, 300);
    const QRect title(120, 10, 100, 20);
    const QRect icon(20, 10, 20, 20);
    struct Case {
        QPoint p;
        int area;
    };
    const std::vector<Case> cases = {
        {{8, 0}, 1},     {{351, 3}, 1},    {{352, 2}, -1},   {{7, 2}, -1},   {{10, 4}, -1}, {{8, 282}, 0},
        {{100, 291}, 0}, {{100, 292}, -1}, {{100, 281}, -1}, {{150, 15}, 2}, {{25, 15}, 3}, {{200, 150}, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resizeAreaWithPoint(c.p, view, title, icon), c.area) << c.p.x() << "," << c.p.y();
    }
}

TEST(DashboardGeometryTest, FramesKeepTheOppositeEdge) {
    const QRect frame(100, 200, 360, 300);
    struct Case {
        int area;
        QPoint delta;
        QRect expected;
    };
    const std::vector<Case> cases = {
        {0, {5, 40}, {100, 200, 360, 340}},    // bottom down: taller, top stays
        {0, {0, -200}, {100, 200, 360, 145}},  // bottom up past the minimum: top stays
        {1, {0, -50}, {100, 150, 360, 350}},   // top up: taller, bottom stays
        {1, {0, 250}, {100, 355, 360, 145}},   // top down past the minimum: bottom stays
        {3, {0, 50}, frame},                   // the connection icon resizes nothing
        {2, {0, 50}, frame},
    };
    for (const Case& c : cases) {
        const QRect r = frameWithResizeArea(c.area, frame, c.delta, 145);
        EXPECT_EQ(r, c.expected) << c.area << " " << c.delta.y();
        if (c.area == 1) {
            EXPECT_EQ(r.bottom(), frame.bottom());
        }
    }
    EXPECT_TRUE(areaMovesWindow(2));
    EXPECT_TRUE(areaMovesWindow(-1));
    EXPECT_FALSE(areaMovesWindow(3));
}

TEST(DashboardGeometryTest, SubViewsComeAndGo) {
    SizeBook book(400, 145);
    book.addOwnSubView(100);
    EXPECT_EQ(book.height(), 500);
    book.removeOwnSubView(100);
    EXPECT_EQ(book.height(), 400);
    EXPECT_EQ(book.minSize(), 145);
    book.addOwnSubView(60.7);
    EXPECT_EQ(book.minSize(), 205);

    SizeBook drop(400, 145);
    ASSERT_TRUE(drop.isShowDragDropView());
    drop.resizeDragDropSubView(130);
    EXPECT_EQ(drop.height(), 420);
    EXPECT_FALSE(drop.isShowDragDropView());
    drop.resizeDragDropSubView(130);
    EXPECT_EQ(drop.height(), 530);
    EXPECT_EQ(drop.minSize(), 275);
    EXPECT_TRUE(drop.isShowDragDropView());
}

TEST(DashboardGeometryTest, RestoredFrameOnConnection) {
    const QRect current(50, 60, 360, 300);
    EXPECT_EQ(restoredDashboardFrame({}, current, false), current);
    EXPECT_EQ(restoredDashboardFrame({0, 0, 370, 500}, current, false), QRect(50, 60, 370, 500));
    EXPECT_EQ(restoredDashboardFrame({0, 0, 370, 500}, current, true), QRect(50, 60, 370, 400));
    EXPECT_EQ(restoredDashboardFrame({0, 0, 370, 390}, current, true), current);
}

TEST(DashboardGeometryTest, StartModeTable) {
    struct Case {
        int mode, usb;
        bool login, fromApp, visible;
        int state;
    };
    const std::vector<Case> cases = {
        {1, 1, false, false, true, 1}, {1, 1, false, false, false, 0}, {1, 1, true, false, false, 1},
        {1, 1, false, true, false, 1}, {1, 0, true, true, true, -1},   {2, 0, false, false, false, 2},
        {0, 1, true, true, true, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(loomWireModeState(c.mode, c.usb, c.login, c.fromApp, c.visible), c.state)
            << c.mode << c.usb;
    }
}
