// Arbitrary bytes as what the phone sends on the keyboard/mouse channel, through the real
// communicator: the exact-length framer (checked against the file connection's buffered intake
// over the same reads), the message parser, then the communicator's dispatch of each message,
// with the encrypted path (records sealed by a key-exchange server role whose key the
// communicator shares) and the segmented request, response and clipboard streams with their JSON
// decoding.
//
// The communicator is started once, on USB, against a socket of this process; its key is
// exchanged in memory. Key-exchange packets themselves are left out (the key-exchange library has
// targets of its own): one would replace the key that later inputs rely on. Each input ends by
// closing the three streams, so no reassembly carries over to the next input.
//
// The first byte: bit 0 seals every packet as an encrypted record; bits 1..7 choose where the
// rest is cut into reads.
#include <QBuffer>
#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "foundation/KmsPassCode.h"
#include "kms/KMSCommunicator.h"
#include "kms/KMSMessages.h"
#include "kms/KMSPacketFramer.h"

namespace {

struct FuzzRecord : MCConnectionRecord {
    LoomWireConnectionType connectionType() const override { return LoomWireConnectionTypeUSB; }
    QVariant value(const QString&) const override { return QStringLiteral("127.0.0.1"); }
    void setValue(const QString&, const QVariant&) override {}
    ServiceInfo connectionInfoForPort(int port) override { return {"127.0.0.1", port}; }
    ServiceInfo listeningInfoForPort(int port) override { return {"127.0.0.1", port}; }
    ServiceInfo bidirectionalUdpListeningInfoForPort(int port, int) override { return {"127.0.0.1", port}; }
};

struct Channel {
    QTcpServer server;
    QTcpSocket* phone = nullptr;
    std::shared_ptr<KMSCommunicator> communicator;
    SecurityHandler phoneKey;
};

QByteArray bytesOf(char* raw, int length) {
    SecurityBuffer buffer(raw, length);
    return buffer ? QByteArray(reinterpret_cast<const char*>(buffer.bytes()), buffer.length) : QByteArray();
}

// Plays both ends of the key exchange in memory: the communicator's handler as the client, the
// phone's as the server.
bool exchangeKeys(SecurityHandler& client, SecurityHandler& server) {
    QByteArray code = KmsPassCode::fromMacAddress(QStringLiteral("0A:1B:2C:3D:4E:5F")).toUtf8();
    int length = 0;
    char* raw = client.createHelloPacket(code.data(), int(code.size()), length);  // sets length first
    QByteArray hello = bytesOf(raw, length);
    if (const int r = server.parseSecurityPacket(hello.data(), int(hello.size()));
        r != SecurityHandler::kSendHello) {
        std::fprintf(stderr, "key exchange: the server took the hello with %d (%d bytes)\n", r,
                     int(hello.size()));
        return false;
    }
    raw = server.createHelloPacket(code.data(), int(code.size()), length);
    QByteArray answer = bytesOf(raw, length);
    if (const int r = client.parseSecurityPacket(answer.data(), int(answer.size()));
        r != SecurityHandler::kSendAck) {
        std::fprintf(stderr, "key exchange: the client took the answer with %d\n", r);
        return false;
    }
    raw = client.createAckPacket(length);
    QByteArray ack = bytesOf(raw, length);
    if (server.parseSecurityPacket(ack.data(), int(ack.size())) == SecurityHandler::kSendAck) {
        raw = server.createAckPacket(length);
        QByteArray serverAck = bytesOf(raw, length);
        client.parseSecurityPacket(serverAck.data(), int(serverAck.size()));
    }
    return client.isKeyExchanged() && server.isKeyExchanged();
}

void turn() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

Channel& channel() {
    static Channel* c = [] {
        static int argc = 1;
        static char name[] = "kms_packet_fuzz";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) {
            new QCoreApplication(argc, argv);
        }
        auto* ch = new Channel;
        if (!ch->server.listen(QHostAddress::LocalHost, 0)) {
            std::fprintf(stderr, "listen: %s\n", qPrintable(ch->server.errorString()));
            std::abort();
        }
        KMSCommunicatorConfig config;
        config.mainPort = ch->server.serverPort();
        config.fileSocketFactory = [](const QString& host, quint16 port) {
            return MTOperator::create<KMSRecordingFileSocketOperator>(host, port);
        };
        ch->communicator =
            MTOperator::create<KMSCommunicator>(std::make_shared<FuzzRecord>(), KMSServices{}, config);
        ch->communicator->start();
        while (!ch->server.hasPendingConnections() && !ch->server.waitForNewConnection(100)) {
            turn();
        }
        ch->phone = ch->server.nextPendingConnection();
        // What the communicator writes is read and dropped.
        QObject::connect(ch->phone, &QTcpSocket::readyRead, [ch] { ch->phone->readAll(); });
        ch->phone->write(KMSConfirmConnectedMessage().data());
        while (ch->communicator->state() != MTOperator::Started) {
            ch->phone->waitForBytesWritten(10);
            turn();
        }
        ch->phoneKey.initialize(true);
        if (!exchangeKeys(ch->communicator->securityHandler(), ch->phoneKey)) {
            std::abort();
        }
        return ch;
    }();
    return *c;
}

