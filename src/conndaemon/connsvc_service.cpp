// The local service server on 127.0.0.1: accepting clients, reading their CONN messages with the
// stream framing (12 header bytes, then the rest), answering SETMODE, VERSION, DEVICESCAN,
// INFORMATIONDUMP and unknown requests, relaying the application's APP_ATTACHED to the phones,
// and pushing device indications to the device-scan clients. Sockets are touched only on the
// dispatcher thread.
#include "conndaemon/connsvc_service.h"

#include <algorithm>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>

#include "conn/conn_parser.h"
#include "conndaemon/connsvc_data.h"
#include "conndaemon/connsvc_peer.h"
#include "platform/net/LoopbackPeer.h"

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// After an accept error (out of descriptors, a connection aborted before it was taken) the
// server tries again shortly instead of going deaf.
constexpr auto kAcceptRetryDelay = std::chrono::milliseconds(100);

long Connsvc_Service_Accept();

// The advice that closes every "the port is taken" failure: the library and the application
// find the daemon through the same variable.
std::string moveThePortAdvice() {
    return std::string("or move the daemon and the application alike to a free port with ") +
           kConnsvcPortEnv + "=<port>";
}

// Binds the local server's port. Another program's listener there ends the start at once; a
// port held by an outgoing connection (it lies in the kernel's range for those) is tried again
// with a growing wait until the connection lets it go, within ListenRetryTotalMS. A goodbye
// (SIGTERM) ends the waiting. 0, or the failure status with Global.StartupFailure set.
long bindListenPort(tcp::acceptor& acc, const tcp::endpoint& where) {
    const auto& st = Global.Settings;
    const std::string port = std::to_string(where.port());
    const std::string at = st.MainListenAddr + ":" + port;
    const auto started = std::chrono::steady_clock::now();
    const auto total = std::chrono::milliseconds(st.ListenRetryTotalMS);
    auto wait = std::chrono::milliseconds(std::max<std::uint32_t>(st.ListenRetryFirstMS, 1));
    for (;;) {
        boost::system::error_code ec;
        acc.bind(where, ec);
        if (!ec)
            return 0;
        CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_ERROR, "ListenSocketAcceptor bind failed. ErrorCode : %d",
              ec.value());
        if (ec != asio::error::address_in_use) {
            Global.StartupFailure = "cannot listen on " + at + ": " + ec.message();
            CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_ERROR, "%s", Global.StartupFailure.c_str());
            return CONN_ERROR_LISTEN_BIND;
        }
        uid_t uid = 0;
        const int listener = net::tcpListenerUid(where.data(), &uid);
        if (listener == 0) {
            Global.StartupFailure = at + " is already in use: a program of uid " + std::to_string(uid) +
                                    " listens there (`ss -ltnp 'sport = :" + port +
                                    "'` names it); stop that program, " + moveThePortAdvice();
        } else if (listener != -ENOENT) {
            Global.StartupFailure =
                at + " is already in use (who holds it could not be asked: " + std::strerror(-listener) +
                "); stop the program that holds it, " + moveThePortAdvice();
        } else if (std::chrono::steady_clock::now() - started + wait > total) {
            Global.StartupFailure =
                at + " is already in use: another program's outgoing connection holds it (no program " +
                "listens there), and it was not let go within " +
                std::to_string(st.ListenRetryTotalMS / 1000) +
                " s; reserve the port for the daemon (`net.ipv4.ip_local_reserved_ports = " + port +
                "`, added to the list in force as the installation's tv-reserve-ports does), " +
                moveThePortAdvice();
        } else {
            Global.Service.ListenRetries.fetch_add(1);
            CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_NOTICE,
                  "%s is held by another program's outgoing connection (no program listens there); "
                  "trying again in %lld ms",
                  at.c_str(), static_cast<long long>(wait.count()));
            if (ConnSvc_TimedWaitSignal(&Global.GoodbyeEvent, static_cast<unsigned long>(wait.count())) ==
                0) {
                Global.StartupFailure = "asked to end while waiting for " + at + " to be let go";
                CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_NOTICE, "%s", Global.StartupFailure.c_str());
                return CONN_ERROR_LISTEN_BIND;
            }
            wait = std::min(wait * 2,
                            std::chrono::milliseconds(std::max<std::uint32_t>(st.ListenRetryLongestMS, 1)));
            continue;
        }
        CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_ERROR, "%s", Global.StartupFailure.c_str());
        return CONN_ERROR_LISTEN_BIND;
    }
}

void removeConnectionLocked(const ConnsvcServiceConnectionPtr& c) {
    auto& list = Global.Service.ServiceConnectionList;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (*it == c) {
            list.erase(it);
            break;
        }
    }
}

