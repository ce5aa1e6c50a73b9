#include "mainchannel/CryptoppUtil.h"

#include <QCryptographicHash>
#include <QMutexLocker>
#include <QStringDecoder>

#include "foundation/CryptoModule.h"
#include "foundation/VynDeskLogger.h"
#include "mainchannel/MCCryptoEngine.h"

namespace {

QByteArray sha256(const QByteArray& input) {
    return QCryptographicHash::hash(input, QCryptographicHash::Sha256);
}

QString upperHex(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex().toUpper());
}

// Compares every byte whatever the first difference, so the time taken does not tell how much
// of a forged proof was right.
bool equalInConstantTime(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) {
        return false;
    }
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return diff == 0;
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

CryptoppUtil::CryptoppUtil() = default;

CryptoppUtil::~CryptoppUtil() = default;

CryptoppUtil& CryptoppUtil::sharedInstance() {
    static CryptoppUtil instance;
    return instance;
}

MCCryptoKeys* CryptoppUtil::keys(bool make) const {
    if (MCCryptoKeys* made = madeKeys_.load(std::memory_order_acquire)) {
        return made;
    }
    if (!make) {
        return nullptr;
    }
    std::lock_guard lock(keysLock_);
    if (!keysTried_) {
        keysTried_ = true;
        if (MCCryptoEngine* engine = MCCryptoEngine::get()) {
            keys_ = engine->createKeys();
            madeKeys_.store(keys_.get(), std::memory_order_release);
        }
    }
    return keys_.get();
}

// ---- key agreement ----

void CryptoppUtil::initValueMyDomain() {
    // Keys not made yet start from the curve's parameters anyway.
    if (MCCryptoKeys* k = keys(false)) {
        k->resetDomain();
    }
    isSessionKeyReady_ = false;
}

QString CryptoppUtil::generatePublicKey() {
    MCCryptoKeys* k = keys(true);
    if (!k) {
        VYN_LOG("No key pair: %s", qPrintable(CryptoModule::module().loadError()));
        return {};
    }
    return generatePublicKeyFromPrivateKey(k->generatePrivateKey());
}

QString CryptoppUtil::generatePublicKeyFromPrivateKey(const QByteArray& privateKey) {
    MCCryptoKeys* k = keys(true);
    MCCryptoEngine* engine = MCCryptoEngine::get();
    if (!k || !engine) {
        VYN_LOG("No key pair: %s", qPrintable(CryptoModule::module().loadError()));
        return {};
    }
    const QByteArray text = engine->base64Encode(k->usePrivateKey(privateKey), 72);
    QMutexLocker lock(&textLock_);
    myPubKey_ = QString::fromLatin1(text);
    return myPubKey_;
}

QString CryptoppUtil::GenerateSharedSecret(const QString& devicePublicKey) {
    const QByteArray decoded = mybase64DecodingWithStr(devicePublicKey.toUtf8());
    MCCryptoKeys* k = keys(true);
    if (!k) {
        VYN_LOG("Key agreement failed: %s", qPrintable(CryptoModule::module().loadError()));
        return {};
    }
    k->clearSharedSecret();
    if (decoded.size() < kPublicKeyLength || k->privateKey().size() != kPrivateKeyLength) {
        VYN_LOG("Phone public key unusable (%lld bytes)", static_cast<long long>(decoded.size()));
        return {};
    }
    QString error;
    if (!k->agree(decoded.left(kPublicKeyLength), &error)) {
        if (!error.isEmpty()) {
            VYN_LOG("Key agreement failed: %s", qPrintable(error));
        }
        return {};
    }
    return upperHex(k->sharedSecret());
}

QByteArray CryptoppUtil::proof(const QString& a, const QString& b, const QString& c, const QString& d) const {
    MCCryptoKeys* k = keys(true);
    return k ? k->proof((a + b + c + d).toUtf8()) : QByteArray();
}

