// `LoomWireUninstall`: the steps of removing the system, in this order, each reported:
//   1. a phone attached stops the uninstall (the user disconnects it and tries again);
//   2. the running application is ended: its single-instance lock names its pid; it gets
//      SIGTERM and the uninstall waits until it is gone;
//   3. the daemon (a user unit) is stopped;
//   4. the installation is removed with administrator rights: pkexec runs the one fixed helper,
//      which takes no path from anyone. Refused authorisation ends the uninstall with nothing
//      removed, and says so;
//   5. only then the user's own traces go without privileges: the autostart entry and the
//      launchers, and, when the user agreed in the window, the settings, logs and favourites.
//
// The outside world comes in through `UninstallEnvironment`, so that tests give a scratch root, a
// fake phone and a fake privileged runner.
//
// Threads: run() blocks the calling thread (the window runs it on a worker).
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace uninstall {

// What runPrivileged answers when pkexec could not be started at all (not installed): no exit
// status of a program can be negative.
constexpr int kPrivilegedNotRun = -2;

struct UninstallEnvironment {
    // True while a phone is attached.
    std::function<bool()> phoneAttached;
    // Runs the privileged helper; its exit status (pkexec's 126 or 127: the authentication was
    // dismissed or not obtained; kPrivilegedNotRun: pkexec itself could not be run) and its
    // output lines.
    std::function<int(QStringList& output)> runPrivileged;
    // Stops the daemon's user unit.
    std::function<void()> stopDaemon;
    // The application's single-instance lock file.
    QString instanceLock;
    // The user's files that go once the installation is gone, and the folders that go only with
    // the user's agreement.
    QStringList userTraces;
    QStringList userFolders;
    // How long the ended application is given to go.
    int appExitTimeoutMs = 10000;
};

// The environment of the running system: the USB bus for attached phones, pkexec with the
// installed helper, systemctl --user, the lock in $XDG_RUNTIME_DIR, the XDG folders.
UninstallEnvironment systemEnvironment();

enum class UninstallResult { Done, PhoneAttached, AppStillRunning, Refused, CouldNotRun, Failed };

struct UninstallReport {
    UninstallResult result = UninstallResult::Done;
    QStringList lines;  // what was done, for the log and the window
};

class LoomWireUninstall {
public:
    explicit LoomWireUninstall(UninstallEnvironment env) : env_(std::move(env)) {}

    UninstallReport run(bool removeUserFolders);

    // Ends the application that holds the lock; false when it is still there after the timeout.
    // A lock whose pid is not our user's torvane-vyn is not acted on.
    static bool endApplication(const QString& lockPath, int timeoutMs, QStringList* lines = nullptr);

private:
    UninstallEnvironment env_;
};

}  // namespace uninstall