void closeSocket(const ConnsvcServiceConnectionPtr& c) {
    c->ConnectionState = CONNECTION_STATE_DISCONNECT;
    if (c->pClientSocket && c->pClientSocket->is_open()) {
        boost::system::error_code ec;
        c->pClientSocket->cancel(ec);
        c->pClientSocket->close(ec);
        if (ec)
            CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_NOTICE, "ClientSocket alreay closed. message : %s",
                  ec.message().c_str());
    }
}

bool isDeviceScanClient(const _CONNSVC_SERVICE_CONNECTION& c) {
    return c.ServiceMode.load() == CONN_STACK_SET_MODE_DEVICESCAN &&
           c.ConnectionState.load() == CONNECTION_STATE_CONNECT;
}

void startWrite(const ConnsvcServiceConnectionPtr& c);

void Connsvc_Service_OnSend(const ConnsvcServiceConnectionPtr& c, const boost::system::error_code& ec,
                            std::size_t sent) {
    c->bSending = false;
    if (c->SendQueue.empty())
        return;
    std::vector<std::uint8_t> done = std::move(c->SendQueue.front());
    c->SendQueue.pop_front();
    if (ec) {
        if (ec == asio::error::eof) {
            CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_NOTICE, "socket closed");
        } else {
            CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_NOTICE, "Service send socket closed. code : %d",
                  ec.value());
        }
        c->SendQueue.clear();
        return;
    }
    CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_VERBOSE, "Send Complete BufferLen : %zu, SendOffset : %d", sent, 0);
    ConnMessageView sentMessage;
    if (ConnProtParseMessage(done.data(), done.size(), &sentMessage) == ConnParseError::kNone &&
        sentMessage.MessageId() == CONN_STACK_MSG_DEVICESCAN && sentMessage.IsResponse()) {
        CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_INFO, "DeviceScan send response complete.");
        // The scan's phones follow the response, then the empty DEVICEADD that ends the scan.
        std::lock_guard dl(Global.Usb.UsbDeviceListLock);
        for (const auto& d : Global.Usb.UsbDeviceList) {
            if (!d)
                continue;
            if (!Global.Service.bDeviceScanEnabled.load() || !isDeviceScanClient(*c)) {
                CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_INFO, "Device scan is not enabled");
                continue;
            }
            _CONN_STACK_DEVICEADD_IND ind;
            ConnProtBuildDeviceAddInd(
                &ind, d->Suid, std::strlen(d->Suid), d->ModelName, std::strlen(d->ModelName),
                d->iSerialNumber, std::strlen(d->iSerialNumber), d->devicePath, std::strlen(d->devicePath),
                d->Id, Connsvc_Service_StructStateToOnlineState(d->DeviceState.load()), d->VendorId,
                d->ProductId, d->UsbDeviceSpeed, d->UsbBulkInMaxPacketSize, d->UsbBulkOutMaxPacketSize);
            c->SendQueue.emplace_back(reinterpret_cast<std::uint8_t*>(&ind),
                                      reinterpret_cast<std::uint8_t*>(&ind) + sizeof ind);
        }
        if (Global.Service.bDeviceScanEnabled.load() && isDeviceScanClient(*c)) {
            _CONN_STACK_DEVICEADD_IND end;
            ConnProtBuildDeviceAddInd(&end);
            c->SendQueue.emplace_back(reinterpret_cast<std::uint8_t*>(&end),
                                      reinterpret_cast<std::uint8_t*>(&end) + sizeof end);
        }
    }
    startWrite(c);
}

void startWrite(const ConnsvcServiceConnectionPtr& c) {
    if (c->bSending || c->SendQueue.empty())
        return;
    if (!c->pClientSocket || !c->pClientSocket->is_open()) {
        CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_NOTICE, "unable to send data.");
        c->SendQueue.clear();
        return;
    }
    c->bSending = true;
    const auto& front = c->SendQueue.front();
    asio::async_write(
        *c->pClientSocket, asio::buffer(front),
        [c](const boost::system::error_code& ec, std::size_t n) { Connsvc_Service_OnSend(c, ec, n); });
}

void sendMessage(const ConnsvcServiceConnectionPtr& c, const void* message, std::size_t length) {
    const auto* p = static_cast<const std::uint8_t*>(message);
    c->SendQueue.emplace_back(p, p + length);
    startWrite(c);
}

void closeClient(const ConnsvcServiceConnectionPtr& c) {
    Connsvc_Service_ConnectionClose(c);
}

void Connsvc_Service_ReadMessage(const ConnsvcServiceConnectionPtr& c);

