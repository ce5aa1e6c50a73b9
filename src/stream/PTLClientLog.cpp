#include "stream/PTLClientLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cstdarg>
#include <cstdio>

#include "foundation/VynDeskLogger.h"
#include "foundation/VynUtility.h"

namespace {

QString vformat(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    char small[512];
    const int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) {
        return {};
    }
    if (n < int(sizeof small)) {
        return QString::fromUtf8(small, n);
    }
    QByteArray big(n + 1, '\0');
    std::vsnprintf(big.data(), big.size(), format, args);
    big.chop(1);
    return QString::fromUtf8(big);
}

}  // namespace

QString PTLClientLog::applicationSupportFolder() {
    return VynUtility::applicationSupportFolder();
}

QString PTLClientLog::logFolder() {
    return VynUtility::getLoggerPath();
}

QByteArray PTLClientLog::formatFileLine(const QDateTime& time, const QString& function,
                                        const QString& message) {
    // The file lines carry 12-hour hours without a day-half mark (the stream log's established
    // line form): 14:05 shows as 02 and midnight as 12.
    int hour = time.time().hour() % 12;
    if (hour == 0) {
        hour = 12;
    }
    const QString stamp = time.toString("yyyy-MM-dd ") +
                          QStringLiteral("%1").arg(hour, 2, 10, QLatin1Char('0')) +
                          time.toString(":mm:ss.zzz");
    return QStringLiteral("%1 %2 %3\r\n").arg(stamp, function, message).toUtf8();
}

void PTLClientLog::LogToConsoleLogToFileFunctionFormat(int console, const char* file, int line,
                                                       const char* function, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const QString message = vformat(format, args);
    va_end(args);
    const QString fn = QString::fromUtf8(function ? function : "");

    if (console == 1) {
        VynDeskLogger::VynDeskLoggerConsoleLogLogToFileLineFunctionFormat(1, "TorvaneVyn.log", line, function,
                                                                          "%s", message.toUtf8().constData());
    }
    if (file == nullptr) {
        return;
    }
    const QString folder = logFolder();
    QDir().mkpath(folder);  // a failure only loses the file line
    const QByteArray bytes = formatFileLine(QDateTime::currentDateTime(), fn, message);
    const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + QString::fromUtf8(file));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    [[maybe_unused]] const ssize_t written = ::write(fd, bytes.constData(), size_t(bytes.size()));
    ::close(fd);
}
