#include "app/MTSystemInfo.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>
#include <QFile>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QTextStream>

QString MTSystemInfo::systemVersion(const QString& osRelease) {
    QFile f(osRelease);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return {};
    }
    QString versionId;
    QString version;
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        auto unquote = [](QString v) {
            if (v.size() >= 2 && (v.startsWith(QLatin1Char('"')) || v.startsWith(QLatin1Char('\'')))) {
                v = v.mid(1, v.size() - 2);
            }
            return v;
        };
        if (line.startsWith(QLatin1String("VERSION_ID="))) {
            versionId = unquote(line.mid(11));
        } else if (line.startsWith(QLatin1String("VERSION="))) {
            version = unquote(line.mid(8));
        }
    }
    return versionId.isEmpty() ? version : versionId;
}

std::array<int, 3> MTSystemInfo::readsystemVersion(const QString& version) {
    const QStringList parts = version.split(QLatin1Char('.'));
    std::array<int, 3> out{0, 0, 0};
    for (int i = 0; i < 3 && i < parts.size(); ++i) {
        out[static_cast<size_t>(i)] = parts.at(i).toInt();
    }
    return out;
}

QString MTSystemInfo::hostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) {
        return {};
    }
    return QString::fromLocal8Bit(name);
}

QString MTSystemInfo::ipAddressForSockAddr(const sockaddr* address) {
    if (address == nullptr) {
        return {};
    }
    char text[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET) {
        const auto* in4 = reinterpret_cast<const sockaddr_in*>(address);
        if (inet_ntop(AF_INET, &in4->sin_addr, text, sizeof text) != nullptr) {
            return QString::fromLatin1(text);
        }
    } else if (address->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
        if (inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text) != nullptr) {
            return QString::fromLatin1(text);
        }
    }
    return {};
}

QString MTSystemInfo::interfaceNameWithIpAddresss(const QString& address) {
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
            if (entry.ip().toString() == address) {
                return iface.name();
            }
        }
    }
    return {};
}

QString MTSystemInfo::macAddressWithInterfaceNameWithDelimiter(const QString& interfaceName,
                                                               const QString& delimiter) {
    const QNetworkInterface iface = QNetworkInterface::interfaceFromName(interfaceName);
    const QString hw = iface.isValid() ? iface.hardwareAddress() : QString();
    const QStringList bytes = hw.split(QLatin1Char(':'));
    if (bytes.size() != 6) {
        return {};
    }
    return bytes.join(delimiter).toUpper();
}

QString MTSystemInfo::macAddressWithIpAddressDelimeter(const QString& address, const QString& delimiter) {
    const QString name =
        address == QLatin1String("127.0.0.1") ? primaryInterfaceName() : interfaceNameWithIpAddresss(address);
    return name.isEmpty() ? QString() : macAddressWithInterfaceNameWithDelimiter(name, delimiter);
}

QString MTSystemInfo::primaryInterfaceName() {
    QString fallback;
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        const auto flags = iface.flags();
        if (!(flags & QNetworkInterface::IsUp) || (flags & QNetworkInterface::IsLoopBack) ||
            iface.hardwareAddress().split(QLatin1Char(':')).size() != 6 ||
            iface.hardwareAddress() == QLatin1String("00:00:00:00:00:00")) {
            continue;
        }
        if (iface.type() == QNetworkInterface::Wifi) {
            return iface.name();
        }
        if (fallback.isEmpty()) {
            fallback = iface.name();
        }
    }
    return fallback;
}
