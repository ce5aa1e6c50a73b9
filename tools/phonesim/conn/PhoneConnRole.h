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
#include <string>

#include "conn/PhoneConnWire.h"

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
    void sendDeviceAttached();
    void sendHostAttached();
    void sendKeepAlive();
    // A request of any id with the 20-byte common layout (VERSION, GETDEVICEINFO, an unknown id).
    void sendPlainRequest(std::uint32_t messageId);
    void sendRaw(const Bytes& b) { emit(b); }

    const PhoneConnOptions& options() const { return opt_; }
    std::uint32_t keepAlivesAnswered() const { return keepAlivesAnswered_; }

private:
    void handle(const Message& m);
    void handleRequest(const Message& m);
    void handleResponse(const Message& m);
    void handleIndication(const Message& m);
    void emit(const Bytes& b);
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
    std::uint32_t requestId_ = 0x10000;
    std::map<std::uint32_t, std::uint32_t> pending_;  // RequestId → MessageId of the phone's requests
    std::uint32_t keepAlivesAnswered_ = 0;
};

}  // namespace phonesim::conn
