#include "mainchannel/CryptoppUtil.h"

#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/aes.h>
#include <cryptopp/base64.h>
#include <cryptopp/eccrypto.h>
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/hmac.h>
#include <cryptopp/md5.h>
#include <cryptopp/modes.h>
#include <cryptopp/oids.h>
#include <cryptopp/osrng.h>
#include <cryptopp/sha.h>

#include <QMutexLocker>
#include <QStringDecoder>

#include "foundation/VynDeskLogger.h"

using namespace CryptoPP;

struct CryptoppUtil::Keys {
    ECDH<ECP>::Domain myDomain{ASN1::secp521r1()};
    SecByteBlock privKeyBlock;
    SecByteBlock pubKeyBlock;
    SecByteBlock sharedSecret;
    SecByteBlock sessionKey;
};

namespace {

QByteArray toBytes(const SecByteBlock& block) {
    return QByteArray(reinterpret_cast<const char*>(block.BytePtr()), static_cast<qsizetype>(block.size()));
}

std::string toStd(const QByteArray& bytes) {
    return std::string(bytes.constData(), size_t(bytes.size()));
}

QByteArray fromStd(const std::string& s) {
    return QByteArray(s.data(), qsizetype(s.size()));
}

QByteArray sha256(const QByteArray& input) {
    SHA256 hash;
    QByteArray digest(SHA256::DIGESTSIZE, Qt::Uninitialized);
    hash.CalculateDigest(reinterpret_cast<byte*>(digest.data()),
                         reinterpret_cast<const byte*>(input.constData()), size_t(input.size()));
    return digest;
}

QString upperHex(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex().toUpper());
}

// The plaintext up to its first NUL, as UTF-8 text when it is valid UTF-8.
std::optional<QString> utf8UpToNul(const QByteArray& plaintext) {
    const qsizetype nul = plaintext.indexOf('\0');
    const QByteArray head = nul >= 0 ? plaintext.left(nul) : plaintext;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(head);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

}  // namespace

CryptoppUtil::CryptoppUtil() : keys_(std::make_unique<Keys>()) {}

CryptoppUtil::~CryptoppUtil() = default;

CryptoppUtil& CryptoppUtil::sharedInstance() {
    static CryptoppUtil instance;
    return instance;
}

// ---- key agreement ----

void CryptoppUtil::initValueMyDomain() {
    keys_->myDomain = ECDH<ECP>::Domain(ASN1::secp521r1());
    isSessionKeyReady_ = false;
}

QString CryptoppUtil::generatePublicKey() {
    AutoSeededRandomPool rng;
    SecByteBlock priv(keys_->myDomain.PrivateKeyLength());
    SecByteBlock pub(keys_->myDomain.PublicKeyLength());
    keys_->myDomain.GenerateKeyPair(rng, priv, pub);
    return generatePublicKeyFromPrivateKey(toBytes(priv));
}

QString CryptoppUtil::generatePublicKeyFromPrivateKey(const QByteArray& privateKey) {
    AutoSeededRandomPool rng;
    SecByteBlock priv(reinterpret_cast<const byte*>(privateKey.constData()), size_t(privateKey.size()));
    SecByteBlock pub(keys_->myDomain.PublicKeyLength());
    keys_->myDomain.GeneratePublicKey(rng, priv, pub);
    keys_->privKeyBlock = priv;
    keys_->pubKeyBlock = pub;
    std::string text;
    StringSource(pub.BytePtr(), pub.size(), true, new Base64Encoder(new StringSink(text), true, 72));
    QMutexLocker lock(&textLock_);
    myPubKey_ = QString::fromLatin1(text.data(), qsizetype(text.size()));
    return myPubKey_;
}

