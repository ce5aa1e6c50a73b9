// TCP tunnels: the host-side acceptor and sockets, the CONNECT and DISCONNECT the daemon sends
// for them, and the two directions of a connection's bytes.
#include <sys/socket.h>

#include <boost/asio/write.hpp>
#include <cerrno>
#include <cstring>

#include "conndaemon/connsvc_data_internal.h"
#include "conndaemon/connsvc_peer.h"

namespace connsvc_data {

using tcp = asio::ip::tcp;

namespace {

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
                CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_ERROR, "Connsvc_Data_Tcp_Accept fail. status : %ld", st);
        });
    }
}

void Connsvc_Data_DisconnectRequestSend(const ConnsvcTcpConnectionPtr& c) {
    removeTcpConnection(c);
    const auto& d = c->UsbDevice;
    _CONN_STACK_DISCONNECT_REQ req;
    const long rid = ConnProtBuildDisconnectReq(&req, c->DataConfig->CfgId, c->Dest.IpAddr,
                                                std::strlen(c->Dest.IpAddr), c->Dest.Port);
    CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_INFO, "ReqId %ld CfgId %u, IpAddr %s, Port %u", rid,
          c->DataConfig->CfgId, c->Dest.IpAddr, c->Dest.Port);
    REQUEST_ITEM_PTR item = requestAwaitingAnswer(d, static_cast<std::uint32_t>(rid));
    if (!item) {
        CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_ERROR, "Request Item allocation fail");
        return;
    }
    ConnRequestItemSetCallback(item, [c](void* m) -> long {
        const auto r = readMessage<__CONN_STACK_COMMON_RESPONSE>(m);
        CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_INFO, "ReqId %u Status %u Port %u SPort %u", r.RequestId, r.Status,
              c->Dest.Port, c->Src.Port);
        maybeResumeAccept(c->DataConfig);
        return 0;
    });
    toPhone(d, &req, sizeof req);
}

// Resume step of the flow control: a DATA response of the phone answers `length` bytes.
long tcpDataAnswered(const ConnsvcTcpConnectionPtr& c, const _CONN_STACK_DATA_RESP& r) {
    if (r.Common.Status != 0)
        CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_NOTICE, "ReqId %u conn status(%u) network code(%d)",
              r.Common.RequestId, r.Common.Status, r.NwError);
    const std::int32_t left = usbBytesAnswered(c, r);
    if (c->State.load() != CONNSVC_DATA_STATE_CONNECTED) {
        CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_DETAIL,
              "Data Connection(Port %u SPort %u DPort %u) not connected state(%d).",
              c->DataConfig->ConnParam.Port, c->Src.Port, c->Dest.Port, c->State.load());
        return CONN_ERROR_NOT_CONNECTED;
    }
    resumeReadingAtLowMark(c, left);
    return 0;
}

void Connsvc_Data_Tcp_OnRead(const ConnsvcTcpConnectionPtr& c, Buffer buffer,
                             const boost::system::error_code& ec, std::size_t n) {
    const auto& cfg = c->DataConfig;
    if (ec || c->State.load() == CONNSVC_DATA_STATE_CLOSING) {
        c->bReading = false;
        if (ec == asio::error::eof) {
            CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_INFO,
                  "socket closed(local closed) code(%d, %s): port %u cport %u sport %u dport %u", ec.value(),
                  ec.message().c_str(), cfg->ConnParam.Port, cfg->ConnParam.ClientPort, c->Src.Port,
                  c->Dest.Port);
        } else if (ec) {
            CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_INFO,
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
        CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_NOTICE, "tcp onread abnormal Bytes transferred : %zu", n);
        readOnce(c, std::move(buffer));
        return;
    }
    const long rid = ConnProtBuildDataReq(buffer->data(), CONN_PROTOCOL_TCP, cfg->CfgId,
                                          static_cast<std::uint32_t>(cfg->ConnParam.IpFamily), c->Src.Port,
                                          c->Dest.Port, static_cast<std::uint32_t>(cfg->ConnParam.Port),
                                          cfg->ResponsePort.load(), nullptr, static_cast<std::uint32_t>(n));
    const std::uint32_t length = static_cast<std::uint32_t>(CONN_STACK_DATA_HEAD_SIZE + n);
    CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_VERBOSE,
          "tcp onread(%zu)ReqId %ld UsbSendingBytes(%d/%d) port %u sport %u dport %u", n, rid,
          c->UsbSendingBytes.load() + static_cast<std::int32_t>(length),
          config(c->UsbDevice).UsbTcpSendingBytesHigh, cfg->ConnParam.Port, c->Src.Port, c->Dest.Port);
    if (!dataToPhone(c, buffer, rid, length, tcpDataAnswered)) {
        // Nothing may be lost from a stream: the connection ends instead.
        CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_ERROR, "Request Item allocation fail");
        Connsvc_Data_Tcp_OnRead(c, buffer, asio::error::no_memory, 0);
    }
}

