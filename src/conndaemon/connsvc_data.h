// Tunnels: TCP and UDP ports of a phone reached through sockets on 127.0.0.1, carried as CONN
// DATA messages over the phone's USB pipes. The phone-side requests that name a tunnel
// (CONNECT, DISCONNECT, DATA, CONNECTIONOPEN, CONNECTIONCLOSE) and the local server's
// CONNECTIONOPEN and CONNECTIONCLOSE requests land here.
//
// Threads: every host socket and acceptor is used on the local server's dispatcher only; the
// phone's requests and responses arrive on the phone's reader thread and hand their socket
// work to the dispatcher. The one exception: a phone DATA for a TCP connection with nothing
// queued before it is written by the reader itself, with a send that never waits, under the
// connection's send-queue lock, which the close of that socket takes too. Lock order: a phone's
// tunnel list, then a tunnel's connection list; a connection's send-queue lock alone.
//
// The phone reaches only what a client of the daemon opened: its connections and datagrams go
// to ports that a client registered, and every socket stays bound to 127.0.0.1.
#pragma once

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "conndaemon/connsvc_peer.h"
#include "conndaemon/connsvc_service.h"
#include "conndaemon/connsvc_usb.h"

enum CONNECTION_TYPE : std::int32_t {
    CONNECTION_TYPE_LISTEN = 2,         // the daemon listens; a host application connects
    CONNECTION_TYPE_CONNECT = 3,        // the phone connects; the daemon connects on the host
    CONNECTION_TYPE_BIDIRECTIONAL = 4,  // UDP with a client port
};

enum : std::int32_t {
    CONNSVC_DATA_STATE_CREATED = 0,
    CONNSVC_DATA_STATE_CLOSING = 1,
    CONNSVC_DATA_STATE_HOST_ONLY = 2,
    CONNSVC_DATA_STATE_CONNECTED = 3,
};

struct _CONNSVC_DATA_ADDRESS {
    char IpAddr[16] = {};
    std::uint32_t Port = 0;
    std::uint32_t DynamicPort = 0;
};

// A phone DATA request on its way to a host socket: what the answer to the phone and the write
// need of it.
struct ConnsvcPhoneData {
    std::uint32_t RequestId = 0;
    std::uint32_t MessageLength = 0;  // answered back as the DATA response's RequestLength
    std::uint16_t HostPort = 0;       // UDP: the host port the datagram goes to
    std::vector<std::uint8_t> Payload;
};

struct _CONNSVC_DATA_TCP_CONNECTION;
struct _CONNSVC_DATA_UDP_CONNECTION;

struct _CONNSVC_DATA_TCP_CONFIG {
    std::int32_t Type = 0;
    std::uint16_t CfgId = 0;
    ConnsvcUsbDevicePtr UsbDevice;
    _CONN_CONNECTION_PARAM ConnParam{};
    bool bOpenedByClient = false;
    std::shared_ptr<boost::asio::ip::tcp::acceptor> pTcpAcceptor;
    std::shared_ptr<boost::asio::ip::tcp::endpoint> pTcpAcceptorEndpoint;
    std::atomic<bool> bAcceptPause{false};
    std::atomic<bool> bAccepting{false};
    std::atomic<std::uint32_t> ResponsePort{0};
    std::vector<std::shared_ptr<_CONNSVC_DATA_TCP_CONNECTION>> ConnTcpList;
    std::mutex ConnTcpListLock;
    ~_CONNSVC_DATA_TCP_CONFIG();
};

struct _CONNSVC_DATA_TCP_CONNECTION {
    std::atomic<std::int32_t> State{CONNSVC_DATA_STATE_CREATED};
    std::uint16_t ConnectionId = 0;
    std::shared_ptr<_CONNSVC_DATA_TCP_CONFIG> DataConfig;
    ConnsvcUsbDevicePtr UsbDevice;
    std::shared_ptr<boost::asio::ip::tcp::socket> pTcpSocket;
    std::shared_ptr<boost::asio::ip::tcp::endpoint> pTcpSocketEndpoint;
    _CONNSVC_DATA_ADDRESS Src;
    _CONNSVC_DATA_ADDRESS Dest;
    std::atomic<std::int32_t> TcpSendingCount{0};
    std::atomic<std::int32_t> bDeleteFlag{0};
    std::atomic<std::int32_t> UsbSendingBytes{0};
    std::atomic<bool> bReadPause{false};
    std::atomic<bool> bReading{false};
    bool bSending = false;  // guarded by SendQueueLock
    std::deque<ConnsvcPhoneData> SendQueue;
    std::mutex SendQueueLock;
    ~_CONNSVC_DATA_TCP_CONNECTION();
};

