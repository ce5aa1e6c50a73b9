// The one bounded parser of received CONN bytes, shared by every receiver
// (daemon, library, simulated phone). Nothing else reads raw wire bytes.
//
// A stream receiver works in two steps, as the framing requires:
//   1. read exactly 12 bytes, ConnProtParseHeader(bytes, 12, bufferSize, &h):
//      checks Signature, MessageLength >= 16 and <= the receiver's buffer;
//   2. read MessageLength - 12 more bytes after them,
//      ConnProtParseMessage(bytes, MessageLength, &view): checks that the
//      length is the fixed one of the MessageId / MessageType pair (DATA:
//      56 + DataLength) and returns a typed view.
//
// Accepted lengths per message id (MessageType in brackets):
//   id  name              request(1)  response(2)  indication(3)
//    1  SETMODE           24          24
//    2  VERSION           20          96
//    3  CONNECT           44          52
//    4  DISCONNECT        44          24
//    5  DATA              56+n        32
//    6  DEVICESCAN        20          24
//    7  DEVICEADD                                  488 or 476 (also type 0: empty form)
//    8  DEVICEREMOVE                               476        (also type 0: empty form)
//    9  GETDEVICEINFO     20          216
//   10  KEEPALIVE         20          24
//   11  HOST_ATTACHED     20          24
//   12  APP_ATTACHED                               272 or 336
//   13  DEVICE_ATTACHED                            16 or 488
//   20  CONNECTIONOPEN    116         36
//   21  CONNECTIONCLOSE   88          24
//   22  EXCHANGECONFIG    74          78
//   23  ACTIVATECONFIG    20          24
//  100  INFORMATIONDUMP   20
// A peer that does not handle a request answers with the 24-byte common
// response, so a 24-byte response is accepted for every request id.
//
// Threads: pure functions, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "conn/protocol_builder.h"

enum class ConnParseError {
    kNone = 0,
    kTruncated,              // fewer bytes than a header, or than MessageLength
    kBadSignature,           // the first four bytes are not "CONN"
    kLengthTooShort,         // MessageLength below 16: cannot hold a MessageType
    kLengthTooLarge,         // MessageLength above the receiver's buffer
    kUnknownMessageId,       // a MessageId this protocol does not have
    kUnexpectedMessageType,  // a MessageType this MessageId does not come in
    kBadLength,              // MessageLength is not the fixed length of the id/type pair
    kBadDataLength,          // DATA whose DataOffset is not 56 or whose DataLength disagrees
};

// A short English description, for log lines.
const char* ConnParseErrorText(ConnParseError error);

struct ConnHeaderView {
    uint32_t Signature = 0;
    uint32_t MessageId = 0;
    uint32_t MessageLength = 0;
};

// Checks the 12-byte header at `data` (`size` bytes available). On success
// `out` holds the header; on any error other than kTruncated `out` still holds
// the fields read, for the receiver's log line.
ConnParseError ConnProtParseHeader(const void* data, size_t size, size_t bufferCapacity, ConnHeaderView* out);

// A whole, validated message. It refers to the caller's bytes and is valid as
// long as they are.
class ConnMessageView {
public:
    uint32_t MessageId() const { return messageId_; }
    uint32_t MessageLength() const { return messageLength_; }
    uint32_t MessageType() const { return messageType_; }
    // RequestId of a request or response (the dump selector of INFORMATIONDUMP); 0 otherwise.
    uint32_t RequestId() const { return requestId_; }
    // Status of a response; CONN_STACK_STATUS_SUCCESS otherwise.
    _CONN_STACK_MESSAGE_STATUS Status() const { return status_; }
    bool IsRequest() const { return messageType_ == CONN_STACK_MSG_TYPE_REQUEST; }
    bool IsResponse() const { return messageType_ == CONN_STACK_MSG_TYPE_RESPONSE; }
    bool IsIndication() const { return messageType_ == CONN_STACK_MSG_TYPE_INDICATION; }
    // True for a 24-byte response to a request whose full response is longer:
    // only RequestId and Status are present.
    bool IsCommonResponseForm() const {
        return IsResponse() && messageLength_ == sizeof(__CONN_STACK_COMMON_RESPONSE);
    }

    const uint8_t* Bytes() const { return bytes_; }

    // Copies the message into a record. Bytes past MessageLength read as zero,
    // so a short form (476-byte DEVICEADD, 16-byte DEVICE_ATTACHED, 272-byte
    // APP_ATTACHED, 24-byte common response) reads its missing fields as 0.
    template <class Record>
    Record Read() const {
        static_assert(std::is_trivially_copyable_v<Record>);
        Record r;
        std::memset(&r, 0, sizeof r);
        std::memcpy(&r, bytes_, sizeof r < messageLength_ ? sizeof r : messageLength_);
        return r;
    }

    // DATA requests: the tunnelled bytes after the 56-byte head.
    const uint8_t* Payload() const { return bytes_ + payloadOffset_; }
    uint32_t PayloadLength() const { return payloadLength_; }

private:
    friend ConnParseError ConnProtParseMessage(const void*, size_t, ConnMessageView*);
    const uint8_t* bytes_ = nullptr;
    uint32_t messageId_ = 0;
    uint32_t messageLength_ = 0;
    uint32_t messageType_ = 0;
    uint32_t requestId_ = 0;
    _CONN_STACK_MESSAGE_STATUS status_ = CONN_STACK_STATUS_SUCCESS;
    uint32_t payloadOffset_ = 0;
    uint32_t payloadLength_ = 0;
};

// Parses one whole message: `size` bytes at `data`, which must hold at least
// MessageLength bytes (bytes after the message are ignored). Checks the header
// (without a buffer bound: that is step 1's job), the MessageType and the
// fixed length. On kUnknownMessageId, kUnexpectedMessageType and kBadLength
// the view still carries MessageId, MessageLength, MessageType and (when the
// message holds them) RequestId, so that a receiver can answer "not supported".
ConnParseError ConnProtParseMessage(const void* data, size_t size, ConnMessageView* out);

// Cuts whole messages out of a byte stream that arrives in pieces of any size
// (the bulk pipes of the USB link, or a test peer's socket). Bytes that do not
// start with "CONN" are dropped one at a time until a signature is found; this
// also drops the filler byte that may follow a USB batch. A header whose
// MessageLength is below 16 cannot be a message and is dropped the same way.
//
// Not thread-safe: one reader per stream, used by one thread.
class ConnStreamReader {
public:
    // `maxMessageSize`: the receiver's buffer; longer messages are refused.
    explicit ConnStreamReader(size_t maxMessageSize) : maxMessageSize_(maxMessageSize) {}

    void Append(const void* data, size_t size);

    // kNone: one whole, valid message in *out, valid until the next Append.
    // kTruncated: no whole message yet; append more bytes.
    // kLengthTooLarge: a header announced more than maxMessageSize bytes; its
    //   first byte was dropped and the stream resynchronises on the next call.
    // Any other error: a whole frame that the parser refused, already consumed;
    //   *out carries what the parser could read (to answer "not supported").
    ConnParseError Next(ConnMessageView* out);

    size_t Buffered() const { return buffer_.size() - start_; }
    uint64_t DroppedBytes() const { return dropped_; }

private:
    size_t maxMessageSize_;
    std::vector<uint8_t> buffer_;
    size_t start_ = 0;
    uint64_t dropped_ = 0;
};
