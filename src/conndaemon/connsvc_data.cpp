// Tunnels of a phone: their records and identifiers, their closing, the dump, and the pieces the
// TCP, UDP and request files share (connsvc_data_internal.h).
#include <cstring>

#include "conndaemon/connsvc_data_internal.h"

namespace connsvc_data {

long toPhone(const ConnsvcUsbDevicePtr& d, const void* message, std::size_t length,
             std::function<void(long)> done) {
    CSLOG(CONNSVC_AREA_DATA, 5, "call WriteQueuePushWait len %zu", length);
    return Connsvc_USB_WriteQueuePushAsync(d, static_cast<const std::uint8_t*>(message),
                                           static_cast<int>(length), std::move(done));
}

void answerPhoneData(const ConnsvcUsbDevicePtr& d, const std::vector<std::uint8_t>& request,
                     const boost::system::error_code& ec) {
    std::uint32_t status = 0;
    std::int32_t nwError = 0;
    if (ec == asio::error::eof) {
        status = 9;
    } else if (ec) {
        status = 1;
        nwError = ec.value();
    }
    _CONN_STACK_DATA_RESP r;
    ConnProtBuildDataResp(&r, ConnProtLoadU32(request.data() + 16),
                          static_cast<_CONN_STACK_MESSAGE_STATUS>(status), nwError,
                          ConnProtLoadU32(request.data() + 8));
    toPhone(d, &r, sizeof r);
}

}  // namespace connsvc_data

using namespace connsvc_data;

namespace {

std::uint16_t nextId(std::atomic<std::uint16_t>& counter) {
    std::uint16_t expected = 65530;
    counter.compare_exchange_strong(expected, 1000);
    return counter.fetch_add(1);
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
    DUMP("UdpOversizeDropCount : %u  RefusedByPhoneCount : %u  ", UdpOversizeDropCount.load(),
         RefusedByPhoneCount.load());
#undef DUMP
}
