#include "phonesim/discovery/PhoneDiscoveryAnnouncer.h"

#include <cryptopp/aes.h>
#include <cryptopp/filters.h>
#include <cryptopp/modes.h>

#include <QNetworkDatagram>
#include <QTcpSocket>

namespace phonesim {

namespace {

const QString kChannel = QStringLiteral("COM.TVN.ANDROID.VYNDESK");
const QString kSep = QStringLiteral("/&%");
constexpr char kPackage[] = "com.torvane.android.vyndesk";

QByteArray aesCbc(bool encrypt, const QByteArray& in, const QByteArray& keyText) {
    CryptoPP::byte key[16] = {};
    std::memcpy(key, keyText.constData(), size_t(std::min<qsizetype>(16, keyText.size())));
    const CryptoPP::byte iv[16] = {};
    std::string out;
    try {
        if (encrypt) {
            CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption e(key, 16, iv);
            CryptoPP::StringSource(
                reinterpret_cast<const CryptoPP::byte*>(in.constData()), size_t(in.size()), true,
                new CryptoPP::StreamTransformationFilter(e, new CryptoPP::StringSink(out)));
        } else {
            CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption d(key, 16, iv);
            CryptoPP::StringSource(
                reinterpret_cast<const CryptoPP::byte*>(in.constData()), size_t(in.size()), true,
                new CryptoPP::StreamTransformationFilter(d, new CryptoPP::StringSink(out),
                                                         CryptoPP::BlockPaddingSchemeDef::NO_PADDING));
        }
    } catch (const CryptoPP::Exception&) {
        return {};
    }
    return QByteArray(out.data(), qsizetype(out.size()));
}

QByteArray discoveryKey() {
    const QByteArray package(kPackage);
    return aesCbc(true, package, package.left(16)).toBase64().left(16);
}

}  // namespace

PhoneDiscoveryAnnouncer::PhoneDiscoveryAnnouncer(PhoneDiscoveryOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {
    connect(&joinTimer_, &QTimer::timeout, this, &PhoneDiscoveryAnnouncer::join);
}

QByteArray PhoneDiscoveryAnnouncer::encrypt(const QByteArray& plain) {
    return aesCbc(true, plain, discoveryKey());
}

QByteArray PhoneDiscoveryAnnouncer::decrypt(const QByteArray& cipher) {
    if (cipher.isEmpty() || cipher.size() % 16 != 0) {
        return {};
    }
    return aesCbc(false, cipher, discoveryKey());
}

QString PhoneDiscoveryAnnouncer::message(const QString& event, const QString& ip) const {
    return QStringList{kChannel,
                       event,
                       options_.macAddress,
                       options_.name,
                       ip.isEmpty() ? options_.ipAddress : ip,
                       QString::number(options_.computerPort),
                       "2",
                       "1",
                       options_.deviceType}
               .join(kSep) +
           kSep;
}

bool PhoneDiscoveryAnnouncer::start() {
    if (!udp_.bind(QHostAddress::AnyIPv4, options_.listenPort,
                   QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint) ||
        !server_.listen(QHostAddress::AnyIPv4, options_.tcpPort)) {
        return false;
    }
    connect(&udp_, &QUdpSocket::readyRead, this, &PhoneDiscoveryAnnouncer::readDatagrams);
    connect(&server_, &QTcpServer::newConnection, this, &PhoneDiscoveryAnnouncer::accept);
    if (options_.joinIntervalMs > 0) {
        join();
        joinTimer_.start(options_.joinIntervalMs);
    }
    return true;
}

void PhoneDiscoveryAnnouncer::stop() {
    joinTimer_.stop();
    udp_.close();
    server_.close();
}

void PhoneDiscoveryAnnouncer::sendDatagram(const QByteArray& plain) {
    sender_.writeDatagram(encrypt(plain), options_.broadcastAddress, options_.computerPort);
}

void PhoneDiscoveryAnnouncer::join() {
    sendDatagram(message("EVT_NODE_JOIN").toUtf8());
}

void PhoneDiscoveryAnnouncer::leave() {
    joinTimer_.stop();
    sendDatagram(message("EVT_NODE_LEAVE").toUtf8());
}

void PhoneDiscoveryAnnouncer::sendForged(Forgery kind) {
    switch (kind) {
        case Forgery::WrongChannel: {
            QString text = message("EVT_NODE_JOIN");
            text.replace(kChannel, QStringLiteral("COM.OTHER.CHANNEL"));
            sendDatagram(text.toUtf8());
            return;
        }
        case Forgery::Short:
            sendDatagram(
                (QStringList{kChannel, "EVT_NODE_JOIN", options_.macAddress, options_.name}.join(kSep))
                    .toUtf8());
            return;
        case Forgery::AddressNotSource:
            sendDatagram(message("EVT_NODE_JOIN", QStringLiteral("10.9.8.7")).toUtf8());
            return;
        case Forgery::WrongKey: {
            const QByteArray plain = message("EVT_NODE_JOIN").toUtf8();
            sender_.writeDatagram(aesCbc(true, plain, QByteArray(16, 'k')), options_.broadcastAddress,
                                  options_.computerPort);
            return;
        }
    }
}

void PhoneDiscoveryAnnouncer::readDatagrams() {
    while (udp_.hasPendingDatagrams()) {
        const QNetworkDatagram d = udp_.receiveDatagram(65536);
        const QByteArray plain = decrypt(d.data());
        const QString text = QString::fromUtf8(plain);
        heard_.append({text, d.destinationAddress()});
        emit announcementHeard(text);
    }
}

void PhoneDiscoveryAnnouncer::accept() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        socket->setParent(this);
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            // The computer's request ends with the separator after its ninth field.
            if (QString::fromUtf8(*buffer).count(kSep) < 9) {
                return;
            }
            const QString request = QString::fromUtf8(*buffer);
            const QString answer =
                message(options_.acceptRequests ? "LOOMWIRE_CONN_RESP_OK" : "LOOMWIRE_CONN_RESP_FAIL");
            socket->write(answer.toUtf8());
            socket->disconnectFromHost();
            emit requestReceived(request);
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void PhoneDiscoveryAnnouncer::sendConnectRequest(const QHostAddress& computer, quint16 port) {
    auto* socket = new QTcpSocket(this);
    connect(socket, &QTcpSocket::connected, this, [this, socket] {
        socket->write((message("LOOMWIRE_CONN_REQ") + "\r\n").toUtf8());
        socket->disconnectFromHost();
        emit requestSent();
    });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    socket->connectToHost(computer, port);
}

}  // namespace phonesim
