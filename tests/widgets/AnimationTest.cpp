// Frame sequences, the cycling views, and crop and rotation by pixel.
#include <gtest/gtest.h>

#include <QThread>
#include <QTimer>
#include <thread>

#include "WidgetsTestSupport.h"
#include "widgets/AnimationViews.h"

namespace {

TEST(AnimationTest, SequenceNames) {
    struct Case {
        const char* first;
        int count;
        const char* front;
        const char* back;
    } cases[] = {{"launch_sync_00", 4, "launch_sync_00", "launch_sync_03"},
                 {"first_launch_img_wifi_01", 28, "first_launch_img_wifi_01", "first_launch_img_wifi_28"},
                 {"Splash_VGA_00", 23, "Splash_VGA_00", "Splash_VGA_22"},
                 {"arrow_00", 17, "arrow_00", "arrow_16"}};
    for (const Case& c : cases) {
        const QStringList names = TLKSequenceImageView::sequenceNames(c.first, c.count);
        ASSERT_EQ(names.size(), c.count) << c.first;
        EXPECT_EQ(names.front(), c.front);
        EXPECT_EQ(names.back(), c.back);
    }
    EXPECT_TRUE(TLKSequenceImageView::sequenceNames("x", 0).isEmpty());
    EXPECT_TRUE(TLKSequenceImageView::sequenceNames("ab", 100).isEmpty());  // shorter than its digits
}

TEST(AnimationTest, CyclingNames) {
    const QStringList loading = CyclingImageView::cyclingNames("Loading_connecting_00");
    ASSERT_EQ(loading.size(), 136);
    EXPECT_EQ(loading.front(), "Loading_connecting_00257");
    EXPECT_EQ(loading.back(), "Loading_connecting_00392");
    const QStringList live = CyclingImageView::cyclingNames("vyn_live_connecting_");
    ASSERT_EQ(live.size(), 105);
    EXPECT_EQ(live.front(), "vyn_live_connecting_000");
    EXPECT_EQ(live.back(), "vyn_live_connecting_104");
}

TEST(AnimationTest, HiddenWhileIdleSequenceShowsOnlyWhilePlaying) {
    ensureApp();
    QWidget parent;
    parent.show();
    TLKSequenceImageView view(&parent);
    view.resize(48, 48);
    view.loadingSequenceImagesWithFileNameAndQuantityAndDurationHidden("launch_sync_00", 4, 0.4, true);
    EXPECT_EQ(view.imageCount(), 4);
    EXPECT_FALSE(view.isVisible());
    view.startCycling();
    EXPECT_TRUE(view.isVisible());
    // The loop advances on its own.
    EXPECT_TRUE(waitUntil([&] { return view.currentFrame() != 0; }));
    view.stopCycling();
    EXPECT_FALSE(view.isVisible());
    EXPECT_FALSE(view.isCycling());
}

TEST(AnimationTest, StopCyclingFromAnotherThreadTakesEffectOnTheMainThread) {
    ensureApp();
    QWidget parent;
    parent.show();
    CyclingImageView view(&parent);
    view.startCycling("Loading_00");
    ASSERT_TRUE(view.isCycling());
    ASSERT_EQ(view.frameNames().size(), 136);
    std::thread other([&] { view.stopCycling(); });
    other.join();
    EXPECT_TRUE(view.isCycling());  // nothing happened on the other thread
    EXPECT_TRUE(waitUntil([&] { return !view.isCycling(); }));
    EXPECT_FALSE(view.isVisible());
}

// A window built at start holds its animations from the first moment; a frame is decoded only
// once it is drawn, so a window that is never shown decodes none.
TEST(AnimationTest, FramesAreDecodedOnlyOnceDrawn) {
    ensureApp();
    QWidget parent;
    parent.resize(64, 64);
    TLKSequenceImageView sequence(&parent);
    sequence.resize(48, 48);
    sequence.loadingSequenceImagesWithFileNameAndQuantityAndDurationHidden("launch_sync_00", 4, 100.0, false);
    CyclingImageView cycling(&parent);
    cycling.resize(16, 16);
    cycling.startCycling("Loading_00");
    sequence.startCycling();
    ASSERT_EQ(sequence.imageCount(), 4);
    ASSERT_EQ(cycling.frameNames().size(), 136);
    EXPECT_EQ(sequence.decodedImageCount(), 0);
    EXPECT_EQ(cycling.decodedFrameCount(), 0);

    // Drawing the window decodes the frames on show, one each, and no more.
    parent.grab();
    EXPECT_EQ(sequence.decodedImageCount(), 1);
    EXPECT_EQ(cycling.decodedFrameCount(), 1);
    cycling.stopCycling();
    EXPECT_EQ(cycling.decodedFrameCount(), 0);
}

TEST(AnimationTest, QuarterTurnsKeepGoingClockwise) {
    ensureApp();
    CyclingImageView view;
    view.resize(16, 16);
    view.refreshAnimation();
    EXPECT_FLOAT_EQ(view.currentAngle(), -90);
    // Each finished turn starts the next; wait for two more to start.
    EXPECT_TRUE(waitUntil([&] { return view.currentAngle() <= -270; }));
    view.stopCycling();
    EXPECT_FALSE(view.isRotating());
}

// A w x h image with a red top-left quadrant marker pixel, green top-right, blue bottom-left.
QImage marked(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    image.setPixelColor(0, 0, Qt::red);
    image.setPixelColor(w - 1, 0, Qt::green);
    image.setPixelColor(0, h - 1, Qt::blue);
    return image;
}

TEST(AnimationTest, RotationKeepsTheWholeImage) {
    ensureApp();
    const QImage square = ImageTransforms::rotateCapturedImageWithDegree(marked(100, 100), 90);
    EXPECT_EQ(square.size(), QSize(100, 100));
    // A quarter turn counter-clockwise: top-left goes to bottom-left, top-right to top-left.
    EXPECT_EQ(square.pixelColor(0, 99), QColor(Qt::red));
    EXPECT_EQ(square.pixelColor(0, 0), QColor(Qt::green));
    EXPECT_EQ(square.pixelColor(99, 99), QColor(Qt::blue));

    const QImage tall = ImageTransforms::rotateCapturedImageWithDegree(marked(100, 200), 90);
    EXPECT_EQ(tall.size(), QSize(200, 100));  // h x w, nothing cut
    EXPECT_EQ(tall.pixelColor(0, 99), QColor(Qt::red));
    EXPECT_EQ(tall.pixelColor(0, 0), QColor(Qt::green));
    EXPECT_EQ(tall.pixelColor(199, 99), QColor(Qt::blue));

    const QImage half = ImageTransforms::rotateCapturedImageWithDegree(marked(100, 200), 180);
    EXPECT_EQ(half.size(), QSize(100, 200));
    EXPECT_EQ(half.pixelColor(99, 199), QColor(Qt::red));
    EXPECT_TRUE(ImageTransforms::rotateCapturedImageWithDegree(QImage(), 90).isNull());
}

TEST(AnimationTest, CropMeasuresFromTheBottomLeft) {
    ensureApp();
    QImage image(100, 50, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    for (int y = 40; y < 50; ++y) {
        for (int x = 0; x < 10; ++x) {
            image.setPixelColor(x, y, Qt::red);  // the bottom-left 10 x 10 corner
        }
    }
    const QImage corner = ImageTransforms::imageFromRect(image, QRectF(0, 0, 10, 10));
    EXPECT_EQ(corner.size(), QSize(10, 10));
    EXPECT_EQ(corner.pixelColor(5, 5), QColor(Qt::red));
    const QImage top = ImageTransforms::imageFromRect(image, QRectF(0, 40, 10, 10));
    EXPECT_EQ(top.pixelColor(5, 5), QColor(Qt::white));
    EXPECT_TRUE(ImageTransforms::imageFromRect(image, QRectF(0, 0, 0, 10)).isNull());
}

}  // namespace
