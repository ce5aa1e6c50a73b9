#include "deviceevents/IDCMessage.h"

#include <QtEndian>

#include "foundation/VynDeskLogger.h"
#include "mainchannel/CryptoppUtil.h"

void registerIDCMessageClasses();

CryptoppUtil& IDCCodecContext::cryptoUtil() const {
    return crypto ? *crypto : CryptoppUtil::sharedInstance();
}

namespace {

QList<const IDCClassInfo*>& registry() {
    static QList<const IDCClassInfo*> list;
    return list;
}

void ensureRegistered() {
    static const bool filled = [] {
        registerIDCMessageClasses();
        return true;
    }();
    (void)filled;
}

// The body as text: a stateless UTF-8 decoding, replacement characters for bad bytes.
QString bodyText(const QByteArray& bytes) {
    return QString::fromUtf8(bytes);
}

}  // namespace

IDC_DEFINE_CLASS(IDCMessage, "", "", "EVENT")

IDCMessage::IDCMessage() : IDCMessage(classInfo()) {}

IDCMessage::IDCMessage(const IDCClassInfo& info)
    : mainCommand(info.mainCommand), subCommand(info.subCommand), commandType(info.commandType) {}

IDCMessage::~IDCMessage() = default;

QByteArray IDCMessage::data() {
    buildParameter();
    parameterLength = parameter ? int(parameter->size()) : 0;
    const QString text = QString::asprintf("%02d ", parameterLength) + QString::number(sequenceNumber) + ' ' +
                         mainCommand + ' ' + subCommand + ' ' + commandType + ' ' +
                         (parameter ? *parameter : QStringLiteral("(null)"));
    return text.toUtf8();
}

std::optional<QByteArray> IDCMessage::packetData(const QString& encryptKeyText,
                                                 const IDCCodecContext& context, QString* whyNot) {
    encryptKey = encryptKeyText;
    QByteArray body = data();
    if (context.authComplete()) {
        if (className() == QLatin1String("IDCAliveCheckMessage")) {
            VYN_LOG("Will post IDC ALIVE CHECK MESSAGE!");
        } else {
            auto encrypted = context.cryptoUtil().AESEncryptWithDataInIDCMode(body);
            if (!encrypted) {
                // Never fall back to the plain text once the session is keyed.
                VYN_LOG("IDC %s not sent: the session key cannot encrypt it", qPrintable(className()));
                if (whyNot) {
                    *whyNot = QStringLiteral("encryption failed");
                }
                return std::nullopt;
            }
            body = *encrypted;
        }
    }
    if (body.size() > kIDCMaxBodyLength) {
        // The length field cannot say it; a cut body would be a different message.
        VYN_LOG("IDC %s not sent: body of %lld bytes is over %d", qPrintable(className()),
                static_cast<long long>(body.size()), kIDCMaxBodyLength);
        if (whyNot) {
            *whyNot = QStringLiteral("body too large");
        }
        return std::nullopt;
    }
    QByteArray packet(kIDCPacketHeaderLength, Qt::Uninitialized);
    qToBigEndian<quint16>(quint16(body.size()), packet.data());
    packet += body;
    return packet;
}

bool IDCMessage::isAliveCheckHeader(const QByteArray& plainText) {
    const QList<QByteArray> pieces = plainText.split(' ');
    return pieces.size() >= 6 && pieces.at(2) == "ALIVE" && pieces.at(3) == "ALIVE_CHECK";
}

IDCParseResult IDCMessage::idcMessageWithData(const QByteArray& body, const QString& encryptKeyText,
                                              const IDCCodecContext& context) {
    IDCParseResult result;
    QByteArray plain = body;
    if (context.authComplete() && !isAliveCheckHeader(body)) {
        // Only the alive check travels plain once the session is keyed: a plain body of any
        // other kind is a forgery, and one that does not decrypt is not from the phone.
        auto decrypted = context.cryptoUtil().AESDecryptWithDataInIDCMode(body);
        if (!decrypted) {
            VYN_LOG("IDC body of %lld bytes does not decrypt; dropped", static_cast<long long>(body.size()));
            result.error = QStringLiteral("undecryptable body");
            return result;
        }
        plain = decrypted->toUtf8();
        result.wasEncrypted = true;
    }
    auto message = messageWithPlainText(plain);
    if (!message) {
        VYN_LOG("InvalidIDCMessage: This message does not seem to be an IDC message. (%lld bytes)",
                static_cast<long long>(plain.size()));
        result.error = QStringLiteral("InvalidIDCMessage");
        return result;
    }
    message->encryptKey = encryptKeyText;
    result.message = std::move(message);
    return result;
}

