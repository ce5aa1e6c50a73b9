// The USB side of a connection record: one phone as the connection library lists it
// (`USBDevice`) and the forwards opened through the library for it (`USBConnection`).
//
// Threads: a USBDevice is shared by every channel of its connection, each on its own thread;
// its list of opened forwards is guarded by its own lock. Opening a forward blocks the calling
// thread while the library waits for the daemon (up to 5 s), so the application opens them on
// the forwards' workers (foundation/ForwardWaiter.h); opens of one device are serialised.
#pragma once

#include <QString>
#include <QVariantMap>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "conn/conn_types.h"

// One forward of a phone port through the daemon.
class USBConnection {
public:
    enum Type : int {
        SocketConnection = 0,       // TCP, the desktop connects to a local port
        UdpSocketConnection = 1,    // UDP, the desktop sends to a local port
        SocketListening = 2,        // TCP, the phone connects to the desktop's port
        BidirectionalSocket = 3,    // TCP both ways (the library refuses it)
        BidirectionalUdpSocket = 4  // UDP both ways, phone port and desktop-side client port
    };

    static USBConnection initWithSocketConnectionForPort(int port);
    static USBConnection initWithUdpSocketConnectionForPort(int port);
    static USBConnection initWithSocketListeningForPort(int port);
    static USBConnection initWithBidirectionalSocketForPortClientPort(int port, int clientPort);
    static USBConnection initWithBidirectionalUdpSocketForPortClientPort(int port, int clientPort);

    int type() const { return type_; }
    int port() const { return port_; }
    int clientPort() const { return clientPort_; }
    _CONN_CONNECTION_PARAM connectionParameter() const { return param_; }
    long connectionHandle() const { return connectionHandle_; }
    void setConnectionHandle(long handle) { connectionHandle_ = handle; }

    // Equal kind and ports; the parameter block and the handle take no part.
    bool operator==(const USBConnection& other) const {
        return type_ == other.type_ && port_ == other.port_ && clientPort_ == other.clientPort_;
    }
    QString description() const;

private:
    USBConnection(int type, int operation, int protocol, int port, int clientPort);

    int type_ = 0;
    int port_ = 0;
    int clientPort_ = 0;
    _CONN_CONNECTION_PARAM param_{};
    long connectionHandle_ = 0;
};

class USBDevice {
public:
    // Reads the library's record only during the call.
    explicit USBDevice(const _CONN_DEVICE_INFO& info);
    // Closes every forward still open.
    ~USBDevice();
    USBDevice(const USBDevice&) = delete;
    USBDevice& operator=(const USBDevice&) = delete;

    const QString& suid() const { return suid_; }
    const QString& modelName() const { return modelName_; }
    const QString& serialNumber() const { return serialNumber_; }
    const QString& devicePath() const { return devicePath_; }
    int deviceId() const { return deviceId_; }
    quint32 locationId() const { return locationId_; }

    long deviceHandle() const { return deviceHandle_.load(); }
    void setDeviceHandle(long handle) { deviceHandle_.store(handle); }
    bool isQuorixDevice() const { return false; }
    bool isAutoConnectedCmdSended() const { return isAutoConnectedCmdSended_.load(); }
    void setIsAutoConnectedCmdSended(bool v) { isAutoConnectedCmdSended_.store(v); }
    bool isRunConnect() const { return isRunConnect_.load(); }
    void setIsRunConnect(bool v) { isRunConnect_.store(v); }

    // Equal SUIDs.
    bool isEqualTo(const USBDevice& other) const { return suid_ == other.suid_; }

    // Opens the forward through the library unless an equal one is open; one attempt, no pause
    // after a failure. The library's status: 0, or CONN_ERROR_LISTEN_BIND when another program
    // holds the local port, or another negative code.
    long openConnection(const USBConnection& connection);
    bool setupConnection(const USBConnection& connection);
    void closeConnection(const USBConnection& connection);
    void closeAllConnections();
    // The local end of an open forward: nullptr-like empty text / -1 when none is known.
    QString ipAddressForConnection(const USBConnection& connection) const;
    int portForConnection(const USBConnection& connection) const;
    std::vector<USBConnection> openedConnections() const;

    // "suid", "modelName", "serialNumber", "devicePath", "deviceId", "locationId".
    QVariantMap dictionaryWithDefaultPrototypes() const;
    QString description() const;

    // The hexadecimal number after "LID_0x" in a device path, or the path itself when it is
    // eight hexadecimal digits (the USB location either way); 0 otherwise.
    static quint32 locationIdFromDevicePath(const QString& devicePath);

private:
    long handleOf(const USBConnection& connection) const;

    QString suid_;
    QString modelName_;
    QString serialNumber_;
    QString devicePath_;
    int deviceId_ = 0;
    quint32 locationId_ = 0;
    std::atomic<long> deviceHandle_{0};
    std::atomic<bool> isAutoConnectedCmdSended_{false};
    std::atomic<bool> isRunConnect_{false};

    // Opens are serialised, so that two channels asking for the same port at once open one
    // forward; held across the library call, never while the list lock is wanted by it.
    std::mutex openLock_;
    mutable std::mutex lock_;  // guards openedConnections_
    std::vector<USBConnection> openedConnections_;
};
