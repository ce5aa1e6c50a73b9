// Device connectivity (tv_connectivity): finds the phone over USB through the connection
// library and the daemon, watches the USB bus and the network, installs the udev rule, and
// builds the one connection record that every channel asks where a phone port can be reached.
//
// `ConnectionInfo` is that record. It serves the main channel (`MCConnectionRecord`) and the
// stream (`StreamConnectionInfo`) alike. On Wi-Fi a phone port is reached at the phone's address
// and the same port; over USB at the local end of a forward that the record opens through the
// library on first use and keeps open for the life of its `USBDevice`.
//
// Threads: the port mapping runs on the caller's thread and may block it while the library waits
// for the daemon (up to 5 s): the application asks on the forwards' workers through
// `ForwardWaiter` (foundation), which also asks again while the forward cannot be opened. Fields
// may be read and written from any thread.
#pragma once

#include <QString>
#include <QVariantMap>
#include <memory>
#include <mutex>

#include "connectivity/USBDevice.h"
#include "foundation/ServiceInfo.h"
#include "foundation/StreamConnectionInfo.h"
#include "mainchannel/MCServices.h"

inline const QString LoomWireConnectionTypeUSBText = QStringLiteral("LoomWireConnectionTypeUSB");
inline const QString LoomWireConnectionTypeWifiText = QStringLiteral("LoomWireConnectionTypeWifi");

class ConnectionInfo : public MCConnectionRecord, public StreamConnectionInfo {
public:
    // A USB record of the phone the connectivity operator reported.
    static std::shared_ptr<ConnectionInfo> usbConnection(std::shared_ptr<USBDevice> device);
    // A Wi-Fi record of the phone at `peerIpAddress`.
    static std::shared_ptr<ConnectionInfo> wifiConnection(const QString& peerIpAddress,
                                                          const QString& peerMacAddress = {});

    ConnectionInfo() = default;
    ConnectionInfo(const ConnectionInfo&) = delete;
    ConnectionInfo& operator=(const ConnectionInfo&) = delete;

    LoomWireConnectionType connectionType() const override;
    void setConnectionType(LoomWireConnectionType type);
    std::shared_ptr<USBDevice> usbDevice() const;
    void setUsbDevice(std::shared_ptr<USBDevice> device);

    // Named fields ("modelName", "peerIpAddress", "serialNumber", "widthRes", ...).
    QVariant value(const QString& field) const override;
    void setValue(const QString& field, const QVariant& value) override;
    quint32 usbLocationId() const override;

    QString modelName() const { return value("modelName").toString(); }
    QString peerIpAddress() const { return value("peerIpAddress").toString(); }
    QString serialNumber() const { return value("serialNumber").toString(); }
    int ptlType() const { return value("ptlType").toInt(); }
    int widthRes() const override { return value("widthRes").toInt(); }
    int heightRes() const override { return value("heightRes").toInt(); }

    // Port mapping: each answer is logged and returned. Blocks the calling thread (see above); an
    // answer whose forward failed because another program holds the local port names it in
    // `heldLocalPort`.
    ServiceInfo connectionInfoForPort(int port) override;
    ServiceInfo udpConnectionInfoForPort(int port);
    ServiceInfo listeningInfoForPort(int port) override;
    ServiceInfo bidirectionalListeningInfoForPortClientPort(int port, int clientPort);
    ServiceInfo bidirectionalUdpListeningInfoForPort(int port, int clientPort) override;

    // Over USB every mapping is a request to the daemon.
    bool forwardsWaitForDaemon() const override { return connectionType() != LoomWireConnectionTypeWifi; }

    // The two models that the screen-sharing session treats apart.
    bool isH() const;
    // The dictionary form: every known field under its key.
    QVariantMap dictionaryWithDefaultPrototypes() const;
    // The dictionary form without addresses and serial number, so log lines carry neither.
    QString description() const;

private:
    ServiceInfo serviceFor(const USBConnection& connection, const QString& addressWhenNone);

    mutable std::mutex lock_;  // guards everything below
    LoomWireConnectionType connectionType_ = LoomWireConnectionTypeNone;
    QVariantMap fields_;
    std::shared_ptr<USBDevice> usbDevice_;
};