void deliver(Channel& c, const QByteArray& packet, bool seal) {
    if (packet.size() >= 2 && quint8(packet[1]) == KMSTypeSecurityKeyExchange) {
        return;
    }
    std::shared_ptr<KMSMessage> message;
    if (seal) {
        QByteArray plain = packet;
        int length = 0;
        KMSEncryptedMessage record;
        char* raw = c.phoneKey.encryptData(plain.data(), int(plain.size()), length);  // sets length first
        record.segment = bytesOf(raw, length);
        message = KMSMessage::kmsMessageWithData(record.data());
    } else {
        message = KMSMessage::kmsMessageWithData(packet);
    }
    if (message) {
        c.communicator->didReadMessage(message);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Channel& c = channel();
    if (size == 0) {
        return 0;
    }
    const bool seal = data[0] & 1;
    const std::size_t step = 1 + (data[0] >> 1);
    KMSPacketFramer framer;
    QList<QByteArray> packets;
    for (std::size_t at = 1; at < size && !framer.failed();) {
        const std::size_t wanted = std::min<std::size_t>(std::size_t(framer.bytesWanted()), step);
        const std::size_t n = std::min(wanted, size - at);
        const auto status =
            framer.append(QByteArray(reinterpret_cast<const char*>(data + at), static_cast<qsizetype>(n)));
        at += n;
        if (status == KMSPacketFramer::Status::Packet) {
            packets.append(framer.takePacket());
            deliver(c, packets.back(), seal);
        }
    }
    // The file connection's buffered intake, given the same bytes in reads of the same size, must
    // cut exactly the same packets and stop at the same point.
    KMSPacketFramer intake;
    QList<QByteArray> cut;
    for (std::size_t at = 1; at < size && !intake.failed(); at += step) {
        QByteArray piece(reinterpret_cast<const char*>(data + at), qsizetype(std::min(step, size - at)));
        QBuffer read(&piece);
        read.open(QIODevice::ReadOnly);
        intake.fill(read);
        QByteArrayView packet;
        while (intake.next(&packet) == KMSPacketFramer::Status::Packet) {
            cut.append(packet.toByteArray());
        }
    }
    if (cut != packets || intake.failed() != framer.failed()) {
        std::abort();
    }
    // The same reads with data payloads read straight into an array of their own, as a download
    // is read: the other packets and the data between them must be the same bytes.
    const auto withDataJoined = [](const QList<QByteArray>& whole) {
        QList<QByteArray> joined{QByteArray()};
        for (const QByteArray& p : whole) {
            if (quint8(p[1]) == KMSTypeFileStatus) {
                joined.back() += p.mid(KMSMessage::kHeaderLength);
            } else {
                joined << p << QByteArray();
            }
        }
        return joined;
    };
    KMSPacketFramer straight;
    QList<QByteArray> got{QByteArray()};
    QByteArray payloads;
    qsizetype straightFrom = 0;  // where the payload being read straight begins in `payloads`
    for (std::size_t at = 1; at < size && !straight.failed(); at += step) {
        QByteArray piece(reinterpret_cast<const char*>(data + at), qsizetype(std::min(step, size - at)));
        QBuffer read(&piece);
        read.open(QIODevice::ReadOnly);
        for (qint64 n = 1; n > 0 && !straight.failed();) {
            n = straight.payloadLeft() > 0 ? straight.readPayload(read, payloads) : straight.fill(read);
            QByteArrayView packet;
            while (straight.next(&packet) == KMSPacketFramer::Status::Packet) {
                if (quint8(packet[1]) == KMSTypeFileStatus) {
                    payloads += packet.sliced(KMSMessage::kHeaderLength);
                } else {
                    got.back() += std::exchange(payloads, QByteArray());
                    got << packet.toByteArray() << QByteArray();
                }
            }
            KMSPacketFramer::Pending pending;
            if (straight.pending(&pending) && pending.type == KMSTypeFileStatus) {
                straightFrom = payloads.size();
                straight.beginPayload(payloads);
            }
        }
    }
    if (straight.payloadLeft() > 0) {
        payloads.truncate(straightFrom);  // a payload left half read is no data yet
    }
    got.back() += payloads;
    if (got != withDataJoined(packets) || straight.failed() != framer.failed()) {
        std::abort();
    }
    c.communicator->didReadMessage(std::make_shared<KMSDataCommonRequestEndMessage>());
    c.communicator->didReadMessage(std::make_shared<KMSDataCommonResponseEndMessage>());
    c.communicator->didReadMessage(std::make_shared<KMSClipboardEndMessage>());
    turn();
    if (c.communicator->state() != MTOperator::Started) {
        std::abort();  // nothing the phone sends in a message may stop a started channel
    }
    return 0;
}