void Connsvc_Data_Tcp_OnAccept(const ConnsvcTcpConfigPtr& cfg, const ConnsvcTcpConnectionPtr& c,
                               const boost::system::error_code& ec);

void Connsvc_Data_ConnectRequestSend(const ConnsvcTcpConnectionPtr& c) {
    const auto& cfg = c->DataConfig;
    const auto& d = c->UsbDevice;
    _CONN_STACK_CONNECT_REQ req;
    const long rid = ConnProtBuildConnectReq(&req, cfg->CfgId, "", 0, c->Src.Port);
    CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_INFO, "req CfgId %u, IpAddr %s, Port %u", cfg->CfgId, "", c->Src.Port);
    REQUEST_ITEM_PTR item = requestAwaitingAnswer(d, static_cast<std::uint32_t>(rid));
    if (!item) {
        CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_ERROR, "Request Item allocation fail");
        removeTcpConnection(c);
        closeHostSocket(c, true);
        return;
    }
    ConnRequestItemSetCallback(item, [c](void* m) -> long {
        const auto r = readMessage<_CONN_STACK_CONNECT_RESP>(m);
        if (r.Common.Status == 0) {
            ConnProtCopyText(c->Dest.IpAddr, sizeof c->Dest.IpAddr, r.IpAddr, sizeof r.IpAddr);
            c->Dest.Port = r.Port;
            c->State = CONNSVC_DATA_STATE_CONNECTED;
            postIo([c] { startReading(c); });
            return 0;
        }
        CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_NOTICE,
              "Connect Response status failure. requestId : %u, Status : %u NwError : %d", r.Common.RequestId,
              r.Common.Status, r.NwError);
        CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_NOTICE, "failed data config: port %u cport %u sport %u dport %u",
              c->DataConfig->ConnParam.Port, c->DataConfig->ConnParam.ClientPort, c->Src.Port, c->Dest.Port);
        c->State = CONNSVC_DATA_STATE_CLOSING;
        removeTcpConnection(c);
        maybeResumeAccept(c->DataConfig);
        // The host application sees a reset, not an orderly end.
        closeHostSocket(c, true);
        return 0;
    });
    toPhone(d, &req, sizeof req);
}

void Connsvc_Data_Tcp_OnAccept(const ConnsvcTcpConfigPtr& cfg, const ConnsvcTcpConnectionPtr& c,
                               const boost::system::error_code& ec) {
    if (ec) {
        CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_INFO,
              "socket closed. code(%d, %s): port %u cport %u sport %u dport %u", ec.value(),
              ec.message().c_str(), cfg->ConnParam.Port, cfg->ConnParam.ClientPort, c->Src.Port,
              c->Dest.Port);
        removeTcpConnection(c);
        cfg->bAccepting = false;
        return;
    }
    const std::string what = "a connection to tunnel " + std::to_string(cfg->ResponsePort.load());
    if (!Connsvc_Peer_TcpIsOwnUser(*c->pTcpSocket, what.c_str())) {
        // The phone never hears of it.
        removeTcpConnection(c);
        boost::system::error_code ignored;
        c->pTcpSocket->close(ignored);
        cfg->bAccepting = false;
        Connsvc_Data_Tcp_Accept(cfg);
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

}  // namespace

