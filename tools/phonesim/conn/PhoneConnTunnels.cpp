// The phone's side of tunnels: it accepts the host's tunnels and connections, serves them with
// built-in services (echo, sink), opens connections and tunnels of its own on command and
// sends UDP datagrams.
#include <algorithm>
#include <cstdio>

#include "phonesim/conn/PhoneConnRole.h"

namespace phonesim::conn {

namespace {
constexpr std::uint32_t kTcp = 6, kUdp = 17;
constexpr const char* kPhoneAddress = "10.0.0.2";

std::string hex32(std::uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08x", v);
    return b;
}
}  // namespace

std::string PhoneConnRole::serviceFor(std::uint32_t port) const {
    auto it = services_.find(port);
    return it == services_.end() ? "echo" : it->second;
}

void PhoneConnRole::sendData(std::uint32_t protocol, std::uint32_t cfgId, std::uint32_t srcPort,
                             std::uint32_t destPort, const std::uint8_t* payload, std::size_t n,
                             HeldAnswer held) {
    const std::uint32_t rid = nextRequestId();
    Bytes b = makeRequest(kData, std::uint32_t(kDataHeadSize + n), rid);
    putU32(b, 20, protocol);
    putU32(b, 24, cfgId);
    putU32(b, 28, 2);
    putU32(b, 32, srcPort);
    putU32(b, 36, destPort);
    putU32(b, 48, std::uint32_t(kDataHeadSize));
    putU32(b, 52, std::uint32_t(n));
    if (n)
        std::memcpy(b.data() + kDataHeadSize, payload, n);
    if (held.requestId || held.length)
        held_[rid] = held;
    output(b);
}

bool PhoneConnRole::handleTunnelRequest(const Message& m) {
    const std::uint32_t rid = m.requestId();
    switch (m.id()) {
        case kConnectionOpen: {
            Tunnel t;
            const std::uint32_t cfgId = m.u32(20);
            t.operation = m.u32(92);
            t.protocol = m.u32(100);
            t.port = m.u32(104);
            t.clientPort = m.u32(112);
            tunnels_[cfgId] = t;
            Bytes r = makeResponse(kConnectionOpen, 36, rid, 0);
            putU32(r, 24, cfgId);
            putU32(r, 28, t.port);
            putU32(r, 32, t.protocol == kUdp && t.operation == 3 ? t.clientPort : 0);
            event("tunnel open cfg=" + std::to_string(cfgId) + " proto=" + std::to_string(t.protocol) +
                  " op=" + std::to_string(t.operation) + " port=" + std::to_string(t.port) +
                  " cport=" + std::to_string(t.clientPort));
            output(r);
            return true;
        }
        case kConnectionClose: {
            const std::uint32_t cfgId = m.u32(84);
            const bool known = tunnels_.erase(cfgId) != 0;
            const std::uint32_t status = closeStatus_ ? closeStatus_ : (known ? 0 : 1);
            event("tunnel close cfg=" + std::to_string(cfgId) + " status=" + std::to_string(status));
            output(makeResponse(kConnectionClose, 24, rid, status));
            return true;
        }
        case kConnect: {
            const std::uint32_t cfgId = m.u32(20);
            const std::uint32_t hostId = m.u32(40);
            auto t = tunnels_.find(cfgId);
            const std::string service = t == tunnels_.end() ? "refuse" : serviceFor(t->second.port);
            Bytes r = makeResponse(kConnect, 52, rid, service == "refuse" ? 4 : 0);
            putU32(r, 28, cfgId);
            putText(r, 32, 16, kPhoneAddress);
            if (service != "refuse") {
                const std::uint32_t id = nextConn_++;
                TcpConn c;
                c.cfgId = cfgId;
                c.hostId = hostId;
                c.service = service;
                conns_[id] = c;
                putU32(r, 48, id);
                if (service == "forward" && forward_.opened)
                    forward_.opened(id, t->second.port);
                event("connect cfg=" + std::to_string(cfgId) + " conn=" + std::to_string(id) +
                      " host=" + std::to_string(hostId) + " service=" + service);
            } else {
                putU32(r, 24, 111);  // connection refused on the phone
                event("connect refused cfg=" + std::to_string(cfgId));
            }
            output(r);
            return true;
        }
        case kDisconnect: {
            const std::uint32_t id = m.u32(40);
            auto it = conns_.find(id);
            std::uint32_t status = 1;
            if (it != conns_.end()) {
                status = 0;
                if (it->second.service == "forward" && forward_.closed)
                    forward_.closed(id);
                event("disconnect conn=" + std::to_string(id) + " bytes=" + std::to_string(it->second.bytes) +
                      " sum=" + hex32(it->second.sum));
                conns_.erase(it);
            }
            output(makeResponse(kDisconnect, 24, rid, status));
            return true;
        }
        case kData:
            handleData(m);
            return true;
        default:
            return false;
    }
}

void PhoneConnRole::handleData(const Message& m) {
    const std::uint32_t protocol = m.u32(20), cfgId = m.u32(24), src = m.u32(32), dest = m.u32(36);
    const std::uint32_t n = m.u32(52);
    const std::uint8_t* payload = m.bytes.data() + kDataHeadSize;
    auto answer = [&](std::uint32_t status) {
        Bytes r = makeResponse(kData, 32, m.requestId(), status);
        putU32(r, 24, m.length());
        output(r);
    };
    if (n + kDataHeadSize > m.length()) {
        answer(1);
        return;
    }
    if (protocol == kUdp) {
        // Echo: back to the host application that sent it, through the same host socket.
        if (serviceFor(tunnels_.count(cfgId) ? tunnels_[cfgId].port : 0) == "echo")
            sendData(kUdp, cfgId, dest, src, payload, n, {});
        event("udp cfg=" + std::to_string(cfgId) + " from=" + std::to_string(dest) +
              " bytes=" + std::to_string(n));
        answer(0);
        return;
    }
    auto it = conns_.find(dest);
    if (it == conns_.end()) {
        answer(9);
        return;
    }
    TcpConn& c = it->second;
    if (c.service == "forward") {
        c.bytes += n;
        if (forward_.data)
            forward_.data(dest, payload, n);
        answer(0);
        return;
    }
    // Adler-32 with the reduction deferred: 5552 bytes is the most that cannot overflow the
    // 32-bit sums between reductions, so a bulk transfer costs two divisions per block, not per
    // byte (the tunnel benchmark's phone would otherwise spend as long here as the daemon does).
    constexpr std::uint32_t kAdlerBase = 65521, kAdlerBlock = 5552;
    for (std::uint32_t done = 0; done < n;) {
        const std::uint32_t end = done + std::min(kAdlerBlock, n - done);
        for (; done < end; ++done) {
            c.a += payload[done];
            c.b += c.a;
        }
        c.a %= kAdlerBase;
        c.b %= kAdlerBase;
    }
    c.sum = (c.b << 16) | c.a;
    c.bytes += n;
    if (statsAt_ != 0 && c.bytes >= statsAt_) {
        statsAt_ = 0;
        reportConn(dest, c);
    }
    if (c.service == "echo") {
        // The host hears the answer to its DATA once the echo of it was answered.
        sendData(kTcp, cfgId, dest, c.hostId, payload, n, HeldAnswer{m.requestId(), m.length()});
    } else if (holdAnswers_) {
        heldAnswers_.push_back(HeldAnswer{m.requestId(), m.length()});
    } else {
        answer(0);
    }
}

bool PhoneConnRole::handleTunnelResponse(const Message& m, std::uint32_t sentId) {
    switch (sentId) {
        case kData: {
            auto it = held_.find(m.requestId());
            if (it != held_.end()) {
                Bytes r = makeResponse(kData, 32, it->second.requestId, 0);
                putU32(r, 24, it->second.length);
                held_.erase(it);
                output(r);
            } else {
                event("data-response status=" + std::to_string(m.status()));
            }
            return true;
        }
        case kConnect: {
            auto p = connectPending_.find(m.requestId());
            if (p == connectPending_.end())
                return true;
            const std::uint32_t id = p->second;
            connectPending_.erase(p);
            auto it = conns_.find(id);
            if (it == conns_.end())
                return true;
            event("connected conn=" + std::to_string(id) + " cfg=" + std::to_string(it->second.cfgId) +
                  " status=" + std::to_string(m.status()) + " host=" + std::to_string(m.u32(48)));
            if (m.status() != 0) {
                conns_.erase(it);
                return true;
            }
            it->second.hostId = m.u32(48);
            const std::string g = it->second.greeting;
            if (!g.empty())
                sendData(kTcp, it->second.cfgId, id, it->second.hostId,
                         reinterpret_cast<const std::uint8_t*>(g.data()), g.size(), {});
            return true;
        }
        case kConnectionOpen:
            event("open-response status=" + std::to_string(m.status()) + " cfg=" + std::to_string(m.u32(24)) +
                  " port=" + std::to_string(m.u32(28)) + " cport=" + std::to_string(m.u32(32)));
            return true;
        case kDisconnect:
            event("disconnect-response status=" + std::to_string(m.status()));
            return true;
        default:
            return false;
    }
}

void PhoneConnRole::connectTo(std::uint32_t cfgId, const std::string& greeting) {
    const std::uint32_t id = nextConn_++;
    TcpConn c;
    c.cfgId = cfgId;
    c.service = "echo";
    c.greeting = greeting;
    conns_[id] = c;
    const std::uint32_t rid = nextRequestId();
    Bytes b = makeRequest(kConnect, 44, rid);
    putU32(b, 20, cfgId);
    putText(b, 24, 16, kPhoneAddress);
    putU32(b, 40, id);
    pending_[rid] = kConnect;
    connectPending_[rid] = id;
    output(b);
}

bool PhoneConnRole::forwardData(std::uint32_t conn, const std::uint8_t* data, std::size_t n) {
    auto it = conns_.find(conn);
    if (it == conns_.end())
        return false;
    // Pieces well inside the smallest buffer the phone announces in its configuration.
    constexpr std::size_t kPiece = 8192;
    for (std::size_t off = 0; off < n; off += kPiece) {
        const std::size_t len = std::min(kPiece, n - off);
        sendData(kTcp, it->second.cfgId, conn, it->second.hostId, data + off, len, {});
    }
    return true;
}

void PhoneConnRole::forgetConnections() {
    conns_.clear();
    tunnels_.clear();
    held_.clear();
    connectPending_.clear();
    heldAnswers_.clear();
    pending_.clear();
}

void PhoneConnRole::openTunnel(std::uint32_t cfgId, std::uint32_t protocol, std::uint32_t operation,
                               std::uint32_t port, std::uint32_t clientPort) {
    const std::uint32_t rid = nextRequestId();
    Bytes b = makeRequest(kConnectionOpen, 116, rid);
    putU32(b, 20, cfgId);
    putText(b, 24, 64, opt_.suid);
    b[88] = 1;
    b[89] = 1;
    putU16(b, 90, 28);
    putU32(b, 92, operation);
    putU32(b, 96, 2);
    putU32(b, 100, protocol);
    putU32(b, 104, port);
    putU32(b, 112, clientPort);
    pending_[rid] = kConnectionOpen;
    output(b);
}

void PhoneConnRole::sendUdp(std::uint32_t cfgId, std::uint32_t fromPort, std::uint32_t toPort,
                            std::size_t size) {
    Bytes payload(size);
    for (std::size_t i = 0; i < size; ++i)
        payload[i] = std::uint8_t(i * 7 + 3);
    sendData(kUdp, cfgId, toPort, fromPort, payload.data(), size, {});
}

void PhoneConnRole::disconnect(std::uint32_t phoneConnection) {
    auto it = conns_.find(phoneConnection);
    if (it == conns_.end())
        return;
    const std::uint32_t rid = nextRequestId();
    Bytes b = makeRequest(kDisconnect, 44, rid);
    putU32(b, 20, it->second.cfgId);
    putText(b, 24, 16, kPhoneAddress);
    putU32(b, 40, it->second.hostId);
    pending_[rid] = kDisconnect;
    conns_.erase(it);
    output(b);
}

void PhoneConnRole::holdAnswers(bool hold) {
    holdAnswers_ = hold;
    if (hold)
        return;
    for (const auto& h : heldAnswers_) {
        Bytes r = makeResponse(kData, 32, h.requestId, 0);
        putU32(r, 24, h.length);
        output(r);
    }
    heldAnswers_.clear();
}

void PhoneConnRole::reportConn(std::uint32_t id, const TcpConn& c) {
    event("stats conn=" + std::to_string(id) + " cfg=" + std::to_string(c.cfgId) +
          " bytes=" + std::to_string(c.bytes) + " sum=" + hex32(c.sum));
}

void PhoneConnRole::reportStats() {
    for (const auto& [id, c] : conns_)
        reportConn(id, c);
}

void PhoneConnRole::reportStatsAt(std::uint64_t bytes) {
    statsAt_ = 0;
    for (const auto& [id, c] : conns_) {
        if (c.bytes >= bytes) {
            reportConn(id, c);
            return;
        }
    }
    statsAt_ = bytes;
}

}  // namespace phonesim::conn
