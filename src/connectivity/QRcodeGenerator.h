// The pairing text of the first-launch page's QR code, which tells the phone how to reach this
// computer, and the code drawn from it.
//
// The text is one line of fields joined by "/&%": "TL0"; "1" when the Wi-Fi device is on a
// network, else "0"; that network's name (only after "1"); N, the number of this computer's IPv4
// addresses (not 127.x); then the N addresses in the reverse of the system's order. With no
// address the whole text is "TL0". The code carries the Base64 text of the pairing text's UTF-8
// bytes, with CR LF between lines of 64 characters.
//
// Threads: main thread.
#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

#include "connectivity/WifiConnectServices.h"
#include "platform/wifi/LocalInterfaces.h"

class WifiInterface;
class FirstLauchPortConnection;

class QRcodeGenerator {
public:
    // `wifi` may be null (no Wi-Fi: field 2 is "0"); `listener`, when given, is re-armed on the
    // addresses of every new code drawn.
    QRcodeGenerator(FirstLaunchServices& view, WifiInterface* wifi,
                    LocalInterfaces& interfaces = LocalInterfaces::system(),
                    FirstLauchPortConnection* listener = nullptr);

    // Sets the QR area for the cases with and without an address and redraws the code only when
    // the text differs from the last one drawn.
    void getStringAndUpdateQRImage();
    // The same without enabling or dimming the rest of the connection tab; always redraws.
    void updateQRImageForEachEvent();
    void createNetworkObserver() {}
    void removeNetworkObserver() {}

    // The addresses the text lists, in the system's order.
    static QList<QHostAddress> pairingAddresses(const QList<LocalInterfaceAddress>& local);
    static QString pairingText(const QString& ssid, const QList<QHostAddress>& addresses);
    // Base64 with CR LF between lines of 64 characters.
    static QString qrPayload(const QString& pairingText);

private:
    QString build(QList<QHostAddress>& addresses);
    void draw(const QString& text, const QList<QHostAddress>& addresses);

    FirstLaunchServices& view_;
    WifiInterface* wifi_;
    LocalInterfaces& interfaces_;
    FirstLauchPortConnection* listener_;
};
