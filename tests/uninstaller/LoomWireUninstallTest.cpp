// The uninstall's steps with a fake privileged runner (the helper's test build against a scratch
// root, or a refusal): the application is ended first, a phone attached stops everything, refused
// authorisation removes nothing, the user's traces go after the installation, and the user's own
// folders only with the user's agreement, never through a link. The window shows the outcome.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>
#include <optional>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include "UninstallTestSupport.h"
#include "uninstaller/LoomWireUninstall.h"
#include "uninstaller/UninstallWindow.h"

inline const bool kWidgetsTestApp = tvtest::wantWidgets();

using namespace uninstall;
using namespace uninstalltest;

namespace {

// A running process called torvane-vyn (a copy of sleep) and the lock that names its pid.
class FakeApplication {
public:
    bool start(const QString& folder, const QString& lockPath) {
        const QString program = folder + QStringLiteral("/torvane-vyn");
        if (!QFile::copy(QStringLiteral("/bin/sleep"), program)) {
            return false;
        }
        process_.start(program, {QStringLiteral("300")});
        if (!process_.waitForStarted()) {
            return false;
        }
        QFile lock(lockPath);
        if (!lock.open(QIODevice::WriteOnly)) {
            return false;
        }
        lock.write(QByteArray::number(process_.processId()) + "\ntorvane-vyn\n" +
                   QSysInfo::machineHostName().toUtf8() + "\n");
        return true;
    }
    bool ended() const {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(process_.processId()));
        if (!stat.open(QIODevice::ReadOnly)) {
            return true;
        }
        const QByteArray line = stat.readAll();
        return line.mid(line.lastIndexOf(')') + 2, 1) == "Z";
    }
    ~FakeApplication() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(tvtest::kWaitMs);
        }
    }

private:
    QProcess process_;
};

class Uninstall : public ScratchInstall {
protected:
    void SetUp() override {
        ScratchInstall::SetUp();
        layOutInstallation();
        home_ = dir_.filePath(QStringLiteral("home"));
        env_.instanceLock = dir_.filePath(QStringLiteral("torvane-vyn.lock"));
        env_.phoneAttached = [this] {
            steps_ << QStringLiteral("phone?");
            return phone_;
        };
        env_.stopDaemon = [this] { steps_ << QStringLiteral("stop daemon"); };
        env_.runPrivileged = [this](QStringList& out) {
            steps_ << (app_.ended() ? QStringLiteral("privileged, app ended")
                                    : QStringLiteral("privileged, app running"));
            if (refusal_) {
                return *refusal_;
            }
            QString text;
            const int status = runHelper(&text);
            out << text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            return status;
        };
        env_.userTraces = {home_ + "/.config/autostart/torvane-vyn.desktop",
                           home_ + "/.local/share/applications/torvane-vyn.desktop"};
        env_.userFolders = {home_ + "/.config/TorvaneVyn", home_ + "/.local/share/TorvaneVyn"};
        for (const QString& f : env_.userTraces) {
            write(f, QStringLiteral("[Desktop Entry]\n"), true);
        }
        write(home_ + "/.config/TorvaneVyn/TorvaneVyn.conf", QStringLiteral("settings"), true);
        write(home_ + "/.local/share/TorvaneVyn/log/vyn.log", QStringLiteral("log"), true);
        ASSERT_TRUE(app_.start(dir_.path(), env_.instanceLock));
    }
    bool userFilesLeft() const {
        for (const QString& f : env_.userTraces + env_.userFolders) {
            if (!QFileInfo::exists(f)) {
                return false;
            }
        }
        return true;
    }

    QString home_;
    UninstallEnvironment env_;
    FakeApplication app_;
    QStringList steps_;
    bool phone_ = false;
    std::optional<int> refusal_;  // what the privileged run answers instead of running the helper
};

}  // namespace