void Connsvc_Service_OnRead(const ConnsvcServiceConnectionPtr& c, const boost::system::error_code& ec,
                            std::size_t n, std::uint32_t length) {
    if (ec) {
        CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_NOTICE, "service socket closed. code(%d, %s)", ec.value(),
              ec.message().c_str());
        closeClient(c);
        return;
    }
    if (n != length - CONN_STACK_HEADER_SIZE) {
        CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_ERROR, "Not enough in put data. %zu/%u", n,
              length - CONN_STACK_HEADER_SIZE);
        CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_ERROR, "Connsvc_Service_IsValidate failed. invalid input data");
        closeClient(c);
        return;
    }
    // The one parse of the client's message: the handlers take its result.
    ConnMessageView m;
    const ConnParseError pe = ConnProtParseMessage(c->ReceiveBuffer.get(), length, &m);
    const std::uint32_t type = m.MessageType();
    CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_VERBOSE, "Receive message type. MessageType : %u", type);
    switch (type) {
        case CONN_STACK_MSG_TYPE_REQUEST:
            Connsvc_Service_MessageRequestHandler(c, m, pe);
            break;
        case CONN_STACK_MSG_TYPE_INDICATION:
            Connsvc_Service_MessageIndicationHandler(c, m, pe);
            break;
        case CONN_STACK_MSG_TYPE_RESPONSE:
            CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_ERROR,
                  "Connsvc_Service_MessageResponseHandler called: abnormal call");
            break;
        default:
            CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_ERROR, "Unknown Message type. MessageType : %u", type);
            break;
    }
    if (c->ConnectionState.load() == CONNECTION_STATE_CONNECT)
        Connsvc_Service_ReadMessage(c);
}

void ConnSvc_Service_OnReadMessageHeader(const ConnsvcServiceConnectionPtr& c,
                                         const boost::system::error_code& ec, std::size_t n) {
    if (ec) {
        if (ec == asio::error::eof) {
            CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_NOTICE, "socket closed : socket %p, errno : %d",
                  static_cast<void*>(c->pClientSocket.get()), ec.value());
        } else {
            CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_NOTICE, "socket %p, errno : %d",
                  static_cast<void*>(c->pClientSocket.get()), ec.value());
        }
        closeClient(c);
        return;
    }
    ConnHeaderView h;
    const ConnParseError pe = ConnProtParseHeader(c->ReceiveBuffer.get(), n, kConnsvcServiceBufferSize, &h);
    if (pe != ConnParseError::kNone) {
        switch (pe) {
            case ConnParseError::kTruncated:
                CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_ERROR, "Not enough in put data. %zu/%d", n, 12);
                break;
            case ConnParseError::kBadSignature:
                CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_ERROR, "signature mismatched %08x", h.Signature);
                break;
            case ConnParseError::kLengthTooShort:
                CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_ERROR, "MessageLength is too short to parse %u/%d",
                      h.MessageLength, 16);
                break;
            case ConnParseError::kLengthTooLarge:
                CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_ERROR, "MessageLength is too large %uB.",
                      h.MessageLength);
                break;
            default:
                break;
        }
        if (pe != ConnParseError::kLengthTooLarge)
            CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_ERROR,
                  "Connsvc_Service_IsValidate failed. invalid input data");
        closeClient(c);
        return;
    }
    const std::uint32_t length = h.MessageLength;
    asio::async_read(
        *c->pClientSocket,
        asio::buffer(c->ReceiveBuffer.get() + CONN_STACK_HEADER_SIZE, length - CONN_STACK_HEADER_SIZE),
        [c, length](const boost::system::error_code& e, std::size_t k) {
            Connsvc_Service_OnRead(c, e, k, length);
        });
}

void Connsvc_Service_ReadMessage(const ConnsvcServiceConnectionPtr& c) {
    asio::async_read(*c->pClientSocket, asio::buffer(c->ReceiveBuffer.get(), CONN_STACK_HEADER_SIZE),
                     [c](const boost::system::error_code& ec, std::size_t n) {
                         ConnSvc_Service_OnReadMessageHeader(c, ec, n);
                     });
}

void Connsvc_Service_OnAccept(const ConnsvcServiceConnectionPtr& c, const boost::system::error_code& ec) {
    if (ec) {
        if (ec == asio::error::eof) {
            CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_NOTICE, "Service listen disconnected");
        } else {
            CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_NOTICE, "Service socket closed. code : %d", ec.value());
        }
        {
            std::lock_guard g(Global.Service.ServiceConnectionListLock);
            removeConnectionLocked(c);
        }
        closeSocket(c);
        if (ec == asio::error::operation_aborted || Global.Service.ServiceState.load() != 2)
            return;
        auto timer =
            std::make_shared<asio::steady_timer>(Global.Service.IoService.IoContext, kAcceptRetryDelay);
        timer->async_wait([timer](const boost::system::error_code& e) {
            if (!e && Global.Service.ServiceState.load() == 2)
                Connsvc_Service_Accept();
        });
        return;
    }
    if (!Connsvc_Peer_TcpIsOwnUser(*c->pClientSocket, "a connection to the local server")) {
        {
            std::lock_guard g(Global.Service.ServiceConnectionListLock);
            removeConnectionLocked(c);
        }
        closeSocket(c);
        if (const long st = Connsvc_Service_Accept(); st != 0)
            CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_ERROR, "Connsvc_Service_Accept fail. Status : %ld", st);
        return;
    }
    c->ReceiveBuffer = std::make_unique<std::uint8_t[]>(kConnsvcServiceBufferSize);
    c->ConnectionState = CONNECTION_STATE_CONNECT;
    boost::system::error_code ignored;
    c->pClientSocket->set_option(tcp::no_delay(true), ignored);
    Connsvc_Service_ReadMessage(c);
    CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_NOTICE, "Service connected(CONNECTION_STATE_CONNECT). socket %p",
          static_cast<void*>(c->pClientSocket.get()));
    if (const long st = Connsvc_Service_Accept(); st != 0)
        CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_ERROR, "Connsvc_Service_Accept fail. Status : %ld", st);
}

