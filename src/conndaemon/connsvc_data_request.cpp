// The requests that name a tunnel: the phone's CONNECT, DISCONNECT, DATA, CONNECTIONOPEN and
// CONNECTIONCLOSE (reader thread of the phone) and the local server's CONNECTIONOPEN and
// CONNECTIONCLOSE (dispatcher thread), with the tunnel records they create and replace.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "conndaemon/connsvc_data_internal.h"

using namespace connsvc_data;

namespace {

// Test hook: TV_CONN_TEST_WRITE_DELAY_US holds every fourth phone TCP DATA this long on the
// phone's reader thread before it goes to its host socket's write queue, as a loaded machine
// would: the USB read queue fills in bursts and bulk-IN transfers wait for room and are read
// again from the reader thread. Off (0) unless set.
std::chrono::microseconds testWriteDelayLength() {
    static const std::chrono::microseconds delay = [] {
        const char* v = std::getenv("TV_CONN_TEST_WRITE_DELAY_US");
        const long us = v ? std::strtol(v, nullptr, 10) : 0;
        return std::chrono::microseconds(std::clamp(us, 0L, 100000L));
    }();
    return delay;
}

void testWriteDelay() {
    static std::atomic<std::uint32_t> count{0};
    if (testWriteDelayLength().count() > 0 && count++ % 4 == 0)
        std::this_thread::sleep_for(testWriteDelayLength());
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
        CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_INFO, "Find Prev DataTcpConfig");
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
            CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_ERROR, "Connsvc_Data_Tcp_AcceptorNew fail. status : %ld", st);
            closeOnDispatcher(cfg->pTcpAcceptor);
            return st;
        }
    }
    if (!addUnlessClosing(d, d->TcpConfigList, d->TcpConfigListLock, cfg)) {
        CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_NOTICE, "UsbDevice is dying: no tunnel on port %d", p.Port);
        tcpCloseConfig(cfg);
        return CONN_ERROR_DEVICE_NOT_FOUND;
    }
    *out = cfg;
    return 0;
}

long udpConfigCreate(const ConnsvcUsbDevicePtr& d, std::int32_t type, const _CONN_CONNECTION_PARAM& p,
                     std::uint32_t cfgId, bool byClient, std::uint32_t bindPort, ConnsvcUdpConfigPtr* out,
                     ConnsvcUdpConnectionPtr* bound) {
    if (auto old = takePrevious(d->UdpConfigList, d->UdpConfigListLock, p)) {
        CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_INFO, "Find Prev DataUdpConfig");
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
            CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_ERROR, "Connsvc_Data_Udp_ConnectionNew failed. status : %ld",
                  st);
            return st;
        }
        cfg->ConnUdpList.push_back(c);
        if (bound)
            *bound = c;
    }
    if (!addUnlessClosing(d, d->UdpConfigList, d->UdpConfigListLock, cfg)) {
        CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_NOTICE, "UsbDevice is dying: no tunnel on port %d", p.Port);
        udpCloseConfig(cfg);
        return CONN_ERROR_DEVICE_NOT_FOUND;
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
    CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_DETAIL, "Begin");
    const _CONN_CONNECTION_PARAM& p = clientReq.ConnParam;
    const std::uint32_t rid = clientReq.Common.RequestId;
    long st = 0;
    std::uint32_t port = 0, clientPort = 0;
    if (resp.Common.Status != 0) {
        CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_NOTICE,
              "ConnectionOpen Response status failure. requestId : %u, Status : %u", rid, resp.Common.Status);
        st = ConnProtoMessageStatusToConnError(static_cast<_CONN_STACK_MESSAGE_STATUS>(resp.Common.Status));
    } else {
        char suid[CONN_SUID_SIZE];
        ConnProtCopyText(suid, sizeof suid, phoneReq.Suid, sizeof phoneReq.Suid);
        auto d = Connsvc_USB_DeviceFindBySuid(suid);
        if (!d) {
            CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_ERROR, "Can not find UsbDevice. Suid : %s", suid);
            st = CONN_ERROR_DEVICE_NOT_FOUND;
        } else if (p.Protocol == CONN_PROTOCOL_TCP) {
            auto cfg = Connsvc_Data_Tcp_ConfigFind(d, phoneReq.CfgId);
            if (!cfg) {
                CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_ERROR, "Can not find DataTcpConfig. CfgId : %u",
                      phoneReq.CfgId);
                st = CONN_ERROR_NO_STACK;
            } else if (cfg->Type == CONNECTION_TYPE_LISTEN) {
                port = cfg->ResponsePort.load();
                if ((st = Connsvc_Data_Tcp_Accept(cfg)) != 0)
                    CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_ERROR, "Connsvc_Data_Tcp_Accept fail. Status : %ld",
                          st);
            } else {
                cfg->ResponsePort = resp.ResponsePort;
                port = resp.ResponsePort;
            }
        } else {
            auto cfg = Connsvc_Data_Udp_ConfigFind(d, phoneReq.CfgId);
            if (!cfg) {
                CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_ERROR, "Can not find DataUdpConfig. CfgId : %u",
                      phoneReq.CfgId);
                st = CONN_ERROR_NO_STACK;
            } else if (cfg->Type == CONNECTION_TYPE_CONNECT) {
                cfg->ResponsePort = resp.ResponsePort;
                port = resp.ResponsePort;
            } else {
                auto c = udpFindInConfig(cfg, static_cast<std::uint32_t>(p.Port));
                if (!c) {
                    CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_ERROR, "Can not find DataUdpConnection. Port : %d",
                          p.Port);
                    st = CONN_ERROR_NO_STACK;
                } else {
                    port = c->Port;
                    cfg->ResponsePort = c->Port;
                    if (cfg->Type == CONNECTION_TYPE_BIDIRECTIONAL) {
                        clientPort = resp.ResponseClientPort;
                        cfg->ResponseClientPort = clientPort;
                    }
                    startReading(c);
                }
            }
        }
    }
    if (st != 0)
        CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_NOTICE, "connection open failed: port %d cport %d", p.Port,
              p.ClientPort);
    answerOpen(client, rid, st, phoneReq.CfgId, port, clientPort);
    CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_DETAIL, "End");
}

}  // namespace

