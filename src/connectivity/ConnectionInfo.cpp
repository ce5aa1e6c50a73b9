#include "connectivity/ConnectionInfo.h"

#include <QStringList>

#include "foundation/VynDeskLogger.h"

namespace {

// Dictionary key → field name, in the record's declared order.
struct KeyField {
    const char* key;
    const char* field;
};
constexpr KeyField kDictionaryForm[] = {
    {"connectionType", "connectionType"},
    {"modelName", "modelName"},
    {"userFriendlyDisplayName", "userFriendlyDisplayName"},
    {"peerIpAddress", "peerIpAddress"},
    {"peerMacAddress", "peerMacAddress"},
    {"ourIpAddress", "ourIpAddress"},
    {"ourMacAddress", "ourMacAddress"},
    {"HardwareMenuKey", "hasHardwareMenuKey"},
    {"HardWareKey", "hasHardwareKeys"},
    {"Support_Traybar", "isSupportTraybar"},
    {"SIM_STATE", "simState"},
    {"SUPPORT_SYMMETRIC", "isSupportSymmetric"},
    {"VERTICAL_TABLET", "isVerticalTablet"},
    {"SerialNumber", "serialNumber"},
    {"CallForwardVersion", "callForwardVersion"},
    {"SrcWfdSupport", "srcWfdSupport"},
    {"SourceEncryptVersion", "sourceEncryptVersion"},
    {"isVideo", "isVideo"},
    {"qbrowser", "qbrowser"},
    {"SrcSwmSupport", "SrcSwmSupport"},
};

// Entries a log line must not carry.
const QStringList kPrivateKeys = {"ourIpAddress", "peerIpAddress", "SerialNumber", "ourMacAddress",
                                  "peerMacAddress"};

QString describe(const ServiceInfo& info) {
    return QString::asprintf("<ServiceInfo>, %s:%d",
                             info.ipAddress.isNull() ? "(null)" : qPrintable(info.ipAddress), info.port);
}

}  // namespace

std::shared_ptr<ConnectionInfo> ConnectionInfo::usbConnection(std::shared_ptr<USBDevice> device) {
    auto info = std::make_shared<ConnectionInfo>();
    info->setConnectionType(LoomWireConnectionTypeUSB);
    info->setUsbDevice(std::move(device));
    return info;
}

std::shared_ptr<ConnectionInfo> ConnectionInfo::wifiConnection(const QString& peerIpAddress,
                                                               const QString& peerMacAddress) {
    auto info = std::make_shared<ConnectionInfo>();
    info->setConnectionType(LoomWireConnectionTypeWifi);
    info->setValue("peerIpAddress", peerIpAddress);
    if (!peerMacAddress.isEmpty()) {
        info->setValue("peerMacAddress", peerMacAddress);
    }
    return info;
}

LoomWireConnectionType ConnectionInfo::connectionType() const {
    std::lock_guard g(lock_);
    return connectionType_;
}

void ConnectionInfo::setConnectionType(LoomWireConnectionType type) {
    std::lock_guard g(lock_);
    connectionType_ = type;
}

std::shared_ptr<USBDevice> ConnectionInfo::usbDevice() const {
    std::lock_guard g(lock_);
    return usbDevice_;
}

void ConnectionInfo::setUsbDevice(std::shared_ptr<USBDevice> device) {
    std::lock_guard g(lock_);
    usbDevice_ = std::move(device);
}

QVariant ConnectionInfo::value(const QString& field) const {
    if (field == QLatin1String("connectionType")) {
        const LoomWireConnectionType t = connectionType();
        return t == LoomWireConnectionTypeWifi  ? LoomWireConnectionTypeWifiText
               : t == LoomWireConnectionTypeUSB ? LoomWireConnectionTypeUSBText
                                                : QVariant();
    }
    std::lock_guard g(lock_);
    return fields_.value(field);
}

