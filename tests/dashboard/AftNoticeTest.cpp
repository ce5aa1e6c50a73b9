// The storage notice at the main window's load: opened without a nested event loop, shown once.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>

#include "DashboardTestSupport.h"
#include "dashboard/AftNotice.h"
#include "support/TestSupport.h"

TEST(AftNoticeTest, ShownOnceWithoutANestedLoopAndClearedWhenClosed) {
    ensureApp();
    QTemporaryDir dir;
    Settings settings(dir.filePath("s.conf"));
    QWidget window;

    // Returning here with the box up is the proof that no nested loop ran.
    QPointer<QMessageBox> box = AftNotice::showIfDue(settings, &window);
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowTitle(), "Torvane Vyn");
    EXPECT_EQ(box->informativeText().count("Torvane Vyn"), 2) << box->informativeText().toStdString();
    EXPECT_FALSE(box->informativeText().contains("Mac"));
    EXPECT_TRUE(settings.boolForKey("SHOW_FILE_SHARING_FIELD"));
    EXPECT_TRUE(settings.boolForKey("AFT_NOTICE")) << "still due until the box closes";
    ASSERT_EQ(box->buttons().size(), 1);

    box->buttons().first()->click();
    EXPECT_FALSE(settings.boolForKey("AFT_NOTICE"));
    EXPECT_TRUE(waitUntil([&] { return box.isNull(); })) << "the box deletes itself";

    // The next load shows nothing; a stored false for the file-sharing field is kept.
    settings.setValue("SHOW_FILE_SHARING_FIELD", false);
    EXPECT_EQ(AftNotice::showIfDue(settings, &window), nullptr);
    EXPECT_FALSE(settings.boolForKey("SHOW_FILE_SHARING_FIELD"));
}
