#include "stream/StreamSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/net/LoopbackPeer.h"
#include "stream/PTLClientLog.h"

namespace streamsocket {

namespace {
constexpr int kStreamBufferSize = 1048576;
}

bool applyStreamOptions(int fd) {
    const int one = 1;
    int ret = ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    STREAM_LOG("setsockopt, SO_REUSEADDR, ret: %d", ret);
    if (ret < 0) {
        return false;
    }
    for (int option : {SO_RCVBUF, SO_SNDBUF}) {
        const int size = kStreamBufferSize;
        ret = ::setsockopt(fd, SOL_SOCKET, option, &size, sizeof size);
        int actual = 0;
        socklen_t len = sizeof actual;
        ::getsockopt(fd, SOL_SOCKET, option, &actual, &len);
        STREAM_LOG("[BUFFER] setsockopt, %s, ret: %d (asked %d, kernel reports %d)",
                   option == SO_RCVBUF ? "SO_RCVBUF" : "SO_SNDBUF", ret, size, actual);
        if (ret < 0) {
            return false;
        }
    }
    return true;
}

bool setNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL, 0);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

SenderFilter::SenderFilter(const QByteArray& phoneAddress) {
    in_addr a{};
    if (::inet_pton(AF_INET, phoneAddress.constData(), &a) == 1) {
        phone_ = a.s_addr;
        loopback_ = (ntohl(a.s_addr) >> 24) == 127;
    } else {
        loopback_ = false;  // no address: no sender matches
    }
}

uint32_t SenderFilter::bindAddress() const {
    return htonl(loopback_ ? INADDR_LOOPBACK : INADDR_ANY);
}

bool SenderFilter::accepts(int fd, const sockaddr_in& from) const {
    if (from.sin_family != AF_INET) {
        return false;
    }
    if (!loopback_) {
        return phone_ != 0 && from.sin_addr.s_addr == phone_;
    }
    if ((ntohl(from.sin_addr.s_addr) >> 24) != 127) {
        return false;
    }
    uid_t owner = 0;
    return net::udpPeerUid(fd, reinterpret_cast<const sockaddr*>(&from), &owner) == 0 && owner == ::geteuid();
}

int openUdpListener(int port, int* errnoOut, uint32_t bindAddress) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        if (errnoOut) {
            *errnoOut = errno;
        }
        return -1;
    }
    // The stream's receive buffer from the start: the phone may send before the thread that
    // reads the socket has taken it over, and the system's default size then drops datagrams.
    // (The other options follow when it is taken over; SO_REUSEADDR must not come before the
    // bind, which has to fail for a port in use.)
    const int size = kStreamBufferSize;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = bindAddress;
    addr.sin_port = htons(uint16_t(port));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (errnoOut) {
            *errnoOut = errno;
        }
        ::close(fd);
        return -1;
    }
    return fd;
}

int probeUdpPort(int port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        STREAM_LOG("[DynamicPort] Socket Creation Failed");
        return -1;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(uint16_t(port));
    const int ret = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::close(fd);
    if (ret != 0 || port <= 0 || port > 65535) {
        STREAM_LOG("[DynamicPort] Socket binding failed at port : %d error = %d", port, ret);
        return -1;
    }
    return 0;
}

int pickRtpPair(int port, int* rtpFd, int* rtcpFd, uint32_t address) {
    *rtpFd = -1;
    *rtcpFd = -1;
    int candidate = port;
    for (int tries = 1; tries <= kRtpPairTries; ++tries) {
        if (candidate <= 0 || candidate + 1 > 65535) {
            break;
        }
        const int rtp = openUdpListener(candidate, nullptr, address);
        const int rtcp = rtp >= 0 ? openUdpListener(candidate + 1, nullptr, address) : -1;
        if (rtp >= 0 && rtcp >= 0) {
            STREAM_LOG("[DynamicPort] Finding RTP port %d with tryCount = %d", candidate, tries);
            *rtpFd = rtp;
            *rtcpFd = rtcp;
            return candidate;
        }
        if (rtp >= 0) {
            ::close(rtp);
        }
        candidate += rtp >= 0 ? 2 : 1;
    }
    STREAM_LOG(
        "[DynamicPort] Fail to find RTP Port, we use the same port as given. port = %d may failed in future",
        port);
    return port;
}

bool openRtpPair(int port, int* rtpFd, int* rtcpFd, uint32_t address) {
    int err = 0;
    *rtpFd = openUdpListener(port, &err, address);
    *rtcpFd = *rtpFd >= 0 ? openUdpListener(port + 1, &err, address) : -1;
    if (*rtpFd >= 0 && *rtcpFd >= 0) {
        return true;
    }
    STREAM_LOG("[DynamicPort] Socket binding failed at port : %d error = %d", port, err);
    if (*rtpFd >= 0) {
        ::close(*rtpFd);
    }
    *rtpFd = *rtcpFd = -1;
    return false;
}

int sendAll(int fd, const char* bytes, int length, int timeoutMs) {
    if (fd < 0) {
        return -1;
    }
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(timeoutMs);
    int sent = 0;
    while (sent < length) {
        const ssize_t n = ::send(fd, bytes + sent, size_t(length - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += int(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
            if (left <= 0) {
                return -1;
            }
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, int(left));
            continue;
        }
        return -1;
    }
    return sent;
}

QByteArray dottedAddress(uint32_t networkOrderAddress) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = networkOrderAddress;
    ::inet_ntop(AF_INET, &a, text, sizeof text);
    return QByteArray(text);
}

}  // namespace streamsocket
