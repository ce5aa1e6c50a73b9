#include "screenshare/PTLSharePaths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QSet>

bool PTLSharePaths::isSafeComponent(const QString& c) {
    if (c.isEmpty() || c == QStringLiteral(".") || c == QStringLiteral("..")) {
        return false;
    }
    for (QChar ch : c) {
        if (ch.unicode() < 0x20 || ch.unicode() == 0x7f || ch == QLatin1Char('/') ||
            ch == QLatin1Char('\\')) {
            return false;
        }
    }
    return true;
}

bool PTLSharePaths::isSafeRelativeName(const QString& name) {
    if (name.isEmpty() || name.startsWith(QLatin1Char('/'))) {
        return false;
    }
    const QStringList parts = name.split(QLatin1Char('/'));
    for (const QString& p : parts) {
        if (!isSafeComponent(p)) {
            return false;
        }
    }
    return true;
}

bool PTLSharePaths::isUnder(const QString& destination, const QString& path) {
    const QString base = QDir::cleanPath(destination);
    const QString p = QDir::cleanPath(path);
    if (base.isEmpty() || p.isEmpty()) {
        return false;
    }
    if (p == base) {
        return true;
    }
    const QString prefix = base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/');
    return p.startsWith(prefix);
}

bool PTLSharePaths::isUsableDestination(const QString& destination) {
    if (destination.isEmpty() || !QDir::isAbsolutePath(destination)) {
        return false;
    }
    const QByteArray native = QFile::encodeName(destination);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return false;
    }
    return ::access(native.constData(), W_OK | X_OK) == 0;
}

std::optional<PTLSharePaths::Plan> PTLSharePaths::prepareForDownloadFolderAtDestination(
    const QList<PTLSharedFile>& files, const QString& destination,
    const std::function<bool(const QString&)>& exists) {
    auto present = exists ? exists : [](const QString& p) {
        struct stat st {};
        return ::lstat(QFile::encodeName(p).constData(), &st) == 0;
    };
    const QString dest = QDir::cleanPath(destination);
    Plan plan;
    QSet<QString> folderSet;
    // One unique name per top folder for the whole pass: the folders are made only afterwards.
    QHash<QString, QString> topFolder;
    for (const PTLSharedFile& file : files) {
        if (!isSafeRelativeName(file.fileName)) {
            return std::nullopt;
        }
        const int slash = file.fileName.indexOf(QLatin1Char('/'));
        if (slash < 0) {
            plan.files << file;
            continue;
        }
        const QString first = file.fileName.left(slash);
        const QString rest = file.fileName.mid(slash);  // starts with "/"
        QString base = topFolder.value(first);
        if (base.isEmpty()) {
            base = dest + QLatin1Char('/') + first;
            if (present(base)) {
                for (int n = 1;; ++n) {
                    const QString candidate =
                        QStringLiteral("%1 (%2)").arg(dest + QLatin1Char('/') + first).arg(n);
                    if (!present(candidate)) {
                        base = candidate;
                        break;
                    }
                }
            }
            topFolder.insert(first, base);
        }
        const QString full = base + rest;
        if (!isUnder(dest, full)) {
            return std::nullopt;
        }
        const QString parent = full.left(full.lastIndexOf(QLatin1Char('/')));
        if (!folderSet.contains(parent)) {
            folderSet.insert(parent);
            plan.folders << parent;
        }
        PTLSharedFile rewritten = file;
        rewritten.fileName = full.mid(dest.size());
        if (full.section(QLatin1Char('/'), -1) != kEmptyFolderMarker) {
            plan.files << rewritten;
        }
    }
    return plan;
}

bool PTLSharePaths::createFolderUnder(const QString& destination, const QString& folder) {
    const QString dest = QDir::cleanPath(destination);
    const QString target = QDir::cleanPath(folder);
    if (!isUnder(dest, target)) {
        return false;
    }
    int fd = ::open(QFile::encodeName(dest).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const QString relative = target.mid(dest.size());
    bool ok = true;
    for (const QString& part : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (!isSafeComponent(part)) {
            ok = false;
            break;
        }
        const QByteArray name = QFile::encodeName(part);
        if (::mkdirat(fd, name.constData(), 0755) != 0 && errno != EEXIST) {
            ok = false;
            break;
        }
        // O_NOFOLLOW: a link planted where a folder should be is not entered.
        const int next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        fd = next;
        if (fd < 0) {
            ok = false;
            break;
        }
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return ok;
}