std::shared_ptr<IDCMessage> IDCMessage::messageWithPlainText(const QByteArray& text) {
    const QStringList pieces = bodyText(text).split(QLatin1Char(' '));
    if (pieces.size() < 6) {
        return nullptr;
    }
    const IDCClassInfo& info = classForMainCommandSubCommand(pieces.at(2), pieces.at(3));
    auto message = info.create();
    message->initWithData(text);
    return message;
}

void IDCMessage::initWithData(const QByteArray& text) {
    originalData = text;
    QString rest = bodyText(text);
    parameterLength = eatStringUntilSeparator(rest, QStringLiteral(" ")).value_or(QString()).toInt();
    sequenceNumber = eatStringUntilSeparator(rest, QStringLiteral(" ")).value_or(QString()).toInt();
    mainCommand = eatStringUntilSeparator(rest, QStringLiteral(" ")).value_or(QString());
    subCommand = eatStringUntilSeparator(rest, QStringLiteral(" ")).value_or(QString());
    commandType = eatStringUntilSeparator(rest, QStringLiteral(" ")).value_or(QString());
    // The length field is kept as read; it never cuts the parameter.
    parameter = rest;
    parseParameter();
}

void IDCMessage::registerMessageClass(const IDCClassInfo& info) {
    registry().append(&info);
}

const QList<const IDCClassInfo*>& IDCMessage::registeredClasses() {
    ensureRegistered();
    return registry();
}

const IDCClassInfo& IDCMessage::classForMainCommandSubCommand(const QString& main, const QString& sub) {
    for (const IDCClassInfo* info : registeredClasses()) {
        if (info->mainCommand == main && info->subCommand == sub && !info->subCommand.isEmpty()) {
            return *info;
        }
    }
    return classInfo();
}

QString IDCMessage::logSummary() const {
    return QStringLiteral("%1 %2 %3 %4").arg(className(), mainCommand, subCommand, commandType);
}

QStringList IDCMessage::parameterPieces() const {
    if (!parameter) {
        return {};
    }
    return parameter->split(kIDCFieldSeparator);
}

std::optional<QString> eatStringUntilSeparator(QString& text, const QString& separator) {
    if (separator.isEmpty()) {
        return std::nullopt;
    }
    while (text.startsWith(separator)) {
        text.remove(0, separator.size());
    }
    const qsizetype at = text.indexOf(separator);
    if (at < 0) {
        return std::nullopt;
    }
    QString token = text.left(at);
    text.remove(0, at + separator.size());
    return token;
}

QString idcJoinFields(const QStringList& fields) {
    return fields.join(kIDCFieldSeparator);
}

// ---- packet reader ----

qsizetype IDCPacketReader::bytesWanted() const {
    switch (state_) {
        case State::ReadingLength:
            return kIDCPacketHeaderLength - lengthRead_;
        case State::ReadingBody:
            return bodyLength_ - body_.size();
        case State::Complete:
            return 0;
    }
    return 0;
}

qsizetype IDCPacketReader::append(const char* bytes, qsizetype size) {
    qsizetype taken = 0;
    while (taken < size && state_ != State::Complete) {
        if (state_ == State::ReadingLength) {
            lengthBytes_[lengthRead_++] = static_cast<unsigned char>(bytes[taken++]);
            if (lengthRead_ == kIDCPacketHeaderLength) {
                bodyLength_ = (int(lengthBytes_[0]) << 8) | int(lengthBytes_[1]);
                body_.clear();
                body_.reserve(bodyLength_);
                state_ = bodyLength_ == 0 ? State::Complete : State::ReadingBody;
            }
        } else {
            const qsizetype n = std::min<qsizetype>(size - taken, bodyLength_ - body_.size());
            body_.append(bytes + taken, n);
            taken += n;
            if (body_.size() == bodyLength_) {
                state_ = State::Complete;
            }
        }
    }
    return taken;
}

void IDCPacketReader::reset() {
    *this = IDCPacketReader();
}
