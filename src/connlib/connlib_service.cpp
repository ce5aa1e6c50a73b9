// The service client: sockets to the daemon, the one I/O dispatcher thread,
// the receive loop that cuts the byte stream into CONN messages, and the
// blocking request call with its response time-out.
#include <chrono>
#include <future>

#include "conn/conn_buffer_pool.h"
#include "conn/conn_parser.h"
#include "connlib/connlib_core.h"

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

std::mutex g_DispatcherLock;

bool OnDispatcherThread() {
    return std::this_thread::get_id() == g_ConnLib.DispatcherThreadId.load();
}

// Socket objects are not thread-safe: every operation on one runs on the
// dispatcher thread. Runs `fn` there and waits for it; runs it in place when
// already there or when no dispatcher runs (start-up and clean-up).
template <class F>
void RunOnDispatcher(F fn) {
    if (OnDispatcherThread() || g_ConnLib.DispatcherCount.load() == 0 || !g_ConnLib.IoService) {
        fn();
        return;
    }
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    asio::post(*g_ConnLib.IoService, [fn, done]() mutable {
        fn();
        done->set_value();
    });
    if (finished.wait_for(std::chrono::milliseconds(g_ConnLib.ResponseTimeoutMs)) !=
        std::future_status::ready)
        CSLIB_LOG(CSLIB_AREA_SOCKET, DBG_LEVEL_ERROR, "dispatcher did not run a socket operation in time");
}

void CloseSocketHere(const ServiceSocket& socket, const char* failureText) {
    boost::system::error_code ec;
    if (!socket->is_open())
        return;
    socket->cancel(ec);
    socket->shutdown(tcp::socket::shutdown_both, ec);
    socket->close(ec);
    if (ec)
        CSLIB_LOG(CSLIB_AREA_SOCKET, DBG_LEVEL_NOTICE, failureText, ec.message().c_str());
}

// Receive error: the socket's owner drops it; nothing reconnects.
void OnRecvError(const ServiceSocket& socket) {
    std::lock_guard<std::mutex> main(g_ConnLib.MainLock);
    if (g_ConnLib.DeviceScan.Socket == socket) {
        CloseSocketHere(socket, "Device Scan ServiceSocket alreay closed. message : %s");
        g_ConnLib.DeviceScan.Socket.reset();
        return;
    }
    if (_STACK_ITEM* stack = ConnLibCore_Stack_FindBySocket(socket.get())) {
        CloseSocketHere(socket, "StackItem ServiceSocket alreay closed. message : %s");
        stack->Socket.reset();
        return;
    }
    // A socket that belongs to nobody (being closed) is left alone.
}

void MessageRecvHandler(const ConnMessageView& message) {
    CSLIB_LOG(CSLIB_AREA_SERVICE, DBG_LEVEL_VERBOSE, "MessageID %u", message.MessageId());
    switch (message.MessageId()) {
        case CONN_STACK_MSG_SETMODE:
        case CONN_STACK_MSG_VERSION:
        case CONN_STACK_MSG_CONNECT:
        case CONN_STACK_MSG_DISCONNECT:
        case CONN_STACK_MSG_DEVICESCAN:
        case CONN_STACK_MSG_CONNECTIONOPEN:
        case CONN_STACK_MSG_CONNECTIONCLOSE: {
            if (!message.IsResponse()) {
                CSLIB_LOG(CSLIB_AREA_SERVICE, DBG_LEVEL_ERROR, "Response Unknown message messageID : %u",
                          message.MessageId());
                return;
            }
            REQUEST_ITEM_PTR item = ConnRequestItemFind(&g_ConnLib.RequestList, message.RequestId());
            if (!item) {
                CSLIB_LOG(CSLIB_AREA_SERVICE, DBG_LEVEL_ERROR, "ConnRequestItemFind Failed");
                return;
            }
            ConnRequestItemFillBuffer(item, message.Bytes(), message.MessageLength());
            ConnRequestItemSignal(item);
            return;
        }
        default:
            CSLIB_LOG(CSLIB_AREA_SERVICE, DBG_LEVEL_ERROR, "Response Unknown message messageID : %u",
                      message.MessageId());
    }
}

// One receive loop per socket, on the dispatcher thread, reusing one
// 1,024-byte read chunk for the socket's whole life.
class SocketReader : public std::enable_shared_from_this<SocketReader> {
public:
    explicit SocketReader(ServiceSocket socket) : socket_(std::move(socket)) {}
    bool valid() const { return buffer_.valid(); }

