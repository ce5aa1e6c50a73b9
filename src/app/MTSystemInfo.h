// Questions about this computer: the OS version (/etc/os-release), the host name, addresses
// and the interfaces that hold them, an interface's hardware address. No state.
#pragma once

#include <sys/socket.h>
#include <QString>
#include <array>

class MTSystemInfo {
public:
    // VERSION_ID of the os-release file ("12"), else its VERSION, else "".
    static QString systemVersion(const QString& osRelease = QStringLiteral("/etc/os-release"));
    // {major, minor, patch} of systemVersion(); missing parts are 0.
    static std::array<int, 3> readsystemVersion(const QString& version = systemVersion());
    static QString hostName();
    // Text of an IPv4 or IPv6 socket address; empty for any other family.
    static QString ipAddressForSockAddr(const sockaddr* address);
    static QString interfaceNameWithIpAddresss(const QString& address);
    // Six upper-case byte pairs joined by `delimiter`; empty when the interface has none.
    static QString macAddressWithInterfaceNameWithDelimiter(const QString& interfaceName,
                                                            const QString& delimiter);
    // The hardware address of the interface holding `address`; for 127.0.0.1 (the local end of
    // a USB connection) that of the primary interface.
    static QString macAddressWithIpAddressDelimeter(const QString& address, const QString& delimiter);
    // The computer's main network interface (Linux has no fixed "en0"): the first interface
    // that is up, not loopback and has a hardware address, wireless preferred.
    static QString primaryInterfaceName();
};
