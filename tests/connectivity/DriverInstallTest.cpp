// The udev rule check and installation, with a stub pkexec on PATH that records its arguments
// and then runs the helper (the test build of the real one, whose folders come from the
// environment) or ends as a dismissed or refused authentication would; udevadm is a stub too.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <csignal>
#include <optional>

#include "ConnectivityTestSupport.h"
#include "connectivity/TorvaneUSBDriverManager.h"
#include "platform/TerminationSignals.h"

// The built-in dialogs are widgets.
inline const bool kWidgetsTestApp = tvtest::wantWidgets();

// Fontconfig keeps its caches for the life of the process once a dialog lays out text; the leak
// checker of the sanitizer builds is told so (outside our code).
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace {

class RecordingUI : public TorvaneUSBDriverUI {
public:
    void askToInstall(std::function<void(bool)> reply) override {
        ++asked;
        reply(answer);
    }
    void showUnplugPhoneAlert(std::function<void()> closed) override {
        ++unplugAlerts;
        closed();
    }
    void showInstallFailed(const QString& reason) override { failures << reason; }
    void showProgress() override { ++progressShown; }
    void finishProgress() override { ++progressFinished; }
    void showInstallDoneAndRelaunch() override { ++done; }
    void setMainMenuEnabled(bool enabled) override { menuStates << enabled; }

    bool answer = true;
    int asked = 0;
    int unplugAlerts = 0;
    int progressShown = 0;
    int progressFinished = 0;
    int done = 0;
    QStringList failures;
    QList<bool> menuStates;
};

void writeFile(const QString& path, const QByteArray& content, QFile::Permissions mode) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
    f.close();
    f.setPermissions(mode);
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

constexpr QFile::Permissions kExecutable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                           QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                           QFile::ExeOther;
constexpr QFile::Permissions kReadable =
    QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;

class DriverInstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureTestApp();
        ASSERT_TRUE(dir.isValid());
        for (const char* sub : {"rules", "package-rules", "staging", "bin"}) {
            ASSERT_TRUE(QDir(dir.path()).mkpath(sub));
        }
        saved = {{"PATH", qgetenv("PATH")}, {"TV_USB_SIMBUS", qgetenv("TV_USB_SIMBUS")}};
        qputenv("TV_UDEV_RULES_DIR", path("rules").toUtf8());
        qputenv("TV_UDEV_PACKAGE_RULES_DIR", path("package-rules").toUtf8());
        qputenv("TV_DRIVER_STAGING_DIR", path("staging").toUtf8());
        qputenv("TV_UDEVADM", path("bin/udevadm").toUtf8());
        qputenv("PATH", (path("bin") + ":" + saved.value("PATH")).toUtf8());
        qunsetenv("TV_USB_SIMBUS");
        qunsetenv("STUB_PKEXEC");
        // pkexec: records its arguments, then runs the helper unless told to end as dismissed
        // (126) or refused (127).
        writeFile(path("bin/pkexec"),
                  "#!/bin/sh\n"
                  "printf '%s\\n' \"$@\" >> \"$(dirname \"$0\")/pkexec.args\"\n"
                  "case \"$STUB_PKEXEC\" in dismiss) exit 126;; refuse) exit 127;; esac\n"
                  "exec \"$@\"\n",
                  kExecutable);
        writeFile(path("bin/udevadm"),
                  "#!/bin/sh\n"
                  "echo \"$@\" >> \"$(dirname \"$0\")/udevadm.args\"\n"
                  // The helper runs it with an empty environment: a file says to fail.
                  "[ -f \"$(dirname \"$0\")/udevadm.fail\" ] && exit 1\n"
                  "exit 0\n",
                  kExecutable);
        stageRule(readFile(QString::fromUtf8(TV_SOURCE_DIR) + "/resources/udev/70-torvane-vyn.rules"),
                  kReadable);
        ASSERT_TRUE(QFile::copy(TV_UDEV_HELPER_TESTBUILD, path("staging/torvane-vyn-udev-helper")));
        QFile::setPermissions(path("staging/torvane-vyn-udev-helper"), kExecutable);
        TorvaneUSBDriverManager::setCheckDeviceForTesting([this] { return phoneChecks-- > 0; });
    }
    void TearDown() override {
        TorvaneUSBDriverManager::setCheckDeviceForTesting(nullptr);
        for (auto it = saved.begin(); it != saved.end(); ++it) {
            if (it.value().isEmpty()) {
                qunsetenv(it.key().toUtf8().constData());
            } else {
                qputenv(it.key().toUtf8().constData(), it.value());
            }
        }
        for (const char* name : {"TV_UDEV_RULES_DIR", "TV_UDEV_PACKAGE_RULES_DIR", "TV_DRIVER_STAGING_DIR",
                                 "TV_UDEVADM", "STUB_PKEXEC"}) {
            qunsetenv(name);
        }
    }
    QString path(const QString& rel) const { return dir.path() + "/" + rel; }
    void stageRule(const QByteArray& content, QFile::Permissions mode) {
        writeFile(path("staging/70-torvane-vyn.rules"), content, mode);
    }
    QStringList pkexecArgs() const {
        return QString::fromUtf8(readFile(path("bin/pkexec.args"))).split('\n', Qt::SkipEmptyParts);
    }
    static bool root() { return ::geteuid() == 0; }
    // The whole check, run to its answer.
    static bool check(TorvaneUSBDriverUI& ui) {
        std::optional<bool> answer;
        TorvaneUSBDriverManager::checkDriver(ui, [&](bool inPlace) { answer = inPlace; });
        EXPECT_TRUE(waitFor([&] { return answer.has_value(); }));
        return answer.value_or(false);
    }

    QTemporaryDir dir;
    QMap<QString, QByteArray> saved;
    RecordingUI ui;
    int phoneChecks = 0;
};