long Connsvc_Service_Accept() {
    auto acceptor = Global.Service.pServiceListenSocketAcceptor;
    if (!acceptor || !acceptor->is_open())
        return CONN_ERROR_NO_MEMORY;
    auto c = std::make_shared<_CONNSVC_SERVICE_CONNECTION>();
    c->pClientSocket = std::make_shared<tcp::socket>(Global.Service.IoService.IoContext);
    CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_VERBOSE, "ServiceConnection %p", static_cast<void*>(c.get()));
    {
        std::lock_guard g(Global.Service.ServiceConnectionListLock);
        Global.Service.ServiceConnectionList.push_back(c);
    }
    acceptor->async_accept(*c->pClientSocket,
                           [c](const boost::system::error_code& ec) { Connsvc_Service_OnAccept(c, ec); });
    return 0;
}

long Connsvc_Service_SetModeReqHandler(const ConnsvcServiceConnectionPtr& c, const ConnMessageView& m) {
    const auto req = m.Read<_CONN_STACK_SETMODE_REQ>();
    _CONN_STACK_MESSAGE_STATUS status = CONN_STACK_STATUS_SUCCESS;
    if (req.Mode == CONN_STACK_SET_MODE_DEVICESCAN) {
        c->ServiceMode = CONN_STACK_SET_MODE_DEVICESCAN;
        CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_NOTICE, "Received SetMode Request. socket %p",
              static_cast<void*>(c->pClientSocket.get()));
    } else if (req.Mode == CONN_STACK_SET_MODE_CONNECTION) {
        c->ServiceMode = CONN_STACK_SET_MODE_CONNECTION;
    } else {
        CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_ERROR, "Invalid ConnectionMode value. ConnectionMode : %u",
              req.Mode);
        status = CONN_STACK_STATUS_FAILURE;
    }
    _CONN_STACK_SETMODE_RESP r;
    ConnProtBuildSetModeRsp(&r, m.RequestId(), status);
    sendMessage(c, &r, sizeof r);
    CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_NOTICE, "Send SetMode Response. socket %p",
          static_cast<void*>(c->pClientSocket.get()));
    return 0;
}

long Connsvc_Service_GetVersionReqHandler(const ConnsvcServiceConnectionPtr& c, const ConnMessageView& m) {
    CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_NOTICE, "Received GetVersion Request. socket %p",
          static_cast<void*>(c->pClientSocket.get()));
    CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_VERBOSE,
          "MessageId %u MessageLength %u MessageType %u RequestId %u", m.MessageId(), m.MessageLength(),
          m.MessageType(), m.RequestId());
    _CONN_STACK_VERSION_RESP r;
    ConnProtBuildVersionRsp(&r, m.RequestId(), CONN_STACK_STATUS_SUCCESS, CONN_PROTOCOL_VERSION_MAJOR,
                            CONN_PROTOCOL_VERSION_MINOR, Global.SelfFileVersion,
                            std::strlen(Global.SelfFileVersion));
    sendMessage(c, &r, sizeof r);
    CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_NOTICE, "Send GetVersion Response. socket %p",
          static_cast<void*>(c->pClientSocket.get()));
    return 0;
}

long Connsvc_Service_DeviceScanReqHandler(const ConnsvcServiceConnectionPtr& c, const ConnMessageView& m) {
    Global.Service.bDeviceScanEnabled = true;
    _CONN_STACK_DEVICESCAN_RESP r;
    ConnProtBuildDeviceScanRsp(&r, m.RequestId(), CONN_STACK_STATUS_SUCCESS);
    sendMessage(c, &r, sizeof r);
    return 0;
}

long Connsvc_Service_UnknownMsgReqHandler(const ConnsvcServiceConnectionPtr& c, std::uint32_t messageId,
                                          std::uint32_t requestId) {
    CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_NOTICE, "Unknown Message ID. MessageId : %u", messageId);
    __CONN_STACK_COMMON_RESPONSE r;
    ConnProtBuildCommonRsp(&r, messageId, requestId, CONN_STACK_STATUS_NOT_SUPPORTED);
    sendMessage(c, &r, sizeof r);
    return 0;
}

