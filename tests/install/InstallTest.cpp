// The installation as a user makes it: `cmake --install` of this build into a scratch root
// (DESTDIR) lays down exactly the expected files, with the unit files naming the installed
// programs; the installed drivers' host, run as its units run it, serves the seat user alone; the
// Debian packages CPack builds from the same rules hold the same files, their dependencies and
// their maintainer scripts, and pass lintian. Nothing is installed on this machine's own root.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "ExpectedFiles.h"
#include "TvTestPath.h"
#include "support/TestSupport.h"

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

// `cmake --install` of this build below `root`, with `prefix`; its exit code and output.
int installInto(const QString& root, const QString& prefix, QString* out) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DESTDIR"), root);
    return runTool(
        QStringLiteral(TV_CMAKE_COMMAND),
        {QStringLiteral("--install"), QString::fromUtf8(TV_BUILD_DIR), QStringLiteral("--prefix"), prefix},
        out, env);
}

}  // namespace

TEST(Install, LaysDownExactlyTheExpectedFilesInAScratchRoot) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    QString out;
    ASSERT_EQ(installInto(root.path(), QStringLiteral("/usr"), &out), 0) << out.toStdString();
    EXPECT_EQ(filesUnder(root.path()).join('\n').toStdString(),
              installtest::expectedFiles(withTlmtp()).join('\n').toStdString());

    const QString usr = root.path() + QStringLiteral("/usr");
    // The units name the programs where they were installed.
    EXPECT_TRUE(readText(usr + "/lib/systemd/user/tl_conn_service2.service")
                    .contains(QLatin1String("\nExecStart=/usr/lib/torvane-vyn/tl_conn_service2\n")));
    EXPECT_TRUE(readText(usr + "/lib/systemd/system/tluddrv.service")
                    .contains(QLatin1String("\nExecStart=/usr/lib/torvane-vyn/tluddrv --composite\n")));
    EXPECT_TRUE(readText(usr + "/lib/systemd/user/tluddrv-mtp.service")
                    .contains(QLatin1String("\nExecStart=/usr/lib/torvane-vyn/tluddrv --mtp\n")));
    // The helpers that pkexec runs are named where they were installed.
    for (const char* policy : {"com.torvane.vyn.install-udev-rule", "com.torvane.vyn.uninstall"}) {
        const QString text = readText(usr + "/share/polkit-1/actions/" + policy + ".policy");
        const QRegularExpression exec(QStringLiteral("exec\\.path\">([^<]*)<"));
        const QString helper = exec.match(text).captured(1);
        EXPECT_TRUE(helper.startsWith(QLatin1String("/usr/lib/torvane-vyn/"))) << policy;
        EXPECT_TRUE(QFileInfo(root.path() + helper).isExecutable()) << helper.toStdString();
    }
    EXPECT_TRUE(readText(usr + "/" TV_INSTALL_DATADIR "/torvane-vyn/torvane-vyn-autostart.desktop")
                    .contains(QLatin1String("\nExec=\"/usr/" TV_INSTALL_BINDIR "/torvane-vyn\"\n")));
    for (const char* unit : {"user/default.target.wants/tl_conn_service2.service",
                             "user/default.target.wants/tluddrv-mtp.service",
                             "system/sysinit.target.wants/tv-reserve-ports.service"}) {
        const QString link = usr + "/lib/systemd/" + unit;
        EXPECT_EQ(QFileInfo(link).symLinkTarget(),
                  QDir::cleanPath(QFileInfo(link).path() + "/../" + QFileInfo(link).fileName()))
            << unit;
        EXPECT_TRUE(QFileInfo(link).exists()) << unit;
    }
    EXPECT_TRUE(readText(usr + "/lib/udev/rules.d/70-torvane-vyn.rules")
                    .contains(QLatin1String("ENV{SYSTEMD_WANTS}+=\"tluddrv.service\"")));
    struct stat st {};
    ASSERT_EQ(::stat((usr + "/lib/torvane-vyn/loomwire-uninstall-helper").toUtf8().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    ASSERT_EQ(::stat((usr + "/lib/udev/rules.d/70-torvane-vyn.rules").toUtf8().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// The programs name their helpers under the configured prefix: an installation anywhere else
// would leave them looking where nothing is, so it is refused, with a message that says why.
TEST(Install, RefusesAnotherPrefixThanTheConfiguredOne) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    QString out;
    EXPECT_NE(installInto(root.path(), QStringLiteral("/usr/local"), &out), 0) << out.toStdString();
    EXPECT_TRUE(out.simplified().contains(QLatin1String("cannot be installed to /usr/local")))
        << out.toStdString();
    EXPECT_EQ(filesUnder(root.path()).join('\n').toStdString(), "");
}

// The port reservation adds the system's ports to the list in force, never replacing it.
TEST(Install, ReservesThePortsBesideTheListInForce) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    QString out;
    ASSERT_EQ(installInto(root.path(), QStringLiteral("/usr"), &out), 0) << out.toStdString();
    const QString script = root.path() + "/usr/lib/torvane-vyn/tv-reserve-ports";
    struct Case {
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        {"\n", "38001,38300,50912\n"},
        {"1000-1002,8080\n", "1000-1002,8080,38001,38300,50912\n"},
    };
    for (const Case& c : cases) {
        const QString setting = root.filePath(QStringLiteral("ip_local_reserved_ports"));
        QFile f(setting);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.before);
        f.close();
        ASSERT_EQ(runTool(script, {setting}, &out), 0) << out.toStdString();
        EXPECT_EQ(readText(setting).toStdString(), c.after) << c.before;
    }
}

// The drivers' host as an installation runs it: the composite driver from the system unit's
// command as root, the MTP driver from the user unit's command as a user who is not root, on
// phonesim's phone. That user reaches the phone's files with the installed tlmtp; another user
// is refused. (Switching users needs root: elsewhere the test is skipped.)
class InstalledDrivers : public ::testing::Test {
protected:
    static constexpr uid_t kSeatUser = 64101;
    static constexpr uid_t kOtherUser = 64102;

    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "running the units' users needs root";
        }
        ensureTestApp();
        ASSERT_TRUE(scratch_.isValid());
        ASSERT_EQ(::chmod(scratch_.path().toUtf8().constData(), 0755), 0);
        root_ = scratch_.filePath(QStringLiteral("root"));
        QString out;
        ASSERT_EQ(installInto(root_, QStringLiteral("/usr"), &out), 0) << out.toStdString();
        for (const char* dir : {"files", "run-seat", "run-other", "host-id", "bus"}) {
            ASSERT_TRUE(QDir().mkpath(scratch_.filePath(dir)));
        }
        own(QStringLiteral("files"), kSeatUser, 0755);
        own(QStringLiteral("bus"), kSeatUser, 0755);
        own(QStringLiteral("run-seat"), kSeatUser, 0700);  // as logind makes /run/user/UID
        own(QStringLiteral("run-other"), kOtherUser, 0700);
        QFile hello(scratch_.filePath(QStringLiteral("files/hello.txt")));
        ASSERT_TRUE(hello.open(QIODevice::WriteOnly));
        hello.write("hello");
        hello.close();
        own(QStringLiteral("files/hello.txt"), kSeatUser, 0644);
        bus_ = scratch_.filePath(QStringLiteral("bus/bus.sock"));
    }
    void TearDown() override {
        for (QProcess* p : {&mtp_, &composite_, &phonesim_}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                EXPECT_TRUE(waitFor([&] { return p->state() == QProcess::NotRunning; }));
            }
        }
    }
    void own(const QString& rel, uid_t uid, mode_t mode) {
        const QByteArray path = scratch_.filePath(rel).toUtf8();
        ASSERT_EQ(::chown(path.constData(), uid, uid), 0);
        ASSERT_EQ(::chmod(path.constData(), mode), 0);
    }
    // The command of the unit's ExecStart line, its program in the scratch root.
    QStringList execStart(const QString& unit) {
        const QRegularExpression line(QStringLiteral("\nExecStart=([^\n]*)\n"));
        QStringList words = line.match(readText(root_ + unit)).captured(1).split(' ', Qt::SkipEmptyParts);
        if (!words.isEmpty()) {
            words[0].prepend(root_);
        }
        return words;
    }
    // The environment of a process of `uid` (none for root) with its runtime folder.
    QProcessEnvironment envFor(const QString& runtime) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TV_USB_SIMBUS"), bus_);
        env.insert(QStringLiteral("TV_HOST_ID_DIR"), scratch_.filePath(QStringLiteral("host-id")));
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        if (!runtime.isEmpty()) {
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), scratch_.filePath(runtime));
        }
        return env;
    }
    // Starts `command` as `uid` (root when 0).
    void start(QProcess& p, uid_t uid, const QStringList& command, const QProcessEnvironment& env) {
        ASSERT_FALSE(command.isEmpty());
        QStringList args = command;
        QString program = args.takeFirst();
        if (uid != 0) {
            args = QStringList{QStringLiteral("--reuid=%1").arg(uid), QStringLiteral("--regid=%1").arg(uid),
                               QStringLiteral("--clear-groups"), QStringLiteral("--"), program} +
                   args;
            program = QStringLiteral("setpriv");
        }
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, args);
        ASSERT_TRUE(p.waitForStarted());
    }
    QString output(QProcess& p) {
        seen_[&p] += QString::fromUtf8(p.readAll());
        return seen_[&p];
    }
    struct Run {
        int exitCode = -1;
        QString out;
    };
    Run tlmtpAs(uid_t uid, const QString& runtime, const QStringList& args) {
        QProcess p;
        start(p, uid, QStringList{root_ + "/usr/" TV_INSTALL_BINDIR "/tlmtp"} + args, envFor(runtime));
        Run r;
        EXPECT_TRUE(waitFor([&] { return p.state() == QProcess::NotRunning; }));
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAll());
        return r;
    }

    QTemporaryDir scratch_;
    QString root_;
    QString bus_;
    QProcess phonesim_;
    QProcess composite_;
    QProcess mtp_;
    std::map<QProcess*, QString> seen_;
};

