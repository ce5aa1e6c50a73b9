// Tunnels of a phone: the local server's CONNECTIONOPEN and CONNECTIONCLOSE, the phone's
// tunnel requests, the TCP and UDP host sockets with the DATA messages that carry their bytes,
// and the flow control of the host-to-phone direction.
#include "conndaemon/connsvc_data.h"

#include <algorithm>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "conn/conn_parser.h"

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using udp = asio::ip::udp;

namespace {

// Datagrams too large for one DATA message, dropped rather than cut.
std::atomic<std::uint32_t> g_UdpOversizeDropCount{0};
// Phone datagrams and connections refused because no client opened the port they name.
std::atomic<std::uint32_t> g_RefusedByPhoneCount{0};

// Test hook: TV_CONN_TEST_WRITE_DELAY_US holds every fourth phone TCP DATA this long on the
// phone's reader thread before it goes to its host socket's write queue, as a loaded machine
// would: the USB read queue fills in bursts and bulk-IN transfers wait for room and are read
// again from the reader thread. Off (0) unless set.
void testWriteDelay() {
    static const std::chrono::microseconds delay = [] {
        const char* v = std::getenv("TV_CONN_TEST_WRITE_DELAY_US");
        const long us = v ? std::strtol(v, nullptr, 10) : 0;
        return std::chrono::microseconds(std::clamp(us, 0L, 100000L));
    }();
    static std::atomic<std::uint32_t> count{0};
    if (delay.count() > 0 && count++ % 4 == 0)
        std::this_thread::sleep_for(delay);
}

void postIo(std::function<void()> f) {
    asio::post(Global.Service.IoService.IoContext, std::move(f));
}

// A received message copied into its record; fields past its MessageLength read as zero.
template <class Record>
Record readMessage(const void* message) {
    Record r;
    std::memset(&r, 0, sizeof r);
    const std::uint32_t len = ConnProtLoadU32(static_cast<const std::uint8_t*>(message) + 8);
    std::memcpy(&r, message, std::min<std::size_t>(sizeof r, len));
    return r;
}

CONN_CONFIGURATION config(const ConnsvcUsbDevicePtr& d) {
    return Connsvc_USB_GetConfiguration(d.get());
}

// The largest DATA message: it must fit the phone's buffer and one USB transfer.
int dataMessageMax(const ConnsvcUsbDevicePtr& d) {
    const CONN_CONFIGURATION c = config(d);
    return std::max<int>(static_cast<int>(CONN_STACK_DATA_HEAD_SIZE) + 1,
                         std::min(c.SocketBufferSize, c.UsbBufferSize));
}

// Sends to the phone without ever waiting for room (dispatcher thread and reader thread alike).
long toPhone(const ConnsvcUsbDevicePtr& d, const void* message, std::size_t length,
             std::function<void(long)> done = nullptr) {
    CSLOG(CONNSVC_AREA_DATA, 5, "call WriteQueuePushWait len %zu", length);
    return Connsvc_USB_WriteQueuePushAsync(d, static_cast<const std::uint8_t*>(message),
                                           static_cast<int>(length), std::move(done));
}

std::uint16_t nextId(std::atomic<std::uint16_t>& counter) {
    std::uint16_t expected = 65530;
    counter.compare_exchange_strong(expected, 1000);
    return counter.fetch_add(1);
}

template <class Socket>
void closeOnDispatcher(const std::shared_ptr<Socket>& s, bool reset = false) {
    if (!s)
        return;
    postIo([s, reset] {
        boost::system::error_code ec;
        if (!s->is_open())
            return;
        if (reset) {
            if constexpr (std::is_same_v<Socket, tcp::socket>)
                s->set_option(asio::socket_base::linger(true, 0), ec);
        }
        s->cancel(ec);
        s->close(ec);
    });
}

// ---- TCP ---------------------------------------------------------------------------------

void tcpStartReading(const ConnsvcTcpConnectionPtr& c);
long Connsvc_Data_Tcp_Accept(const ConnsvcTcpConfigPtr& cfg);

void removeTcpConnection(const ConnsvcTcpConnectionPtr& c) {
    auto cfg = c->DataConfig;
    std::lock_guard g(cfg->ConnTcpListLock);
    auto& l = cfg->ConnTcpList;
    for (auto it = l.begin(); it != l.end(); ++it)
        if (*it == c) {
            l.erase(it);
            return;
        }
}

std::size_t tcpConnectionCount(const ConnsvcTcpConfigPtr& cfg) {
    std::lock_guard g(cfg->ConnTcpListLock);
    return cfg->ConnTcpList.size();
}

// Accepting resumes once a paused tunnel has room again.
void maybeResumeAccept(const ConnsvcTcpConfigPtr& cfg) {
    if (cfg->Type != CONNECTION_TYPE_LISTEN)
        return;
    if (tcpConnectionCount(cfg) >= static_cast<std::size_t>(Global.Settings.TcpAcceptMaxCount))
        return;
    bool paused = true;
    if (cfg->bAcceptPause.compare_exchange_strong(paused, false)) {
        postIo([cfg] {
            if (const long st = Connsvc_Data_Tcp_Accept(cfg); st != 0)
                CSLOG(CONNSVC_AREA_DATA, 1, "Connsvc_Data_Tcp_Accept fail. status : %ld", st);
        });
    }
}

ConnsvcTcpConnectionPtr Connsvc_Data_Tcp_ConnectionNew(const ConnsvcUsbDevicePtr& d,
                                                       const ConnsvcTcpConfigPtr& cfg) {
    auto c = std::make_shared<_CONNSVC_DATA_TCP_CONNECTION>();
    c->ConnectionId = Connsvc_Data_NewConnectionId();
    c->DataConfig = cfg;
    c->UsbDevice = d;
    std::snprintf(c->Src.IpAddr, sizeof c->Src.IpAddr, "%s", Global.Settings.DataListenAddr.c_str());
    c->Src.Port = c->ConnectionId;
    boost::system::error_code ec;
    c->pTcpSocketEndpoint =
        std::make_shared<tcp::endpoint>(asio::ip::make_address(Global.Settings.DataListenAddr, ec),
                                        static_cast<std::uint16_t>(cfg->ConnParam.Port));
    c->pTcpSocket = std::make_shared<tcp::socket>(Global.Service.IoService.IoContext);
    return c;
}

void Connsvc_Data_DisconnectRequestSend(const ConnsvcTcpConnectionPtr& c) {
    removeTcpConnection(c);
    const auto& d = c->UsbDevice;
    _CONN_STACK_DISCONNECT_REQ req;
    const long rid = ConnProtBuildDisconnectReq(&req, c->DataConfig->CfgId, c->Dest.IpAddr,
                                                std::strlen(c->Dest.IpAddr), c->Dest.Port);
    CSLOG(CONNSVC_AREA_DATA, 3, "ReqId %ld CfgId %u, IpAddr %s, Port %u", rid, c->DataConfig->CfgId,
          c->Dest.IpAddr, c->Dest.Port);
    REQUEST_ITEM_PTR item = ConnRequestItemAlloc(&d->RequestItemList, static_cast<std::uint32_t>(rid));
    if (!item) {
        CSLOG(CONNSVC_AREA_DATA, 1, "Request Item allocation fail");
        return;
    }
    ConnRequestItemSetCallback(item, [c](void* m) -> long {
        const auto r = readMessage<__CONN_STACK_COMMON_RESPONSE>(m);
        CSLOG(CONNSVC_AREA_DATA, 3, "ReqId %u Status %u Port %u SPort %u", r.RequestId, r.Status,
              c->Dest.Port, c->Src.Port);
        maybeResumeAccept(c->DataConfig);
        return 0;
    });
    toPhone(d, &req, sizeof req);
}

// Flow control shared by TCP and UDP connections: reading from the host socket pauses while
// more than the high mark is on its way to the phone and resumes once the phone's DATA answers
// bring it down to the low mark. Whoever clears the pause flag restarts reading, exactly once.
template <class ConnPtr, class Start>
void resumeReadingAtLowMark(const ConnPtr& c, std::int32_t left, std::int32_t low, Start start) {
    if (left > low)
        return;
    bool paused = true;
    if (c->bReadPause.compare_exchange_strong(paused, false)) {
        CSLOG(CONNSVC_AREA_DATA, 4, "Read Start (%d/%d)", left, low);
        start();
    }
}

// After a DATA message went to the write queue; true when reading paused.
template <class ConnPtr, class Start>
bool pauseReadingAboveHighMark(const ConnPtr& c, std::int32_t high, std::int32_t low, Start start) {
    if (c->UsbSendingBytes.load() <= high - dataMessageMax(c->UsbDevice))
        return false;
    CSLOG(CONNSVC_AREA_DATA, 4, "Read Stop (%d/%d)", c->UsbSendingBytes.load(), high);
    c->bReading = false;
    c->bReadPause = true;
    // Responses may have drained meanwhile: whoever clears the pause resumes reading.
    if (c->UsbSendingBytes.load() <= low) {
        bool paused = true;
        if (c->bReadPause.compare_exchange_strong(paused, false))
            start();
    }
    return true;
}

// Resume step of the flow control: a DATA response of the phone answers `length` bytes.
long tcpDataAnswered(const ConnsvcTcpConnectionPtr& c, const _CONN_STACK_DATA_RESP& r) {
    if (r.Common.Status != 0)
        CSLOG(CONNSVC_AREA_DATA, 2, "ReqId %u conn status(%u) network code(%d)", r.Common.RequestId,
              r.Common.Status, r.NwError);
    const std::int32_t left = c->UsbSendingBytes.fetch_sub(static_cast<std::int32_t>(r.RequestLength)) -
                              static_cast<std::int32_t>(r.RequestLength);
    if (c->State.load() != CONNSVC_DATA_STATE_CONNECTED) {
        CSLOG(CONNSVC_AREA_DATA, 4, "Data Connection(Port %u SPort %u DPort %u) not connected state(%d).",
              c->DataConfig->ConnParam.Port, c->Src.Port, c->Dest.Port, c->State.load());
        return -9;
    }
    resumeReadingAtLowMark(c, left, config(c->UsbDevice).UsbTcpSendingBytesLow,
                           [c] { postIo([c] { tcpStartReading(c); }); });
    return 0;
}

void tcpReadOnce(const ConnsvcTcpConnectionPtr& c, std::shared_ptr<std::vector<std::uint8_t>> buffer);

// After a DATA message went to the write queue: pause above the high mark, else read again.
void tcpAfterQueued(const ConnsvcTcpConnectionPtr& c, std::shared_ptr<std::vector<std::uint8_t>> buffer) {
    const CONN_CONFIGURATION cf = config(c->UsbDevice);
    if (pauseReadingAboveHighMark(c, cf.UsbTcpSendingBytesHigh, cf.UsbTcpSendingBytesLow,
                                  [&c] { tcpStartReading(c); }))
        return;
    tcpReadOnce(c, std::move(buffer));
}

void Connsvc_Data_Tcp_OnRead(const ConnsvcTcpConnectionPtr& c,
                             std::shared_ptr<std::vector<std::uint8_t>> buffer,
                             const boost::system::error_code& ec, std::size_t n) {
    const auto& cfg = c->DataConfig;
    if (ec || c->State.load() == CONNSVC_DATA_STATE_CLOSING) {
        c->bReading = false;
        if (ec == asio::error::eof) {
            CSLOG(CONNSVC_AREA_DATA, 3,
                  "socket closed(local closed) code(%d, %s): port %u cport %u sport %u dport %u", ec.value(),
                  ec.message().c_str(), cfg->ConnParam.Port, cfg->ConnParam.ClientPort, c->Src.Port,
                  c->Dest.Port);
        } else if (ec) {
            CSLOG(CONNSVC_AREA_DATA, 3,
                  "socket closed(remote closed) code(%d, %s):port %u cport %u sport %u dport %u", ec.value(),
                  ec.message().c_str(), cfg->ConnParam.Port, cfg->ConnParam.ClientPort, c->Src.Port,
                  c->Dest.Port);
        }
        std::int32_t connected = CONNSVC_DATA_STATE_CONNECTED;
        if (ec && c->State.compare_exchange_strong(connected, CONNSVC_DATA_STATE_CLOSING))
            Connsvc_Data_DisconnectRequestSend(c);
        return;
    }
    if (n == 0) {
        CSLOG(CONNSVC_AREA_DATA, 2, "tcp onread abnormal Bytes transferred : %zu", n);
        tcpReadOnce(c, std::move(buffer));
        return;
    }
    const auto& d = c->UsbDevice;
    std::uint8_t* msg = buffer->data();
    const long rid = ConnProtBuildDataReq(msg, CONN_PROTOCOL_TCP, cfg->CfgId,
                                          static_cast<std::uint32_t>(cfg->ConnParam.IpFamily), c->Src.Port,
                                          c->Dest.Port, static_cast<std::uint32_t>(cfg->ConnParam.Port),
                                          cfg->ResponsePort.load(), nullptr, static_cast<std::uint32_t>(n));
    const std::uint32_t length = static_cast<std::uint32_t>(CONN_STACK_DATA_HEAD_SIZE + n);
    REQUEST_ITEM_PTR item = ConnRequestItemAlloc(&d->RequestItemList, static_cast<std::uint32_t>(rid));
    if (!item) {
        // Nothing may be lost from a stream: the connection ends instead.
        CSLOG(CONNSVC_AREA_DATA, 1, "Request Item allocation fail");
        Connsvc_Data_Tcp_OnRead(c, buffer, asio::error::no_memory, 0);
        return;
    }
    ConnRequestItemSetCallback(
        item, [c](void* m) -> long { return tcpDataAnswered(c, readMessage<_CONN_STACK_DATA_RESP>(m)); });
    c->UsbSendingBytes += static_cast<std::int32_t>(length);
    d->BusyIO = true;
    CSLOG(CONNSVC_AREA_DATA, 5, "tcp onread(%zu)ReqId %ld UsbSendingBytes(%d/%d) port %u sport %u dport %u",
          n, rid, c->UsbSendingBytes.load(), config(d).UsbTcpSendingBytesHigh, cfg->ConnParam.Port,
          c->Src.Port, c->Dest.Port);
    const long st = toPhone(d, msg, length, [c, buffer](long status) {
        if (status == 0) {
            tcpAfterQueued(c, buffer);
        } else {
            c->bReading = false;
        }
    });
    if (st == 0) {
        tcpAfterQueued(c, std::move(buffer));
    } else if (st < 0) {
        // The phone is going away: its reset closes this connection.
        c->bReading = false;
        ConnRequestItemFree(&d->RequestItemList, item);
    }
    // st == 1: the write queue is full; reading resumes once the message is in it.
}

void tcpReadOnce(const ConnsvcTcpConnectionPtr& c, std::shared_ptr<std::vector<std::uint8_t>> buffer) {
    if (!c->pTcpSocket->is_open() || c->State.load() == CONNSVC_DATA_STATE_CLOSING) {
        c->bReading = false;
        return;
    }
    const std::size_t room = buffer->size() - CONN_STACK_DATA_HEAD_SIZE;
    c->pTcpSocket->async_read_some(asio::buffer(buffer->data() + CONN_STACK_DATA_HEAD_SIZE, room),
                                   [c, buffer](const boost::system::error_code& ec, std::size_t n) {
                                       Connsvc_Data_Tcp_OnRead(c, buffer, ec, n);
                                   });
}

// Dispatcher thread: starts reading the host socket unless it is read already.
void tcpStartReading(const ConnsvcTcpConnectionPtr& c) {
    bool reading = false;
    if (!c->bReading.compare_exchange_strong(reading, true))
        return;
    auto buffer =
        std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(dataMessageMax(c->UsbDevice)));
    tcpReadOnce(c, std::move(buffer));
}

