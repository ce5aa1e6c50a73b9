#include "foundation/VynUtility.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

#include "platform/Paths.h"

namespace {

constexpr auto kLogFolderName = "TorvaneVyn";
constexpr auto kLogFilePrefix = "TorvaneVynLog";
constexpr int kMaxPathBytes = 1024;

}  // namespace

QString VynUtility::getVynVersion() {
    return QCoreApplication::applicationVersion().replace('_', '.');
}

VersionInfo VynUtility::getVynVersionInVersionInfo(const QString& version) {
    const QStringList parts = version.split('.');
    int numbers[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4 && i < parts.size(); ++i) {
        numbers[i] = parts[i].toInt();
    }
    return VersionInfo{numbers[0], numbers[1], numbers[2], numbers[3]};
}

QString VynUtility::applicationSupportFolder() {
    const QString folder = Paths::dataHome();
    if (folder.toUtf8().size() >= kMaxPathBytes) {
        return {};
    }
    return folder;
}

QString VynUtility::getLoggerPath() {
    QString base = applicationSupportFolder();
    if (base.isEmpty()) {
        base = QCoreApplication::applicationDirPath();
    }
    return base + '/' + kLogFolderName;
}

QString VynUtility::getLoggerFullPath(const QDateTime& now) {
    return getLoggerFullPath(getLoggerPath(), now);
}

QString VynUtility::getLoggerFullPath(const QString& folder, const QDateTime& now) {
    QDir().mkpath(folder);  // a failure only means the entries miss the file
    return folder + '/' + kLogFilePrefix + '_' + now.toString("yyyy_MM_dd_HHmmss") + ".log";
}

void VynUtility::removeOlderLogFiles(const QString& folder, const QDateTime& now) {
    const QString todayPrefix = QString(kLogFilePrefix) + '_' + now.toString("yyyy_MM_dd");
    const QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString& name : names) {
        if (!name.contains(kLogFilePrefix) || name.contains(todayPrefix)) {
            continue;
        }
        // The log file is not ready yet, so these reports go to the console only, when the log
        // is asked for there (TV_LOG_STDERR=1).
        const QString path = folder + '/' + name;
        const bool removed = QFileInfo(path).isDir() ? QDir(path).removeRecursively() : QFile::remove(path);
        if (qEnvironmentVariableIntValue("TV_LOG_STDERR") == 1) {
            std::fprintf(stderr, removed ? "Removed File %s\n" : "Can't Removed File %s\n", qPrintable(path));
        }
    }
}

QString VynUtility::createVynLoggerPath(const QDateTime& now) {
    removeOlderLogFiles(getLoggerPath(), now);
    return getLoggerFullPath(now);
}
