#include "app/LoomWirePinger.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include "foundation/VynDeskLogger.h"

namespace {

using Clock = std::chrono::steady_clock;

int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// One echo over an ICMP datagram socket: the kernel fills the identifier and the checksum and
// hands back only the replies of this socket.
bool icmpEcho(int fd, const sockaddr_in& peer, quint16 sequence, int timeoutMs) {
    icmphdr request{};
    request.type = ICMP_ECHO;
    request.un.echo.sequence = htons(sequence);
    if (::sendto(fd, &request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) <
        0) {
        return false;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, remainingMs(deadline));
        if (ready <= 0) {
            return false;
        }
        unsigned char buffer[512];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n >= ssize_t(sizeof(icmphdr))) {
            icmphdr reply;
            std::memcpy(&reply, buffer, sizeof reply);
            if (reply.type == ICMP_ECHOREPLY && ntohs(reply.un.echo.sequence) == sequence) {
                return true;
            }
        }
        if (remainingMs(deadline) == 0) {
            return false;
        }
    }
}

// A TCP connect round trip: an accepted or a refused connection both mean the peer answered.
bool tcpRoundTrip(const sockaddr_in& peer, int timeoutMs) {
    Fd s;
    s.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s.fd < 0) {
        return false;
    }
    if (::connect(s.fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) {
        return true;
    }
    if (errno == ECONNREFUSED) {
        return true;
    }
    if (errno != EINPROGRESS) {
        return false;
    }
    pollfd p{s.fd, POLLOUT, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) {
        return false;
    }
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &error, &length);
    return error == 0 || error == ECONNREFUSED;
}

}  // namespace

LoomWirePinger::Probe LoomWirePinger::systemProbe(const QString& address, quint16 fallbackPort) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    if (::inet_pton(AF_INET, address.toLatin1().constData(), &peer.sin_addr) != 1) {
        VYN_LOG("Pinger: not an IPv4 address: %s", qPrintable(address));
        return [](int) { return false; };
    }
    auto icmp = std::make_shared<Fd>();
    icmp->fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (icmp->fd >= 0) {
        VYN_LOG("Pinger: ICMP echo to %s", qPrintable(address));
        auto sequence = std::make_shared<quint16>(0);
        return [icmp, peer, sequence](int timeoutMs) {
            return icmpEcho(icmp->fd, peer, ++*sequence, timeoutMs);
        };
    }
    VYN_LOG("Pinger: ICMP refused (%s), TCP connects to %s port %u", std::strerror(errno),
            qPrintable(address), unsigned(fallbackPort));
    sockaddr_in tcpPeer = peer;
    tcpPeer.sin_port = htons(fallbackPort);
    return [tcpPeer](int timeoutMs) { return tcpRoundTrip(tcpPeer, timeoutMs); };
}

int LoomWirePinger::gradeFor(int lost) {
    if (lost == 0) {
        return 0;
    }
    return lost <= 5 ? 1 : 2;
}

LoomWirePinger::LoomWirePinger(Probe probe, Config config) : probe_(std::move(probe)), config_(config) {}

LoomWirePinger::~LoomWirePinger() {
    stop();
}

void LoomWirePinger::start() {
    if (thread_.joinable()) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        stopping_ = false;
    }
    thread_ = std::thread([this] { runLoop(); });
}

void LoomWirePinger::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

bool LoomWirePinger::waitMs(int ms) {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
    return !stopping_;
}

void LoomWirePinger::packetResult(bool replied) {
    if (!replied) {
        ++packgetlost_;
    }
}

void LoomWirePinger::runLoop() {
    for (;;) {
        for (int i = 0; i < config_.seriesLength; ++i) {
            const auto sent = Clock::now();
            if (!waitMs(0)) {
                return;
            }
            packetResult(probe_ && probe_(config_.timeoutMs));
            if (!waitMs(remainingMs(sent + std::chrono::milliseconds(config_.intervalMs)))) {
                return;
            }
        }
        const int lost = packgetlost_.load();
        VYN_LOG("_packgetlost : %d", lost);
        const int grade = gradeFor(lost);
        VYN_LOG("%s", grade == 0 ? "packet lost = 0" : grade == 1 ? "packet lost = 1" : "packet lost > 5");
        wifiSignalQuality_.store(grade);
        packgetlost_.store(0);
        ++seriesCompleted_;
    }
}