// Dispatcher thread: writes the next queued phone DATA to the host socket.
void tcpSendNext(const ConnsvcTcpConnectionPtr& c) {
    std::vector<std::uint8_t> req;
    {
        std::lock_guard g(c->SendQueueLock);
        if (c->SendQueue.empty()) {
            c->bSending = false;
            // The phone disconnected while its last bytes were on their way: now they are out.
            if (c->bDeleteFlag.load())
                closeOnDispatcher(c->pTcpSocket);
            return;
        }
        req = std::move(c->SendQueue.front());
        c->SendQueue.pop_front();
    }
    auto owned = std::make_shared<std::vector<std::uint8_t>>(std::move(req));
    const std::uint32_t dataLength = ConnProtLoadU32(owned->data() + 52);
    if (!c->pTcpSocket->is_open()) {
        CSLOG(CONNSVC_AREA_DATA, 2, "Socket is not opened. tcpsocket(%p), port(%u)",
              static_cast<void*>(c->pTcpSocket.get()), c->Src.Port);
        tcpSendNext(c);
        return;
    }
    c->TcpSendingCount += static_cast<std::int32_t>(dataLength);
    asio::async_write(*c->pTcpSocket, asio::buffer(owned->data() + CONN_STACK_DATA_HEAD_SIZE, dataLength),
                      [c, owned, dataLength](const boost::system::error_code& ec, std::size_t n) {
                          c->TcpSendingCount -= static_cast<std::int32_t>(dataLength);
                          std::uint32_t status = 0;
                          std::int32_t nwError = 0;
                          if (ec == asio::error::eof) {
                              status = 9;
                          } else if (ec) {
                              status = 1;
                              nwError = ec.value();
                              CSLOG(CONNSVC_AREA_DATA, 2, "code(%d, %s): port %u cport %u sport %u dport %u",
                                    ec.value(), ec.message().c_str(), c->DataConfig->ConnParam.Port,
                                    c->DataConfig->ConnParam.ClientPort, c->Src.Port, c->Dest.Port);
                          }
                          (void)n;
                          _CONN_STACK_DATA_RESP r;
                          ConnProtBuildDataResp(&r, ConnProtLoadU32(owned->data() + 16),
                                                static_cast<_CONN_STACK_MESSAGE_STATUS>(status), nwError,
                                                ConnProtLoadU32(owned->data() + 8));
                          toPhone(c->UsbDevice, &r, sizeof r);
                          tcpSendNext(c);
                      });
}

// Any thread: hands one phone DATA to the host socket, after those before it.
long Connsvc_Data_Tcp_SendStartPacket(const ConnsvcTcpConnectionPtr& c, std::vector<std::uint8_t> request) {
    bool start = false;
    {
        std::lock_guard g(c->SendQueueLock);
        c->SendQueue.push_back(std::move(request));
        if (!c->bSending) {
            c->bSending = true;
            start = true;
        }
    }
    if (start)
        postIo([c] { tcpSendNext(c); });
    return 0;
}

