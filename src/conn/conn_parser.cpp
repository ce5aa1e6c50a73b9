// The bounded CONN parser.
#include "conn/conn_parser.h"

namespace {

// Fixed lengths of one message id; 0 where the id does not come in that type.
// `second` holds an alternative accepted length (0 when none).
struct Lengths {
    uint32_t request;
    uint32_t response;
    uint32_t indication;
    uint32_t indicationAlt;
};

bool LookUp(uint32_t messageId, Lengths* out) {
    switch (messageId) {
        case CONN_STACK_MSG_SETMODE:
            *out = {24, 24, 0, 0};
            return true;
        case CONN_STACK_MSG_VERSION:
            *out = {20, 96, 0, 0};
            return true;
        case CONN_STACK_MSG_CONNECT:
            *out = {44, 52, 0, 0};
            return true;
        case CONN_STACK_MSG_DISCONNECT:
            *out = {44, 24, 0, 0};
            return true;
        case CONN_STACK_MSG_DATA:
            *out = {CONN_STACK_DATA_HEAD_SIZE, 32, 0, 0};
            return true;
        case CONN_STACK_MSG_DEVICESCAN:
            *out = {20, 24, 0, 0};
            return true;
        case CONN_STACK_MSG_DEVICEADD:
            *out = {0, 0, 488, CONN_STACK_DEVICEADD_SHORT_SIZE};
            return true;
        case CONN_STACK_MSG_DEVICEREMOVE:
            *out = {0, 0, 476, 0};
            return true;
        case CONN_STACK_MSG_GETDEVICEINFO:
            *out = {20, 216, 0, 0};
            return true;
        case CONN_STACK_MSG_KEEPALIVE:
            *out = {20, 24, 0, 0};
            return true;
        case CONN_STACK_MSG_HOST_ATTACHED:
            *out = {20, 24, 0, 0};
            return true;
        case CONN_STACK_MSG_APP_ATTACHED:
            *out = {0, 0, 336, CONN_STACK_APP_ATTACHED_SHORT_SIZE};
            return true;
        case CONN_STACK_MSG_DEVICE_ATTACHED:
            *out = {0, 0, 488, 16};
            return true;
        case CONN_STACK_MSG_CONNECTIONOPEN:
            *out = {116, 36, 0, 0};
            return true;
        case CONN_STACK_MSG_CONNECTIONCLOSE:
            *out = {88, 24, 0, 0};
            return true;
        case CONN_STACK_MSG_EXCHANGECONFIG:
            *out = {74, 78, 0, 0};
            return true;
        case CONN_STACK_MSG_ACTIVATECONFIG:
            *out = {20, 24, 0, 0};
            return true;
        case CONN_STACK_MSG_INFORMATIONDUMP:
            *out = {20, 0, 0, 0};
            return true;
        default:
            return false;
    }
}

}  // namespace

const char* ConnParseErrorText(ConnParseError error) {
    switch (error) {
        case ConnParseError::kNone:
            return "no error";
        case ConnParseError::kTruncated:
            return "fewer bytes than the message needs";
        case ConnParseError::kBadSignature:
            return "signature mismatched";
        case ConnParseError::kLengthTooShort:
            return "MessageLength is too short to parse";
        case ConnParseError::kLengthTooLarge:
            return "MessageLength is too large";
        case ConnParseError::kUnknownMessageId:
            return "unknown MessageId";
        case ConnParseError::kUnexpectedMessageType:
            return "MessageType not valid for this MessageId";
        case ConnParseError::kBadLength:
            return "MessageLength not valid for this message";
        case ConnParseError::kBadDataLength:
            return "DATA offset or length inconsistent";
    }
    return "unknown parse error";
}

ConnParseError ConnProtParseHeader(const void* data, size_t size, size_t bufferCapacity,
                                   ConnHeaderView* out) {
    ConnHeaderView h;
    if (!data || size < CONN_STACK_HEADER_SIZE) {
        if (out)
            *out = h;
        return ConnParseError::kTruncated;
    }
    const auto* p = static_cast<const uint8_t*>(data);
    h.Signature = ConnProtLoadU32(p + offsetof(_CONN_STACK_HEADER, Signature));
    h.MessageId = ConnProtLoadU32(p + offsetof(_CONN_STACK_HEADER, MessageId));
    h.MessageLength = ConnProtLoadU32(p + offsetof(_CONN_STACK_HEADER, MessageLength));
    if (out)
        *out = h;
    if (h.Signature != CONN_STACK_SIGNATURE)
        return ConnParseError::kBadSignature;
    if (h.MessageLength < CONN_STACK_MIN_MESSAGE_SIZE)
        return ConnParseError::kLengthTooShort;
    if (h.MessageLength > bufferCapacity)
        return ConnParseError::kLengthTooLarge;
    return ConnParseError::kNone;
}