long Connsvc_Service_AppAttachedIndHandler(const ConnMessageView& m) {
    if (m.MessageLength() > CONN_STACK_APP_ATTACHED_SHORT_SIZE) {
        CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_ERROR, "Message Length is invalid. size %u/%u",
              m.MessageLength(), CONN_STACK_APP_ATTACHED_SHORT_SIZE);
        return CONN_ERROR_INVALID_PARAMETER;
    }
    std::vector<ConnsvcUsbDevicePtr> phones;
    {
        std::lock_guard g(Global.Usb.UsbDeviceListLock);
        for (const auto& d : Global.Usb.UsbDeviceList) {
            if (!d) {
                CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_ERROR, "UsbDevice in UsbDeviceList is NULL");
                continue;
            }
            if (d->DeviceState.load() != STRUCT_STATE_STABLE) {
                CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_NOTICE, "Device's State is not STABLE. state: %d",
                      d->DeviceState.load());
                continue;
            }
            phones.push_back(d);
        }
    }
    auto ind = m.Read<_CONN_STACK_APP_ATTACHED_IND>();
    ind.AppTag[sizeof ind.AppTag - 1] = 0;
    std::memcpy(ind.Suid, Global.SelfSuid, sizeof ind.Suid);
    ind.Header.MessageLength = sizeof ind;
    for (const auto& d : phones) {
        CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_NOTICE,
              "Received APPATTACH Ind for Remote Sending. socket : %p, AppTag : %s", nullptr, ind.AppTag);
        bool open;
        {
            std::lock_guard h(d->hDeviceLock);
            open = d->bReading.load() && d->hDevice;
        }
        if (!open)
            continue;
        CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_VERBOSE, "call WriteQueuePushWait len %zu", sizeof ind);
        // The dispatcher serves every client and phone: a full queue never holds it up.
        Connsvc_USB_WriteQueuePushAsync(d, reinterpret_cast<const std::uint8_t*>(&ind), sizeof ind, nullptr);
    }
    return 0;
}

void pushIndicationToAll(const void* message, std::size_t length, const char* what,
                         const ConnsvcUsbDevicePtr& d) {
    if (!Global.Service.bDeviceScanEnabled.load()) {
        CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_INFO, "Device scan is not enabled");
        return;
    }
    CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_INFO, "suid: %s", d->Suid);
    for (const auto& c : Connsvc_Service_DeviceScanClients()) {
        CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_DETAIL, "socket %p",
              static_cast<void*>(c->pClientSocket.get()));
        Connsvc_Service_SendAsync(c, static_cast<const std::uint8_t*>(message), static_cast<int>(length));
    }
    if (what)
        CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_NOTICE, "Send %s Ind. devicePath %s", what, d->devicePath);
}

}  // namespace

_CONNSVC_SERVICE_CONNECTION::~_CONNSVC_SERVICE_CONNECTION() {
    CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_VERBOSE, "ConnSvc_Service_Connection_Deleter %p",
          static_cast<void*>(this));
}

std::uint16_t Connsvc_Service_ListenPort() {
    return static_cast<std::uint16_t>(Global.Settings.MainListenPort);
}

long Connsvc_Service_Init() {
    auto& s = Global.Service;
    s.ServiceState = 1;
    s.CurrentConnectionIdValue = 1000;
    s.CurrentCfgIdValue = 1000;
    s.bDeviceScanEnabled = false;
    s.pServiceListenSocketAcceptor.reset();
    s.pServiceListenSocketEndpoint.reset();
    s.UdpQueuePushCount = 0;
    s.UdpQueuePullCount = 0;
    s.UdpOnSendCount = 0;
    s.UdpOnSendFailCount = 0;
    s.UdpPreQueuePushCount = 0;
    s.ListenRetries = 0;
    long status = 0;
    auto fail = [&](long st) {
        CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_ERROR, "Cleanup Service");
        s.ServiceState = 0;
        if (s.pServiceListenSocketAcceptor && s.pServiceListenSocketAcceptor->is_open()) {
            boost::system::error_code ec;
            s.pServiceListenSocketAcceptor->close(ec);
        }
        s.pServiceListenSocketAcceptor.reset();
        s.pServiceListenSocketEndpoint.reset();
        return st;
    };
    boost::system::error_code ec;
    const auto address = asio::ip::make_address(Global.Settings.MainListenAddr, ec);
    if (ec) {
        CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_ERROR, "ListenSocketEndpoint Create fail");
        return fail(CONN_ERROR_NO_MEMORY);
    }
    s.pServiceListenSocketEndpoint =
        std::make_shared<tcp::endpoint>(address, static_cast<std::uint16_t>(Global.Settings.MainListenPort));
    s.pServiceListenSocketAcceptor = std::make_shared<tcp::acceptor>(s.IoService.IoContext);
    auto& acc = *s.pServiceListenSocketAcceptor;
    acc.open(s.pServiceListenSocketEndpoint->protocol(), ec);
    if (ec) {
        CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_ERROR, "ListenSocketAcceptor open failed. ErrorCode : %d",
              ec.value());
        return fail(CONN_ERROR_LISTEN_OPEN);
    }
    acc.set_option(tcp::acceptor::reuse_address(true), ec);
    if (ec) {
        CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_ERROR,
              "ListenSocketAcceptor set_option(false) failed. ErrorCode : %d", ec.value());
        return fail(CONN_ERROR_LISTEN_OPTION);
    }
    if (const long bound = bindListenPort(acc, *s.pServiceListenSocketEndpoint); bound != 0)
        return fail(bound);
    acc.listen(128, ec);
    if (ec) {
        Global.StartupFailure = "cannot listen on " + Global.Settings.MainListenAddr + ":" +
                                std::to_string(Global.Settings.MainListenPort) + ": " + ec.message();
        CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_ERROR, "ListenSocketAcceptor listen failed. ErrorCode : %d",
              ec.value());
        return fail(CONN_ERROR_LISTEN_LISTEN);
    }
    if (Connsvc_Service_Accept() != 0)
        CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_ERROR, "Connsvc_Service_Accept fail");
    s.ServiceState = 2;
    s.IoService.start("service");
    CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_NOTICE, "Service initialize success");
    return status;
}

