// What the Wi-Fi roads need of the crypto module (foundation/CryptoModule.h): the phone
// hotspot's DES key cipher and the Wi-Fi messages' AES-128-CBC. Nothing in connectivity calls
// a crypto library itself; the callers keep their checks and log lines.
//
// Threads: get() may be called from any thread; it loads the module the first time.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

class WifiCiphers {
public:
    // The symbol the crypto module exports: WifiCiphers* (*)().
    static constexpr const char* kSymbol = "tv_crypto_wifi_ciphers";

    virtual ~WifiCiphers() = default;
    // The module's implementation; null (logged once) when the module cannot be loaded.
    static WifiCiphers* get();

    // DES-ECB with PKCS#7 padding under the 8-byte `key`; nullopt on a bad length or padding.
    virtual std::optional<QByteArray> desEcbDecrypt(const QByteArray& key, const QByteArray& data) = 0;
    // AES-128-CBC under the 16-byte `key` and `iv`: encrypting pads (PKCS#7), decrypting takes
    // whole blocks and strips nothing; nullopt when the cipher fails.
    virtual std::optional<QByteArray> aes128Cbc(bool encrypt, const QByteArray& data, const QByteArray& key,
                                                const QByteArray& iv) = 0;
};
