#include "foundation/MTSocketBuffer.h"

#include <sys/socket.h>
#include <syslog.h>

namespace {

int readSize(int fd, int option) {
    int value = -1;
    socklen_t length = sizeof value;
    if (::getsockopt(fd, SOL_SOCKET, option, &value, &length) != 0) {
        return -1;
    }
    return value;
}

const char* label(MTSocketKind kind) {
    switch (kind) {
        case MTSocketKind::Listening:
            return "";
        case MTSocketKind::Accepted:
            return "doAccept";
        case MTSocketKind::Connecting:
        case MTSocketKind::Connected:
            return "didConnectToHost";
    }
    return "";
}

}  // namespace

MTSocketBufferResult MTSocketBuffer::applyRule(int fd, MTSocketKind kind, const QString& name) {
    MTSocketBufferResult r;
    r.receiveBefore = readSize(fd, SO_RCVBUF);
    r.sendBefore = readSize(fd, SO_SNDBUF);
    syslog(LOG_INFO, "[%s-%d][BUFFER][SIZE] %s:%s fd:%d rcv %d snd %d", __func__, __LINE__, label(kind),
           qPrintable(name), fd, r.receiveBefore, r.sendBefore);
    const bool receiveDiffers = !isWantedSize(r.receiveBefore);
    const bool sendDiffers = !isWantedSize(r.sendBefore);
    const bool update =
        kind == MTSocketKind::Accepted ? (receiveDiffers && sendDiffers) : (receiveDiffers || sendDiffers);
    if (!update) {
        r.receiveAfter = r.receiveBefore;
        r.sendAfter = r.sendBefore;
        return r;
    }
    const int size = kMTSocketBufferSize;
    r.updated = true;
    r.sendResult = ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    r.receiveResult = ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    r.receiveAfter = readSize(fd, SO_RCVBUF);
    r.sendAfter = readSize(fd, SO_SNDBUF);
    // A failed set is only logged: the socket goes on with the sizes it has.
    syslog(LOG_INFO, "[%s-%d][BUFFER][SIZE][UPDATE] %s:%s fd:%d rcv %d snd %d result: %d %d", __func__,
           __LINE__, label(kind), qPrintable(name), fd, r.receiveAfter, r.sendAfter, r.sendResult,
           r.receiveResult);
    return r;
}
