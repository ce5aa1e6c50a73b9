#include "mainchannel/MCFrameCodec.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

#include "mainchannel/CryptoppUtil.h"
#include "mainchannel/MCMessage.h"

std::optional<MCFrame> MCFrameReader::next() {
    if (failed_ || buffer_.size() < kMCFrameHeaderLength) {
        return std::nullopt;
    }
    const auto* bytes = reinterpret_cast<const uchar*>(buffer_.constData());
    const quint32 length = qFromBigEndian<quint32>(bytes + kMCFrameLengthOffset);
    if (length > maxPayloadLength_) {
        failed_ = true;
        failedLength_ = length;
        buffer_.clear();
        return std::nullopt;
    }
    if (quint64(buffer_.size()) < quint64(kMCFrameHeaderLength) + length) {
        return std::nullopt;
    }
    MCFrame frame;
    frame.sid = qFromBigEndian<quint32>(bytes + kMCFrameSidOffset);
    frame.payload = buffer_.mid(kMCFrameHeaderLength, qsizetype(length));
    buffer_.remove(0, kMCFrameHeaderLength + qsizetype(length));
    return frame;
}

QByteArray MCFrameCodec::frame(quint32 sid, const QByteArray& payload) {
    QByteArray out(kMCFrameHeaderLength, '\0');
    qToBigEndian<quint32>(quint32(payload.size()),
                          reinterpret_cast<uchar*>(out.data()) + kMCFrameLengthOffset);
    qToBigEndian<quint32>(sid, reinterpret_cast<uchar*>(out.data()) + kMCFrameSidOffset);
    out.append(payload);
    return out;
}

namespace {

std::optional<QVariantMap> jsonObject(const QByteArray& text) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        return std::nullopt;
    }
    return doc.object().toVariantMap();
}

}  // namespace

bool MCFrameCodec::checkMsgEncryptedWithData(const QByteArray& payload) {
    QJsonParseError error;
    QJsonDocument::fromJson(payload, &error);
    return error.error != QJsonParseError::NoError;
}

bool MCFrameCodec::isPlainAfterPairing(const QString& type, const QString& messageName) {
    return messageName == QLatin1String("CheckConnect") &&
           (type == MCMessageTypeRequest || type == MCMessageTypeResponse);
}

bool MCFrameCodec::isHandledInPairingState(const QString& type, const QString& messageName,
                                           bool authenticationComplete) {
    if (authenticationComplete) {
        return true;
    }
    return type == MCMessageTypeAuth &&
           (messageName == QLatin1String("SEQ1") || messageName == QLatin1String("SEQ2") ||
            messageName == QLatin1String("SEQ3"));
}

std::shared_ptr<MCMessage> MCFrameCodec::messageWithPayload(const QByteArray& payload,
                                                            bool authenticationComplete,
                                                            const CryptoppUtil& crypto, bool* wasEncrypted,
                                                            QString* reason) {
    std::optional<QVariantMap> object = jsonObject(payload);
    const bool encrypted = !object && checkMsgEncryptedWithData(payload);
    if (wasEncrypted) {
        *wasEncrypted = encrypted;
    }
    if (authenticationComplete && encrypted) {
        const std::optional<QString> text = crypto.AESDecryptWithData(payload);
        if (!text) {
            *reason = QStringLiteral("payload does not decrypt");
            return nullptr;
        }
        object = jsonObject(text->toUtf8());
    } else if (authenticationComplete && object) {
        const QString type = object->value("TYPE").toString();
        const QString name = object->value("MSG").toString();
        if (!isPlainAfterPairing(type, name)) {
            *reason = QStringLiteral("plain %1 %2 after pairing refused").arg(type, name);
            return nullptr;
        }
    }
    if (!object) {
        *reason = QStringLiteral("payload is not a JSON object");
        return nullptr;
    }
    try {
        return MCMessage::messageWithDictionary(*object);
    } catch (const DictionaryCompanionException& e) {
        *reason = e.reason();
        return nullptr;
    }
}
