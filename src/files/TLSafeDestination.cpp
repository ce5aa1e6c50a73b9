#include "files/TLSafeDestination.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFileInfo>
#include <QStringList>
#include <climits>

namespace {

void say(QString* why, const QString& text) {
    if (why) {
        *why = text;
    }
}

QString errnoText(const char* what) {
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(strerror(errno)));
}

// Whether `leaf` in the folder `dir` is a regular file, never followed through a link: only such
// a file is ever replaced or removed.
bool isRegularFileAt(int dir, const QByteArray& leaf, QString* why) {
    struct stat st;
    if (::fstatat(dir, leaf.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        say(why, errnoText("fstatat"));
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        say(why, QStringLiteral("not a regular file"));
        return false;
    }
    return true;
}

// Opens the parent folders of `from` and `to` through `openParent`, runs `use` on both with their
// leaves, and closes both folders after; false where either opens not.
template <typename OpenParent, typename Use>
bool withBothParents(OpenParent openParent, const QString& from, const QString& to, QString* why, Use use) {
    QByteArray fromLeaf, toLeaf;
    const int fromDir = openParent(from, &fromLeaf, why);
    if (fromDir < 0) {
        return false;
    }
    const int toDir = openParent(to, &toLeaf, why);
    if (toDir < 0) {
        ::close(fromDir);
        return false;
    }
    const bool ok = use(fromDir, fromLeaf, toDir, toLeaf);
    ::close(fromDir);
    ::close(toDir);
    return ok;
}

bool isControl(QChar c) {
    return c.unicode() < 0x20 || c.category() == QChar::Other_Control;
}

// The components of a relative path, or none.
std::optional<QStringList> componentsOf(const QString& path, QString* why) {
    if (path.isEmpty()) {
        say(why, QStringLiteral("empty name"));
        return std::nullopt;
    }
    if (path.startsWith(QLatin1Char('/'))) {
        say(why, QStringLiteral("absolute name"));
        return std::nullopt;
    }
    for (QChar c : path) {
        if (isControl(c)) {
            say(why, QStringLiteral("control character in the name"));
            return std::nullopt;
        }
    }
    QString trimmed = path;
    if (trimmed.endsWith(QLatin1Char('/'))) {
        trimmed.chop(1);  // a folder's name as the computer sends it
    }
    const QStringList parts = trimmed.split(QLatin1Char('/'));
    for (const QString& part : parts) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..")) {
            say(why, QStringLiteral("name component \"%1\" refused").arg(part));
            return std::nullopt;
        }
    }
    return parts;
}

}  // namespace

namespace TLSafePath {

std::optional<QString> relativePathFromWireName(const QString& wireName, QString* why) {
    const std::optional<QStringList> parts = componentsOf(wireName, why);
    if (!parts) {
        return std::nullopt;
    }
    return parts->join(QLatin1Char('/'));
}

std::optional<QString> fileNameFromWireName(const QString& wireName, QString* why) {
    const std::optional<QString> relative = relativePathFromWireName(wireName, why);
    if (!relative) {
        return std::nullopt;
    }
    return relative->mid(relative->lastIndexOf(QLatin1Char('/')) + 1);
}

QString numberedName(const QString& fileName, int n) {
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // A leading dot (a hidden name) is no extension.
    if (dot <= slash + 1) {
        return QStringLiteral("%1(%2)").arg(fileName).arg(n);
    }
    return QStringLiteral("%1(%2).%3").arg(fileName.left(dot)).arg(n).arg(fileName.mid(dot + 1));
}

}  // namespace TLSafePath

TLSafeDestination::TLSafeDestination(const QString& directory)
    : path_(QFileInfo(directory).absoluteFilePath()) {
    fd_ = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        openErrno_ = errno;
        openError_ = errnoText("destination folder");
    }
}

TLSafeDestination::~TLSafeDestination() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

QString TLSafeDestination::absolutePath(const QString& relative) const {
    return path_ + QLatin1Char('/') + relative;
}

