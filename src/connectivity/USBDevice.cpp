#include "connectivity/USBDevice.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cstring>

#include "connlib/tl_conn_lib2.h"
#include "foundation/VynDeskLogger.h"

namespace {

// A fixed-width text field of the library's record, up to its terminating zero (or the width).
QString fieldText(const char* field, std::size_t width) {
    return QString::fromUtf8(field, qsizetype(strnlen(field, width)));
}

}  // namespace

USBConnection::USBConnection(int type, int operation, int protocol, int port, int clientPort)
    : type_(type), port_(port), clientPort_(clientPort) {
    param_.Header = {CONN_CONNECTION_PARAM_TYPE, CONN_CONNECTION_PARAM_REVISION,
                     sizeof(_CONN_CONNECTION_PARAM)};
    param_.Operation = operation;
    param_.IpFamily = 4;
    param_.Protocol = protocol;
    param_.Port = port;
    param_.DynamicPort = 0;
    param_.ClientPort = clientPort;
}

USBConnection USBConnection::initWithSocketConnectionForPort(int port) {
    return USBConnection(SocketConnection, 2, CONN_PROTOCOL_TCP, port, 0);
}
USBConnection USBConnection::initWithUdpSocketConnectionForPort(int port) {
    return USBConnection(UdpSocketConnection, 2, CONN_PROTOCOL_UDP, port, 0);
}
USBConnection USBConnection::initWithSocketListeningForPort(int port) {
    return USBConnection(SocketListening, 1, CONN_PROTOCOL_TCP, port, 0);
}
USBConnection USBConnection::initWithBidirectionalSocketForPortClientPort(int port, int clientPort) {
    return USBConnection(BidirectionalSocket, CONN_OPERATION_BIDIRECTIONAL, CONN_PROTOCOL_TCP, port,
                         clientPort);
}
USBConnection USBConnection::initWithBidirectionalUdpSocketForPortClientPort(int port, int clientPort) {
    return USBConnection(BidirectionalUdpSocket, CONN_OPERATION_BIDIRECTIONAL, CONN_PROTOCOL_UDP, port,
                         clientPort);
}

QString USBConnection::description() const {
    return QString::asprintf("USBConnection Type:%d, Port:%d, ClientPort:%d, Handle:%ld", type_, port_,
                             clientPort_, connectionHandle_);
}

USBDevice::USBDevice(const _CONN_DEVICE_INFO& info)
    : suid_(fieldText(info.Suid, sizeof info.Suid)),
      modelName_(fieldText(info.ModelName, sizeof info.ModelName)),
      serialNumber_(fieldText(info.iSerialNumber, sizeof info.iSerialNumber)),
      devicePath_(fieldText(info.DevicePath, sizeof info.DevicePath)),
      deviceId_(info.Id),
      locationId_(locationIdFromDevicePath(devicePath_)) {}

USBDevice::~USBDevice() {
    closeAllConnections();
}

quint32 USBDevice::locationIdFromDevicePath(const QString& devicePath) {
    static const QRegularExpression field(QStringLiteral("LID_0x([0-9A-Fa-f]{1,8})"));
    // Our daemon lists the phone with the location alone, as eight hexadecimal digits.
    static const QRegularExpression bare(QStringLiteral("^([0-9A-Fa-f]{8})$"));
    QRegularExpressionMatch m = field.match(devicePath);
    if (!m.hasMatch()) {
        m = bare.match(devicePath);
    }
    return m.hasMatch() ? m.captured(1).toUInt(nullptr, 16) : 0;
}

bool USBDevice::setupConnection(const USBConnection& connection) {
    return openConnection(connection) == 0;
}

long USBDevice::openConnection(const USBConnection& connection) {
    std::lock_guard opening(openLock_);
    {
        std::lock_guard g(lock_);
        if (std::find(openedConnections_.begin(), openedConnections_.end(), connection) !=
            openedConnections_.end()) {
            return 0;
        }
    }
    USBConnection opened = connection;
    _CONN_CONNECTION_PARAM param = connection.connectionParameter();
    long handle = 0;
    const long result = ConnlibConnectionOpen(deviceHandle(), &param, &handle);
    if (result == 0) {
        opened.setConnectionHandle(handle);
        {
            std::lock_guard g(lock_);
            openedConnections_.push_back(opened);
        }
        VYN_LOG("ConnlibConnectionOpen for %s", qPrintable(opened.description()));
        return 0;
    }
    // No pause here: whoever needs the forward asks again later, from a timer.
    VYN_LOG("ConnlibConnectionOpen returned %d for clientPort %d and port %d ERROR", int(result),
            connection.clientPort(), connection.port());
    return result;
}

void USBDevice::closeConnection(const USBConnection& connection) {
    long handle = 0;
    {
        std::lock_guard g(lock_);
        auto it = std::find(openedConnections_.begin(), openedConnections_.end(), connection);
        if (it == openedConnections_.end()) {
            return;
        }
        handle = it->connectionHandle();
        openedConnections_.erase(it);
    }
    ConnlibConnectionClose(handle);
    VYN_LOG("ConnlibConnectionClose for %s", qPrintable(connection.description()));
}

void USBDevice::closeAllConnections() {
    for (const USBConnection& c : openedConnections()) {
        closeConnection(c);
    }
}

std::vector<USBConnection> USBDevice::openedConnections() const {
    std::lock_guard g(lock_);
    return openedConnections_;
}

long USBDevice::handleOf(const USBConnection& connection) const {
    std::lock_guard g(lock_);
    auto it = std::find(openedConnections_.begin(), openedConnections_.end(), connection);
    return it == openedConnections_.end() ? 0 : it->connectionHandle();
}

QString USBDevice::ipAddressForConnection(const USBConnection& connection) const {
    const long handle = handleOf(connection);
    if (handle == 0) {
        return {};
    }
    // The library copies the address without its terminating zero: the zeroed buffer ends it.
    char buffer[CONN_IP_ADDR_SIZE + 1] = {};
    if (ConnlibConnectionGetIpAddr(handle, buffer) != 0) {
        return {};
    }
    return QString::fromUtf8(buffer, qsizetype(strnlen(buffer, CONN_IP_ADDR_SIZE)));
}

int USBDevice::portForConnection(const USBConnection& connection) const {
    const long handle = handleOf(connection);
    if (handle == 0) {
        return -1;
    }
    int port = 0;
    return ConnlibConnectionGetPort(handle, &port) == 0 ? port : -1;
}

QVariantMap USBDevice::dictionaryWithDefaultPrototypes() const {
    return {{"suid", suid_},
            {"modelName", modelName_},
            {"serialNumber", serialNumber_},
            {"devicePath", devicePath_},
            {"deviceId", deviceId_},
            {"locationId", locationId_}};
}

QString USBDevice::description() const {
    QStringList parts{QString::asprintf("<USBDevice: %p>", static_cast<const void*>(this))};
    const QVariantMap d = dictionaryWithDefaultPrototypes();
    for (auto it = d.begin(); it != d.end(); ++it) {
        parts << it.key() + " = " + it.value().toString();
    }
    return parts.join(", ");
}