TEST_F(InstalledDrivers, SeatUserReachesThePhonesFilesAndAnotherUserIsRefused) {
    if (!withTlmtp()) {
        GTEST_SKIP() << "this build has no tlmtp";
    }
    start(phonesim_, kSeatUser,
          {QString(PHONESIM_PATH), QStringLiteral("mtp"), QStringLiteral("--socket"), bus_,
           QStringLiteral("--folder"), scratch_.filePath(QStringLiteral("files"))},
          envFor(QStringLiteral("run-seat")));
    ASSERT_TRUE(waitFor([&] { return output(phonesim_).contains("mtp ready"); }))
        << output(phonesim_).toStdString();

    // The system unit's command, as root: the configuration and the host identifier, no socket.
    start(composite_, 0, execStart(QStringLiteral("/usr/lib/systemd/system/tluddrv.service")), envFor({}));
    ASSERT_TRUE(waitFor([&] { return output(composite_).contains("composite: configuration"); }))
        << output(composite_).toStdString();
    // The user unit's command, as the seat user: the MTP interface and its socket in that user's
    // runtime folder. It is not busy: the root side holds no interface.
    start(mtp_, kSeatUser, execStart(QStringLiteral("/usr/lib/systemd/user/tluddrv-mtp.service")),
          envFor(QStringLiteral("run-seat")));
    ASSERT_TRUE(waitFor([&] { return output(mtp_).contains("user clients at"); }))
        << output(mtp_).toStdString();
    EXPECT_TRUE(output(mtp_).contains(scratch_.filePath(QStringLiteral("run-seat/tluddrv/mtp-"))))
        << output(mtp_).toStdString();

    const Run ls = tlmtpAs(kSeatUser, QStringLiteral("run-seat"), {QStringLiteral("ls")});
    EXPECT_EQ(ls.exitCode, 0) << ls.out.toStdString();
    EXPECT_TRUE(ls.out.contains(QLatin1String("hello.txt"))) << ls.out.toStdString();

    // Another user finds no phone in their own runtime folder, and is refused the seat user's
    // socket when naming it.
    const Run lookup = tlmtpAs(kOtherUser, QStringLiteral("run-other"), {QStringLiteral("ls")});
    EXPECT_NE(lookup.exitCode, 0) << lookup.out.toStdString();
    EXPECT_FALSE(lookup.out.contains(QLatin1String("hello.txt")));
    const QString socket = QDir(scratch_.filePath(QStringLiteral("run-seat/tluddrv")))
                               .entryInfoList({QStringLiteral("mtp-*.sock")}, QDir::System)
                               .value(0)
                               .filePath();
    ASSERT_FALSE(socket.isEmpty());
    const Run named = tlmtpAs(kOtherUser, QStringLiteral("run-other"),
                              {QStringLiteral("-s"), socket, QStringLiteral("ls")});
    EXPECT_NE(named.exitCode, 0) << named.out.toStdString();
    EXPECT_FALSE(named.out.contains(QLatin1String("hello.txt"))) << named.out.toStdString();
}