SendingMarks sendingMarks(const ConnsvcTcpConnectionPtr& c) {
    const CONN_CONFIGURATION cf = config(c->UsbDevice);
    return {cf.UsbTcpSendingBytesHigh, cf.UsbTcpSendingBytesLow};
}

void readOnce(const ConnsvcTcpConnectionPtr& c, Buffer buffer) {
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

void startReading(const ConnsvcTcpConnectionPtr& c) {
    bool reading = false;
    if (!c->bReading.compare_exchange_strong(reading, true))
        return;
    auto buffer = std::make_shared<std::vector<std::uint8_t>>(
        static_cast<std::size_t>(tcpDataMessageMax(c->UsbDevice)));
    readOnce(c, std::move(buffer));
}

void sendNext(const ConnsvcTcpConnectionPtr& c) {
    // What queued up while the last write was out leaves in one system call and one completion.
    constexpr std::size_t kGatherBytes = 256 * 1024;
    auto batch = sendQueuePopBatch(c, kGatherBytes, [&c] {
        // The phone disconnected while its last bytes were on their way: now they are out.
        if (c->bDeleteFlag.load())
            closeHostSocket(c);
    });
    if (!batch)
        return;
    if (!c->pTcpSocket->is_open()) {
        CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_NOTICE, "Socket is not opened. tcpsocket(%p), port(%u)",
              static_cast<void*>(c->pTcpSocket.get()), c->Src.Port);
        sendNext(c);
        return;
    }
    std::vector<asio::const_buffer> buffers;
    buffers.reserve(batch->size());
    std::int32_t dataLength = 0;
    for (const auto& m : *batch) {
        buffers.push_back(asio::buffer(m.Payload));
        dataLength += static_cast<std::int32_t>(m.Payload.size());
    }
    c->TcpSendingCount += dataLength;
    asio::async_write(
        *c->pTcpSocket, buffers, [c, batch, dataLength](const boost::system::error_code& ec, std::size_t) {
            c->TcpSendingCount -= dataLength;
            if (ec && ec != asio::error::eof)
                CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_NOTICE, "code(%d, %s): port %u cport %u sport %u dport %u",
                      ec.value(), ec.message().c_str(), c->DataConfig->ConnParam.Port,
                      c->DataConfig->ConnParam.ClientPort, c->Src.Port, c->Dest.Port);
            for (const auto& m : *batch)
                answerPhoneData(c->UsbDevice, m, ec);
            sendNext(c);
        });
}

