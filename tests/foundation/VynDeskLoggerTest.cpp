#include "foundation/VynDeskLogger.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include "foundation/VynUtility.h"
#include "platform/Paths.h"

namespace {

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(VynDeskLogger, FileLineFormatIsExactIncludingCrLf) {
    const QDateTime time(QDate(2026, 3, 7), QTime(9, 5, 2, 43));
    EXPECT_EQ(VynDeskLogger::formatFileLine(time, "MCCommunicator::exeStart()", 118, "RCD ok"),
              QByteArray("2026-03-07 09:05:02.043 MCCommunicator::exeStart():118 RCD ok\r\n"));
    // Device names and localised texts arrive as UTF-8.
    EXPECT_EQ(VynDeskLogger::formatFileLine(time, "f", 1, QString::fromUtf8("Téléphone 手机")),
              QByteArray("2026-03-07 09:05:02.043 f:1 T\xC3\xA9l\xC3\xA9phone \xE6\x89\x8B\xE6\x9C\xBA\r\n"));
}

TEST(VynDeskLogger, StartEmptiesTheFileAndWritesTheBanner) {
    QTemporaryDir dir;
    const QString path = dir.filePath("TorvaneVynLog_2026_03_07_090502.log");
    ASSERT_TRUE(VynDeskLogger::startLogFile(path));
    ASSERT_TRUE(VynDeskLogger::appendToLogFile(path, "old entry\r\n"));
    // A second run within the same second reuses the name and starts over.
    ASSERT_TRUE(VynDeskLogger::startLogFile(path));
    EXPECT_EQ(readAll(path), QByteArray("################ Logger Start ################\r\n"));
    EXPECT_FALSE(VynDeskLogger::startLogFile(dir.filePath("missing/folder/x.log")));
}

TEST(VynDeskLogger, EntriesOfManyThreadsNeverMixWithinALine) {
    QTemporaryDir dir;
    const QString path = dir.filePath("log.log");
    ASSERT_TRUE(VynDeskLogger::startLogFile(path));
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&path, t] {
            const QByteArray line = QByteArray(300, char('a' + t)) + "\r\n";
            for (int i = 0; i < kLines; ++i) {
                VynDeskLogger::appendToLogFile(path, line);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    const QList<QByteArray> lines = readAll(path).split('\n');
    ASSERT_EQ(lines.size(), 1 + kThreads * kLines + 1);  // banner, entries, empty tail
    for (int i = 1; i <= kThreads * kLines; ++i) {
        const QByteArray& line = lines[i];
        ASSERT_EQ(line.size(), 301);
        EXPECT_EQ(line.count(line[0]), 300) << "line " << i << " mixes entries";
    }
}

TEST(VynDeskLogger, TheLogCallWritesTheRunFileUnderTheDataFolder) {
    // The run's file is chosen once per process, by whichever code logs first. The runner's
    // scratch data folder is shared by the tests that run in parallel, and one that starts its
    // run in the same second takes the same file name and starts the file afresh: this test's
    // run has a data folder of its own.
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    struct RestoreDataHome {
        bool set = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        QByteArray value = qgetenv("XDG_DATA_HOME");
        ~RestoreDataHome() { set ? qputenv("XDG_DATA_HOME", value) : qunsetenv("XDG_DATA_HOME"); }
    } restore;
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    VYN_LOG("connected to %s on port %d", "phone-under-test", 15000);
    const QString path = VynDeskLogger::logFilePath();
    EXPECT_TRUE(path.startsWith(Paths::appDataDir("TorvaneVyn") + "/TorvaneVynLog_")) << qPrintable(path);
    const QByteArray content = readAll(path);
    ASSERT_TRUE(content.startsWith("################ Logger Start ################\r\n"));
    const QByteArray marker = " connected to phone-under-test on port 15000\r\n";
    const int end = content.indexOf(marker);
    ASSERT_GE(end, 0);
    const QByteArray entry =
        content.mid(content.lastIndexOf('\n', end) + 1, end - content.lastIndexOf('\n', end) - 1);
    // "yyyy-MM-dd HH:mm:ss.SSS function:line"
    EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} .+:\d+$)")
                    .match(QString::fromUtf8(entry))
                    .hasMatch())
        << entry.constData();
}

TEST(VynUtility, LogFileNameAndFolder) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("a/b/TorvaneVyn");
    const QString path =
        VynUtility::getLoggerFullPath(folder, QDateTime(QDate(2026, 12, 1), QTime(23, 4, 5)));
    EXPECT_EQ(path, folder + "/TorvaneVynLog_2026_12_01_230405.log");
    EXPECT_TRUE(QDir(folder).exists());
}

TEST(VynUtility, RemovesOnlyEarlierDaysLogFiles) {
    QTemporaryDir dir;
    const struct {
        const char* name;
        bool kept;
    } files[] = {
        {"TorvaneVynLog_2026_12_15_235959.log", false},  // yesterday
        {"TorvaneVynLog_2025_12_16_080000.log", false},  // same day, last year
        {"TorvaneVynLog_2026_12_16_000001.log", true},   // today
        {"TorvaneVynLog_2026_12_16_120000.log", true},   // today, a later run
        {"notes.txt", true},                             // not ours
        {"OtherLog_2026_12_15.log", true},               // not ours
    };
    for (const auto& f : files) {
        QFile file(dir.filePath(f.name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    VynUtility::removeOlderLogFiles(dir.path(), QDateTime(QDate(2026, 12, 16), QTime(12, 30)));
    for (const auto& f : files) {
        EXPECT_EQ(QFile::exists(dir.filePath(f.name)), f.kept) << f.name;
    }
    // A missing folder lists nothing and is not an error.
    VynUtility::removeOlderLogFiles(dir.filePath("missing"), QDateTime::currentDateTime());
}

TEST(VynUtility, VersionNumbers) {
    const struct {
        const char* text;
        VersionInfo expected;
    } cases[] = {
        {"2.6.9.0", {2, 6, 9, 0}},
        {"3.1", {3, 1, 0, 0}},
        {"1.2.3.4.5", {1, 2, 3, 4}},
        {"", {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VynUtility::getVynVersionInVersionInfo(c.text), c.expected) << c.text;
    }
}

}  // namespace