// ---- the phone's tunnel requests (reader thread) ------------------------------------------

long Connsvc_USB_ConnectReqHandler(const ConnsvcUsbDevicePtr& d, const ConnMessageView& m) {
    const auto req = m.Read<_CONN_STACK_CONNECT_REQ>();
    char addr[CONN_IP_ADDR_SIZE];
    ConnProtCopyText(addr, sizeof addr, req.IpAddr, sizeof req.IpAddr);
    CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_INFO, "MessageType %u, RequestId %u, CfgId %u, IpAddr %s, Port %u",
          req.Common.MessageType, req.Common.RequestId, req.CfgId, addr, req.Port);
    long st = 0;
    std::int32_t nwError = 0;
    ConnsvcTcpConnectionPtr c;
    ConnsvcTcpConfigPtr cfg;
    if (std::memchr(req.IpAddr, 0, sizeof req.IpAddr) == nullptr) {
        // An address that does not end within its field is not an address: nothing is connected.
        CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_ERROR,
              "CONNECT refused: the phone's address is not terminated (cfgid:%u)", req.CfgId);
        st = CONN_ERROR_INVALID_PARAMETER;
    } else if (!(cfg = Connsvc_Data_Tcp_ConfigFind(d, req.CfgId))) {
        CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_NOTICE, "Tcp config not found (cfgid:%u)", req.CfgId);
        st = CONN_ERROR_INVALID_PARAMETER;
    } else if (cfg->Type != CONNECTION_TYPE_CONNECT || !cfg->bOpenedByClient) {
        // The phone connects only to a port that a client opened for it.
        RefusedByPhoneCount++;
        CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_ERROR,
              "CONNECT refused: tunnel %u (port %d) was not opened for the phone by a client", req.CfgId,
              cfg->ConnParam.Port);
        st = CONN_ERROR_INVALID_PARAMETER;
    } else {
        c = Connsvc_Data_Tcp_ConnectionNew(d, cfg);
        st = Connsvc_Data_Tcp_Connect(c, &nwError);
        if (st == 0) {
            ConnProtCopyText(c->Dest.IpAddr, sizeof c->Dest.IpAddr, addr, sizeof addr);
            c->Dest.Port = req.Port;
            std::lock_guard g(cfg->ConnTcpListLock);
            cfg->ConnTcpList.push_back(c);
        } else {
            CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_NOTICE,
                  "Connsvc_Data_Tcp_Connect fail. status : %ld nwerror : %d", st, nwError);
        }
    }
    _CONN_STACK_CONNECT_RESP r;
    const char* src = c ? c->Src.IpAddr : "127.0.0.1";
    ConnProtBuildConnectRsp(&r, req.Common.RequestId, ConnProtoMessageStatus(st), nwError, req.CfgId, src,
                            std::strlen(src), (c && st != CONN_ERROR_INVALID_PARAMETER) ? c->Src.Port : 0);
    toPhone(d, &r, sizeof r);
    if (st == 0) {
        c->State = CONNSVC_DATA_STATE_CONNECTED;
        postIo([c] { startReading(c); });
    } else if (c) {
        closeHostSocket(c);
    }
    return 0;
}