int TLSafeDestination::openParent(const QString& relative, bool create, QByteArray* leaf,
                                  QString* why) const {
    if (fd_ < 0) {
        say(why, openError_);
        return -1;
    }
    const std::optional<QStringList> parts = componentsOf(relative, why);
    if (!parts) {
        return -1;
    }
    int dir = ::dup(fd_);
    if (dir < 0) {
        say(why, errnoText("dup"));
        return -1;
    }
    for (qsizetype i = 0; i + 1 < parts->size(); ++i) {
        const QByteArray name = QFile::encodeName(parts->at(i));
        if (create && ::mkdirat(dir, name.constData(), 0777) != 0 && errno != EEXIST) {
            say(why, errnoText("mkdirat"));
            ::close(dir);
            return -1;
        }
        const int next = ::openat(dir, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(dir);
        if (next < 0) {
            say(why, errnoText("openat"));
            return -1;
        }
        dir = next;
    }
    *leaf = QFile::encodeName(parts->last());
    return dir;
}

bool TLSafeDestination::exists(const QString& relative) const {
    QByteArray leaf;
    const int dir = openParent(relative, false, &leaf, nullptr);
    if (dir < 0) {
        return false;
    }
    struct stat st;
    const bool found = ::fstatat(dir, leaf.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    ::close(dir);
    return found;
}

std::optional<QString> TLSafeDestination::freeName(const QString& relative) const {
    if (!exists(relative)) {
        return relative;
    }
    for (int n = 1; n < INT_MAX; ++n) {
        const QString candidate = TLSafePath::numberedName(relative, n);
        if (!exists(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

bool TLSafeDestination::makeFolders(const QString& relative, QString* why) {
    QByteArray leaf;
    const int dir = openParent(relative, true, &leaf, why);
    if (dir < 0) {
        return false;
    }
    bool ok = ::mkdirat(dir, leaf.constData(), 0777) == 0 || errno == EEXIST;
    if (!ok) {
        say(why, errnoText("mkdirat"));
    } else {
        // What is there must be a folder of its own, not a link to one elsewhere.
        const int check = ::openat(dir, leaf.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ok = check >= 0;
        if (!ok) {
            say(why, errnoText("openat"));
        } else {
            ::close(check);
        }
    }
    ::close(dir);
    return ok;
}

int TLSafeDestination::createFile(const QString& relative, QString* why) {
    QByteArray leaf;
    const int dir = openParent(relative, false, &leaf, why);
    if (dir < 0) {
        return -1;
    }
    const int fd =
        ::openat(dir, leaf.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        say(why, errnoText("openat"));
    }
    ::close(dir);
    return fd;
}

bool TLSafeDestination::renameNoReplace(const QString& from, const QString& to, QString* why,
                                        bool* nameTaken) {
    if (nameTaken) {
        *nameTaken = false;
    }
    const auto parentOf = [this](const QString& relative, QByteArray* leaf, QString* whyNot) {
        return openParent(relative, false, leaf, whyNot);
    };
    return withBothParents(
        parentOf, from, to, why,
        [&](int fromDir, const QByteArray& fromLeaf, int toDir, const QByteArray& toLeaf) {
            bool ok =
                ::renameat2(fromDir, fromLeaf.constData(), toDir, toLeaf.constData(), RENAME_NOREPLACE) == 0;
            if (!ok && (errno == EINVAL || errno == ENOSYS)) {
                // The flag is not supported here. A link is just as atomic about a taken name (EEXIST);
                // the partial name goes once the file has its own.
                ok = ::linkat(fromDir, fromLeaf.constData(), toDir, toLeaf.constData(), 0) == 0;
                if (!ok) {
                    if (nameTaken) {
                        *nameTaken = errno == EEXIST;
                    }
                    say(why, errnoText("linkat"));
                } else if (::unlinkat(fromDir, fromLeaf.constData(), 0) != 0) {
                    // The file is whole under its name; only the second name of it is left over.
                    say(why, errnoText("unlinkat"));
                }
            } else if (!ok) {
                if (nameTaken) {
                    *nameTaken = errno == EEXIST;
                }
                say(why, errnoText("renameat2"));
            }
            return ok;
        });
}

bool TLSafeDestination::replaceRegularFile(const QString& from, const QString& to, QString* why) {
    const auto parentOf = [this](const QString& relative, QByteArray* leaf, QString* whyNot) {
        return openParent(relative, false, leaf, whyNot);
    };
    return withBothParents(
        parentOf, from, to, why,
        [&](int fromDir, const QByteArray& fromLeaf, int toDir, const QByteArray& toLeaf) {
            if (!isRegularFileAt(toDir, toLeaf, why)) {
                return false;
            }
            if (::renameat(fromDir, fromLeaf.constData(), toDir, toLeaf.constData()) != 0) {
                say(why, errnoText("renameat"));
                return false;
            }
            return true;
        });
}

bool TLSafeDestination::syncFolderOf(const QString& relative, QString* why) {
    QByteArray leaf;
    const int dir = openParent(relative, false, &leaf, why);
    if (dir < 0) {
        return false;
    }
    // EINVAL: the file system has nothing to sync for a folder (some FUSE mounts); the file's own
    // data were synced before it took its name.
    const bool ok = ::fsync(dir) == 0 || errno == EINVAL;
    if (!ok) {
        say(why, errnoText("fsync of the folder"));
    }
    ::close(dir);
    return ok;
}

bool TLSafeDestination::removeRegularFile(const QString& relative, QString* why) {
    QByteArray leaf;
    const int dir = openParent(relative, false, &leaf, why);
    if (dir < 0) {
        return false;
    }
    bool ok = isRegularFileAt(dir, leaf, why);
    if (ok) {
        ok = ::unlinkat(dir, leaf.constData(), 0) == 0;
        if (!ok) {
            say(why, errnoText("unlinkat"));
        }
    }
    ::close(dir);
    return ok;
}
