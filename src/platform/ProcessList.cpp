#include "platform/ProcessList.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Up to 4 KiB from the open file `fd`, which is closed; empty when it cannot be read.
QByteArray readAndClose(int fd) {
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    return n > 0 ? QByteArray(buffer, int(n)) : QByteArray();
}

// Up to 4 KiB of the file `name` of process `pid` below the root folder `rootFd`.
QByteArray readSmall(int rootFd, const char* pid, const char* name) {
    char path[128];
    std::snprintf(path, sizeof path, "%s/%s", pid, name);
    const int fd = ::openat(rootFd, path, O_RDONLY | O_CLOEXEC);
    return fd < 0 ? QByteArray() : readAndClose(fd);
}

QString baseName(const QByteArray& path) {
    const int slash = path.lastIndexOf('/');
    return QFile::decodeName(slash < 0 ? path : path.mid(slash + 1));
}

}  // namespace

// The launch waits for this list, and a desktop runs hundreds of processes: each is read with
// the few calls the names need and no more. The command line's file tells the owner too (every
// file of a process folder has the folder's owner), so no folder is opened of its own.
QVector<ProcessEntry> ProcessList::currentUserProcesses(const QString& procRoot) {
    QVector<ProcessEntry> out;
    const uid_t me = ::getuid();
    DIR* root = ::opendir(QFile::encodeName(procRoot).constData());
    if (!root) {
        return out;
    }
    const int rootFd = ::dirfd(root);
    while (const dirent* entry = ::readdir(root)) {
        char* end = nullptr;
        const long long pid = std::strtoll(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || std::strlen(entry->d_name) > 32) {
            continue;
        }
        char path[64];
        std::snprintf(path, sizeof path, "%s/cmdline", entry->d_name);
        const int cmdlineFd = ::openat(rootFd, path, O_RDONLY | O_CLOEXEC);
        if (cmdlineFd < 0) {
            continue;  // gone meanwhile
        }
        struct stat status {};
        if (::fstat(cmdlineFd, &status) != 0 || status.st_uid != me) {
            ::close(cmdlineFd);
            continue;
        }
        ProcessEntry p;
        p.pid = pid;
        p.uid = me;
        const QByteArray cmdline = readAndClose(cmdlineFd);
        const QByteArray argv0 = cmdline.left(cmdline.indexOf('\0'));
        if (!argv0.isEmpty()) {
            p.name = baseName(argv0);
        } else {
            p.name = QString::fromLocal8Bit(readSmall(rootFd, entry->d_name, "comm")).trimmed();
        }
        std::snprintf(path, sizeof path, "%s/exe", entry->d_name);
        char target[4096];
        const ssize_t n = ::readlinkat(rootFd, path, target, sizeof target - 1);
        p.executableName = n > 0 ? baseName(QByteArray(target, int(n))) : p.name;
        if (!p.name.isEmpty()) {
            out.push_back(p);
        }
    }
    ::closedir(root);
    return out;
}
