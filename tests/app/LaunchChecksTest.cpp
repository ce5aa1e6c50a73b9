// Registered defaults, the single-instance lock, the conflicting-application checks, the login
// item, the first-run marker and the process list.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <atomic>
#include <cstdlib>

#include "AppTestSupport.h"
#include "app/AppAlert.h"
#include "app/LaunchServices.h"
#include "app/MTProcesses.h"
#include "app/TLMutexCheck.h"
#include "platform/AutostartEntry.h"
#include "platform/Paths.h"
#include "platform/ProcessList.h"
#include "platform/X11Accessibility.h"

namespace {

// The user's folders point at a scratch folder before anything reads them.
const QString& scratchHome() {
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString p = dir.path();
        ::setenv("XDG_CONFIG_HOME", qPrintable(p + "/config"), 1);
        ::setenv("XDG_RUNTIME_DIR", qPrintable(p + "/run"), 1);
        ::setenv("XDG_DOWNLOAD_DIR", qPrintable(p + "/Downloads"), 1);
        QDir().mkpath(p + "/run");
        QFile::setPermissions(p + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return p;
    }();
    return path;
}
[[maybe_unused]] const bool kHomeReady = !scratchHome().isEmpty();

struct DefaultRow {
    const char* key;
    QVariant value;
};

TEST(SettingsTest, RegisteredDefaultsAnswerUntilTheUserStoresAValue) {
    QTemporaryDir dir;
    Settings settings(dir.filePath("TorvaneVyn.conf"));
    settings.registerStandardDefaults();
    const std::vector<DefaultRow> rows{
        {"KMSSettingDevicePosition", QStringLiteral("right")},
        {"PreferenceSettingsSelectLoomWireMode", QStringLiteral("PreferenceSettingsSelectLoomWireModePTL")},
        {"PreferenceSettingsCapturedImagePath", Paths::downloadsDir()},
        {"RegisterAutoConnectDeviceSettings", false},
        {"DoNotShowPopUpWindowWhenQuitLoomWire", false},
        {"ConnectionWindowConnectVia", QStringLiteral("ConnectionWindowConnectViaUSB")},
        {"CheckShortCutChangeMode", QStringLiteral("2")},
    };
    for (const DefaultRow& row : rows) {
        SCOPED_TRACE(row.key);
        const QVariant v = settings.value(QString::fromLatin1(row.key));
        EXPECT_EQ(v, row.value);
        EXPECT_EQ(v.typeId(), row.value.typeId());  // "2" is a text, the flags are booleans
        EXPECT_FALSE(settings.hasUserValue(QString::fromLatin1(row.key)));
    }
    settings.setValue("KMSSettingDevicePosition", "left");
    EXPECT_EQ(settings.stringForKey("KMSSettingDevicePosition"), "left");
    settings.remove("KMSSettingDevicePosition");
    EXPECT_EQ(settings.stringForKey("KMSSettingDevicePosition"), "right");
}

TEST(SettingsTest, ValuesSurviveAReopenOfTheStore) {
    QTemporaryDir dir;
    {
        Settings settings(dir.filePath("TorvaneVyn.conf"));
        settings.setValue("StartAtLogIn", false);
        settings.setValue("LOOMWIRE_MODE", 1);
        settings.synchronize();
    }
    Settings reopened(dir.filePath("TorvaneVyn.conf"));
    EXPECT_TRUE(reopened.hasUserValue("StartAtLogIn"));
    EXPECT_FALSE(reopened.boolForKey("StartAtLogIn"));
    EXPECT_EQ(reopened.integerForKey("LOOMWIRE_MODE"), 1);
}

// The store writes a change on its own at the event loop's next turn, unless its writes are held
// (as the launch holds them until its icon is shown); releasing them writes what was held.
TEST(SettingsTest, HeldWritesWaitForTheirReleaseAndAreNotLost) {
    ensureTestApp();
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "held" : "not held");
        QTemporaryDir dir;
        Settings settings(dir.filePath("TorvaneVyn.conf"));
        auto fileText = [&] {
            QFile file(settings.filePath());
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        if (held) {
            settings.holdWrites();
        }
        settings.setValue("StartAtLogIn", true);
        // The store's own write was asked for before this marker: once the marker has run, the
        // event loop has turned past it.
        bool turned = false;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&turned] { turned = true; }, Qt::QueuedConnection);
        ASSERT_TRUE(tvtest::waitFor([&] { return turned; }));
        EXPECT_EQ(fileText().contains("StartAtLogIn=true"), !held) << fileText().constData();
        settings.releaseWrites();
        EXPECT_TRUE(fileText().contains("StartAtLogIn=true")) << fileText().constData();
        // Released, the store writes on its own again.
        settings.setValue("StartAtLogIn", false);
        EXPECT_TRUE(tvtest::waitFor([&] { return fileText().contains("StartAtLogIn=false"); }));
    }
}

