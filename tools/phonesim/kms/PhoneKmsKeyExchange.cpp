#include "phonesim/kms/PhoneKmsKeyExchange.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <QtEndian>
#include <memory>

namespace phonesim::kms {

namespace {

constexpr int kHeaderSize = 11;
constexpr quint8 kKindServerHello = 1;
constexpr quint8 kKindClientHello = 2;
constexpr quint8 kKindClientAck = 3;
constexpr quint8 kKindServerAck = 4;
constexpr quint8 kKindServerRecord = 0x11;
constexpr quint8 kKindClientRecord = 0x12;
constexpr int kAckSize = 36;

// Fixed data both ends of the exchange hold: the identifier each side is created with, and the
// key of the block transform applied to protected public values on the wire.
const QByteArray kIdentifier = QByteArrayLiteral("907318");
const unsigned char kParameterKey[16] = {0x3a, 0x91, 0x5c, 0x07, 0xe2, 0x4d, 0xb8, 0x16,
                                         0x6f, 0xc3, 0x29, 0xa4, 0x50, 0x8e, 0xd1, 0x7b};

using Bn = std::unique_ptr<BIGNUM, decltype(&BN_clear_free)>;
using BnCtx = std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)>;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

Bn bn(BIGNUM* b) {
    return Bn(b, BN_clear_free);
}

Bn groupPrime() {
    return bn(BN_get_rfc2409_prime_1024(nullptr));
}

QByteArray toValue(const BIGNUM* b) {
    QByteArray out(kSecurityValueSize, '\0');
    BN_bn2binpad(b, reinterpret_cast<unsigned char*>(out.data()), kSecurityValueSize);
    return out;
}

Bn fromValue(QByteArrayView v) {
    return bn(BN_bin2bn(reinterpret_cast<const unsigned char*>(v.data()), int(v.size()), nullptr));
}

QByteArray sha1(std::initializer_list<QByteArrayView> pieces) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(ctx.get(), EVP_sha1(), nullptr);
    for (QByteArrayView p : pieces) {
        EVP_DigestUpdate(ctx.get(), p.data(), size_t(p.size()));
    }
    QByteArray out(20, '\0');
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &length);
    return out;
}

// One AES-128 pass over whole blocks or, with `pad`, PKCS #7 padded data. Empty on failure.
QByteArray aes(const EVP_CIPHER* cipher, QByteArrayView key, QByteArrayView in, bool encrypt, bool pad,
               const unsigned char* iv = nullptr) {
    CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    QByteArray out(in.size() + 16, '\0');
    int n1 = 0, n2 = 0;
    if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, reinterpret_cast<const unsigned char*>(key.data()), iv,
                          encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), pad ? 1 : 0) != 1 ||
        EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n1,
                         reinterpret_cast<const unsigned char*>(in.data()), int(in.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + n1, &n2) != 1) {
        return {};
    }
    out.resize(n1 + n2);
    return out;
}

QByteArray hmacSha1(const QByteArray& key, QByteArrayView data) {
    QByteArray out(20, '\0');
    unsigned int length = 0;
    HMAC(EVP_sha1(), key.constData(), int(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
         size_t(data.size()), reinterpret_cast<unsigned char*>(out.data()), &length);
    return out;
}

QByteArray header(quint8 kind, quint8 algorithm, quint32 payloadLength) {
    QByteArray h(kHeaderSize, '\0');
    h[0] = 1;
    h[1] = char(kind);
    h[6] = char(algorithm);
    qToBigEndian<quint32>(payloadLength, h.data() + 7);
    return h;
}

QByteArray u32(quint32 v) {
    QByteArray b(4, '\0');
    qToBigEndian<quint32>(v, b.data());
    return b;
}

quint32 readU32(QByteArrayView b, qsizetype at) {
    return qFromBigEndian<quint32>(b.data() + at);
}

// What a received exchange message must start with; the reason when it does not.
bool headerIs(QByteArrayView m, quint8 kind, QString* why) {
    if (quint8(m[0]) != 1) {
        *why = QStringLiteral("version %1").arg(quint8(m[0]));
    } else if (quint8(m[1]) != kind) {
        *why = QStringLiteral("kind %1").arg(quint8(m[1]));
    } else if (m[6] != 0) {
        *why = QStringLiteral("algorithm %1").arg(quint8(m[6]));
    } else {
        return true;
    }
    return false;
}

}  // namespace