void Connsvc_Data_ConnectRequestSend(const ConnsvcTcpConnectionPtr& c) {
    const auto& cfg = c->DataConfig;
    const auto& d = c->UsbDevice;
    _CONN_STACK_CONNECT_REQ req;
    const long rid = ConnProtBuildConnectReq(&req, cfg->CfgId, "", 0, c->Src.Port);
    CSLOG(CONNSVC_AREA_DATA, 3, "req CfgId %u, IpAddr %s, Port %u", cfg->CfgId, "", c->Src.Port);
    REQUEST_ITEM_PTR item = ConnRequestItemAlloc(&d->RequestItemList, static_cast<std::uint32_t>(rid));
    if (!item) {
        CSLOG(CONNSVC_AREA_DATA, 1, "Request Item allocation fail");
        removeTcpConnection(c);
        closeOnDispatcher(c->pTcpSocket, true);
        return;
    }
    ConnRequestItemSetCallback(item, [c](void* m) -> long {
        const auto r = readMessage<_CONN_STACK_CONNECT_RESP>(m);
        if (r.Common.Status == 0) {
            ConnProtCopyText(c->Dest.IpAddr, sizeof c->Dest.IpAddr, r.IpAddr, sizeof r.IpAddr);
            c->Dest.Port = r.Port;
            c->State = CONNSVC_DATA_STATE_CONNECTED;
            postIo([c] { tcpStartReading(c); });
            return 0;
        }
        CSLOG(CONNSVC_AREA_DATA, 2,
              "Connect Response status failure. requestId : %u, Status : %u NwError : %d", r.Common.RequestId,
              r.Common.Status, r.NwError);
        CSLOG(CONNSVC_AREA_DATA, 2, "failed data config: port %u cport %u sport %u dport %u",
              c->DataConfig->ConnParam.Port, c->DataConfig->ConnParam.ClientPort, c->Src.Port, c->Dest.Port);
        c->State = CONNSVC_DATA_STATE_CLOSING;
        removeTcpConnection(c);
        maybeResumeAccept(c->DataConfig);
        // The host application sees a reset, not an orderly end.
        closeOnDispatcher(c->pTcpSocket, true);
        return 0;
    });
    toPhone(d, &req, sizeof req);
}

void Connsvc_Data_Tcp_OnAccept(const ConnsvcTcpConfigPtr& cfg, const ConnsvcTcpConnectionPtr& c,
                               const boost::system::error_code& ec) {
    if (ec) {
        CSLOG(CONNSVC_AREA_DATA, 3, "socket closed. code(%d, %s): port %u cport %u sport %u dport %u",
              ec.value(), ec.message().c_str(), cfg->ConnParam.Port, cfg->ConnParam.ClientPort, c->Src.Port,
              c->Dest.Port);
        removeTcpConnection(c);
        cfg->bAccepting = false;
        return;
    }
    boost::system::error_code ignored;
    c->pTcpSocket->set_option(tcp::no_delay(true), ignored);
    Connsvc_Data_ConnectRequestSend(c);
    cfg->bAccepting = false;
    if (tcpConnectionCount(cfg) < static_cast<std::size_t>(Global.Settings.TcpAcceptMaxCount)) {
        Connsvc_Data_Tcp_Accept(cfg);
    } else {
        cfg->bAcceptPause = true;
        // A DISCONNECT answered meanwhile may have made room already.
        maybeResumeAccept(cfg);
    }
}

// Dispatcher thread.
long Connsvc_Data_Tcp_Accept(const ConnsvcTcpConfigPtr& cfg) {
    if (!cfg->pTcpAcceptor || !cfg->pTcpAcceptor->is_open())
        return -4;
    bool accepting = false;
    if (!cfg->bAccepting.compare_exchange_strong(accepting, true))
        return 0;
    CSLOG(CONNSVC_AREA_DATA, 4, "accept: port %u", cfg->ConnParam.Port);
    auto c = Connsvc_Data_Tcp_ConnectionNew(cfg->UsbDevice, cfg);
    {
        std::lock_guard g(cfg->ConnTcpListLock);
        cfg->ConnTcpList.push_back(c);
    }
    cfg->pTcpAcceptor->async_accept(*c->pTcpSocket, [cfg, c](const boost::system::error_code& ec) {
        Connsvc_Data_Tcp_OnAccept(cfg, c, ec);
    });
    return 0;
}

long Connsvc_Data_Tcp_AcceptorNew(const ConnsvcTcpConfigPtr& cfg) {
    boost::system::error_code ec;
    const auto address = asio::ip::make_address(Global.Settings.DataListenAddr, ec);
    const bool dynamic = cfg->ConnParam.DynamicPort != 0;
    cfg->pTcpAcceptorEndpoint = std::make_shared<tcp::endpoint>(
        address, dynamic ? 0 : static_cast<std::uint16_t>(cfg->ConnParam.Port));
    cfg->pTcpAcceptor = std::make_shared<tcp::acceptor>(Global.Service.IoService.IoContext);
    auto& a = *cfg->pTcpAcceptor;
    a.open(cfg->pTcpAcceptorEndpoint->protocol(), ec);
    if (ec) {
        CSLOG(CONNSVC_AREA_DATA, 1, "Acceptor open failed. ErrorCode : %d", ec.value());
        return -21;
    }
    a.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec && Global.Settings.TcpSocketSendBufSize)
        a.set_option(asio::socket_base::send_buffer_size(Global.Settings.TcpSocketSendBufSize), ec);
    if (!ec && Global.Settings.TcpSocketRecvBufSize)
        a.set_option(asio::socket_base::receive_buffer_size(Global.Settings.TcpSocketRecvBufSize), ec);
    if (ec) {
        CSLOG(CONNSVC_AREA_DATA, 1, "Connsvc_Data_Tcp_AcceptorSetOptions failed. connError : %d", -22);
        return -22;
    }
    a.bind(*cfg->pTcpAcceptorEndpoint, ec);
    if (ec) {
        CSLOG(CONNSVC_AREA_DATA, 1, "Acceptor bind failed. ErrorCode : %d", ec.value());
        return -23;
    }
    a.listen(128, ec);
    if (ec) {
        CSLOG(CONNSVC_AREA_DATA, 1, "Acceptor listen failed. ErrorCode : %d", ec.value());
        return -24;
    }
    cfg->ResponsePort = a.local_endpoint(ec).port();
    return 0;
}

// Phone-started connection (reader thread): connects the host socket to the tunnel's port.
long Connsvc_Data_Tcp_Connect(const ConnsvcTcpConnectionPtr& c, std::int32_t* nwError) {
    boost::system::error_code ec;
    auto& s = *c->pTcpSocket;
    s.open(tcp::v4(), ec);
    if (!ec) {
        s.set_option(asio::socket_base::send_buffer_size(Global.Settings.TcpSocketSendBufSize), ec);
        s.set_option(asio::socket_base::receive_buffer_size(Global.Settings.TcpSocketRecvBufSize), ec);
        if (ec) {
            CSLOG(CONNSVC_AREA_DATA, 1, "Connsvc_Data_Tcp_SocketSetOptions failed connError : %d", -26);
            return -26;
        }
        s.set_option(tcp::no_delay(true), ec);
        s.connect(*c->pTcpSocketEndpoint, ec);
    }
    if (ec) {
        *nwError = ec.value();
        CSLOG(CONNSVC_AREA_DATA, 2, "connect failed.(error:%d) ReqPort %d(IpAddr %s, Port %u)", ec.value(),
              c->DataConfig->ConnParam.Port, Global.Settings.DataListenAddr.c_str(),
              c->pTcpSocketEndpoint->port());
        return -10;
    }
    CSLOG(CONNSVC_AREA_DATA, 3, "connect OK. ReqPort %d(IpAddr %s, Port %u)", c->DataConfig->ConnParam.Port,
          Global.Settings.DataListenAddr.c_str(), c->pTcpSocketEndpoint->port());
    c->State = CONNSVC_DATA_STATE_HOST_ONLY;
    return 0;
}

ConnsvcTcpConnectionPtr tcpConnectionFind(const ConnsvcTcpConfigPtr& cfg, std::uint32_t id) {
    if (id == 0) {
        CSLOG(CONNSVC_AREA_DATA, 3, "ConnectionId is zero");
        return nullptr;
    }
    std::lock_guard g(cfg->ConnTcpListLock);
    for (const auto& c : cfg->ConnTcpList)
        if (c->ConnectionId == static_cast<std::uint16_t>(id))
            return c;
    return nullptr;
}

// Takes a tunnel's connections away and closes them: no DISCONNECT goes to the phone.
void tcpCloseConfig(const ConnsvcTcpConfigPtr& cfg) {
    std::vector<ConnsvcTcpConnectionPtr> conns;
    {
        std::lock_guard g(cfg->ConnTcpListLock);
        conns.swap(cfg->ConnTcpList);
    }
    for (const auto& c : conns) {
        c->State = CONNSVC_DATA_STATE_CLOSING;
        CSLOG(CONNSVC_AREA_DATA, 3, "Delete tcp data connection(conn_id %u)", c->ConnectionId);
        closeOnDispatcher(c->pTcpSocket);
    }
    closeOnDispatcher(cfg->pTcpAcceptor);
}

// ---- UDP ---------------------------------------------------------------------------------

void udpStartReading(const ConnsvcUdpConnectionPtr& c);

ConnsvcUdpConnectionPtr Connsvc_Data_Udp_ConnectionNew(const ConnsvcUsbDevicePtr& d,
                                                       const ConnsvcUdpConfigPtr& cfg, std::uint32_t port,
                                                       bool dynamic, long* status) {
    auto c = std::make_shared<_CONNSVC_DATA_UDP_CONNECTION>();
    c->ConnectionId = Connsvc_Data_NewConnectionId();
    c->DataConfig = cfg;
    c->UsbDevice = d;
    std::snprintf(c->IpAddr, sizeof c->IpAddr, "%s", Global.Settings.DataListenAddr.c_str());
    boost::system::error_code ec;
    const auto address = asio::ip::make_address(Global.Settings.DataListenAddr, ec);
    c->pUdpEndpoint =
        std::make_shared<udp::endpoint>(address, dynamic ? 0 : static_cast<std::uint16_t>(port));
    c->pUdpSocket = std::make_shared<udp::socket>(Global.Service.IoService.IoContext);
    auto& s = *c->pUdpSocket;
    s.open(c->pUdpEndpoint->protocol(), ec);
    if (!ec) {
        boost::system::error_code opt;
        s.set_option(udp::socket::reuse_address(true), opt);
        s.set_option(asio::socket_base::send_buffer_size(1048576), opt);
        if (opt)
            CSLOG(CONNSVC_AREA_DATA, 2, "Udp Socket sendBufferSize set option failed : %d", opt.value());
        s.set_option(asio::socket_base::receive_buffer_size(1048576), opt);
        if (opt)
            CSLOG(CONNSVC_AREA_DATA, 2, "Udp Socket readBufferSize set option failed : %d", opt.value());
        s.bind(*c->pUdpEndpoint, ec);
    }
    if (ec) {
        CSLOG(CONNSVC_AREA_DATA, 1, "Socket bind failed.(error:%d) (IpAddr %s, Port %u)", ec.value(),
              c->IpAddr, port);
        *status = -10;
        s.close(ec);
        return nullptr;
    }
    c->Port = port;
    if (dynamic)
        c->DynamicPort = s.local_endpoint(ec).port();
    *status = 0;
    return c;
}

