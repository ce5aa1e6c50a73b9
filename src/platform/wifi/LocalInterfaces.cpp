#include "platform/wifi/LocalInterfaces.h"

#include <QNetworkInterface>

QHostAddress LocalInterfaceAddress::subnetBroadcast() const {
    if (!isIPv4()) {
        return {};
    }
    if (!broadcast.isNull()) {
        return broadcast;
    }
    if (prefixLength < 0 || prefixLength > 32) {
        return {};
    }
    const quint32 hostBits = prefixLength == 32 ? 0u : (0xFFFFFFFFu >> prefixLength);
    return QHostAddress(address.toIPv4Address() | hostBits);
}

bool LocalInterfaceAddress::sameSubnet(const QHostAddress& other) const {
    if (!isIPv4() || other.protocol() != QAbstractSocket::IPv4Protocol || prefixLength < 0 ||
        prefixLength > 32) {
        return false;
    }
    return other.isInSubnet(address, prefixLength);
}

QList<LocalInterfaceAddress> LocalInterfaces::addresses() const {
    QList<LocalInterfaceAddress> out;
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        const auto flags = iface.flags();
        for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
            LocalInterfaceAddress a;
            a.interfaceName = iface.name();
            a.address = entry.ip();
            a.prefixLength = entry.prefixLength();
            a.broadcast = entry.broadcast();
            a.macAddress = iface.hardwareAddress().toUpper();
            if (a.macAddress == QLatin1String("00:00:00:00:00:00")) {
                a.macAddress.clear();
            }
            a.isUp = flags.testFlag(QNetworkInterface::IsUp);
            a.isRunning = flags.testFlag(QNetworkInterface::IsRunning);
            a.isLoopback = flags.testFlag(QNetworkInterface::IsLoopBack);
            out.append(a);
        }
    }
    return out;
}

LocalInterfaces& LocalInterfaces::system() {
    static LocalInterfaces instance;
    return instance;
}
