#include "files/FileUtil.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include "foundation/Localized.h"
#include "foundation/VynDeskLogger.h"

namespace {

int corruptedFileCount = 0;

QString parentOf(const QString& path) {
    return QFileInfo(path).absolutePath();
}

QString joined(const QString& folder, const QString& component) {
    return folder.endsWith(QLatin1Char('/')) ? folder + component : folder + QLatin1Char('/') + component;
}

// The walk of one selected folder. False once the list has grown past its bound.
class FolderWalk {
public:
    explicit FolderWalk(QStringList& result) : result_(result) {}

    bool append(const QString& entry) {
        result_.append(entry);
        return result_.size() <= FileUtil::kMaxItems + 1;
    }

    bool walk(const QString& folder) {
        // Names first (no attributes read), sorted so that every run sends in the same order;
        // attributes are then read one by one, so a huge folder is refused after the first 1001
        // items instead of after all of them.
        QStringList names;
        QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        while (it.hasNext()) {
            it.next();
            names << it.fileName();
        }
        names.sort();
        for (const QString& name : names) {
            const QFileInfo child(folder + QLatin1Char('/') + name);
            if (child.isSymLink()) {
                // A link may point anywhere: only what is really inside the tree goes out.
                VYN_LOG("FileUtil: symbolic link %s not followed", qPrintable(child.fileName()));
                continue;
            }
            if (child.isDir()) {
                if (!child.isReadable() || !child.isExecutable()) {
                    VYN_LOG("error: folder %s cannot be read", qPrintable(child.fileName()));
                    continue;
                }
                if (QDir(child.filePath())
                        .isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
                    if (!append(joined(child.filePath(), FileUtil::kEmptyFolderMarker))) {
                        return false;
                    }
                } else if (!walk(child.filePath())) {
                    return false;
                }
                continue;
            }
            if (child.fileName() == QLatin1String(".DS_Store")) {
                continue;
            }
            if (child.size() == 0 || !child.isReadable()) {
                ++corruptedFileCount;
                continue;
            }
            if (!append(child.filePath())) {
                return false;
            }
        }
        return true;
    }

private:
    QStringList& result_;
};

}  // namespace

QString FileUtil::stringFromByteCount(double b) {
    if (b == 0) {
        return QStringLiteral("0 byte");
    }
    if (b < 1023.0) {
        return QString::asprintf("%i bytes", int(b));
    }
    const float k = float(b) / 1024.0f;
    if (k < 1023.0f) {
        return QString::asprintf("%1.2f KB", double(k));
    }
    const float m = k / 1024.0f;
    if (m < 1023.0f) {
        return QString::asprintf("%1.2f MB", double(m));
    }
    return QString::asprintf("%1.2f GB", double(m / 1024.0f));
}

QString FileUtil::remainTimeText(double t) {
    if (t == -1.0) {
        return {};
    }
    const qint64 h = qint64(t / 3600);
    const qint64 m = qint64(t / 60) % 60;
    const qint64 s = qint64(t) % 60;
    QString built;
    if (h != 0) {
        built += QStringLiteral(" %1%2").arg(h).arg(localized(QStringLiteral("TLK_PROGRESS_HOUR")));
    }
    if (m != 0) {
        built += QStringLiteral(" %1%2").arg(m).arg(localized(QStringLiteral("TLK_PROGRESS_MINUTE")));
    }
    built += QStringLiteral(" %1%2").arg(s).arg(localized(QStringLiteral("TLK_PROGRESS_REMAIN_TIME")));
    QString format = localized(QStringLiteral("TLK_REMAIN_TIME_SECOND"));
    // The table's text carries one "%@" (or "%s") for the built text; without one the text stands alone.
    for (const char* placeholder : {"%@", "%s"}) {
        const qsizetype at = format.indexOf(QLatin1String(placeholder));
        if (at >= 0) {
            return format.replace(at, 2, built);
        }
    }
    return built.trimmed();
}

std::optional<QStringList> FileUtil::fileURLsFilteringDirectoryFromURLs(const QStringList& paths) {
    QStringList files;
    for (const QString& path : paths) {
        if (isHidden(path)) {
            continue;
        }
        const QFileInfo info(path);
        if (!info.exists()) {
            VYN_LOG("> error %s: no such item", qPrintable(info.fileName()));
            continue;
        }
        if (!info.isDir()) {
            files.append(path);
        }
        if (files.size() > kMaxItems) {
            return std::nullopt;
        }
    }
    VYN_LOG("FileUtil: %d files kept", int(files.size()));
    return files;
}

std::optional<QStringList> FileUtil::listAllItemsFromURLs(const QStringList& paths) {
    corruptedFileCount = 0;
    QStringList result;
    FolderWalk walk(result);
    for (const QString& path : paths) {
        if (isHidden(path)) {
            continue;
        }
        const QFileInfo info(path);
        if (!info.exists()) {
            VYN_LOG("> error %s: no such item", qPrintable(info.fileName()));
            continue;
        }
        if (!info.isDir()) {
            if (result.isEmpty()) {
                result.prepend(joined(parentOf(path), kParentFolderMarker));
            }
            if (info.size() == 0 || !info.isReadable()) {
                ++corruptedFileCount;
                continue;
            }
            if (!walk.append(path)) {
                return std::nullopt;
            }
            continue;
        }
        const QString p = parentOf(path);
        if (result.isEmpty() || parentOf(result.first()) != p) {
            result.prepend(joined(p, kParentFolderMarker));
        }
        if (!info.isReadable() || !info.isExecutable()) {
            VYN_LOG("> error folder %s cannot be read", qPrintable(info.fileName()));
            continue;
        }
        if (QDir(path).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            if (!walk.append(joined(path, kEmptyFolderMarker))) {
                return std::nullopt;
            }
        } else if (!walk.walk(path)) {
            return std::nullopt;
        }
        if (result.size() > kMaxItems + 1) {
            return std::nullopt;
        }
    }
    return result;
}

bool FileUtil::isContainingDirectory(const QStringList& paths) {
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (!info.exists()) {
            VYN_LOG("> error %s: no such item", qPrintable(info.fileName()));
            continue;
        }
        if (info.isDir()) {
            return true;
        }
    }
    return false;
}

int FileUtil::getCorruptedFileCount() {
    return corruptedFileCount;
}

bool FileUtil::isHidden(const QString& path) {
    QString name = path;
    while (name.endsWith(QLatin1Char('/')) && name.size() > 1) {
        name.chop(1);
    }
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    return name.startsWith(QLatin1Char('.'));
}