long udpDataAnswered(const ConnsvcUdpConnectionPtr& c, const _CONN_STACK_DATA_RESP& r) {
    if (r.Common.Status != 0)
        CSLOG(CONNSVC_AREA_DATA, 3, "conn status(%u) network code(%d)", r.Common.Status, r.NwError);
    const std::int32_t left = c->UsbSendingBytes.fetch_sub(static_cast<std::int32_t>(r.RequestLength)) -
                              static_cast<std::int32_t>(r.RequestLength);
    resumeReadingAtLowMark(c, left, config(c->UsbDevice).UsbUdpSendingBytesLow,
                           [c] { postIo([c] { udpStartReading(c); }); });
    return 0;
}

void udpReadOnce(const ConnsvcUdpConnectionPtr& c, std::shared_ptr<std::vector<std::uint8_t>> buffer);

void udpAfterQueued(const ConnsvcUdpConnectionPtr& c, std::shared_ptr<std::vector<std::uint8_t>> buffer) {
    const CONN_CONFIGURATION cf = config(c->UsbDevice);
    if (pauseReadingAboveHighMark(c, cf.UsbUdpSendingBytesHigh, cf.UsbUdpSendingBytesLow,
                                  [&c] { udpStartReading(c); }))
        return;
    udpReadOnce(c, std::move(buffer));
}

void Connsvc_Data_Udp_OnRead(const ConnsvcUdpConnectionPtr& c, std::shared_ptr<udp::endpoint> sender,
                             std::shared_ptr<std::vector<std::uint8_t>> buffer,
                             const boost::system::error_code& ec, std::size_t n) {
    const auto& cfg = c->DataConfig;
    if (ec == asio::error::connection_refused) {
        // The echo of an earlier datagram to a closed host port: receiving goes on.
        CSLOG(CONNSVC_AREA_DATA, 3,
              "udp socket connection refused(%d) errcond(%d, %s): port %u cport %u dport %u", ec.value(),
              ec.value(), ec.message().c_str(), cfg->ConnParam.Port, cfg->ConnParam.ClientPort, c->Port);
        udpReadOnce(c, std::move(buffer));
        return;
    }
    if (ec) {
        CSLOG(CONNSVC_AREA_DATA, 3, "udp socket code(%d, %s): port %u cport %u dport %u", ec.value(),
              ec.message().c_str(), cfg->ConnParam.Port, cfg->ConnParam.ClientPort, c->Port);
        c->bReading = false;
        return;
    }
    const std::size_t room = buffer->size() - CONN_STACK_DATA_HEAD_SIZE - 1;
    if (n > room) {
        // Larger than one DATA message can carry: dropped whole, never cut.
        g_UdpOversizeDropCount++;
        CSLOG(CONNSVC_AREA_DATA, 2, "udp datagram larger than %zu bytes dropped (port %u)", room, c->Port);
        udpReadOnce(c, std::move(buffer));
        return;
    }
    if (n == 0) {
        CSLOG(CONNSVC_AREA_DATA, 3, "udp onread abnormal Bytes transferred : %zu", n);
    }
    {
        std::lock_guard g(c->SendQueueLock);
        c->KnownPeers.insert(sender->port());
    }
    const auto& d = c->UsbDevice;
    std::uint8_t* msg = buffer->data();
    const long rid = ConnProtBuildDataReq(msg, CONN_PROTOCOL_UDP, cfg->CfgId,
                                          static_cast<std::uint32_t>(cfg->ConnParam.IpFamily), c->Port,
                                          sender->port(), static_cast<std::uint32_t>(cfg->ConnParam.Port),
                                          cfg->ResponsePort.load(), nullptr, static_cast<std::uint32_t>(n));
    const std::uint32_t length = static_cast<std::uint32_t>(CONN_STACK_DATA_HEAD_SIZE + n);
    REQUEST_ITEM_PTR item = ConnRequestItemAlloc(&d->RequestItemList, static_cast<std::uint32_t>(rid));
    if (!item) {
        CSLOG(CONNSVC_AREA_DATA, 1, "Request Item allocation fail");
        udpReadOnce(c, std::move(buffer));
        return;
    }
    ConnRequestItemSetCallback(
        item, [c](void* m) -> long { return udpDataAnswered(c, readMessage<_CONN_STACK_DATA_RESP>(m)); });
    c->UsbSendingBytes += static_cast<std::int32_t>(length);
    d->BusyIO = true;
    const long st = toPhone(d, msg, length, [c, buffer](long status) {
        if (status == 0) {
            udpAfterQueued(c, buffer);
        } else {
            c->bReading = false;
        }
    });
    if (st == 0) {
        udpAfterQueued(c, std::move(buffer));
    } else if (st < 0) {
        c->bReading = false;
        ConnRequestItemFree(&d->RequestItemList, item);
    }
}

void udpReadOnce(const ConnsvcUdpConnectionPtr& c, std::shared_ptr<std::vector<std::uint8_t>> buffer) {
    if (!c->pUdpSocket->is_open()) {
        c->bReading = false;
        return;
    }
    auto sender = std::make_shared<udp::endpoint>();
    // One byte more than a DATA message can carry tells an oversized datagram from a full one.
    const std::size_t room = buffer->size() - CONN_STACK_DATA_HEAD_SIZE;
    c->pUdpSocket->async_receive_from(
        asio::buffer(buffer->data() + CONN_STACK_DATA_HEAD_SIZE, room), *sender,
        [c, sender, buffer](const boost::system::error_code& ec, std::size_t n) {
            Connsvc_Data_Udp_OnRead(c, sender, buffer, ec, n);
        });
}

void udpStartReading(const ConnsvcUdpConnectionPtr& c) {
    bool reading = false;
    if (!c->bReading.compare_exchange_strong(reading, true))
        return;
    c->State = CONNSVC_DATA_STATE_CONNECTED;
    auto buffer = std::make_shared<std::vector<std::uint8_t>>(
        static_cast<std::size_t>(dataMessageMax(c->UsbDevice)) + 1);
    udpReadOnce(c, std::move(buffer));
}

void udpSendNext(const ConnsvcUdpConnectionPtr& c) {
    std::vector<std::uint8_t> req;
    {
        std::lock_guard g(c->SendQueueLock);
        if (c->SendQueue.empty()) {
            c->bSending = false;
            return;
        }
        req = std::move(c->SendQueue.front());
        c->SendQueue.pop_front();
    }
    auto owned = std::make_shared<std::vector<std::uint8_t>>(std::move(req));
    if (!c->pUdpSocket->is_open()) {
        CSLOG(CONNSVC_AREA_DATA, 2, "Socket is not opened. udpsocket(%p), port(%u)",
              static_cast<void*>(c->pUdpSocket.get()), c->Port);
        udpSendNext(c);
        return;
    }
    const std::uint32_t dataLength = ConnProtLoadU32(owned->data() + 52);
    const std::uint16_t to = static_cast<std::uint16_t>(ConnProtLoadU32(owned->data() + 32));
    boost::system::error_code ec;
    const udp::endpoint dest(asio::ip::make_address(Global.Settings.DataListenAddr, ec), to);
    c->UdpSendingCount += static_cast<std::int32_t>(dataLength);
    c->pUdpSocket->async_send_to(asio::buffer(owned->data() + CONN_STACK_DATA_HEAD_SIZE, dataLength), dest,
                                 [c, owned, dataLength](const boost::system::error_code& e, std::size_t) {
                                     Global.Service.UdpOnSendCount++;
                                     c->UdpSendingCount -= static_cast<std::int32_t>(dataLength);
                                     std::uint32_t status = 0;
                                     std::int32_t nwError = 0;
                                     if (e) {
                                         Global.Service.UdpOnSendFailCount++;
                                         status = e == asio::error::eof ? 9 : 1;
                                         nwError = e == asio::error::eof ? 0 : e.value();
                                     }
                                     _CONN_STACK_DATA_RESP r;
                                     ConnProtBuildDataResp(&r, ConnProtLoadU32(owned->data() + 16),
                                                           static_cast<_CONN_STACK_MESSAGE_STATUS>(status),
                                                           nwError, ConnProtLoadU32(owned->data() + 8));
                                     toPhone(c->UsbDevice, &r, sizeof r);
                                     udpSendNext(c);
                                 });
}

long Connsvc_Data_Udp_SendStartPacket(const ConnsvcUdpConnectionPtr& c, std::vector<std::uint8_t> request) {
    bool start = false;
    {
        std::lock_guard g(c->SendQueueLock);
        c->SendQueue.push_back(std::move(request));
        if (!c->bSending) {
            c->bSending = true;
            start = true;
        }
    }
    if (start)
        postIo([c] { udpSendNext(c); });
    return 0;
}

void udpCloseConfig(const ConnsvcUdpConfigPtr& cfg) {
    std::vector<ConnsvcUdpConnectionPtr> conns;
    {
        std::lock_guard g(cfg->ConnUdpListLock);
        conns.swap(cfg->ConnUdpList);
    }
    for (const auto& c : conns) {
        CSLOG(CONNSVC_AREA_DATA, 3, "Delete udp data connection(conn_id %u)", c->ConnectionId);
        closeOnDispatcher(c->pUdpSocket);
    }
}

