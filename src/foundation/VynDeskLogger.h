// The application log: one file per run in the log folder, one line per entry
// ("yyyy-MM-dd HH:mm:ss.SSS function:line message" CR LF), echoed to standard error only when
// TV_LOG_STDERR=1 (the terminal that started the application is the user's, not the log's).
// Safe from any thread: each entry is one open, one append of the whole line and one close,
// so lines of different threads never mix and an entry survives a crash.
//
// Call it through VYN_LOG("format %s", qPrintable(text)) — printf-style, checked by the compiler.
#pragma once

#include <QDateTime>
#include <QString>

class VynDeskLogger {
public:
    static constexpr const char* kBanner = "################ Logger Start ################";

    // The one log call. console == 1 also writes "function:line message" to standard error when
    // consoleEnabled();
    // a non-null logFile sends the entry to the run's log file (its text is not used).
    static void VynDeskLoggerConsoleLogLogToFileLineFunctionFormat(int console, const char* logFile, int line,
                                                                   const char* function, const char* format,
                                                                   ...) __attribute__((format(printf, 5, 6)));

    static QString applicationSupportFolder();

    // True when TV_LOG_STDERR=1 asks for the entries on standard error too (read once).
    static bool consoleEnabled();

    // The run's log file, prepared on first use (earlier days' files removed, banner written).
    static QString logFilePath();

    // The pieces of an entry, exposed so that their format can be checked exactly.
    static QByteArray formatFileLine(const QDateTime& time, const QString& function, int line,
                                     const QString& message);
    // Creates or empties `path` and writes the banner; false when the file cannot be opened.
    static bool startLogFile(const QString& path);
    // Appends one line to `path` in one write; false when the file cannot be opened.
    static bool appendToLogFile(const QString& path, const QByteArray& bytes);
};

#define VYN_LOG(...)                                                                                 \
    VynDeskLogger::VynDeskLoggerConsoleLogLogToFileLineFunctionFormat(1, "TorvaneVyn.log", __LINE__, \
                                                                      Q_FUNC_INFO, __VA_ARGS__)
