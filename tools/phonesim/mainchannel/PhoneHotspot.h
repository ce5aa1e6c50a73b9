// The phone's answer to "ENABLE_INSTANCEHOTSPOT": the hotspot's name, key and the phone's MAC
// address, each DES-ECB/PKCS#7 encrypted under the first 8 bytes of the computer's host name
// followed by the computer's MAC address text, in Base64 (OpenSSL's legacy provider: single DES
// is nothing the phone would choose today, but it is what the computer reads). The phone may also
// refuse ("RESULT" false) or answer with texts that do not decrypt.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

namespace phonesim {

struct PhoneHotspotOptions {
    enum class Answer { Credentials, Refuse, Garbage };
    Answer answer = Answer::Credentials;
    QByteArray keyText;  // the computer's host name followed by its MAC text
    QString ssid = QStringLiteral("TV-Hotspot");
    QString password = QStringLiteral("hotspot-key-42");
    QString macAddress = QStringLiteral("02:00:5E:10:00:01");
};

// Base64 of DES-ECB/PKCS#7 of `plain` under the first 8 bytes of `keyText` (zero-filled).
QString phoneHotspotEncrypt(const QString& plain, const QByteArray& keyText);
// The whole answer message.
QVariantMap phoneHotspotAnswer(const PhoneHotspotOptions& options);

}  // namespace phonesim