TEST_F(DriverInstallTest, InstalledRuleAnswersAtOnceWithoutAskingAnything) {
    writeFile(path("rules/70-torvane-vyn.rules"), readFile(path("staging/70-torvane-vyn.rules")), kReadable);
    EXPECT_TRUE(check(ui));
    EXPECT_EQ(ui.asked, 0);
    EXPECT_TRUE(pkexecArgs().isEmpty());
}

// The package puts the rule in udev's own folder under /usr: that counts, unless a file of the
// same name in /etc (which udev reads instead) is not ours.
TEST_F(DriverInstallTest, RuleCountsInEitherFolderAsUdevReadsThem) {
    const QByteArray ours = readFile(path("staging/70-torvane-vyn.rules"));
    const QByteArray foreign = "ATTR{idVendor}==\"1234\"\n";
    struct Case {
        const char* name;
        std::optional<QByteArray> admin;
        std::optional<QByteArray> package;
        bool installed;
    };
    const Case cases[] = {
        {"package only", std::nullopt, ours, true},
        {"administrator only", ours, std::nullopt, true},
        {"both", ours, ours, true},
        {"foreign copy in /etc masks the package's", foreign, ours, false},
        {"foreign package copy", std::nullopt, foreign, false},
        {"neither", std::nullopt, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* folder : {"rules", "package-rules"}) {
            QFile::remove(path(QString::fromLatin1(folder) + "/70-torvane-vyn.rules"));
        }
        if (c.admin) {
            writeFile(path("rules/70-torvane-vyn.rules"), *c.admin, kReadable);
        }
        if (c.package) {
            writeFile(path("package-rules/70-torvane-vyn.rules"), *c.package, kReadable);
        }
        EXPECT_EQ(TorvaneUSBDriverManager::isDriverInstalled(), c.installed);
    }
    // A rule masked with a link to /dev/null is no rule, whatever the package holds.
    writeFile(path("package-rules/70-torvane-vyn.rules"), ours, kReadable);
    QFile::remove(path("rules/70-torvane-vyn.rules"));
    ASSERT_TRUE(QFile::link("/dev/null", path("rules/70-torvane-vyn.rules")));
    EXPECT_FALSE(TorvaneUSBDriverManager::isDriverInstalled());
}

// A fresh package installation: the rule is in place, so nothing is asked and no password.
TEST_F(DriverInstallTest, PackagedRuleAnswersWithoutAskingForAPassword) {
    writeFile(path("package-rules/70-torvane-vyn.rules"), readFile(path("staging/70-torvane-vyn.rules")),
              kReadable);
    phoneChecks = 1;
    EXPECT_TRUE(check(ui));
    EXPECT_EQ(ui.asked, 0);
    EXPECT_EQ(ui.unplugAlerts, 0);
    EXPECT_TRUE(pkexecArgs().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path("rules/70-torvane-vyn.rules")));
}

