#include "platform/ProcessList.h"

#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QByteArray readSmallFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    return f.read(4096);
}

}  // namespace

QVector<ProcessEntry> ProcessList::currentUserProcesses(const QString& procRoot) {
    QVector<ProcessEntry> out;
    const uint me = ::getuid();
    const QDir root(procRoot);
    const QStringList entries = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok) {
            continue;
        }
        const QString dir = root.filePath(entry);
        const QFileInfo status(dir);
        if (status.ownerId() != me) {
            continue;
        }
        ProcessEntry p;
        p.pid = pid;
        p.uid = me;
        const QByteArray cmdline = readSmallFile(dir + QStringLiteral("/cmdline"));
        const QByteArray argv0 = cmdline.left(cmdline.indexOf('\0'));
        if (!argv0.isEmpty()) {
            p.name = QFileInfo(QString::fromLocal8Bit(argv0)).fileName();
        } else {
            p.name = QString::fromLocal8Bit(readSmallFile(dir + QStringLiteral("/comm"))).trimmed();
        }
        const QString exe = QFileInfo(dir + QStringLiteral("/exe")).symLinkTarget();
        p.executableName = exe.isEmpty() ? p.name : QFileInfo(exe).fileName();
        if (!p.name.isEmpty()) {
            out.push_back(p);
        }
    }
    return out;
}