QString CryptoppUtil::GenerateSharedSecret(const QString& devicePublicKey) {
    const QByteArray decoded = mybase64DecodingWithStr(devicePublicKey.toUtf8());
    keys_->sharedSecret.CleanNew(0);
    if (decoded.size() < kPublicKeyLength || keys_->privKeyBlock.size() != size_t(kPrivateKeyLength)) {
        VYN_LOG("Phone public key unusable (%lld bytes)", static_cast<long long>(decoded.size()));
        return {};
    }
    SecByteBlock other(reinterpret_cast<const byte*>(decoded.constData()), size_t(kPublicKeyLength));
    SecByteBlock shared(keys_->myDomain.AgreedValueLength());
    bool agreed = false;
    try {
        agreed = keys_->myDomain.Agree(shared, keys_->privKeyBlock, other, true);
    } catch (const Exception& e) {
        VYN_LOG("Key agreement failed: %s", e.what());
    }
    if (!agreed) {
        return {};
    }
    keys_->sharedSecret = shared;
    return upperHex(toBytes(shared));
}

QByteArray CryptoppUtil::proof(const QString& a, const QString& b, const QString& c, const QString& d) const {
    const QByteArray message = (a + b + c + d).toUtf8();
    const SecByteBlock& key = keys_->sharedSecret;
    HMAC<SHA256> mac(key.BytePtr(), key.size());
    QByteArray digest(HMAC<SHA256>::DIGESTSIZE, Qt::Uninitialized);
    mac.CalculateDigest(reinterpret_cast<byte*>(digest.data()),
                        reinterpret_cast<const byte*>(message.constData()), size_t(message.size()));
    return digest;
}

QString CryptoppUtil::generateHMACValue() const {
    QMutexLocker lock(&textLock_);
    return QString::fromLatin1(
        mybase64EncodingWithStr(proof(pubKeyFromDevice_, myPubKey_, uidFromDevice_, myUid_)));
}

bool CryptoppUtil::verificationHMAC(const QString& deviceHMAC) const {
    if (keys_->sharedSecret.empty()) {
        // No agreed value (an unusable phone key): no proof can match.
        return false;
    }
    const QByteArray received = mybase64DecodingWithStr(deviceHMAC.toUtf8());
    QByteArray expected;
    {
        QMutexLocker lock(&textLock_);
        expected = proof(myPubKey_, pubKeyFromDevice_, myUid_, uidFromDevice_);
    }
    const bool match =
        received.size() == expected.size() &&
        VerifyBufsEqual(reinterpret_cast<const byte*>(received.constData()),
                        reinterpret_cast<const byte*>(expected.constData()), size_t(expected.size()));
    if (match) {
        VYN_LOG("VERIFICATION HMAC SUCCESS FULLY");
    }
    return match;
}

void CryptoppUtil::GenerateSessionKey() {
    QString text;
    {
        QMutexLocker lock(&textLock_);
        text = upperHex(toBytes(keys_->sharedSecret)) + myUid_ + uidFromDevice_;
    }
    const QByteArray key = sha256(text.toUtf8());
    keys_->sessionKey.Assign(reinterpret_cast<const byte*>(key.constData()), size_t(key.size()));
    isSessionKeyReady_ = true;
}

QString CryptoppUtil::GeneratePassKey() const {
    QString text;
    {
        QMutexLocker lock(&textLock_);
        text = QString::fromLatin1(mybase64EncodingWithStr(toBytes(keys_->sharedSecret))) + myUid_ +
               uidFromDevice_;
    }
    const QString digest = upperHex(sha256(text.toUtf8()));
    return passKeyDigits(digest.left(6).toUInt(nullptr, 16));
}

QString CryptoppUtil::passKeyDigits(quint32 n) {
    QString digits = QString::number(n).left(6);
    // Filled on the right, as the phone does.
    while (digits.size() < 6) {
        digits.append('0');
    }
    return digits;
}

QString CryptoppUtil::getHashOfMacFromSink(const QString& macAddress) {
    const QString hash = generateHashFromMacAddress(macAddress);
    setMyUid(hash);
    return hash;
}

QString CryptoppUtil::generateHashFromMacAddress(const QString& macAddress) {
    const QByteArray text = macAddress.toUtf8();
    QByteArray digest(SHA1::DIGESTSIZE, Qt::Uninitialized);
    SHA1().CalculateDigest(reinterpret_cast<byte*>(digest.data()),
                           reinterpret_cast<const byte*>(text.constData()), size_t(text.size()));
    return base64StringFromData(digest);
}