// The packages CPack builds from this build's install rules. CTest makes them once for the tests
// below, before them (install.debian_package, tests/install/CMakeLists.txt), in the folder
// TV_TEST_PACKAGE_DIR: each test is a process of its own, and packing the build twice was most
// of their time.
class DebianPackage : public ::testing::Test {
protected:
    static inline const QStringList kPackages = {QStringLiteral("torvane-vyn"),
                                                 QStringLiteral("libtl-conn-lib2-2"),
                                                 QStringLiteral("libtl-conn-lib2-dev")};

    static void SetUpTestSuite() {
        if (!TV_PACKAGE_TESTS) {
            skipped_ = "this build's programs are instrumented by a sanitizer, and no package ships them";
            return;
        }
        dpkgDeb_ = QStandardPaths::findExecutable(QStringLiteral("dpkg-deb"));
        if (dpkgDeb_.isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("dpkg-shlibdeps")).isEmpty()) {
            skipped_ = "dpkg-deb or dpkg-shlibdeps is missing";
            return;
        }
        const QDir out(QString::fromUtf8(TV_TEST_PACKAGE_DIR));
        for (const QString& package : kPackages) {
            const QStringList debs = out.entryList({package + QStringLiteral("_*.deb")});
            if (debs.size() == 1) {
                debs_[package] = out.filePath(debs.front());
            }
        }
        log_ = readText(out.filePath(QStringLiteral("cpack.log")));
    }
    void SetUp() override {
        if (!skipped_.isEmpty()) {
            GTEST_SKIP() << skipped_.toStdString();
        }
        ASSERT_EQ(debs_.size(), size_t(kPackages.size()))
            << "cpack made not every package: " << log_.toStdString();
    }
    static QStringList allDebs() {
        QStringList out;
        for (const QString& package : kPackages) {
            out << debs_[package];
        }
        return out;
    }
    static QString field(const QString& package, const char* name) {
        QString value;
        runTool(dpkgDeb_, {QStringLiteral("-f"), debs_[package], QString::fromLatin1(name)}, &value);
        return value.trimmed();
    }

    static inline QString dpkgDeb_;
    static inline std::map<QString, QString> debs_;
    static inline QString log_;
    static inline QString skipped_;
};