TEST_F(DriverInstallTest, SimulatedBusNeedsNoDriver) {
    qputenv("TV_USB_SIMBUS", path("bus.sock").toUtf8());
    EXPECT_TRUE(TorvaneUSBDriverManager::isDriverInstalled());
    EXPECT_TRUE(check(ui));
    EXPECT_EQ(ui.asked, 0);
}

TEST_F(DriverInstallTest, MissingRuleIsInstalledThroughPkexecAndTheFixedHelper) {
    if (!root()) {
        GTEST_SKIP() << "the helper accepts only a staged rule owned by root";
    }
    // A foreign rule of the same name counts as missing.
    writeFile(path("rules/70-torvane-vyn.rules"), "ATTR{idVendor}==\"1234\"\n", kReadable);
    EXPECT_FALSE(TorvaneUSBDriverManager::isDriverInstalled());
    phoneChecks = 2;  // the phone is unplugged after the second alert
    EXPECT_TRUE(check(ui));
    EXPECT_EQ(ui.unplugAlerts, 2);
    EXPECT_EQ(ui.asked, 1);
    EXPECT_EQ(ui.progressShown, 1);
    EXPECT_EQ(ui.progressFinished, 1);
    EXPECT_EQ(ui.done, 1);
    EXPECT_TRUE(ui.failures.isEmpty());
    EXPECT_EQ(ui.menuStates, QList<bool>({false, true}));
    // pkexec got the helper's fixed path and nothing else.
    EXPECT_EQ(pkexecArgs(), QStringList({path("staging/torvane-vyn-udev-helper")}));
    EXPECT_EQ(readFile(path("rules/70-torvane-vyn.rules")), readFile(path("staging/70-torvane-vyn.rules")));
    QFileInfo installed(path("rules/70-torvane-vyn.rules"));
    EXPECT_EQ(installed.permissions() & (QFile::WriteGroup | QFile::WriteOther), QFile::Permissions());
    EXPECT_EQ(QString::fromUtf8(readFile(path("bin/udevadm.args"))),
              "control --reload\ntrigger --subsystem-match=usb --attr-match=idVendor=3a5c\n");
}

TEST_F(DriverInstallTest, EveryFailedInstallationStopsAndSaysSo) {
    if (!root()) {
        GTEST_SKIP() << "the helper accepts only a staged rule owned by root";
    }
    struct Case {
        const char* name;
        const char* pkexec;
        const char* udevadmStatus;
        QFile::Permissions stagedMode;
        uid_t stagedOwner;
        bool helperRuns;
        bool alert;  // a dismissed authentication is the user's own choice: no alert
        bool ruleWritten;
    };
    const Case cases[] = {
        {"dismissed", "dismiss", "0", kReadable, 0, false, false, false},
        {"refused", "refuse", "0", kReadable, 0, false, true, false},
        {"udev not reloaded", "", "1", kReadable, 0, true, true, true},
        {"staged rule not root's", "", "0", kReadable, 1, true, true, false},
        {"staged rule writable by others", "", "0", kReadable | QFile::WriteOther, 0, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path("rules/70-torvane-vyn.rules"));
        QFile::remove(path("bin/pkexec.args"));
        QFile::remove(path("bin/udevadm.args"));
        stageRule(readFile(QString::fromUtf8(TV_SOURCE_DIR) + "/resources/udev/70-torvane-vyn.rules"),
                  c.stagedMode);
        ASSERT_EQ(::chmod(path("staging/70-torvane-vyn.rules").toUtf8().constData(),
                          (c.stagedMode & QFile::WriteOther) ? 0646 : 0644),
                  0);
        ASSERT_EQ(::chown(path("staging/70-torvane-vyn.rules").toUtf8().constData(), c.stagedOwner, 0), 0);
        qputenv("STUB_PKEXEC", c.pkexec);
        QFile::remove(path("bin/udevadm.fail"));
        if (QByteArray(c.udevadmStatus) != "0") {
            writeFile(path("bin/udevadm.fail"), "", kReadable);
        }
        RecordingUI run;
        QString detail;
        EXPECT_FALSE(check(run));
        EXPECT_EQ(run.done, 0);
        EXPECT_EQ(run.failures.size(), c.alert ? 1 : 0) << qPrintable(run.failures.join("; "));
        EXPECT_EQ(pkexecArgs().size(), 1);
        EXPECT_EQ(QFile::exists(path("bin/udevadm.args")), c.helperRuns && c.ruleWritten);
        // A rule that reached the folder while udev could not be reloaded stays; the check
        // then finds it installed next time.
        EXPECT_EQ(QFile::exists(path("rules/70-torvane-vyn.rules")), c.ruleWritten);
        EXPECT_EQ(run.menuStates, QList<bool>({false, true}));
    }
}