void Connsvc_Service_Deinit() {
    auto& s = Global.Service;
    s.ServiceState = 3;
    // Sockets belong to the dispatcher thread: close them there, then stop it.
    std::promise<void> closed;
    asio::post(s.IoService.IoContext, [&closed] {
        auto& s = Global.Service;
        if (s.pServiceListenSocketAcceptor) {
            boost::system::error_code ec;
            s.pServiceListenSocketAcceptor->cancel(ec);
            s.pServiceListenSocketAcceptor->close(ec);
        }
        for (;;) {
            ConnsvcServiceConnectionPtr c;
            {
                std::lock_guard g(s.ServiceConnectionListLock);
                if (s.ServiceConnectionList.empty())
                    break;
                c = s.ServiceConnectionList.front();
                s.ServiceConnectionList.erase(s.ServiceConnectionList.begin());
            }
            closeSocket(c);
        }
        closed.set_value();
    });
    if (s.IoService.Thread.joinable())
        closed.get_future().wait();
    s.IoService.stop();
    s.pServiceListenSocketAcceptor.reset();
    s.pServiceListenSocketEndpoint.reset();
    CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_INFO, "IoServiceWork deleted.");
}

ConnsvcServiceConnectionPtr Connsvc_Service_ConnectionFind(const tcp::socket* socket) {
    std::lock_guard g(Global.Service.ServiceConnectionListLock);
    for (const auto& c : Global.Service.ServiceConnectionList)
        if (c->pClientSocket.get() == socket)
            return c;
    return nullptr;
}

void Connsvc_Service_ConnectionClose(const ConnsvcServiceConnectionPtr& c) {
    bool found = false;
    {
        std::lock_guard g(Global.Service.ServiceConnectionListLock);
        auto& list = Global.Service.ServiceConnectionList;
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (*it == c) {
                list.erase(it);
                found = true;
                break;
            }
        }
    }
    if (!found) {
        CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_INFO, "Can not find service connection");
    } else {
        CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_INFO, "Find and Remove matched service connection");
    }
    closeSocket(c);
}

void Connsvc_Service_SendAsync(const ConnsvcServiceConnectionPtr& c, const std::uint8_t* message,
                               int length) {
    if (!c || !message || length <= 0)
        return;
    std::vector<std::uint8_t> copy(message, message + length);
    asio::post(Global.Service.IoService.IoContext, [c, copy = std::move(copy)]() mutable {
        c->SendQueue.push_back(std::move(copy));
        startWrite(c);
    });
}

std::vector<ConnsvcServiceConnectionPtr> Connsvc_Service_DeviceScanClients() {
    std::vector<ConnsvcServiceConnectionPtr> out;
    std::lock_guard g(Global.Service.ServiceConnectionListLock);
    for (const auto& c : Global.Service.ServiceConnectionList)
        if (isDeviceScanClient(*c))
            out.push_back(c);
    return out;
}

std::int32_t Connsvc_Service_StructStateToOnlineState(std::int32_t state) {
    switch (state) {
        case STRUCT_STATE_STABLE:
            return 1;
        case STRUCT_STATE_UNSTABLE:
        case STRUCT_STATE_CREATED:
        case STRUCT_STATE_DYING:
            return 0;
        default:
            CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_ERROR, "Invalid Device state. state %d", state);
            return 0;
    }
}

