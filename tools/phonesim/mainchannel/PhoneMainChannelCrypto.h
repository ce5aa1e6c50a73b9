// The phone's side of the main channel's crypto, written on OpenSSL from what
// the phone sends and expects on the wire (independent of the desktop side's
// Crypto++ code, so that a fault on one side cannot hide in the other): secp521r1 key pairs and
// agreement, the pairing proofs, the session key and pass key, the MAC-address
// identifier and AES-256-CBC payloads.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace phonesim {

// The fixed text behind the payload IV, shared with the desktop by protocol.
inline constexpr const char* kPhoneIvText = "TorvaneVynMainChannel-IV";

struct PhoneKeyPair {
    QByteArray privateKey;  // 66 bytes, big-endian scalar
    QByteArray publicKey;   // 133 bytes: 0x04, X, Y
};

namespace phonecrypto {

PhoneKeyPair generateKeyPair();
// The key pair of a given 66-byte private scalar; empty when it is not a valid scalar.
PhoneKeyPair keyPairFromPrivate(const QByteArray& privateKey);
// Base64 with an LF after every 72 characters and at the end.
QString publicKeyText(const QByteArray& publicKey);
// Base64 decoding that skips every character outside the alphabet.
QByteArray base64DecodeLenient(const QByteArray& text);
QByteArray base64(const QByteArray& bytes);
// The 66-byte X coordinate of the shared point, or empty when the peer key is not on the curve.
QByteArray agree(const QByteArray& privateKey, const QString& peerPublicKeyText);

QByteArray sha1(const QByteArray& data);
QByteArray sha256(const QByteArray& data);
QByteArray md5(const QByteArray& data);
QByteArray hmacSha256(const QByteArray& key, const QByteArray& message);

// Base64 of SHA-1 of the text: the identifier both sides derive from MAC address texts.
QString macIdentifier(const QString& macAddress);
// HMAC-SHA256 keyed with the secret over the four texts joined, as Base64.
QString proof(const QByteArray& secret, const QString& a, const QString& b, const QString& c,
              const QString& d);
// SHA-256 of upper-case hex of the secret, the desktop's id and the phone's id.
QByteArray sessionKey(const QByteArray& secret, const QString& macUid, const QString& phoneUid);
// The six-digit pass key both screens show.
QString passKey(const QByteArray& secret, const QString& macUid, const QString& phoneUid);

QByteArray iv();
std::optional<QByteArray> aesEncrypt(const QByteArray& key, const QByteArray& plaintext);
std::optional<QByteArray> aesDecrypt(const QByteArray& key, const QByteArray& ciphertext);

}  // namespace phonecrypto
}  // namespace phonesim
