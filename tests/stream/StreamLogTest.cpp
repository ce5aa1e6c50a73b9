// The stream log's file lines: 12-hour hours without a day-half mark, CR LF, UTF-8, and the
// console flag deciding whether the application log gets the line too.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "stream/PTLClientLog.h"

namespace {

TEST(StreamLog, FileLineShowsTwelveHourHoursAndEndsInCrLf) {
    const QDateTime afternoon(QDate(2026, 3, 4), QTime(14, 5, 7, 123));
    EXPECT_EQ(PTLClientLog::formatFileLine(afternoon, "fn", "msg"),
              QByteArray("2026-03-04 02:05:07.123 fn msg\r\n"));
    const QDateTime midnight(QDate(2026, 3, 4), QTime(0, 1, 2, 3));
    EXPECT_EQ(PTLClientLog::formatFileLine(midnight, "f", "m"),
              QByteArray("2026-03-04 12:01:02.003 f m\r\n"));
    EXPECT_EQ(PTLClientLog::formatFileLine(afternoon, "f", QString::fromUtf8("Größe ✓")).right(12),
              QString::fromUtf8("Größe ✓\r\n").toUtf8().right(12));
}

TEST(StreamLog, NamedFileReceivesTheLineWithConsoleFlagZero) {
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    PTL_LOG(0, "ptllog.txt", "value %d %s", 42, "Größe");
    QFile file(PTLClientLog::logFolder() + "/ptllog.txt");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.endsWith(QString::fromUtf8("value 42 Größe\r\n").toUtf8())) << text.constData();
    // Nothing went to the application log's folder as a run log.
    EXPECT_TRUE(QDir(PTLClientLog::logFolder()).entryList({"TorvaneVynLog_*"}).isEmpty());
    qunsetenv("XDG_DATA_HOME");
}

}  // namespace