void Connsvc_Service_NotificationDeviceArrival(const ConnsvcUsbDevicePtr& d) {
    _CONN_STACK_DEVICEADD_IND ind;
    ConnProtBuildDeviceAddInd(
        &ind, d->Suid, std::strlen(d->Suid), d->ModelName, std::strlen(d->ModelName), d->iSerialNumber,
        std::strlen(d->iSerialNumber), d->devicePath, std::strlen(d->devicePath), d->Id,
        Connsvc_Service_StructStateToOnlineState(d->DeviceState.load()), d->VendorId, d->ProductId,
        d->UsbDeviceSpeed, d->UsbBulkInMaxPacketSize, d->UsbBulkOutMaxPacketSize);
    pushIndicationToAll(&ind, sizeof ind, "DEVICEADD", d);
}

void Connsvc_Service_NotificationDeviceRemoved(const ConnsvcUsbDevicePtr& d) {
    _CONN_STACK_DEVICEREMOVE_IND ind;
    ConnProtBuildDeviceRemoveInd(
        &ind, d->Suid, std::strlen(d->Suid), d->ModelName, std::strlen(d->ModelName), d->iSerialNumber,
        std::strlen(d->iSerialNumber), d->devicePath, std::strlen(d->devicePath), d->Id,
        Connsvc_Service_StructStateToOnlineState(d->DeviceState.load()), d->VendorId, d->ProductId);
    pushIndicationToAll(&ind, sizeof ind, "DEVICEREMOVE", d);
}

void Connsvc_Service_NotificationDeviceAttach(const ConnsvcUsbDevicePtr& d) {
    _CONN_STACK_DEVICEADD_IND ind;
    ConnProtBuildDeviceAttachInd(
        &ind, d->Suid, std::strlen(d->Suid), d->ModelName, std::strlen(d->ModelName), d->iSerialNumber,
        std::strlen(d->iSerialNumber), d->devicePath, std::strlen(d->devicePath), d->Id,
        Connsvc_Service_StructStateToOnlineState(d->DeviceState.load()), d->VendorId, d->ProductId);
    pushIndicationToAll(&ind, sizeof ind, "DEVICE_ATTACHED", d);
}

long Connsvc_Service_MessageRequestHandler(const ConnsvcServiceConnectionPtr& c, const ConnMessageView& m,
                                           ConnParseError pe) {
    if (pe != ConnParseError::kNone) {
        // Unknown ids and forms the daemon cannot read are answered as not supported.
        return Connsvc_Service_UnknownMsgReqHandler(c, m.MessageId(), m.RequestId());
    }
    switch (m.MessageId()) {
        case CONN_STACK_MSG_SETMODE:
            return Connsvc_Service_SetModeReqHandler(c, m);
        case CONN_STACK_MSG_VERSION:
            return Connsvc_Service_GetVersionReqHandler(c, m);
        case CONN_STACK_MSG_DEVICESCAN:
            return Connsvc_Service_DeviceScanReqHandler(c, m);
        case CONN_STACK_MSG_CONNECTIONOPEN:
            return Connsvc_Service_ConnectionOpenReqHandler(c, m);
        case CONN_STACK_MSG_CONNECTIONCLOSE:
            return Connsvc_Service_ConnectionCloseReqHandler(c, m);
        case CONN_STACK_MSG_INFORMATIONDUMP:
            return Connsvc_Service_InformationDumpReqHandler(m.RequestId());
        default:
            return Connsvc_Service_UnknownMsgReqHandler(c, m.MessageId(), m.RequestId());
    }
}

long Connsvc_Service_MessageIndicationHandler(const ConnsvcServiceConnectionPtr& /*c*/,
                                              const ConnMessageView& m, ConnParseError pe) {
    const std::uint32_t messageId = m.MessageId();
    CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_DETAIL, "Indication message id. MessageId : %u", messageId);
    long st = 0;
    if (pe != ConnParseError::kNone) {
        CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_ERROR, "invalid indication (id %u length %u): %s", messageId,
              m.MessageLength(), ConnParseErrorText(pe));
        st = CONN_ERROR_INVALID_PARAMETER;
    } else if (messageId == CONN_STACK_MSG_APP_ATTACHED) {
        st = Connsvc_Service_AppAttachedIndHandler(m);
    } else {
        CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_NOTICE, "Unknown Message ID. MessageId : %u", messageId);
    }
    CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_DETAIL, "MessageHandler return status : %ld", st);
    return st;
}

long Connsvc_Service_InformationDumpReqHandler(std::uint32_t selector) {
    if (selector >= 4) {
        CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_NOTICE, "Invalid parameter");
        return CONN_ERROR_INVALID_PARAMETER;
    }
