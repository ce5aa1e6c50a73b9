#include "platform/ProcessList.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cstdlib>

namespace {

// Up to 4 KiB of `name` below the folder `dir`; empty when it cannot be read.
QByteArray readSmall(int dir, const char* name) {
    const int fd = ::openat(dir, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    return n > 0 ? QByteArray(buffer, int(n)) : QByteArray();
}

QString baseName(const QByteArray& path) {
    const int slash = path.lastIndexOf('/');
    return QFile::decodeName(slash < 0 ? path : path.mid(slash + 1));
}

}  // namespace

// The launch waits for this list, and a desktop runs hundreds of processes: each is read
// through a descriptor of its folder, with the few calls the names need and no more.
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
        if (end == entry->d_name || *end != '\0') {
            continue;
        }
        const int dir = ::openat(rootFd, entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0) {
            continue;  // gone meanwhile
        }
        struct stat status {};
        if (::fstat(dir, &status) != 0 || status.st_uid != me) {
            ::close(dir);
            continue;
        }
        ProcessEntry p;
        p.pid = pid;
        p.uid = me;
        const QByteArray cmdline = readSmall(dir, "cmdline");
        const QByteArray argv0 = cmdline.left(cmdline.indexOf('\0'));
        if (!argv0.isEmpty()) {
            p.name = baseName(argv0);
        } else {
            p.name = QString::fromLocal8Bit(readSmall(dir, "comm")).trimmed();
        }
        char target[4096];
        const ssize_t n = ::readlinkat(dir, "exe", target, sizeof target - 1);
        ::close(dir);
        p.executableName = n > 0 ? baseName(QByteArray(target, int(n))) : p.name;
        if (!p.name.isEmpty()) {
            out.push_back(p);
        }
    }
    ::closedir(root);
    return out;
}
