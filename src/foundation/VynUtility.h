// Version and path helpers of the application log: where the log folder is, what a run's
// log file is called, and the clean-up of earlier days' files.
#pragma once

#include <QDateTime>
#include <QString>

// The application version as numbers; a part the version text lacks is 0.
struct VersionInfo {
    int majorVersion = 0;
    int minorVersion = 0;
    int buildNumber1 = 0;
    int buildNumber2 = 0;

    bool operator==(const VersionInfo&) const = default;
};

class VynUtility {
public:
    // The application's version text with every "_" replaced by ".".
    static QString getVynVersion();
    // The first four "."-separated parts of a version text as numbers.
    static VersionInfo getVynVersionInVersionInfo(const QString& version = getVynVersion());

    // The per-user data folder (stands for the Application Support folder); empty when unknown
    // or longer than the platform's path limit.
    static QString applicationSupportFolder();
    // applicationSupportFolder()/TorvaneVyn, or next to the executable when that is empty.
    static QString getLoggerPath();
    // Creates the log folder and names this run's file: TorvaneVynLog_yyyy_MM_dd_HHmmss.log.
    static QString getLoggerFullPath(const QDateTime& now = QDateTime::currentDateTime());
    static QString getLoggerFullPath(const QString& folder, const QDateTime& now);
    // Deletes the log files of days before `now`'s day; today's files and foreign files stay.
    static void removeOlderLogFiles(const QString& folder,
                                    const QDateTime& now = QDateTime::currentDateTime());
    static void removeOlderLogFiles() { removeOlderLogFiles(getLoggerPath()); }
    // removeOlderLogFiles, then getLoggerFullPath.
    static QString createVynLoggerPath(const QDateTime& now = QDateTime::currentDateTime());
};