PhoneKmsKeyExchange::PhoneKmsKeyExchange(QByteArray passCode) : passCode_(std::move(passCode)) {}

PhoneKmsKeyExchange::~PhoneKmsKeyExchange() {
    for (QByteArray* secret : {&passCode_, &skPrime_, &recordKey_, &macKey_}) {
        OPENSSL_cleanse(secret->data(), size_t(secret->size()));
    }
}

QByteArray PhoneKmsKeyExchange::protectValue(const QByteArray& passCode, const QByteArray& value) {
    const QByteArray key = sha1({passCode}).left(16);
    const unsigned char zeroIv[16] = {};
    const QByteArray encrypted = aes(EVP_aes_128_cbc(), key, value, true, false, zeroIv);
    return aes(EVP_aes_128_ecb(), QByteArrayView(reinterpret_cast<const char*>(kParameterKey), 16), encrypted,
               true, false);
}

QByteArray PhoneKmsKeyExchange::unprotectValue(const QByteArray& passCode, const QByteArray& value) {
    const QByteArray encrypted =
        aes(EVP_aes_128_ecb(), QByteArrayView(reinterpret_cast<const char*>(kParameterKey), 16), value, false,
            false);
    const QByteArray key = sha1({passCode}).left(16);
    const unsigned char zeroIv[16] = {};
    return aes(EVP_aes_128_cbc(), key, encrypted, false, false, zeroIv);
}

std::optional<QByteArray> PhoneKmsKeyExchange::answer(QByteArrayView securityPacket, QString* why) {
    QString ignored;
    if (!why) {
        why = &ignored;
    }
    if (securityPacket.isEmpty()) {
        *why = QStringLiteral("empty packet");
        return std::nullopt;
    }
    const quint8 type = quint8(securityPacket[0]);
    const QByteArrayView message = securityPacket.sliced(1);
    if (type == 0 && step_ == Step::AwaitHello) {
        return answerHello(message, why);
    }
    if (type == 2 && step_ == Step::AwaitAck) {
        return answerAck(message, why);
    }
    *why = QStringLiteral("packet type %1 out of order").arg(type);
    return std::nullopt;
}

std::optional<QByteArray> PhoneKmsKeyExchange::answerHello(QByteArrayView m, QString* why) {
    // Every length is checked against what arrived before a field is read.
    if (m.size() < kHeaderSize + 4) {
        *why = QStringLiteral("client hello of %1 bytes").arg(m.size());
        return std::nullopt;
    }
    if (!headerIs(m, kKindClientHello, why)) {
        return std::nullopt;
    }
    const quint32 n = readU32(m, kHeaderSize);
    if (n > quint32(m.size()) || quint64(m.size()) < quint64(n) + 148) {
        *why = QStringLiteral("client hello of %1 bytes for an identifier of %2").arg(m.size()).arg(n);
        return std::nullopt;
    }
    const QByteArrayView clientId = m.sliced(15, n);
    const QByteArrayView protectedGy = m.sliced(15 + n, kSecurityValueSize);
    const qsizetype tail = 15 + n + kSecurityValueSize;
    if (m[tail] != 0 || readU32(m, tail + 1) != 0) {
        *why = QStringLiteral("client hello integrity field");
        return std::nullopt;
    }
    if (clientId != kIdentifier) {
        *why = QStringLiteral("foreign identifier");
        return std::nullopt;
    }

    const Bn p = groupPrime();
    const QByteArray gyBytes = unprotectValue(passCode_, protectedGy.toByteArray());
    const Bn gy = fromValue(gyBytes);
    // The client's value must lie in 2..p-2: 0, 1 and p-1 would force the shared secret.
    Bn limit = bn(BN_dup(p.get()));
    BN_sub_word(limit.get(), 1);
    if (!gy || BN_cmp(gy.get(), BN_value_one()) <= 0 || BN_cmp(gy.get(), limit.get()) >= 0) {
        *why = QStringLiteral("client value outside the group");
        return std::nullopt;
    }

    BnCtx ctx(BN_CTX_new(), BN_CTX_free);
    Bn x = bn(BN_new());
    Bn gx = bn(BN_new());
    Bn z = bn(BN_new());
    Bn g = bn(BN_new());
    BN_set_word(g.get(), 2);
    do {
        BN_rand_range(x.get(), p.get());
    } while (BN_cmp(x.get(), BN_value_one()) <= 0);
    BN_mod_exp(gx.get(), g.get(), x.get(), p.get(), ctx.get());
    BN_mod_exp(z.get(), gy.get(), x.get(), p.get(), ctx.get());
    const QByteArray gxBytes = toValue(gx.get());
    QByteArray zBytes = toValue(z.get());

    skPrime_ = sha1({kIdentifier, clientId, gxBytes, gyBytes, zBytes});
    recordKey_ = sha1({skPrime_, QByteArray(1, '\x00')}).left(16);
    macKey_ = sha1({skPrime_, QByteArray(1, '\xff')});
    QByteArray proof = sha1({clientId, zBytes});
    OPENSSL_cleanse(zBytes.data(), size_t(zBytes.size()));
    if (fault_ == Fault::WrongProof) {
        proof[0] = char(proof[0] ^ 0x01);
    }

    QByteArray hello(1, '\x01');  // packet type: server hello
    hello += header(kKindServerHello, 0, quint32(kIdentifier.size() + 152));
    hello += u32(quint32(kIdentifier.size()));
    hello += kIdentifier;
    hello += protectValue(passCode_, gxBytes);
    hello += proof;
    hello += QByteArray(5, '\0');
    step_ = Step::AwaitAck;
    return hello;
}

