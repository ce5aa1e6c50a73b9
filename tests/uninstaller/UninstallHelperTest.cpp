// The privileged helper's removal, run (in its test build) against a scratch root laid out as an
// installation: exactly the allow-listed paths go and everything else stays, a link planted in a
// file's place or on the way is never followed, and an installed package is handed to the
// package manager instead. The allow-list itself is the installation's list of files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "../install/ExpectedFiles.h"
#include "UninstallTestSupport.h"
#include "uninstaller/InstalledFiles.h"

using namespace uninstalltest;

TEST(UninstallAllowList, IsExactlyWhatTheInstallationLaysDown) {
    QStringList listed;
    for (const auto& e : uninstall::installedEntries()) {
        if (e.path[0] != '/') {
            listed << QStringLiteral("/usr/") + QString::fromStdString(e.path);
        }
    }
    listed.sort();
    EXPECT_EQ(listed.join('\n').toStdString(), installtest::expectedFiles(true).join('\n').toStdString());
}

TEST_F(ScratchInstall, RemovesExactlyTheInstalledFiles) {
    layOutInstallation();
    write("/usr/bin/someone-else", "not ours");
    write("/usr/lib/torvane-vyn/notes", "the user's own");
    write("/etc/udev/rules.d/99-other.rules", "not ours");

    QString out;
    ASSERT_EQ(runHelper(&out), 0) << out.toStdString();
    EXPECT_EQ(filesUnder().join(' ').toStdString(),
              "/etc/udev/rules.d/99-other.rules /usr/bin/someone-else /usr/lib/torvane-vyn/notes");
    // A folder the installation made goes once empty; one that is not stays.
    EXPECT_FALSE(QFileInfo::exists(path("/usr/share/torvane-vyn")));
    EXPECT_FALSE(QFileInfo::exists(path("/var/lib/torvane-vyn")));
    EXPECT_TRUE(QFileInfo::exists(path("/usr/lib/torvane-vyn")));
    EXPECT_TRUE(out.contains(QLatin1String("removed /usr/lib/torvane-vyn/tluddrv\n")));
    // The drivers' host was stopped before, udev and systemd reloaded after.
    EXPECT_EQ(toolCalls().join(", ").toStdString(),
              "systemctl stop tluddrv.service, udevadm control --reload, systemctl daemon-reload");
}

TEST_F(ScratchInstall, NeverRemovesThroughAPlantedLink) {
    layOutInstallation();
    const QString outside = dir_.filePath("outside");
    QDir().mkpath(outside);
    write(outside + "/victim", "precious", true);
    write(outside + "/torvane-vyn-autostart.desktop", "precious", true);
    // A link in a file's place, and a link in place of a folder on the way.
    QFile::remove(path("/usr/lib/torvane-vyn/tluddrv"));
    ASSERT_TRUE(QFile::link(outside + "/victim", path("/usr/lib/torvane-vyn/tluddrv")));
    QDir(path("/usr/share/torvane-vyn")).removeRecursively();
    ASSERT_TRUE(QFile::link(outside, path("/usr/share/torvane-vyn")));

    QString out;
    EXPECT_EQ(runHelper(&out), 3) << out.toStdString();
    EXPECT_EQ(readText(outside + "/victim"), "precious");
    EXPECT_EQ(readText(outside + "/torvane-vyn-autostart.desktop"), "precious");
    EXPECT_TRUE(QFileInfo(path("/usr/lib/torvane-vyn/tluddrv")).isSymLink());
    EXPECT_TRUE(out.contains(QLatin1String("kept /usr/lib/torvane-vyn/tluddrv: a link stands in its place")));
    EXPECT_TRUE(out.contains(QLatin1String("kept /usr/share/torvane-vyn/torvane-vyn-autostart.desktop")));
    // The rest went all the same.
    EXPECT_FALSE(QFileInfo::exists(path("/usr/bin/torvane-vyn")));
}

TEST_F(ScratchInstall, KeepsWhatOthersMayWrite) {
    layOutInstallation();
    ASSERT_EQ(::chmod(path("/usr/lib/systemd/system").toUtf8().constData(), 0777), 0);
    QString out;
    EXPECT_EQ(runHelper(&out), 3);
    EXPECT_TRUE(QFileInfo::exists(path("/usr/lib/systemd/system/tluddrv.service")));
    ::chmod(path("/usr/lib/systemd/system").toUtf8().constData(), 0755);
}

// The installation is three packages; the library's go with the application's, the
// development files only when they are there.
TEST_F(ScratchInstall, PackageInstallIsRemovedByThePackageManager) {
    struct Case {
        QStringList installed;
        const char* purge;
    };
    const Case cases[] = {
        {{"torvane-vyn", "libtl-conn-lib2-2"}, "dpkg --purge torvane-vyn libtl-conn-lib2-2"},
        {{"torvane-vyn", "libtl-conn-lib2-2", "libtl-conn-lib2-dev"},
         "dpkg --purge torvane-vyn libtl-conn-lib2-2 libtl-conn-lib2-dev"},
    };
    layOutInstallation();
    for (const Case& c : cases) {
        for (const QString& package : c.installed) {
            write("/var/lib/dpkg/info/" + package + ".list", "/usr/share/doc/" + package + "/copyright\n");
        }
        QFile::remove(calls_);
        QString out;
        ASSERT_EQ(runHelper(&out), 0) << out.toStdString();
        EXPECT_EQ(toolCalls().join(", ").toStdString(), c.purge);
        EXPECT_TRUE(
            QFileInfo::exists(path("/usr/bin/torvane-vyn")));  // the fake package manager removed nothing
    }
}

TEST_F(ScratchInstall, TakesNoArguments) {
    layOutInstallation();
    QProcess p;
    p.setProcessEnvironment(helperEnvironment());
    p.start(QString::fromUtf8(TV_HELPER), {path("/usr/bin/torvane-vyn")});
    ASSERT_TRUE(p.waitForFinished(tvtest::kWaitMs));
    EXPECT_EQ(p.exitCode(), 2);
    EXPECT_TRUE(QFileInfo::exists(path("/usr/bin/torvane-vyn")));
}
