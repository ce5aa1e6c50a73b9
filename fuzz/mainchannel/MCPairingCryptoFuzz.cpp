// The pairing's decoding of what the phone sends: its public key text (Base64, then a point of
// the curve) and its proof. The first byte picks the form: the raw text as a key and a proof;
// a real phone key with fuzzed bytes laid over its encoding (points off the curve, bad lengths);
// or a key made from a fuzzed private key, agreed with and followed by the session key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "MCFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    CryptoppUtil& mac = fuzzCrypto();
    static CryptoppUtil* phone = [] {
        auto* c = new CryptoppUtil;
        c->initValueMyDomain();
        return c;
    }();
    const int form = data[0] % 3;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    (void)CryptoppUtil::mybase64DecodingWithStr(bytes);

    if (form == 0) {
        const QString text = QString::fromUtf8(bytes);
        mac.GenerateSharedSecret(text);
        (void)mac.verificationHMAC(text);
        return 0;
    }
    QByteArray priv(CryptoppUtil::kPrivateKeyLength, '\x11');
    priv[0] = 0;  // below the group order, so always a valid private key
    if (form == 2) {
        for (qsizetype i = 0; i < bytes.size() && i + 1 < priv.size(); ++i) {
            priv[i + 1] = bytes[i];
        }
        if (priv.count('\0') == priv.size()) {
            return 0;
        }
    }
    const QString key = phone->generatePublicKeyFromPrivateKey(priv);
    if (form == 1) {
        // Fuzzed bytes laid over the key's encoding; the rest of the input is appended.
        QByteArray point = CryptoppUtil::mybase64DecodingWithStr(key.toLatin1());
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            if (i < point.size()) {
                point[i] = char(point[i] ^ bytes[i]);
            } else {
                point += bytes[i];
            }
        }
        mac.GenerateSharedSecret(QString::fromLatin1(CryptoppUtil::mybase64EncodingWithStr(point)));
        return 0;
    }
    const QString secret = mac.GenerateSharedSecret(key);
    if (secret.size() != 2 * CryptoppUtil::kSharedSecretLength) {
        std::abort();  // a real phone key must agree
    }
    (void)mac.verificationHMAC(QString::fromUtf8(bytes));
    (void)mac.verificationHMAC(mac.generateHMACValue());
    mac.GenerateSessionKey();
    return 0;
}
