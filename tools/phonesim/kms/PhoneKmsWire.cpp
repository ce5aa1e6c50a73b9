#include "phonesim/kms/PhoneKmsWire.h"

#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <utility>

namespace phonesim::kms {

namespace {

QByteArray bigEndian32(quint32 v) {
    QByteArray b(4, '\0');
    qToBigEndian<quint32>(v, b.data());
    return b;
}

quint8 byteAt(QByteArrayView bytes, qsizetype at) {
    return quint8(bytes[at]);
}

qint32 int32At(QByteArrayView bytes, qsizetype at) {
    return qFromBigEndian<qint32>(bytes.data() + at);
}

}  // namespace

QByteArray typeName(quint8 type) {
    switch (type) {
        case kHeartBeat:
            return "heartbeat";
        case kChangeWorkingDevice:
            return "working-device";
        case kConfirmConnected:
            return "confirm-connected";
        case kHeartBeatResponse:
            return "heartbeat-response";
        case kMouse:
            return "mouse";
        case kKeyboard:
            return "keyboard";
        case kDataCommonRequest:
            return "data-common-request";
        case kDataCommonResponse:
            return "data-common-response";
        case kClipboardStart:
            return "clipboard-start";
        case kClipboardBuffer:
            return "clipboard-buffer";
        case kClipboardEnd:
            return "clipboard-end";
        case kFileStart:
            return "file-start";
        case kFileStatus:
            return "file-data";
        case kFileEnd:
            return "file-end";
        case kFileFailed:
            return "file-failed";
        case kFileSendCanceled:
            return "file-send-canceled";
        case kFileReceiveCanceled:
            return "file-receive-canceled";
        case kFileReceiverReady:
            return "file-receiver-ready";
        case kFileIsReceiverReady:
            return "file-is-receiver-ready";
        case kDisplayResolution:
            return "display-resolution";
        case kDeviceName:
            return "device-name";
        case kDisplayResolutionRequest:
            return "display-resolution-request";
        case kDeviceNameRequest:
            return "device-name-request";
        case kKeyExchange:
            return "key-exchange";
        case kEncrypted:
            return "encrypted";
        case kRequestStart:
            return "request-start";
        case kRequestBuffer:
            return "request-buffer";
        case kRequestEnd:
            return "request-end";
        case kResponseStart:
            return "response-start";
        case kResponseBuffer:
            return "response-buffer";
        case kResponseEnd:
            return "response-end";
        default:
            return "type-" + QByteArray::number(type, 16).rightJustified(2, '0');
    }
}

QByteArray packet(quint8 type, QByteArrayView payload) {
    if (payload.size() > kMaxPayloadSize) {
        return {};
    }
    QByteArray out(kHeaderSize, '\0');
    out[0] = char(kProtocolVersion);
    out[1] = char(type);
    qToBigEndian<quint16>(quint16(payload.size() + kHeaderSize), out.data() + 2);
    out.append(payload);
    return out;
}

QByteArray heartBeat() {
    return packet(kHeartBeat, QByteArray(1, '\x01'));
}

QByteArray confirmConnected() {
    return packet(kConfirmConnected, QByteArray(1, '\x01'));
}

QByteArray displayResolution(bool landscape, qint32 width, qint32 height) {
    QByteArray payload(1, landscape ? '\x01' : '\x00');
    payload += bigEndian32(quint32(width));
    payload += bigEndian32(quint32(height));
    return packet(kDisplayResolution, payload);
}

QByteArray keyExchange(QByteArrayView securityPacket) {
    return packet(kKeyExchange, securityPacket);
}

QByteArray encrypted(QByteArrayView record) {
    return packet(kEncrypted, record);
}

QByteArray clipboardStart(quint32 textLength) {
    return packet(kClipboardStart, bigEndian32(textLength));
}

QByteArray segmentStart(quint8 startType, quint32 requestId, quint64 textLength) {
    QByteArray payload = bigEndian32(requestId);
    QByteArray length(8, '\0');
    qToBigEndian<quint64>(textLength, length.data());
    return packet(startType, payload + length);
}

QList<QByteArray> segmentedText(quint8 startType, quint32 requestId, const QByteArray& text) {
    // The buffer and end types follow their start type by one and two.
    QList<QByteArray> out;
    out << (startType == kClipboardStart ? clipboardStart(quint32(text.size()))
                                         : segmentStart(startType, requestId, quint64(text.size())));
    for (qsizetype at = 0; at < text.size(); at += kSegmentSize) {
        out << packet(quint8(startType + 1), text.mid(at, kSegmentSize));
    }
    out << packet(quint8(startType + 2));
    return out;
}

const char* mouseEventName(quint8 code) {
    switch (code) {
        case 0:
            return "move";
        case 1:
            return "left-up";
        case 2:
            return "left-down";
        case 3:
            return "right-up";
        case 4:
            return "right-down";
        case 7:
            return "scroll-up";
        case 8:
            return "scroll-down";
        case 9:
            return "move-file-drag";
        case 10:
            return "file-drop";
        case 11:
            return "scroll-left";
        case 12:
            return "scroll-right";
        default:
            return nullptr;
    }
}

std::optional<MouseEvent> parseMouse(QByteArrayView payload) {
    if (payload.size() < 10) {
        return std::nullopt;
    }
    MouseEvent e;
    e.code = byteAt(payload, 1);
    e.x = int32At(payload, 2);
    e.y = int32At(payload, 6);
    return e;
}

std::optional<KeyEvent> parseKey(QByteArrayView payload) {
    if (payload.size() < 7 || byteAt(payload, 1) > 1 || byteAt(payload, 2) > 2) {
        return std::nullopt;
    }
    KeyEvent e;
    e.up = byteAt(payload, 1) == 1;
    e.encoding = byteAt(payload, 2);
    e.keyCode = qFromLittleEndian<quint32>(payload.data() + 3);
    return e;
}

std::optional<quint8> parseWorkingDevice(QByteArrayView payload) {
    if (payload.isEmpty() || byteAt(payload, 0) > 1) {
        return std::nullopt;
    }
    return byteAt(payload, 0);
}

std::optional<quint32> parseClipboardStart(QByteArrayView payload) {
    if (payload.size() < 4) {
        return std::nullopt;
    }
    return qFromBigEndian<quint32>(payload.data());
}

std::optional<SegmentStart> parseSegmentStart(QByteArrayView payload) {
    if (payload.size() < 12) {
        return std::nullopt;
    }
    return SegmentStart{qFromBigEndian<quint32>(payload.data()), qFromBigEndian<quint64>(payload.data() + 4)};
}

std::optional<DisplayResolution> parseDisplayResolution(QByteArrayView payload) {
    if (payload.size() < 9 || byteAt(payload, 0) > 1) {
        return std::nullopt;
    }
    return DisplayResolution{byteAt(payload, 0) == 1, int32At(payload, 1), int32At(payload, 5)};
}

std::optional<Packet> parseWholePacket(QByteArrayView bytes) {
    if (bytes.size() < kHeaderSize) {
        return std::nullopt;
    }
    const quint16 length = qFromBigEndian<quint16>(bytes.data() + 2);
    if (length < kHeaderSize || length != bytes.size()) {
        return std::nullopt;
    }
    return Packet{byteAt(bytes, 0), byteAt(bytes, 1), bytes.sliced(kHeaderSize).toByteArray()};
}

void PacketReader::append(QByteArrayView bytes) {
    if (start_ > 0 && start_ >= buffer_.size() / 2) {
        buffer_.remove(0, start_);
        start_ = 0;
    }
    buffer_.append(bytes);
}

void PacketReader::append(QByteArray&& bytes) {
    if (pending() == 0) {
        buffer_ = std::move(bytes);
        start_ = 0;
        return;
    }
    append(QByteArrayView(bytes));
}

qint64 PacketReader::readFrom(QIODevice& device, qsizetype most) {
    const qsizetype left = pending();
    const qsizetype want = std::min<qsizetype>(most, qsizetype(device.bytesAvailable()));
    if (want <= 0) {
        return 0;
    }
    // A new array, not the old one: payloads handed out by nextOfType may still be shared from it.
    QByteArray fresh(left + want, Qt::Uninitialized);
    std::memcpy(fresh.data(), buffer_.constData() + start_, size_t(left));
    const qint64 n = std::max<qint64>(device.read(fresh.data() + left, want), 0);
    fresh.resize(left + qsizetype(n));
    buffer_ = std::move(fresh);
    start_ = 0;
    return n;
}

PacketReader::Result PacketReader::next(Packet& out, int* badLength) {
    if (failed_) {
        return Result::BadLength;
    }
    if (pending() < kHeaderSize) {
        return Result::NeedMore;
    }
    const char* at = buffer_.constData() + start_;
    const quint16 length = qFromBigEndian<quint16>(at + 2);
    if (length < kHeaderSize) {
        failed_ = true;
        if (badLength) {
            *badLength = length;
        }
        return Result::BadLength;
    }
    if (pending() < length) {
        return Result::NeedMore;
    }
    out.version = quint8(at[0]);
    out.type = quint8(at[1]);
    out.payload = QByteArray(at + kHeaderSize, length - kHeaderSize);
    start_ += length;
    if (start_ == buffer_.size()) {
        buffer_.resize(0);  // keeps its room for the next read
        start_ = 0;
    }
    return Result::Packet;
}

bool PacketReader::nextOfType(quint8 type, QByteArrayView& payload) {
    if (failed_ || pending() < kHeaderSize) {
        return false;
    }
    const char* at = buffer_.constData() + start_;
    const quint16 length = qFromBigEndian<quint16>(at + 2);
    if (quint8(at[1]) != type || length < kHeaderSize || pending() < length) {
        return false;  // another type, a length for `next` to refuse, or not whole yet
    }
    payload = QByteArrayView(at + kHeaderSize, length - kHeaderSize);
    // The buffer stays as it is until the next append, so that `buffer()` still holds the payload.
    start_ += length;
    return true;
}

SegmentAssembly::Outcome SegmentAssembly::start(quint64 textLength) {
    const Outcome previous = open_ ? Outcome::Underflow : Outcome::None;
    open_ = true;
    length_ = textLength;
    text_.clear();
    return previous;
}

SegmentAssembly::Outcome SegmentAssembly::append(QByteArrayView piece) {
    if (!open_) {
        return Outcome::None;
    }
    if (quint64(text_.size()) + quint64(piece.size()) > length_) {
        open_ = false;
        text_.clear();
        return Outcome::Overflow;
    }
    text_.append(piece);
    if (quint64(text_.size()) == length_) {
        open_ = false;
        return Outcome::Complete;
    }
    return Outcome::None;
}

SegmentAssembly::Outcome SegmentAssembly::end() {
    if (!open_) {
        return Outcome::None;
    }
    open_ = false;
    text_.clear();
    return Outcome::Underflow;
}

}  // namespace phonesim::kms
