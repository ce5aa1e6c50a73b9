// MTP containers on the bulk and interrupt pipes, and their one bounded parser.
//
//   offset  size  field
//   0       4     ContainerLength (u32, header included; 0xFFFFFFFF: a data phase past 4 GiB)
//   4       2     ContainerType (1 command, 2 data, 3 response, 4 event)
//   6       2     Code (operation, response or event code)
//   8       4     TransactionID
//   12      4*n   parameters (n <= 5; events carry at most 3), or a data container's payload
//
// All little-endian. The structures below hold the fields in host order; the functions convert.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace mtp {

enum : uint16_t {
    kContainerCommand = 1,
    kContainerData = 2,
    kContainerResponse = 3,
    kContainerEvent = 4,
};

// The operation codes the driver sends.
inline constexpr uint16_t kOpGetDeviceInfo = 0x1001;
inline constexpr uint16_t kOpOpenSession = 0x1002;
inline constexpr uint16_t kOpCloseSession = 0x1003;
inline constexpr uint16_t kOpGetStorageIDs = 0x1004;
inline constexpr uint16_t kOpGetStorageInfo = 0x1005;
inline constexpr uint16_t kOpGetNumObjects = 0x1006;
inline constexpr uint16_t kOpGetObjectHandles = 0x1007;
inline constexpr uint16_t kOpGetObjectInfo = 0x1008;
inline constexpr uint16_t kOpGetObject = 0x1009;
inline constexpr uint16_t kOpDeleteObject = 0x100B;
inline constexpr uint16_t kOpSendObjectInfo = 0x100C;
inline constexpr uint16_t kOpSendObject = 0x100D;
inline constexpr uint16_t kOpGetDevicePropDesc = 0x1014;
inline constexpr uint16_t kOpGetDevicePropValue = 0x1015;
inline constexpr uint16_t kOpSetDevicePropValue = 0x1016;
inline constexpr uint16_t kOpGetObjectPropsSupported = 0x9801;
inline constexpr uint16_t kOpGetObjectPropDesc = 0x9802;
inline constexpr uint16_t kOpGetObjectPropValue = 0x9803;
inline constexpr uint16_t kOpSetObjectPropValue = 0x9804;
inline constexpr uint16_t kOpGetObjectPropList = 0x9805;
inline constexpr uint16_t kOpSetObjectPropList = 0x9806;
inline constexpr uint16_t kOpSendObjectPropList = 0x9808;
inline constexpr uint16_t kOpGetObjectReferences = 0x9810;
inline constexpr uint16_t kOpSetObjectReferences = 0x9811;

inline constexpr uint16_t kResponseUndefined = 0x2000;
inline constexpr uint16_t kResponseOK = 0x2001;
inline constexpr uint16_t kResponseTransactionCancelled = 0x201F;
inline constexpr uint16_t kCancelCode = 0x4001;
inline constexpr size_t kHeaderSize = 12;
inline constexpr size_t kMaxParams = 5;
inline constexpr size_t kEventSize = 24;

#pragma pack(push, 1)
struct _USB_MTP_HEADER {
    uint32_t length;
    uint16_t type;
    uint16_t code;
    uint32_t transactionID;
};
struct _USB_MTP_COMMAND {
    _USB_MTP_HEADER header;
    uint32_t params[kMaxParams];
};
struct _USB_MTP_EVENT {
    uint32_t length;
    uint16_t type;
    uint16_t eventCode;
    uint32_t transactionID;
    uint32_t params[3];
};
#pragma pack(pop)
static_assert(sizeof(_USB_MTP_HEADER) == 12);
static_assert(offsetof(_USB_MTP_HEADER, type) == 4 && offsetof(_USB_MTP_HEADER, code) == 6 &&
              offsetof(_USB_MTP_HEADER, transactionID) == 8);
static_assert(sizeof(_USB_MTP_COMMAND) == 32);
static_assert(sizeof(_USB_MTP_EVENT) == kEventSize);
static_assert(offsetof(_USB_MTP_EVENT, eventCode) == 6 && offsetof(_USB_MTP_EVENT, params) == 12);

// The wire bytes of a header.
std::array<uint8_t, kHeaderSize> encodeHeader(const _USB_MTP_HEADER& header);
// A command or response container: header and the first `count` parameters (at most 5);
// its length field says 12 + 4 * count.
std::vector<uint8_t> encodeCommand(const _USB_MTP_COMMAND& command, size_t count);

// The header at the start of `bytes`; nullopt when fewer than 12 bytes are there.
std::optional<_USB_MTP_HEADER> parseHeader(std::span<const uint8_t> bytes);

// A whole response container: its code, transaction and parameters as the driver keeps them.
struct ParsedResponse {
    _USB_MTP_HEADER header{};
    uint32_t params[kMaxParams] = {};
    uint32_t numParams = 0;
};
enum class ResponseError { None, NotAResponse, TooShort, TooLong, Truncated };
// Reads a response container from `bytes`: a length below 12 or above 132 is refused as too
// long (the parameter bytes do not fit), fewer bytes than the length as truncated; up to five
// whole parameters are kept, the rest of the bytes are dropped.
ResponseError parseResponse(std::span<const uint8_t> bytes, ParsedResponse& out);

// An event from the interrupt pipe: the bytes received, cut or zero-filled to 24 so that a
// short event never carries another event's parameters. nullopt when fewer than 12 bytes came.
std::optional<_USB_MTP_EVENT> parseEvent(std::span<const uint8_t> bytes);
std::array<uint8_t, kEventSize> encodeEvent(const _USB_MTP_EVENT& event);

}  // namespace mtp
