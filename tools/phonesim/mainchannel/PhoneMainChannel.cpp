#include "phonesim/mainchannel/PhoneMainChannel.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTime>
#include <QtEndian>

namespace phonesim {

namespace pc = phonecrypto;

namespace {

// The phone refuses frames above this, as any bounded reader would.
constexpr quint32 kMaxPayload = 64u * 1024u * 1024u;

QByteArray json(const QVariantMap& map) {
    return QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact);
}

std::optional<QVariantMap> parseObject(const QByteArray& bytes) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        return std::nullopt;
    }
    return doc.object().toVariantMap();
}

QVariantMap message(const char* type, const char* name) {
    return {{"TYPE", type}, {"MSG", name}};
}

}  // namespace

PhoneMainChannel::PhoneMainChannel(PhoneMainChannelOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {
    phoneUid_ = pc::macIdentifier(options_.macAddress);
    connect(&server_, &QTcpServer::newConnection, this, &PhoneMainChannel::onNewConnection);
}

PhoneMainChannel::~PhoneMainChannel() {
    // The client's socket is the server's child. Left to the server's destruction, a connected
    // one said "disconnected" from its destructor, and its handler ran on this object after the
    // members it uses were gone: the phone crashed when it quit while the desktop was connected.
    if (QTcpSocket* socket = client_.data()) {
        disconnect(socket, nullptr, this, nullptr);
        delete socket;
    }
}

bool PhoneMainChannel::listen() {
    return server_.listen(QHostAddress::LocalHost, options_.port);
}

void PhoneMainChannel::onNewConnection() {
    QTcpSocket* socket = server_.nextPendingConnection();
    if (client_) {
        // One desktop at a time.
        socket->abort();
        socket->deleteLater();
        return;
    }
    client_ = socket;
    buffer_.clear();
    sid_ = 1;
    paired_ = false;
    confirmAwaited_ = false;
    connect(socket, &QTcpSocket::readyRead, this, &PhoneMainChannel::onReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        socket->deleteLater();
        if (client_ == socket) {
            client_ = nullptr;
        }
        paired_ = false;
        confirmAwaited_ = false;
        emit clientDisconnected();
    });
    emit clientConnected();
}

void PhoneMainChannel::closeClient() {
    if (client_) {
        client_->disconnectFromHost();
    }
}

QByteArray PhoneMainChannel::frame(const QByteArray& payload) {
    QByteArray out(8, '\0');
    qToBigEndian<quint32>(quint32(payload.size()), reinterpret_cast<uchar*>(out.data()));
    qToBigEndian<quint32>(sid_++, reinterpret_cast<uchar*>(out.data()) + 4);
    return out + payload;
}

void PhoneMainChannel::sendRaw(const QByteArray& bytes) {
    if (client_) {
        client_->write(bytes);
    }
}

void PhoneMainChannel::sendMessage(const QVariantMap& message, bool plain) {
    const QByteArray text = json(message);
    if (paired_ && !plain) {
        const auto ciphertext = pc::aesEncrypt(sessionKey_, text);
        if (!ciphertext) {
            return;
        }
        sendRaw(frame(*ciphertext));
    } else {
        sendRaw(frame(text));
    }
}

void PhoneMainChannel::onReadyRead() {
    buffer_.append(client_->readAll());
    while (buffer_.size() >= 8) {
        const quint32 length = qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(buffer_.constData()));
        if (length > kMaxPayload) {
            client_->abort();
            return;
        }
        if (quint64(buffer_.size()) < 8ull + length) {
            return;
        }
        const QByteArray payload = buffer_.mid(8, qsizetype(length));
        buffer_.remove(0, 8 + qsizetype(length));
        if (auto object = parseObject(payload)) {
            handle(*object, false);
        } else {
            const auto plain = paired_ ? pc::aesDecrypt(sessionKey_, payload) : std::nullopt;
            const auto decrypted = plain ? parseObject(*plain) : std::nullopt;
            if (decrypted) {
                if (confirmAwaited_) {
                    // The desktop encrypts only once its user has confirmed the pass key: the
                    // first encrypted message is that confirmation.
                    confirmAwaited_ = false;
                    emit paired();
                }
                handle(*decrypted, true);
            } else {
                emit unreadableFrame(int(length));
            }
        }
        if (!client_) {
            return;
        }
    }
}