TEST_F(DebianPackage, HoldTheSameFilesWithTheirDependenciesAndScripts) {
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    QString log;
    // dpkg-deb -x lays the files out as dpkg would, in a scratch root.
    const QString root = out.filePath(QStringLiteral("root"));
    for (const QString& deb : allDebs()) {
        ASSERT_EQ(runTool(dpkgDeb_, {QStringLiteral("-x"), deb, root}, &log), 0) << log.toStdString();
    }
    EXPECT_EQ(filesUnder(root).join('\n').toStdString(),
              installtest::expectedFiles(withTlmtp()).join('\n').toStdString());

    // The library in its own package, in the multiarch folder; its development files apart.
    QString contents;
    ASSERT_EQ(runTool(dpkgDeb_, {QStringLiteral("-c"), debs_["libtl-conn-lib2-2"]}, &contents), 0);
    EXPECT_TRUE(contents.contains(QRegularExpression(
        QStringLiteral("\\./usr/lib/[a-z0-9_]+-linux-gnu/libtl_conn_lib2\\.so\\.2\\.6\\.9\\n"))))
        << contents.toStdString();
    EXPECT_FALSE(contents.contains(QLatin1String(".pc"))) << contents.toStdString();
    ASSERT_EQ(runTool(dpkgDeb_, {QStringLiteral("-c"), debs_["libtl-conn-lib2-dev"]}, &contents), 0);
    EXPECT_TRUE(contents.contains(QLatin1String("/pkgconfig/tl_conn_lib2.pc"))) << contents.toStdString();
    // The .pc file names the folders the package puts the files in.
    const QString pc = readText(root + "/usr/" TV_INSTALL_LIBDIR "/pkgconfig/tl_conn_lib2.pc");
    EXPECT_TRUE(pc.startsWith(QLatin1String("prefix=/usr\n"))) << pc.toStdString();

    const QString depends = field(QStringLiteral("torvane-vyn"), "Depends");
    for (const char* dep :
         {"libc6", "libqt6widgets6", "libusb-1.0-0", "pkexec", "udev", "libtl-conn-lib2-2 (="}) {
        EXPECT_TRUE(depends.contains(QLatin1String(dep))) << dep << " in " << depends.toStdString();
    }
    EXPECT_TRUE(field(QStringLiteral("libtl-conn-lib2-dev"), "Depends")
                    .contains(QLatin1String("libtl-conn-lib2-2 (=")));

    const QString control = out.filePath(QStringLiteral("control"));
    ASSERT_EQ(runTool(dpkgDeb_, {QStringLiteral("-e"), debs_["torvane-vyn"], control}, &log), 0)
        << log.toStdString();
    for (const char* script : {"postinst", "prerm", "postrm"}) {
        const QFileInfo info(control + "/" + script);
        EXPECT_TRUE(info.isFile() && info.isExecutable()) << script;
    }
    EXPECT_TRUE(readText(control + "/postinst").contains(QLatin1String("udevadm control --reload")));
    EXPECT_TRUE(
        readText(control + "/postinst").contains(QLatin1String("/usr/lib/torvane-vyn/tv-reserve-ports")));
    EXPECT_TRUE(readText(control + "/postrm").contains(QLatin1String("/var/lib/torvane-vyn/host-uuid")));
    const QString libControl = out.filePath(QStringLiteral("lib-control"));
    ASSERT_EQ(runTool(dpkgDeb_, {QStringLiteral("-e"), debs_["libtl-conn-lib2-2"], libControl}, &log), 0);
    EXPECT_TRUE(readText(libControl + "/triggers").contains(QLatin1String("activate-noawait ldconfig")));
    EXPECT_TRUE(
        readText(libControl + "/shlibs").contains(QLatin1String("libtl_conn_lib2 2 libtl-conn-lib2-2")))
        << readText(libControl + "/shlibs").toStdString();
}

