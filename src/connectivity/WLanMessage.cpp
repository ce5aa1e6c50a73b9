#include "connectivity/WLanMessage.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <algorithm>
#include <cstring>
#include <memory>

#include "connectivity/WifiCiphers.h"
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
    QByteArray key(16, '\0');
    std::memcpy(key.data(), keyData.constData(), size_t(std::min<qsizetype>(16, keyData.size())));
    QByteArray iv(16, '\0');
    std::memcpy(iv.data(), ivData.constData(), size_t(std::min<qsizetype>(16, ivData.size())));
    if (!encrypt && (data.isEmpty() || data.size() % 16 != 0)) {
        VYN_LOG("[ERROR] failed to decrypt| CCCryptoStatus: %d", -4304);
        return std::nullopt;
    }
    WifiCiphers* ciphers = WifiCiphers::get();
    auto out = ciphers ? ciphers->aes128Cbc(encrypt, data, key, iv) : std::nullopt;
    key.fill('\0');
    if (!out) {
        if (encrypt) {
            VYN_LOG("[ERROR] failed to encrypt|CCCryptoStatus: %d", -4300);
        } else {
            VYN_LOG("[ERROR] failed to decrypt| CCCryptoStatus: %d", -4300);
        }
        return std::nullopt;
    }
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