// (The lock of a run that was killed is taken over: see the session test.)
TEST(SingleInstanceTest, SecondHolderIsRefusedWhileTheLockIsHeld) {
    ensureTestApp();
    const QString path = MTProcesses::instanceLockPath();
    ASSERT_TRUE(path.startsWith(scratchHome())) << path.toStdString() << " " << scratchHome().toStdString();
    ASSERT_TRUE(MTProcesses::terminateIfAlreadyRunning());
    // While it is held, anyone else is refused.
    QLockFile other(path);
    other.setStaleLockTime(0);
    EXPECT_FALSE(other.tryLock(0));
    MTProcesses::releaseInstanceLock();
    EXPECT_TRUE(other.tryLock(0));
    other.unlock();
}

class MutexCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureTestApp();
        AppAlert::setPresenter([this](const QString& m, const QString& i) { alerts.push_back(m + "|" + i); });
    }
    void TearDown() override {
        AppAlert::setPresenter({});
        TLMutexCheck::setProcessSource([] { return MTProcesses::getProcessList(); });
        Settings::standardUserDefaults().remove("QPAProcessName");
    }
    void running(const QStringList& names) {
        TLMutexCheck::setProcessSource([names] {
            QVector<QVariantMap> list;
            for (const QString& n : names) {
                list.push_back({{"pname", n}, {"pname_executable", n}, {"pid", "1"}, {"uid", "0"}});
            }
            return list;
        });
    }
    std::vector<QString> alerts;
};

// The list read ahead while Qt starts is the one the launch checks read, once: the launch reads
// the user's processes once, and a later check reads them afresh.
TEST_F(MutexCheckTest, TheListReadAheadServesTheNextCheckOnly) {
    std::atomic<int> reads{0};
    TLMutexCheck::setProcessSource([&reads] {
        ++reads;
        return QVector<QVariantMap>{
            {{"pname", "torvane-quel"}, {"pname_executable", "torvane-quel"}, {"pid", "1"}, {"uid", "0"}}};
    });
    TLMutexCheck::readProcessListAhead();
    EXPECT_TRUE(TLMutexCheck::anyConflictingApplication());
    EXPECT_EQ(reads, 1);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_TRUE(TLMutexCheck::anyConflictingApplication());
    EXPECT_EQ(reads, 2);
}

TEST_F(MutexCheckTest, FirstConflictingApplicationAloneIsReported) {
    running({"bash", "torvane-hopbridge", "torvane-quel"});
    EXPECT_TRUE(TLMutexCheck::anyConflictingApplication());
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(
        alerts[0],
        "Notification|Torvane Quel is running. Please close Torvane Quel, and then run Torvane Vyn again.");
}

TEST_F(MutexCheckTest, CarrierToolsAreCheckedByTheirSettingOnly) {
    running({"carrier-qpa"});
    EXPECT_FALSE(TLMutexCheck::anyConflictingApplication());
    Settings::standardUserDefaults().setValue("QPAProcessName", "carrier-qpa");
    EXPECT_TRUE(TLMutexCheck::anyConflictingApplication());
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_TRUE(alerts[0].startsWith("Notification|QPA is running."));
}