void ConnectionInfo::setValue(const QString& field, const QVariant& value) {
    if (field == QLatin1String("connectionType")) {
        // Only the Wi-Fi text is told apart: anything else takes the USB road.
        setConnectionType(value.toString() == LoomWireConnectionTypeWifiText ? LoomWireConnectionTypeWifi
                                                                             : LoomWireConnectionTypeUSB);
        return;
    }
    std::lock_guard g(lock_);
    fields_.insert(field, value);
}

quint32 ConnectionInfo::usbLocationId() const {
    const auto device = usbDevice();
    return device ? device->locationId() : 0;
}

ServiceInfo ConnectionInfo::serviceFor(const USBConnection& connection, const QString& addressWhenNone) {
    if (connectionType() == LoomWireConnectionTypeWifi) {
        return {peerIpAddress(), connection.port()};
    }
    const auto device = usbDevice();
    if (!device) {
        return {addressWhenNone, 0};
    }
    const long status = device->openConnection(connection);
    QString address = device->ipAddressForConnection(connection);
    if (address.isEmpty()) {
        address = addressWhenNone;
    }
    // The daemon's end of the forward keeps the phone's port number: that is the one held.
    return {address, device->portForConnection(connection),
            status == CONN_ERROR_LISTEN_BIND ? connection.port() : 0};
}

ServiceInfo ConnectionInfo::connectionInfoForPort(int port) {
    const ServiceInfo info =
        serviceFor(USBConnection::initWithSocketConnectionForPort(port), QStringLiteral("127.0.0.1"));
    VYN_LOG("> port:%d, %s", port, qPrintable(describe(info)));
    return info;
}

ServiceInfo ConnectionInfo::udpConnectionInfoForPort(int port) {
    const ServiceInfo info = serviceFor(USBConnection::initWithUdpSocketConnectionForPort(port), QString());
    VYN_LOG("> port:%d, %s", port, qPrintable(describe(info)));
    return info;
}

ServiceInfo ConnectionInfo::listeningInfoForPort(int port) {
    const ServiceInfo info = serviceFor(USBConnection::initWithSocketListeningForPort(port), QString());
    VYN_LOG("> port:%d, %s", port, qPrintable(describe(info)));
    return info;
}

ServiceInfo ConnectionInfo::bidirectionalListeningInfoForPortClientPort(int port, int clientPort) {
    const ServiceInfo info =
        serviceFor(USBConnection::initWithBidirectionalSocketForPortClientPort(port, clientPort), QString());
    VYN_LOG("> port:%d, clientPort:%d, %s", port, clientPort, qPrintable(describe(info)));
    return info;
}

ServiceInfo ConnectionInfo::bidirectionalUdpListeningInfoForPort(int port, int clientPort) {
    const ServiceInfo info = serviceFor(
        USBConnection::initWithBidirectionalUdpSocketForPortClientPort(port, clientPort), QString());
    VYN_LOG("> port:%d, clientPort:%d, %s", port, clientPort, qPrintable(describe(info)));
    return info;
}

bool ConnectionInfo::isH() const {
    const QString model = modelName();
    return model == QLatin1String("XK-R400") || model == QLatin1String("XK-R4005");
}

QVariantMap ConnectionInfo::dictionaryWithDefaultPrototypes() const {
    QVariantMap d;
    for (const KeyField& kf : kDictionaryForm) {
        const QVariant v = value(QLatin1String(kf.field));
        if (v.isValid() && !v.isNull()) {
            d.insert(QLatin1String(kf.key), v);
        }
    }
    return d;
}

QString ConnectionInfo::description() const {
    QStringList parts{QString::asprintf("<ConnectionInfo: %p>", static_cast<const void*>(this))};
    const QVariantMap d = dictionaryWithDefaultPrototypes();
    for (auto it = d.begin(); it != d.end(); ++it) {
        if (!kPrivateKeys.contains(it.key())) {
            parts << it.key() + " = " + it.value().toString();
        }
    }
    return parts.join(", ");
}
