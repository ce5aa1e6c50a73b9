// What the tunnel files share (connsvc_data.cpp, connsvc_data_tcp.cpp, connsvc_data_udp.cpp,
// connsvc_data_request.cpp): the hand-off to the dispatcher and to the phone's write queue, and
// the two directions of a connection, written once for TCP and UDP alike.
//
// Host to phone: bytes read from the host socket go to the phone as DATA messages; reading
// pauses while more than the high mark is on its way and resumes once the phone's DATA answers
// bring it down to the low mark. Phone to host: the phone's DATA requests wait in a per-connection
// send queue and go to the host socket in order on the dispatcher (a TCP socket takes what has
// queued up in one gathered write); each DATA is answered to the phone with a DATA response once
// its bytes are written.
//
// Each connection type provides, as overloads in this namespace: startReading, readOnce,
// sendNext and sendingMarks; the templates below call them.
#pragma once

#include <atomic>
#include <boost/asio/post.hpp>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "conn/conn_parser.h"
#include "conndaemon/connsvc_data.h"

namespace connsvc_data {

namespace asio = boost::asio;
using Buffer = std::shared_ptr<std::vector<std::uint8_t>>;

// Datagrams too large for one DATA message, dropped rather than cut.
inline std::atomic<std::uint32_t> UdpOversizeDropCount{0};
// Phone datagrams and connections refused because no client opened the port they name.
inline std::atomic<std::uint32_t> RefusedByPhoneCount{0};

inline void postIo(std::function<void()> f) {
    asio::post(Global.Service.IoService.IoContext, std::move(f));
}

// The phone's response handed to a request item's callback (a `const ConnMessageView*`, see
// Connsvc_USB_CallbackRespHandler) copied into its record; fields past its MessageLength read
// as zero.
template <class Record>
Record readMessage(const void* response) {
    return static_cast<const ConnMessageView*>(response)->Read<Record>();
}

inline CONN_CONFIGURATION config(const ConnsvcUsbDevicePtr& d) {
    return Connsvc_USB_GetConfiguration(d.get());
}

// The largest DATA message: it must fit the phone's buffer and one USB transfer.
inline int dataMessageMax(const ConnsvcUsbDevicePtr& d) {
    const CONN_CONFIGURATION c = config(d);
    return std::max<int>(static_cast<int>(CONN_STACK_DATA_HEAD_SIZE) + 1,
                         std::min(c.SocketBufferSize, c.UsbBufferSize));
}

// The largest DATA message a TCP read forms: a little below the transfer size, so that the
// short DATA answers queued beside it still fit its transfer instead of taking one of their own
// (a full-size message leaves no room, and every other transfer carried answers alone).
inline int tcpDataMessageMax(const ConnsvcUsbDevicePtr& d) {
    constexpr int kAnswersRoom = 8 * static_cast<int>(sizeof(_CONN_STACK_DATA_RESP));
    const int max = dataMessageMax(d);
    return max >= 4 * kAnswersRoom ? max - kAnswersRoom : max;
}

// A request to the phone waits in the device's list for its answer. A closing device has emptied
// that list for the last time: a request made then would never be answered nor removed, and its
// callback would keep the connection and the device alive for good. None is made for it (the
// state is checked again after the item is in the list, so a close racing with this is seen).
inline REQUEST_ITEM_PTR requestAwaitingAnswer(const ConnsvcUsbDevicePtr& d, std::uint32_t requestId) {
    if (d->DeviceState.load() == STRUCT_STATE_DYING)
        return {};
    REQUEST_ITEM_PTR item = ConnRequestItemAlloc(&d->RequestItemList, requestId);
    if (item && d->DeviceState.load() == STRUCT_STATE_DYING) {
        ConnRequestItemFree(&d->RequestItemList, item);
        return {};
    }
    return item;
}

// Adds a tunnel to its phone's list, or a connection to its tunnel's list, unless the phone is
// closing. The close marks the phone dying and then empties those lists for the last time, each
// under its own lock: a record added after that would hold the phone and be held by the list's
// owner for good. With the state read under the list's lock, either the close finds the record in
// the list or the record sees the close. False when the phone is closing (nothing was added).
template <class Record>
bool addUnlessClosing(const ConnsvcUsbDevicePtr& d, std::vector<std::shared_ptr<Record>>& list,
                      std::mutex& lock, const std::shared_ptr<Record>& record) {
    std::lock_guard g(lock);
    if (d->DeviceState.load() == STRUCT_STATE_DYING)
        return false;
    list.push_back(record);
    return true;
}

// Sends to the phone without ever waiting for room (dispatcher thread and reader thread alike).
long toPhone(const ConnsvcUsbDevicePtr& d, const void* message, std::size_t length,
             std::function<void(long)> done = nullptr);

// Dispatcher thread: closes a socket or acceptor, with a reset instead of an orderly end when
// `reset` is set (TCP sockets only).
template <class Socket>
void closeNow(Socket& s, bool reset) {
    boost::system::error_code ec;
    if (!s.is_open())
        return;
    if (reset) {
        if constexpr (std::is_same_v<Socket, asio::ip::tcp::socket>)
            s.set_option(asio::socket_base::linger(true, 0), ec);
    }
    s.cancel(ec);
    s.close(ec);
}

template <class Socket>
void closeOnDispatcher(const std::shared_ptr<Socket>& s, bool reset = false) {
    if (!s)
        return;
    postIo([s, reset] { closeNow(*s, reset); });
}

// Any thread: closes a TCP connection's host socket on the dispatcher, under the connection's
// send-queue lock (the phone's reader writes to that socket under it; see sendQueuePush).
void closeHostSocket(const ConnsvcTcpConnectionPtr& c, bool reset = false);

// ---- per-type pieces (connsvc_data_tcp.cpp, connsvc_data_udp.cpp) ----------------------------

struct SendingMarks {
    std::int32_t High = 0;
    std::int32_t Low = 0;
};

// Dispatcher thread: starts reading the host socket unless it is read already.
void startReading(const ConnsvcTcpConnectionPtr& c);
void startReading(const ConnsvcUdpConnectionPtr& c);
// Dispatcher thread: one read of the host socket into `buffer`, after its DATA head.
void readOnce(const ConnsvcTcpConnectionPtr& c, Buffer buffer);
void readOnce(const ConnsvcUdpConnectionPtr& c, Buffer buffer);
// Dispatcher thread: writes the next queued phone DATA to the host socket.
void sendNext(const ConnsvcTcpConnectionPtr& c);
void sendNext(const ConnsvcUdpConnectionPtr& c);
SendingMarks sendingMarks(const ConnsvcTcpConnectionPtr& c);
SendingMarks sendingMarks(const ConnsvcUdpConnectionPtr& c);

// ---- host to phone -------------------------------------------------------------------------

// A DATA response of the phone answers `r.RequestLength` bytes: they leave the sending count,
// and reading resumes once the count is down to the low mark. Whoever clears the pause flag
// restarts reading, exactly once.
template <class ConnPtr>
void resumeReadingAtLowMark(const ConnPtr& c, std::int32_t left) {
    const std::int32_t low = sendingMarks(c).Low;
    if (left > low)
        return;
    bool paused = true;
    if (c->bReadPause.compare_exchange_strong(paused, false)) {
        CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_DETAIL, "Read Start (%d/%d)", left, low);
        postIo([c] { startReading(c); });
    }
}

