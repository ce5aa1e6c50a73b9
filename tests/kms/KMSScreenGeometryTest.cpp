// The displays and the virtual screens that stand for the phone: the one conversion from
// bottom-left to top-left rectangles, the frames of the virtual screens, the entry and return
// points, and which edges lead to the phone with one, two and three displays.
#include <gtest/gtest.h>

#include "kms/KMSActualScreen.h"

namespace {

constexpr double kEps = 1e-9;

void expectRect(const QRectF& got, const QRectF& want, const char* what) {
    EXPECT_NEAR(got.x(), want.x(), 1e-6) << what;
    EXPECT_NEAR(got.y(), want.y(), 1e-6) << what;
    EXPECT_NEAR(got.width(), want.width(), 1e-6) << what;
    EXPECT_NEAR(got.height(), want.height(), 1e-6) << what;
}

TEST(KMSGeometry, BottomLeftRectanglesTurnIntoTopLeftOnes) {
    // y = height of the first display - (bottom-left y + height); x, width and height unchanged.
    const struct {
        const char* what;
        QRectF bottomLeft;
        qreal firstHeight;
        QRectF topLeft;
    } cases[] = {
        {"the first display itself", {0, 0, 1440, 900}, 900, {0, 0, 1440, 900}},
        {"a display to the right, raised", {1440, 300, 1920, 1080}, 900, {1440, -480, 1920, 1080}},
        {"a display below", {0, -1080, 1920, 1080}, 900, {0, 900, 1920, 1080}},
        {"a display to the left, lowered", {-1280, -200, 1280, 1024}, 900, {-1280, 76, 1280, 1024}},
        {"a window near the top right", {1290, 820, 140, 60}, 900, {1290, 20, 140, 60}},
    };
    for (const auto& c : cases) {
        expectRect(kmsFlippedRect(c.bottomLeft, c.firstHeight), c.topLeft, c.what);
        expectRect(kmsFlippedRect(c.topLeft, c.firstHeight), c.bottomLeft, c.what);
    }
}

TEST(KMSGeometry, VirtualScreensHaveTheDisplaysHeightAndThePhonesAspect) {
    const struct {
        const char* what;
        QRectF display;
        QSizeF phone;
        QRectF left;
        QRectF right;
    } cases[] = {
        {"1080 x 2220 beside a display 900 high",
         {0, 0, 1440, 900},
         {1080, 2220},
         {-900.0 * 1080 / 2220, 0, 900.0 * 1080 / 2220, 900},
         {1440, 0, 900.0 * 1080 / 2220, 900}},
        {"an offset display",
         {1440, -480, 1920, 1080},
         {1080, 2160},
         {900, -480, 540, 1080},
         {3360, -480, 540, 1080}},
        {"a landscape phone",
         {0, 0, 1920, 1080},
         {2340, 1080},
         {-2340, 0, 2340, 1080},
         {1920, 0, 2340, 1080}},
    };
    for (const auto& c : cases) {
        auto screen = KMSActualScreen::create(QStringLiteral("d"), c.display);
        screen->setVirtualScreenSize(c.phone);
        ASSERT_TRUE(screen->leftVirtualScreen() && screen->rightVirtualScreen()) << c.what;
        expectRect(screen->leftVirtualScreen()->frame(), c.left, c.what);
        expectRect(screen->rightVirtualScreen()->frame(), c.right, c.what);
        EXPECT_EQ(screen->leftVirtualScreen()->relativePositionString(), QStringLiteral("Left"));
        EXPECT_EQ(screen->rightVirtualScreen()->relativePositionString(), QStringLiteral("Right"));
        // The one-point strips touch the display.
        EXPECT_TRUE(screen->leftVirtualScreen()->boundaryRect().intersects(c.display.adjusted(-1, 0, 0, 0)));
        expectRect(screen->rightVirtualScreen()->boundaryRect(),
                   {c.right.x(), c.right.y(), 1, c.right.height()}, c.what);
    }
    // 900 x 1080/2220 is about 437.8 points.
    auto screen = KMSActualScreen::create(QStringLiteral("d"), {0, 0, 1440, 900});
    screen->setVirtualScreenSize({1080, 2220});
    EXPECT_NEAR(screen->rightVirtualScreen()->frame().width(), 437.84, 0.01);
}

TEST(KMSGeometry, NoPhoneSizeMeansNoVirtualScreen) {
    auto screen = KMSActualScreen::create(QStringLiteral("d"), {0, 0, 1920, 1080});
    for (QSizeF size : {QSizeF(0, 0), QSizeF(0, 2220), QSizeF(1080, 0), QSizeF(-1, 2220), QSizeF(1080, -5)}) {
        screen->setVirtualScreenSize({1080, 2160});
        ASSERT_TRUE(screen->rightVirtualScreen());
        screen->setVirtualScreenSize(size);
        EXPECT_FALSE(screen->leftVirtualScreen()) << size.width() << "x" << size.height();
        EXPECT_FALSE(screen->rightVirtualScreen()) << size.width() << "x" << size.height();
        EXPECT_FALSE(screen->virtualScreenForLocation({1925, 540}, nullptr));
    }
}

TEST(KMSGeometry, AVirtualScreenFollowsItsDisplayAndIsKeptForAnEqualSize) {
    auto screen = KMSActualScreen::create(QStringLiteral("d"), {0, 0, 1920, 1080});
    screen->setVirtualScreenSize({1080, 2160});
    const auto right = screen->rightVirtualScreen();
    screen->setFrame({100, 50, 1280, 720});
    EXPECT_EQ(screen->rightVirtualScreen(), right);
    expectRect(right->frame(), {1380, 50, 360, 720}, "after the display moved");
    screen->setVirtualScreenSize({1080, 1080});
    EXPECT_NE(screen->rightVirtualScreen(), right);
    expectRect(screen->rightVirtualScreen()->frame(), {1380, 50, 720, 720}, "square phone");
}

TEST(KMSGeometry, ADisplayContainsItsBottomRowButNotItsTopRow) {
    auto screen = KMSActualScreen::create(QStringLiteral("d"), {100, 200, 800, 600});
    const struct {
        QPointF p;
        bool inside;
    } cases[] = {
        {{100, 201}, true},   {{100, 200}, false}, {{100, 800}, true},   {{100, 800.5}, false},
        {{899.9, 500}, true}, {{900, 500}, false}, {{99.9, 500}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(screen->containsLocation(c.p), c.inside) << c.p.x() << "," << c.p.y();
    }
}

TEST(KMSGeometry, EntryAndReturnPointsMapHeightsProportionally) {
    auto screen = KMSActualScreen::create(QStringLiteral("d"), {0, 100, 1920, 1080});
    screen->setVirtualScreenSize({1080, 2160});
    QPointF entry;
    // Past the right edge at the display's middle: the phone's left column, its middle row.
    EXPECT_EQ(screen->virtualScreenForLocation({1925, 640}, &entry), screen->rightVirtualScreen());
    EXPECT_NEAR(entry.x(), 0, kEps);
    EXPECT_NEAR(entry.y(), 1080, kEps);
    // Past the left edge: one past the phone's right column; the first move clamps it.
    EXPECT_EQ(screen->virtualScreenForLocation({-3, 370}, &entry), screen->leftVirtualScreen());
    EXPECT_NEAR(entry.x(), 1080, kEps);
    EXPECT_NEAR(entry.y(), 540, kEps);
    EXPECT_NEAR(screen->leftVirtualScreen()->insidePoint(entry).x(), 1079, kEps);
    // On the display, or exactly on its right edge: no phone.
    EXPECT_FALSE(screen->virtualScreenForLocation({1000, 640}, &entry));
    EXPECT_FALSE(screen->virtualScreenForLocation({1920, 640}, &entry));

    const struct {
        const char* what;
        int side;
        QPointF p;
        bool back;
        QPointF at;
    } cases[] = {
        {"inside the phone", KMSVirtualScreen::Right, {10, 1080}, false, {}},
        {"over the inner edge of a right phone", KMSVirtualScreen::Right, {-1, 1080}, true, {1919, 640}},
        {"over the outer edge of a right phone", KMSVirtualScreen::Right, {1080, 1080}, false, {}},
        {"over the top", KMSVirtualScreen::Right, {10, -1}, false, {}},
        {"over the bottom", KMSVirtualScreen::Right, {10, 2160}, false, {}},
        {"over the inner edge of a left phone", KMSVirtualScreen::Left, {1080, 0}, true, {0, 100}},
        {"over the outer edge of a left phone", KMSVirtualScreen::Left, {-1, 0}, false, {}},
    };
    for (const auto& c : cases) {
        const auto& vs =
            c.side == KMSVirtualScreen::Right ? screen->rightVirtualScreen() : screen->leftVirtualScreen();
        QPointF at(-7, -7);
        const auto display = vs->actualScreenForPoint(c.p, &at);
        EXPECT_EQ(display != nullptr, c.back) << c.what;
        if (c.back) {
            EXPECT_EQ(display.get(), screen.get()) << c.what;
            EXPECT_NEAR(at.x(), c.at.x(), kEps) << c.what;
            EXPECT_NEAR(at.y(), c.at.y(), kEps) << c.what;
        } else {
            EXPECT_EQ(at, QPointF(-7, -7)) << c.what << ": the point is written only when leaving";
        }
    }
    // insidePoint clamps each axis separately.
    const auto& vs = screen->rightVirtualScreen();
    EXPECT_EQ(vs->insidePoint({-5, 3000}), QPointF(0, 2159));
    EXPECT_EQ(vs->insidePoint({1080, -1}), QPointF(1079, 0));
    EXPECT_EQ(vs->insidePoint({12.5, 33.25}), QPointF(12.5, 33.25));
}

}  // namespace
