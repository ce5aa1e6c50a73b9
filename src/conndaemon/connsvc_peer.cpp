#include "conndaemon/connsvc_peer.h"

#include <unistd.h>

#include <cstring>

#include "conndaemon/connsvc_global.h"
#include "platform/net/LoopbackPeer.h"

bool Connsvc_Peer_MayUse(uid_t uid) {
    return uid == geteuid();
}

namespace {

void logRefusal(const char* what, const char* direction, std::uint16_t port, int lookup, uid_t uid) {
    if (lookup != 0) {
        CSLOG(CONNSVC_AREA_SOCKET, DBG_LEVEL_NOTICE, "refused %s %s port %u: its owner is unknown (%s)", what,
              direction, port, std::strerror(-lookup));
    } else {
        CSLOG(CONNSVC_AREA_SOCKET, DBG_LEVEL_NOTICE,
              "refused %s %s port %u of uid %u: only uid %u may use the phone", what, direction, port,
              static_cast<unsigned>(uid), static_cast<unsigned>(geteuid()));
    }
}

}  // namespace

bool Connsvc_Peer_TcpIsOwnUser(boost::asio::ip::tcp::socket& socket, const char* what,
                               const char* direction) {
    uid_t uid = 0;
    const int lookup = net::tcpPeerUid(socket.native_handle(), &uid);
    if (lookup == 0 && Connsvc_Peer_MayUse(uid))
        return true;
    boost::system::error_code ec;
    const auto peer = socket.remote_endpoint(ec);
    logRefusal(what, direction, ec ? 0 : peer.port(), lookup, uid);
    return false;
}

bool ConnsvcUdpPeers::isOwnUser(boost::asio::ip::udp::socket& socket,
                                const boost::asio::ip::udp::endpoint& peer, const char* direction) {
    const auto now = std::chrono::steady_clock::now();
    if (const auto it = trustedUntil_.find(peer); it != trustedUntil_.end()) {
        if (now < it->second)
            return true;
        trustedUntil_.erase(it);
    }
    uid_t uid = 0;
    const int lookup = net::udpPeerUid(socket.native_handle(), peer.data(), &uid);
    if (lookup == 0 && Connsvc_Peer_MayUse(uid)) {
        if (trustedUntil_.size() >= kPruneAt)
            std::erase_if(trustedUntil_, [now](const auto& entry) { return entry.second <= now; });
        trustedUntil_[peer] = now + kRecheck;
        if (lastRefused_ == peer)
            lastRefused_.reset();
        return true;
    }
    if (lastRefused_ != peer) {
        lastRefused_ = peer;
        boost::system::error_code ec;
        const auto self = socket.local_endpoint(ec);
        const std::string what = "a datagram of tunnel " + std::to_string(ec ? 0 : self.port());
        logRefusal(what.c_str(), direction, peer.port(), lookup, uid);
    }
    return false;
}