template <class ConnPtr>
std::int32_t usbBytesAnswered(const ConnPtr& c, const _CONN_STACK_DATA_RESP& r) {
    const auto n = static_cast<std::int32_t>(r.RequestLength);
    return c->UsbSendingBytes.fetch_sub(n) - n;
}

// After a DATA message went to the write queue: pause above the high mark, else read again.
template <class ConnPtr>
void afterQueued(const ConnPtr& c, Buffer buffer) {
    const SendingMarks marks = sendingMarks(c);
    if (c->UsbSendingBytes.load() > marks.High - dataMessageMax(c->UsbDevice)) {
        CSLOG(CONNSVC_AREA_DATA, DBG_LEVEL_DETAIL, "Read Stop (%d/%d)", c->UsbSendingBytes.load(),
              marks.High);
        c->bReading = false;
        c->bReadPause = true;
        // Responses may have drained meanwhile: whoever clears the pause resumes reading.
        if (c->UsbSendingBytes.load() <= marks.Low) {
            bool paused = true;
            if (c->bReadPause.compare_exchange_strong(paused, false))
                startReading(c);
        }
        return;
    }
    readOnce(c, std::move(buffer));
}

// Sends the DATA message of `length` bytes built at the start of `buffer` (request `rid`) and
// reads on once it is in the phone's write queue; `answered` handles the phone's response.
// False when no request item was free (nothing was sent).
template <class ConnPtr, class Answered>
bool dataToPhone(const ConnPtr& c, Buffer buffer, long rid, std::uint32_t length, Answered answered) {
    const auto& d = c->UsbDevice;
    REQUEST_ITEM_PTR item = ConnRequestItemAlloc(&d->RequestItemList, static_cast<std::uint32_t>(rid));
    if (!item)
        return false;
    ConnRequestItemSetCallback(
        item, [c, answered](void* m) -> long { return answered(c, readMessage<_CONN_STACK_DATA_RESP>(m)); });
    c->UsbSendingBytes += static_cast<std::int32_t>(length);
    d->BusyIO = true;
    std::uint8_t* msg = buffer->data();
    const long st = toPhone(d, msg, length, [c, buffer](long status) {
        if (status == 0) {
            afterQueued(c, buffer);
        } else {
            c->bReading = false;
        }
    });
    if (st == 0) {
        afterQueued(c, std::move(buffer));
    } else if (st < 0) {
        // The phone is going away: its reset closes this connection.
        c->bReading = false;
        ConnRequestItemFree(&d->RequestItemList, item);
    }
    // st == 1: the write queue is full; reading resumes once the message is in it.
    return true;
}

// ---- phone to host -------------------------------------------------------------------------

