// The PIN: two typed fields turned into an address, and the decision on it.
#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <cstddef>
#include <cstdint>

#include "connectivity/PinCodeChecker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte splits the rest into the two fields.
    const QByteArray rest(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const qsizetype split = qsizetype(data[0]) % (rest.size() + 1);
    const QString first = QString::fromUtf8(rest.left(split));
    const QString second = QString::fromUtf8(rest.mid(split));
    const auto address = PinCodeChecker::addressFromPin(first, second);
    if (!address) {
        return 0;
    }
    if (QHostAddress(*address).protocol() != QAbstractSocket::IPv4Protocol) {
        __builtin_trap();  // a decoded PIN is always a dotted IPv4 address
    }
    LocalInterfaceAddress local;
    local.address = QHostAddress(QStringLiteral("192.168.1.20"));
    local.prefixLength = 24;
    (void)PinCodeChecker::decide(*address, {{QStringLiteral("NodeIpAddress"), first}}, {}, {local});
    return 0;
}
