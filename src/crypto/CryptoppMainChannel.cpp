#include "crypto/CryptoppMainChannel.h"

#include <cryptopp/aes.h>
#include <cryptopp/base64.h>
#include <cryptopp/eccrypto.h>
#include <cryptopp/filters.h>
#include <cryptopp/hmac.h>
#include <cryptopp/modes.h>
#include <cryptopp/oids.h>
#include <cryptopp/osrng.h>
#include <cryptopp/sha.h>

#include <string>

using namespace CryptoPP;

namespace CryptoppMainChannel {
namespace {

QByteArray toBytes(const SecByteBlock& block) {
    return QByteArray(reinterpret_cast<const char*>(block.BytePtr()), static_cast<qsizetype>(block.size()));
}

SecByteBlock toBlock(const QByteArray& bytes) {
    return SecByteBlock(reinterpret_cast<const byte*>(bytes.constData()), size_t(bytes.size()));
}

QByteArray fromStd(const std::string& s) {
    return QByteArray(s.data(), qsizetype(s.size()));
}

// Held in Crypto++'s blocks, which wipe themselves when released.
class Keys final : public MCCryptoKeys {
public:
    void resetDomain() override { domain_ = ECDH<ECP>::Domain(ASN1::secp521r1()); }

    QByteArray generatePrivateKey() override {
        AutoSeededRandomPool rng;
        SecByteBlock priv(domain_.PrivateKeyLength());
        domain_.GeneratePrivateKey(rng, priv);
        return toBytes(priv);
    }

    QByteArray usePrivateKey(const QByteArray& privateKey) override {
        AutoSeededRandomPool rng;
        SecByteBlock priv = toBlock(privateKey);
        SecByteBlock pub(domain_.PublicKeyLength());
        domain_.GeneratePublicKey(rng, priv, pub);
        priv_ = priv;
        pub_ = pub;
        return toBytes(pub_);
    }

    QByteArray privateKey() const override { return toBytes(priv_); }

    bool agree(const QByteArray& otherPublicKey, QString* error) override {
        shared_.CleanNew(0);
        const SecByteBlock other = toBlock(otherPublicKey);
        SecByteBlock shared(domain_.AgreedValueLength());
        bool agreed = false;
        try {
            agreed = domain_.Agree(shared, priv_, other, true);
        } catch (const Exception& e) {
            if (error) {
                *error = QString::fromStdString(e.what());
            }
        }
        if (agreed) {
            shared_ = shared;
        }
        return agreed;
    }

    void clearSharedSecret() override { shared_.CleanNew(0); }
    QByteArray sharedSecret() const override { return toBytes(shared_); }

    QByteArray proof(const QByteArray& message) const override {
        HMAC<SHA256> mac(shared_.BytePtr(), shared_.size());
        QByteArray digest(HMAC<SHA256>::DIGESTSIZE, Qt::Uninitialized);
        mac.CalculateDigest(reinterpret_cast<byte*>(digest.data()),
                            reinterpret_cast<const byte*>(message.constData()), size_t(message.size()));
        return digest;
    }

    void setSessionKey(const QByteArray& key) override {
        session_.Assign(reinterpret_cast<const byte*>(key.constData()), size_t(key.size()));
    }
    QByteArray sessionKey() const override { return toBytes(session_); }

    std::optional<QByteArray> aesCbc(bool encrypt, const QByteArray& iv, const QByteArray& input,
                                     QString* error) const override {
        if (iv.size() != AES::BLOCKSIZE) {
            if (error) {
                *error = QStringLiteral("bad IV length");
            }
            return std::nullopt;
        }
        const auto* ivBytes = reinterpret_cast<const byte*>(iv.constData());
        const auto* in = reinterpret_cast<const byte*>(input.constData());
        std::string out;
        try {
            if (encrypt) {
                CBC_Mode<AES>::Encryption cipher(session_.BytePtr(), session_.size(), ivBytes);
                StringSource(in, size_t(input.size()), true,
                             new StreamTransformationFilter(cipher, new StringSink(out),
                                                            BlockPaddingSchemeDef::PKCS_PADDING));
            } else {
                CBC_Mode<AES>::Decryption cipher(session_.BytePtr(), session_.size(), ivBytes);
                StringSource(in, size_t(input.size()), true,
                             new StreamTransformationFilter(cipher, new StringSink(out),
                                                            BlockPaddingSchemeDef::PKCS_PADDING));
            }
        } catch (const Exception& e) {
            if (error) {
                *error = QString::fromStdString(e.what());
            }
            return std::nullopt;
        }
        return fromStd(out);
    }

private:
    ECDH<ECP>::Domain domain_{ASN1::secp521r1()};
    SecByteBlock priv_;
    SecByteBlock pub_;
    SecByteBlock shared_;
    SecByteBlock session_;
};

class Engine final : public MCCryptoEngine {
public:
    std::unique_ptr<MCCryptoKeys> createKeys() override { return std::make_unique<Keys>(); }

    QByteArray base64Encode(const QByteArray& data, int lineLength) override {
        std::string text;
        StringSource(
            reinterpret_cast<const byte*>(data.constData()), size_t(data.size()), true,
            new Base64Encoder(new StringSink(text), lineLength > 0, lineLength > 0 ? lineLength : 72));
        return fromStd(text);
    }

    QByteArray base64Decode(const QByteArray& text) override {
        std::string bytes;
        StringSource(reinterpret_cast<const byte*>(text.constData()), size_t(text.size()), true,
                     new Base64Decoder(new StringSink(bytes)));
        return fromStd(bytes);
    }
};

}  // namespace

MCCryptoEngine& engine() {
    static Engine e;
    return e;
}

}  // namespace CryptoppMainChannel