// The phone's DATA request `request` was written to the host socket (or failed with `ec`):
// the phone hears how it went.
void answerPhoneData(const ConnsvcUsbDevicePtr& d, const ConnsvcPhoneData& request,
                     const boost::system::error_code& ec);

// Caller holds the connection's send-queue lock, with nothing of it queued or on its way to the
// host socket: writes what the socket takes of `payload` at once, never waiting, and leaves the
// rest in `payload`. True when all of it was written.
bool writeNowLocked(const ConnsvcTcpConnectionPtr& c, std::vector<std::uint8_t>& payload);

// Any thread: hands one phone DATA to the host socket, after those before it. A TCP connection
// with nothing queued takes the bytes on the calling thread (the phone's reader) as far as its
// socket has room, and the phone hears of them from there: handing them to the dispatcher first
// cost a lone message one more thread switch on its way. What the socket does not take at once
// waits in the queue for the dispatcher, and so does everything behind it, in order.
template <class ConnPtr>
void sendQueuePush(const ConnPtr& c, ConnsvcPhoneData request) {
    bool start = false;
    bool written = false;
    {
        std::lock_guard g(c->SendQueueLock);
        if constexpr (std::is_same_v<ConnPtr, ConnsvcTcpConnectionPtr>) {
            if (!c->bSending && c->SendQueue.empty())
                written = writeNowLocked(c, request.Payload);
        }
        if (!written) {
            c->SendQueue.push_back(std::move(request));
            if (!c->bSending) {
                c->bSending = true;
                start = true;
            }
        }
    }
    if (written)
        answerPhoneData(c->UsbDevice, request, {});
    if (start)
        postIo([c] { sendNext(c); });
}

// Dispatcher thread: the next queued phone DATA, or null when the queue is empty; then the
// sender stops and `onEmpty` runs under the queue's lock.
template <class ConnPtr, class OnEmpty>
std::shared_ptr<ConnsvcPhoneData> sendQueuePop(const ConnPtr& c, OnEmpty onEmpty) {
    std::lock_guard g(c->SendQueueLock);
    if (c->SendQueue.empty()) {
        c->bSending = false;
        onEmpty();
        return nullptr;
    }
    auto owned = std::make_shared<ConnsvcPhoneData>(std::move(c->SendQueue.front()));
    c->SendQueue.pop_front();
    return owned;
}

// Dispatcher thread: the queued phone DATA, oldest first, up to about `maxBytes` of payload (at
// least one), to go to a stream socket in one gathered write; null when the queue is empty, as
// sendQueuePop.
template <class ConnPtr, class OnEmpty>
std::shared_ptr<std::vector<ConnsvcPhoneData>> sendQueuePopBatch(const ConnPtr& c, std::size_t maxBytes,
                                                                 OnEmpty onEmpty) {
    std::lock_guard g(c->SendQueueLock);
    if (c->SendQueue.empty()) {
        c->bSending = false;
        onEmpty();
        return nullptr;
    }
    auto batch = std::make_shared<std::vector<ConnsvcPhoneData>>();
    std::size_t bytes = 0;
    while (!c->SendQueue.empty() &&
           (batch->empty() || bytes + c->SendQueue.front().Payload.size() <= maxBytes)) {
        bytes += c->SendQueue.front().Payload.size();
        batch->push_back(std::move(c->SendQueue.front()));
        c->SendQueue.pop_front();
    }
    return batch;
}

// ---- shared by the request handlers --------------------------------------------------------

ConnsvcTcpConnectionPtr Connsvc_Data_Tcp_ConnectionNew(const ConnsvcUsbDevicePtr& d,
                                                       const ConnsvcTcpConfigPtr& cfg);
ConnsvcTcpConnectionPtr tcpConnectionFind(const ConnsvcTcpConfigPtr& cfg, std::uint32_t id);
void removeTcpConnection(const ConnsvcTcpConnectionPtr& c);
long Connsvc_Data_Tcp_Accept(const ConnsvcTcpConfigPtr& cfg);
long Connsvc_Data_Tcp_AcceptorNew(const ConnsvcTcpConfigPtr& cfg);
long Connsvc_Data_Tcp_Connect(const ConnsvcTcpConnectionPtr& c, std::int32_t* nwError);
void tcpCloseConfig(const ConnsvcTcpConfigPtr& cfg);

ConnsvcUdpConnectionPtr Connsvc_Data_Udp_ConnectionNew(const ConnsvcUsbDevicePtr& d,
                                                       const ConnsvcUdpConfigPtr& cfg, std::uint32_t port,
                                                       bool dynamic, long* status);
ConnsvcUdpConnectionPtr udpFindInConfig(const ConnsvcUdpConfigPtr& cfg, std::uint32_t port);
ConnsvcUdpConnectionPtr udpFindInDevice(const ConnsvcUsbDevicePtr& d, std::uint32_t port);
bool udpDestinationAllowed(const ConnsvcUdpConnectionPtr& c, std::uint16_t to);
void udpCloseConfig(const ConnsvcUdpConfigPtr& cfg);

}  // namespace connsvc_data