long Connsvc_USB_DisconnectReqHandler(const ConnsvcUsbDevicePtr& d, const ConnMessageView& m) {
    const auto req = m.Read<_CONN_STACK_DISCONNECT_REQ>();
    std::uint32_t status = 0;
    auto cfg = Connsvc_Data_Tcp_ConfigFind(d, req.CfgId);
    ConnsvcTcpConnectionPtr c = cfg ? tcpConnectionFind(cfg, req.Port) : nullptr;
    if (!cfg || !c) {
        CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_NOTICE,
              cfg ? "Data connection not found (port:%u)" : "Tcp config not found (cfgid:%u)",
              cfg ? req.Port : req.CfgId);
        CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_NOTICE, "ConnSvc_Data_Disconnect failed");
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
                closeHostSocket(c);
        });
    }
    __CONN_STACK_COMMON_RESPONSE r;
    ConnProtBuildDisconnectRsp(&r, req.Common.RequestId, static_cast<_CONN_STACK_MESSAGE_STATUS>(status));
    toPhone(d, &r, sizeof r);
    return 0;
}

// The test delay stalls the reader: with it, every DATA stays the reader's.
bool Connsvc_Data_MayHandleInCompletion() {
    return testWriteDelayLength().count() == 0;
}

long Connsvc_USB_DataReqHandler(const ConnsvcUsbDevicePtr& d, const ConnMessageView& m) {
    const auto head = m.Read<_CONN_STACK_DATA_REQ>();
    // The parser checked that DataLength and MessageLength agree: the payload is whole.
    ConnsvcPhoneData data;
    data.RequestId = m.RequestId();
    data.MessageLength = m.MessageLength();
    data.HostPort = static_cast<std::uint16_t>(head.SrcPort);
    data.Payload.assign(m.Payload(), m.Payload() + m.PayloadLength());
    long st = 0;
    if (head.Protocol == CONN_PROTOCOL_TCP) {
        auto cfg = Connsvc_Data_Tcp_ConfigFind(d, head.CfgId);
        auto c = cfg ? tcpConnectionFind(cfg, head.DestPort) : nullptr;
        if (!cfg) {
            CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_NOTICE, "config not found (%u)", head.CfgId);
            st = CONN_ERROR_INVALID_PARAMETER;
        } else if (!c) {
            CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_NOTICE, "connection not found (%u)", head.DestPort);
            st = CONN_ERROR_INVALID_PARAMETER;
        } else {
            testWriteDelay();
            sendQueuePush(c, std::move(data));
        }
    } else if (head.Protocol == CONN_PROTOCOL_UDP) {
        auto cfg = Connsvc_Data_Udp_ConfigFind(d, head.CfgId);
        if (!cfg) {
            CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_NOTICE, "config not found (%u)", head.CfgId);
            st = CONN_ERROR_INVALID_PARAMETER;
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
                    postIo([keep] { startReading(keep); });
                } else {
                    CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_ERROR, "connection new failed(%ld)", st);
                }
            }
            if (c && !udpDestinationAllowed(c, static_cast<std::uint16_t>(head.SrcPort))) {
                RefusedByPhoneCount++;
                CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_ERROR,
                      "datagram to host port %u refused: no client opened it", head.SrcPort);
                c = nullptr;
                st = CONN_ERROR_INVALID_PARAMETER;
            }
            if (c) {
                Global.Service.UdpPreQueuePushCount++;
                sendQueuePush(c, std::move(data));
            } else if (st == 0) {
                st = CONN_ERROR_INVALID_PARAMETER;
            }
        }
    } else {
        CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_NOTICE, "Unknown protocol (%u)", head.Protocol);
        return 0;
    }
    if (st != 0) {
        _CONN_STACK_DATA_RESP r;
        ConnProtBuildDataResp(&r, m.RequestId(), CONN_STACK_STATUS_RESERVED_9, 0, m.MessageLength());
        toPhone(d, &r, sizeof r);
    }
    return st;
}

