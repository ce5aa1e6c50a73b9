// The phone's side of CONN on one simulated USB device: it answers the host's hand-shake
// (VERSION, GETDEVICEINFO, HOST_ATTACHED, EXCHANGECONFIG, ACTIVATECONFIG), answers and sends
// KEEPALIVE, sends APP_ATTACHED and DEVICE_ATTACHED on command, and can fall silent so that the
// host's keep-alive gives up on it. Bytes travel as a stream in both directions: the host's
// bulk-OUT transfers are fed in, and every message for the host goes to the output sink, which
// decides how it is cut into bulk-IN transfers.
//
// Not thread-safe: the owner serialises the calls.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "phonesim/conn/PhoneConnWire.h"

namespace phonesim::conn {

struct PhoneConnOptions {
    std::string suid = "phone-suid-0000";
    std::string model = "SIM-PHONE";
    std::string version = "7.1.0.0";
    std::uint32_t major = 2;
    std::uint32_t minor = 0;
    // The phone's configuration as it answers EXCHANGECONFIG (the thirteen values after the OS
    // type, in wire order).
    std::uint16_t osType = 1;
    std::uint32_t config[13] = {3000,    16384,   16384,  1048576, 262144, 1048576, 1048576,
                                1048576, 1048576, 524288, 262144,  524288, 262144};
    std::size_t maxMessage = 1 << 20;
};

class PhoneConnRole {
public:
    using EventSink = std::function<void(const std::string&)>;

    PhoneConnRole(PhoneConnOptions options, EventSink events);
    ~PhoneConnRole();

    // Bytes of one bulk-OUT transfer from the host.
    void onBulkOut(const std::uint8_t* data, std::size_t n);
    // Where the messages for the host go.
    void setOutput(std::function<void(const Bytes&)> f) { output_ = std::move(f); }

    // Commands.
    void setSilent(bool silent) { silent_ = silent; }
    bool silent() const { return silent_; }
    void sendAppAttached(const std::string& tag);
    // The phone's app answers every APP_ATTACHED indication of the host with its own, carrying
    // `tag` (empty: it does not answer), as the app does once it is up.
    void setAnswerAppAttached(const std::string& tag) { answerTag_ = tag; }
    void sendDeviceAttached();
    void sendHostAttached();
    void sendKeepAlive();
    // A request of any id with the 20-byte common layout (VERSION, GETDEVICEINFO, an unknown id).
    void sendPlainRequest(std::uint32_t messageId);
    void sendRaw(const Bytes& b) { output(b); }

    // Tunnels (PhoneConnTunnels.cpp). The phone serves every port it is asked to with a built-in
    // service: "echo" (the default) writes back what it receives, "sink" counts and checksums,
    // "forward" hands the connection to the forward hooks (a real service of the phone behind it).
    void setService(std::uint32_t port, const std::string& service) { services_[port] = service; }
    void setCloseStatus(std::uint32_t status) { closeStatus_ = status; }
    // Where "forward" connections go. The hooks run under the owner's lock: they must not block
    // nor call back into the role.
    struct ForwardHooks {
        std::function<void(std::uint32_t conn, std::uint32_t port)> opened;
        std::function<void(std::uint32_t conn, const std::uint8_t* data, std::size_t n)> data;
        std::function<void(std::uint32_t conn)> closed;  // the host ended the connection
    };
    void setForwardHooks(ForwardHooks hooks) { forward_ = std::move(hooks); }
    // Bytes from the phone's service to the host on forward connection `conn` (cut into DATA
    // messages the host takes); false when the connection is gone.
    bool forwardData(std::uint32_t conn, const std::uint8_t* data, std::size_t n);
    // Forgets every connection and tunnel without a word to the host (the cable was pulled).
    void forgetConnections();
    // Opens a TCP connection through a tunnel of the host (CONNECT), sending `greeting` once up.
    void connectTo(std::uint32_t cfgId, const std::string& greeting);
    // Opens a tunnel itself (CONNECTIONOPEN) with this CfgId, protocol, operation and ports.
    void openTunnel(std::uint32_t cfgId, std::uint32_t protocol, std::uint32_t operation, std::uint32_t port,
                    std::uint32_t clientPort);
    // Sends one UDP datagram of `size` bytes through tunnel `cfgId` from phone port `fromPort` to
    // host port `toPort`.
    void sendUdp(std::uint32_t cfgId, std::uint32_t fromPort, std::uint32_t toPort, std::size_t size);
    // Closes a phone-side TCP connection (DISCONNECT to the host).
    void disconnect(std::uint32_t phoneConnection);
    // While held, the phone keeps its answers to the host's TCP DATA (sink service) back, as a
    // phone that reads slowly would; release sends them.
    void holdAnswers(bool hold);
    // One "stats" event per TCP connection: bytes and checksum of what it received.
    void reportStats();
    // The "stats" event of the first TCP connection that has received at least `bytes`: at once
    // when one has, else as soon as one does (once; a later call replaces the wait).
    void reportStatsAt(std::uint64_t bytes);