    void ReadMessage() {
        auto self = shared_from_this();
        asio::async_read(
            *socket_, asio::buffer(buffer_.data(), CONN_STACK_HEADER_SIZE),
            [self](const boost::system::error_code& ec, size_t) { self->OnReadMessageHeader(ec); });
    }

private:
    void OnReadMessageHeader(const boost::system::error_code& ec) {
        if (ec) {
            if (ec == asio::error::eof)
                CSLIB_LOG(CSLIB_AREA_SOCKET, DBG_LEVEL_NOTICE, "socket closed");
            else if (ec != asio::error::operation_aborted)
                CSLIB_LOG(CSLIB_AREA_SOCKET, DBG_LEVEL_ERROR, "Error : %d", ec.value());
            OnRecvError(socket_);
            return;
        }
        ConnHeaderView header;
        ConnParseError e =
            ConnProtParseHeader(buffer_.data(), CONN_STACK_HEADER_SIZE, buffer_.size(), &header);
        if (e != ConnParseError::kNone) {
            // A length below the header or above the buffer cannot be framed:
            // the stream is lost, so the connection ends here.
            CSLIB_LOG(CSLIB_AREA_SOCKET, DBG_LEVEL_ERROR, "buffer length is invalid : %u (%s)",
                      header.MessageLength, ConnParseErrorText(e));
            OnRecvError(socket_);
            return;
        }
        messageLength_ = header.MessageLength;
        auto self = shared_from_this();
        asio::async_read(
            *socket_,
            asio::buffer(buffer_.data() + CONN_STACK_HEADER_SIZE, messageLength_ - CONN_STACK_HEADER_SIZE),
            [self](const boost::system::error_code& ec, size_t) { self->OnRecv(ec); });
    }

    void OnRecv(const boost::system::error_code& ec) {
        if (ec) {
            if (ec == asio::error::eof)
                CSLIB_LOG(CSLIB_AREA_SOCKET, DBG_LEVEL_NOTICE, "socket Closed");
            else if (ec != asio::error::operation_aborted)
                CSLIB_LOG(CSLIB_AREA_SOCKET, DBG_LEVEL_ERROR, "Error : %d, ErrorMessage : %s", ec.value(),
                          ec.message().c_str());
            OnRecvError(socket_);
            return;
        }
        ConnMessageView message;
        ConnParseError e = ConnProtParseMessage(buffer_.data(), messageLength_, &message);
        if (e != ConnParseError::kNone) {
            // The frame was whole, so the stream stays in step: drop just this one.
            CSLIB_LOG(CSLIB_AREA_SOCKET, DBG_LEVEL_ERROR, "Dropped message id %u length %u: %s",
                      message.MessageId(), messageLength_, ConnParseErrorText(e));
        } else {
            switch (message.MessageId()) {
                case CONN_STACK_MSG_DEVICEADD:
                case CONN_STACK_MSG_DEVICEREMOVE:
                case CONN_STACK_MSG_APP_ATTACHED:
                case CONN_STACK_MSG_DEVICE_ATTACHED:
                    ConnLibCore_DeviceScan_ListenHandler(message);
                    break;
                default:
                    MessageRecvHandler(message);
            }
        }
        ReadMessage();
    }

    ServiceSocket socket_;
    ConnPoolChunk<ReadBufferPool> buffer_;
    uint32_t messageLength_ = 0;
};

}  // namespace

void ConnLibCore_Service_StartDispatcher() {
    std::lock_guard<std::mutex> guard(g_DispatcherLock);
    if (g_ConnLib.DispatcherCount.load() != 0)
        return;
    if (!g_ConnLib.IoService)
        g_ConnLib.IoService = std::make_unique<asio::io_context>();
    g_ConnLib.IoService->restart();
    g_ConnLib.IoWork = std::make_unique<asio::executor_work_guard<asio::io_context::executor_type>>(
        g_ConnLib.IoService->get_executor());
    CSLIB_LOG(CSLIB_AREA_SOCKET, DBG_LEVEL_INFO, "Create Thread IOService count %u",
              g_ConnLib.DispatcherCount.load());
    g_ConnLib.DispatcherCount.fetch_add(1);
    std::promise<void> running;
    auto started = running.get_future();
    g_ConnLib.DispatcherThread = std::thread([&running] {
        g_ConnLib.DispatcherThreadId.store(std::this_thread::get_id());
        running.set_value();
        CSLIB_LOG(CSLIB_AREA_SOCKET, DBG_LEVEL_INFO, "IoService Run");
        g_ConnLib.IoService->run();
    });
    started.wait();
}

