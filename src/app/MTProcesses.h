// The single-instance guard and the session's process list.
//
// One copy per user session: a lock file "torvane-vyn.lock" in $XDG_RUNTIME_DIR. The lock of a
// run that crashed (its process is gone) is taken over.
#pragma once

#include <QLockFile>
#include <QString>
#include <QVariantMap>
#include <QVector>
#include <memory>

class MTProcesses {
public:
    // One entry per process of this user: "pname", "pname_executable", "pid", "uid" (texts).
    static QVector<QVariantMap> getProcessList();

    // Takes the instance lock; false (and logs) when another copy holds it. The caller ends
    // the application then. The lock is held until releaseInstanceLock() or the process ends.
    static bool terminateIfAlreadyRunning();
    static void releaseInstanceLock();
    static QString instanceLockPath();

private:
    static std::unique_ptr<QLockFile>& lock();
};
