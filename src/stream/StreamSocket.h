// Small POSIX socket helpers shared by the RTSP, RTP and RTCP sockets of the stream.
#pragma once

#include <netinet/in.h>

#include <QByteArray>
#include <cstdint>

namespace streamsocket {

// Which senders a stream's UDP socket takes datagrams from, so that nobody but the phone feeds
// the decoder and the picture the user takes for the phone's screen. Over USB the phone's
// datagrams come from the daemon's tunnel on the loopback: the socket is bound to 127.0.0.1
// and takes a sender only when the kernel records its socket as this user's (the daemon
// checks the same of ours). On Wi-Fi it takes the phone's own address alone.
class SenderFilter {
public:
    // `phoneAddress`: the dotted address of the phone's RTSP connection (a loopback address over
    // USB, and in tests that play the phone on this machine).
    explicit SenderFilter(const QByteArray& phoneAddress = "127.0.0.1");

    bool overLoopback() const { return loopback_; }
    // Where the socket is bound: 127.0.0.1 over USB, every address on Wi-Fi (network order).
    uint32_t bindAddress() const;
    // Whether the datagram `fd` received from `from` is the phone's. Over USB the owner of the
    // sending socket is asked of the kernel: a round trip, so callers connect the socket to
    // the first sender taken and ask no more.
    bool accepts(int fd, const sockaddr_in& from) const;

private:
    bool loopback_ = true;
    uint32_t phone_ = 0;  // network order; 0 where no address could be read (nothing matches)
};

// The options every stream socket gets, each result logged as the stream log expects:
// SO_REUSEADDR 1, SO_RCVBUF and SO_SNDBUF 1 MiB. Linux has no SO_NOSIGPIPE: sends use
// MSG_NOSIGNAL instead. The kernel doubles the buffer sizes it reports; the sizes read back
// are logged beside the size asked for. false at the first failure.
bool applyStreamOptions(int fd);

bool setNonBlocking(int fd);

// Binds a UDP socket with the stream's receive buffer to `bindAddress` (network order; every
// local IPv4 address by default) and `port`; the descriptor, or -1.
int openUdpListener(int port, int* errnoOut = nullptr, uint32_t bindAddress = htonl(INADDR_ANY));

// Tries of pickRtpPair before it gives up on finding a free pair.
inline constexpr int kRtpPairTries = 90;

// Whether a UDP socket can be bound to `port` on every local address just now: 0 when it can
// (the socket is closed again at once), -1 otherwise.
int probeUdpPort(int port);

// The first pair (c, c+1) that can be bound, from the phone's proposal `port`, in at most
// kRtpPairTries tries; the proposal itself when none is found. The pair found stays bound: its
// two open UDP sockets come back in `rtpFd` and `rtcpFd` (-1 when none was found), so that no
// other socket can take the ports before the stream arrives. Bound to `bindAddress` (network
// order): the loopback alone over USB.
int pickRtpPair(int port, int* rtpFd, int* rtcpFd, uint32_t bindAddress = htonl(INADDR_ANY));

// Binds the pair (`port`, `port` + 1) the phone asked for, with no search; false (both
// descriptors -1, the failure logged) when either port cannot be bound.
bool openRtpPair(int port, int* rtpFd, int* rtcpFd, uint32_t bindAddress = htonl(INADDR_ANY));

// Sends all of `bytes` on a non-blocking stream socket, waiting for room at most `timeoutMs`
// in total. The number of bytes sent, or -1.
int sendAll(int fd, const char* bytes, int length, int timeoutMs);

// Reads the peer address text (dotted IPv4) of a datagram source.
QByteArray dottedAddress(uint32_t networkOrderAddress);

}  // namespace streamsocket