void ConnLibCore_Service_StopDispatcher() {
    std::lock_guard<std::mutex> guard(g_DispatcherLock);
    CSLIB_LOG(CSLIB_AREA_SOCKET, DBG_LEVEL_INFO, "IoService stop");
    g_ConnLib.IoWork.reset();
    if (g_ConnLib.IoService)
        g_ConnLib.IoService->stop();
    if (g_ConnLib.DispatcherThread.joinable())
        g_ConnLib.DispatcherThread.join();
    g_ConnLib.DispatcherThreadId.store(std::thread::id());
    g_ConnLib.DispatcherCount.store(0);
}

long ConnLibCore_Service_Open(ServiceSocket* socket, ServiceEndpoint* endpoint) {
    if (!socket || !endpoint)
        return CONN_ERROR_INVALID_PARAMETER;
    ConnLibCore_Service_StartDispatcher();
    ServiceSocket s;
    ServiceEndpoint ep;
    boost::system::error_code ec;
    try {
        s = std::make_shared<tcp::socket>(*g_ConnLib.IoService);
        auto address = asio::ip::make_address(g_ConnLib.ServiceAddress, ec);
        if (ec)
            throw std::bad_alloc();
        ep = std::make_shared<tcp::endpoint>(address, static_cast<uint16_t>(g_ConnLib.ServicePort));
    } catch (const std::exception&) {
        CSLIB_LOG(CSLIB_AREA_SOCKET, DBG_LEVEL_ERROR, "Socket allocation failure");
        return CONN_ERROR_NO_MEMORY;
    }

    s->connect(*ep, ec);
    if (ec) {
        CSLIB_LOG(CSLIB_AREA_SOCKET, DBG_LEVEL_ERROR,
                  "Socket Connect Failure error Value : %d, error Message : %s", ec.value(),
                  ec.message().c_str());
        socket->reset();
        endpoint->reset();
        boost::system::error_code ignored;
        s->close(ignored);
        return CONN_ERROR_NOT_FOUND;
    }
    s->set_option(tcp::no_delay(true), ec);  // small requests; no reason to batch them

    auto reader = std::make_shared<SocketReader>(s);
    if (!reader->valid()) {
        CSLIB_LOG(CSLIB_AREA_SOCKET, DBG_LEVEL_ERROR, "Read memory allocation fail");
        boost::system::error_code ignored;
        s->close(ignored);
        return CONN_ERROR_NO_MEMORY;
    }
    asio::post(*g_ConnLib.IoService, [reader] { reader->ReadMessage(); });
    *socket = s;
    *endpoint = ep;
    CSLIB_LOG(CSLIB_AREA_SOCKET, DBG_LEVEL_INFO, "IOService count %u", g_ConnLib.DispatcherCount.load());
    return 0;
}

void ConnLibCore_Service_Close(ServiceSocket& socket, ServiceEndpoint& endpoint) {
    if (socket) {
        ServiceSocket s = socket;
        RunOnDispatcher([s] { CloseSocketHere(s, "ClientSocket alreay closed. message : %s"); });
    }
    socket.reset();
    endpoint.reset();
}

