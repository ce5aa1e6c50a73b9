// What the update check needs of the crypto module (foundation/CryptoModule.h): the Ed25519
// check of an answer's signature. Without the module no signature verifies, so no update is
// offered.
//
// Threads: get() may be called from any thread; it loads the module the first time.
#pragma once

#include <QByteArray>

class UpdateSignature {
public:
    // The symbol the crypto module exports: UpdateSignature* (*)().
    static constexpr const char* kSymbol = "tv_crypto_update_signature";

    virtual ~UpdateSignature() = default;
    // The module's implementation; null (logged once) when the module cannot be loaded.
    static UpdateSignature* get();

    // Whether `signature` (64 bytes) is the one the Ed25519 key `publicKey` (32 bytes) makes over
    // `message`.
    virtual bool verifyEd25519(const QByteArray& publicKey, const QByteArray& signature,
                               const QByteArray& message) = 0;
};