long Connsvc_USB_ConnectionOpenReqHandler(const ConnsvcUsbDevicePtr& d, const ConnMessageView& m) {
    const auto req = m.Read<_CONN_STACK_CONNECTIONOPEN_REQ>();
    const _CONN_CONNECTION_PARAM& p = req.ConnParam;
    long st = 0;
    std::uint32_t port = 0, clientPort = 0;
    if (p.Protocol == CONN_PROTOCOL_TCP) {
        // From the phone the mapping is mirrored: 1 the daemon listens, 2 it connects.
        const std::int32_t type = p.Operation == 1   ? CONNECTION_TYPE_LISTEN
                                  : p.Operation == 2 ? CONNECTION_TYPE_CONNECT
                                                     : 0;
        if (type == 0) {
            CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_ERROR,
                  "Unknown Tcp connection message operation Operation : %d", p.Operation);
            st = CONN_ERROR_UNKNOWN_PROTOCOL;
        } else if (type == CONNECTION_TYPE_CONNECT) {
            // A tunnel through which the phone would connect to any host port: not without a client.
            RefusedByPhoneCount++;
            CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_ERROR,
                  "phone tunnel to host port %d refused: no client opened it", p.Port);
            st = CONNSVC_ERROR_FAILED;
        } else {
            ConnsvcTcpConfigPtr cfg;
            if ((st = tcpConfigCreate(d, type, p, req.CfgId, false, &cfg)) != 0) {
                CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_ERROR,
                      "Connsvc_Data_Tcp_ConfigCreate failed. status : %ld", st);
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
            CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_ERROR,
                  "Unknown Udp connection message operation Operation : %d", p.Operation);
            st = CONN_ERROR_UNKNOWN_PROTOCOL;
        } else if (type != CONNECTION_TYPE_LISTEN) {
            RefusedByPhoneCount++;
            CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_ERROR,
                  "phone udp tunnel to host port %d refused: no client opened it", p.Port);
            st = CONNSVC_ERROR_FAILED;
        } else if (p.Port <= 0 || p.Port > 65535) {
            // The daemon listens on the port the phone names; without one there is no socket to answer with.
            CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_ERROR, "phone udp tunnel without a valid port (%d) refused",
                  p.Port);
            st = CONN_ERROR_INVALID_PARAMETER;
        } else {
            ConnsvcUdpConfigPtr cfg;
            ConnsvcUdpConnectionPtr c;
            if ((st = udpConfigCreate(d, type, p, req.CfgId, false, static_cast<std::uint32_t>(p.Port), &cfg,
                                      &c)) != 0) {
                CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_ERROR,
                      "Connsvc_Data_Udp_ConfigCreate failed. status : %ld", st);
            } else {
                boost::system::error_code ec;
                port = c->pUdpSocket->local_endpoint(ec).port();
                cfg->ResponsePort = port;
                postIo([c] { startReading(c); });
            }
        }
    } else {
        CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_ERROR, "Unknown connection message Protocol Protocol : %d",
              p.Protocol);
        st = CONN_ERROR_UNKNOWN_PROTOCOL;
    }
    if (st != 0)
        CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_NOTICE, "connection open failed: port %d cport %d", p.Port,
              p.ClientPort);
    _CONN_STACK_CONNECTIONOPEN_RESP r;
    ConnProtBuildConnectionOpenRsp(&r, req.Common.RequestId, ConnProtoMessageStatus(st), req.CfgId, port,
                                   clientPort);
    toPhone(d, &r, sizeof r);
    return st;
}

