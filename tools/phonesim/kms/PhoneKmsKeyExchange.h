// The phone's side of the keyboard/mouse channel's key exchange on Wi-Fi (the server role of the
// password-authenticated exchange) and of its record protection, written on OpenSSL from what
// the phone sends and expects on the wire. It shares no code with the computer's key-exchange
// library, so a fault on one side shows as a failed exchange or an unreadable record instead of
// cancelling out.
//
// Packets as they travel inside the channel's key-exchange messages: one packet-type byte (0
// client hello, 1 server hello, 2 client ack, 3 server ack), then one exchange message:
//
//   header (11 bytes): version 1 | kind | 4 zero bytes | algorithm | payload length (u32 BE)
//   client hello (kind 2): n (u32 BE) | identifier (n) | protected g^y (128) | 0 | 0 (u32)
//   server hello (kind 1): m (u32 BE) | identifier (m) | protected g^x (128)
//                          | SHA-1(client id, Z) (20) | 0 | 0 (u32)
//   acks (kinds 3, 4):     SHA-1(SK', 0x01) from the client, SHA-1(SK', 0x02) from the phone,
//                          then 0 | 0 (u32)
//
// A protected public value is the value encrypted with AES-128-CBC (zero IV, no padding) under
// the first 16 bytes of SHA-1(pass code), each 16-byte block then passed through AES-128 under a
// fixed parameter key. The group is the 1024-bit Oakley group 2, generator 2.
// SK' = SHA-1(phone id, client id, g^x, g^y, Z).
//
// Records: header (kind 0x12 from the computer, 0x11 from the phone; algorithm 1; length C)
// | AES-128-ECB, PKCS #7 padding, key = first 16 bytes of SHA-1(SK', 0x00) (C bytes)
// | 1 | 20 (u32 BE) | HMAC-SHA1 over the ciphertext, key = SHA-1(SK', 0xFF).
//
// Threads: one object per connection, used by one thread.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

namespace phonesim::kms {

inline constexpr int kSecurityValueSize = 128;
// The largest plaintext one record may carry to its receiver.
inline constexpr int kMaxRecordPlaintext = 1450;

class PhoneKmsKeyExchange {
public:
    // How the phone's answers go wrong on command, so that the computer's refusals can be seen.
    enum class Fault {
        None,
        WrongProof,  // the server hello's proof does not match
        WrongAck,    // the server ack's confirmation does not match
    };

    // `passCode`: the six characters both sides derive from the computer's MAC address text.
    explicit PhoneKmsKeyExchange(QByteArray passCode);
    ~PhoneKmsKeyExchange();
    PhoneKmsKeyExchange(const PhoneKmsKeyExchange&) = delete;
    PhoneKmsKeyExchange& operator=(const PhoneKmsKeyExchange&) = delete;

    void setFault(Fault fault) { fault_ = fault; }

    // The phone's answer to one received packet (type byte included): the server hello for a
    // client hello, the server ack for a client ack. nullopt, with the reason in `why`, when the
    // packet is refused (wrong type or order, malformed, a foreign identifier, a confirmation
    // that does not match).
    std::optional<QByteArray> answer(QByteArrayView securityPacket, QString* why);

    // The exchange finished on the phone: the client's ack matched and the server ack was made.
    bool isKeyExchanged() const { return exchanged_; }

    // One record of `plaintext` (1..kMaxRecordPlaintext bytes) from the phone; empty before the
    // exchange finished.
    QByteArray seal(QByteArrayView plaintext) const;
    // The plaintext of a record from the computer (kind 0x12 only); nullopt when it is not one
    // under this session's keys.
    std::optional<QByteArray> open(QByteArrayView record) const;

    // For tests that play the computer's side against the phone: the protected public value of
    // `value` under `passCode`, and its inverse.
    static QByteArray protectValue(const QByteArray& passCode, const QByteArray& value);
    static QByteArray unprotectValue(const QByteArray& passCode, const QByteArray& value);

private:
    std::optional<QByteArray> answerHello(QByteArrayView message, QString* why);
    std::optional<QByteArray> answerAck(QByteArrayView message, QString* why);

    QByteArray passCode_;
    Fault fault_ = Fault::None;
    enum class Step { AwaitHello, AwaitAck, Done } step_ = Step::AwaitHello;
    QByteArray skPrime_;  // 20 bytes once the hello was answered
    QByteArray recordKey_;
    QByteArray macKey_;
    bool exchanged_ = false;
};

}  // namespace phonesim::kms
