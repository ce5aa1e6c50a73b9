// The bus side of the simulated USB bus's wire format: reading the hosts' frames and writing
// the bus's. Kept apart from the host side's code on purpose, so that a fault in one cannot
// hide in the other.
//
// Frame: u32 length (bytes after this field, 8..16 MiB), u16 type, u16 dev, u32 tag, payload;
// little-endian. Host requests this side reads:
//   HELLO      u32 version
//   CONTROL    8-byte setup (bmRequestType, bRequest, wValue, wIndex, wLength), OUT data stage
//   BULK /
//   INTERRUPT  u8 endpoint, 3 reserved, u32 length (IN: most wanted; OUT: data length), OUT data
//   CANCEL, RESET  no payload
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace phonesim::usbbus {

enum : uint16_t {
    kHello = 1,
    kHelloDone = 2,
    kDeviceAdded = 3,
    kDeviceRemoved = 4,
    kControl = 5,
    kControlDone = 6,
    kBulk = 7,
    kBulkDone = 8,
    kInterrupt = 9,
    kInterruptDone = 10,
    kCancel = 11,
    kReset = 12,
    kResetDone = 13,
};

inline constexpr uint32_t kMaxLength = 16u * 1024 * 1024;
inline constexpr size_t kHeaderBytes = 12;
// The most IN data one BULK_DONE can carry: the limit less type/dev/tag and status/actual.
inline constexpr size_t kMaxDoneData = kMaxLength - 8 - 8;

// Status values on the bus.
enum : int32_t {
    kStatusOk = 0,
    kStatusIoError = -1,
    kStatusCancelled = -3,
    kStatusNoDevice = -4,
    kStatusStall = -9,
    kStatusOther = -99,
};

struct WireFrame {
    uint16_t type = 0;
    uint16_t dev = 0;
    uint32_t tag = 0;
    std::vector<uint8_t> payload;
};

// A frame as it lies in the reader's bytes: the payload is a view of them, valid until the
// reader is fed again, or for as long as `keep` is held.
struct WireFrameView {
    uint16_t type = 0;
    uint16_t dev = 0;
    uint32_t tag = 0;
    std::span<const uint8_t> payload;
    // The block the payload lies in. A device that stores OUT data later (a file written on
    // another thread) holds this instead of copying the bytes.
    std::shared_ptr<const void> keep;
};

// Cuts frames out of the bytes of one host connection.
//
// The bytes are read into blocks that the reader only ever appends to: a frame's bytes stay
// where they were read for as long as anyone holds its block. When a block has no room left
// the reader goes on in another, taking along only the part of a frame not yet whole. Blocks
// that nobody holds any more are reused, so that a steady stream touches no fresh memory.
class WireReader {
public:
    enum class Step { Frame, More, Bad };
    WireReader();
    void feed(const uint8_t* data, size_t size);
    // Room for `size` more bytes that the caller fills (a socket read straight into the reader,
    // so that a host's OUT data is not copied on its way to the device); commit() then takes
    // the `n` bytes written there.
    uint8_t* prepare(size_t size);
    void commit(size_t n) { end_ += n; }
    // Bad: a length below 8 or above 16 MiB; the connection is to be closed.
    Step take(WireFrame& frame);
    // The same without copying the payload out.
    Step takeView(WireFrameView& frame);

    // The size of the blocks that are reused; a frame larger than that gets a block of its own.
    static constexpr size_t kBlockBytes = 2u << 20;

    struct Block {
        std::unique_ptr<uint8_t[]> bytes;
        size_t size = 0;
    };
    struct Pool;

private:
    std::shared_ptr<Pool> pool_;
    std::shared_ptr<Block> block_;  // bytes held: [pos_, end_); before them, taken; after, room
    size_t pos_ = 0;
    size_t end_ = 0;
};

struct WireSetup {
    uint8_t requestType = 0;
    uint8_t request = 0;
    uint16_t value = 0;
    uint16_t index = 0;
    uint16_t length = 0;
    bool in() const { return (requestType & 0x80) != 0; }
};

struct ControlRequest {
    WireSetup setup;
    std::span<const uint8_t> data;  // OUT data stage
};
struct TransferRequest {
    uint8_t endpoint = 0;
    uint32_t length = 0;
    std::span<const uint8_t> data;  // OUT data
    bool in() const { return (endpoint & 0x80) != 0; }
};

// nullopt when the payload does not hold what the frame type needs.
std::optional<uint32_t> readHello(std::span<const uint8_t> payload);
std::optional<ControlRequest> readControl(std::span<const uint8_t> payload);
std::optional<TransferRequest> readTransfer(std::span<const uint8_t> payload);

// Appends one whole frame to `out`.
void writeFrame(std::vector<uint8_t>& out, uint16_t type, uint16_t dev, uint32_t tag,
                std::span<const uint8_t> payload);
// Appends a BULK_DONE / INTERRUPT_DONE frame (status, actual length, IN data).
void writeTransferDone(std::vector<uint8_t>& out, uint16_t type, uint16_t dev, uint32_t tag, int32_t status,
                       uint32_t actual, std::span<const uint8_t> data);
// The same with room for `size` bytes of IN data left for the caller to write: where they go.
// Valid until `out` changes again.
uint8_t* writeTransferDoneRoom(std::vector<uint8_t>& out, uint16_t type, uint16_t dev, uint32_t tag,
                               int32_t status, size_t size);
void writeControlDone(std::vector<uint8_t>& out, uint16_t dev, uint32_t tag, int32_t status,
                      std::span<const uint8_t> data);
void writeWord(std::vector<uint8_t>& out, uint16_t type, uint16_t dev, uint32_t tag, uint32_t word);

void put16(std::vector<uint8_t>& out, uint16_t v);
void put32(std::vector<uint8_t>& out, uint32_t v);

}  // namespace phonesim::usbbus
