// Who may use the daemon: the phone belongs to the user the daemon runs as. The local server
// on 127.0.0.1 and every tunnel serve that user's processes alone; a connection or datagram of
// another user (root included, unless the daemon itself runs as root) is refused, closed or
// dropped at once, and logged once with the other side's uid and port.
//
// A loopback socket carries no credentials: the owner of the socket at the other end is asked
// of the kernel's socket table (platform/net/LoopbackPeer.h). An owner that cannot be found
// (the other side already gone) counts as another user.
#pragma once

#include <sys/types.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>

// Whether a process of user `uid` may use the daemon.
bool Connsvc_Peer_MayUse(uid_t uid);

// Whether the process at the other end of the accepted or connected `socket` runs as the
// daemon's user. `what` and `direction` make the refusal's log line ("a connection to tunnel
// 7236" "from" port 41234; "a connection of the phone" "to" port 5000). Runs on the thread
// that owns the socket.
bool Connsvc_Peer_TcpIsOwnUser(boost::asio::ip::tcp::socket& socket, const char* what,
                               const char* direction = "from");

// The peers of one UDP tunnel socket. A datagram has no connection to look up; its sender (or
// the socket a datagram to the host reaches) is looked up by address instead. Asking the kernel
// for every datagram of a stream would cost a round trip each, so an owner found to be the
// daemon's user is trusted for kRecheck and then asked again: a port given up by the
// application and taken by another user is refused within that time. Trust is kept per address
// and port: another user's socket on the same port of another loopback address (127.0.0.2) is
// a peer of its own. Dispatcher thread only.
class ConnsvcUdpPeers {
public:
    static constexpr auto kRecheck = std::chrono::seconds(1);

    // Whether the socket at `peer` that `socket` exchanges datagrams with is the daemon user's.
    // `direction` names the exchange in the refusal's log line ("from", "to").
    bool isOwnUser(boost::asio::ip::udp::socket& socket, const boost::asio::ip::udp::endpoint& peer,
                   const char* direction);

private:
    // Senders come and go on fresh ports: past this many, the lapsed ones are let go.
    static constexpr std::size_t kPruneAt = 64;
    std::map<boost::asio::ip::udp::endpoint, std::chrono::steady_clock::time_point> trustedUntil_;
    // The last peer refused, so that a refused sender's stream is logged once, not per datagram.
    std::optional<boost::asio::ip::udp::endpoint> lastRefused_;
};