QString CryptoppUtil::generateHMACValue() const {
    QMutexLocker lock(&textLock_);
    return QString::fromLatin1(
        mybase64EncodingWithStr(proof(pubKeyFromDevice_, myPubKey_, uidFromDevice_, myUid_)));
}

bool CryptoppUtil::verificationHMAC(const QString& deviceHMAC) const {
    MCCryptoKeys* k = keys(false);
    if (!k || k->sharedSecret().isEmpty()) {
        // No agreed value (an unusable phone key): no proof can match.
        return false;
    }
    const QByteArray received = mybase64DecodingWithStr(deviceHMAC.toUtf8());
    QByteArray expected;
    {
        QMutexLocker lock(&textLock_);
        expected = proof(myPubKey_, pubKeyFromDevice_, myUid_, uidFromDevice_);
    }
    const bool match = !expected.isEmpty() && equalInConstantTime(received, expected);
    if (match) {
        VYN_LOG("VERIFICATION HMAC SUCCESS FULLY");
    }
    return match;
}

void CryptoppUtil::GenerateSessionKey() {
    MCCryptoKeys* k = keys(true);
    if (!k) {
        VYN_LOG("No session key: %s", qPrintable(CryptoModule::module().loadError()));
        return;
    }
    QString text;
    {
        QMutexLocker lock(&textLock_);
        text = upperHex(k->sharedSecret()) + myUid_ + uidFromDevice_;
    }
    k->setSessionKey(sha256(text.toUtf8()));
    isSessionKeyReady_ = true;
}

QString CryptoppUtil::GeneratePassKey() const {
    MCCryptoKeys* k = keys(false);
    const QByteArray secret = k ? k->sharedSecret() : QByteArray();
    QString text;
    {
        QMutexLocker lock(&textLock_);
        text = QString::fromLatin1(mybase64EncodingWithStr(secret)) + myUid_ + uidFromDevice_;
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
    return base64StringFromData(QCryptographicHash::hash(macAddress.toUtf8(), QCryptographicHash::Sha1));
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
    MCCryptoEngine* engine = MCCryptoEngine::get();
    return engine ? engine->base64Encode(data, 0) : QByteArray();
}

QByteArray CryptoppUtil::mybase64DecodingWithStr(const QByteArray& text) {
    MCCryptoEngine* engine = MCCryptoEngine::get();
    return engine ? engine->base64Decode(text) : QByteArray();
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
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray(kMainChannelIvText), QCryptographicHash::Md5);
    // Through the upper-case hex form and back, as the phone derives it.
    const QByteArray hex = digest.toHex().toUpper();
    return hex2byteWithConstCharAndInt(hex.constData(), int(hex.size()));
}

// ---- payload encryption ----

std::optional<QByteArray> CryptoppUtil::aes(const QByteArray& input, bool encrypt) const {
    VYN_LOG("%s", isSessionKeyReady_ ? "(AUTH) Sessionkey is ready" : "(AUTH) Sessionkey is NOT ready");
    MCCryptoKeys* k = keys(false);
    if (!k || k->sessionKey().size() != kSessionKeyLength) {
        VYN_LOG(encrypt ? "Error Encrypt %s" : "Error happen when decryption: %s", "no session key");
        return std::nullopt;
    }
    QString error;
    auto out = k->aesCbc(encrypt, initialisationVector(), input, &error);
    if (!out) {
        // A partial result is never handed on: bad length or padding is a failure.
        if (encrypt) {
            VYN_LOG("Error Encrypt %s", qPrintable(error));
        } else {
            VYN_LOG("Error happen when decryption: %s", qPrintable(error));
        }
    }
    return out;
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
    MCCryptoKeys* k = keys(false);
    return k ? k->sharedSecret() : QByteArray();
}

QByteArray CryptoppUtil::sessionKey() const {
    MCCryptoKeys* k = keys(false);
    return k ? k->sessionKey() : QByteArray();
}

void CryptoppUtil::setSessionKeyForTesting(const QByteArray& key) {
    if (MCCryptoKeys* k = keys(true)) {
        k->setSessionKey(key);
        isSessionKeyReady_ = true;
    }
}