// The launch waits for the checks; the process list behind all four is read once.
TEST_F(MutexCheckTest, LaunchChecksReadTheProcessListOnce) {
    Settings::standardUserDefaults().setValue("QPAProcessName", "carrier-qpa");
    int reads = 0;
    TLMutexCheck::setProcessSource([&reads] {
        ++reads;
        return QVector<QVariantMap>{
            {{"pname", "bash"}, {"pname_executable", "bash"}, {"pid", "1"}, {"uid", "0"}}};
    });
    EXPECT_FALSE(TLMutexCheck::anyConflictingApplication());
    EXPECT_EQ(reads, 1);
    EXPECT_TRUE(alerts.empty());
    // A check of its own still reads the list as it is now.
    running({"carrier-qpa"});
    EXPECT_TRUE(TLMutexCheck::needToShowQPAWarning());
}

TEST_F(MutexCheckTest, KeyboardCustomiserCountsOnlyByItsExactNames) {
    running({"MyKarabinerHelper"});
    EXPECT_FALSE(TLMutexCheck::detectProhibitedService());
    running({"bash", "Karabiner-Elements"});
    EXPECT_TRUE(TLMutexCheck::detectProhibitedService());
    EXPECT_TRUE(TLMutexCheck::needToShowKarabinerWarning());
    EXPECT_EQ(alerts.size(), 1u);
}

TEST(ProcessListTest, ListsThisProcessUnderItsName) {
    const auto list = ProcessList::currentUserProcesses();
    const auto it =
        std::find_if(list.begin(), list.end(), [](const ProcessEntry& p) { return p.pid == ::getpid(); });
    ASSERT_NE(it, list.end());
    EXPECT_EQ(it->name, "tv_app_tests");
    EXPECT_EQ(it->executableName, "tv_app_tests");
}

