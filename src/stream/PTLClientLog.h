// The stream code's log call. Every line goes to the application log; a caller may also name a
// file of its own in the log folder ("applog.txt", "ptllog.txt", "rtplog.txt") that receives the
// line as "yyyy-MM-dd hh:mm:ss.SSS function message" CR LF.
//
// Safe from any thread: each file line is one open, one append and one close, so lines of two
// threads interleave by whole lines only.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

class PTLClientLog {
public:
    // The per-user data folder (stands for Application Support); empty when unknown.
    static QString applicationSupportFolder();
    // The folder that receives the named files: the application log's folder.
    static QString logFolder();

    // The stream code's log call. console == 1 forwards "function message" to the application
    // log; a non-null file also appends the line to that file of the log folder.
    static void LogToConsoleLogToFileFunctionFormat(int console, const char* file, int line,
                                                    const char* function, const char* format, ...)
        __attribute__((format(printf, 5, 6)));

    // One file line, CR LF included; exposed so that its format can be checked exactly.
    static QByteArray formatFileLine(const QDateTime& time, const QString& function, const QString& message);
};

// PTL_LOG(console, file, "format", ...): the stream code's log call with the caller's function.
#define PTL_LOG(console, file, ...) \
    PTLClientLog::LogToConsoleLogToFileFunctionFormat(console, file, __LINE__, Q_FUNC_INFO, __VA_ARGS__)
// Lines that go to the application log only.
#define STREAM_LOG(...) PTL_LOG(1, nullptr, __VA_ARGS__)