#define DUMP(...) CSLOG(CONNSVC_AREA_SERVICE, DBG_LEVEL_NOTICE, __VA_ARGS__)
    {
        std::lock_guard g(Global.Usb.UsbDeviceListLock);
        if (Global.Usb.UsbDeviceList.empty() && selector != 1)
            DUMP("### Global.Usb.UsbDeviceList == NULL ###  ");
        int k = 0;
        for (const auto& d : Global.Usb.UsbDeviceList) {
            if (selector == 0 || selector == 3) {
                DUMP("===========================================  ");
                DUMP("### [%d] Usb Device Information ###  ", k);
                DUMP(" + Suid : %s  ", d->Suid);
                DUMP(" + ModelName : %s  ", d->ModelName);
                DUMP(" + Version : %s  ", d->Version);
                DUMP(" + devicePath : %s  ", d->devicePath);
                DUMP(" + DeviceState : %d  ", d->DeviceState.load());
                DUMP(" + KeepAliveEchoed : %s  ", d->KeepAliveEchoed ? "true" : "false");
                DUMP(" + KeepAliveReceived : %s  ", d->KeepAliveReceived ? "true" : "false");
                DUMP(" + BusyIO : %s  ", d->BusyIO ? "true" : "false");
                DUMP(" + Id : %d  ", d->Id);
                DUMP(" + UsbWriteThread : N/A  ");
                DUMP(" + UsbWriteCount : %d  ", d->UsbWriteCount.load());
                DUMP(" + UsbWriteBytes : %llu/%llu  ",
                     static_cast<unsigned long long>(d->UsbWriteBytesDone.load()),
                     static_cast<unsigned long long>(d->UsbWriteBytes.load()));
                DUMP(" + UsbReadThread : N/A  ");
                DUMP(" + UsbReadCount : %d  ", d->UsbReadCount.load());
            }
            if (selector == 0 || selector == 2)
                Connsvc_Data_Dump(d);
            ++k;
        }
    }
    if (selector == 0 || selector == 1) {
        {
            std::lock_guard g(Global.Service.ServiceConnectionListLock);
            if (Global.Service.ServiceConnectionList.empty())
                DUMP("### Global.Service.ServiceConnectionList == NULL ###  ");
            int k = 0;
            for (const auto& c : Global.Service.ServiceConnectionList) {
                DUMP("-------------------------------------------  ");
                DUMP("### [%d] Service Connection Information ###  ", k++);
                DUMP(" + ServiceMode : %u  ", c->ServiceMode.load());
                DUMP(" + ConnectionState : %u  ", c->ConnectionState.load());
                DUMP(" + pClientSocket : %p  ", static_cast<void*>(c->pClientSocket.get()));
            }
        }
        const auto& st = Global.Settings;
        DUMP("SelfSuid : %s  ", Global.SelfSuid);
        DUMP("SelfModelName : %s  ", Global.SelfModelName);
        DUMP("SelfFileVersion : %s  ", Global.SelfFileVersion);
        DUMP("Service.ServiceState : %d  ", Global.Service.ServiceState.load());
        DUMP("Settings.UsbGadgetName : %s  ", st.UsbGadgetName.c_str());
        DUMP("Settings.MainListenAddr : %s  ", st.MainListenAddr.c_str());
        DUMP("Settings.MainListenPort : %u  ", st.MainListenPort);
        DUMP("Settings.DataListenAddr : %s  ", st.DataListenAddr.c_str());
        DUMP("Settings.SocketBufferSize : %d  ", st.SocketBufferSize);
        DUMP("Settings.UsbBufferSize : %d  ", st.UsbBufferSize);
        DUMP("Settings.UsbWriteQueueSize : %d  ", st.UsbWriteQueueSize);
        DUMP("Settings.UsbReadQueueSize : %d  ", st.UsbReadQueueSize);
        DUMP("Settings.TcpAcceptMaxCount : %d  ", st.TcpAcceptMaxCount);
        DUMP("Settings.UsbGadgetTransferSize : %d  ", st.UsbGadgetTransferSize);
        DUMP("Usb.UsbState : %d  ", Global.Usb.UsbState.load());
        DUMP("Usb.DeviceId : %u  ", Global.Usb.DeviceId.load());
        DUMP("Service.CurrentConnectionIdValue : %u  ",
             static_cast<unsigned>(Global.Service.CurrentConnectionIdValue.load()));
        DUMP("Service.CurrentCfgIdValue : %u  ",
             static_cast<unsigned>(Global.Service.CurrentCfgIdValue.load()));
        DUMP("Service.UdpPreQueuePushCount : %u  ", Global.Service.UdpPreQueuePushCount.load());
        DUMP("Service.UdpOnSendCount : %u  ", Global.Service.UdpOnSendCount.load());
        DUMP("Service.UdpOnSendFailCount : %u  ", Global.Service.UdpOnSendFailCount.load());
        DUMP("-------------------------------------------  ");
    }
#undef DUMP
    return 0;
}
