// Temporary trees for the transfer tests: a folder built from a compact description, one line per
// item ("dir/", "dir/file:size", "link->target"), what is in one, and what this process holds open
// in one.
#pragma once

#include <gtest/gtest.h>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace transfertest {

inline void makeItems(const QString& root, const QStringList& items) {
    for (const QString& item : items) {
        if (item.contains(QLatin1String("->"))) {
            const QStringList parts = item.split(QLatin1String("->"));
            const QString link = root + '/' + parts[0];
            QDir().mkpath(QFileInfo(link).absolutePath());
            const QString target = parts[1].startsWith('/') ? parts[1] : root + '/' + parts[1];
            ASSERT_TRUE(QFile::link(target, link)) << qPrintable(item);
        } else if (item.endsWith('/')) {
            ASSERT_TRUE(QDir().mkpath(root + '/' + item)) << qPrintable(item);
        } else {
            const qsizetype colon = item.lastIndexOf(':');
            const QString path = root + '/' + (colon < 0 ? item : item.left(colon));
            const int size = colon < 0 ? 1 : item.mid(colon + 1).toInt();
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << qPrintable(item);
            f.write(QByteArray(size, 'x'));
        }
    }
}

// The paths relative to `root`, in order.
inline QStringList relativeTo(const QString& root, const QStringList& paths) {
    QStringList out;
    for (const QString& p : paths) {
        out << (p.startsWith(root + '/') ? p.mid(root.size() + 1) : p);
    }
    return out;
}

// Every item under `root` (relative), sorted.
inline QStringList listTree(const QString& root) {
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        out << it.next().mid(root.size() + 1);
    }
    out.sort();
    return out;
}

// What this process's descriptors have open under `root` (relative; a removed file with the
// kernel's " (deleted)"), sorted: a download that has ended holds nothing there.
inline QStringList openUnder(const QString& root) {
    const QString base = QFileInfo(root).canonicalFilePath() + '/';
    QStringList out;
    QDirIterator it(QStringLiteral("/proc/self/fd"), QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString target = QFileInfo(it.next()).symLinkTarget();
        if (target.startsWith(base)) {
            out << target.mid(base.size());
        }
    }
    out.sort();
    return out;
}

}  // namespace transfertest
