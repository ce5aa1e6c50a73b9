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
                      {QStringLiteral("--install"), QString::fromUtf8(TV_BUILD_DIR),
                       QStringLiteral("--prefix"), QStringLiteral("/usr")},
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

// The package CPack builds from this build's install rules. CTest makes it once for the tests
// below, before them (install.debian_package, tests/install/CMakeLists.txt), in the folder
// TV_TEST_PACKAGE_DIR: each test is a process of its own, and packing the build twice was most
// of their time.
class DebianPackage : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dpkgDeb_ = QStandardPaths::findExecutable(QStringLiteral("dpkg-deb"));
        if (dpkgDeb_.isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("dpkg-shlibdeps")).isEmpty()) {
            skipped_ = "dpkg-deb or dpkg-shlibdeps is missing";
            return;
        }
        const QDir out(QString::fromUtf8(TV_TEST_PACKAGE_DIR));
        const QStringList debs = out.entryList({QStringLiteral("torvane-vyn_*.deb")});
        if (debs.size() == 1) {
            deb_ = out.filePath(debs.front());
        }
        log_ = readText(out.filePath(QStringLiteral("cpack.log")));
    }
    void SetUp() override {
        if (!skipped_.isEmpty()) {
            GTEST_SKIP() << skipped_.toStdString();
        }
        ASSERT_FALSE(deb_.isEmpty()) << "cpack made no package: " << log_.toStdString();
    }

    static inline QString dpkgDeb_;
    static inline QString deb_;
    static inline QString log_;
    static inline QString skipped_;
};

TEST_F(DebianPackage, HoldsTheSameFilesWithItsDependenciesAndScripts) {
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    QString log;
    // dpkg-deb -x lays the files out as dpkg would, in a scratch root.
    const QString root = out.filePath(QStringLiteral("root"));
    ASSERT_EQ(runTool(dpkgDeb_, {QStringLiteral("-x"), deb_, root}, &log), 0) << log.toStdString();
    EXPECT_EQ(filesUnder(root).join('\n').toStdString(),
              installtest::expectedFiles(withTlmtp()).join('\n').toStdString());

    QString contents;
    ASSERT_EQ(runTool(dpkgDeb_, {QStringLiteral("-c"), deb_}, &contents), 0);
    EXPECT_TRUE(contents.contains(QLatin1String("./usr/lib/torvane-vyn/tluddrv")));

    QString depends;
    ASSERT_EQ(runTool(dpkgDeb_, {QStringLiteral("-f"), deb_, QStringLiteral("Depends")}, &depends), 0);
    for (const char* dep : {"libc6", "libqt6widgets6", "libusb-1.0-0", "pkexec", "udev"}) {
        EXPECT_TRUE(depends.contains(QLatin1String(dep))) << dep << " in " << depends.toStdString();
    }

    const QString control = out.filePath(QStringLiteral("control"));
    ASSERT_EQ(runTool(dpkgDeb_, {QStringLiteral("-e"), deb_, control}, &log), 0) << log.toStdString();
    for (const char* script : {"postinst", "prerm", "postrm"}) {
        const QFileInfo info(control + "/" + script);
        EXPECT_TRUE(info.isFile() && info.isExecutable()) << script;
    }
    EXPECT_TRUE(readText(control + "/postinst").contains(QLatin1String("udevadm control --reload")));
    EXPECT_TRUE(readText(control + "/postrm").contains(QLatin1String("/var/lib/torvane-vyn/host-uuid")));
}

// dpkg itself installs the package into a throw-away root and purges it again. Its maintainer
// scripts run outside a chroot there (nothing to chroot into), so they must touch only that root:
// the purge removes the host identifier planted in it.
TEST_F(DebianPackage, DpkgInstallsAndPurgesItInAThrowAwayRoot) {
    const QString dpkg = QStandardPaths::findExecutable(QStringLiteral("dpkg"));
    if (dpkg.isEmpty()) {
        GTEST_SKIP() << "dpkg is missing";
    }
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString root = scratch.path();
    const QString admin = root + "/var/lib/dpkg";
    for (const char* dir : {"info", "updates", "triggers"}) {
        ASSERT_TRUE(QDir().mkpath(admin + "/" + dir));
    }
    for (const char* file : {"status", "available"}) {
        QFile f(admin + "/" + file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // The root holds none of the package's dependencies; dpkg looks for its own helpers on PATH.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"),
               QStringLiteral("/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"));
    const QStringList common = {QStringLiteral("--root=") + root, QStringLiteral("--force-script-chrootless"),
                                QStringLiteral("--force-depends"), QStringLiteral("--force-not-root")};
    auto installed = [&] {
        QStringList files = filesUnder(root);
        files.removeIf([](const QString& f) { return f.startsWith(QLatin1String("/var/lib/dpkg/")); });
        return files;
    };

    QString log;
    ASSERT_EQ(runTool(dpkg, common + QStringList{QStringLiteral("-i"), deb_}, &log, env), 0)
        << log.toStdString();
    EXPECT_EQ(installed().join('\n').toStdString(),
              installtest::expectedFiles(withTlmtp()).join('\n').toStdString());

    const QString hostId = root + "/var/lib/torvane-vyn/host-uuid";
    ASSERT_TRUE(QDir().mkpath(QFileInfo(hostId).path()));
    {
        QFile f(hostId);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("6f1c2a8e-3b4d-4e5f-8a9b-0c1d2e3f4a5b\n");
    }
    ASSERT_EQ(runTool(dpkg, common + QStringList{QStringLiteral("--purge"), QStringLiteral("torvane-vyn")},
                      &log, env),
              0)
        << log.toStdString();
    EXPECT_EQ(installed().join('\n').toStdString(), "") << "left behind after the purge";
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(hostId).path()));
}
