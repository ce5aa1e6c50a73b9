// This computer's network addresses, one record per address of every interface, in the order the
// system lists them. The PIN check, the pairing text of the QR code and Wi-Fi discovery all read
// them through this one seam; tests replace it with a table.
//
// Threads: any thread (the system answer is read afresh on each call).
#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

struct LocalInterfaceAddress {
    QString interfaceName;
    QHostAddress address;    // IPv4 or IPv6
    int prefixLength = -1;   // -1 when the system gave no netmask
    QHostAddress broadcast;  // IPv4 only; null when the interface has none
    QString macAddress;      // upper-case hexadecimal pairs joined by ":"; empty without one
    bool isUp = false;
    bool isRunning = false;
    bool isLoopback = false;

    bool isIPv4() const { return address.protocol() == QAbstractSocket::IPv4Protocol; }
    // The directed broadcast address of the address's own subnet: the one the system reports, or
    // the address with every host bit set when it reports none.
    QHostAddress subnetBroadcast() const;
    // True when `other` lies in this address's subnet (by the real prefix, not a fixed /24).
    bool sameSubnet(const QHostAddress& other) const;
};

class LocalInterfaces {
public:
    virtual ~LocalInterfaces() = default;
    // Every address of every interface (QNetworkInterface), in the system's order.
    virtual QList<LocalInterfaceAddress> addresses() const;

    // The system's answer; process-wide.
    static LocalInterfaces& system();
};
