#include "app/MTProcesses.h"

#include "foundation/VynDeskLogger.h"
#include "platform/Paths.h"
#include "platform/ProcessList.h"

QVector<QVariantMap> MTProcesses::getProcessList() {
    QVector<QVariantMap> out;
    for (const ProcessEntry& p : ProcessList::currentUserProcesses()) {
        out.push_back({{QStringLiteral("pname"), p.name},
                       {QStringLiteral("pname_executable"), p.executableName},
                       {QStringLiteral("pid"), QString::number(p.pid)},
                       {QStringLiteral("uid"), QString::number(p.uid)}});
    }
    return out;
}

std::unique_ptr<QLockFile>& MTProcesses::lock() {
    static std::unique_ptr<QLockFile> held;
    return held;
}

QString MTProcesses::instanceLockPath() {
    return Paths::runtimeDir() + QStringLiteral("/torvane-vyn.lock");
}

bool MTProcesses::terminateIfAlreadyRunning() {
    auto& held = lock();
    if (held && held->isLocked()) {
        return true;
    }
    held = std::make_unique<QLockFile>(instanceLockPath());
    // A lock is stale only when its owner is gone, never because the first copy has run long.
    held->setStaleLockTime(0);
    if (held->tryLock(0)) {
        return true;
    }
    qint64 pid = 0;
    QString host;
    QString app;
    held->getLockInfo(&pid, &host, &app);
    VYN_LOG("Termenating Because another app is running (pid %lld)", static_cast<long long>(pid));
    held.reset();
    return false;
}

void MTProcesses::releaseInstanceLock() {
    lock().reset();
}
