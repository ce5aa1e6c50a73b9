#include "platform/net/LoopbackPeer.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace net {

namespace {

// How long the kernel may take to answer; it answers from its tables at once, the bound is for
// a kernel that never does.
constexpr int kAnswerBoundMs = 1000;

struct Tuple {
    int family = 0;
    std::uint16_t localPort = 0;  // network order
    std::uint16_t remotePort = 0;
    std::uint32_t local[4] = {};
    std::uint32_t remote[4] = {};
};

bool readTuple(const sockaddr* local, const sockaddr* remote, Tuple* t) {
    if (!local || !remote || local->sa_family != remote->sa_family)
        return false;
    t->family = local->sa_family;
    if (t->family == AF_INET) {
        const auto* l = reinterpret_cast<const sockaddr_in*>(local);
        const auto* r = reinterpret_cast<const sockaddr_in*>(remote);
        t->localPort = l->sin_port;
        t->remotePort = r->sin_port;
        std::memcpy(t->local, &l->sin_addr, sizeof l->sin_addr);
        std::memcpy(t->remote, &r->sin_addr, sizeof r->sin_addr);
        return true;
    }
    if (t->family == AF_INET6) {
        const auto* l = reinterpret_cast<const sockaddr_in6*>(local);
        const auto* r = reinterpret_cast<const sockaddr_in6*>(remote);
        t->localPort = l->sin6_port;
        t->remotePort = r->sin6_port;
        std::memcpy(t->local, &l->sin6_addr, sizeof l->sin6_addr);
        std::memcpy(t->remote, &r->sin6_addr, sizeof r->sin6_addr);
        return true;
    }
    return false;
}

class NetlinkSocket {
public:
    NetlinkSocket() : fd_(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)) {}
    ~NetlinkSocket() {
        if (fd_ >= 0)
            close(fd_);
    }
    NetlinkSocket(const NetlinkSocket&) = delete;
    NetlinkSocket& operator=(const NetlinkSocket&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// Asks the kernel for the one socket of `protocol` that the tuple names (see socketOwnerUid for
// the order of the two ends) and copies what it answers. 0, -ENOENT when it knows none, or a
// negative errno.
int lookUp(int protocol, const Tuple& t, inet_diag_msg* found) {
    NetlinkSocket nl;
    if (nl.fd() < 0)
        return -errno;

    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } ask{};
    ask.header.nlmsg_len = sizeof ask;
    ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.header.nlmsg_flags = NLM_F_REQUEST;  // one socket, looked up, not a dump of the table
    ask.header.nlmsg_seq = 1;
    ask.request.sdiag_family = static_cast<std::uint8_t>(t.family);
    ask.request.sdiag_protocol = static_cast<std::uint8_t>(protocol);
    ask.request.idiag_states = ~0u;
    ask.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    ask.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    if (protocol == IPPROTO_TCP) {
        ask.request.id.idiag_sport = t.localPort;
        ask.request.id.idiag_dport = t.remotePort;
        std::memcpy(ask.request.id.idiag_src, t.local, sizeof t.local);
        std::memcpy(ask.request.id.idiag_dst, t.remote, sizeof t.remote);
    } else {
        // The kernel's UDP lookup takes the two ends the other way round: "src" is the end a
        // datagram comes from, "dst" the socket it is delivered to.
        ask.request.id.idiag_sport = t.remotePort;
        ask.request.id.idiag_dport = t.localPort;
        std::memcpy(ask.request.id.idiag_src, t.remote, sizeof t.remote);
        std::memcpy(ask.request.id.idiag_dst, t.local, sizeof t.local);
    }
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(nl.fd(), &ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
        return -errno;

    alignas(nlmsghdr) unsigned char answer[8192];
    for (;;) {
        pollfd p{nl.fd(), POLLIN, 0};
        const int ready = poll(&p, 1, kAnswerBoundMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return ready == 0 ? -ETIMEDOUT : -errno;
        const ssize_t n = recv(nl.fd(), answer, sizeof answer, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -errno;
        }
        int left = static_cast<int>(n);
        for (auto* h = reinterpret_cast<nlmsghdr*>(answer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
            if (h->nlmsg_seq != ask.header.nlmsg_seq)
                continue;
            if (h->nlmsg_type == NLMSG_ERROR) {
                if (h->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr)))
                    return -EPROTO;
                const auto* e = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
                return e->error < 0 ? e->error : -ENOENT;
            }
            if (h->nlmsg_type == NLMSG_DONE)
                return -ENOENT;
            if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                return -EPROTO;
            std::memcpy(found, NLMSG_DATA(h), sizeof *found);
            return 0;
        }
    }
}

}  // namespace

int socketOwnerUid(int protocol, const sockaddr* local, const sockaddr* remote, uid_t* uid) {
    Tuple t;
    if (!readTuple(local, remote, &t))
        return -EAFNOSUPPORT;
    if (protocol != IPPROTO_TCP && protocol != IPPROTO_UDP)
        return -EPROTONOSUPPORT;
    inet_diag_msg m{};
    if (const int r = lookUp(protocol, t, &m); r != 0)
        return r;
    // A TCP lookup with no connection of these addresses falls back to a listening socket on the
    // local port; a connection that has closed stands as a time-wait entry without an owner.
    // Neither is the socket asked for.
    if (protocol == IPPROTO_TCP && (m.idiag_state == TCP_LISTEN || m.idiag_state == TCP_TIME_WAIT ||
                                    m.id.idiag_dport != t.remotePort || m.id.idiag_sport != t.localPort))
        return -ENOENT;
    *uid = static_cast<uid_t>(m.idiag_uid);
    return 0;
}

int tcpListenerUid(const sockaddr* local, uid_t* uid) {
    // No connection has an other end at port 0, so the kernel's look-up falls through to the
    // listener that a connection to `local` would reach.
    sockaddr_storage nowhere{};
    nowhere.ss_family = local ? local->sa_family : AF_UNSPEC;
    Tuple t;
    if (!readTuple(local, reinterpret_cast<const sockaddr*>(&nowhere), &t))
        return -EAFNOSUPPORT;
    inet_diag_msg m{};
    if (const int r = lookUp(IPPROTO_TCP, t, &m); r != 0)
        return r;
    if (m.idiag_state != TCP_LISTEN)
        return -ENOENT;
    *uid = static_cast<uid_t>(m.idiag_uid);
    return 0;
}

int tcpPeerUid(int fd, uid_t* uid) {
    sockaddr_storage self{};
    sockaddr_storage peer{};
    socklen_t selfLength = sizeof self;
    socklen_t peerLength = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&self), &selfLength) != 0 ||
        getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0)
        return -errno;
    // The peer's socket has the two addresses the other way round.
    return socketOwnerUid(IPPROTO_TCP, reinterpret_cast<sockaddr*>(&peer), reinterpret_cast<sockaddr*>(&self),
                          uid);
}

int udpPeerUid(int fd, const sockaddr* peer, uid_t* uid) {
    sockaddr_storage self{};
    socklen_t selfLength = sizeof self;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&self), &selfLength) != 0)
        return -errno;
    return socketOwnerUid(IPPROTO_UDP, peer, reinterpret_cast<sockaddr*>(&self), uid);
}

}  // namespace net
