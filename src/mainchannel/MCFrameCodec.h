// The main channel's frame, in both directions:
//
//   offset  size  field
//   0       4     payload length N, unsigned, big-endian
//   4       4     sid, unsigned, big-endian (the desktop numbers its frames from 1)
//   8       N     payload: UTF-8 JSON text, or after pairing its AES-256-CBC ciphertext
//
// `MCFrameReader` assembles frames from bytes as they arrive, bounded by a
// maximum payload length; `MCFrameCodec` turns payloads into messages and back.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

class CryptoppUtil;
class MCMessage;

inline constexpr int kMCFrameHeaderLength = 8;
inline constexpr int kMCFrameLengthOffset = 0;
inline constexpr int kMCFrameSidOffset = 4;
static_assert(kMCFrameSidOffset + 4 == kMCFrameHeaderLength);
// The largest payload accepted from the phone: 32 MiB. A 1 MiB clipboard text
// grows by JSON escaping (up to six bytes per character) and padding; 32 MiB
// leaves room for that and refuses lengths that could only exhaust memory.
inline constexpr quint32 kMCMaxFrameLength = 32u * 1024u * 1024u;

struct MCFrame {
    quint32 sid = 0;
    QByteArray payload;
};

class MCFrameReader {
public:
    explicit MCFrameReader(quint32 maxPayloadLength = kMCMaxFrameLength)
        : maxPayloadLength_(maxPayloadLength) {}

    void append(const QByteArray& bytes) { buffer_.append(bytes); }
    // The next complete frame, or nothing while bytes are missing. After a
    // length above the maximum, `failed()` is true and no frame comes any more.
    std::optional<MCFrame> next();
    bool failed() const { return failed_; }
    quint32 failedLength() const { return failedLength_; }
    qsizetype bufferedBytes() const { return buffer_.size(); }

private:
    QByteArray buffer_;
    quint32 maxPayloadLength_;
    bool failed_ = false;
    quint32 failedLength_ = 0;
};

class MCFrameCodec {
public:
    static QByteArray frame(quint32 sid, const QByteArray& payload);
    // True when the payload is not a UTF-8 JSON text.
    static bool checkMsgEncryptedWithData(const QByteArray& payload);

    // A received payload as a message, or null with the reason (for the log).
    // Before pairing only JSON text is read. After pairing a ciphertext is
    // decrypted; a plain JSON text is accepted only for the heartbeat messages
    // that travel plain, any other plain message is refused.
    static std::shared_ptr<MCMessage> messageWithPayload(const QByteArray& payload,
                                                         bool authenticationComplete,
                                                         const CryptoppUtil& crypto, bool* wasEncrypted,
                                                         QString* reason);
    // Whether a message travels plain after pairing (the heartbeat).
    static bool isPlainAfterPairing(const QString& type, const QString& messageName);
    // Whether a decoded message is handled in the given pairing state. Until
    // pairing completes only the phone's pairing answers are: a peer that has
    // not paired reaches nothing else (clipboard, notifications, the app's end).
    static bool isHandledInPairingState(const QString& type, const QString& messageName,
                                        bool authenticationComplete);
};
