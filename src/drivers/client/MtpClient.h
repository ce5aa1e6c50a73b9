// A client of the MTP driver's user client over its socket: the calls of the selector table as
// a connection (`UserClientConnection`), and the operations a user wants of the phone's files
// built from their phases (`MtpClient`). What `tlmtp` and the tests use.
//
// Threads: one connection is used by one thread at a time. Events that arrive while a call
// waits for its reply are kept for nextEvent(). Large transfers keep a few calls in flight.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "drivers/kit/IOReturn.h"
#include "drivers/kit/UserClientWire.h"

namespace mtpclient {

using kit::IOReturn;

// A name or text of the phone that is not UTF-16 (the driver's status for a dataset it could
// not read).
inline constexpr IOReturn kUnreadableName = 0xE00002E5;
// The most code units of a name, its NUL included.
inline constexpr size_t kMaxNameUnits = 255;

struct CallResult {
    IOReturn status = kit::kIOReturnSuccess;
    std::vector<uint64_t> scalars;
    std::vector<uint8_t> structure;
    uint64_t scalar(size_t i) const { return i < scalars.size() ? scalars[i] : 0; }
};

class UserClientConnection {
public:
    UserClientConnection() = default;
    UserClientConnection(const UserClientConnection&) = delete;
    UserClientConnection& operator=(const UserClientConnection&) = delete;
    ~UserClientConnection();

    bool connect(const std::string& path);
    void disconnect();
    bool connected() const { return fd_ >= 0; }

    // One call: `scalarOutputs` scalars and at most `structureOutputSize` bytes come back. A
    // status of kIOReturnNotResponding means the connection broke.
    CallResult call(uint32_t selector, std::vector<uint64_t> scalars, uint32_t scalarOutputs,
                    std::vector<uint8_t> structureInput = {}, uint32_t structureOutputSize = 0);
    // The usual shape: ten scalars in (the first the selector itself, then `args`), ten out.
    CallResult phase(uint32_t selector, std::vector<uint64_t> args = {}, std::vector<uint8_t> input = {},
                     uint32_t outputSize = 0);
    // The same call sent without waiting for its reply, so that the driver serves it while the
    // caller handles an earlier one: its tag, or 0 when the connection broke. The driver answers
    // calls in the order they came; each is awaited in that order.
    uint32_t submitPhase(uint32_t selector, std::initializer_list<uint64_t> args = {},
                         std::span<const uint8_t> input = {}, uint32_t outputSize = 0);
    // The reply to the call sent as `tag`. With `structure` the output's bytes are not copied:
    // the span views them in the connection's buffer until its next call or read.
    CallResult await(uint32_t tag, std::span<const uint8_t>* structure = nullptr);
    IOReturn registerForEvents();
    IOReturn close();
    // Sets the driver's properties (PXLogLevel, PXLogType); answers the driver's status.
    IOReturn setProperties(const kit::WireProperties& properties);
    // The next queue entry (24 bytes); nullopt after `timeoutMs` or when the connection broke.
    std::optional<std::vector<uint8_t>> nextEvent(int timeoutMs);

private:
    // Reads one frame (waiting at most timeoutMs, -1 for ever); its payload views the receive
    // buffer until the next read.
    bool readFrame(int timeoutMs, kit::WireHeader* header, std::span<const uint8_t>* payload);
    // Receives until `n` bytes are buffered; false when the connection broke.
    bool fill(size_t n);
    uint32_t submit(uint32_t selector, std::span<const uint64_t> scalars, uint32_t scalarOutputs,
                    std::span<const uint8_t> structureInput, uint32_t structureOutputSize);
    IOReturn simpleRequest(uint16_t type);
    IOReturn request(const std::vector<uint8_t>& frame);

    int fd_ = -1;
    uint32_t nextTag_ = 1;
    std::deque<std::vector<uint8_t>> events_;
    // Received bytes: [rxBegin_, rxEnd_) not yet read; the frame read last ends at rxBegin_.
    std::vector<uint8_t> rx_;
    size_t rxBegin_ = 0;
    size_t rxEnd_ = 0;
};

struct ObjectEntry {
    uint32_t handle = 0;
    uint32_t storage = 0;
    uint32_t parent = 0;
    uint16_t format = 0;
    uint64_t size = 0;
    std::string name;
    bool isFolder() const { return format == 0x3001; }
};

// The phone's files through one connection. Each call returns the driver's status (0 when the
// transaction ran), and `lastResponse()` the phone's response code of the last operation.
class MtpClient {
public:
    explicit MtpClient(UserClientConnection& connection) : c_(connection) {}

    IOReturn open(uint32_t* locationId = nullptr);
    IOReturn openSession(uint32_t sessionId = 1);
    IOReturn closeSession();
    IOReturn deviceInfoString(uint32_t field, std::string* text);
    IOReturn storageIDs(std::vector<uint32_t>* ids);
    IOReturn storageDescription(uint32_t storage, std::string* text, uint64_t* freeBytes);
    IOReturn objectHandles(uint32_t storage, uint32_t parent, std::vector<uint32_t>* handles);
    IOReturn objectInfo(uint32_t handle, ObjectEntry* entry);
    IOReturn list(uint32_t storage, uint32_t parent, std::vector<ObjectEntry>* entries);
    // The object's bytes in pieces of `pieceSize` (above the inline limit: by descriptor).
    IOReturn getObject(uint32_t handle, const std::function<bool(const uint8_t*, size_t)>& sink,
                       uint32_t pieceSize = 81920);
    // Sends a file of `size` bytes read through `source` (asked for at most n bytes at a time);
    // `handle` receives the phone's new handle.
    IOReturn sendObject(uint32_t storage, uint32_t parent, const std::string& name, uint64_t size,
                        const std::function<size_t(uint8_t*, size_t)>& source, uint32_t* handle,
                        uint32_t pieceSize = 81920);
    IOReturn deleteObject(uint32_t handle);
    IOReturn cancel();

    uint16_t lastResponse() const { return lastResponse_; }

private:
    IOReturn fail(const CallResult& r, uint16_t response);

    UserClientConnection& c_;
    uint16_t lastResponse_ = 0x2000;
};

// The phone's strings are UTF-16 (surrogate pairs for what lies beyond the basic plane), up to
// their first NUL. Decoding refuses an odd byte count and an unpaired surrogate; encoding
// refuses text that is not UTF-8, and ends the units with the NUL.
std::optional<std::string> fromUnits(const std::vector<uint8_t>& bytes);
std::optional<std::vector<uint8_t>> toUnits(const std::string& text);

}  // namespace mtpclient