void PhoneMainChannel::handle(const QVariantMap& m, bool encrypted) {
    emit messageReceived(m, encrypted);
    const QString type = m.value("TYPE").toString();
    const QString name = m.value("MSG").toString();
    const QVariantMap param = m.value("PARAM").toMap();
    if (type == "AUTH") {
        if (name == "SEQ1") {
            answerSeq1(param);
        } else if (name == "SEQ2") {
            answerSeq2(param);
        } else if (name == "SEQ3") {
            answerSeq3(param);
        }
        return;
    }
    if (type != "REQ") {
        return;
    }
    if (name == "CheckConnect") {
        if (options_.answerHeartbeats) {
            QVariantMap answer = message("RESP", "CheckConnect");
            answer.insert("RESULT", true);
            answer.insert("DeviceTime", QTime::currentTime().toString("HH:mm:ss"));
            sendMessage(answer, true);  // the heartbeat answer travels plain
        }
    } else if (name == "TerminalInfo") {
        sendMessage(terminalInfoAnswer());
    } else if (name == "ENABLE_INSTANCEHOTSPOT") {
        sendMessage(phoneHotspotAnswer(options_.hotspot));
    } else if (name == "ChangePTLState" || name == "ChangeKMSState") {
        QVariantMap answer = message("RESP", name.toLatin1().constData());
        answer.insert("RESULT", true);
        sendMessage(answer);
    }
}

void PhoneMainChannel::answerSeq1(const QVariantMap& param) {
    macUid_ = param.value("MAC").toString();
    overWifi_ = param.value("Type").toString() != QLatin1String("USB");
    keys_ =
        options_.privateKey.isEmpty() ? pc::generateKeyPair() : pc::keyPairFromPrivate(options_.privateKey);
    phonePubText_ = pc::publicKeyText(keys_.publicKey);
    QVariantMap answer = message("AUTH", "SEQ1");
    QVariantMap p{{"HPubKey", QString::fromLatin1(pc::sha256(keys_.publicKey).toBase64())},
                  {"UID", phoneUid_},
                  {"Device", "Phone"},
                  {"Name", options_.name}};
    if (options_.show) {
        p.insert("Show", 1);
    }
    answer.insert("PARAM", p);
    sendMessage(answer, true);
}

void PhoneMainChannel::answerSeq2(const QVariantMap& param) {
    macPubText_ = param.value("PubKey").toString();
    secret_ = pc::agree(keys_.privateKey, macPubText_);
    QString proof = pc::proof(secret_, macPubText_, phonePubText_, macUid_, phoneUid_);
    if (options_.wrongProofs > 0) {
        --options_.wrongProofs;
        proof = pc::proof(QByteArray(66, '\x5A'), macPubText_, phonePubText_, macUid_, phoneUid_);
    }
    QVariantMap answer = message("AUTH", "SEQ2");
    answer.insert("PARAM", QVariantMap{{"PubKey", phonePubText_}, {"HMAC", proof}});
    sendMessage(answer, true);
}

void PhoneMainChannel::answerSeq3(const QVariantMap& param) {
    const QString expected = pc::proof(secret_, phonePubText_, macPubText_, phoneUid_, macUid_);
    int verified = options_.verified;
    if (secret_.isEmpty() || param.value("HMAC").toString() != expected) {
        emit proofRejected();
        verified = 0;
    }
    sessionKey_ = pc::sessionKey(secret_, macUid_, phoneUid_);
    if (options_.show && verified == 1) {
        passKey_ = pc::passKey(secret_, macUid_, phoneUid_);
        emit passKeyShown(passKey_);
    }
    QVariantMap answer = message("AUTH", "SEQ3");
    answer.insert("PARAM", QVariantMap{{"Verified", verified}});
    sendMessage(answer, true);
    if (verified == 1) {
        paired_ = true;  // from here the desktop's messages may come encrypted
        if (options_.show) {
            confirmAwaited_ = true;
        } else {
            emit paired();
        }
    }
}

QString PhoneMainChannel::reportedSerial() const {
    if (options_.serial.isEmpty()) {
        return QStringLiteral("SIM0000001");
    }
    if (!overWifi_) {
        return options_.serial;
    }
    return QString::fromLatin1(
        QCryptographicHash::hash(options_.serial.toUtf8(), QCryptographicHash::Sha1).toBase64());
}

QVariantMap PhoneMainChannel::terminalInfoAnswer() const {
    QVariantMap param{{"ModelName", "TV-S100"},
                      {"UserFriendlyDisplayName", options_.name},
                      {"Platform", "Android"},
                      {"PlatformVersion", "10"},
                      {"DeviceType", 0},
                      {"HardWareKey", 1},
                      {"ConnectedOtherDevice", options_.connectedOtherDevice ? 1 : 0},
                      {"SerialNumber", reportedSerial()},
                      {"CallForwardVersion", "40"},
                      {"Wifi_MACAddress", options_.macAddress},
                      {"SrcWfdSupport", 1},
                      {"SrcSwmSupport", 0},
                      {"SourceEncryptVersion", 1},
                      {"isVideo", 1},
                      {"ApkVersion", "3.2.0.10"},
                      {"Resolution", QVariantMap{{"Width", 1080}, {"Height", 2340}}}};
    for (auto it = options_.terminalInfo.constBegin(); it != options_.terminalInfo.constEnd(); ++it) {
        param.insert(it.key(), it.value());
    }
    QVariantMap answer = message("RESP", "TerminalInfo");
    answer.insert("RESULT", true);
    answer.insert("PARAM", param);
    return answer;
}

}  // namespace phonesim