long ConnLibCore_Service_MessageSend(const ServiceSocket& socket, const uint8_t* request, int length,
                                     uint8_t* response, int* responseLength,
                                     _CONN_STACK_MESSAGE_STATUS* status) {
    auto setStatus = [status](_CONN_STACK_MESSAGE_STATUS s) {
        if (status)
            *status = s;
    };
    if (!socket) {
        CSLIB_LOG(CSLIB_AREA_SERVICE, DBG_LEVEL_ERROR, "Socket is null");
        setStatus(CONN_STACK_STATUS_FAILURE);
        return CONN_ERROR_INVALID_PARAMETER;
    }
    if (!request || length < static_cast<int>(sizeof(_CONN_STACK_COMMON_REQUEST)) ||
        length > static_cast<int>(CONN_BUFFER_CHUNK_SIZE) || !response || !responseLength) {
        CSLIB_LOG(CSLIB_AREA_SERVICE, DBG_LEVEL_ERROR, "Parameter is invalid");
        setStatus(CONN_STACK_STATUS_FAILURE);
        return CONN_ERROR_INVALID_PARAMETER;
    }
    if (g_ConnLib.State.load() == CONLIB_STATE_CLEANING) {
        // Clean-up is waiting for this export to finish; do not start a new exchange.
        setStatus(CONN_STACK_STATUS_FAILURE);
        return CONN_ERROR_NOT_STARTED;
    }
    _CONN_STACK_COMMON_REQUEST head;
    std::memcpy(&head, request, sizeof head);
    const uint32_t requestId = head.RequestId;
    REQUEST_ITEM_PTR item = ConnRequestItemAlloc(&g_ConnLib.RequestList, requestId);
    if (!item) {
        CSLIB_LOG(CSLIB_AREA_SERVICE, DBG_LEVEL_ERROR, "Request Item allocation fail");
        setStatus(CONN_STACK_STATUS_NO_MEMORY);
        return CONN_ERROR_NO_MEMORY;
    }

    // The write owns a copy of the request in a write chunk until it completes.
    auto chunk = std::make_shared<ConnPoolChunk<WriteBufferPool>>();
    if (!chunk->valid()) {
        ConnRequestItemFree(&g_ConnLib.RequestList, item);
        setStatus(CONN_STACK_STATUS_NO_MEMORY);
        return CONN_ERROR_NO_MEMORY;
    }
    std::memcpy(chunk->data(), request, static_cast<size_t>(length));
    ServiceSocket s = socket;
    asio::post(*g_ConnLib.IoService, [s, chunk, length, head] {
        asio::async_write(*s, asio::buffer(chunk->data(), static_cast<size_t>(length)),
                          [s, chunk, head](const boost::system::error_code& ec, size_t) {
                              if (ec == asio::error::eof)
                                  CSLIB_LOG(CSLIB_AREA_SOCKET, DBG_LEVEL_ERROR, "socket Closed");
                              else if (ec)
                                  CSLIB_LOG(CSLIB_AREA_SOCKET, DBG_LEVEL_ERROR,
                                            "Error : %d, ErrorMessage : %s", ec.value(),
                                            ec.message().c_str());
                              else
                                  CSLIB_LOG(CSLIB_AREA_SOCKET, DBG_LEVEL_VERBOSE,
                                            "Write Success, MessageId : %u, MessageType : %u, RequestId : %u",
                                            head.Header.MessageId, head.MessageType, head.RequestId);
                          });
    });

    ConnRequestItemTimedWait(&g_ConnLib.RequestList, item, g_ConnLib.ResponseTimeoutMs);

    long result;
    uint32_t n = ConnRequestItemCopyResponse(item, response, CONN_BUFFER_CHUNK_SIZE);
    // The reader parsed and checked the response before it stored it.
    ConnMessageView answer;
    if (n >= sizeof(__CONN_STACK_COMMON_RESPONSE) &&
        ConnProtParseMessage(response, n, &answer) == ConnParseError::kNone) {
        *responseLength = static_cast<int>(n);
        setStatus(answer.Status());
        result = 0;
    } else {
        CSLIB_LOG(CSLIB_AREA_SERVICE, DBG_LEVEL_ERROR, "Timeouts. I didn't receive the response msg.");
        *responseLength = 0;
        setStatus(CONN_STACK_STATUS_TIMEOUT);
        result = CONN_ERROR_TIMEOUT;
    }
    ConnRequestItemFree(&g_ConnLib.RequestList, item);
    return result;
}

