// The phone's reading and writing of the keyboard/mouse channel's binary messages, written from
// what the phone sends and expects on the wire. It shares nothing with the computer's side, so a
// fault in one encoder cannot hide behind the same fault in the other's decoder.
//
// Every message is one packet:
//
//   offset  width  field
//   0       u8     protocol version (3 when the phone builds one; not examined on receipt)
//   1       u8     message type (MessageType below)
//   2       u16 BE total length, header included: payload length + 4 (4..65535)
//   4       ...    payload, laid out per type
//
// Multi-byte payload numbers are big-endian, except the keyboard key code, which is
// little-endian. Data-common JSON texts and the clipboard text travel in start / buffer / end
// streams whose buffers carry at most 512 bytes each.
//
// Threads: plain functions and values; a PacketReader is used by one thread.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

namespace phonesim::kms {

inline constexpr quint8 kProtocolVersion = 3;
inline constexpr int kHeaderSize = 4;
inline constexpr int kMaxPacketSize = 65535;
inline constexpr int kMaxPayloadSize = kMaxPacketSize - kHeaderSize;
// The largest piece of a segmented text in one buffer message.
inline constexpr int kSegmentSize = 512;

// The phone's ports as the computer addresses them.
inline constexpr quint16 kMainPort = 30830;
inline constexpr quint16 kFilePort = 30831;
inline constexpr quint16 kPointerPort = 30829;  // UDP, Wi-Fi only

enum MessageType : quint8 {
    kHeartBeat = 0x01,
    kChangeWorkingDevice = 0x03,
    kConfirmConnected = 0x04,
    kHeartBeatResponse = 0x05,
    kMouse = 0x14,
    kKeyboard = 0x15,
    kDataCommonRequest = 0x1E,
    kDataCommonResponse = 0x1F,
    kClipboardStart = 0x20,
    kClipboardBuffer = 0x21,
    kClipboardEnd = 0x22,
    kFileStart = 0x28,
    kFileStatus = 0x29,
    kFileEnd = 0x2A,
    kFileFailed = 0x2B,
    kFileSendCanceled = 0x2C,
    kFileReceiveCanceled = 0x2D,
    kFileReceiverReady = 0x2E,
    kFileIsReceiverReady = 0x2F,
    kDisplayResolution = 0x33,
    kDeviceName = 0x34,
    kDisplayResolutionRequest = 0x35,
    kDeviceNameRequest = 0x36,
    kKeyExchange = 0x5A,
    kEncrypted = 0x5B,
    kRequestStart = 0x64,
    kRequestBuffer = 0x65,
    kRequestEnd = 0x66,
    kResponseStart = 0x67,
    kResponseBuffer = 0x68,
    kResponseEnd = 0x69,
};

// A short lower-case name of a type for the phone's records ("mouse", "request-start", ...);
// "type-XX" for a type the channel does not define.
QByteArray typeName(quint8 type);

struct Packet {
    quint8 version = kProtocolVersion;
    quint8 type = 0;
    QByteArray payload;
};

// One packet of `type` around `payload` (at most kMaxPayloadSize bytes; longer is refused with an
// empty result, never cut to 16 bits).
QByteArray packet(quint8 type, QByteArrayView payload = {});

QByteArray heartBeat();
QByteArray confirmConnected();
QByteArray displayResolution(bool landscape, qint32 width, qint32 height);
QByteArray keyExchange(QByteArrayView securityPacket);
QByteArray encrypted(QByteArrayView record);
QByteArray clipboardStart(quint32 textLength);
QByteArray segmentStart(quint8 startType, quint32 requestId, quint64 textLength);

// The messages that carry one text: start, buffers of at most kSegmentSize bytes, end.
// `startType` is kRequestStart, kResponseStart (with `requestId`) or kClipboardStart.
QList<QByteArray> segmentedText(quint8 startType, quint32 requestId, const QByteArray& text);

// Payload decoders. Each refuses (nullopt) a payload shorter than the type's fixed fields or an
// index outside its list; bytes beyond the fixed fields are ignored.
struct MouseEvent {
    quint8 code = 0;  // event code: 0 move, 1 left up, 2 left down, ...
    qint32 x = 0;
    qint32 y = 0;
};
std::optional<MouseEvent> parseMouse(QByteArrayView payload);
// The event's name in the records ("move", "left-down", ...), or nullptr for a code outside
// the table (5 and 6 are not used).
const char* mouseEventName(quint8 code);

struct KeyEvent {
    bool up = false;      // action 0 down, 1 up
    quint8 encoding = 0;  // 0 scan code, 1 UTF-8, 2 ASCII
    quint32 keyCode = 0;  // from its little-endian field
};
std::optional<KeyEvent> parseKey(QByteArrayView payload);

// 0 the computer has the input focus, 1 the phone has it.
std::optional<quint8> parseWorkingDevice(QByteArrayView payload);
std::optional<quint32> parseClipboardStart(QByteArrayView payload);

struct SegmentStart {
    quint32 requestId = 0;
    quint64 textLength = 0;
};
std::optional<SegmentStart> parseSegmentStart(QByteArrayView payload);

struct DisplayResolution {
    bool landscape = false;
    qint32 width = 0;
    qint32 height = 0;
};
std::optional<DisplayResolution> parseDisplayResolution(QByteArrayView payload);

// A whole packet from `bytes` (a decrypted plaintext or a datagram): nullopt unless the bytes
// hold a header whose length field (4 or more) is exactly their size.
std::optional<Packet> parseWholePacket(QByteArrayView bytes);

// Cuts a TCP byte stream into packets. Bytes may arrive in any pieces; a packet is handed out
// once all its bytes are there, and never read past what arrived. A length field below 4 leaves
// the stream without a point to resynchronise on: the reader reports it and stays failed.
class PacketReader {
public:
    enum class Result { NeedMore, Packet, BadLength };

