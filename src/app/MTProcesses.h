// The single-instance guard and the session's process list.
//
// One copy per user session: a lock file "torvane-vyn.lock" in $XDG_RUNTIME_DIR, held with an
// advisory lock (flock) that the kernel releases when its process ends, so the lock of a run that
// crashed is free at once and nothing of it need reach the disk. The file holds the holder's pid,
// host and name, one a line, as Qt's lock files do, so a copy that takes the lock Qt's way sees
// it held too. The copy that holds the lock listens on
// "torvane-vyn.reopen" beside it (the user's own folder; the socket is the user's alone): a
// second launch asks it there to bring its window forward, as launching a running application
// does, and ends.
#pragma once

#include <QString>
#include <QVariantMap>
#include <QVector>
#include <functional>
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
    static QString reopenSocketPath();
    // What the running copy does when a second launch asks (main thread); none: nothing.
    static void setReopenHandler(std::function<void()> handler);
    // No more asking (at the quit, while the event loop is still there); the lock stays held.
    static void stopListeningForReopen();

private:
    // The open, locked file's descriptor; -1 while not held.
    static int& lockDescriptor();
};