    const PhoneConnOptions& options() const { return opt_; }
    std::uint32_t keepAlivesAnswered() const { return keepAlivesAnswered_; }

private:
    void handle(const Message& m);
    void handleRequest(const Message& m);
    void handleResponse(const Message& m);
    void handleIndication(const Message& m);
    void output(const Bytes& b);
    void event(const std::string& e) {
        if (events_)
            events_(e);
    }
    std::uint32_t nextRequestId() { return requestId_++; }

    PhoneConnOptions opt_;
    EventSink events_;
    StreamCutter cutter_;
    std::function<void(const Bytes&)> output_;
    bool silent_ = false;
    std::string answerTag_;
    std::uint32_t requestId_ = 0x10000;
    std::map<std::uint32_t, std::uint32_t> pending_;  // RequestId → MessageId of the phone's requests
    std::uint32_t keepAlivesAnswered_ = 0;

    // Tunnels.
    struct Tunnel {
        std::uint32_t protocol = 0, operation = 0, port = 0, clientPort = 0;
    };
    struct TcpConn {
        std::uint32_t cfgId = 0, hostId = 0;
        std::string service;
        std::uint64_t bytes = 0;
        std::uint32_t sum = 0;  // Adler-32 of the bytes received
        std::uint32_t a = 1, b = 0;
        std::string greeting;
    };
    // A host DATA whose answer waits until the echo it caused is answered in turn, so that the
    // host's window bounds what is in flight both ways.
    struct HeldAnswer {
        std::uint32_t requestId = 0, length = 0;
    };
    bool handleTunnelRequest(const Message& m);
    bool handleTunnelResponse(const Message& m, std::uint32_t sentId);
    void handleData(const Message& m);
    void sendData(std::uint32_t protocol, std::uint32_t cfgId, std::uint32_t srcPort, std::uint32_t destPort,
                  const std::uint8_t* payload, std::size_t n, HeldAnswer held);
    std::string serviceFor(std::uint32_t port) const;
    void reportConn(std::uint32_t id, const TcpConn& c);
    std::map<std::uint32_t, Tunnel> tunnels_;
    std::map<std::uint32_t, TcpConn> conns_;                 // by the phone's connection number
    std::map<std::uint32_t, HeldAnswer> held_;               // by the RequestId of the phone's DATA
    std::map<std::uint32_t, std::uint32_t> connectPending_;  // RequestId of CONNECT → phone connection
    std::map<std::uint32_t, std::string> services_;
    std::uint32_t closeStatus_ = 0;
    bool holdAnswers_ = false;
    std::vector<HeldAnswer> heldAnswers_;
    std::uint64_t statsAt_ = 0;  // 0: nobody waits
    std::uint32_t nextConn_ = 40000;
    ForwardHooks forward_;
};

}  // namespace phonesim::conn
