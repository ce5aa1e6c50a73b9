// The phone's server role of the Wi-Fi key exchange and its records, played against the
// computer's key-exchange library in the client role: the two are written apart, so a run that
// completes and opens each other's records shows that both follow the same wire.
#include <gtest/gtest.h>

#include <QByteArray>
#include <memory>

#include "keyexchange/SecurityHandler.h"
#include "phonesim/kms/PhoneKmsKeyExchange.h"

using phonesim::kms::PhoneKmsKeyExchange;

namespace {

// A buffer the library hands over, as bytes.
QByteArray take(char* buffer, int length) {
    QByteArray out(buffer, buffer ? length : 0);
    free(buffer);
    return out;
}

class ComputerSide {
public:
    explicit ComputerSide(QByteArray passCode) : passCode_(std::move(passCode)) {
        handler_.initialize(false);
    }
    QByteArray hello() {
        int length = 0;
        char* buffer = handler_.createHelloPacket(passCode_.data(), int(passCode_.size()), length);
        return take(buffer, length);
    }
    int parse(QByteArray packet) { return handler_.parseSecurityPacket(packet.data(), int(packet.size())); }
    QByteArray ack() {
        int length = 0;
        char* buffer = handler_.createAckPacket(length);
        return take(buffer, length);
    }
    QByteArray seal(QByteArray plain) {
        int length = 0;
        char* buffer = handler_.encryptData(plain.data(), int(plain.size()), length);
        return take(buffer, length);
    }
    QByteArray open(QByteArray record) {
        int length = 0;
        char* buffer = handler_.decryptData(record.data(), int(record.size()), length);
        return take(buffer, length);
    }
    bool exchanged() const { return handler_.isKeyExchanged(); }

private:
    QByteArray passCode_;
    SecurityHandler handler_;
};

// Runs the exchange as far as it goes; answers the client's result for the server ack (or for the
// server hello when that already failed).
int runExchange(ComputerSide& computer, PhoneKmsKeyExchange& phone) {
    QString why;
    const auto serverHello = phone.answer(computer.hello(), &why);
    if (!serverHello) {
        ADD_FAILURE() << "hello refused: " << why.toStdString();
        return -100;
    }
    EXPECT_EQ(quint8((*serverHello)[0]), 1);
    const int helloResult = computer.parse(*serverHello);
    if (helloResult != SecurityHandler::kSendAck) {
        return helloResult;
    }
    const auto serverAck = phone.answer(computer.ack(), &why);
    if (!serverAck) {
        return -101;
    }
    EXPECT_EQ(quint8((*serverAck)[0]), 3);
    return computer.parse(*serverAck);
}

TEST(PhoneKmsKeyExchange, CompletesWithTheComputersLibraryAndRecordsOpenBothWays) {
    ComputerSide computer("0000AB");
    PhoneKmsKeyExchange phone("0000AB");
    EXPECT_TRUE(phone.seal("early").isEmpty()) << "no record before the exchange";
    ASSERT_EQ(runExchange(computer, phone), SecurityHandler::kExchangeFinished);
    EXPECT_TRUE(computer.exchanged());
    EXPECT_TRUE(phone.isKeyExchanged());

    // A key down of scan code 30, as the computer wraps it.
    const QByteArray keyDown = QByteArray::fromHex("0315000b0000001e000000");
    const QByteArray fromComputer = computer.seal(keyDown);
    ASSERT_EQ(fromComputer.size(), 16 + 36);
    EXPECT_EQ(phone.open(fromComputer), keyDown);

    for (int size : {1, 15, 16, 516, 1450}) {
        SCOPED_TRACE(size);
        const QByteArray plain(size, char('a' + size % 26));
        const QByteArray record = phone.seal(plain);
        EXPECT_EQ(record.size(), 16 * (size / 16 + 1) + 36);
        EXPECT_EQ(computer.open(record), plain);
    }
    EXPECT_TRUE(phone.seal(QByteArray(1451, 'x')).isEmpty());
}

TEST(PhoneKmsKeyExchange, MismatchesShowOnTheSideThatChecksThem) {
    struct Case {
        const char* name;
        QByteArray computerCode;
        PhoneKmsKeyExchange::Fault fault;
    };
    const Case cases[] = {
        {"pass codes differ: the computer refuses the server's proof", "111111",
         PhoneKmsKeyExchange::Fault::None},
        {"wrong proof on command", "0000AB", PhoneKmsKeyExchange::Fault::WrongProof},
        {"wrong ack on command", "0000AB", PhoneKmsKeyExchange::Fault::WrongAck},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComputerSide computer(c.computerCode);
        PhoneKmsKeyExchange phone("0000AB");
        phone.setFault(c.fault);
        EXPECT_EQ(runExchange(computer, phone), 1);
        EXPECT_FALSE(computer.exchanged());
    }
}

TEST(PhoneKmsKeyExchange, MalformedOrUnexpectedClientPacketsAreRefused) {
    ComputerSide computer("0000AB");
    const QByteArray hello = computer.hello();
    ASSERT_EQ(hello.size(), 1 + 6 + 148);
    struct Case {
        const char* name;
        QByteArray packet;
    };
    QByteArray foreignId = hello;
    foreignId[1 + 15] = 'X';
    QByteArray version2 = hello;
    version2[1] = 2;
    QByteArray hugeId = hello;
    hugeId[1 + 11] = char(0x7f);
    QByteArray integrity = hello;
    integrity[hello.size() - 1] = 1;
    const Case cases[] = {
        {"empty", {}},
        {"an ack before any hello", QByteArray::fromHex("02") + QByteArray(36, '\0')},
        {"a server's packet type", QByteArray(1, '\x01') + hello.mid(1)},
        {"cut short", hello.left(100)},
        {"identifier length past the end", hugeId},
        {"foreign identifier", foreignId},
        {"version 2", version2},
        {"integrity length not zero", integrity},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhoneKmsKeyExchange phone("0000AB");
        QString why;
        EXPECT_FALSE(phone.answer(c.packet, &why));
        EXPECT_FALSE(why.isEmpty());
        EXPECT_FALSE(phone.isKeyExchanged());
    }
}

TEST(PhoneKmsKeyExchange, TamperedAndForeignRecordsDoNotOpen) {
    ComputerSide computer("0000AB");
    PhoneKmsKeyExchange phone("0000AB");
    ASSERT_EQ(runExchange(computer, phone), SecurityHandler::kExchangeFinished);
    const QByteArray record = computer.seal("clipboard piece");
    QByteArray flipped = record;
    flipped[12] = char(flipped[12] ^ 0x01);
    QByteArray longer = record;
    longer[10] = char(0x40);  // ciphertext length past the bytes that arrived
    EXPECT_TRUE(phone.open(record));
    EXPECT_FALSE(phone.open(flipped));
    EXPECT_FALSE(phone.open(longer));
    EXPECT_FALSE(phone.open(record.left(record.size() - 1)));
    // A record the phone made itself carries the server's kind: not one from the computer.
    EXPECT_FALSE(phone.open(phone.seal("echo")));
}

}  // namespace
