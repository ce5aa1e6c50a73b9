// The user client's calls on a Unix-domain stream socket: one connection per user client, the
// client's calls and the server's replies in order, the event queue's entries pushed as they
// come. Every frame:
//
//   offset  size  field
//   0       4     length: bytes after this field (8 + payload), at most kMaxFrameLength
//   4       2     type (below)
//   6       2     reserved, 0
//   8       4     tag: chosen by the client per call and echoed in the reply; 0 in events
//   12      ...   payload
//
//   CALL     client -> server  u32 selector, u32 scalar input count, u32 scalar output count,
//                              u32 structure output size, u32 structure input size, then the
//                              scalar inputs (u64 each), then the structure input's bytes
//   REPLY    server -> client  u32 status, u32 scalar output count, u32 structure output bytes,
//                              then the scalar outputs (u64 each), then the output's bytes
//   REGISTER client -> server  none: create the event queue (a REPLY follows)
//   EVENT    server -> client  one queue entry (24 bytes)
//   CLOSE    client -> server  none: close the user client (a REPLY follows)
//   SETPROPS client -> server  the driver's properties to set, as setProperties takes them:
//                              u32 count (1 to 8), then per entry u16 key length (1 to 64),
//                              the key's bytes, i64 value (a REPLY with the status follows)
//
// All integers little-endian. A structure larger than the inline limit (4,096 bytes) is what a
// memory descriptor carries elsewhere: on this socket its bytes follow in the same frame, and
// the server hands it to the method as a descriptor. Any thread; no state.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kit {

enum : uint16_t {
    kWireCall = 1,
    kWireReply = 2,
    kWireRegister = 3,
    kWireEvent = 4,
    kWireClose = 5,
    kWireSetProperties = 6,
};

inline constexpr uint32_t kWireHeaderSize = 12;
inline constexpr uint32_t kMaxWireScalars = 16;
// A call's or a reply's structure: 16 MiB at most.
inline constexpr uint32_t kMaxWireStructure = 16u << 20;
inline constexpr uint32_t kMaxFrameLength = 8 + 20 + 8 * kMaxWireScalars + kMaxWireStructure;

struct WireHeader {
    uint32_t length = 0;
    uint16_t type = 0;
    uint32_t tag = 0;
};

struct WireCall {
    uint32_t selector = 0;
    std::vector<uint64_t> scalarInput;
    uint32_t scalarOutputCount = 0;
    uint32_t structureOutputSize = 0;
    std::vector<uint8_t> structureInput;
};

inline constexpr uint32_t kMaxWireProperties = 8;
inline constexpr uint32_t kMaxWirePropertyKey = 64;

// The numbers of a SETPROPS frame, in the order sent.
using WireProperties = std::vector<std::pair<std::string, int64_t>>;

struct WireReply {
    uint32_t status = 0;
    std::vector<uint64_t> scalarOutput;
    std::vector<uint8_t> structureOutput;
};

// A CALL or a REPLY as it lies in the received bytes: the structure is a view of them, valid as
// long as they are.
struct WireCallView {
    uint32_t selector = 0;
    uint32_t scalarInputCount = 0;
    uint64_t scalarInput[kMaxWireScalars] = {};
    uint32_t scalarOutputCount = 0;
    uint32_t structureOutputSize = 0;
    std::span<const uint8_t> structureInput;
};
struct WireReplyView {
    uint32_t status = 0;
    uint32_t scalarOutputCount = 0;
    uint64_t scalarOutput[kMaxWireScalars] = {};
    std::span<const uint8_t> structureOutput;
};

// The header at the start of `bytes`; nullopt for fewer than 12 bytes, a length below 8 or above
// kMaxFrameLength.
std::optional<WireHeader> decodeWireHeader(std::span<const uint8_t> bytes);
// A CALL's payload (the bytes after the header); nullopt when its counts or sizes are over the
// limits or disagree with the bytes present.
std::optional<WireCall> decodeWireCall(std::span<const uint8_t> payload);
std::optional<WireReply> decodeWireReply(std::span<const uint8_t> payload);
// The same checks without copying the structure out of `payload`.
std::optional<WireCallView> viewWireCall(std::span<const uint8_t> payload);
// A CALL's payload as two parts, so that a receiver can take its structure input into a buffer
// of its own: the head (the fixed fields, then the scalar inputs) and the structure input. The
// sizes of both from the head's first kWireCallFixedSize bytes (nullopt: fewer bytes, or counts
// or sizes over the limits), and the view over the two parts with the checks above.
inline constexpr size_t kWireCallFixedSize = 20;
struct WireCallParts {
    size_t headSize = 0;
    size_t structureInputSize = 0;
};
std::optional<WireCallParts> wireCallParts(std::span<const uint8_t> fixed);
std::optional<WireCallView> viewWireCall(std::span<const uint8_t> head,
                                         std::span<const uint8_t> structureInput);
std::optional<WireReplyView> viewWireReply(std::span<const uint8_t> payload);
// A SETPROPS payload; nullopt when a count or a key length is out of range or the bytes end early
// or run on.
std::optional<WireProperties> decodeWireProperties(std::span<const uint8_t> payload);

// A whole frame, header included.
std::vector<uint8_t> encodeWireFrame(uint16_t type, uint32_t tag, std::span<const uint8_t> payload = {});
std::vector<uint8_t> encodeWireCall(uint32_t tag, const WireCall& call);
std::vector<uint8_t> encodeWireReply(uint32_t tag, const WireReply& reply);
// The bulk paths send a structure from where it lies: a CALL's header, counts and scalars, to
// which the caller appends `structureInputSize` bytes of its own.
std::vector<uint8_t> encodeWireCallHead(uint32_t tag, uint32_t selector, std::span<const uint64_t> scalars,
                                        uint32_t scalarOutputCount, uint32_t structureOutputSize,
                                        uint32_t structureInputSize);
// The bytes of a REPLY before its structure, and those bytes written at `at` (which has room for
// them) for a structure of `structureBytes` that follows them.
constexpr size_t wireReplyHeadSize(uint32_t scalars) {
    return kWireHeaderSize + 12 + 8 * size_t(scalars);
}
void encodeWireReplyHead(uint8_t* at, uint32_t tag, uint32_t status, std::span<const uint64_t> scalars,
                         uint32_t structureBytes);
std::vector<uint8_t> encodeWireProperties(uint32_t tag, const WireProperties& properties);

// Where tluddrv puts its sockets: $XDG_RUNTIME_DIR/tluddrv, or /run/tluddrv for a system
// service (root without a runtime folder). Empty when neither applies.
std::string userClientSocketFolder();
// The socket of the driver at `locationId` in `folder`.
std::string userClientSocketPath(const std::string& folder, uint32_t locationId);

}  // namespace kit