long Connsvc_USB_ConnectionCloseReqHandler(const ConnsvcUsbDevicePtr& d, const ConnMessageView& m) {
    const auto req = m.Read<_CONN_STACK_CONNECTIONCLOSE_REQ>();
    long st = 0;
    if (Connsvc_Data_Tcp_ConfigFind(d, req.CfgId)) {
        st = Connsvc_Data_Tcp_ConfigClose(d, req.CfgId);
    } else {
        CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_DETAIL, "Can not find DataTcpConfig. CfgId : %u", req.CfgId);
        if (Connsvc_Data_Udp_ConfigFind(d, req.CfgId)) {
            st = Connsvc_Data_Udp_ConfigClose(d, req.CfgId);
        } else {
            CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_NOTICE, "Can not find DataConfig both Protocol. CfgId : %u",
                  req.CfgId);
            st = CONN_ERROR_NO_STACK;
        }
    }
    __CONN_STACK_COMMON_RESPONSE r;
    ConnProtBuildConnectionCloseRsp(&r, req.Common.RequestId, ConnProtoMessageStatus(st));
    toPhone(d, &r, sizeof r);
    return st;
}

// ---- the local server's tunnel requests (dispatcher thread) -------------------------------

long Connsvc_Service_ConnectionOpenReqHandler(const ConnsvcServiceConnectionPtr& client,
                                              const ConnMessageView& m) {
    auto req = m.Read<_CONN_STACK_CONNECTIONOPEN_REQ>();
    const _CONN_CONNECTION_PARAM& p = req.ConnParam;
    const std::uint32_t rid = req.Common.RequestId;
    long st = 0;
    std::int32_t type = 0;
    ConnsvcUsbDevicePtr d;
    std::uint32_t cfgId = 0;
    do {
        if (p.Protocol != CONN_PROTOCOL_TCP && p.Protocol != CONN_PROTOCOL_UDP) {
            CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_ERROR, "Unknown connection message Protocol Protocol : %d",
                  p.Protocol);
            st = CONN_ERROR_UNKNOWN_PROTOCOL;
            break;
        }
        type =
            p.Protocol == CONN_PROTOCOL_TCP ? tcpTypeFromClient(p.Operation) : udpTypeFromClient(p.Operation);
        if (type == 0) {
            CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_ERROR,
                  p.Protocol == CONN_PROTOCOL_TCP ? "Unknown Tcp connection message operation Operation : %d"
                                                  : "Unknown Udp connection message operation Operation : %d",
                  p.Operation);
            st = CONN_ERROR_UNKNOWN_PROTOCOL;
            break;
        }
        req.Suid[CONN_SUID_SIZE - 1] = 0;
        d = Connsvc_USB_DeviceFindBySuid(req.Suid);
        if (!d) {
            CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_ERROR, "Can not find UsbDevice. Suid : %s", req.Suid);
            st = CONN_ERROR_DEVICE_NOT_FOUND;
            break;
        }
        if (p.Protocol == CONN_PROTOCOL_TCP) {
            if (checkPortUsing(d->TcpConfigList, d->TcpConfigListLock, p)) {
                CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_ERROR, "Another Tcp Connection Using the same port %d",
                      p.Port);
                st = CONN_ERROR_PORT_IN_USE;
                break;
            }
            ConnsvcTcpConfigPtr cfg;
            if ((st = tcpConfigCreate(d, type, p, 0, true, &cfg)) != 0) {
                CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_ERROR,
                      "Connsvc_Data_Tcp_ConfigCreate failed. status : %ld", st);
                break;
            }
            cfgId = cfg->CfgId;
        } else {
            if (checkPortUsing(d->UdpConfigList, d->UdpConfigListLock, p)) {
                CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_ERROR, "Another Udp Connection Using the same port %d",
                      p.Port);
                st = CONN_ERROR_PORT_IN_USE;
                break;
            }
            ConnsvcUdpConfigPtr cfg;
            const bool bind = type == CONNECTION_TYPE_LISTEN || type == CONNECTION_TYPE_BIDIRECTIONAL;
            if ((st = udpConfigCreate(d, type, p, 0, true, bind ? static_cast<std::uint32_t>(p.Port) : 0,
                                      &cfg, nullptr)) != 0) {
                CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_ERROR,
                      "Connsvc_Data_Udp_ConfigCreate failed. status : %ld", st);
                break;
            }
            cfgId = cfg->CfgId;
        }
        // The request to the phone, answered to the client when the phone's response arrives.
        _CONN_STACK_CONNECTIONOPEN_REQ toPhoneReq;
        const long prid =
            ConnProtBuildConnectionOpenReq(&toPhoneReq, cfgId, req.Suid, std::strlen(req.Suid), &p);
        CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_INFO, "req CfgId %u, Suid %s", cfgId, req.Suid);
        REQUEST_ITEM_PTR item = requestAwaitingAnswer(d, static_cast<std::uint32_t>(prid));
        if (!item) {
            CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_ERROR, "Request Item allocation fail");
            st = CONN_ERROR_NO_MEMORY;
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
            CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_ERROR,
                  "Connsvc_Service_ConnectionOpenRequestSend failed. status : %ld", CONN_ERROR_NO_MEMORY);
            ConnRequestItemFree(&d->RequestItemList, item);
            st = CONN_ERROR_NO_MEMORY;
        }
    } while (false);
    if (st != 0)
        answerOpen(client, rid, st, 0, 0, 0);
    return st;
}