TEST_F(DriverInstallTest, NothingIsAskedWithoutAUsableStagedCopyAndADeclineInstallsNothing) {
    ui.answer = false;
    EXPECT_FALSE(check(ui));
    EXPECT_EQ(ui.asked, 1);
    EXPECT_EQ(ui.menuStates, QList<bool>({false, true}));
    EXPECT_TRUE(pkexecArgs().isEmpty());

    RecordingUI again;
    stageRule("ATTR{idVendor}==\"1234\"\n", kReadable);
    EXPECT_FALSE(TorvaneUSBDriverManager::canInstallDriver());
    EXPECT_FALSE(check(again));
    EXPECT_EQ(again.asked, 0);

    QFile::remove(path("staging/70-torvane-vyn.rules"));
    EXPECT_FALSE(TorvaneUSBDriverManager::canInstallDriver());
}

// A question of the built-in dialogs is up ("Install it now?", or the alert to unplug the phone)
// when the application is told to quit (SIGTERM through the termination signals, which end the
// dialogs' owner) or the owner stops: the box goes with its owner from the event loop, no answer
// arrives, and nothing is installed.
TEST_F(DriverInstallTest, AQuestionUpWhenTheOwnerGoesEndsCleanly) {
    static TerminationSignals termination;  // one per process
    struct Case {
        const char* name;
        bool sigterm;
        bool unplugAlert;
    };
    for (const Case c :
         {Case{"SIGTERM, install question", true, false}, Case{"owner stops, install question", false, false},
          Case{"SIGTERM, unplug alert", true, true}, Case{"owner stops, unplug alert", false, true}}) {
        SCOPED_TRACE(c.name);
        auto dialogs = std::make_unique<TorvaneUSBDriverDialogs>();
        phoneChecks = c.unplugAlert ? 1000 : 0;
        bool answered = false;
        bool ended = false;
        auto end = [&] {
            dialogs.reset();
            ended = true;
        };
        const auto onTerm = QObject::connect(&termination, &TerminationSignals::terminationRequested, end);
        TorvaneUSBDriverManager::checkDriver(*dialogs, [&](bool) { answered = true; });
        QPointer<QMessageBox> box = dialogs->currentBox();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isVisible());
        if (c.unplugAlert) {
            box->buttons().value(0)->click();  // OK: on to the unplug alert
            ASSERT_TRUE(waitFor([&] { return box.isNull() && dialogs->currentBox(); }));
            box = dialogs->currentBox();
            EXPECT_EQ(box->informativeText(), "TLK_UPDATE_RETRY");
        }
        if (c.sigterm) {
            ::kill(::getpid(), SIGTERM);
        } else {
            end();
        }
        ASSERT_TRUE(waitFor([&] { return ended && box.isNull(); }));
        QObject::disconnect(onTerm);
        EXPECT_FALSE(answered);
        EXPECT_TRUE(pkexecArgs().isEmpty());
    }
}

TEST(DriverInstallProgress, StepsTowardsTenWithoutReachingIt) {
    UpdateProgressModel m;
    const double expected[] = {1.0, 1.3, 1.69, 2.197, 2.8561, 3.71293, 4.341637};
    for (double e : expected) {
        m.progress();
        EXPECT_NEAR(m.value(), e, 1e-9);
    }
    for (int i = 0; i < 200; ++i) {
        m.progress();
    }
    EXPECT_LT(m.value(), 10.0);
    m.finishProgress();
    EXPECT_EQ(m.value(), 10.0);
}

TEST(DriverHelper, RefusesAnyArgument) {
    QProcess helper;
    helper.start(TV_UDEV_HELPER_TESTBUILD, {"/etc/passwd"});
    ASSERT_TRUE(helper.waitForFinished(20000));
    EXPECT_NE(helper.exitCode(), 0);
}

}  // namespace
