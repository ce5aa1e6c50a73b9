// The main channel's crypto: the elliptic-curve key agreement (secp521r1),
// the two pairing proofs (HMAC-SHA256), the session key, the six-digit pass
// key, the identifiers derived from MAC address texts, and the AES-256-CBC
// payload encryption with the session key. Everything here must match the
// phone byte for byte: encodings, join orders and digit rules are part of the
// protocol.
//
// The keys and the ciphers live in the crypto module (mainchannel/MCCryptoEngine.h),
// loaded the first time a key is made or a payload is ciphered: an instance
// that only holds texts, as every one does until a phone pairs, loads nothing.
// Without the module no key is made and every cipher call fails.
//
// One instance per process (`sharedInstance`); tests may make their own.
// Threads: pairing operations run on the main thread; the AES operations and
// the MAC hash only read state and may run anywhere.
#pragma once

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

class MCCryptoKeys;

// The fixed 24-character text whose MD5 digest is the payload IV; the phone uses the same text.
inline constexpr const char* kMainChannelIvText = "TorvaneVynMainChannel-IV";
static_assert(sizeof("TorvaneVynMainChannel-IV") - 1 == 24);

class CryptoppUtil {
public:
    static constexpr int kPrivateKeyLength = 66;
    static constexpr int kPublicKeyLength = 133;
    static constexpr int kSharedSecretLength = 66;
    static constexpr int kSessionKeyLength = 32;

    CryptoppUtil();
    ~CryptoppUtil();
    CryptoppUtil(const CryptoppUtil&) = delete;
    CryptoppUtil& operator=(const CryptoppUtil&) = delete;

    static CryptoppUtil& sharedInstance();

    // ---- key agreement and proofs (main thread) ----
    void initValueMyDomain();
    // A new key pair; returns the public key as Base64 with LF after every 72 characters and at the end.
    QString generatePublicKey();
    // The same from a given 66-byte private key (reproducible pairing in tests and tools).
    QString generatePublicKeyFromPrivateKey(const QByteArray& privateKey);
    // Agrees with the phone's key text; returns the secret as 132 upper-case hex digits, or an
    // empty text when the key is not a point of the curve (the secret is then emptied).
    QString GenerateSharedSecret(const QString& devicePublicKey);
    QString generateHMACValue() const;
    bool verificationHMAC(const QString& deviceHMAC) const;
    void GenerateSessionKey();
    QString GeneratePassKey() const;
    // The digit rule of the pass key: N in decimal, first six digits, filled with "0" on the right.
    static QString passKeyDigits(quint32 n);
    QString getHashOfMacFromSink(const QString& macAddress);
    static QString generateHashFromMacAddress(const QString& macAddress);

    // ---- coders ----
    static QString base64StringFromData(const QByteArray& data);
    static QString generateBase64StringFromData(const QByteArray& data) { return base64StringFromData(data); }
    static QByteArray mybase64EncodingWithStr(const QByteArray& data);
    static QByteArray mybase64DecodingWithStr(const QByteArray& text);
    static QByteArray base64Dec(const QString& text) { return mybase64DecodingWithStr(text.toUtf8()); }
    static QByteArray hex2byteWithConstCharAndInt(const char* hex, int count);
    static QByteArray processNotUTF8String(const QByteArray& bytes);
    static QString replaceAllBlankSpaceWithIcon(const QString& text);
    // The 16-byte IV: MD5 of kMainChannelIvText.
    static QByteArray initialisationVector();

    // ---- payload encryption (any thread) ----
    // Raw ciphertext; nullopt when encryption fails (no usable session key), never an empty success.
    std::optional<QByteArray> AESEncrypitWithData(const QByteArray& plaintext) const;
    // The plaintext as text; nullopt when the ciphertext does not decrypt (length, padding, key).
    std::optional<QString> AESDecryptWithData(const QByteArray& ciphertext) const;
    std::optional<QByteArray> AESEncryptWithDataInIDCMode(const QByteArray& plaintext) const;
    std::optional<QString> AESDecryptWithDataInIDCMode(const QByteArray& base64Text) const;

    // ---- pairing texts ----
    QString myUid() const;
    void setMyUid(const QString& v);
    QString hPubKeyFromDevice() const;
    void setHPubKeyFromDevice(const QString& v);
    QString uidFromDevice() const;
    void setUidFromDevice(const QString& v);
    bool isShow() const { return isShow_; }
    void setIsShow(bool v) { isShow_ = v; }
    QString myPubKey() const;
    QString pubKeyFromDevice() const;
    void setPubKeyFromDevice(const QString& v);
    QString HMACFromDevice() const;
    void setHMACFromDevice(const QString& v);
    QString deviceName() const;
    void setDeviceName(const QString& v);
    bool isSessionKeyReady() const { return isSessionKeyReady_; }

    // The raw shared secret and session key (for the device event channel and tests).
    QByteArray sharedSecret() const;
    QByteArray sessionKey() const;
    // Installs a session key directly (the fuzz target and benchmarks).
    void setSessionKeyForTesting(const QByteArray& key);

private:
    std::optional<QByteArray> aes(const QByteArray& input, bool encrypt) const;
    QByteArray proof(const QString& a, const QString& b, const QString& c, const QString& d) const;
    // The key set, made through the crypto module on the first call with `make` (null when the
    // module cannot be loaded); without `make`, null until then.
    MCCryptoKeys* keys(bool make) const;

    mutable std::mutex keysLock_;  // guards making keys_
    mutable bool keysTried_ = false;
    mutable std::unique_ptr<MCCryptoKeys> keys_;
    mutable std::atomic<MCCryptoKeys*> madeKeys_{nullptr};
    mutable QMutex textLock_;
    QString myUid_, hPubKeyFromDevice_, uidFromDevice_, myPubKey_, pubKeyFromDevice_, HMACFromDevice_,
        deviceName_;
    bool isShow_ = false;
    bool isSessionKeyReady_ = false;
};
