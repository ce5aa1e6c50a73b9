// The host side of the simulated bus's wire format: frame reader, frame writer and the parsers
// of the frames the bus sends. The bus side (phonesim) has its own.
//
// Frame (all integers little-endian):
//   offset 0  u32 length   bytes after this field (8 + payload); above 16 MiB: protocol error
//          4  u16 type
//          6  u16 dev      device number on the bus, 0 where none
//          8  u32 tag      chosen by the host per request and echoed; 0 in events
//         12  payload
//
// Payloads from the bus:
//   HELLO_DONE       u32 version
//   DEVICE_ADDED     u32 locationId, u8 speed, u8 bus, u8 port, u8 reserved, 18-byte device
//                    descriptor, u16 n, n bytes of configuration descriptor set
//   CONTROL_DONE     i32 status, IN data stage
//   BULK_DONE /
//   INTERRUPT_DONE   i32 status, u32 actual length, IN data
//   RESET_DONE       i32 status
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/usb/UsbTypes.h"

namespace usb::simbus {

enum FrameType : uint16_t {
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

inline constexpr uint32_t kVersion = 1;
inline constexpr size_t kHeaderSize = 12;
inline constexpr size_t kLengthAfterLengthField = 8;  // type + dev + tag
inline constexpr uint32_t kMaxFrameLength = 16u * 1024 * 1024;
// The most data one BULK (OUT) frame or one BULK_DONE frame can carry.
inline constexpr size_t kMaxTransferData = kMaxFrameLength - kLengthAfterLengthField - 8;
inline constexpr size_t kDeviceAddedFixedSize = 8 + 18 + 2;
static_assert(kDeviceAddedFixedSize == 28);

struct Frame {
    uint16_t type = 0;
    uint16_t dev = 0;
    uint32_t tag = 0;
    std::vector<uint8_t> payload;
};
// A frame as it lies in the reader: the payload views its bytes until the reader changes.
struct FrameView {
    uint16_t type = 0;
    uint16_t dev = 0;
    uint32_t tag = 0;
    std::span<const uint8_t> payload;
};
// The fixed part of a BULK_DONE / INTERRUPT_DONE frame: header, status and actual length.
inline constexpr size_t kTransferDoneHeadSize = kHeaderSize + 8;
static_assert(kTransferDoneHeadSize == 20);

// Cuts frames out of a byte stream delivered in pieces of any size.
class FrameReader {
public:
    enum class Result { Frame, NeedMore, Error };
    void append(const uint8_t* data, size_t size);
    // Room for `size` more bytes, to be filled by the caller (a socket read straight into the
    // reader, without a copy on the way); commit() then takes the `n` bytes written there.
    uint8_t* prepare(size_t size);
    void commit(size_t n) { end_ += n; }
    // The next whole frame, NeedMore, or Error (a length field below 8 or above the limit:
    // the stream cannot be trusted any more and the connection must be closed).
    Result next(Frame& frame);
    // The same without copying the payload out.
    Result nextView(FrameView& frame);
    size_t buffered() const { return end_ - start_; }
    // The bytes held (the start of a frame not yet whole), and dropping the first `n` of them.
    std::span<const uint8_t> held() const { return {buffer_.data() + start_, end_ - start_}; }
    void consume(size_t n) { start_ += n; }
    // How many bytes to read next so that the frame begun is whole and the fixed head of the
    // next one (`nextHead` bytes) is in too, and no more: the data of a large frame after it is
    // then still in the socket, for its reader to take straight to where it goes.
    size_t wanted(size_t nextHead) const;

private:
    void compact();

    std::vector<uint8_t> buffer_;  // bytes held: [start_, end_); the rest is room
    size_t start_ = 0;
    size_t end_ = 0;
};

// The 12-byte header of a frame with `payloadSize` bytes of payload.
std::vector<uint8_t> encodeHeader(uint16_t type, uint16_t dev, uint32_t tag, size_t payloadSize);
// A whole frame.
std::vector<uint8_t> encodeFrame(uint16_t type, uint16_t dev, uint32_t tag, std::span<const uint8_t> payload);
// The fixed part of a BULK / INTERRUPT request: endpoint, 3 reserved bytes, u32 length.
std::vector<uint8_t> encodeTransferHead(uint8_t endpoint, uint32_t length);
std::vector<uint8_t> encodeSetup(const UsbSetup& setup);

struct TransferDone {
    int32_t status = 0;
    uint32_t actualLength = 0;
    std::span<const uint8_t> data;  // into the frame's payload
};
struct ControlDone {
    int32_t status = 0;
    std::span<const uint8_t> data;
};

std::optional<UsbDeviceInfo> parseDeviceAdded(uint16_t dev, std::span<const uint8_t> payload);
// BULK_DONE / INTERRUPT_DONE; the data may not be longer than the actual length.
std::optional<TransferDone> parseTransferDone(std::span<const uint8_t> payload);
std::optional<ControlDone> parseControlDone(std::span<const uint8_t> payload);
// HELLO_DONE's version, RESET_DONE's status: one 32-bit value.
std::optional<int32_t> parseWord(std::span<const uint8_t> payload);

}  // namespace usb::simbus
