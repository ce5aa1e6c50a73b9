// The local service server: CONN over TCP on 127.0.0.1:50912 (TV_CONN_PORT moves it) for the
// connection library and the application. A client is a device-scan connection (it receives
// the phones and their arrivals, removals and re-attaches) or a connection-mode connection (a
// stack opening and closing tunnels). Every accept, read and send runs on the one dispatcher
// thread `Global.Service.IoService`; other threads hand their sends over to it.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "conndaemon/connsvc_usb.h"

inline constexpr int kConnsvcServiceBufferSize = 4095;

enum : std::uint32_t { CONNECTION_STATE_DISCONNECT = 0, CONNECTION_STATE_CONNECT = 3 };

struct _CONNSVC_SERVICE_CONNECTION {
    std::atomic<std::uint32_t> ServiceMode{0};
    std::atomic<std::uint32_t> ConnectionState{CONNECTION_STATE_DISCONNECT};
    std::shared_ptr<boost::asio::ip::tcp::socket> pClientSocket;
    std::unique_ptr<std::uint8_t[]> ReceiveBuffer;
    // Messages to this client leave one at a time, in order (dispatcher thread only).
    std::deque<std::vector<std::uint8_t>> SendQueue;
    bool bSending = false;

    ~_CONNSVC_SERVICE_CONNECTION();
};

using ConnsvcServiceConnectionPtr = std::shared_ptr<_CONNSVC_SERVICE_CONNECTION>;

long Connsvc_Service_Init();
void Connsvc_Service_Deinit();
std::uint16_t Connsvc_Service_ListenPort();

ConnsvcServiceConnectionPtr Connsvc_Service_ConnectionFind(const boost::asio::ip::tcp::socket* socket);
void Connsvc_Service_ConnectionClose(const ConnsvcServiceConnectionPtr& connection);
// Any thread: queues `length` bytes of `message` to the client.
void Connsvc_Service_SendAsync(const ConnsvcServiceConnectionPtr& connection, const std::uint8_t* message,
                               int length);

// Offered to the USB layer; run on the caller's thread.
void Connsvc_Service_NotificationDeviceArrival(const ConnsvcUsbDevicePtr& device);
void Connsvc_Service_NotificationDeviceRemoved(const ConnsvcUsbDevicePtr& device);
void Connsvc_Service_NotificationDeviceAttach(const ConnsvcUsbDevicePtr& device);
std::int32_t Connsvc_Service_StructStateToOnlineState(std::int32_t state);
// Every device-scan client, for the relay of a phone's APP_ATTACHED; caller holds no list lock.
std::vector<ConnsvcServiceConnectionPtr> Connsvc_Service_DeviceScanClients();

// Request and indication handlers (dispatcher thread): the message as the server parsed it,
// with the parser's verdict (requests it refused are answered as not supported).
long Connsvc_Service_MessageRequestHandler(const ConnsvcServiceConnectionPtr& client,
                                           const ConnMessageView& message, ConnParseError parsed);
long Connsvc_Service_MessageIndicationHandler(const ConnsvcServiceConnectionPtr& client,
                                              const ConnMessageView& message, ConnParseError parsed);
long Connsvc_Service_InformationDumpReqHandler(std::uint32_t selector);