ConnsvcUdpConnectionPtr udpFindInConfig(const ConnsvcUdpConfigPtr& cfg, std::uint32_t port) {
    if (port == 0)
        return nullptr;
    std::lock_guard g(cfg->ConnUdpListLock);
    for (const auto& c : cfg->ConnUdpList)
        if (c->Port == port)
            return c;
    return nullptr;
}

ConnsvcUdpConnectionPtr udpFindInDevice(const ConnsvcUsbDevicePtr& d, std::uint32_t port) {
    if (port == 0)
        return nullptr;
    std::lock_guard g(d->UdpConfigListLock);
    for (const auto& cfg : d->UdpConfigList) {
        std::lock_guard h(cfg->ConnUdpListLock);
        for (const auto& c : cfg->ConnUdpList)
            if (c->Port == port && c->Port == static_cast<std::uint32_t>(cfg->ConnParam.Port))
                return c;
    }
    return nullptr;
}

// A phone datagram may go only to a host port the tunnel was opened for by a client, or to a
// host application that sent through this socket.
bool udpDestinationAllowed(const ConnsvcUdpConnectionPtr& c, std::uint16_t to) {
    const auto& cfg = c->DataConfig;
    if (!cfg->bOpenedByClient)
        return false;
    if (to != 0 && (to == static_cast<std::uint16_t>(cfg->ConnParam.Port) ||
                    to == static_cast<std::uint16_t>(cfg->ConnParam.ClientPort)))
        return true;
    std::lock_guard g(c->SendQueueLock);
    return c->KnownPeers.count(to) != 0;
}

// ---- tunnel records ----------------------------------------------------------------------

std::int32_t tcpTypeFromClient(std::int32_t op) {
    return op == 2 ? CONNECTION_TYPE_LISTEN : op == 1 ? CONNECTION_TYPE_CONNECT : 0;
}
std::int32_t udpTypeFromClient(std::int32_t op) {
    return op == 2   ? CONNECTION_TYPE_LISTEN
           : op == 1 ? CONNECTION_TYPE_CONNECT
           : op == 3 ? CONNECTION_TYPE_BIDIRECTIONAL
                     : 0;
}

bool sameTunnel(const _CONN_CONNECTION_PARAM& a, const _CONN_CONNECTION_PARAM& b) {
    return a.Operation == b.Operation && a.IpFamily == b.IpFamily && a.Protocol == b.Protocol &&
           a.Port == b.Port;
}
bool portUsedByAnother(const _CONN_CONNECTION_PARAM& a, const _CONN_CONNECTION_PARAM& b) {
    return a.IpFamily == b.IpFamily && a.Protocol == b.Protocol && a.Port == b.Port &&
           a.Operation != b.Operation;
}

template <class Cfg>
bool checkPortUsing(std::vector<std::shared_ptr<Cfg>>& list, std::mutex& lock,
                    const _CONN_CONNECTION_PARAM& p) {
    std::lock_guard g(lock);
    for (const auto& c : list)
        if (portUsedByAnother(c->ConnParam, p))
            return true;
    return false;
}

// Takes out a tunnel with the same four parameters; it is replaced without a word to the phone.
template <class Cfg>
std::shared_ptr<Cfg> takePrevious(std::vector<std::shared_ptr<Cfg>>& list, std::mutex& lock,
                                  const _CONN_CONNECTION_PARAM& p) {
    std::lock_guard g(lock);
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (sameTunnel((*it)->ConnParam, p)) {
            auto old = *it;
            list.erase(it);
            return old;
        }
    }
    return nullptr;
}

// Creates a tunnel on the host side (dispatcher or reader thread); 0 or a status code.
long tcpConfigCreate(const ConnsvcUsbDevicePtr& d, std::int32_t type, const _CONN_CONNECTION_PARAM& p,
                     std::uint32_t cfgId, bool byClient, ConnsvcTcpConfigPtr* out) {
    if (auto old = takePrevious(d->TcpConfigList, d->TcpConfigListLock, p)) {
        CSLOG(CONNSVC_AREA_DATA, 3, "Find Prev DataTcpConfig");
        tcpCloseConfig(old);
    }
    auto cfg = std::make_shared<_CONNSVC_DATA_TCP_CONFIG>();
    cfg->Type = type;
    cfg->CfgId = cfgId ? static_cast<std::uint16_t>(cfgId) : Connsvc_Data_NewCfgId();
    cfg->UsbDevice = d;
    cfg->ConnParam = p;
    cfg->bOpenedByClient = byClient;
    cfg->ConnTcpList.reserve(100);
    if (type == CONNECTION_TYPE_LISTEN) {
        if (const long st = Connsvc_Data_Tcp_AcceptorNew(cfg); st != 0) {
            CSLOG(CONNSVC_AREA_DATA, 1, "Connsvc_Data_Tcp_AcceptorNew fail. status : %ld", st);
            closeOnDispatcher(cfg->pTcpAcceptor);
            return st;
        }
    }
    {
        std::lock_guard g(d->TcpConfigListLock);
        d->TcpConfigList.push_back(cfg);
    }
    *out = cfg;
    return 0;
}

long udpConfigCreate(const ConnsvcUsbDevicePtr& d, std::int32_t type, const _CONN_CONNECTION_PARAM& p,
                     std::uint32_t cfgId, bool byClient, std::uint32_t bindPort, ConnsvcUdpConfigPtr* out,
                     ConnsvcUdpConnectionPtr* bound) {
    if (auto old = takePrevious(d->UdpConfigList, d->UdpConfigListLock, p)) {
        CSLOG(CONNSVC_AREA_DATA, 3, "Find Prev DataUdpConfig");
        udpCloseConfig(old);
    }
    auto cfg = std::make_shared<_CONNSVC_DATA_UDP_CONFIG>();
    cfg->Type = type;
    cfg->CfgId = cfgId ? static_cast<std::uint16_t>(cfgId) : Connsvc_Data_NewCfgId();
    cfg->UsbDevice = d;
    cfg->ConnParam = p;
    cfg->bOpenedByClient = byClient;
    if (bindPort != 0) {
        long st = 0;
        auto c = Connsvc_Data_Udp_ConnectionNew(d, cfg, bindPort, false, &st);
        if (!c) {
            CSLOG(CONNSVC_AREA_DATA, 1, "Connsvc_Data_Udp_ConnectionNew failed. status : %ld", st);
            return st;
        }
        cfg->ConnUdpList.push_back(c);
        if (bound)
            *bound = c;
    }
    {
        std::lock_guard g(d->UdpConfigListLock);
        d->UdpConfigList.push_back(cfg);
    }
    *out = cfg;
    return 0;
}

void answerOpen(const ConnsvcServiceConnectionPtr& client, std::uint32_t requestId, long status,
                std::uint32_t cfgId, std::uint32_t port, std::uint32_t clientPort) {
    _CONN_STACK_CONNECTIONOPEN_RESP r;
    ConnProtBuildConnectionOpenRsp(&r, requestId, ConnProtoMessageStatus(status), status == 0 ? cfgId : 0,
                                   status == 0 ? port : 0, status == 0 ? clientPort : 0);
    Connsvc_Service_SendAsync(client, reinterpret_cast<const std::uint8_t*>(&r), sizeof r);
}

// The phone's answer to a client's CONNECTIONOPEN (dispatcher thread).
void Connsvc_Service_ConnectionOpenRespPost(const ConnsvcServiceConnectionPtr& client,
                                            const _CONN_STACK_CONNECTIONOPEN_REQ& clientReq,
                                            const _CONN_STACK_CONNECTIONOPEN_REQ& phoneReq,
                                            const _CONN_STACK_CONNECTIONOPEN_RESP& resp) {
    CSLOG(CONNSVC_AREA_SERVICE, 4, "Begin");
    const _CONN_CONNECTION_PARAM& p = clientReq.ConnParam;
    const std::uint32_t rid = clientReq.Common.RequestId;
    long st = 0;
    std::uint32_t port = 0, clientPort = 0;
    if (resp.Common.Status != 0) {
        CSLOG(CONNSVC_AREA_SERVICE, 2, "ConnectionOpen Response status failure. requestId : %u, Status : %u",
              rid, resp.Common.Status);
        st = ConnProtoMessageStatusToConnError(static_cast<_CONN_STACK_MESSAGE_STATUS>(resp.Common.Status));
    } else {
        char suid[CONN_SUID_SIZE];
        ConnProtCopyText(suid, sizeof suid, phoneReq.Suid, sizeof phoneReq.Suid);
        auto d = Connsvc_USB_DeviceFindBySuid(suid);
        if (!d) {
            CSLOG(CONNSVC_AREA_SERVICE, 1, "Can not find UsbDevice. Suid : %s", suid);
            st = -13;
        } else if (p.Protocol == CONN_PROTOCOL_TCP) {
            auto cfg = Connsvc_Data_Tcp_ConfigFind(d, phoneReq.CfgId);
            if (!cfg) {
                CSLOG(CONNSVC_AREA_SERVICE, 1, "Can not find DataTcpConfig. CfgId : %u", phoneReq.CfgId);
                st = -12;
            } else if (cfg->Type == CONNECTION_TYPE_LISTEN) {
                port = cfg->ResponsePort.load();
                if ((st = Connsvc_Data_Tcp_Accept(cfg)) != 0)
                    CSLOG(CONNSVC_AREA_SERVICE, 1, "Connsvc_Data_Tcp_Accept fail. Status : %ld", st);
            } else {
                cfg->ResponsePort = resp.ResponsePort;
                port = resp.ResponsePort;
            }
        } else {
            auto cfg = Connsvc_Data_Udp_ConfigFind(d, phoneReq.CfgId);
            if (!cfg) {
                CSLOG(CONNSVC_AREA_SERVICE, 1, "Can not find DataUdpConfig. CfgId : %u", phoneReq.CfgId);
                st = -12;
            } else if (cfg->Type == CONNECTION_TYPE_CONNECT) {
                cfg->ResponsePort = resp.ResponsePort;
                port = resp.ResponsePort;
            } else {
                auto c = udpFindInConfig(cfg, static_cast<std::uint32_t>(p.Port));
                if (!c) {
                    CSLOG(CONNSVC_AREA_SERVICE, 1, "Can not find DataUdpConnection. Port : %d", p.Port);
                    st = -12;
                } else {
                    port = c->Port;
                    cfg->ResponsePort = c->Port;
                    if (cfg->Type == CONNECTION_TYPE_BIDIRECTIONAL) {
                        clientPort = resp.ResponseClientPort;
                        cfg->ResponseClientPort = clientPort;
                    }
                    udpStartReading(c);
                }
            }
        }
    }
    if (st != 0)
        CSLOG(CONNSVC_AREA_SERVICE, 2, "connection open failed: port %d cport %d", p.Port, p.ClientPort);
    answerOpen(client, rid, st, phoneReq.CfgId, port, clientPort);
    CSLOG(CONNSVC_AREA_SERVICE, 4, "End");
}