// ---- coders ----

QString CryptoppUtil::base64StringFromData(const QByteArray& data) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    QString out;
    out.reserve((data.size() + 2) / 3 * 4);
    const auto* p = reinterpret_cast<const unsigned char*>(data.constData());
    for (qsizetype i = 0; i < data.size(); i += 3) {
        const qsizetype left = data.size() - i;
        const unsigned b0 = p[i];
        const unsigned b1 = left > 1 ? p[i + 1] : 0;
        const unsigned b2 = left > 2 ? p[i + 2] : 0;
        out += QLatin1Char(alphabet[b0 >> 2]);
        out += QLatin1Char(alphabet[((b0 & 3) << 4) | (b1 >> 4)]);
        out += left > 1 ? QLatin1Char(alphabet[((b1 & 15) << 2) | (b2 >> 6)]) : QLatin1Char('=');
        out += left > 2 ? QLatin1Char(alphabet[b2 & 63]) : QLatin1Char('=');
    }
    return out;
}

QByteArray CryptoppUtil::mybase64EncodingWithStr(const QByteArray& data) {
    std::string text;
    StringSource(reinterpret_cast<const byte*>(data.constData()), size_t(data.size()), true,
                 new Base64Encoder(new StringSink(text), false));
    return fromStd(text);
}

QByteArray CryptoppUtil::mybase64DecodingWithStr(const QByteArray& text) {
    std::string bytes;
    StringSource(reinterpret_cast<const byte*>(text.constData()), size_t(text.size()), true,
                 new Base64Decoder(new StringSink(bytes)));
    return fromStd(bytes);
}

QByteArray CryptoppUtil::hex2byteWithConstCharAndInt(const char* hex, int count) {
    QByteArray out(count / 2, '\0');
    auto nibble = [](char c) { return (c & 0x40) ? ((c & 0x0F) + 9) : (c & 0x0F); };
    for (int i = 0; i + 1 < count; i += 2) {
        out[i / 2] = char((nibble(hex[i]) << 4) | nibble(hex[i + 1]));
    }
    return out;
}

QByteArray CryptoppUtil::processNotUTF8String(const QByteArray& bytes) {
    QByteArray out = bytes;
    for (char& c : out) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            c = '#';
        }
    }
    return out;
}

QString CryptoppUtil::replaceAllBlankSpaceWithIcon(const QString& text) {
    QString collapsed = text;
    if (collapsed.size() >= 2) {
        for (qsizetype i = 0; i + 1 < collapsed.size();) {
            if (collapsed[i] == '#' && collapsed[i + 1] == '#') {
                collapsed.remove(i + 1, 1);
            } else {
                ++i;
            }
        }
    }
    return collapsed.replace("#", " (icon) ");
}

QByteArray CryptoppUtil::initialisationVector() {
    Weak::MD5 md5;
    QByteArray digest(Weak::MD5::DIGESTSIZE, Qt::Uninitialized);
    const QByteArray text(kMainChannelIvText);
    md5.CalculateDigest(reinterpret_cast<byte*>(digest.data()),
                        reinterpret_cast<const byte*>(text.constData()), size_t(text.size()));
    // Through the upper-case hex form and back, as the phone derives it.
    const QByteArray hex = digest.toHex().toUpper();
    return hex2byteWithConstCharAndInt(hex.constData(), int(hex.size()));
}

// ---- payload encryption ----

