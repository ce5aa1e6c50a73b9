#include "phonesim/mainchannel/PhoneHotspot.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <memory>

namespace phonesim {

QString phoneHotspotEncrypt(const QString& plain, const QByteArray& keyText) {
    // Single DES lives in the legacy provider; the default one stays loaded beside it.
    static OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    static OSSL_PROVIDER* standard = OSSL_PROVIDER_load(nullptr, "default");
    (void)standard;
    if (!legacy) {
        return {};
    }
    std::unique_ptr<EVP_CIPHER, decltype(&EVP_CIPHER_free)> cipher(
        EVP_CIPHER_fetch(nullptr, "DES-ECB", nullptr), &EVP_CIPHER_free);
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        &EVP_CIPHER_CTX_free);
    unsigned char key[8] = {};
    std::memcpy(key, keyText.constData(), size_t(std::min<qsizetype>(8, keyText.size())));
    const QByteArray in = plain.toUtf8();
    QByteArray out(in.size() + 16, '\0');
    int n1 = 0;
    int n2 = 0;
    if (!cipher || !ctx || EVP_EncryptInit_ex2(ctx.get(), cipher.get(), key, nullptr, nullptr) != 1 ||
        EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n1,
                          reinterpret_cast<const unsigned char*>(in.constData()), int(in.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + n1, &n2) != 1) {
        return {};
    }
    out.truncate(n1 + n2);
    return QString::fromLatin1(out.toBase64());
}

QVariantMap phoneHotspotAnswer(const PhoneHotspotOptions& o) {
    QVariantMap answer{{"TYPE", "RESP"}, {"MSG", "ENABLE_INSTANCEHOTSPOT"}};
    if (o.answer == PhoneHotspotOptions::Answer::Refuse) {
        answer.insert("RESULT", false);
        return answer;
    }
    answer.insert("RESULT", true);
    if (o.answer == PhoneHotspotOptions::Answer::Garbage) {
        answer.insert("PARAM",
                      QVariantMap{{"HOTSPOT_SSID", "bm90IGRlcw=="},
                                  {"HOTSPOT_PW", "%%%not base64%%%"},
                                  {"HOTSPOT_MAC_ADDR", QString::fromLatin1(QByteArray(8, 'Z').toBase64())}});
        return answer;
    }
    answer.insert("PARAM", QVariantMap{{"HOTSPOT_SSID", phoneHotspotEncrypt(o.ssid, o.keyText)},
                                       {"HOTSPOT_PW", phoneHotspotEncrypt(o.password, o.keyText)},
                                       {"HOTSPOT_MAC_ADDR", phoneHotspotEncrypt(o.macAddress, o.keyText)}});
    return answer;
}

}  // namespace phonesim