long Connsvc_Service_ConnectionCloseReqHandler(const ConnsvcServiceConnectionPtr& client,
                                               const ConnMessageView& m) {
    auto req = m.Read<_CONN_STACK_CONNECTIONCLOSE_REQ>();
    long st = 0;
    do {
        req.Suid[CONN_SUID_SIZE - 1] = 0;
        auto d = Connsvc_USB_DeviceFindBySuid(req.Suid);
        if (!d) {
            CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_ERROR, "Can not find UsbDevice. Suid : %s", req.Suid);
            st = CONN_ERROR_DEVICE_NOT_FOUND;
            break;
        }
        if (Connsvc_Data_Tcp_ConfigFind(d, req.CfgId)) {
            Connsvc_Data_Tcp_ConfigClose(d, req.CfgId);
        } else {
            CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_DETAIL, "Can not find DataTcpConfig. CfgId : %u",
                  req.CfgId);
            if (!Connsvc_Data_Udp_ConfigFind(d, req.CfgId)) {
                CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_NOTICE,
                      "Can not find DataConfig both Protocol. CfgId : %u", req.CfgId);
                st = CONN_ERROR_NO_STACK;
                break;
            }
            Connsvc_Data_Udp_ConfigClose(d, req.CfgId);
        }
        _CONN_STACK_CONNECTIONCLOSE_REQ toPhoneReq;
        const long prid =
            ConnProtBuildConnectionCloseReq(&toPhoneReq, d->Suid, std::strlen(d->Suid), req.CfgId);
        CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_INFO, "req CfgId %u", req.CfgId);
        REQUEST_ITEM_PTR item = requestAwaitingAnswer(d, static_cast<std::uint32_t>(prid));
        if (!item) {
            CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_ERROR, "Request Item allocation fail");
            st = CONN_ERROR_NO_MEMORY;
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
            CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_ERROR,
                  "Connsvc_Service_ConnectionCloseReqSend failed. status : %ld", CONN_ERROR_NO_MEMORY);
            ConnRequestItemFree(&d->RequestItemList, item);
            st = CONN_ERROR_NO_MEMORY;
        }
    } while (false);
    if (st != 0) {
        __CONN_STACK_COMMON_RESPONSE r;
        ConnProtBuildConnectionCloseRsp(&r, req.Common.RequestId, ConnProtoMessageStatus(st));
        Connsvc_Service_SendAsync(client, reinterpret_cast<const std::uint8_t*>(&r), sizeof r);
    }
    return st;
}