std::optional<QByteArray> CryptoppUtil::aes(const QByteArray& input, bool encrypt) const {
    VYN_LOG("%s", isSessionKeyReady_ ? "(AUTH) Sessionkey is ready" : "(AUTH) Sessionkey is NOT ready");
    const QByteArray iv = initialisationVector();
    const SecByteBlock& key = keys_->sessionKey;
    if (key.size() != size_t(kSessionKeyLength)) {
        VYN_LOG(encrypt ? "Error Encrypt %s" : "Error happen when decryption: %s", "no session key");
        return std::nullopt;
    }
    std::string out;
    try {
        if (encrypt) {
            CBC_Mode<AES>::Encryption cipher(key.BytePtr(), key.size(),
                                             reinterpret_cast<const byte*>(iv.constData()));
            StringSource(reinterpret_cast<const byte*>(input.constData()), size_t(input.size()), true,
                         new StreamTransformationFilter(cipher, new StringSink(out),
                                                        BlockPaddingSchemeDef::PKCS_PADDING));
        } else {
            CBC_Mode<AES>::Decryption cipher(key.BytePtr(), key.size(),
                                             reinterpret_cast<const byte*>(iv.constData()));
            StringSource(reinterpret_cast<const byte*>(input.constData()), size_t(input.size()), true,
                         new StreamTransformationFilter(cipher, new StringSink(out),
                                                        BlockPaddingSchemeDef::PKCS_PADDING));
        }
    } catch (const Exception& e) {
        // A partial result is never handed on: bad length or padding is a failure.
        if (encrypt) {
            VYN_LOG("Error Encrypt %s", e.what());
        } else {
            VYN_LOG("Error happen when decryption: %s", e.what());
        }
        return std::nullopt;
    }
    return fromStd(out);
}

std::optional<QByteArray> CryptoppUtil::AESEncrypitWithData(const QByteArray& plaintext) const {
    return aes(plaintext, true);
}

std::optional<QString> CryptoppUtil::AESDecryptWithData(const QByteArray& ciphertext) const {
    const auto plaintext = aes(ciphertext, false);
    if (!plaintext) {
        return std::nullopt;
    }
    if (auto text = utf8UpToNul(*plaintext)) {
        return text;
    }
    return replaceAllBlankSpaceWithIcon(QString::fromLatin1(processNotUTF8String(*plaintext)));
}

std::optional<QByteArray> CryptoppUtil::AESEncryptWithDataInIDCMode(const QByteArray& plaintext) const {
    const auto ciphertext = aes(plaintext, true);
    if (!ciphertext) {
        return std::nullopt;
    }
    return mybase64EncodingWithStr(*ciphertext);
}

std::optional<QString> CryptoppUtil::AESDecryptWithDataInIDCMode(const QByteArray& base64Text) const {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(base64Text);
    const QByteArray ciphertext = decoder.hasError() ? QByteArray() : mybase64DecodingWithStr(text.toUtf8());
    const auto plaintext = aes(ciphertext, false);
    if (!plaintext) {
        return std::nullopt;
    }
    return utf8UpToNul(*plaintext);
}

// ---- texts ----

#define CRYPTOPP_UTIL_TEXT(getter, setter, field) \
    QString CryptoppUtil::getter() const {        \
        QMutexLocker lock(&textLock_);            \
        return field;                             \
    }                                             \
    void CryptoppUtil::setter(const QString& v) { \
        QMutexLocker lock(&textLock_);            \
        field = v;                                \
    }

CRYPTOPP_UTIL_TEXT(myUid, setMyUid, myUid_)
CRYPTOPP_UTIL_TEXT(hPubKeyFromDevice, setHPubKeyFromDevice, hPubKeyFromDevice_)
CRYPTOPP_UTIL_TEXT(uidFromDevice, setUidFromDevice, uidFromDevice_)
CRYPTOPP_UTIL_TEXT(pubKeyFromDevice, setPubKeyFromDevice, pubKeyFromDevice_)
CRYPTOPP_UTIL_TEXT(HMACFromDevice, setHMACFromDevice, HMACFromDevice_)
CRYPTOPP_UTIL_TEXT(deviceName, setDeviceName, deviceName_)

QString CryptoppUtil::myPubKey() const {
    QMutexLocker lock(&textLock_);
    return myPubKey_;
}

QByteArray CryptoppUtil::sharedSecret() const {
    return toBytes(keys_->sharedSecret);
}

QByteArray CryptoppUtil::sessionKey() const {
    return toBytes(keys_->sessionKey);
}

void CryptoppUtil::setSessionKeyForTesting(const QByteArray& key) {
    keys_->sessionKey.Assign(reinterpret_cast<const byte*>(key.constData()), size_t(key.size()));
    isSessionKeyReady_ = true;
}
