// Small POSIX socket helpers shared by the RTSP, RTP and RTCP sockets of the stream.
#pragma once

#include <QByteArray>
#include <cstdint>

namespace streamsocket {

// The options every stream socket gets, each result logged as the stream log expects:
// SO_REUSEADDR 1, SO_RCVBUF and SO_SNDBUF 1 MiB. Linux has no SO_NOSIGPIPE: sends use
// MSG_NOSIGNAL instead. The kernel doubles the buffer sizes it reports; the sizes read back
// are logged beside the size asked for. false at the first failure.
bool applyStreamOptions(int fd);

bool setNonBlocking(int fd);

// Binds a UDP socket with the stream's receive buffer to any local IPv4 address and `port`;
// the descriptor, or -1.
int openUdpListener(int port, int* errnoOut = nullptr);

// Sends all of `bytes` on a non-blocking stream socket, waiting for room at most `timeoutMs`
// in total. The number of bytes sent, or -1.
int sendAll(int fd, const char* bytes, int length, int timeoutMs);

// Reads the peer address text (dotted IPv4) of a datagram source.
QByteArray dottedAddress(uint32_t networkOrderAddress);

}  // namespace streamsocket
