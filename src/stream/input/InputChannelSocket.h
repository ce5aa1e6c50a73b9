// What both input channels do with their TCP socket: no Nagle delay (every pointer step goes out
// at once) and 1 MiB send and receive buffers, with the results logged.
#pragma once

#include <QTcpSocket>

namespace InputChannelSocket {
// Called once the socket is connected.
void tune(QTcpSocket& socket);
}  // namespace InputChannelSocket
