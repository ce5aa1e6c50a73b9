#include "stream/input/InputChannelSocket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "foundation/VynDeskLogger.h"

namespace InputChannelSocket {

void tune(QTcpSocket& socket) {
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const auto fd = int(socket.socketDescriptor());
    if (fd > 0) {
        const int size = 1'048'576;
        const int r1 = ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        const int r2 = ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        VYN_LOG("[BUFFER] didConnectToHost:%s fd: %d result %d %d",
                qPrintable(socket.peerAddress().toString()), fd, r1, r2);
    }
}

}  // namespace InputChannelSocket