// A process folder per case under a stand-in for /proc: the name comes from the command line's
// first word, else the kernel's short name; the executable's from the exe link, else the name.
TEST(ProcessListTest, NamesComeFromTheCommandLineTheShortNameAndTheExeLink) {
    struct Case {
        const char* pid;
        QByteArray cmdline;
        QByteArray comm;
        const char* exe;  // the link's target, or none
        const char* name;
        const char* executable;  // null: not listed
    };
    const Case cases[] = {
        {"100", QByteArray("/usr/bin/torvane-quel\0--tray\0", 29), "quel\n", "/opt/q/quel-bin",
         "torvane-quel", "quel-bin"},
        {"101", QByteArray("plain\0", 6), "", nullptr, "plain", "plain"},
        {"102", "", "kworker/0:1\n", nullptr, "kworker/0:1", "kworker/0:1"},
        {"103", "", "", "/usr/bin/x", nullptr, nullptr},         // no name: left out
        {"self", "/bin/sh", "sh\n", nullptr, nullptr, nullptr},  // not a process number
    };
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    for (const Case& c : cases) {
        const QString dir = root.filePath(c.pid);
        ASSERT_TRUE(QDir().mkpath(dir));
        for (auto [file, bytes] : {std::pair{"/cmdline", c.cmdline}, std::pair{"/comm", c.comm}}) {
            QFile f(dir + file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        if (c.exe) {
            ASSERT_TRUE(QFile::link(QString::fromUtf8(c.exe), dir + "/exe"));
        }
    }
    const auto list = ProcessList::currentUserProcesses(root.path());
    for (const Case& c : cases) {
        const auto it = std::find_if(list.begin(), list.end(),
                                     [&](const ProcessEntry& p) { return QString::number(p.pid) == c.pid; });
        if (!c.name) {
            EXPECT_EQ(it, list.end()) << c.pid;
            continue;
        }
        ASSERT_NE(it, list.end()) << c.pid;
        EXPECT_EQ(it->name, c.name) << c.pid;
        EXPECT_EQ(it->executableName, c.executable) << c.pid;
        EXPECT_EQ(it->uid, ::getuid()) << c.pid;
    }
    EXPECT_EQ(list.size(), 3);
}

TEST(LoginItemTest, EnableTwiceKeepsOneEntryAndDisableRemovesOnlyAMatch) {
    ensureTestApp();
    auto& login = StartAtLoginController::sharedInstance();
    const QString program = scratchHome() + "/odd dir/\"torvane\" vyn";
    EXPECT_FALSE(login.willStartAtLogin(program));
    login.setStartAtLoginEnabled(program, true);
    login.setStartAtLoginEnabled(program, true);
    EXPECT_TRUE(login.willStartAtLogin(program));
    EXPECT_EQ(AutostartEntry::entryProgram(), program);
    EXPECT_TRUE(AutostartEntry::entryPath().startsWith(scratchHome() + "/config/autostart/"));
    // Disabling another program's entry changes nothing.
    login.setStartAtLoginEnabled("/usr/bin/other", false);
    EXPECT_TRUE(QFileInfo::exists(AutostartEntry::entryPath()));
    login.setStartAtLoginEnabled(program, false);
    EXPECT_FALSE(QFileInfo::exists(AutostartEntry::entryPath()));
    login.setStartAtLoginEnabled(program, false);
    EXPECT_FALSE(login.willStartAtLogin(program));
}

// A program in a build tree (a CMakeCache.txt in one of its folders) gets a login item only when
// asked; an installed one gets it as before.
TEST(LoginItemTest, ProgramInItsBuildTreeGetsAnEntryOnlyWhenAsked) {
    ensureTestApp();
    const QString tree = scratchHome() + "/clone/build";
    QDir().mkpath(tree + "/src/app");
    QFile cache(tree + "/CMakeCache.txt");
    ASSERT_TRUE(cache.open(QIODevice::WriteOnly));
    cache.close();
    const struct {
        const char* name;
        QString program;
        const char* asked;  // TV_AUTOSTART_FROM_BUILD, or nullptr for unset
        bool written;
    } cases[] = {
        {"installed", scratchHome() + "/usr/bin/torvane-vyn", nullptr, true},
        {"build tree", tree + "/src/app/torvane-vyn", nullptr, false},
        {"build tree, not asked", tree + "/src/app/torvane-vyn", "0", false},
        {"build tree, asked", tree + "/src/app/torvane-vyn", "1", true},
    };
    auto& login = StartAtLoginController::sharedInstance();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AutostartEntry::remove();
        if (c.asked) {
            ::setenv("TV_AUTOSTART_FROM_BUILD", c.asked, 1);
        } else {
            ::unsetenv("TV_AUTOSTART_FROM_BUILD");
        }
        login.setStartAtLoginEnabled(c.program, true);
        ::unsetenv("TV_AUTOSTART_FROM_BUILD");
        EXPECT_EQ(QFileInfo::exists(AutostartEntry::entryPath()), c.written);
        EXPECT_EQ(login.willStartAtLogin(c.program), c.written);
        login.setStartAtLoginEnabled(c.program, false);
        EXPECT_FALSE(QFileInfo::exists(AutostartEntry::entryPath()));
    }
}

TEST(FirstRunMarkerTest, FirstRunWritesTheMarkerAndItsDefaultsOnce) {
    ensureTestApp();
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    Settings& settings = Settings::standardUserDefaults();
    settings.remove("AFT_NOTICE");
    settings.remove("VXH_EXECUTION_COUNT");
    EXPECT_TRUE(FirstRunMarker::writeIfMissing());
    EXPECT_TRUE(QFileInfo(FirstRunMarker::path()).size() == 0);
    EXPECT_EQ(QFileInfo(FirstRunMarker::path()).fileName(), "TorvaneVynInitilizer.vynforpc");
    EXPECT_TRUE(settings.boolForKey("AFT_NOTICE"));
    EXPECT_EQ(settings.value("VXH_EXECUTION_COUNT").toInt(), 0);
    settings.setValue("VXH_EXECUTION_COUNT", 5);
    EXPECT_FALSE(FirstRunMarker::writeIfMissing());
    EXPECT_EQ(settings.value("VXH_EXECUTION_COUNT").toInt(), 5);
}

TEST(AccessibilityTest, NoDisplayMeansNoAccessWithAReason) {
    const auto result = X11Accessibility::check(":9999");
    EXPECT_FALSE(result.allowed);
    EXPECT_FALSE(result.reason.isEmpty());
}

}  // namespace
