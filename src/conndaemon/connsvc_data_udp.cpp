// UDP tunnels: the host-side sockets, one per host port, and the two directions of their
// datagrams.
#include "conndaemon/connsvc_data_internal.h"

namespace connsvc_data {

using udp = asio::ip::udp;

namespace {

long udpDataAnswered(const ConnsvcUdpConnectionPtr& c, const _CONN_STACK_DATA_RESP& r) {
    if (r.Common.Status != 0)
        CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_INFO, "conn status(%u) network code(%d)", r.Common.Status,
              r.NwError);
    resumeReadingAtLowMark(c, usbBytesAnswered(c, r));
    return 0;
}

void Connsvc_Data_Udp_OnRead(const ConnsvcUdpConnectionPtr& c, std::shared_ptr<udp::endpoint> sender,
                             Buffer buffer, const boost::system::error_code& ec, std::size_t n) {
    const auto& cfg = c->DataConfig;
    if (ec == asio::error::connection_refused) {
        // The echo of an earlier datagram to a closed host port: receiving goes on.
        CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_INFO,
              "udp socket connection refused(%d) errcond(%d, %s): port %u cport %u dport %u", ec.value(),
              ec.value(), ec.message().c_str(), cfg->ConnParam.Port, cfg->ConnParam.ClientPort, c->Port);
        readOnce(c, std::move(buffer));
        return;
    }
    if (ec) {
        CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_INFO, "udp socket code(%d, %s): port %u cport %u dport %u",
              ec.value(), ec.message().c_str(), cfg->ConnParam.Port, cfg->ConnParam.ClientPort, c->Port);
        c->bReading = false;
        return;
    }
    // Another user's datagram reaches neither the phone nor the list of known peers.
    if (!c->Peers.isOwnUser(*c->pUdpSocket, *sender, "from")) {
        readOnce(c, std::move(buffer));
        return;
    }
    const std::size_t room = buffer->size() - CONN_STACK_DATA_HEAD_SIZE - 1;
    if (n > room) {
        // Larger than one DATA message can carry: dropped whole, never cut.
        UdpOversizeDropCount++;
        CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_NOTICE, "udp datagram larger than %zu bytes dropped (port %u)",
              room, c->Port);
        readOnce(c, std::move(buffer));
        return;
    }
    if (n == 0) {
        CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_INFO, "udp onread abnormal Bytes transferred : %zu", n);
    }
    {
        std::lock_guard g(c->SendQueueLock);
        c->KnownPeers.insert(sender->port());
    }
    const long rid = ConnProtBuildDataReq(buffer->data(), CONN_PROTOCOL_UDP, cfg->CfgId,
                                          static_cast<std::uint32_t>(cfg->ConnParam.IpFamily), c->Port,
                                          sender->port(), static_cast<std::uint32_t>(cfg->ConnParam.Port),
                                          cfg->ResponsePort.load(), nullptr, static_cast<std::uint32_t>(n));
    const std::uint32_t length = static_cast<std::uint32_t>(CONN_STACK_DATA_HEAD_SIZE + n);
    if (!dataToPhone(c, buffer, rid, length, udpDataAnswered)) {
        // A datagram may be lost: the next one is read.
        CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_ERROR, "Request Item allocation fail");
        readOnce(c, std::move(buffer));
    }
}

}  // namespace

SendingMarks sendingMarks(const ConnsvcUdpConnectionPtr& c) {
    const CONN_CONFIGURATION cf = config(c->UsbDevice);
    return {cf.UsbUdpSendingBytesHigh, cf.UsbUdpSendingBytesLow};
}

void readOnce(const ConnsvcUdpConnectionPtr& c, Buffer buffer) {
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

void startReading(const ConnsvcUdpConnectionPtr& c) {
    bool reading = false;
    if (!c->bReading.compare_exchange_strong(reading, true))
        return;
    c->State = CONNSVC_DATA_STATE_CONNECTED;
    auto buffer = std::make_shared<std::vector<std::uint8_t>>(
        static_cast<std::size_t>(dataMessageMax(c->UsbDevice)) + 1);
    readOnce(c, std::move(buffer));
}

void sendNext(const ConnsvcUdpConnectionPtr& c) {
    auto owned = sendQueuePop(c, [] {});
    if (!owned)
        return;
    if (!c->pUdpSocket->is_open()) {
        CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_NOTICE, "Socket is not opened. udpsocket(%p), port(%u)",
              static_cast<void*>(c->pUdpSocket.get()), c->Port);
        sendNext(c);
        return;
    }
    boost::system::error_code ec;
    const udp::endpoint dest(asio::ip::make_address(Global.Settings.DataListenAddr, ec), owned->HostPort);
    if (!c->Peers.isOwnUser(*c->pUdpSocket, dest, "to")) {
        // Not sent, as a datagram to a closed port is not: the phone hears of a failed send.
        answerPhoneData(c->UsbDevice, *owned, asio::error::access_denied);
        sendNext(c);
        return;
    }
    const auto dataLength = static_cast<std::int32_t>(owned->Payload.size());
    c->UdpSendingCount += dataLength;
    c->pUdpSocket->async_send_to(asio::buffer(owned->Payload), dest,
                                 [c, owned, dataLength](const boost::system::error_code& e, std::size_t) {
                                     Global.Service.UdpOnSendCount++;
                                     c->UdpSendingCount -= dataLength;
                                     if (e)
                                         Global.Service.UdpOnSendFailCount++;
                                     answerPhoneData(c->UsbDevice, *owned, e);
                                     sendNext(c);
                                 });
}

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
            CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_NOTICE, "Udp Socket sendBufferSize set option failed : %d",
                  opt.value());
        s.set_option(asio::socket_base::receive_buffer_size(1048576), opt);
        if (opt)
            CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_NOTICE, "Udp Socket readBufferSize set option failed : %d",
                  opt.value());
        s.bind(*c->pUdpEndpoint, ec);
    }
    if (ec) {
        CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_ERROR, "Socket bind failed.(error:%d) (IpAddr %s, Port %u)",
              ec.value(), c->IpAddr, port);
        *status = CONN_ERROR_CONNECT_FAILED;
        s.close(ec);
        return nullptr;
    }
    c->Port = port;
    if (dynamic)
        c->DynamicPort = s.local_endpoint(ec).port();
    *status = 0;
    return c;
}

void udpCloseConfig(const ConnsvcUdpConfigPtr& cfg) {
    std::vector<ConnsvcUdpConnectionPtr> conns;
    {
        std::lock_guard g(cfg->ConnUdpListLock);
        conns.swap(cfg->ConnUdpList);
    }
    for (const auto& c : conns) {
        CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_INFO, "Delete udp data connection(conn_id %u)", c->ConnectionId);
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

}  // namespace connsvc_data