long ConnLibCore_Service_GetVersion(const ServiceSocket& socket) {
    if (!socket) {
        CSLIB_LOG(CSLIB_AREA_SERVICE, DBG_LEVEL_ERROR, "Socket is invalid");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    ConnPoolChunk<WriteBufferPool> write;
    ConnPoolChunk<ReadBufferPool> read;
    if (!write.valid() || !read.valid()) {
        CSLIB_LOG(CSLIB_AREA_SERVICE, DBG_LEVEL_ERROR, "Buffer for trasfer allocation fail");
        return CONN_ERROR_NO_MEMORY;
    }
    ConnProtBuildVersionReq(write.data());
    int responseLength = 0;
    _CONN_STACK_MESSAGE_STATUS status = CONN_STACK_STATUS_SUCCESS;
    long r = ConnLibCore_Service_MessageSend(socket, write.data(), sizeof(_CONN_STACK_VERSION_REQ),
                                             read.data(), &responseLength, &status);
    if (r != 0) {
        // A daemon that does not answer is reported as what it is (a time-out),
        // not as a peer of another protocol version.
        CSLIB_LOG(CSLIB_AREA_SERVICE, DBG_LEVEL_ERROR, "ConnLibCore_Service_MessageSend failed status:%u",
                  status);
        CSLIB_LOG(CSLIB_AREA_SERVICE, DBG_LEVEL_ERROR, "GetVersion Error status:%ld", r);
        return r;
    }
    if (status != CONN_STACK_STATUS_SUCCESS) {
        CSLIB_LOG(CSLIB_AREA_SERVICE, DBG_LEVEL_ERROR, "GetVersion Response failed. Receive Status:%u",
                  status);
        return ConnProtoMessageStatusToConnError(status);
    }
    ConnMessageView view;
    if (ConnProtParseMessage(read.data(), static_cast<size_t>(responseLength), &view) !=
        ConnParseError::kNone) {
        CSLIB_LOG(CSLIB_AREA_SERVICE, DBG_LEVEL_ERROR, "GetVersion Response cannot be read");
        return CONN_ERROR_VERSION_MISMATCH;
    }
    auto rsp = view.Read<_CONN_STACK_VERSION_RESP>();
    CSLIB_LOG(CSLIB_AREA_SERVICE, DBG_LEVEL_NOTICE,
              "GetVersion Response succeed. Protocol Version Major : %u, Minor : %u", rsp.Major, rsp.Minor);
    if (rsp.Major != CONN_PROTOCOL_VERSION_MAJOR || rsp.Minor != CONN_PROTOCOL_VERSION_MINOR) {
        CSLIB_LOG(CSLIB_AREA_SERVICE, DBG_LEVEL_ERROR, "Protocol version mismatch");
        CSLIB_LOG(CSLIB_AREA_SERVICE, DBG_LEVEL_ERROR, "LIb protocol version. Major=%u,Minor=%u",
                  CONN_PROTOCOL_VERSION_MAJOR, CONN_PROTOCOL_VERSION_MINOR);
        CSLIB_LOG(CSLIB_AREA_SERVICE, DBG_LEVEL_ERROR, "Service protocol version. Major=%u,Minor=%u",
                  rsp.Major, rsp.Minor);
        return CONN_ERROR_VERSION_MISMATCH;
    }
    return 0;
}

long ConnLibCore_Service_SetMode(int mode, const ServiceSocket& socket) {
    if (!socket) {
        CSLIB_LOG(CSLIB_AREA_SERVICE, DBG_LEVEL_ERROR, "Socket is invalid");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    ConnPoolChunk<WriteBufferPool> write;
    ConnPoolChunk<ReadBufferPool> read;
    if (!write.valid() || !read.valid()) {
        CSLIB_LOG(CSLIB_AREA_SERVICE, DBG_LEVEL_ERROR, "Buffer for trasfer allocation fail");
        return CONN_ERROR_NO_MEMORY;
    }
    if (mode != CONN_STACK_SET_MODE_DEVICESCAN && mode != CONN_STACK_SET_MODE_CONNECTION) {
        CSLIB_LOG(CSLIB_AREA_SERVICE, DBG_LEVEL_ERROR, "ServiceMode is invalid value servicemode:%d", mode);
        return CONN_ERROR_INVALID_PARAMETER;
    }
    ConnProtBuildSetModeReq(write.data(), static_cast<uint32_t>(mode));
    int responseLength = 0;
    _CONN_STACK_MESSAGE_STATUS status = CONN_STACK_STATUS_SUCCESS;
    long r = ConnLibCore_Service_MessageSend(socket, write.data(), sizeof(_CONN_STACK_SETMODE_REQ),
                                             read.data(), &responseLength, &status);
    if (r != 0) {
        CSLIB_LOG(CSLIB_AREA_SERVICE, DBG_LEVEL_ERROR,
                  "ConnLibCore_Service_MessageSend failed ServiceMode:%d , status:%ld", mode, r);
        return r;
    }
    if (status != CONN_STACK_STATUS_SUCCESS) {
        CSLIB_LOG(CSLIB_AREA_SERVICE, DBG_LEVEL_ERROR,
                  "SetMode Response failed. ServiceMode:%d, Receive Status:%u", mode, status);
        return ConnProtoMessageStatusToConnError(status);
    }
    CSLIB_LOG(CSLIB_AREA_SERVICE, DBG_LEVEL_NOTICE, "SetMode Response succeed. ServiceMode:%d", mode);
    return 0;
}
