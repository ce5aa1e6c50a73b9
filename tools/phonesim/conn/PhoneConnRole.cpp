// The phone's side of the CONN hand-shake, keep-alive and attach indications.
#include "phonesim/conn/PhoneConnRole.h"

#include <cstdio>

namespace phonesim::conn {

PhoneConnRole::PhoneConnRole(PhoneConnOptions options, EventSink events)
    : opt_(std::move(options)), events_(std::move(events)), cutter_(opt_.maxMessage) {}

PhoneConnRole::~PhoneConnRole() = default;

void PhoneConnRole::output(const Bytes& b) {
    if (output_)
        output_(b);
}

void PhoneConnRole::onBulkOut(const std::uint8_t* data, std::size_t n) {
    cutter_.feed(data, n);
    Message m;
    while (cutter_.next(m))
        handle(m);
}

void PhoneConnRole::handle(const Message& m) {
    if (silent_) {
        event("ignored id=" + std::to_string(m.id()));
        return;
    }
    switch (m.type()) {
        case kRequest:
            handleRequest(m);
            break;
        case kResponse:
            handleResponse(m);
            break;
        case kIndication:
            handleIndication(m);
            break;
        default:
            event("unknown-type " + std::to_string(m.type()));
            break;
    }
}

void PhoneConnRole::handleRequest(const Message& m) {
    if (handleTunnelRequest(m))
        return;
    const std::uint32_t rid = m.requestId();
    switch (m.id()) {
        case kVersion: {
            Bytes r = makeResponse(kVersion, 96, rid, 0);
            putU32(r, 24, opt_.major);
            putU32(r, 28, opt_.minor);
            putText(r, 32, 64, opt_.version);
            event("request version");
            output(r);
            break;
        }
        case kGetDeviceInfo: {
            Bytes r = makeResponse(kGetDeviceInfo, 216, rid, 0);
            putText(r, 24, 64, opt_.suid);
            putText(r, 88, 64, opt_.model);
            putText(r, 152, 64, opt_.version);
            event("request getdeviceinfo");
            output(r);
            break;
        }
        case kHostAttached:
            event("request hostattached");
            output(makeResponse(kHostAttached, 24, rid, 0));
            break;
        case kExchangeConfig: {
            std::string offered = "request exchangeconfig os=" +
                                  std::to_string(m.bytes.size() >= 22 ? getU16(m.bytes.data(), 20) : 0);
            for (int i = 0; i < 13; ++i)
                offered += " " + std::to_string(m.u32(22 + 4 * i));
            Bytes r = makeResponse(kExchangeConfig, 78, rid, 0);
            putU16(r, 24, opt_.osType);
            for (int i = 0; i < 13; ++i)
                putU32(r, 26 + 4 * i, opt_.config[i]);
            event(offered);
            output(r);
            break;
        }
        case kActivateConfig:
            event("request activateconfig");
            output(makeResponse(kActivateConfig, 24, rid, 0));
            break;
        case kKeepAlive:
            ++keepAlivesAnswered_;
            event("request keepalive");
            output(makeResponse(kKeepAlive, 24, rid, 0));
            break;
        default:
            // A phone answers what it does not know with "not supported", as the host does.
            event("request unknown id=" + std::to_string(m.id()));
            output(makeResponse(m.id(), 24, rid, 8));
            break;
    }
}

void PhoneConnRole::handleResponse(const Message& m) {
    if (m.id() == kData) {
        handleTunnelResponse(m, kData);
        return;
    }
    auto it = pending_.find(m.requestId());
    if (it == pending_.end()) {
        event("response unmatched id=" + std::to_string(m.id()) + " rid=" + std::to_string(m.requestId()));
        return;
    }
    const std::uint32_t sentId = it->second;
    pending_.erase(it);
    if (handleTunnelResponse(m, sentId))
        return;
    std::string e = "response id=" + std::to_string(m.id()) + " status=" + std::to_string(m.status()) +
                    " length=" + std::to_string(m.length());
    if (m.id() == kVersion) {
        e += " major=" + std::to_string(m.u32(24)) + " minor=" + std::to_string(m.u32(28)) +
             " version=" + m.text(32, 64);
    } else if (m.id() == kGetDeviceInfo) {
        e += " suid=" + m.text(24, 64) + " model=" + m.text(88, 64) + " version=" + m.text(152, 64);
    }
    event(e);
}

void PhoneConnRole::handleIndication(const Message& m) {
    if (m.id() == kAppAttached) {
        event("indication appattached length=" + std::to_string(m.length()) + " tag=" + m.text(16, 256) +
              " suid=" + m.text(272, 64));
        if (!answerTag_.empty())
            sendAppAttached(answerTag_);
    } else if (m.id() == kDeviceAttached) {
        event("indication deviceattached length=" + std::to_string(m.length()));
    } else {
        event("indication unknown id=" + std::to_string(m.id()));
    }
}

void PhoneConnRole::sendAppAttached(const std::string& tag) {
    Bytes b = makeMessage(kAppAttached, 336, kIndication);
    putText(b, 16, 256, tag);
    putText(b, 272, 64, opt_.suid);
    output(b);
}

void PhoneConnRole::sendDeviceAttached() {
    output(makeMessage(kDeviceAttached, 16, kIndication));
}

void PhoneConnRole::sendPlainRequest(std::uint32_t messageId) {
    const std::uint32_t rid = nextRequestId();
    pending_[rid] = messageId;
    output(makeRequest(messageId, 20, rid));
}

void PhoneConnRole::sendHostAttached() {
    sendPlainRequest(kHostAttached);
}

void PhoneConnRole::sendKeepAlive() {
    sendPlainRequest(kKeepAlive);
}

}  // namespace phonesim::conn