ConnParseError ConnProtParseMessage(const void* data, size_t size, ConnMessageView* out) {
    ConnMessageView v;
    if (out)
        *out = v;
    ConnHeaderView h;
    ConnParseError e = ConnProtParseHeader(data, size, SIZE_MAX, &h);
    if (e != ConnParseError::kNone)
        return e;
    if (h.MessageLength > size)
        return ConnParseError::kTruncated;

    const auto* p = static_cast<const uint8_t*>(data);
    v.bytes_ = p;
    v.messageId_ = h.MessageId;
    v.messageLength_ = h.MessageLength;
    v.messageType_ = ConnProtLoadU32(p + offsetof(_CONN_STACK_COMMON_REQUEST, MessageType));
    const bool carriesRequestId =
        v.messageType_ == CONN_STACK_MSG_TYPE_REQUEST || v.messageType_ == CONN_STACK_MSG_TYPE_RESPONSE;
    if (carriesRequestId && h.MessageLength >= sizeof(_CONN_STACK_COMMON_REQUEST))
        v.requestId_ = ConnProtLoadU32(p + offsetof(_CONN_STACK_COMMON_REQUEST, RequestId));
    if (v.messageType_ == CONN_STACK_MSG_TYPE_RESPONSE &&
        h.MessageLength >= sizeof(__CONN_STACK_COMMON_RESPONSE))
        v.status_ = static_cast<_CONN_STACK_MESSAGE_STATUS>(
            ConnProtLoadU32(p + offsetof(__CONN_STACK_COMMON_RESPONSE, Status)));
    if (out)
        *out = v;

    Lengths lengths;
    if (!LookUp(h.MessageId, &lengths)) {
        // Unknown to us; a 24-byte response to it is still a well-formed "not
        // supported" answer, but nobody waits for it by this id.
        return ConnParseError::kUnknownMessageId;
    }

    const uint32_t len = h.MessageLength;
    switch (v.messageType_) {
        case CONN_STACK_MSG_TYPE_REQUEST:
            if (lengths.request == 0)
                return ConnParseError::kUnexpectedMessageType;
            if (h.MessageId == CONN_STACK_MSG_DATA) {
                if (len < CONN_STACK_DATA_HEAD_SIZE)
                    return ConnParseError::kBadLength;
                uint32_t offset = ConnProtLoadU32(p + offsetof(_CONN_STACK_DATA_REQ, DataOffset));
                uint32_t dataLength = ConnProtLoadU32(p + offsetof(_CONN_STACK_DATA_REQ, DataLength));
                if (offset != CONN_STACK_DATA_HEAD_SIZE || dataLength != len - CONN_STACK_DATA_HEAD_SIZE)
                    return ConnParseError::kBadDataLength;
                v.payloadOffset_ = CONN_STACK_DATA_HEAD_SIZE;
                v.payloadLength_ = dataLength;
                break;
            }
            if (len != lengths.request)
                return ConnParseError::kBadLength;
            break;
        case CONN_STACK_MSG_TYPE_RESPONSE:
            if (lengths.response == 0)
                return ConnParseError::kUnexpectedMessageType;
            if (len != lengths.response && len != sizeof(__CONN_STACK_COMMON_RESPONSE))
                return ConnParseError::kBadLength;
            break;
        case CONN_STACK_MSG_TYPE_NONE:
            // Only the empty end-of-scan DEVICEADD and the empty DEVICEREMOVE.
            if (h.MessageId != CONN_STACK_MSG_DEVICEADD && h.MessageId != CONN_STACK_MSG_DEVICEREMOVE)
                return ConnParseError::kUnexpectedMessageType;
            [[fallthrough]];
        case CONN_STACK_MSG_TYPE_INDICATION:
            if (lengths.indication == 0)
                return ConnParseError::kUnexpectedMessageType;
            if (len != lengths.indication && (lengths.indicationAlt == 0 || len != lengths.indicationAlt))
                return ConnParseError::kBadLength;
            break;
        default:
            return ConnParseError::kUnexpectedMessageType;
    }
    if (out)
        *out = v;
    return ConnParseError::kNone;
}

void ConnStreamReader::Append(const void* data, size_t size) {
    if (!data || size == 0)
        return;
    // Compact before growing so the buffer stays about one message long.
    if (start_ > 0 && start_ >= buffer_.size() / 2) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
    const auto* p = static_cast<const uint8_t*>(data);
    buffer_.insert(buffer_.end(), p, p + size);
}

ConnParseError ConnStreamReader::Next(ConnMessageView* out) {
    for (;;) {
        const size_t available = buffer_.size() - start_;
        const uint8_t* p = buffer_.data() + start_;
        if (available < sizeof(uint32_t))
            return ConnParseError::kTruncated;
        if (ConnProtLoadU32(p) != CONN_STACK_SIGNATURE) {
            ++start_;
            ++dropped_;
            continue;
        }
        if (available < CONN_STACK_HEADER_SIZE)
            return ConnParseError::kTruncated;
        ConnHeaderView header;
        ConnParseError e = ConnProtParseHeader(p, available, maxMessageSize_, &header);
        if (e == ConnParseError::kLengthTooShort) {
            ++start_;
            ++dropped_;
            continue;
        }
        if (e == ConnParseError::kLengthTooLarge) {
            ++start_;
            ++dropped_;
            return e;
        }
        if (available < header.MessageLength)
            return ConnParseError::kTruncated;
        e = ConnProtParseMessage(p, header.MessageLength, out);
        start_ += header.MessageLength;
        return e;
    }
}
