#include "crypto/ModuleCiphers.h"

#include <cryptopp/des.h>
#include <cryptopp/filters.h>
#include <cryptopp/modes.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <string>

namespace ModuleCiphers {
namespace {

class Wifi final : public WifiCiphers {
public:
    std::optional<QByteArray> desEcbDecrypt(const QByteArray& key, const QByteArray& data) override {
        if (key.size() != CryptoPP::DES::DEFAULT_KEYLENGTH) {
            return std::nullopt;
        }
        std::string plain;
        std::optional<QByteArray> result;
        try {
            CryptoPP::ECB_Mode<CryptoPP::DES>::Decryption des(
                reinterpret_cast<const CryptoPP::byte*>(key.constData()), size_t(key.size()));
            CryptoPP::StringSource(
                reinterpret_cast<const CryptoPP::byte*>(data.constData()), size_t(data.size()), true,
                new CryptoPP::StreamTransformationFilter(des, new CryptoPP::StringSink(plain)));
            result = QByteArray(plain.data(), qsizetype(plain.size()));
        } catch (const CryptoPP::Exception&) {
        }
        std::fill(plain.begin(), plain.end(), '\0');
        return result;
    }

    std::optional<QByteArray> aes128Cbc(bool encrypt, const QByteArray& data, const QByteArray& key,
                                        const QByteArray& iv) override {
        if (key.size() != 16 || iv.size() != 16) {
            return std::nullopt;
        }
        std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                            &EVP_CIPHER_CTX_free);
        QByteArray out(data.size() + 16, '\0');
        int n1 = 0;
        int n2 = 0;
        const bool ok =
            ctx &&
            EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr,
                              reinterpret_cast<const unsigned char*>(key.constData()),
                              reinterpret_cast<const unsigned char*>(iv.constData()), encrypt ? 1 : 0) == 1 &&
            EVP_CIPHER_CTX_set_padding(ctx.get(), encrypt ? 1 : 0) == 1 &&
            EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n1,
                             reinterpret_cast<const unsigned char*>(data.constData()),
                             int(data.size())) == 1 &&
            EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + n1, &n2) == 1;
        if (!ok) {
            return std::nullopt;
        }
        out.truncate(n1 + n2);
        return out;
    }
};

class Ed25519 final : public UpdateSignature {
public:
    bool verifyEd25519(const QByteArray& publicKey, const QByteArray& signature,
                       const QByteArray& message) override {
        if (publicKey.size() != 32 || signature.size() != 64) {
            return false;
        }
        const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
            EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                        reinterpret_cast<const unsigned char*>(publicKey.constData()), 32),
            &EVP_PKEY_free);
        const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                              &EVP_MD_CTX_free);
        if (!key || !context ||
            EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
            return false;
        }
        return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                                64, reinterpret_cast<const unsigned char*>(message.constData()),
                                size_t(message.size())) == 1;
    }
};

}  // namespace

WifiCiphers& wifi() {
    static Wifi w;
    return w;
}

UpdateSignature& updateSignature() {
    static Ed25519 e;
    return e;
}

}  // namespace ModuleCiphers
