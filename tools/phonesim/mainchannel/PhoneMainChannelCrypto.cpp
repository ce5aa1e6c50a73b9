#include "phonesim/mainchannel/PhoneMainChannelCrypto.h"

// The EC_KEY calls are the simplest way to build a key from a fixed scalar.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/obj_mac.h>
#include <openssl/rand.h>

#include <memory>

namespace phonesim::phonecrypto {

namespace {

constexpr int kScalarLength = 66;
constexpr int kPointLength = 133;

struct GroupDeleter {
    void operator()(EC_GROUP* g) const { EC_GROUP_free(g); }
};
struct PointDeleter {
    void operator()(EC_POINT* p) const { EC_POINT_free(p); }
};
struct BnDeleter {
    void operator()(BIGNUM* b) const { BN_free(b); }
};
struct CtxDeleter {
    void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
using Group = std::unique_ptr<EC_GROUP, GroupDeleter>;
using Point = std::unique_ptr<EC_POINT, PointDeleter>;
using Bn = std::unique_ptr<BIGNUM, BnDeleter>;

Group curve() {
    return Group(EC_GROUP_new_by_curve_name(NID_secp521r1));
}

QByteArray digest(const EVP_MD* md, const QByteArray& data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.constData(), size_t(data.size()), out, &length, md, nullptr);
    return QByteArray(reinterpret_cast<const char*>(out), int(length));
}

}  // namespace

PhoneKeyPair keyPairFromPrivate(const QByteArray& privateKey) {
    Group group = curve();
    Bn scalar(BN_bin2bn(reinterpret_cast<const unsigned char*>(privateKey.constData()),
                        int(privateKey.size()), nullptr));
    Bn order(BN_new());
    EC_GROUP_get_order(group.get(), order.get(), nullptr);
    if (BN_is_zero(scalar.get()) || BN_cmp(scalar.get(), order.get()) >= 0) {
        return {};
    }
    Point point(EC_POINT_new(group.get()));
    std::unique_ptr<BN_CTX, CtxDeleter> ctx(BN_CTX_new());
    EC_POINT_mul(group.get(), point.get(), scalar.get(), nullptr, nullptr, ctx.get());
    QByteArray pub(kPointLength, '\0');
    EC_POINT_point2oct(group.get(), point.get(), POINT_CONVERSION_UNCOMPRESSED,
                       reinterpret_cast<unsigned char*>(pub.data()), size_t(pub.size()), ctx.get());
    QByteArray priv(kScalarLength, '\0');
    BN_bn2binpad(scalar.get(), reinterpret_cast<unsigned char*>(priv.data()), kScalarLength);
    return {priv, pub};
}

PhoneKeyPair generateKeyPair() {
    for (;;) {
        QByteArray scalar(kScalarLength, '\0');
        RAND_bytes(reinterpret_cast<unsigned char*>(scalar.data()), kScalarLength);
        scalar[0] = char(scalar[0] & 0x01);  // below 2^521
        PhoneKeyPair pair = keyPairFromPrivate(scalar);
        if (!pair.publicKey.isEmpty()) {
            return pair;
        }
    }
}

QByteArray base64(const QByteArray& bytes) {
    return bytes.toBase64();
}

QString publicKeyText(const QByteArray& publicKey) {
    const QByteArray plain = publicKey.toBase64();
    QString text;
    for (qsizetype i = 0; i < plain.size(); i += 72) {
        text += QString::fromLatin1(plain.mid(i, 72)) + '\n';
    }
    return text;
}

QByteArray base64DecodeLenient(const QByteArray& text) {
    QByteArray filtered;
    for (char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
            c == '/') {
            filtered.append(c);
        }
    }
    // Re-pad so that Qt's strict decoder takes it.
    while (filtered.size() % 4 != 0) {
        filtered.append('=');
    }
    return QByteArray::fromBase64(filtered);
}

