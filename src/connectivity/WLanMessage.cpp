#include "connectivity/WLanMessage.h"

#include <openssl/evp.h>

#include <QRegularExpression>
#include <QStringDecoder>
#include <memory>

#include "foundation/VynDeskLogger.h"
#include "mainchannel/CryptoppUtil.h"

namespace {

// The package name of the product's own phone app.
constexpr char kPhonePackage[] = "com.torvane.android.vyndesk";
static_assert(sizeof(kPhonePackage) - 1 == 27);

bool isMacAddress(const QString& text) {
    static const QRegularExpression form(QStringLiteral("^[0-9A-Fa-f]{2}(:[0-9A-Fa-f]{2}){5}$"));
    return form.match(text).hasMatch();
}

std::optional<QByteArray> aes(bool encrypt, const QByteArray& data, const QByteArray& keyData,
                              const QByteArray& ivData) {
    unsigned char key[16] = {};
    std::memcpy(key, keyData.constData(), size_t(std::min<qsizetype>(16, keyData.size())));
    unsigned char iv[16] = {};
    std::memcpy(iv, ivData.constData(), size_t(std::min<qsizetype>(16, ivData.size())));
    if (!encrypt && (data.isEmpty() || data.size() % 16 != 0)) {
        VYN_LOG("[ERROR] failed to decrypt| CCCryptoStatus: %d", -4304);
        return std::nullopt;
    }
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        &EVP_CIPHER_CTX_free);
    QByteArray out(data.size() + 16, '\0');
    int n1 = 0;
    int n2 = 0;
    const bool ok =
        ctx && EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key, iv, encrypt ? 1 : 0) == 1 &&
        EVP_CIPHER_CTX_set_padding(ctx.get(), encrypt ? 1 : 0) == 1 &&
        EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n1,
                         reinterpret_cast<const unsigned char*>(data.constData()), int(data.size())) == 1 &&
        EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + n1, &n2) == 1;
    if (!ok) {
        if (encrypt) {
            VYN_LOG("[ERROR] failed to encrypt|CCCryptoStatus: %d", -4300);
        } else {
            VYN_LOG("[ERROR] failed to decrypt| CCCryptoStatus: %d", -4300);
        }
        return std::nullopt;
    }
    out.truncate(n1 + n2);
    return out;
}

}  // namespace

QString deviceEventName(DeviceEventCmd cmd) {
    switch (cmd) {
        case EVT_NODE_JOIN:
            return QStringLiteral("EVT_NODE_JOIN");
        case EVT_NODE_LEAVE:
            return QStringLiteral("EVT_NODE_LEAVE");
        case LOOMWIRE_CONN_REQ:
            return QStringLiteral("LOOMWIRE_CONN_REQ");
        case LOOMWIRE_CONN_RESP_OK:
            return QStringLiteral("LOOMWIRE_CONN_RESP_OK");
        case LOOMWIRE_CONN_RESP_FAIL:
            return QStringLiteral("LOOMWIRE_CONN_RESP_FAIL");
    }
    return {};
}

QString WLanMessage::compose(const QString& event, const QString& macAddress, const QString& name,
                             const QString& ipAddress, const QString& port, const QString& deviceType) {
    return QStringList{WLanChannelName,     event,     macAddress, name, ipAddress, port, QStringLiteral("2"),
                       QStringLiteral("1"), deviceType}
               .join(WLanFieldSeparator) +
           WLanFieldSeparator;
}

std::optional<WLanMessage> WLanMessage::parse(const QByteArray& bytes, const QHostAddress& source) {
    if (bytes.size() > kMaxDatagram) {
        return std::nullopt;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    const QStringList fields = text.split(WLanFieldSeparator);
    if (fields.size() < 9 || fields.at(0) != WLanChannelName) {
        return std::nullopt;
    }
    for (int i = 0; i < 9; ++i) {
        if (fields.at(i).size() > kMaxField) {
            return std::nullopt;
        }
    }
    WLanMessage m;
    m.event = fields.at(1);
    m.macAddress = fields.at(2);
    m.name = fields.at(3);
    m.ipAddress = fields.at(4);
    m.port = fields.at(5);
    m.deviceType = fields.at(8);
    if (m.event.isEmpty() || m.name.isEmpty() || m.ipAddress.isEmpty() || m.deviceType.isEmpty() ||
        !isMacAddress(m.macAddress)) {
        return std::nullopt;
    }
    const QHostAddress address(m.ipAddress);
    if (address.protocol() != QAbstractSocket::IPv4Protocol || m.ipAddress.split('.').size() != 4 ||
        address.toString() != m.ipAddress) {
        return std::nullopt;
    }
    if (!source.isNull()) {
        bool v4 = false;
        const quint32 from = source.toIPv4Address(&v4);
        if (!v4 || from != address.toIPv4Address()) {
            return std::nullopt;
        }
    }
    return m;
}

QVariantMap WLanMessage::nodeRecord() const {
    return {
        {QStringLiteral("NodeMacAddress"), CryptoppUtil::generateHashFromMacAddress(macAddress.toUpper())},
        {QStringLiteral("NodeFriendlyName"), name},
        {QStringLiteral("NodeIpAddress"), ipAddress},
        {QStringLiteral("NodeDeviceType"), deviceType},
        {QStringLiteral("NodeStatus"), QStringLiteral("3")}};
}

std::optional<QByteArray> wlanEncrypt(const QByteArray& data, const QByteArray& key, const QByteArray& iv) {
    return aes(true, data, key, iv);
}

std::optional<QByteArray> wlanDecrypt(const QByteArray& data, const QByteArray& key, const QByteArray& iv) {
    return aes(false, data, key, iv);
}

QByteArray makeWLanAESKey() {
    const QByteArray package(kPhonePackage);
    const auto cipher = wlanEncrypt(package, package.left(16));
    return cipher ? cipher->toBase64().left(16) : QByteArray();
}