TEST_F(Uninstall, EndsTheApplicationFirstThenRemovesTheInstallationThenTheUsersTraces) {
    struct Case {
        const char* name;
        bool agreed;
    } cases[] = {{"FoldersKept", false}, {"FoldersAgreed", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.agreed) {  // a second run over a fresh installation
            layOutInstallation();
            for (const QString& f : env_.userTraces) {
                write(f, QStringLiteral("[Desktop Entry]\n"), true);
            }
            steps_.clear();
        }
        const UninstallReport report = LoomWireUninstall(env_).run(c.agreed);
        EXPECT_EQ(report.result, UninstallResult::Done) << report.lines.join('\n').toStdString();
        EXPECT_TRUE(app_.ended());
        EXPECT_EQ(steps_.join(", ").toStdString(), "phone?, stop daemon, privileged, app ended");
        EXPECT_TRUE(filesUnder().isEmpty()) << filesUnder().join(' ').toStdString();
        for (const QString& f : env_.userTraces) {
            EXPECT_FALSE(QFileInfo::exists(f)) << f.toStdString();
        }
        for (const QString& f : env_.userFolders) {
            EXPECT_EQ(QFileInfo::exists(f), !c.agreed) << f.toStdString();
        }
    }
}

// No authorisation, and no pkexec at all, each remove nothing and say which it was.
TEST_F(Uninstall, RefusedOrUnrunnableAuthorisationRemovesNothingAndSaysWhich) {
    const struct {
        const char* name;
        int status;
        UninstallResult result;
        const char* line;
    } cases[] = {
        {"dismissed", 126, UninstallResult::Refused, "authorisation refused: nothing was removed"},
        {"not authorised", 127, UninstallResult::Refused, "authorisation refused: nothing was removed"},
        {"pkexec missing", uninstall::kPrivilegedNotRun, UninstallResult::CouldNotRun,
         "pkexec could not be run: nothing was removed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        refusal_ = c.status;
        const UninstallReport report = LoomWireUninstall(env_).run(true);
        EXPECT_EQ(report.result, c.result);
        EXPECT_TRUE(report.lines.contains(QString::fromLatin1(c.line)))
            << report.lines.join('\n').toStdString();
        EXPECT_EQ(filesUnder().size(), qsizetype(uninstall::installedEntries().size()));
        EXPECT_TRUE(userFilesLeft());
    }
}

TEST_F(Uninstall, AnAttachedPhoneStopsBeforeAnythingHappens) {
    phone_ = true;
    const UninstallReport report = LoomWireUninstall(env_).run(true);
    EXPECT_EQ(report.result, UninstallResult::PhoneAttached);
    EXPECT_EQ(steps_.join(", ").toStdString(), "phone?");
    EXPECT_FALSE(app_.ended());
    EXPECT_TRUE(userFilesLeft());
}

TEST_F(Uninstall, UserFolderThatIsALinkGoesAsALinkOnly) {
    const QString outside = dir_.filePath(QStringLiteral("elsewhere"));
    write(outside + "/keep.txt", QStringLiteral("precious"), true);
    QDir(env_.userFolders[1]).removeRecursively();
    ASSERT_TRUE(QFile::link(outside, env_.userFolders[1]));
    const UninstallReport report = LoomWireUninstall(env_).run(true);
    EXPECT_EQ(report.result, UninstallResult::Done);
    EXPECT_FALSE(QFileInfo(env_.userFolders[1]).isSymLink());
    EXPECT_EQ(readText(outside + "/keep.txt"), "precious");
}

TEST_F(Uninstall, StaleLockOfAnotherProgramIsNotActedOn) {
    // The lock names a live process that is not torvane-vyn: this test itself.
    QFile lock(env_.instanceLock);
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly | QIODevice::Truncate));
    lock.write(QByteArray::number(qint64(::getpid())) + "\nother\nhost\n");
    lock.close();
    EXPECT_TRUE(LoomWireUninstall::endApplication(env_.instanceLock, 1000));
    EXPECT_EQ(::kill(::getpid(), 0), 0);
}

TEST_F(Uninstall, WindowShowsWhyNothingWasRemoved) {
    const struct {
        const char* name;
        int status;
        const char* shown;
    } cases[] = {
        {"refused", 126, "Authorisation was refused: nothing was removed."},
        {"pkexec missing", uninstall::kPrivilegedNotRun,
         "The administrator's password could not be asked for (pkexec could not be run; is it "
         "installed?): nothing was removed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        refusal_ = c.status;
        UninstallWindow window(env_);
        window.show();
        QSignalSpy finished(&window, &UninstallWindow::finished);
        window.userFoldersCheck()->setChecked(true);
        window.okButton()->click();
        EXPECT_FALSE(window.okButton()->isEnabled());  // while it runs
        ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
        EXPECT_EQ(window.statusText()->text(), QString::fromLatin1(c.shown));
        EXPECT_TRUE(userFilesLeft());
    }
}
