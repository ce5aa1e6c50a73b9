// Saving a captured phone screen: the names (first, taken within the same second, a date that
// would hold a separator), the folder made on the way, and the end announced also when the
// folder cannot be written.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/LoomWireCaptureSaver.h"
#include "foundation/NotificationCenter.h"

namespace {

QImage sampleImage() {
    QImage image(8, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    return image;
}

struct EndCounter {
    int ends = 0;
    NotificationObserverSet observers;
    EndCounter() {
        observers.add(LoomWireCapture::ScreenCaptureEnd, [this](const Notification&) { ++ends; });
    }
};

const QDateTime kWhen(QDate(2026, 3, 4), QTime(5, 6, 7));

TEST(CaptureSaverTest, NamesNumberedWithinTheSameSecondInAFolderMadeOnTheWay) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath("a/b");
    EndCounter counter;
    QStringList paths;
    for (int i = 0; i < 3; ++i) {
        paths << LoomWireCapture::saveCapturedImage(sampleImage(), folder, kWhen);
    }
    EXPECT_EQ(paths, (QStringList{folder + "/Loomwire_capture_2026-03-04 05.06.07.png",
                                  folder + "/Loomwire_capture_2026-03-04 05.06.07(1).png",
                                  folder + "/Loomwire_capture_2026-03-04 05.06.07(2).png"}));
    for (const QString& p : paths) {
        QImage read(p);
        EXPECT_EQ(read.size(), QSize(8, 4)) << qPrintable(p);
    }
    EXPECT_EQ(counter.ends, 3);
    // Nothing left half-written beside them.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 3);
}

TEST(CaptureSaverTest, DateTextHoldsNoSeparatorOrRefusedCharacter) {
    const QString text = LoomWireCapture::captureDateText(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 58)));
    EXPECT_EQ(text, "2026-12-31 23.59.58");
    for (QChar bad : QStringLiteral("/\\:*?\"<>|")) {
        EXPECT_FALSE(text.contains(bad)) << bad.toLatin1();
    }
}

TEST(CaptureSaverTest, NumberingGoesOnUntilAFreeName) {
    const QString path = LoomWireCapture::captureFilePath(
        "/x", kWhen, [](const QString& p) { return !p.endsWith("(5).png"); });
    EXPECT_EQ(path, "/x/Loomwire_capture_2026-03-04 05.06.07(5).png");
}

TEST(CaptureSaverTest, UnwritableFolderStillAnnouncesTheEnd) {
    // A file where the folder should be: neither the folder nor the picture can be made (also
    // for a user who may write anywhere).
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile blocker(dir.filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EndCounter counter;
    EXPECT_TRUE(LoomWireCapture::saveCapturedImage(sampleImage(), blocker.fileName(), kWhen).isEmpty());
    EXPECT_TRUE(
        LoomWireCapture::saveCapturedImage(sampleImage(), blocker.fileName() + "/sub", kWhen).isEmpty());
    EXPECT_EQ(counter.ends, 2);
}

}  // namespace
