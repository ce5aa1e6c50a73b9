// Shared helpers of the stream tests: the application object, waiting on events with a bound,
// free ports, and the simulated phone's Wi-Fi Display source as a child process.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QStringList>
#include <functional>
#include "support/TestSupport.h"

namespace streamtest {

inline QCoreApplication* app() {
    return ensureTestApp();
}

// A port the kernel says is free now (UDP, or TCP), with the next one free too.
inline int freePortPair(int type = SOCK_DGRAM) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        const int fd = ::socket(AF_INET, type, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        const int port = ntohs(a.sin_port);
        const int next = ::socket(AF_INET, type, 0);
        a.sin_port = htons(uint16_t(port + 1));
        const bool ok = port < 65000 && ::bind(next, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(next);
        ::close(fd);
        if (ok) {
            return port;
        }
    }
    return 0;
}

#ifdef PHONESIM_PATH
// `phonesim wfd-source` as a child process; its event lines are collected as they come.
class WfdSourceProcess {
public:
    explicit WfdSourceProcess(QStringList extraArgs) {
        app();
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] {
            while (process_.canReadLine()) {
                lines_ << QString::fromUtf8(process_.readLine()).trimmed();
            }
        });
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(PHONESIM_PATH,
                       QStringList{"wfd-source", "--port", "0", "--rtcp-port", "0"} + extraArgs);
    }
    ~WfdSourceProcess() {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(5000)) {
                process_.kill();
                process_.waitForFinished(2000);
            }
        }
    }

    // The first line that starts with `prefix`, waiting up to `timeoutMs`; empty when none came.
    QString waitForLine(const QString& prefix, int timeoutMs = 15000) {
        QString found;
        waitUntil(
            [&] {
                for (const QString& l : lines_) {
                    if (l.startsWith(prefix)) {
                        found = l;
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        return found;
    }
    int count(const QString& prefix) const {
        int n = 0;
        for (const QString& l : lines_) {
            n += l.startsWith(prefix) ? 1 : 0;
        }
        return n;
    }
    int portFromLine(const QString& prefix) { return waitForLine(prefix).section(' ', 1, 1).toInt(); }
    const QStringList& lines() const { return lines_; }
    QProcess& process() { return process_; }

private:
    QProcess process_;
    QStringList lines_;
};
#endif

}  // namespace streamtest
