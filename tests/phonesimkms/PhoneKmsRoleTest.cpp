// The simulated phone's keyboard/mouse channel driven as the computer drives it: a raw socket on
// 127.0.0.1 speaking bytes laid out by hand, the key exchange through the computer's key-exchange
// library, and the role's misbehaviour commands. The phone runs in-process (PhoneKms) and, once,
// as the `phonesim kms` process.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtEndian>
#include <optional>

#include "foundation/KmsPassCode.h"
#include "keyexchange/SecurityHandler.h"
#include "phonesim/kms/PhoneKms.h"
#include "support/TestSupport.h"

using namespace phonesim::kms;

namespace {

QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

const QString kComputerMac = QStringLiteral("02:00:5e:10:00:01");

// The computer's end of the main connection: raw bytes out, packets in, framed here by their
// length field alone.
class Computer {
public:
    explicit Computer(quint16 port) {
        QObject::connect(&socket_, &QTcpSocket::readyRead, [this] { in_ += socket_.readAll(); });
        socket_.connectToHost(QHostAddress::LocalHost, port);
        connected_ = waitFor([&] { return socket_.state() == QAbstractSocket::ConnectedState; });
    }
    bool connected() const { return connected_; }
    void send(const QByteArray& bytes) { socket_.write(bytes); }
    // The next whole packet the phone sent.
    std::optional<QByteArray> next() {
        const bool whole = waitFor(
            [&] { return in_.size() >= 4 && in_.size() >= qFromBigEndian<quint16>(in_.constData() + 2); });
        if (!whole) {
            return std::nullopt;
        }
        const int length = qFromBigEndian<quint16>(in_.constData() + 2);
        const QByteArray p = in_.left(length);
        in_.remove(0, length);
        return p;
    }
    // The next `n` bytes the phone sent, however they are framed.
    std::optional<QByteArray> bytes(int n) {
        if (!waitFor([&] { return in_.size() >= n; })) {
            return std::nullopt;
        }
        const QByteArray out = in_.left(n);
        in_.remove(0, n);
        return out;
    }
    // Every byte the phone sent until it closed the connection.
    std::optional<QByteArray> untilClosed() {
        if (!waitFor([&] { return socket_.state() == QAbstractSocket::UnconnectedState; })) {
            return std::nullopt;
        }
        in_ += socket_.readAll();
        return in_;
    }

private:
    QTcpSocket socket_;
    QByteArray in_;
    bool connected_ = false;
};

// The computer's side of the Wi-Fi key exchange, through its own library.
class ComputerKeys {
public:
    ComputerKeys() { handler_.initialize(false); }
    QByteArray hello(const QString& mac) {
        QByteArray code = KmsPassCode::fromMacAddress(mac).toUtf8();
        int length = 0;
        char* buffer = handler_.createHelloPacket(code.data(), int(code.size()), length);
        return take(buffer, length);
    }
    int parse(QByteArray packet) { return handler_.parseSecurityPacket(packet.data(), int(packet.size())); }
    QByteArray ack() {
        int length = 0;
        char* buffer = handler_.createAckPacket(length);
        return take(buffer, length);
    }
    QByteArray wrap(QByteArray message) {
        int length = 0;
        char* buffer = handler_.encryptData(message.data(), int(message.size()), length);
        return encrypted(take(buffer, length));
    }
    QByteArray unwrap(const QByteArray& packet) {
        QByteArray record = packet.mid(4);
        int length = 0;
        char* buffer = handler_.decryptData(record.data(), int(record.size()), length);
        return take(buffer, length);
    }

private:
    static QByteArray take(char* buffer, int length) {
        QByteArray out(buffer, buffer ? length : 0);
        free(buffer);
        return out;
    }
    SecurityHandler handler_;
};

class PhoneKmsRole : public ::testing::Test {
protected:
    void start(PhoneKmsOptions options = {}) {
        ensureTestApp();
        options.computerMac = options.computerMac.isEmpty() ? kComputerMac : options.computerMac;
        phone_ = std::make_unique<PhoneKms>(options);
        QObject::connect(phone_.get(), &PhoneKms::recordLine, [this](const QByteArray& l) { lines_ << l; });
        ASSERT_TRUE(phone_->listen()) << phone_->listenError().toStdString();
    }
    void SetUp() override {
        PhoneKmsOptions o;
        o.heartbeatMs = 0;  // packets in tests come in the order the test causes them
        start(o);
    }
    // Waits for a record line that contains `text`; answers it.
    std::optional<QByteArray> record(const QByteArray& text) {
        std::optional<QByteArray> found;
        waitFor([&] {
            for (const QByteArray& l : lines_) {
                if (l.contains(text)) {
                    found = l;
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    std::unique_ptr<Computer> connectComputer() {
        auto c = std::make_unique<Computer>(phone_->mainPort());
        EXPECT_TRUE(c->connected());
        EXPECT_TRUE(record("connected main"));
        return c;
    }
    std::unique_ptr<PhoneKms> phone_;
    QList<QByteArray> lines_;
};

TEST_F(PhoneKmsRole, ConfirmConnectedIsAnsweredThenTheResolutionAndHeartbeatsFollow) {
    PhoneKmsOptions o;
    o.heartbeatMs = 20;
    o.width = 720;
    o.height = 1280;
    start(o);
    auto computer = connectComputer();
    computer->send(hex("0304000501"));
    EXPECT_EQ(computer->next().value_or("none").toHex(), "0304000501");
    EXPECT_EQ(computer->next().value_or("none").toHex(), "0333000d00000002d000000500");
    EXPECT_EQ(computer->next().value_or("none").toHex(), "0301000501");
    EXPECT_EQ(computer->next().value_or("none").toHex(), "0301000501");
    const auto line = record("confirm-connected");
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->startsWith("recv ")) << line->toStdString();
    EXPECT_TRUE(line->endsWith(" main plain confirm-connected 5")) << line->toStdString();
    EXPECT_TRUE(phone_->isChannelUp());
}

TEST_F(PhoneKmsRole, EveryComputerMessageIsRecordedWithItsTypeAndLength) {
    auto computer = connectComputer();
    struct Case {
        QByteArray bytes;
        QByteArray recorded;
    };
    const Case cases[] = {
        {hex("0314000e000000000064000000c8"), "main plain mouse 14 move 100 200"},
        {hex("0314000e000b00000001fffffffe"), "main plain mouse 14 scroll-left 1 -2"},
        {hex("0314000e000500000001"
             "00000000"),
         "main plain mouse 14 code-5 1 0"},
        // Key codes stay out of the record unless asked for.
        {hex("0315000b0001001e000000"), "main plain keyboard 11 up scancode"},
        {hex("0303000501"), "main plain working-device 5 phone"},
        {hex("0301000501"), "main plain heartbeat 5"},
        {hex("0399000400"), "main plain type-99 4"},
        {hex("03140006"
             "0000"),
         "main plain mouse 6 malformed"},
        {hex("0364001000000003"
             "0000000000000010"),
         "main plain request-start 16 id=3 length=16"},
        {hex("03200008000004b0"), "main plain clipboard-start 8 length=1200"},
        {hex("0328000400"), "main plain file-start 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recorded.toStdString());
        computer->send(c.bytes.left(qFromBigEndian<quint16>(c.bytes.constData() + 2)));
        const auto line = record(c.recorded);
        ASSERT_TRUE(line);
        EXPECT_TRUE(line->endsWith(c.recorded)) << line->toStdString();
        lines_.clear();
    }
    EXPECT_FALSE(phone_->received().isEmpty());
}

TEST_F(PhoneKmsRole, KeyCodesAndClipboardTextShowOnlyWhenAskedFor) {
    PhoneKmsOptions o;
    o.heartbeatMs = 0;
    o.showInput = true;
    start(o);
    auto computer = connectComputer();
    computer->send(hex("0315000b0000001e000000"));
    EXPECT_TRUE(record("main plain keyboard 11 down scancode 30"));
    computer->send(hex("0320000800000002") + hex("032100066869") + hex("03220004"));
    const auto line = record("clipboard ");
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->endsWith(" 2 sha1=c22b5f9178342609428d6f51b2c5af4c0bde6a42 hi")) << line->toStdString();
}

TEST_F(PhoneKmsRole, PointerDatagramsAreRecordedOnTheirOwnChannel) {
    QUdpSocket udp;
    udp.writeDatagram(hex("0314000e000200000007"
                          "00000009"),
                      QHostAddress::LocalHost, phone_->pointerPort());
    EXPECT_TRUE(record("udp plain mouse 14 left-down 7 9"));
    udp.writeDatagram(hex("0314000f000200000007"
                          "00000009"),
                      QHostAddress::LocalHost, phone_->pointerPort());
    EXPECT_TRUE(record("bad-datagram "));
}

TEST_F(PhoneKmsRole, ComputerTextsAreReassembledAndItsRequestsAnsweredInTheResponseStream) {
    auto computer = connectComputer();
    // A feature-list request padded past one segment: 512 bytes and the rest.
    QByteArray json = R"({"TYPE":"REQ","MSG":"FeatureList","PARAM":"KMS_FT_SUPPORTED","PAD":")";
    json += QByteArray(600 - json.size() - 2, 'p') + "\"}";
    ASSERT_EQ(json.size(), 600);
    computer->send(
        hex("0364001000000001"
            "0000000000000258"));
    computer->send(hex("03650204") + json.left(512));
    computer->send(hex("0365005c") + json.mid(512));
    computer->send(hex("03660004"));
    EXPECT_TRUE(record("text "));
    EXPECT_TRUE(record(" request REQ FeatureList 600"));

    const auto start = computer->next();
    ASSERT_TRUE(start);
    ASSERT_EQ(start->left(8).toHex(), "0367001000000001") << "the phone's first request id";
    const quint64 length = qFromBigEndian<quint64>(start->constData() + 8);
    QByteArray text;
    for (;;) {
        const auto p = computer->next();
        ASSERT_TRUE(p);
        if (quint8((*p)[1]) == kResponseEnd) {
            break;
        }
        ASSERT_EQ(quint8((*p)[1]), kResponseBuffer);
        ASSERT_LE(p->size(), 4 + 512);
        text += p->mid(4);
    }
    ASSERT_EQ(quint64(text.size()), length);
    const QJsonObject answer = QJsonDocument::fromJson(text).object();
    EXPECT_EQ(answer.value("TYPE"), "RESP");
    EXPECT_EQ(answer.value("MSG"), "FeatureList");
    EXPECT_EQ(answer.value("RESULT"), true);
    EXPECT_EQ(answer.value("PARAM").toObject().value("Feature").toArray(), QJsonArray{"KMS_FT_SUPPORTED"});
}

TEST_F(PhoneKmsRole, ComputerSegmentsThatMissTheirLengthAreReportedAndDropped) {
    auto computer = connectComputer();
    struct Case {
        QByteArray bytes;
        QByteArray recorded;
    };
    const Case cases[] = {
        {hex("032000080000000a") + hex("0321000f") + QByteArray(11, 'x'), "overflow clipboard"},
        {hex("032000080000000a") + hex("03210008") + QByteArray(4, 'x') + hex("03220004"),
         "underflow clipboard"},
        {hex("0367001000000001000000000000000a") + hex("03690004"), "underflow response"},
        {hex("0364001000000001000000000000000a") + hex("0364001000000002"
                                                       "0000000000000002"),
         "underflow request"},
        {hex("0320000800000003") + hex("03210007616263") + hex("03220004"), "clipboard "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recorded.toStdString());
        computer->send(c.bytes);
        EXPECT_TRUE(record(c.recorded));
        lines_.clear();
    }
    EXPECT_EQ(phone_->clipboardTexts(), QList<QByteArray>{"abc"});
}

TEST_F(PhoneKmsRole, WifiKeyExchangeThenProtectedKeysAndClipboardSegments) {
    auto computer = connectComputer();
    ComputerKeys keys;
    // Before the exchange nothing protected can be opened.
    computer->send(encrypted(QByteArray(52, '\x01')));
    EXPECT_TRUE(record("undecryptable "));

    computer->send(keyExchange(keys.hello(kComputerMac)));
    const auto serverHello = computer->next();
    ASSERT_TRUE(serverHello);
    ASSERT_EQ(quint8((*serverHello)[1]), kKeyExchange);
    ASSERT_EQ(keys.parse(serverHello->mid(4)), SecurityHandler::kSendAck);
    computer->send(keyExchange(keys.ack()));
    const auto serverAck = computer->next();
    ASSERT_TRUE(serverAck);
    ASSERT_EQ(keys.parse(serverAck->mid(4)), SecurityHandler::kExchangeFinished);
    EXPECT_TRUE(record("kex done"));
    EXPECT_EQ(computer->next().value_or("none").toHex(),
              "0333000d0000000438"
              "00000924")
        << "the resolution follows, plain";

    computer->send(keys.wrap(hex("0315000b0000001e000000")));
    EXPECT_TRUE(record("main encrypted keyboard 11 down scancode"));

    EXPECT_TRUE(phone_->command("clipboard-fill 513").isEmpty());
    EXPECT_EQ(computer->next().value_or("none").toHex(), "0320000800000201");
    const QList<int> pieces = {512, 1};
    for (int size : pieces) {
        const auto p = computer->next();
        ASSERT_TRUE(p);
        ASSERT_EQ(quint8((*p)[1]), kEncrypted);
        const QByteArray inner = keys.unwrap(*p);
        ASSERT_EQ(inner.size(), size + 4);
        EXPECT_EQ(inner.left(2).toHex(), "0321");
    }
    EXPECT_EQ(computer->next().value_or("none").toHex(), "03220004");
}

TEST_F(PhoneKmsRole, MisbehaviourCommandsPutTheirBytesOnTheWire) {
    struct Case {
        const char* command;
        QByteArray bytes;
        bool closes;
    };
    const Case cases[] = {
        {"close-mid-message", hex("0333000d0000"), true}, {"short-length 2", hex("03330002"), false},
        {"short-length 0", hex("03330000"), false},       {"truncated", hex("033300060000"), false},
        {"truncated 14", hex("031400060000"), false},     {"raw 0a0b0c", hex("0a0b0c"), false},
    };
    const QByteArray resolution =
        hex("0333000d0000000438"
            "00000924");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        auto computer = connectComputer();
        EXPECT_EQ(phone_->command(c.command), QString());
        if (c.closes) {
            EXPECT_EQ(computer->untilClosed().value_or("not closed").toHex(), c.bytes.toHex());
        } else {
            EXPECT_EQ(computer->bytes(int(c.bytes.size())).value_or("none").toHex(), c.bytes.toHex());
            // The phone sends nothing unasked: its answer to a resolution request comes right after.
            computer->send(hex("03350004"));
            EXPECT_EQ(computer->bytes(int(resolution.size())).value_or("none").toHex(), resolution.toHex());
        }
        lines_.clear();
    }
    EXPECT_FALSE(phone_->command("short-length 4").isEmpty());
    EXPECT_FALSE(phone_->command("raw 0g").isEmpty());
}

TEST_F(PhoneKmsRole, WrongOrMissingKeyExchangeAnswersOnCommand) {
    struct Case {
        const char* command;
        int helloResult;  // the computer's result for what came back, or 0 for nothing
        int ackResult;
    };
    const Case cases[] = {
        {"kex wrong-proof", 1, 0},
        {"kex wrong-ack", SecurityHandler::kSendAck, 1},
        {"kex silent", 0, 0},
        {"kex-garbage", 1, 0},
        {"kex answer", SecurityHandler::kSendAck, SecurityHandler::kExchangeFinished},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        auto computer = connectComputer();
        ComputerKeys keys;
        const QByteArray hello = keys.hello(kComputerMac);
        EXPECT_EQ(phone_->command(c.command), QString());
        if (QByteArray(c.command) != "kex-garbage") {
            computer->send(keyExchange(hello));
        }
        // A resolution request after the hello: its answer shows where the phone's answers end.
        computer->send(hex("03350004"));
        auto p = computer->next();
        ASSERT_TRUE(p);
        if (c.helloResult == 0) {
            EXPECT_EQ(quint8((*p)[1]), kDisplayResolution) << "no key-exchange answer";
            continue;
        }
        ASSERT_EQ(quint8((*p)[1]), kKeyExchange);
        EXPECT_EQ(keys.parse(p->mid(4)), c.helloResult);
        EXPECT_EQ(quint8(computer->next().value_or("none")[1]), kDisplayResolution);
        if (c.ackResult == 0) {
            continue;
        }
        computer->send(keyExchange(keys.ack()));
        p = computer->next();
        ASSERT_TRUE(p);
        EXPECT_EQ(keys.parse(p->mid(4)), c.ackResult);
        lines_.clear();
    }
    EXPECT_EQ(phone_->command("kex answer"), QString());
}

TEST_F(PhoneKmsRole, SilentPhoneAnswersNothingUntilItSpeaksAgain) {
    auto computer = connectComputer();
    EXPECT_EQ(phone_->command("silent on"), QString());
    computer->send(hex("0304000501"));
    computer->send(hex("03350004"));
    EXPECT_TRUE(record("main plain display-resolution-request 4"));
    EXPECT_FALSE(phone_->isChannelUp());
    EXPECT_EQ(phone_->command("silent off"), QString());
    computer->send(hex("03350004"));
    EXPECT_EQ(computer->next().value_or("none").toHex(),
              "0333000d0000000438"
              "00000924")
        << "neither the confirm-connected answer nor the first resolution went out while silent";
}

TEST_F(PhoneKmsRole, LengthBelowFourFromTheComputerEndsTheConnection) {
    for (int length = 0; length < 4; ++length) {
        SCOPED_TRACE(length);
        auto computer = connectComputer();
        computer->send(hex("030100") + QByteArray(1, char(length)) + hex("0304000501"));
        EXPECT_TRUE(record("main " + QByteArray::number(length)));
        EXPECT_EQ(computer->untilClosed().value_or("not closed"), QByteArray())
            << "nothing answered after it";
        lines_.clear();
    }
}

// A file from the computer is recorded with its size and, unless told not to, its SHA-256; the
// data arrive in messages cut anywhere across the connection's reads.
TEST_F(PhoneKmsRole, AFileFromTheComputerIsRecordedWithItsSizeAndHash) {
    QByteArray data(300000, Qt::Uninitialized);
    for (int i = 0; i < data.size(); ++i) {
        data[i] = char(i * 7 + (i >> 10));
    }
    QByteArray startPayload(16, '\0');
    qToBigEndian<quint64>(quint64(data.size()), startPayload.data());
    QByteArray stream = packet(kFileStart, startPayload + "/x/up.bin");
    for (qsizetype at = 0; at < data.size(); at += 1024) {
        stream +=
            packet(kFileStatus, QByteArrayView(data).sliced(at, std::min<qsizetype>(1024, data.size() - at)));
    }
    stream += packet(kFileEnd, QByteArray("/x/up.bin"));
    const QByteArray size = QByteArray::number(data.size());
    const struct {
        bool hash;
        QByteArray digest;
    } cases[] = {
        {true, QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex()},
        {false, "-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hash);
        PhoneKmsOptions o;
        o.heartbeatMs = 0;
        o.hashFiles = c.hash;
        start(o);
        lines_.clear();
        Computer files(phone_->filePort());
        ASSERT_TRUE(files.connected());
        ASSERT_TRUE(record("connected file"));
        // In pieces that end inside headers and payloads alike.
        for (qsizetype at = 0; at < stream.size(); at += 70001) {
            files.send(stream.mid(at, 70001));
        }
        ASSERT_TRUE(record("file-received")) << lines_.join('\n').toStdString();
        EXPECT_TRUE(lines_.contains("file-received up.bin " + size + " sha256=" + c.digest))
            << lines_.join('\n').toStdString();
    }
}

// The role as a process: options, the LISTENING line, records on standard output, commands on
// standard input.
TEST(PhoneKmsProcess, ServesTheChannelAndPrintsItsRecords) {
    ensureTestApp();
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(PHONESIM_PATH, {"kms", "--port", "0", "--file-port", "0", "--pointer-port", "0",
                                  "--heartbeat-ms", "0", "--size", "800x600"});
    QByteArray out;
    auto shows = [&](const QByteArray& text) {
        return waitFor([&] {
            out += process.readAllStandardOutput();
            return out.contains(text);
        });
    };
    ASSERT_TRUE(shows("\n")) << process.readAllStandardError().toStdString();
    const QList<QByteArray> listening = out.left(out.indexOf('\n')).split(' ');
    ASSERT_EQ(listening.size(), 4);
    ASSERT_EQ(listening[0], "LISTENING");
    Computer computer(quint16(listening[1].toUInt()));
    ASSERT_TRUE(computer.connected());
    computer.send(hex("0304000501"));
    EXPECT_EQ(computer.next().value_or("none").toHex(), "0304000501");
    EXPECT_EQ(computer.next().value_or("none").toHex(),
              "0333000d0000000320"
              "00000258");
    EXPECT_TRUE(shows(" main plain confirm-connected 5\n"));
    EXPECT_TRUE(shows("sent display-resolution 800 600\n"));

    process.write("clipboard hello\n");
    EXPECT_EQ(computer.next().value_or("none").toHex(), "0320000800000005");
    EXPECT_EQ(computer.next().value_or("none").toHex(), "03210009" + QByteArray("hello").toHex());
    EXPECT_EQ(computer.next().value_or("none").toHex(), "03220004");
    process.write("bogus\n");
    EXPECT_TRUE(shows("error unknown command in: bogus\n"));
    process.write("quit\n");
    EXPECT_TRUE(waitFor([&] { return process.state() == QProcess::NotRunning; }));
    EXPECT_EQ(process.exitCode(), 0);
}

}  // namespace
