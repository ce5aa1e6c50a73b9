// The binary messages of the keyboard/mouse channel (KMS): a 4-byte header and a payload whose
// layout depends on the type byte. The same packets travel on the main and file connections, as
// UDP datagrams on Wi-Fi, and as the plaintext inside an encrypted message.
//
//   offset  width  field
//   0       u8     protocol version (3 when built; not examined on receipt)
//   1       u8     message type
//   2       u16    total length, big-endian, header included (payload + 4)
//   4       ...    payload
//
// Every multi-byte field is big-endian except the keyboard key code, which is little-endian.
// Parsing is bounded: a packet whose length field is below 4 or differs from the bytes handed in,
// and a fixed-layout payload that is too short or holds an index outside its list, are refused
// (null), never read past. A message whose packet would pass 65,535 bytes serialises to nothing.
//
// Threads: a message is used by one thread at a time; the registry is filled once, before the
// first lookup, and only read afterwards.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

class KMSMessage {
public:
    static constexpr quint8 kProtocolVersion = 3;
    static constexpr int kHeaderLength = 4;
    static constexpr int kMaxPacketLength = 65535;
    static constexpr int kMaxPayloadLength = kMaxPacketLength - kHeaderLength;

    virtual ~KMSMessage() = default;

    // A message of an unregistered type: keeps its type byte, has no payload properties.
    explicit KMSMessage(quint8 messageType = 0);

    quint8 protocolVersion() const { return protocolVersion_; }
    void setProtocolVersion(quint8 version) { protocolVersion_ = version; }
    quint8 messageType() const { return messageType_; }
    // The total length of the last serialised or parsed packet (0 before either).
    int length() const { return length_; }

    // The serialised packet; empty when the payload would not fit the 16-bit length.
    QByteArray data() const;
    // The packet to write on a connection, logged under `writer` ("KMS WRITE") when the message
    // is logged; empty, and the refusal logged, when it would not fit a packet.
    QByteArray dataToWrite(const char* writer) const;
    // The received packet, for messages built by parsing.
    const QByteArray& originalData() const { return originalData_; }

    virtual QByteArray payloadData() const { return {}; }
    // Fills the properties from a payload; false when the payload cannot be mapped.
    virtual bool setPropertiesWithPayloadData(const QByteArray&) { return true; }
    // Whether reads and writes of this message reach the log.
    virtual bool shouldLogMessage() const { return true; }
    virtual QString className() const { return QStringLiteral("KMSMessage"); }
    // The log text: class, type and length only. Payloads (keys, clipboard text, file data,
    // phone identifiers) never reach the log.
    QString description() const;

    // The total length a header announces (bytes 2-3), or -1 when it is below the header's own 4.
    static int packetLengthFromHeader(const char* header);

    // The message of the registered class for the packet's type byte, filled from one complete
    // packet; null when the packet is refused (see above).
    static std::shared_ptr<KMSMessage> kmsMessageWithData(const QByteArray& packet);

    using Factory = std::function<std::shared_ptr<KMSMessage>()>;
    // Registers a class for a type byte (explicit list, see KMSMessages.cpp).
    static void registerMessageClass(quint8 messageType, const QString& className, Factory factory);
    // The class name registered for a type byte, or "KMSMessage".
    static QString classNameForMessageType(quint8 messageType);

protected:
    mutable int length_ = 0;

private:
    bool initWithData(const QByteArray& packet);

    quint8 protocolVersion_ = kProtocolVersion;
    quint8 messageType_ = 0;
    QByteArray originalData_;
};

// Big-endian and little-endian field helpers of the payload layouts.
namespace KMSBytes {
void appendU32BE(QByteArray& out, quint32 value);
void appendU64BE(QByteArray& out, quint64 value);
void appendU32LE(QByteArray& out, quint32 value);
quint32 readU32BE(const QByteArray& in, int offset);
quint64 readU64BE(const QByteArray& in, int offset);
quint32 readU32LE(const QByteArray& in, int offset);
}  // namespace KMSBytes
