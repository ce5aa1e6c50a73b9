#include "foundation/VynDeskLogger.h"

#include <fcntl.h>
#include <unistd.h>

#include <QFile>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "foundation/VynUtility.h"

namespace {

QString vformat(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length < 0) {
        return QString::fromUtf8(format);
    }
    QByteArray buffer(length + 1, Qt::Uninitialized);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    buffer.chop(1);
    return QString::fromUtf8(buffer);
}

}  // namespace

QString VynDeskLogger::applicationSupportFolder() {
    return VynUtility::applicationSupportFolder();
}

QString VynDeskLogger::logFilePath() {
    // Set once per process; the first entry of the run prepares the file. The path is never
    // destroyed: threads that end after `main` returns (the connection library's among them)
    // still log while the static objects are torn down, and a destroyed path sent their lines to
    // a file named by freed memory.
    static std::once_flag once;
    static const QString* path = nullptr;
    std::call_once(once, [] {
        path = new QString(VynUtility::createVynLoggerPath());
        startLogFile(*path);
    });
    return *path;
}

bool VynDeskLogger::consoleEnabled() {
    static const bool enabled = qEnvironmentVariableIntValue("TV_LOG_STDERR") == 1;
    return enabled;
}

QByteArray VynDeskLogger::formatFileLine(const QDateTime& time, const QString& function, int line,
                                         const QString& message) {
    return QStringLiteral("%1 %2:%3 %4\r\n")
        .arg(time.toString("yyyy-MM-dd HH:mm:ss.zzz"), function, QString::number(line), message)
        .toUtf8();
}

bool VynDeskLogger::startLogFile(const QString& path) {
    const QByteArray banner = QByteArray(kBanner) + "\r\n";
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    const bool ok = ::write(fd, banner.constData(), banner.size()) == banner.size();
    ::close(fd);
    return ok;
}

bool VynDeskLogger::appendToLogFile(const QString& path, const QByteArray& bytes) {
    // O_APPEND makes the one write atomic with respect to other threads' entries.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    const bool ok = ::write(fd, bytes.constData(), bytes.size()) == bytes.size();
    ::close(fd);
    return ok;
}

void VynDeskLogger::VynDeskLoggerConsoleLogLogToFileLineFunctionFormat(int console, const char* logFile,
                                                                       int line, const char* function,
                                                                       const char* format, ...) {
    va_list args;
    va_start(args, format);
    const QString message = vformat(format, args);
    va_end(args);
    const QString functionName = QString::fromUtf8(function ? function : "");

    if (console == 1 && consoleEnabled()) {
        const QByteArray text =
            QStringLiteral("%1:%2 %3\n").arg(functionName).arg(line).arg(message).toUtf8();
        std::fwrite(text.constData(), 1, text.size(), stderr);
    }
    if (logFile != nullptr) {
        appendToLogFile(logFilePath(),
                        formatFileLine(QDateTime::currentDateTime(), functionName, line, message));
    }
}
