#include "uninstaller/LoomWireUninstall.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include "platform/AutostartEntry.h"
#include "platform/Paths.h"
#include "platform/usb/UsbBus.h"
#include "platform/usb/UsbIds.h"

namespace uninstall {

namespace {

// pkexec's own exit statuses: the authentication dialog was dismissed, or no authorisation was
// obtained.
constexpr int kPkexecDismissed = 126;
constexpr int kPkexecNotAuthorised = 127;

// The process's short name and whether it is ours, read from /proc.
bool isOurApplication(qint64 pid) {
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly)) {
        return false;
    }
    if (QString::fromUtf8(comm.readAll()).trimmed() != QLatin1String("torvane-vyn")) {
        return false;
    }
    struct stat st {};
    return ::stat(QStringLiteral("/proc/%1").arg(pid).toUtf8().constData(), &st) == 0 &&
           st.st_uid == ::getuid();
}

// Gone, or a zombie waiting for its parent: it runs no more.
bool hasEnded(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return true;
    }
    const QByteArray line = stat.readAll();
    const int close = line.lastIndexOf(')');
    return close < 0 || line.mid(close + 2, 1) == "Z";
}

}  // namespace

bool LoomWireUninstall::endApplication(const QString& lockPath, int timeoutMs, QStringList* lines) {
    qint64 pid = 0;
    QString host, app;
    QLockFile lock(lockPath);
    if (!QFileInfo::exists(lockPath) || !lock.getLockInfo(&pid, &host, &app) || pid <= 0) {
        return true;  // not running
    }
    if (!isOurApplication(pid)) {
        return true;  // a stale lock: the pid is some other process now
    }
    if (lines) {
        lines->append(QStringLiteral("ending torvane-vyn (pid %1)").arg(pid));
    }
    ::kill(pid_t(pid), SIGTERM);
    const QDeadlineTimer deadline(timeoutMs);
    while (!hasEnded(pid)) {
        if (deadline.hasExpired()) {
            return false;
        }
        QThread::msleep(20);
    }
    return true;
}

UninstallReport LoomWireUninstall::run(bool removeUserFolders) {
    UninstallReport report;
    if (env_.phoneAttached && env_.phoneAttached()) {
        report.result = UninstallResult::PhoneAttached;
        report.lines << QStringLiteral("a phone is attached");
        return report;
    }
    if (!endApplication(env_.instanceLock, env_.appExitTimeoutMs, &report.lines)) {
        report.result = UninstallResult::AppStillRunning;
        report.lines << QStringLiteral("torvane-vyn did not end");
        return report;
    }
    if (env_.stopDaemon) {
        env_.stopDaemon();
    }
    QStringList output;
    const int status = env_.runPrivileged ? env_.runPrivileged(output) : kPrivilegedNotRun;
    report.lines << output;
    if (status == kPrivilegedNotRun) {
        report.result = UninstallResult::CouldNotRun;
        report.lines << QStringLiteral("pkexec could not be run: nothing was removed");
        return report;
    }
    if (status == kPkexecDismissed || status == kPkexecNotAuthorised) {
        report.result = UninstallResult::Refused;
        report.lines << QStringLiteral("authorisation refused: nothing was removed");
        return report;
    }
    if (status != 0) {
        report.result = UninstallResult::Failed;
        report.lines << QStringLiteral("the removal ended with status %1").arg(status);
        return report;
    }
    // The user's own traces, without privileges; never through a link.
    for (const QString& path : env_.userTraces) {
        const QFileInfo info(path);
        if ((info.isFile() || info.isSymLink()) && QFile::remove(path)) {
            report.lines << QStringLiteral("removed %1").arg(path);
        }
    }
    if (removeUserFolders) {
        for (const QString& path : env_.userFolders) {
            const QFileInfo info(path);
            if (info.isSymLink()) {
                QFile::remove(path);  // the link only, never what it points to
                report.lines << QStringLiteral("removed %1").arg(path);
            } else if (info.isDir() && QDir(path).removeRecursively()) {
                report.lines << QStringLiteral("removed %1").arg(path);
            }
        }
    }
    return report;
}

UninstallEnvironment systemEnvironment() {
    UninstallEnvironment env;
    env.phoneAttached = [] {
        // A phone of ours on the bus (libusb, or the simulated bus under TV_USB_SIMBUS); no phone
        // when the bus cannot be read.
        auto bus = usb::UsbBus::createDefault();
        usb::UsbBusDelegate quiet;
        if (!bus || bus->start(&quiet, [](std::function<void()>) {}) != usb::kUsbOk) {
            return false;
        }
        bool attached = false;
        for (const auto& d : bus->devices()) {
            const uint16_t pid = d.descriptor.idProduct;
            attached = attached || (d.descriptor.idVendor == CONN_USB_VENDOR_ID &&
                                    pid >= PhoneProductIdRange[0] && pid <= PhoneProductIdRange[1]);
        }
        bus->stop();
        return attached;
    };
    env.runPrivileged = [](QStringList& output) {
        const QString helper = QCoreApplication::applicationDirPath() +
                               QStringLiteral("/../lib/torvane-vyn/loomwire-uninstall-helper");
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("/usr/bin/pkexec"), {QFileInfo(helper).canonicalFilePath()});
        if (!p.waitForStarted()) {
            output << QStringLiteral("/usr/bin/pkexec could not be started: %1").arg(p.errorString());
            return kPrivilegedNotRun;
        }
        p.waitForFinished(-1);
        output << QString::fromUtf8(p.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    };
    env.stopDaemon = [] {
        QProcess::execute(
            QStringLiteral("/usr/bin/systemctl"),
            {QStringLiteral("--user"), QStringLiteral("stop"), QStringLiteral("tl_conn_service2.service")});
    };
    env.instanceLock = Paths::runtimeDir() + QStringLiteral("/torvane-vyn.lock");
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    env.userTraces = {AutostartEntry::entryPath(),
                      Paths::dataHome() + QStringLiteral("/applications/torvane-vyn.desktop"),
                      desktop + QStringLiteral("/torvane-vyn.desktop")};
    env.userFolders = {Paths::preferencesDir(), Paths::appDataDir(QStringLiteral("TorvaneVyn"))};
    return env;
}

}  // namespace uninstall
