// Wi-Fi discovery: announces this computer to the maker's phones on the local networks with
// encrypted UDP broadcasts every 3 s, keeps the phones' own announcements in a node list that
// ages out silent phones, and runs the small connect handshake over plain-text TCP: a connect
// request to a phone's port 50009, its answer OK or FAIL, and the phones' own requests on port
// 50010. Each change is raised as a signal for the main window.
//
// A phone's request or answer only raises its signal: connecting stays the user's action.
// Announcements are checked field by field (channel name, MAC form, IPv4 address equal to the
// datagram's sender, bounded texts), the node list is bounded, and broadcast addresses and the
// interface for a phone come from each interface's real netmask.
//
// Threads: main thread; the sockets and the timers run on its event loop.
#pragma once

#include <QHostAddress>
#include <QObject>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>
#include <memory>

#include "connectivity/WLanMessage.h"
#include "platform/wifi/LocalInterfaces.h"

class WLanUdpSender;
class WLanUdpReceiver;
class WLanTcpReceiver;
class WLanTcpSender;

struct WLanDiscoveryConfig {
    quint16 broadcastSourcePort = 50007;  // local port of the announcements
    quint16 broadcastPort = 50007;        // their destination port on each subnet
    quint16 receivePort = 50008;          // the phones' announcements arrive here
    quint16 phonePort = 50009;            // a phone's port for requests and answers
    quint16 listenPort = 50010;           // requests sent by a phone
    int joinIntervalMs = 3000;
    int ageingIntervalMs = 5000;
    int maxNodes = 64;
};

class WLanDiscoverManager : public QObject {
    Q_OBJECT
public:
    explicit WLanDiscoverManager(LocalInterfaces& interfaces = LocalInterfaces::system(),
                                 WLanDiscoveryConfig config = {}, QObject* parent = nullptr);
    ~WLanDiscoverManager() override;

    // Starts discovery (stopping a running one first); false when a socket could not be opened.
    bool StartDiscoverNetwork();
    void StopDiscovery();
    // Sends "LOOMWIRE_CONN_REQ" to the node's "NodeIpAddress"; false when no local interface
    // reaches it.
    bool SendConnectRequest(const QVariantMap& node);
    // Sends "LOOMWIRE_CONN_RESP_OK" / "LOOMWIRE_CONN_RESP_FAIL" to {"ip": address}.
    bool SendRespOK(const QVariantMap& ip);
    bool SendRespFail(const QVariantMap& ip);

    bool isActive() const { return active_; }
    int status() const { return status_; }  // 0 never started, 1 running, 2 stopped
    QString pcName() const { return pcName_; }
    bool hasKey() const { return !aes128Key_.isEmpty(); }
    QVariantList arrNodesInfo() const { return nodes_; }

    // Interface records ("InterfaceName", "IpAddress", "MacAddress") of the usable IPv4
    // addresses, with each one's subnet broadcast address ("BroadcastAddress").
    QList<QVariantMap> getNetworkInformations() const;

    // One announcement of `event` on every usable interface.
    void broadcast(DeviceEventCmd event);
    // One ageing pass (the 5 s timer runs it).
    void ageNodes();

    // The ports bound (the system's choice where 0 was asked for).
    quint16 receivePort() const;
    quint16 listenPort() const;

signals:
    void newDeviceFound(const QVariantMap& node);  // "WLAN_NewDevice_Found"
    void deviceLost(const QVariantMap& node);      // "WLAN_Device_Lost"
    void deviceConnect(const QVariantMap& node);   // "WLAN_Device_Connect"
    void deviceDeny(const QVariantMap& node);      // "WLAN_Device_Deny"

private:
    void didReceiveMessageData(const QByteArray& data, const QHostAddress& sender);
    void didReceiveTcpMessage(const QString& message, const QHostAddress& peer);
    void didReceiveAnswer(const QString& message, const QHostAddress& peer);
    bool sendTcp(DeviceEventCmd event, const QString& address, const char* noInterfaceLog);
    void closeSockets();

    LocalInterfaces& interfaces_;
    WLanDiscoveryConfig config_;
    bool active_ = false;
    int status_ = 0;
    QString pcName_;
    QByteArray aes128Key_;
    QVariantList nodes_;
    QTimer joinTimer_;
    QTimer ageingTimer_;
    std::unique_ptr<WLanUdpSender> udpSender_;
    std::unique_ptr<WLanUdpReceiver> udpReceiver_;
    std::unique_ptr<WLanTcpReceiver> tcpReceiver_;
    std::unique_ptr<WLanTcpSender> tcpSender_;  // the newest
};