bool writeNowLocked(const ConnsvcTcpConnectionPtr& c, std::vector<std::uint8_t>& payload) {
    // Only a connection both sides took: before that the socket may still be taking its
    // descriptor on the dispatcher (an accept), and once it closes, the queued path ends it.
    if (payload.empty() || c->State.load() != CONNSVC_DATA_STATE_CONNECTED || !c->pTcpSocket->is_open())
        return false;
    const int fd = c->pTcpSocket->native_handle();
    ssize_t n = 0;
    do {
        n = ::send(fd, payload.data(), payload.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    // A full socket waits for the dispatcher; a failed one is met again by the queued write, which
    // reports it as it always has.
    if (n <= 0)
        return false;
    if (static_cast<std::size_t>(n) == payload.size())
        return true;
    payload.erase(payload.begin(), payload.begin() + n);
    return false;
}

void closeHostSocket(const ConnsvcTcpConnectionPtr& c, bool reset) {
    postIo([c, reset] {
        std::lock_guard g(c->SendQueueLock);
        closeNow(*c->pTcpSocket, reset);
    });
}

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

// Dispatcher thread.
long Connsvc_Data_Tcp_Accept(const ConnsvcTcpConfigPtr& cfg) {
    if (!cfg->pTcpAcceptor || !cfg->pTcpAcceptor->is_open())
        return CONN_ERROR_INVALID_PARAMETER;
    bool accepting = false;
    if (!cfg->bAccepting.compare_exchange_strong(accepting, true))
        return 0;
    CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_DETAIL, "accept: port %u", cfg->ConnParam.Port);
    auto c = Connsvc_Data_Tcp_ConnectionNew(cfg->UsbDevice, cfg);
    // The acceptor of a closing phone's tunnel is still open until its close, handed to this
    // dispatcher, runs; the aborted accept that would take the connection out again may never run
    // once the dispatcher stops.
    if (!addUnlessClosing(cfg->UsbDevice, cfg->ConnTcpList, cfg->ConnTcpListLock, c)) {
        CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_NOTICE, "UsbDevice is dying: no accept on port %u",
              cfg->ConnParam.Port);
        cfg->bAccepting = false;
        return CONN_ERROR_DEVICE_NOT_FOUND;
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
        CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_ERROR, "Acceptor open failed. ErrorCode : %d", ec.value());
        return CONN_ERROR_LISTEN_OPEN;
    }
    a.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec && Global.Settings.TcpSocketSendBufSize)
        a.set_option(asio::socket_base::send_buffer_size(Global.Settings.TcpSocketSendBufSize), ec);
    if (!ec && Global.Settings.TcpSocketRecvBufSize)
        a.set_option(asio::socket_base::receive_buffer_size(Global.Settings.TcpSocketRecvBufSize), ec);
    if (ec) {
        CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_ERROR,
              "Connsvc_Data_Tcp_AcceptorSetOptions failed. connError : %ld", CONN_ERROR_LISTEN_OPTION);
        return CONN_ERROR_LISTEN_OPTION;
    }
    a.bind(*cfg->pTcpAcceptorEndpoint, ec);
    if (ec) {
        CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_ERROR, "Acceptor bind failed. ErrorCode : %d", ec.value());
        return CONN_ERROR_LISTEN_BIND;
    }
    a.listen(128, ec);
    if (ec) {
        CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_ERROR, "Acceptor listen failed. ErrorCode : %d", ec.value());
        return CONN_ERROR_LISTEN_LISTEN;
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
            CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_ERROR,
                  "Connsvc_Data_Tcp_SocketSetOptions failed connError : %ld", CONN_ERROR_SOCKET_BUFFER);
            return CONN_ERROR_SOCKET_BUFFER;
        }
        s.set_option(tcp::no_delay(true), ec);
        s.connect(*c->pTcpSocketEndpoint, ec);
    }
    // What the phone sends must reach the daemon user's application, not a socket another user
    // has put on the port.
    if (!ec && !Connsvc_Peer_TcpIsOwnUser(s, "a connection of the phone", "to")) {
        ec = asio::error::access_denied;
        boost::system::error_code ignored;
        s.close(ignored);
    }
    if (ec) {
        *nwError = ec.value();
        CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_NOTICE, "connect failed.(error:%d) ReqPort %d(IpAddr %s, Port %u)",
              ec.value(), c->DataConfig->ConnParam.Port, Global.Settings.DataListenAddr.c_str(),
              c->pTcpSocketEndpoint->port());
        return CONN_ERROR_CONNECT_FAILED;
    }
    CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_INFO, "connect OK. ReqPort %d(IpAddr %s, Port %u)",
          c->DataConfig->ConnParam.Port, Global.Settings.DataListenAddr.c_str(),
          c->pTcpSocketEndpoint->port());
    c->State = CONNSVC_DATA_STATE_HOST_ONLY;
    return 0;
}

ConnsvcTcpConnectionPtr tcpConnectionFind(const ConnsvcTcpConfigPtr& cfg, std::uint32_t id) {
    if (id == 0) {
        CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_INFO, "ConnectionId is zero");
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
        CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_INFO, "Delete tcp data connection(conn_id %u)", c->ConnectionId);
        closeHostSocket(c);
    }
    closeOnDispatcher(cfg->pTcpAcceptor);
}
}  // namespace connsvc_data
