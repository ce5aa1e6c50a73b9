// Phone pointer cursors: image and hot spot per type, the arrow for unknown types and the
// system arrow when an image is missing. The bundle of this test binary is a copy of the
// project's images without "pointer_hand".
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "screenshare/MouseCursorHelper.h"
#include "support/TestSupport.h"

inline const bool kWidgetsTestApp = tvtest::wantWidgets();

namespace {

// Runs before any test touches the bundle (the bundle root is chosen once per process). CTest
// gives the source folder; the build's listing of the tests runs without it and needs no bundle.
const bool kBundleReady = [] {
    if (qEnvironmentVariableIsEmpty("TV_SOURCE_DIR")) {
        return false;
    }
    static QTemporaryDir dir;
    QDir().mkpath(dir.path() + "/images");
    // The images the build painted, the cursor of one type left out on purpose. Linked, not
    // copied: every test of this program is a process of its own and makes this bundle again,
    // and a copy writes and syncs nearly two thousand files each time.
    QDir source(QString::fromUtf8(TV_BUNDLE_IMAGES));
    for (const QString& name : source.entryList(QDir::Files)) {
        if (name != QLatin1String("pointer_hand.png")) {
            QFile::link(source.filePath(name), dir.path() + "/images/" + name);
        }
    }
    QFile::copy(QString::fromUtf8(TV_SOURCE_DIR) + "/resources/bundle/SkinProfile.xml",
                dir.path() + "/SkinProfile.xml");
    qputenv("TV_BUNDLE_DIR", dir.path().toUtf8());
    return true;
}();

}  // namespace

TEST(Cursor, ImageAndHotSpotPerType) {
    ASSERT_TRUE(kBundleReady);
    ensureTestApp();
    struct Case {
        int type;
        const char* image;
        double dx, dy;
    };
    const std::vector<Case> cases{
        {1000, "pointer_arrow", 3.556, 5.333},
        {1004, "pointer_arrow", 3.556, 5.333},
        {2000, "pointer_arrow", 3.556, 5.333},
        {0, "pointer_arrow", 3.556, 5.333},
        {1008, "pointer_text", 2, 1.8824},
        {1012, "pointer_nodrop", 2.909, 2},
        {1014, "pointer_horizontal_double_arrow", 2, 2.133},
        {1016, "pointer_top_right_diagonal_double_arrow", 1.7778, 1.8824},
        {1021, "pointer_grabbing", 2.909, 2},
    };
    for (const Case& c : cases) {
        const auto e = MouseCursorHelper::entryForType(c.type);
        EXPECT_STREQ(e.image, c.image) << c.type;
        const QCursor cursor = MouseCursorHelper::createCursorWithType(c.type);
        ASSERT_EQ(cursor.shape(), Qt::BitmapCursor) << c.type;
        const QSize size = cursor.pixmap().size();
        EXPECT_EQ(cursor.hotSpot(), QPoint(int(size.width() / c.dx), int(size.height() / c.dy))) << c.type;
    }
}

TEST(Cursor, DrawnTipsSitOnTheHotSpots) {
    ASSERT_TRUE(kBundleReady);
    ensureTestApp();
    // The generated images put something opaque at (or right next to) each hot spot.
    for (int type = 1000; type <= 1021; ++type) {
        if (type == 1002) {
            continue;  // missing in this bundle
        }
        const QCursor cursor = MouseCursorHelper::createCursorWithType(type);
        const QImage image = cursor.pixmap().toImage();
        const QPoint h = cursor.hotSpot();
        int opaque = 0;
        for (int dy = -2; dy <= 2; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) {
                const QPoint p = h + QPoint(dx, dy);
                if (image.rect().contains(p)) {
                    opaque += qAlpha(image.pixel(p)) > 0;
                }
            }
        }
        EXPECT_GT(opaque, 0) << type;
    }
}

TEST(Cursor, MissingImageGivesTheSystemArrowAndTheTypeIsRemembered) {
    ASSERT_TRUE(kBundleReady);
    ensureTestApp();
    EXPECT_EQ(MouseCursorHelper::createCursorWithType(1002).shape(), Qt::ArrowCursor);
    EXPECT_EQ(MouseCursorHelper::createResizeCursor(true).shape(), Qt::BitmapCursor);
    auto& helper = MouseCursorHelper::sharedInstance();
    EXPECT_EQ(helper.getCursorType(), 0);
    helper.setCursorTypeWithMode(1012, true);
    EXPECT_EQ(helper.getCursorType(), 1012);
    EXPECT_TRUE(helper.nightModeAvailable());
}
