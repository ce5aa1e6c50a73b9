// The storage notice at the main window's load: opened without a nested event loop, shown once.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>

#include "DashboardTestSupport.h"
#include "dashboard/AftNotice.h"
#include "support/TestSupport.h"

namespace {

// The drivers' host and its rule as an installation lays them out, in folders of the test's own.
class DriversHost {
public:
    DriversHost(bool host, bool rule, bool ruleStartsHost = true) {
        qputenv("TV_DRIVER_STAGING_DIR", dir_.filePath("lib").toUtf8());
        qputenv("TV_UDEV_RULES_DIR", dir_.filePath("rules").toUtf8());
        QDir().mkpath(dir_.filePath("lib"));
        QDir().mkpath(dir_.filePath("rules"));
        if (host) {
            QFile f(dir_.filePath("lib/tluddrv"));
            f.open(QIODevice::WriteOnly);
            f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
        }
        if (rule) {
            QFile f(dir_.filePath("rules/70-torvane-vyn.rules"));
            f.open(QIODevice::WriteOnly);
            f.write("ACTION==\"add\", SUBSYSTEM==\"usb\", ATTR{idVendor}==\"3a5c\", MODE=\"0660\"\n");
            if (ruleStartsHost)
                f.write(
                    "ACTION==\"add\", ATTR{idVendor}==\"3a5c\", ENV{SYSTEMD_WANTS}+=\"tluddrv.service\"\n");
        }
    }
    ~DriversHost() {
        qunsetenv("TV_DRIVER_STAGING_DIR");
        qunsetenv("TV_UDEV_RULES_DIR");
    }

private:
    QTemporaryDir dir_;
};

}  // namespace

// Where nothing takes the phone's storage (a build tree, or the drivers' host not started for
// the phone), the notice is not shown and stays due.
TEST(AftNoticeTest, SaidOnlyWhereTheDriversHostTakesThePhone) {
    ensureApp();
    struct Case {
        const char* name;
        bool host, rule, ruleStartsHost, shown;
    };
    const Case cases[] = {
        {"nothing installed (a build tree)", false, false, false, false},
        {"the rule without the drivers' host", false, true, true, false},
        {"the drivers' host without a rule", true, false, false, false},
        {"a rule that does not start the drivers' host", true, true, false, false},
        {"the drivers' host started by its rule", true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DriversHost installed(c.host, c.rule, c.ruleStartsHost);
        QTemporaryDir dir;
        Settings settings(dir.filePath("s.conf"));
        QWidget window;
        QPointer<QMessageBox> box = AftNotice::showIfDue(settings, &window);
        EXPECT_EQ(!box.isNull(), c.shown);
        EXPECT_TRUE(settings.boolForKey("AFT_NOTICE")) << "due until it has been shown and closed";
        delete box.data();
    }
}

TEST(AftNoticeTest, ShownOnceWithoutANestedLoopAndClearedWhenClosed) {
    ensureApp();
    DriversHost installed(true, true);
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
