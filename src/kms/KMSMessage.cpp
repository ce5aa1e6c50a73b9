#include "kms/KMSMessage.h"

#include "foundation/VynDeskLogger.h"

#include <QMap>
#include <mutex>

#include "kms/KMSMessages.h"

namespace {

struct RegistryEntry {
    QString className;
    KMSMessage::Factory create;
};

// Type byte -> class. Filled once by registerKMSMessages; read-only afterwards.
QMap<quint8, RegistryEntry>& registry() {
    static QMap<quint8, RegistryEntry> entries;
    return entries;
}

}  // namespace

namespace KMSBytes {

void appendU32BE(QByteArray& out, quint32 v) {
    out.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
}

void appendU64BE(QByteArray& out, quint64 v) {
    appendU32BE(out, quint32(v >> 32));
    appendU32BE(out, quint32(v));
}

void appendU32LE(QByteArray& out, quint32 v) {
    out.append(char(v)).append(char(v >> 8)).append(char(v >> 16)).append(char(v >> 24));
}

quint32 readU32BE(const QByteArray& in, int o) {
    const auto* p = reinterpret_cast<const uchar*>(in.constData()) + o;
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

quint64 readU64BE(const QByteArray& in, int o) {
    return (quint64(readU32BE(in, o)) << 32) | readU32BE(in, o + 4);
}

quint32 readU32LE(const QByteArray& in, int o) {
    const auto* p = reinterpret_cast<const uchar*>(in.constData()) + o;
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

}  // namespace KMSBytes

KMSMessage::KMSMessage(quint8 messageType) : messageType_(messageType) {}

QByteArray KMSMessage::dataToWrite(const char* writer) const {
    const QByteArray packet = data();
    if (packet.isEmpty()) {
        VYN_LOG("%s: %s refused: longer than a packet can be", writer, qPrintable(className()));
    } else if (shouldLogMessage()) {
        VYN_LOG("%s: %s", writer, qPrintable(description()));
    }
    return packet;
}

QByteArray KMSMessage::data() const {
    const QByteArray payload = payloadData();
    if (payload.size() > kMaxPayloadLength) {
        // The 16-bit length cannot say it: the message is refused rather than sent with a
        // length that would cut the phone's stream at the wrong place.
        length_ = 0;
        return {};
    }
    const int total = int(payload.size()) + kHeaderLength;
    length_ = total;
    QByteArray out;
    out.reserve(total);
    out.append(char(protocolVersion_)).append(char(messageType_));
    out.append(char(total >> 8)).append(char(total));
    out.append(payload);
    return out;
}

QString KMSMessage::description() const {
    return QStringLiteral("<%1> type 0x%2 length %3")
        .arg(className())
        .arg(messageType_, 2, 16, QLatin1Char('0'))
        .arg(length_);
}

int KMSMessage::packetLengthFromHeader(const char* header) {
    const int length = (int(uchar(header[2])) << 8) | int(uchar(header[3]));
    return length < kHeaderLength ? -1 : length;
}

bool KMSMessage::initWithData(const QByteArray& packet) {
    protocolVersion_ = quint8(packet[0]);
    messageType_ = quint8(packet[1]);
    length_ = packetLengthFromHeader(packet.constData());
    originalData_ = packet;
    return setPropertiesWithPayloadData(packet.mid(kHeaderLength));
}

std::shared_ptr<KMSMessage> KMSMessage::kmsMessageWithData(const QByteArray& packet) {
    if (packet.size() < kHeaderLength || packet.size() > kMaxPacketLength ||
        packetLengthFromHeader(packet.constData()) != packet.size()) {
        return nullptr;
    }
    registerKMSMessages();
    const auto it = registry().constFind(quint8(packet[1]));
    std::shared_ptr<KMSMessage> message =
        it != registry().constEnd() ? it->create() : std::make_shared<KMSMessage>(quint8(packet[1]));
    if (!message->initWithData(packet)) {
        return nullptr;
    }
    return message;
}

void KMSMessage::registerMessageClass(quint8 messageType, const QString& className, Factory factory) {
    registry().insert(messageType, RegistryEntry{className, std::move(factory)});
}

QString KMSMessage::classNameForMessageType(quint8 messageType) {
    registerKMSMessages();
    const auto it = registry().constFind(messageType);
    return it != registry().constEnd() ? it->className : QStringLiteral("KMSMessage");
}