template <class Req>
Req copyRequest(const std::uint8_t* message, int length) {
    Req r;
    std::memset(&r, 0, sizeof r);
    std::memcpy(&r, message, std::min<std::size_t>(sizeof r, static_cast<std::size_t>(length)));
    return r;
}

}  // namespace

_CONNSVC_DATA_TCP_CONFIG::~_CONNSVC_DATA_TCP_CONFIG() {
    CSLOG(CONNSVC_AREA_DATA, 5, "ConnSvc_Data_Tcp_Config_Deleter %p", static_cast<void*>(this));
}
_CONNSVC_DATA_TCP_CONNECTION::~_CONNSVC_DATA_TCP_CONNECTION() {
    CSLOG(CONNSVC_AREA_DATA, 5, "ConnSvc_Data_Tcp_Connection_Deleter %p", static_cast<void*>(this));
}
_CONNSVC_DATA_UDP_CONNECTION::~_CONNSVC_DATA_UDP_CONNECTION() {
    CSLOG(CONNSVC_AREA_DATA, 5, "ConnSvc_Data_Udp_Connection_Deleter %p", static_cast<void*>(this));
}

std::uint16_t Connsvc_Data_NewCfgId() {
    return nextId(Global.Service.CurrentCfgIdValue);
}
std::uint16_t Connsvc_Data_NewConnectionId() {
    return nextId(Global.Service.CurrentConnectionIdValue);
}

ConnsvcTcpConfigPtr Connsvc_Data_Tcp_ConfigFind(const ConnsvcUsbDevicePtr& d, std::uint32_t cfgId) {
    std::lock_guard g(d->TcpConfigListLock);
    for (const auto& c : d->TcpConfigList)
        if (c->CfgId == static_cast<std::uint16_t>(cfgId))
            return c;
    return nullptr;
}

ConnsvcUdpConfigPtr Connsvc_Data_Udp_ConfigFind(const ConnsvcUsbDevicePtr& d, std::uint32_t cfgId) {
    std::lock_guard g(d->UdpConfigListLock);
    for (const auto& c : d->UdpConfigList)
        if (c->CfgId == static_cast<std::uint16_t>(cfgId))
            return c;
    return nullptr;
}

long Connsvc_Data_Tcp_ConfigClose(const ConnsvcUsbDevicePtr& d, std::uint32_t cfgId) {
    ConnsvcTcpConfigPtr cfg;
    {
        std::lock_guard g(d->TcpConfigListLock);
        auto& l = d->TcpConfigList;
        for (auto it = l.begin(); it != l.end(); ++it) {
            if ((*it)->CfgId == static_cast<std::uint16_t>(cfgId)) {
                cfg = *it;
                l.erase(it);
                CSLOG(CONNSVC_AREA_DATA, 3, "Find and remove DataTcpConfig in the TcpConfigList");
                break;
            }
        }
    }
    if (!cfg) {
        CSLOG(CONNSVC_AREA_DATA, 2, "Can't find DataTcpConfig");
        return -12;
    }
    tcpCloseConfig(cfg);
    return 0;
}

long Connsvc_Data_Udp_ConfigClose(const ConnsvcUsbDevicePtr& d, std::uint32_t cfgId) {
    ConnsvcUdpConfigPtr cfg;
    {
        std::lock_guard g(d->UdpConfigListLock);
        auto& l = d->UdpConfigList;
        for (auto it = l.begin(); it != l.end(); ++it) {
            if ((*it)->CfgId == static_cast<std::uint16_t>(cfgId)) {
                cfg = *it;
                l.erase(it);
                CSLOG(CONNSVC_AREA_DATA, 3, "Find and remove DataUdpConfig in the UdpConfigList");
                break;
            }
        }
    }
    if (!cfg) {
        CSLOG(CONNSVC_AREA_DATA, 2, "Can't find DataUdpConfig");
        return -12;
    }
    udpCloseConfig(cfg);
    return 0;
}

void Connsvc_Data_DeviceCleanup(const ConnsvcUsbDevicePtr& d) {
    std::vector<ConnsvcTcpConfigPtr> tcps;
    std::vector<ConnsvcUdpConfigPtr> udps;
    {
        std::lock_guard g(d->TcpConfigListLock);
        tcps.swap(d->TcpConfigList);
    }
    {
        std::lock_guard g(d->UdpConfigListLock);
        udps.swap(d->UdpConfigList);
    }
    for (const auto& c : tcps) {
        CSLOG(CONNSVC_AREA_DATA, 3, "Remove remained tcp data connection(port %d cport %d %p)",
              c->ConnParam.Port, c->ConnParam.ClientPort, static_cast<void*>(c.get()));
        tcpCloseConfig(c);
    }
    for (const auto& c : udps) {
        CSLOG(CONNSVC_AREA_DATA, 3, "Remove remained udp data connection(port %d cport %d) %p",
              c->ConnParam.Port, c->ConnParam.ClientPort, static_cast<void*>(c.get()));
        udpCloseConfig(c);
    }
}

void Connsvc_Data_Dump(const ConnsvcUsbDevicePtr& d) {
#define DUMP(...) CSLOG(CONNSVC_AREA_SERVICE, 2, __VA_ARGS__)
    {
        std::lock_guard g(d->TcpConfigListLock);
        if (d->TcpConfigList.empty())
            DUMP("### [%d]UsbDevice->TcpConfigList == NULL ###  ", d->Id);
        int k = 0;
        for (const auto& c : d->TcpConfigList) {
            DUMP("------------------------------------------  ");
            DUMP("### [%d] Data Tcp Config Information ###  ", k++);
            DUMP(" + Type : %d  ", c->Type);
            DUMP(" + CfgId : %u  ", c->CfgId);
            DUMP(" + Port : %d  ", c->ConnParam.Port);
            DUMP(" + ResponsePort : %u  ", c->ResponsePort.load());
            std::lock_guard h(c->ConnTcpListLock);
            int j = 0;
            for (const auto& n : c->ConnTcpList) {
                DUMP("### [%d] Data Tcp Connection Information ###  ", j++);
                DUMP(" + State : %d  ", n->State.load());
                DUMP(" + ConnectionId : %u  ", n->ConnectionId);
                DUMP(" + UsbSendingBytes : %d(%d~%d)  ", n->UsbSendingBytes.load(),
                     config(d).UsbTcpSendingBytesLow, config(d).UsbTcpSendingBytesHigh);
                DUMP(" + bReadPause : %d  ", n->bReadPause.load() ? 1 : 0);
            }
        }
    }
    {
        std::lock_guard g(d->UdpConfigListLock);
        if (d->UdpConfigList.empty())
            DUMP("### [%d]UsbDevice->UdpConfigList == NULL ###  ", d->Id);
        int k = 0;
        for (const auto& c : d->UdpConfigList) {
            DUMP("### [%d] Data Udp Config Information ###  ", k++);
            DUMP(" + Type : %d  ", c->Type);
            DUMP(" + CfgId : %u  ", c->CfgId);
            DUMP(" + Port : %d  ", c->ConnParam.Port);
            DUMP(" + ResponseClientPort : %u  ", c->ResponseClientPort.load());
        }
    }
    DUMP("UdpOversizeDropCount : %u  RefusedByPhoneCount : %u  ", g_UdpOversizeDropCount.load(),
         g_RefusedByPhoneCount.load());
#undef DUMP
}

// ---- the phone's tunnel requests (reader thread) ------------------------------------------

