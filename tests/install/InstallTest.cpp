// The installation as a user makes it: `cmake --install` of this build into a scratch root
// (DESTDIR) lays down exactly the expected files, with the unit files naming the installed
// programs; the Debian package CPack builds from the same rules holds the same files, its
// dependencies from dpkg-shlibdeps and its maintainer scripts. Nothing is installed on this
// machine's own root.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "ExpectedFiles.h"

namespace {

constexpr int kToolMs = 15 * 60 * 1000;  // a bound for a failing run only

// Runs a program to its end; its exit code (-1 when it did not run or crashed) and output.
int runTool(const QString& program, const QStringList& args, QString* output = nullptr,
            const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted() || !p.waitForFinished(kToolMs)) {
        return -1;
    }
    if (output) {
        *output = QString::fromUtf8(p.readAll());
    }
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// Every file and link under `root` (folders left out), as "/path", sorted.
QStringList filesUnder(const QString& root) {
    QStringList out;
    QDirIterator it(root, QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        out << it.next().mid(root.size());
    }
    out.sort();
    return out;
}

// Whether this build has the command-line MTP client (the build says so).
#ifndef TV_HAVE_TLMTP
#define TV_HAVE_TLMTP 0
#endif
bool withTlmtp() {
    return TV_HAVE_TLMTP != 0;
}

QString readText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

}  // namespace

TEST(Install, LaysDownExactlyTheExpectedFilesInAScratchRoot) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DESTDIR"), root.path());
    QString out;
    ASSERT_EQ(runTool(QStringLiteral(TV_CMAKE_COMMAND),
                      {QStringLiteral("--install"), QStringLiteral(TV_BUILD_DIR), QStringLiteral("--prefix"),
                       QStringLiteral("/usr")},
                      &out, env),
              0)
        << out.toStdString();
    EXPECT_EQ(filesUnder(root.path()).join('\n').toStdString(),
              installtest::expectedFiles(withTlmtp()).join('\n').toStdString());

    const QString usr = root.path() + QStringLiteral("/usr");
    // The units name the programs where they were installed.
    EXPECT_TRUE(readText(usr + "/lib/systemd/user/tl_conn_service2.service")
                    .contains(QLatin1String("\nExecStart=/usr/lib/torvane-vyn/tl_conn_service2\n")));
    EXPECT_TRUE(readText(usr + "/lib/systemd/system/tluddrv.service")
                    .contains(QLatin1String("\nExecStart=/usr/lib/torvane-vyn/tluddrv\n")));
    EXPECT_TRUE(readText(usr + "/" TV_INSTALL_DATADIR "/torvane-vyn/torvane-vyn-autostart.desktop")
                    .contains(QLatin1String("\nExec=\"/usr/" TV_INSTALL_BINDIR "/torvane-vyn\"\n")));
    EXPECT_EQ(
        QFileInfo(usr + "/lib/systemd/user/default.target.wants/tl_conn_service2.service").symLinkTarget(),
        usr + "/lib/systemd/user/tl_conn_service2.service");
    EXPECT_TRUE(readText(usr + "/lib/udev/rules.d/70-torvane-vyn.rules")
                    .contains(QLatin1String("ENV{SYSTEMD_WANTS}+=\"tluddrv.service\"")));
    struct stat st {};
    ASSERT_EQ(::stat((usr + "/lib/torvane-vyn/loomwire-uninstall-helper").toUtf8().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    ASSERT_EQ(::stat((usr + "/lib/udev/rules.d/70-torvane-vyn.rules").toUtf8().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(Install, DebianPackageHoldsTheSameFilesWithItsDependenciesAndScripts) {
    const QString cpack = QStandardPaths::findExecutable(QStringLiteral("cpack"));
    const QString dpkgDeb = QStandardPaths::findExecutable(QStringLiteral("dpkg-deb"));
    if (cpack.isEmpty() || dpkgDeb.isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("dpkg-shlibdeps")).isEmpty()) {
        GTEST_SKIP() << "cpack, dpkg-deb or dpkg-shlibdeps is missing";
    }
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    QString log;
    ASSERT_EQ(runTool(cpack,
                      {QStringLiteral("--config"), QStringLiteral(TV_BUILD_DIR "/CPackConfig.cmake"),
                       QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"), out.path()},
                      &log),
              0)
        << log.toStdString();
    const QStringList debs = QDir(out.path()).entryList({QStringLiteral("torvane-vyn_*.deb")});
    ASSERT_EQ(debs.size(), 1) << log.toStdString();
    const QString deb = out.filePath(debs.front());

    // dpkg-deb -x lays the files out as dpkg would, in a scratch root.
    const QString root = out.filePath(QStringLiteral("root"));
    ASSERT_EQ(runTool(dpkgDeb, {QStringLiteral("-x"), deb, root}, &log), 0) << log.toStdString();
    EXPECT_EQ(filesUnder(root).join('\n').toStdString(),
              installtest::expectedFiles(withTlmtp()).join('\n').toStdString());

    QString contents;
    ASSERT_EQ(runTool(dpkgDeb, {QStringLiteral("-c"), deb}, &contents), 0);
    EXPECT_TRUE(contents.contains(QLatin1String("./usr/lib/torvane-vyn/tluddrv")));

    QString depends;
    ASSERT_EQ(runTool(dpkgDeb, {QStringLiteral("-f"), deb, QStringLiteral("Depends")}, &depends), 0);
    for (const char* dep : {"libc6", "libqt6widgets6", "libusb-1.0-0", "pkexec", "udev"}) {
        EXPECT_TRUE(depends.contains(QLatin1String(dep))) << dep << " in " << depends.toStdString();
    }

    const QString control = out.filePath(QStringLiteral("control"));
    ASSERT_EQ(runTool(dpkgDeb, {QStringLiteral("-e"), deb, control}, &log), 0) << log.toStdString();
    for (const char* script : {"postinst", "prerm", "postrm"}) {
        const QFileInfo info(control + "/" + script);
        EXPECT_TRUE(info.isFile() && info.isExecutable()) << script;
    }
    EXPECT_TRUE(readText(control + "/postinst").contains(QLatin1String("udevadm control --reload")));
    EXPECT_TRUE(readText(control + "/postrm").contains(QLatin1String("/var/lib/torvane-vyn/host-uuid")));
}