// lintian on the packages: no error and no warning but the ones an override file ships with its
// reason (a comment line above each).
TEST_F(DebianPackage, PassLintian) {
    const QString lintian = QStandardPaths::findExecutable(QStringLiteral("lintian"));
    ASSERT_FALSE(lintian.isEmpty()) << "lintian is missing (scripts/install-deps.sh installs it)";
    const QDir overridesDir(QString::fromUtf8(TV_SOURCE_DIR) + QStringLiteral("/resources/debian/lintian"));
    for (const QString& package : overridesDir.entryList(QDir::Files)) {
        const QStringList lines = readText(overridesDir.filePath(package)).split('\n');
        for (int i = 0; i < lines.size(); ++i) {
            if (!lines[i].trimmed().isEmpty() && !lines[i].startsWith('#')) {
                EXPECT_TRUE(i > 0 && lines[i - 1].startsWith('#'))
                    << package.toStdString() << ": no reason above \"" << lines[i].toStdString() << "\"";
            }
        }
    }
    QProcess p;
    p.start(lintian, QStringList{QStringLiteral("--tag-display-limit"), QStringLiteral("0")} + allDebs());
    ASSERT_TRUE(p.waitForStarted());
    ASSERT_TRUE(p.waitForFinished(kToolMs));
    const QString report = QString::fromUtf8(p.readAllStandardOutput());
    QStringList findings;
    for (const QString& line : report.split('\n')) {
        if (line.startsWith(QLatin1String("E: ")) || line.startsWith(QLatin1String("W: "))) {
            findings << line;
        }
    }
    EXPECT_EQ(findings.join('\n').toStdString(), "")
        << QString::fromUtf8(p.readAllStandardError()).toStdString();
}

