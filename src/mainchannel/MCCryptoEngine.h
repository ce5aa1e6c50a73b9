// What the main channel's crypto (CryptoppUtil) needs of the crypto module
// (foundation/CryptoModule.h): the secp521r1 key pair and agreement, the
// HMAC-SHA256 proofs keyed with the agreed value, AES-256-CBC with the session
// key, and Base64 as the phone's peer library writes and reads it. The keys
// stay in the module's own wiped memory; nothing in the main channel calls the
// crypto library itself.
//
// Threads: get() may be called from any thread; it loads the module the first
// time. A key set is used as CryptoppUtil documents (pairing on the main
// thread, the cipher from any thread once the session key is set).
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

// One side's keys: its key pair, the value agreed with the phone and the session key.
class MCCryptoKeys {
public:
    virtual ~MCCryptoKeys() = default;
    // Starts again from the curve's parameters; the keys are kept.
    virtual void resetDomain() = 0;
    // A new random private key of the curve.
    virtual QByteArray generatePrivateKey() = 0;
    // Keeps `privateKey` and the public key derived from it, and returns that public key.
    virtual QByteArray usePrivateKey(const QByteArray& privateKey) = 0;
    virtual QByteArray privateKey() const = 0;
    // Agrees with the phone's public key and keeps the value; false (the reason in `error`) when
    // the key is not a point of the curve. Either way the previous value is gone.
    virtual bool agree(const QByteArray& otherPublicKey, QString* error) = 0;
    virtual void clearSharedSecret() = 0;
    virtual QByteArray sharedSecret() const = 0;
    // HMAC-SHA256 of `message` keyed with the agreed value.
    virtual QByteArray proof(const QByteArray& message) const = 0;
    virtual void setSessionKey(const QByteArray& key) = 0;
    virtual QByteArray sessionKey() const = 0;
    // AES-256-CBC with PKCS#7 padding under the session key; nullopt (the reason in `error`) on a
    // bad length or padding. The caller checks that a session key is set.
    virtual std::optional<QByteArray> aesCbc(bool encrypt, const QByteArray& iv, const QByteArray& input,
                                             QString* error) const = 0;
};

class MCCryptoEngine {
public:
    // The symbol the crypto module exports: MCCryptoEngine* (*)().
    static constexpr const char* kSymbol = "tv_crypto_main_channel";

    virtual ~MCCryptoEngine() = default;
    // The module's implementation; null (logged once) when the module cannot be loaded.
    static MCCryptoEngine* get();

    virtual std::unique_ptr<MCCryptoKeys> createKeys() = 0;
    // Base64; with `lineLength` > 0, LF after every `lineLength` characters and at the end.
    virtual QByteArray base64Encode(const QByteArray& data, int lineLength) = 0;
    // Decodes Base64, skipping whatever is not of its alphabet.
    virtual QByteArray base64Decode(const QByteArray& text) = 0;
};