QByteArray agree(const QByteArray& privateKey, const QString& peerPublicKeyText) {
    const QByteArray peer = base64DecodeLenient(peerPublicKeyText.toLatin1());
    if (peer.size() < kPointLength) {
        return {};
    }
    Group group = curve();
    Point point(EC_POINT_new(group.get()));
    std::unique_ptr<BN_CTX, CtxDeleter> ctx(BN_CTX_new());
    if (EC_POINT_oct2point(group.get(), point.get(), reinterpret_cast<const unsigned char*>(peer.constData()),
                           kPointLength, ctx.get()) != 1 ||
        EC_POINT_is_on_curve(group.get(), point.get(), ctx.get()) != 1) {
        return {};
    }
    Bn scalar(BN_bin2bn(reinterpret_cast<const unsigned char*>(privateKey.constData()),
                        int(privateKey.size()), nullptr));
    Point shared(EC_POINT_new(group.get()));
    EC_POINT_mul(group.get(), shared.get(), nullptr, point.get(), scalar.get(), ctx.get());
    Bn x(BN_new());
    EC_POINT_get_affine_coordinates(group.get(), shared.get(), x.get(), nullptr, ctx.get());
    QByteArray out(kScalarLength, '\0');
    BN_bn2binpad(x.get(), reinterpret_cast<unsigned char*>(out.data()), kScalarLength);
    return out;
}

QByteArray sha1(const QByteArray& data) {
    return digest(EVP_sha1(), data);
}
QByteArray sha256(const QByteArray& data) {
    return digest(EVP_sha256(), data);
}
QByteArray md5(const QByteArray& data) {
    return digest(EVP_md5(), data);
}

QByteArray hmacSha256(const QByteArray& key, const QByteArray& message) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.constData(), int(key.size()),
         reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size()), out, &length);
    return QByteArray(reinterpret_cast<const char*>(out), int(length));
}

QString macIdentifier(const QString& macAddress) {
    return QString::fromLatin1(sha1(macAddress.toUtf8()).toBase64());
}

QString proof(const QByteArray& secret, const QString& a, const QString& b, const QString& c,
              const QString& d) {
    return QString::fromLatin1(hmacSha256(secret, (a + b + c + d).toUtf8()).toBase64());
}

QByteArray sessionKey(const QByteArray& secret, const QString& macUid, const QString& phoneUid) {
    return sha256((QString::fromLatin1(secret.toHex().toUpper()) + macUid + phoneUid).toUtf8());
}

QString passKey(const QByteArray& secret, const QString& macUid, const QString& phoneUid) {
    const QByteArray d = sha256((QString::fromLatin1(secret.toBase64()) + macUid + phoneUid).toUtf8());
    const unsigned n =
        (unsigned(quint8(d[0])) << 16) | (unsigned(quint8(d[1])) << 8) | unsigned(quint8(d[2]));
    QString digits = QString::number(n);
    digits.truncate(6);
    return digits.leftJustified(6, '0');
}

QByteArray iv() {
    return md5(QByteArray(kPhoneIvText));
}

namespace {

std::optional<QByteArray> cbc(const QByteArray& key, const QByteArray& input, bool encrypt) {
    if (key.size() != 32) {
        return std::nullopt;
    }
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    const QByteArray vector = iv();
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr,
                          reinterpret_cast<const unsigned char*>(key.constData()),
                          reinterpret_cast<const unsigned char*>(vector.constData()), encrypt ? 1 : 0) != 1) {
        return std::nullopt;
    }
    QByteArray out(input.size() + 32, '\0');
    int written = 0;
    int tail = 0;
    if (EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &written,
                         reinterpret_cast<const unsigned char*>(input.constData()), int(input.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + written, &tail) != 1) {
        return std::nullopt;
    }
    out.resize(written + tail);
    return out;
}

}  // namespace

std::optional<QByteArray> aesEncrypt(const QByteArray& key, const QByteArray& plaintext) {
    return cbc(key, plaintext, true);
}

std::optional<QByteArray> aesDecrypt(const QByteArray& key, const QByteArray& ciphertext) {
    return cbc(key, ciphertext, false);
}

}  // namespace phonesim::phonecrypto