    void append(QByteArrayView bytes);
    // As above; when nothing is pending the array itself becomes the buffer, without a copy.
    void append(QByteArray&& bytes);
    // Reads at most `most` bytes from `device` into a new buffer behind the bytes still pending
    // (part of one packet at most, once the whole ones are taken); the bytes read. Each read is
    // then an array of about one size, which the allocator hands out again once whoever shares
    // the old one is done with it, not one as large as the device's backlog, mapped afresh and
    // faulted in page by page.
    qint64 readFrom(QIODevice& device, qsizetype most);
    // The next packet into `out`; on BadLength `badLength` gets the length field.
    Result next(Packet& out, int* badLength = nullptr);
    // When the next whole packet is of `type`: its payload, where it lies in the buffer (valid
    // until the next call), and true; otherwise false and nothing is taken.
    bool nextOfType(quint8 type, QByteArrayView& payload);
    // Bytes that arrived but are not yet a whole packet.
    qsizetype pending() const { return buffer_.size() - start_; }
    // The array the payloads handed out by nextOfType lie in: a copy of it (shared, not copied)
    // keeps them readable after the reader has moved on.
    const QByteArray& buffer() const { return buffer_; }

private:
    // Packets handed out move `start_` on; the bytes before it are dropped only when they are at
    // least half the buffer, so a read that brings many small packets is not moved once per packet.
    QByteArray buffer_;
    qsizetype start_ = 0;
    bool failed_ = false;
};

// The reassembly of one segmented text on the phone: a start announces its length, buffers
// append, and the text is complete when exactly that many bytes have arrived.
class SegmentAssembly {
public:
    enum class Outcome { None, Complete, Overflow, Underflow };

    // Opens a new text; an unfinished one of this stream is closed first (Underflow).
    Outcome start(quint64 textLength);
    // Adds one buffer; Complete when it brings the text to exactly its length, Overflow past it
    // (the piece is not kept and the text is dropped). None without an open text.
    Outcome append(QByteArrayView piece);
    // The end message: Underflow when the text was open and not complete.
    Outcome end();
    // The last completed text.
    const QByteArray& text() const { return text_; }
    bool isOpen() const { return open_; }

private:
    bool open_ = false;
    quint64 length_ = 0;
    QByteArray text_;
};

}  // namespace phonesim::kms