struct _CONNSVC_DATA_UDP_CONFIG {
    std::int32_t Type = 0;
    std::uint16_t CfgId = 0;
    ConnsvcUsbDevicePtr UsbDevice;
    _CONN_CONNECTION_PARAM ConnParam{};
    bool bOpenedByClient = false;
    std::atomic<std::uint32_t> ResponsePort{0};
    std::atomic<std::uint32_t> ResponseClientPort{0};
    std::vector<std::shared_ptr<_CONNSVC_DATA_UDP_CONNECTION>> ConnUdpList;
    std::mutex ConnUdpListLock;
};

struct _CONNSVC_DATA_UDP_CONNECTION {
    std::atomic<std::int32_t> State{CONNSVC_DATA_STATE_CREATED};
    std::uint16_t ConnectionId = 0;
    std::shared_ptr<_CONNSVC_DATA_UDP_CONFIG> DataConfig;
    ConnsvcUsbDevicePtr UsbDevice;
    std::shared_ptr<boost::asio::ip::udp::socket> pUdpSocket;
    std::shared_ptr<boost::asio::ip::udp::endpoint> pUdpEndpoint;
    char IpAddr[16] = {};
    std::uint32_t Port = 0;
    std::uint32_t DynamicPort = 0;
    std::atomic<std::int32_t> UdpSendingCount{0};
    std::atomic<std::int32_t> UsbSendingBytes{0};
    std::atomic<bool> bReadPause{false};
    std::atomic<bool> bReading{false};
    bool bSending = false;  // guarded by SendQueueLock
    std::deque<ConnsvcPhoneData> SendQueue;
    std::mutex SendQueueLock;
    // Host ports that sent through this socket: the phone may answer them.
    std::set<std::uint16_t> KnownPeers;
    // Whose sockets the host ports are: datagrams of other users are neither taken nor sent.
    ConnsvcUdpPeers Peers;
    ~_CONNSVC_DATA_UDP_CONNECTION();
};

using ConnsvcTcpConfigPtr = std::shared_ptr<_CONNSVC_DATA_TCP_CONFIG>;
using ConnsvcTcpConnectionPtr = std::shared_ptr<_CONNSVC_DATA_TCP_CONNECTION>;
using ConnsvcUdpConfigPtr = std::shared_ptr<_CONNSVC_DATA_UDP_CONFIG>;
using ConnsvcUdpConnectionPtr = std::shared_ptr<_CONNSVC_DATA_UDP_CONNECTION>;

// Identifiers: 1000 to 65529, then 1000 again.
std::uint16_t Connsvc_Data_NewCfgId();
std::uint16_t Connsvc_Data_NewConnectionId();

ConnsvcTcpConfigPtr Connsvc_Data_Tcp_ConfigFind(const ConnsvcUsbDevicePtr& device, std::uint32_t cfgId);
ConnsvcUdpConfigPtr Connsvc_Data_Udp_ConfigFind(const ConnsvcUsbDevicePtr& device, std::uint32_t cfgId);
long Connsvc_Data_Tcp_ConfigClose(const ConnsvcUsbDevicePtr& device, std::uint32_t cfgId);
long Connsvc_Data_Udp_ConfigClose(const ConnsvcUsbDevicePtr& device, std::uint32_t cfgId);

// Closes every tunnel of the phone (its reset or removal): sockets and acceptors closed, no
// message to the phone.
void Connsvc_Data_DeviceCleanup(const ConnsvcUsbDevicePtr& device);

// The phone's tunnel requests (reader thread of the phone), parsed and checked by
// Connsvc_USB_OnReadPost; each answers the phone itself.
long Connsvc_USB_ConnectReqHandler(const ConnsvcUsbDevicePtr& device, const ConnMessageView& message);
long Connsvc_USB_DisconnectReqHandler(const ConnsvcUsbDevicePtr& device, const ConnMessageView& message);
long Connsvc_USB_DataReqHandler(const ConnsvcUsbDevicePtr& device, const ConnMessageView& message);
// Whether the phone's TCP DATA may be handled by a read completion instead of the reader
// (Connsvc_USB_MayHandleInCompletion). Any thread.
bool Connsvc_Data_MayHandleInCompletion();
long Connsvc_USB_ConnectionOpenReqHandler(const ConnsvcUsbDevicePtr& device, const ConnMessageView& message);
long Connsvc_USB_ConnectionCloseReqHandler(const ConnsvcUsbDevicePtr& device, const ConnMessageView& message);

// The local server's tunnel requests (dispatcher thread), parsed and checked by the server.
long Connsvc_Service_ConnectionOpenReqHandler(const ConnsvcServiceConnectionPtr& client,
                                              const ConnMessageView& message);
long Connsvc_Service_ConnectionCloseReqHandler(const ConnsvcServiceConnectionPtr& client,
                                               const ConnMessageView& message);

// Information dump of a phone's tunnels (INFORMATIONDUMP selectors 0 and 2).
void Connsvc_Data_Dump(const ConnsvcUsbDevicePtr& device);
