#include "phonesim/idc/PhoneIdc.h"

#include <QPointer>
#include <QTcpSocket>
#include <QtEndian>
#include <chrono>

#include "phonesim/mainchannel/PhoneMainChannelCrypto.h"

namespace phonesim {

namespace {

qint64 steadyNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QByteArray framed(const QByteArray& body) {
    QByteArray packet(2, '\0');
    qToBigEndian<quint16>(quint16(body.size()), packet.data());
    return packet + body;
}

// Splits "len seq main sub type parameter" as the phone reads it.
bool splitHeader(const QString& text, PhoneIdcReceived& out) {
    QStringList head;
    qsizetype at = 0;
    for (int i = 0; i < 5; ++i) {
        const qsizetype blank = text.indexOf(QLatin1Char(' '), at);
        if (blank < 0) {
            return false;
        }
        head << text.mid(at, blank - at);
        at = blank + 1;
    }
    out.mainCommand = head.at(2);
    out.subCommand = head.at(3);
    out.commandType = head.at(4);
    out.parameter = text.mid(at);
    return true;
}

bool isAliveHeader(const QByteArray& body) {
    const QList<QByteArray> pieces = body.split(' ');
    return pieces.size() >= 6 && pieces.at(2) == "ALIVE" && pieces.at(3) == "ALIVE_CHECK";
}

}  // namespace

PhoneIdc::PhoneIdc(PhoneIdcOptions options, QObject* parent) : QObject(parent), options_(std::move(options)) {
    connect(&server_, &QTcpServer::newConnection, this, &PhoneIdc::onNewConnection);
}

bool PhoneIdc::listen() {
    if (!server_.listen(options_.listenAddress, port_ ? port_ : options_.port)) {
        return false;
    }
    port_ = server_.serverPort();
    return true;
}

void PhoneIdc::stopListening() {
    server_.close();
}

void PhoneIdc::setMacAddress(const QString& host, quint16 port) {
    macHost_ = host;
    macPort_ = port;
}

QByteArray PhoneIdc::textForm(const QString& main, const QString& sub, const QString& type,
                              const QString& parameter) {
    return (QString::asprintf("%02d 0 ", int(parameter.size())) + main + ' ' + sub + ' ' + type + ' ' +
            parameter)
        .toUtf8();
}

QByteArray PhoneIdc::protect(const QByteArray& text, bool plain) const {
    if (plain || options_.sessionKey.isEmpty()) {
        return text;
    }
    const auto cipher = phonecrypto::aesEncrypt(options_.sessionKey, text);
    return cipher ? cipher->toBase64() : QByteArray();
}

QList<PhoneIdcReceived> PhoneIdc::receivedWithSub(const QString& subCommand) const {
    QList<PhoneIdcReceived> out;
    for (const auto& r : received_) {
        if (r.subCommand == subCommand) {
            out << r;
        }
    }
    return out;
}

void PhoneIdc::onNewConnection() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        const int connection = ++connections_;
        auto buffer = std::make_shared<QByteArray>();
        auto done = std::make_shared<bool>(false);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, connection, buffer, done] {
            buffer->append(socket->readAll());
            if (*done || buffer->size() < 2) {
                return;
            }
            const int length = qFromBigEndian<quint16>(buffer->constData());
            if (buffer->size() < 2 + length) {
                return;
            }
            *done = true;
            handleBody(socket, connection, buffer->mid(2, length));
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void PhoneIdc::handleBody(QTcpSocket* socket, int connection, const QByteArray& body) {
    PhoneIdcReceived r;
    r.steadyNs = steadyNow();
    r.connection = connection;
    QByteArray plain = body;
    if (!options_.sessionKey.isEmpty() && !isAliveHeader(body)) {
        const auto decrypted =
            phonecrypto::aesDecrypt(options_.sessionKey, phonecrypto::base64DecodeLenient(body));
        if (!decrypted) {
            emit undecodable(int(body.size()));
            return;
        }
        plain = *decrypted;
        r.encrypted = true;
    }
    r.text = QString::fromUtf8(plain);
    if (!splitHeader(r.text, r)) {
        emit undecodable(int(body.size()));
        return;
    }
    if (r.subCommand == QLatin1String("LOOMWIRE_CONN") && macHost_.isEmpty()) {
        // The desktop's posting address: where the connect request came from, at its server port.
        macHost_ = socket->peerAddress().toString();
        macPort_ = quint16(r.parameter.section(QStringLiteral("/&%"), 0, 0).toUInt());
    }
    received_ << r;
    emit messageReceived(r);

    if (r.commandType != QLatin1String("REQUEST") || replyMode_ == PhoneIdcReplyMode::Silent) {
        return;
    }
    if (r.subCommand == QLatin1String("LOOMWIRE_CONN")) {
        const int announced = options_.announcedPort ? options_.announcedPort : port_;
        const QString param = QStringList{QString::number(announced),
                                          QString(),
                                          options_.macAddress,
                                          QStringLiteral("false"),
                                          options_.resolution,
                                          QStringLiteral("PHONE"),
                                          r.parameter.section(QStringLiteral("/&%"), 6, 6),
                                          options_.name}
                                  .join(QStringLiteral("/&%"));
        reply(socket, textForm(r.mainCommand, r.subCommand, QStringLiteral("RESPONSE"), param), false);
    } else if (r.subCommand == QLatin1String("ALIVE_CHECK")) {
        reply(socket,
              textForm(r.mainCommand, r.subCommand, QStringLiteral("RESPONSE"), QStringLiteral("null")),
              true);
    } else if (r.subCommand == QLatin1String("PAUSE_RESUME_WFD_REQUEST")) {
        reply(socket, textForm(r.mainCommand, r.subCommand, QStringLiteral("RESPONSE"), r.parameter), false);
    }
}

void PhoneIdc::reply(QTcpSocket* socket, const QByteArray& text, bool plain) {
    const QByteArray body = protect(text, plain);
    switch (replyMode_) {
        case PhoneIdcReplyMode::ZeroLength:
            socket->write(QByteArray(2, '\0'));
            break;
        case PhoneIdcReplyMode::CloseAfterLength:
            socket->write(framed(body).left(2));
            socket->disconnectFromHost();
            break;
        default:
            socket->write(framed(body));
            break;
    }
}

void PhoneIdc::sendMessage(const QString& main, const QString& sub, const QString& type,
                           const QString& parameter, PhoneIdcSendMode mode, const QString& fromAddress) {
    const QByteArray text = textForm(main, sub, type, parameter);
    QByteArray body;
    switch (mode) {
        case PhoneIdcSendMode::ForgedPlain:
            body = text;
            break;
        case PhoneIdcSendMode::Undecryptable:
            body = QByteArray("not a ciphertext of this session, padded to blocks").toBase64();
            break;
        default:
            body = protect(text, main == QLatin1String("ALIVE"));
            break;
    }
    sendBody(body, mode, fromAddress);
}

void PhoneIdc::sendBody(const QByteArray& body, PhoneIdcSendMode mode, const QString& fromAddress) {
    auto* socket = new QTcpSocket(this);
    if (!fromAddress.isEmpty()) {
        socket->bind(QHostAddress(fromAddress));
    }
    auto connected = std::make_shared<bool>(false);
    connect(socket, &QTcpSocket::connected, this, [socket, body, mode, connected] {
        *connected = true;
        const QByteArray packet = framed(body);
        switch (mode) {
            case PhoneIdcSendMode::ZeroLength:
                socket->write(QByteArray(2, '\0'));
                break;
            case PhoneIdcSendMode::CloseAfterLength:
                socket->write(packet.left(2));
                socket->disconnectFromHost();
                break;
            case PhoneIdcSendMode::TwoPackets:
                socket->write(packet + packet);
                break;
            default:
                socket->write(packet);
                break;
        }
    });
    auto finished = std::make_shared<bool>(false);
    auto end = [this, socket, connected, finished] {
        if (*finished) {
            return;
        }
        *finished = true;
        ++sendsFinished_;
        emit sendFinished(*connected);
        socket->deleteLater();
    };
    connect(socket, &QTcpSocket::disconnected, this, end);
    connect(socket, &QTcpSocket::errorOccurred, this, end);
    socket->connectToHost(macHost_, macPort_);
}

}  // namespace phonesim