long Connsvc_USB_ConnectReqHandler(const ConnsvcUsbDevicePtr& d, const std::uint8_t* message, int length) {
    const auto req = copyRequest<_CONN_STACK_CONNECT_REQ>(message, length);
    char addr[CONN_IP_ADDR_SIZE];
    ConnProtCopyText(addr, sizeof addr, req.IpAddr, sizeof req.IpAddr);
    CSLOG(CONNSVC_AREA_DATA, 3, "MessageType %u, RequestId %u, CfgId %u, IpAddr %s, Port %u",
          req.Common.MessageType, req.Common.RequestId, req.CfgId, addr, req.Port);
    long st = 0;
    std::int32_t nwError = 0;
    ConnsvcTcpConnectionPtr c;
    auto cfg = Connsvc_Data_Tcp_ConfigFind(d, req.CfgId);
    if (!cfg) {
        CSLOG(CONNSVC_AREA_DATA, 2, "Tcp config not found (cfgid:%u)", req.CfgId);
        st = -4;
    } else if (cfg->Type != CONNECTION_TYPE_CONNECT || !cfg->bOpenedByClient) {
        // The phone connects only to a port that a client opened for it.
        g_RefusedByPhoneCount++;
        CSLOG(CONNSVC_AREA_DATA, 1,
              "CONNECT refused: tunnel %u (port %d) was not opened for the phone by a client", req.CfgId,
              cfg->ConnParam.Port);
        st = -4;
    } else {
        c = Connsvc_Data_Tcp_ConnectionNew(d, cfg);
        st = Connsvc_Data_Tcp_Connect(c, &nwError);
        if (st == 0) {
            ConnProtCopyText(c->Dest.IpAddr, sizeof c->Dest.IpAddr, addr, sizeof addr);
            c->Dest.Port = req.Port;
            std::lock_guard g(cfg->ConnTcpListLock);
            cfg->ConnTcpList.push_back(c);
        } else {
            CSLOG(CONNSVC_AREA_DATA, 2, "Connsvc_Data_Tcp_Connect fail. status : %ld nwerror : %d", st,
                  nwError);
        }
    }
    _CONN_STACK_CONNECT_RESP r;
    const char* src = c ? c->Src.IpAddr : "127.0.0.1";
    ConnProtBuildConnectRsp(&r, req.Common.RequestId, ConnProtoMessageStatus(st), nwError, req.CfgId, src,
                            std::strlen(src), (c && st != -4) ? c->Src.Port : 0);
    toPhone(d, &r, sizeof r);
    if (st == 0) {
        c->State = CONNSVC_DATA_STATE_CONNECTED;
        postIo([c] { tcpStartReading(c); });
    } else if (c) {
        closeOnDispatcher(c->pTcpSocket);
    }
    return 0;
}

long Connsvc_USB_DisconnectReqHandler(const ConnsvcUsbDevicePtr& d, const std::uint8_t* message, int length) {
    const auto req = copyRequest<_CONN_STACK_DISCONNECT_REQ>(message, length);
    std::uint32_t status = 0;
    auto cfg = Connsvc_Data_Tcp_ConfigFind(d, req.CfgId);
    ConnsvcTcpConnectionPtr c = cfg ? tcpConnectionFind(cfg, req.Port) : nullptr;
    if (!cfg || !c) {
        CSLOG(CONNSVC_AREA_DATA, 2,
              cfg ? "Data connection not found (port:%u)" : "Tcp config not found (cfgid:%u)",
              cfg ? req.Port : req.CfgId);
        CSLOG(CONNSVC_AREA_DATA, 2, "ConnSvc_Data_Disconnect failed");
        status = 1;
    } else {
        c->State = CONNSVC_DATA_STATE_CLOSING;
        removeTcpConnection(c);
        // Bytes the phone sent before it disconnected still reach the host application.
        c->bDeleteFlag = 1;
        postIo([c] {
            bool idle;
            {
                std::lock_guard g(c->SendQueueLock);
                idle = !c->bSending && c->SendQueue.empty();
            }
            if (idle && c->TcpSendingCount.load() <= 0)
                closeOnDispatcher(c->pTcpSocket);
        });
    }
    __CONN_STACK_COMMON_RESPONSE r;
    ConnProtBuildDisconnectRsp(&r, req.Common.RequestId, static_cast<_CONN_STACK_MESSAGE_STATUS>(status));
    toPhone(d, &r, sizeof r);
    return 0;
}

long Connsvc_USB_DataReqHandler(const ConnsvcUsbDevicePtr& d, const std::uint8_t* message, int length) {
    const auto head = copyRequest<_CONN_STACK_DATA_REQ>(message, length);
    long st = 0;
    if (head.Protocol == CONN_PROTOCOL_TCP) {
        auto cfg = Connsvc_Data_Tcp_ConfigFind(d, head.CfgId);
        auto c = cfg ? tcpConnectionFind(cfg, head.DestPort) : nullptr;
        if (!cfg) {
            CSLOG(CONNSVC_AREA_DATA, 2, "config not found (%u)", head.CfgId);
            st = -4;
        } else if (!c) {
            CSLOG(CONNSVC_AREA_DATA, 2, "connection not found (%u)", head.DestPort);
            st = -4;
        } else {
            testWriteDelay();
            Connsvc_Data_Tcp_SendStartPacket(c, std::vector<std::uint8_t>(message, message + length));
        }
    } else if (head.Protocol == CONN_PROTOCOL_UDP) {
        auto cfg = Connsvc_Data_Udp_ConfigFind(d, head.CfgId);
        if (!cfg) {
            CSLOG(CONNSVC_AREA_DATA, 2, "config not found (%u)", head.CfgId);
            st = -4;
        } else {
            auto c = udpFindInDevice(d, head.DestPort);
            if (!c)
                c = udpFindInConfig(cfg, head.DestPort);
            if (!c && cfg->bOpenedByClient) {
                const bool fixed =
                    cfg->Type == CONNECTION_TYPE_LISTEN || cfg->Type == CONNECTION_TYPE_BIDIRECTIONAL;
                c = Connsvc_Data_Udp_ConnectionNew(d, cfg, head.DestPort, !fixed, &st);
                if (c) {
                    {
                        std::lock_guard g(cfg->ConnUdpListLock);
                        cfg->ConnUdpList.push_back(c);
                    }
                    auto keep = c;
                    postIo([keep] { udpStartReading(keep); });
                } else {
                    CSLOG(CONNSVC_AREA_DATA, 1, "connection new failed(%ld)", st);
                }
            }
            if (c && !udpDestinationAllowed(c, static_cast<std::uint16_t>(head.SrcPort))) {
                g_RefusedByPhoneCount++;
                CSLOG(CONNSVC_AREA_DATA, 1, "datagram to host port %u refused: no client opened it",
                      head.SrcPort);
                c = nullptr;
                st = -4;
            }
            if (c) {
                Global.Service.UdpPreQueuePushCount++;
                Connsvc_Data_Udp_SendStartPacket(c, std::vector<std::uint8_t>(message, message + length));
            } else if (st == 0) {
                st = -4;
            }
        }
    } else {
        CSLOG(CONNSVC_AREA_DATA, 2, "Unknown protocol (%u)", head.Protocol);
        return 0;
    }
    if (st != 0) {
        _CONN_STACK_DATA_RESP r;
        ConnProtBuildDataResp(&r, head.Common.RequestId, CONN_STACK_STATUS_RESERVED_9, 0,
                              head.Common.Header.MessageLength);
        toPhone(d, &r, sizeof r);
    }
    return st;
}

long Connsvc_USB_ConnectionOpenReqHandler(const ConnsvcUsbDevicePtr& d, const std::uint8_t* message,
                                          int length) {
    const auto req = copyRequest<_CONN_STACK_CONNECTIONOPEN_REQ>(message, length);
    const _CONN_CONNECTION_PARAM& p = req.ConnParam;
    long st = 0;
    std::uint32_t port = 0, clientPort = 0;
    if (p.Protocol == CONN_PROTOCOL_TCP) {
        // From the phone the mapping is mirrored: 1 the daemon listens, 2 it connects.
        const std::int32_t type = p.Operation == 1   ? CONNECTION_TYPE_LISTEN
                                  : p.Operation == 2 ? CONNECTION_TYPE_CONNECT
                                                     : 0;
        if (type == 0) {
            CSLOG(CONNSVC_AREA_DATA, 1, "Unknown Tcp connection message operation Operation : %d",
                  p.Operation);
            st = -8;
        } else if (type == CONNECTION_TYPE_CONNECT) {
            // A tunnel through which the phone would connect to any host port: not without a client.
            g_RefusedByPhoneCount++;
            CSLOG(CONNSVC_AREA_DATA, 1, "phone tunnel to host port %d refused: no client opened it", p.Port);
            st = -1;
        } else {
            ConnsvcTcpConfigPtr cfg;
            if ((st = tcpConfigCreate(d, type, p, req.CfgId, false, &cfg)) != 0) {
                CSLOG(CONNSVC_AREA_DATA, 1, "Connsvc_Data_Tcp_ConfigCreate failed. status : %ld", st);
            } else {
                port = cfg->ResponsePort.load();
                postIo([cfg] { Connsvc_Data_Tcp_Accept(cfg); });
            }
        }
    } else if (p.Protocol == CONN_PROTOCOL_UDP) {
        const std::int32_t type = p.Operation == 1   ? CONNECTION_TYPE_LISTEN
                                  : p.Operation == 2 ? CONNECTION_TYPE_CONNECT
                                  : p.Operation == 3 ? CONNECTION_TYPE_BIDIRECTIONAL
                                                     : 0;
        if (type == 0) {
            CSLOG(CONNSVC_AREA_DATA, 1, "Unknown Udp connection message operation Operation : %d",
                  p.Operation);
            st = -8;
        } else if (type != CONNECTION_TYPE_LISTEN) {
            g_RefusedByPhoneCount++;
            CSLOG(CONNSVC_AREA_DATA, 1, "phone udp tunnel to host port %d refused: no client opened it",
                  p.Port);
            st = -1;
        } else if (p.Port <= 0 || p.Port > 65535) {
            // The daemon listens on the port the phone names; without one there is no socket to answer with.
            CSLOG(CONNSVC_AREA_DATA, 1, "phone udp tunnel without a valid port (%d) refused", p.Port);
            st = -4;
        } else {
            ConnsvcUdpConfigPtr cfg;
            ConnsvcUdpConnectionPtr c;
            if ((st = udpConfigCreate(d, type, p, req.CfgId, false, static_cast<std::uint32_t>(p.Port), &cfg,
                                      &c)) != 0) {
                CSLOG(CONNSVC_AREA_DATA, 1, "Connsvc_Data_Udp_ConfigCreate failed. status : %ld", st);
            } else {
                boost::system::error_code ec;
                port = c->pUdpSocket->local_endpoint(ec).port();
                cfg->ResponsePort = port;
                postIo([c] { udpStartReading(c); });
            }
        }
    } else {
        CSLOG(CONNSVC_AREA_DATA, 1, "Unknown connection message Protocol Protocol : %d", p.Protocol);
        st = -8;
    }
    if (st != 0)
        CSLOG(CONNSVC_AREA_DATA, 2, "connection open failed: port %d cport %d", p.Port, p.ClientPort);
    _CONN_STACK_CONNECTIONOPEN_RESP r;
    ConnProtBuildConnectionOpenRsp(&r, req.Common.RequestId, ConnProtoMessageStatus(st), req.CfgId, port,
                                   clientPort);
    toPhone(d, &r, sizeof r);
    return st;
}