std::optional<QByteArray> PhoneKmsKeyExchange::answerAck(QByteArrayView m, QString* why) {
    if (m.size() < kAckSize) {
        *why = QStringLiteral("client ack of %1 bytes").arg(m.size());
        return std::nullopt;
    }
    if (!headerIs(m, kKindClientAck, why)) {
        return std::nullopt;
    }
    if (readU32(m, 7) != 20) {
        *why = QStringLiteral("client ack payload of %1 bytes").arg(readU32(m, 7));
        return std::nullopt;
    }
    if (CRYPTO_memcmp(m.data() + kHeaderSize, sha1({skPrime_, QByteArray(1, '\x01')}).constData(), 20) != 0) {
        // A pass code that differs between the two sides shows here.
        *why = QStringLiteral("client confirmation does not match");
        return std::nullopt;
    }
    if (m[31] != 0 || readU32(m, 32) != 0) {
        *why = QStringLiteral("client ack integrity field");
        return std::nullopt;
    }
    QByteArray confirmation = sha1({skPrime_, QByteArray(1, '\x02')});
    if (fault_ == Fault::WrongAck) {
        confirmation[0] = char(confirmation[0] ^ 0x01);
    }
    QByteArray ack(1, '\x03');  // packet type: server ack
    ack += header(kKindServerAck, 0, 20);
    ack += confirmation;
    ack += QByteArray(5, '\0');
    step_ = Step::Done;
    exchanged_ = true;
    return ack;
}

QByteArray PhoneKmsKeyExchange::seal(QByteArrayView plaintext) const {
    if (!exchanged_ || plaintext.isEmpty() || plaintext.size() > kMaxRecordPlaintext) {
        return {};
    }
    const QByteArray cipher = aes(EVP_aes_128_ecb(), recordKey_, plaintext, true, true);
    if (cipher.isEmpty()) {
        return {};
    }
    QByteArray record = header(kKindServerRecord, 1, quint32(cipher.size()));
    record += cipher;
    record += char(1);
    record += u32(20);
    record += hmacSha1(macKey_, cipher);
    return record;
}

std::optional<QByteArray> PhoneKmsKeyExchange::open(QByteArrayView record) const {
    if (!exchanged_ || record.size() < kHeaderSize + 25 || quint8(record[0]) != 1 ||
        quint8(record[1]) != kKindClientRecord || record[6] != 1) {
        return std::nullopt;
    }
    const quint32 c = readU32(record, 7);
    if (c == 0 || c % 16 != 0 || quint64(record.size()) < quint64(kHeaderSize) + c + 25) {
        return std::nullopt;
    }
    const QByteArrayView cipher = record.sliced(kHeaderSize, c);
    const QByteArrayView tail = record.sliced(kHeaderSize + c, 25);
    if (tail[0] != 1 || readU32(tail, 1) != 20 ||
        CRYPTO_memcmp(hmacSha1(macKey_, cipher).constData(), tail.data() + 5, 20) != 0) {
        return std::nullopt;
    }
    QByteArray plain = aes(EVP_aes_128_ecb(), recordKey_, cipher, false, true);
    if (plain.isEmpty() || plain.size() > kMaxRecordPlaintext) {
        return std::nullopt;
    }
    return plain;
}

}  // namespace phonesim::kms