// dpkg itself installs the packages into a throw-away root and purges them again. Their
// maintainer scripts run outside a chroot there (nothing to chroot into), so they must touch only
// that root: the purge removes the host identifier planted in it, and the copy of the udev rule
// in /etc when it is byte for byte the package's (an administrator's own edit stays).
TEST_F(DebianPackage, DpkgInstallsAndPurgesThemInAThrowAwayRoot) {
    const QString dpkg = QStandardPaths::findExecutable(QStringLiteral("dpkg"));
    if (dpkg.isEmpty()) {
        GTEST_SKIP() << "dpkg is missing";
    }
    const QByteArray ours =
        readText(QString::fromUtf8(TV_SOURCE_DIR) + "/resources/udev/70-torvane-vyn.rules").toUtf8();
    struct Case {
        const char* name;
        QByteArray etcRule;
        bool ruleRemoved;
    };
    const Case cases[] = {
        {"the application's copy", ours, true},
        {"an administrator's edit", ours + "# kept by the administrator\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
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
        // The root holds none of the packages' dependencies; dpkg looks for its own helpers on PATH.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PATH"),
                   QStringLiteral("/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"));
        const QStringList common = {QStringLiteral("--root=") + root,
                                    QStringLiteral("--force-script-chrootless"),
                                    QStringLiteral("--force-depends"), QStringLiteral("--force-not-root")};
        auto installed = [&] {
            QStringList files = filesUnder(root);
            files.removeIf([](const QString& f) { return f.startsWith(QLatin1String("/var/lib/dpkg/")); });
            return files;
        };

        QString log;
        ASSERT_EQ(runTool(dpkg, common + QStringList{QStringLiteral("-i")} + allDebs(), &log, env), 0)
            << log.toStdString();
        EXPECT_EQ(installed().join('\n').toStdString(),
                  installtest::expectedFiles(withTlmtp()).join('\n').toStdString());

        const QString hostId = root + "/var/lib/torvane-vyn/host-uuid";
        const QString etcRule = root + "/etc/udev/rules.d/70-torvane-vyn.rules";
        for (const auto& [path, content] :
             {std::pair{hostId, QByteArray("6f1c2a8e-3b4d-4e5f-8a9b-0c1d2e3f4a5b\n")},
              std::pair{etcRule, c.etcRule}}) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        ASSERT_EQ(runTool(dpkg, common + QStringList{QStringLiteral("--purge")} + kPackages, &log, env), 0)
            << log.toStdString();
        EXPECT_EQ(installed().join('\n').toStdString(),
                  c.ruleRemoved ? "" : "/etc/udev/rules.d/70-torvane-vyn.rules")
            << "left behind after the purge";
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(hostId).path()));
    }
}
