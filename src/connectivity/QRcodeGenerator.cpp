#include "connectivity/QRcodeGenerator.h"

#include "connectivity/FirstLauchPortConnection.h"
#include "connectivity/GenerateQRImageFromLib.h"
#include "platform/wifi/WifiInterface.h"

namespace {
const QString kSeparator = QStringLiteral("/&%");
}

QRcodeGenerator::QRcodeGenerator(FirstLaunchServices& view, WifiInterface* wifi, LocalInterfaces& interfaces,
                                 FirstLauchPortConnection* listener)
    : view_(view), wifi_(wifi), interfaces_(interfaces), listener_(listener) {}

QList<QHostAddress> QRcodeGenerator::pairingAddresses(const QList<LocalInterfaceAddress>& local) {
    QList<QHostAddress> out;
    for (const LocalInterfaceAddress& a : local) {
        if (!a.isIPv4()) {
            continue;
        }
        const QString text = a.address.toString();
        if (text.startsWith(QLatin1String("127")) || text.split('.').size() != 4) {
            continue;
        }
        out.append(a.address);
    }
    return out;
}

QString QRcodeGenerator::pairingText(const QString& ssid, const QList<QHostAddress>& addresses) {
    if (addresses.isEmpty()) {
        return QStringLiteral("TL0");
    }
    QStringList fields{QStringLiteral("TL0")};
    if (ssid.isEmpty()) {
        fields << QStringLiteral("0");
    } else {
        fields << QStringLiteral("1") << ssid;
    }
    fields << QString::number(addresses.size());
    for (auto it = addresses.crbegin(); it != addresses.crend(); ++it) {
        fields << it->toString();
    }
    return fields.join(kSeparator);
}

QString QRcodeGenerator::qrPayload(const QString& pairingText) {
    const QByteArray b64 = pairingText.toUtf8().toBase64();
    QByteArray out;
    for (qsizetype i = 0; i < b64.size(); i += 64) {
        if (i > 0) {
            out += "\r\n";
        }
        out += b64.mid(i, 64);
    }
    return QString::fromLatin1(out);
}

QString QRcodeGenerator::build(QList<QHostAddress>& addresses) {
    addresses = pairingAddresses(interfaces_.addresses());
    if (addresses.isEmpty()) {
        return pairingText({}, addresses);
    }
    return pairingText(wifi_ ? wifi_->currentSsid() : QString(), addresses);
}

void QRcodeGenerator::getStringAndUpdateQRImage() {
    QList<QHostAddress> addresses;
    const QString text = build(addresses);
    if (!addresses.isEmpty()) {
        view_.enableOtherContentOfConnectionTab();
        view_.setQrCodeErrorImageHidden(true);
        view_.setQrCodeImageAlpha(1.0);
    } else {
        view_.setQrCodeErrorImageHidden(false);
        view_.setQrCodeImageAlpha(0.15);
        view_.dimOtherContentOfConnectionTab();
    }
    if (text == view_.lastName()) {
        return;
    }
    draw(text, addresses);
}

void QRcodeGenerator::updateQRImageForEachEvent() {
    QList<QHostAddress> addresses;
    const QString text = build(addresses);
    view_.setQrCodeErrorImageHidden(!addresses.isEmpty());
    view_.setQrCodeImageAlpha(addresses.isEmpty() ? 0.15 : 1.0);
    draw(text, addresses);
}

void QRcodeGenerator::draw(const QString& text, const QList<QHostAddress>& addresses) {
    view_.setQrCodeImage(GenerateQRImageFromLib::generateImageFromString(qrPayload(text)));
    view_.setLastName(text);
    if (listener_) {
        listener_->codeShown(addresses);
    }
}