long Connsvc_USB_ConnectionCloseReqHandler(const ConnsvcUsbDevicePtr& d, const std::uint8_t* message,
                                           int length) {
    const auto req = copyRequest<_CONN_STACK_CONNECTIONCLOSE_REQ>(message, length);
    long st = 0;
    if (Connsvc_Data_Tcp_ConfigFind(d, req.CfgId)) {
        st = Connsvc_Data_Tcp_ConfigClose(d, req.CfgId);
    } else {
        CSLOG(CONNSVC_AREA_DATA, 4, "Can not find DataTcpConfig. CfgId : %u", req.CfgId);
        if (Connsvc_Data_Udp_ConfigFind(d, req.CfgId)) {
            st = Connsvc_Data_Udp_ConfigClose(d, req.CfgId);
        } else {
            CSLOG(CONNSVC_AREA_DATA, 2, "Can not find DataConfig both Protocol. CfgId : %u", req.CfgId);
            st = -12;
        }
    }
    __CONN_STACK_COMMON_RESPONSE r;
    ConnProtBuildConnectionCloseRsp(&r, req.Common.RequestId, ConnProtoMessageStatus(st));
    toPhone(d, &r, sizeof r);
    return st;
}

// ---- the local server's tunnel requests (dispatcher thread) -------------------------------

long Connsvc_Service_ConnectionOpenReqHandler(const ConnsvcServiceConnectionPtr& client,
                                              const std::uint8_t* message, int length) {
    auto req = copyRequest<_CONN_STACK_CONNECTIONOPEN_REQ>(message, length);
    const _CONN_CONNECTION_PARAM& p = req.ConnParam;
    const std::uint32_t rid = req.Common.RequestId;
    long st = 0;
    std::int32_t type = 0;
    ConnsvcUsbDevicePtr d;
    std::uint32_t cfgId = 0;
    do {
        if (p.Protocol != CONN_PROTOCOL_TCP && p.Protocol != CONN_PROTOCOL_UDP) {
            CSLOG(CONNSVC_AREA_SERVICE, 1, "Unknown connection message Protocol Protocol : %d", p.Protocol);
            st = -8;
            break;
        }
        type =
            p.Protocol == CONN_PROTOCOL_TCP ? tcpTypeFromClient(p.Operation) : udpTypeFromClient(p.Operation);
        if (type == 0) {
            CSLOG(CONNSVC_AREA_SERVICE, 1,
                  p.Protocol == CONN_PROTOCOL_TCP ? "Unknown Tcp connection message operation Operation : %d"
                                                  : "Unknown Udp connection message operation Operation : %d",
                  p.Operation);
            st = -8;
            break;
        }
        req.Suid[CONN_SUID_SIZE - 1] = 0;
        d = Connsvc_USB_DeviceFindBySuid(req.Suid);
        if (!d) {
            CSLOG(CONNSVC_AREA_SERVICE, 1, "Can not find UsbDevice. Suid : %s", req.Suid);
            st = -13;
            break;
        }
        if (p.Protocol == CONN_PROTOCOL_TCP) {
            if (checkPortUsing(d->TcpConfigList, d->TcpConfigListLock, p)) {
                CSLOG(CONNSVC_AREA_SERVICE, 1, "Another Tcp Connection Using the same port %d", p.Port);
                st = -25;
                break;
            }
            ConnsvcTcpConfigPtr cfg;
            if ((st = tcpConfigCreate(d, type, p, 0, true, &cfg)) != 0) {
                CSLOG(CONNSVC_AREA_SERVICE, 1, "Connsvc_Data_Tcp_ConfigCreate failed. status : %ld", st);
                break;
            }
            cfgId = cfg->CfgId;
        } else {
            if (checkPortUsing(d->UdpConfigList, d->UdpConfigListLock, p)) {
                CSLOG(CONNSVC_AREA_SERVICE, 1, "Another Udp Connection Using the same port %d", p.Port);
                st = -25;
                break;
            }
            ConnsvcUdpConfigPtr cfg;
            const bool bind = type == CONNECTION_TYPE_LISTEN || type == CONNECTION_TYPE_BIDIRECTIONAL;
            if ((st = udpConfigCreate(d, type, p, 0, true, bind ? static_cast<std::uint32_t>(p.Port) : 0,
                                      &cfg, nullptr)) != 0) {
                CSLOG(CONNSVC_AREA_SERVICE, 1, "Connsvc_Data_Udp_ConfigCreate failed. status : %ld", st);
                break;
            }
            cfgId = cfg->CfgId;
        }
        // The request to the phone, answered to the client when the phone's response arrives.
        _CONN_STACK_CONNECTIONOPEN_REQ toPhoneReq;
        const long prid =
            ConnProtBuildConnectionOpenReq(&toPhoneReq, cfgId, req.Suid, std::strlen(req.Suid), &p);
        CSLOG(CONNSVC_AREA_SERVICE, 3, "req CfgId %u, Suid %s", cfgId, req.Suid);
        REQUEST_ITEM_PTR item = ConnRequestItemAlloc(&d->RequestItemList, static_cast<std::uint32_t>(prid));
        if (!item) {
            CSLOG(CONNSVC_AREA_SERVICE, 1, "Request Item allocation fail");
            st = -2;
            break;
        }
        const auto clientCopy = req;
        ConnRequestItemSetCallback(item, [client, clientCopy, toPhoneReq](void* m) -> long {
            const auto resp = readMessage<_CONN_STACK_CONNECTIONOPEN_RESP>(m);
            postIo([client, clientCopy, toPhoneReq, resp] {
                Connsvc_Service_ConnectionOpenRespPost(client, clientCopy, toPhoneReq, resp);
            });
            return 0;
        });
        if (toPhone(d, &toPhoneReq, sizeof toPhoneReq) < 0) {
            CSLOG(CONNSVC_AREA_SERVICE, 1, "Connsvc_Service_ConnectionOpenRequestSend failed. status : %d",
                  -2);
            ConnRequestItemFree(&d->RequestItemList, item);
            st = -2;
        }
    } while (false);
    if (st != 0)
        answerOpen(client, rid, st, 0, 0, 0);
    return st;
}

long Connsvc_Service_ConnectionCloseReqHandler(const ConnsvcServiceConnectionPtr& client,
                                               const std::uint8_t* message, int length) {
    auto req = copyRequest<_CONN_STACK_CONNECTIONCLOSE_REQ>(message, length);
    long st = 0;
    do {
        req.Suid[CONN_SUID_SIZE - 1] = 0;
        auto d = Connsvc_USB_DeviceFindBySuid(req.Suid);
        if (!d) {
            CSLOG(CONNSVC_AREA_SERVICE, 1, "Can not find UsbDevice. Suid : %s", req.Suid);
            st = -13;
            break;
        }
        if (Connsvc_Data_Tcp_ConfigFind(d, req.CfgId)) {
            Connsvc_Data_Tcp_ConfigClose(d, req.CfgId);
        } else {
            CSLOG(CONNSVC_AREA_SERVICE, 4, "Can not find DataTcpConfig. CfgId : %u", req.CfgId);
            if (!Connsvc_Data_Udp_ConfigFind(d, req.CfgId)) {
                CSLOG(CONNSVC_AREA_SERVICE, 2, "Can not find DataConfig both Protocol. CfgId : %u",
                      req.CfgId);
                st = -12;
                break;
            }
            Connsvc_Data_Udp_ConfigClose(d, req.CfgId);
        }
        _CONN_STACK_CONNECTIONCLOSE_REQ toPhoneReq;
        const long prid =
            ConnProtBuildConnectionCloseReq(&toPhoneReq, d->Suid, std::strlen(d->Suid), req.CfgId);
        CSLOG(CONNSVC_AREA_SERVICE, 3, "req CfgId %u", req.CfgId);
        REQUEST_ITEM_PTR item = ConnRequestItemAlloc(&d->RequestItemList, static_cast<std::uint32_t>(prid));
        if (!item) {
            CSLOG(CONNSVC_AREA_SERVICE, 1, "Request Item allocation fail");
            st = -2;
            break;
        }
        const std::uint32_t rid = req.Common.RequestId;
        ConnRequestItemSetCallback(item, [client, rid](void* m) -> long {
            // The client hears the phone's real answer.
            const auto resp = readMessage<__CONN_STACK_COMMON_RESPONSE>(m);
            __CONN_STACK_COMMON_RESPONSE r;
            ConnProtBuildConnectionCloseRsp(&r, rid, static_cast<_CONN_STACK_MESSAGE_STATUS>(resp.Status));
            Connsvc_Service_SendAsync(client, reinterpret_cast<const std::uint8_t*>(&r), sizeof r);
            return 0;
        });
        if (toPhone(d, &toPhoneReq, sizeof toPhoneReq) < 0) {
            CSLOG(CONNSVC_AREA_SERVICE, 1, "Connsvc_Service_ConnectionCloseReqSend failed. status : %d", -2);
            ConnRequestItemFree(&d->RequestItemList, item);
            st = -2;
        }
    } while (false);
    if (st != 0) {
        __CONN_STACK_COMMON_RESPONSE r;
        ConnProtBuildConnectionCloseRsp(&r, req.Common.RequestId, ConnProtoMessageStatus(st));
        Connsvc_Service_SendAsync(client, reinterpret_cast<const std::uint8_t*>(&r), sizeof r);
    }
    return st;
}
