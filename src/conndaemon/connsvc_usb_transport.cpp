// One phone's USB transport: its record, the write queue with its writer thread that batches
// whole messages into bulk-OUT transfers, and the read queue fed by two bulk-IN transfers with
// its reader thread that cuts whole messages and hands them to the dispatch.
//
// No completion blocks: a bulk-IN transfer whose bytes do not fit the read ring is parked with
// its data and the pipe is not read again for it until the reader has made room; producers on
// shared dispatchers queue behind the ring instead of waiting for room.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "conndaemon/connsvc_data.h"
#include "conndaemon/connsvc_usb.h"

namespace {

// Bulk-OUT transfers in flight per phone: enough to keep the pipe full, few enough that a slow
// pipe pushes back on the producers through the write ring.
constexpr int kMaxWritesInFlight = 8;
// The largest bulk-IN transfer a read completion hands on itself (see Connsvc_USB_OnRead).
constexpr std::size_t kMaxTransferHandledInCompletion = 2048;
// Messages waiting behind a full write ring for producers that must not block.
constexpr std::size_t kMaxPendingWriteBytes = 16u << 20;

void postToService(std::function<void()> work) {
    boost::asio::post(Global.Service.IoService.IoContext, std::move(work));
}

int currentUsbBufferSize(_CONNSVC_USB_DEVICE* device) {
    std::lock_guard lock(device->ConfigurationLock);
    return device->Configuration.UsbBufferSize;
}

// Whether `queued` bytes wait for a bulk-OUT completion instead of leaving now, with `writes`
// transfers out: less than a transfer's worth (`transferSize`) waits behind two or more, so that what comes
// while they are out leaves together in one transfer. A single transfer out holds nothing back.
bool waitsForCompletion(std::size_t queued, int writes, int transferSize) {
    return writes >= 2 && queued < static_cast<std::size_t>(transferSize);
}

// Whether a message may join the write queue: a message that cannot leave in one transfer
// would never leave it.
bool writableMessage(const ConnsvcUsbDevicePtr& device, const std::uint8_t* message, int length) {
    if (!device || !message || length <= 0)
        return false;
    const int transfer = currentUsbBufferSize(device.get());
    if (length > transfer) {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_ERROR,
              "Message of %d bytes exceeds the USB transfer size %d: dropped", length, transfer);
        return false;
    }
    return true;
}

int currentSocketBufferSize(_CONNSVC_USB_DEVICE* device) {
    std::lock_guard lock(device->ConfigurationLock);
    return device->Configuration.SocketBufferSize;
}

std::shared_ptr<ConnsvcUsbInterface> currentInterface(_CONNSVC_USB_DEVICE* device) {
    std::lock_guard lock(device->hDeviceLock);
    if (!device->hDevice)
        return nullptr;
    return device->hDevice->UsbInterface;
}

// Moves messages that wait behind the ring into it while they fit; their producers are told on
// the local server's dispatcher. Caller holds the write ring's lock.
void drainPendingWritesLocked(_CONNSVC_USB_DEVICE* device, std::vector<std::function<void(long)>>& done) {
    while (!device->UsbWritePending.empty()) {
        ConnsvcPendingWrite& w = device->UsbWritePending.front();
        if (!device->UsbWriteQueue.push(w.Message.data(), w.Message.size()))
            break;
        device->UsbWritePendingBytes -= w.Message.size();
        if (w.Done)
            done.push_back(std::move(w.Done));
        device->UsbWritePending.pop_front();
    }
}

void tellProducers(std::vector<std::function<void(long)>>& done, long status) {
    for (auto& d : done)
        postToService([d = std::move(d), status] { d(status); });
    done.clear();
}

using TransferBuffer = ConnsvcUsbInterface::Buffer;

// 0 while a read completion hands the phone's DATA on itself. The backends take a submission
// made inside their delivery without waiting, so the completion sends its answers itself; only a
// larger backlog (a stream to the phone behind them) is left in the write ring for the reader,
// which it wakes, so that the bus's own thread does not carry the stream. Kept in initialised
// thread-local data (see the build notes on mold).
thread_local int tOutsideReadCompletion = 1;
// The most bytes waiting in the write ring that a read completion sends itself.
constexpr std::size_t kMaxSentFromReadCompletion = 4096;

// Spare batch buffers kept per phone: one per transfer in flight and one being filled.
constexpr std::size_t kMaxSpareWriteBuffers = kMaxWritesInFlight + 1;

void Connsvc_USB_OnRead(ConnsvcUsbDevicePtr device, TransferBuffer buffer, int status,
                        std::size_t transferred);
void Connsvc_USB_OnSend(ConnsvcUsbDevicePtr device, TransferBuffer buffer, int status,
                        std::size_t transferred);

// Submits one bulk-IN transfer into `buffer`.
long Connsvc_USB_ReadSomeAsync(const ConnsvcUsbDevicePtr& device, TransferBuffer buffer) {
    auto itf = currentInterface(device.get());
    if (!itf) {
        CSLOG(CONNSVC_AREA_USBIO, DBG_LEVEL_NOTICE, "usb read abort: interface closed");
        return CONNSVC_ERROR_FAILED;
    }
    device->UsbReadCount++;
    const int st = itf->ReadPipeAsync(std::move(buffer),
                                      [device](int status, std::size_t transferred, TransferBuffer b) {
                                          Connsvc_USB_OnRead(device, std::move(b), status, transferred);
                                      });
    if (st != 0) {
        device->UsbReadCount--;
        CSLOG(CONNSVC_AREA_USBIO, DBG_LEVEL_ERROR, "ReadPipeAsync failed %d", st);
        return CONNSVC_ERROR_FAILED;
    }
    return 0;
}

// Submits the next read with `buffer`, or with a fresh one when the transfer size changed.
void resubmitRead(const ConnsvcUsbDevicePtr& device, TransferBuffer buffer) {
    if (device->DeviceState.load() == STRUCT_STATE_DYING)
        return;
    const int size = currentUsbBufferSize(device.get());
    if (static_cast<int>(buffer.size()) != size) {
        CSLOG(CONNSVC_AREA_USBIO, DBG_LEVEL_INFO, "update read buffer size %d", size);
        buffer.assign(static_cast<std::size_t>(size), 0);
    }
    Connsvc_USB_ReadSomeAsync(device, std::move(buffer));
}

void Connsvc_USB_OnRead(ConnsvcUsbDevicePtr device, TransferBuffer buffer, int status,
                        std::size_t transferred) {
    const int outstanding = --device->UsbReadCount;
    CSLOG(CONNSVC_AREA_USBIO, DBG_LEVEL_VERBOSE, "usb onread (%d/%zu) use_count %ld", outstanding,
          transferred, device.use_count());
    if (status != CONNSVC_USB_OK) {
        if (status == CONNSVC_USB_CANCELLED || status == CONNSVC_USB_NO_DEVICE) {
            CSLOG(CONNSVC_AREA_USBIO, DBG_LEVEL_INFO, "usb device handle closed.");
        } else {
            CSLOG(CONNSVC_AREA_USBIO, DBG_LEVEL_ERROR, "usb device handle closed. code : %d", status);
        }
        return;  // this transfer's cycle ends here
    }
    device->KeepAliveReceived = true;
    // A transfer whose bytes go to the ring leaves its buffer to the reader, which is woken for
    // the bytes anyway and reads the pipe again with it.
    //
    // A transfer of nothing but TCP DATA and DATA answers, with nothing before it in the ring and
    // the reader idle, is handled right here: the reader would only wake to do the same, one
    // thread switch later (most of a lone message's way back to its application). This
    // completion then also sends the answers and reads the pipe again, so that the reader sleeps
    // through the round trip. Only short transfers: a stream's large ones keep the backend's
    // thread free for the bus and go through the reader.
    const std::size_t maxMessage = static_cast<std::size_t>(currentSocketBufferSize(device.get()));
    const bool handleHere = transferred > 0 && transferred <= kMaxTransferHandledInCompletion &&
                            Connsvc_USB_MayHandleInCompletion(buffer.data(), transferred, maxMessage);
    bool parked = false;
    bool handling = false;
    {
        std::lock_guard lock(device->UsbReadQueueLock);
        if (transferred == 0) {
            device->UsbReadIdle.push_back(std::move(buffer));
        } else if (handleHere && !device->UsbReadHandling && device->UsbReadQueue.empty() &&
                   device->UsbReadParked.empty()) {
            device->UsbReadHandling = true;
            handling = true;
        } else if (!device->UsbReadParked.empty() || !device->UsbReadQueue.push(buffer.data(), transferred)) {
            // Bytes keep their order: once one transfer is parked, later ones queue behind it.
            ConnsvcParkedRead p;
            p.Buffer = std::move(buffer);
            p.Transferred = transferred;
            device->UsbReadParked.push_back(std::move(p));
            parked = true;
        } else {
            device->UsbReadIdle.push_back(std::move(buffer));
        }
    }
    bool wakeReader = true;
    if (handling) {
        tOutsideReadCompletion = 0;
        Connsvc_USB_HandleInCompletion(device, buffer.data(), transferred);
        tOutsideReadCompletion = 1;
        {
            std::lock_guard lock(device->UsbReadQueueLock);
            device->UsbReadHandling = false;
            // With nothing left to send or to cut, the reader has nothing to do: a wake would
            // only cost a thread switch.
            wakeReader = device->UsbWriteLeftForReader.load() || !device->UsbReadQueue.empty() ||
                         !device->UsbReadParked.empty();
        }
        // The pipe is read again from here too, and what this completion submitted leaves with
        // it: on the simulated bus in one write, so that the phone wakes once for both.
        resubmitRead(device, std::move(buffer));
    }
    if (wakeReader)
        ConnSvc_WakeupSignal(&device->UsbReadQueueEvent);
    if (parked)
        CSLOG(CONNSVC_AREA_USBIO, DBG_LEVEL_INFO,
              "read queue full: transfer of %zu bytes waits for the reader", transferred);
}

// Reader thread: reads the pipe again with the buffers whose bytes are in the ring, and moves
// parked transfers into the ring while they fit, reading the pipe again for each. Returns true
// when parked bytes were moved.
bool unparkReads(const ConnsvcUsbDevicePtr& device) {
    std::vector<TransferBuffer> resubmit;
    bool moved = false;
    {
        std::lock_guard lock(device->UsbReadQueueLock);
        resubmit.swap(device->UsbReadIdle);
        while (!device->UsbReadParked.empty()) {
            ConnsvcParkedRead& p = device->UsbReadParked.front();
            if (!device->UsbReadQueue.push(p.Buffer.data(), p.Transferred))
                break;
            resubmit.push_back(std::move(p.Buffer));
            device->UsbReadParked.pop_front();
            moved = true;
        }
    }
    for (auto& b : resubmit)
        resubmitRead(device, std::move(b));
    return moved;
}

void Connsvc_USB_OnSend(ConnsvcUsbDevicePtr device, TransferBuffer buffer, int status,
                        std::size_t transferred) {
    const std::size_t length = buffer.size();
    device->UsbWriteBytesDone += length;
    const int outstanding = --device->UsbWriteCount;
    bool queued = false;
    {
        std::lock_guard g(device->UsbWriteQueueLock);
        if (device->UsbWriteSpare.size() < kMaxSpareWriteBuffers)
            device->UsbWriteSpare.push_back(std::move(buffer));
        // Answers a read completion left for the reader are the reader's to send: it was woken
        // for them, and the writer would only race it there.
        queued = (!device->UsbWriteQueue.empty() && !device->UsbWriteLeftForReader.load()) ||
                 !device->UsbWritePending.empty();
    }
    CSLOG(CONNSVC_AREA_USBIO, DBG_LEVEL_VERBOSE, "usb onsend (trasferred %zu write count %d use_count %ld)",
          transferred, outstanding, device.use_count());
    // The writer holds small amounts back while a transfer is out: it looks again now, when
    // there is something to send (a later message wakes it itself).
    if (queued || device->bThreadsStop.load())
        ConnSvc_WakeupAllSignal(&device->UsbWriteQueueEvent);
    ConnSvc_WakeupAllSignal(&device->UsbWriteQueueAvailableEvent);
    if (status != CONNSVC_USB_OK) {
        // A failed bulk-OUT transfer loses its batch: worth a line whatever the cause.
        CSLOG(CONNSVC_AREA_USBIO, DBG_LEVEL_NOTICE, "usb closed. code : %d (%zu bytes lost)", status, length);
    } else {
        device->KeepAliveReceived = true;
    }
}

}  // namespace

_CONNSVC_USB_DEVICE::~_CONNSVC_USB_DEVICE() {
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "ConnSvc_USB_Device_Deleter %p", static_cast<void*>(this));
    if (UsbWriteThread.joinable())
        UsbWriteThread.detach();  // only if a creation path lost them
    if (UsbReadThread.joinable())
        UsbReadThread.detach();
}

CONN_CONFIGURATION Connsvc_USB_GetConfiguration(_CONNSVC_USB_DEVICE* device) {
    std::lock_guard lock(device->ConfigurationLock);
    return device->Configuration;
}

long Connsvc_USB_DeviceNew(std::string devName, ConnsvcUsbDevicePtr* device) {
    if (devName.empty()) {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_ERROR, "DevName length is 0");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    if (!device) {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_ERROR, "UsbDevice is NULL");
        return CONN_ERROR_INVALID_PARAMETER;
    }
    auto d = std::make_shared<_CONNSVC_USB_DEVICE>();
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "new %p", static_cast<void*>(d.get()));
    d->TcpConfigList.reserve(static_cast<std::size_t>(std::max(0, Global.Settings.TcpConnectionMaxCount)));
    d->UdpConfigList.reserve(static_cast<std::size_t>(std::max(0, Global.Settings.UdpConnectionMaxCount)));
    std::snprintf(d->DevName, sizeof d->DevName, "%s", devName.c_str());
    std::uint16_t vid = 0, pid = 0;
    std::uint8_t ifn = 0;
    Connsvc_USB_ParseDevName(devName, &vid, &pid, &d->LocationId, &ifn);
    std::snprintf(d->devicePath, sizeof d->devicePath, "%08x", d->LocationId);
    d->DeviceState = STRUCT_STATE_CREATED;
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "%p DeviceState %d", static_cast<void*>(d.get()),
          d->DeviceState.load());
    d->Id = static_cast<std::int32_t>(Global.Usb.DeviceId.fetch_add(1));
    Connsvc_USB_InitDefaultConfiguration(&d->Configuration);
    d->UsbWriteQueue.setCapacity(static_cast<std::size_t>(Global.Settings.UsbWriteQueueSize));
    d->UsbReadQueue.setCapacity(static_cast<std::size_t>(Global.Settings.UsbReadQueueSize));
    ConnRequestItemListInit(&d->RequestItemList, 1000);
    *device = std::move(d);
    return 0;
}

std::shared_ptr<_IOUSBInterfaceContext> Connsvc_USB_HandleOpen(std::string devName, long* /*error*/) {
    auto ctx = std::make_shared<_IOUSBInterfaceContext>();
    if (!Connsvc_USB_ParseDevName(devName, &ctx->VendorId, &ctx->ProductId, &ctx->LocationId,
                                  &ctx->InterfaceNumber)) {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_ERROR, "Invalid DevName %s", devName.c_str());
        return nullptr;
    }
    if (!Global.Usb.Host) {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_ERROR, "Connsvc_Usb_Util_GetUsbInterface failed");
        return nullptr;
    }
    ctx->UsbInterface = Global.Usb.Host->Open(ctx->LocationId, ctx->InterfaceNumber);
    if (!ctx->UsbInterface) {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_ERROR, "Connsvc_Usb_Util_GetUsbInterface failed");
        return nullptr;
    }
    ctx->PipeRefOut = 1;
    ctx->PipeRefIn = 2;
    return ctx;
}

void Connsvc_USB_HandleClose(std::shared_ptr<_IOUSBInterfaceContext>& handle) {
    if (!handle) {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "hDevice is NULL");
        return;
    }
    if (handle->UsbInterface)
        handle->UsbInterface->Close();
    handle.reset();
}

long Connsvc_USB_HandleReopen(ConnsvcUsbDevicePtr device) {
    std::shared_ptr<_IOUSBInterfaceContext> old;
    {
        std::lock_guard lock(device->hDeviceLock);
        old = std::move(device->hDevice);
    }
    Connsvc_USB_HandleClose(old);
    auto fresh = Connsvc_USB_HandleOpen(device->DevName, nullptr);
    if (!fresh) {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_ERROR, "Connsvc_USB_HandleOpen fail. connError %ld",
              CONNSVC_ERROR_FAILED);
        return CONNSVC_ERROR_FAILED;
    }
    {
        std::lock_guard lock(device->hDeviceLock);
        device->hDevice = std::move(fresh);
    }
    Connsvc_USB_ReadPacket(device);
    return 0;
}

long Connsvc_USB_QueuePush(_CONNSVC_USB_DEVICE* device, ConnsvcByteRing& ring, std::mutex& lock,
                           const std::uint8_t* data, int length) {
    if (device->DeviceState.load() == STRUCT_STATE_DYING) {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_NOTICE, "UsbDevice is dying.(%d)", length);
        return CONNSVC_ERROR_FAILED;
    }
    std::lock_guard g(lock);
    if (!ring.push(data, static_cast<std::size_t>(length))) {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_DETAIL, "Queue is full(%zu/%zu)", ring.Size, ring.capacity());
        return CONNSVC_ERROR_QUEUE_FULL;
    }
    return 0;
}

long Connsvc_USB_QueuePullMsg(_CONNSVC_USB_DEVICE* /*device*/, ConnsvcByteRing& ring, std::mutex& lock,
                              std::uint8_t* buffer, int bufferLength, int* messageLength) {
    if (bufferLength <= 0) {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_ERROR, "BufferLength is negative(%d)", bufferLength);
        return CONN_ERROR_NO_MEMORY;
    }
    if (bufferLength < 12) {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_ERROR, "BufferLength is too short(%d)", bufferLength);
        return CONN_ERROR_NO_MEMORY;
    }
    std::lock_guard g(lock);
    int len = 0;
    const long st = ConnsvcRingPullMsg(ring, buffer, bufferLength, &len);
    if (messageLength)
        *messageLength = len;
    if (st == kConnsvcQueueBufferShort) {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_DETAIL,
              "BufferLength is short(buflen is %d but messageLength is %d)", bufferLength, len);
    } else if (st == 0) {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_VERBOSE, "PullMsg is OK(%d):Queue(%zu/%zu)", len, ring.Size,
              ring.capacity());
    }
    return st;
}

void Connsvc_USB_QueueClear(_CONNSVC_USB_DEVICE* /*device*/, ConnsvcByteRing& ring, std::mutex& lock) {
    std::lock_guard g(lock);
    ring.clear();
}

namespace {

enum class BatchResult { Sent, Empty, Busy };

// Pulls the next batch of whole messages from the write ring and submits it. Caller holds the
// phone's UsbWriteSendLock, so that batches reach the pipe in the order they were pulled.
BatchResult sendNextBatchLocked(const ConnsvcUsbDevicePtr& device,
                                std::vector<std::function<void(long)>>& done) {
    if (device->UsbWriteCount.load() >= kMaxWritesInFlight) {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_VERBOSE, "USB busy2. (writecount %d)",
              device->UsbWriteCount.load());
        return BatchResult::Busy;
    }
    const int size = currentUsbBufferSize(device.get());
    std::vector<std::uint8_t> batch;
    int total = 0;
    long last = 0;
    bool more = false;
    {
        std::lock_guard g(device->UsbWriteQueueLock);
        if (!device->UsbWriteSpare.empty()) {
            batch = std::move(device->UsbWriteSpare.back());
            device->UsbWriteSpare.pop_back();
        }
        // Room for a whole transfer and the filler byte; a reused buffer is only grown.
        batch.resize(static_cast<std::size_t>(size) + 1);
        drainPendingWritesLocked(device.get(), done);
        for (;;) {
            int len = 0;
            last = ConnsvcRingPullMsg(device->UsbWriteQueue, batch.data() + total, size - total, &len);
            if (last == 0) {
                total += len;
                continue;
            }
            if (last == kConnsvcQueueBufferShort && total == 0) {
                // Larger than a whole transfer: it could never leave; drop it.
                CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_ERROR,
                      "message of %d bytes exceeds the transfer size %d: dropped", len, size);
                device->UsbWriteQueue.drop(static_cast<std::size_t>(len));
                continue;
            }
            break;
        }
        // Messages that waited behind the ring take the room just made.
        drainPendingWritesLocked(device.get(), done);
        more = !device->UsbWriteQueue.empty();
        if (total == 0 && device->UsbWriteSpare.size() < kMaxSpareWriteBuffers)
            device->UsbWriteSpare.push_back(std::move(batch));
    }
    tellProducers(done, 0);
    ConnSvc_WakeupAllSignal(&device->UsbWriteQueueAvailableEvent);
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_VERBOSE, "QueuePullMsg loop break(total bytes %d connerror %ld", total,
          last);
    if (total > 0) {
        int packet = device->UsbBulkOutMaxPacketSize;
        const int sent = ConnsvcBatchAvoidZlp(batch.data(), total, packet);
        if (sent != total)
            CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_VERBOSE, "avoid ZLP. send byte = (%d) + add dummy byte", total);
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_VERBOSE, "usb send bytes=%d write count %d", sent,
              device->UsbWriteCount.load());
        batch.resize(static_cast<std::size_t>(sent));
        Connsvc_USB_SendAsync(device, std::move(batch));
        return BatchResult::Sent;
    }
    if (more)
        return BatchResult::Sent;  // only oversized messages were dropped: look again
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_VERBOSE, "Write Queue Empty : %ld", last);
    return BatchResult::Empty;
}

// After a message went into the write ring: into a pipe with room the caller submits what the
// ring holds itself instead of waking the writer thread, which would only carry the bytes on to
// the same submission one thread switch later (the larger part of a lone small message's round
// trip on a busy machine). One transfer out does not hold a small message back: it is usually
// the answer to the phone's last message, still out when the next message comes. With more
// out, small amounts wait for a completion, as the writer has them wait, so that a stream of
// datagrams leaves batched instead of one transfer each: the completion wakes the writer for
// them. A full pipe, or a send already under way on another thread, leaves it to the writer.
void sendQueuedMessage(const ConnsvcUsbDevicePtr& device) {
    std::size_t waiting = 0;
    {
        std::lock_guard g(device->UsbWriteQueueLock);
        waiting = device->UsbWriteQueue.Size + device->UsbWritePendingBytes;
    }
    if (!tOutsideReadCompletion && waiting > kMaxSentFromReadCompletion) {
        device->UsbWriteLeftForReader = true;  // a read completion: the reader it wakes sends it
        return;
    }
    // Read after the message is in: a completion that has not yet counted itself down will see
    // the message when it looks, and wake the writer for it.
    const int writes = device->UsbWriteCount.load();
    if (waitsForCompletion(waiting, writes, currentUsbBufferSize(device.get())))
        return;
    // Without an open pipe the message stays queued for the writer, as before the pipe opens.
    if (writes < kMaxWritesInFlight && !device->bThreadsStop.load() && currentInterface(device.get())) {
        std::unique_lock send(device->UsbWriteSendLock, std::try_to_lock);
        if (send.owns_lock()) {
            std::vector<std::function<void(long)>> done;
            sendNextBatchLocked(device, done);
            send.unlock();
            bool queued = false;
            {
                std::lock_guard g(device->UsbWriteQueueLock);
                queued = !device->UsbWriteQueue.empty() || !device->UsbWritePending.empty();
            }
            if (!queued)
                return;
        }
    }
    ConnSvc_WakeupSignal(&device->UsbWriteQueueEvent);
}

}  // namespace

long Connsvc_USB_WriteQueuePushWait(const ConnsvcUsbDevicePtr& device, const std::uint8_t* message,
                                    int length) {
    if (!writableMessage(device, message, length))
        return CONN_ERROR_INVALID_PARAMETER;
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_VERBOSE, "call WriteQueuePushWait len %d", length);
    for (;;) {
        const long st = Connsvc_USB_QueuePush(device.get(), device->UsbWriteQueue, device->UsbWriteQueueLock,
                                              message, length);
        if (st == 0) {
            sendQueuedMessage(device);
            return 0;
        }
        if (st != CONNSVC_ERROR_QUEUE_FULL) {
            CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_NOTICE, "Queue push fail (%d/%d)", length,
                  static_cast<int>(st));
            return st;
        }
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_DETAIL, "Queue push full and wait (%d)", length);
        ConnSvc_WakeupSignal(&device->UsbWriteQueueEvent);
        ConnSvc_WaitSignal(&device->UsbWriteQueueAvailableEvent);
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_DETAIL, "Queue available (%d)", length);
    }
}

long Connsvc_USB_WriteQueuePushAsync(const ConnsvcUsbDevicePtr& device, const std::uint8_t* message,
                                     int length, std::function<void(long status)> done) {
    if (!writableMessage(device, message, length))
        return CONN_ERROR_INVALID_PARAMETER;
    if (device->DeviceState.load() == STRUCT_STATE_DYING) {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_NOTICE, "UsbDevice is dying.(%d)", length);
        return CONNSVC_ERROR_FAILED;
    }
    {
        std::lock_guard g(device->UsbWriteQueueLock);
        if (device->UsbWritePending.empty() &&
            device->UsbWriteQueue.push(message, static_cast<std::size_t>(length))) {
            // queued at once
        } else {
            if (device->UsbWritePendingBytes + static_cast<std::size_t>(length) > kMaxPendingWriteBytes) {
                CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_ERROR,
                      "Queue push fail (%d/%ld): too much waits for the phone", length,
                      CONNSVC_ERROR_QUEUE_FULL);
                return CONNSVC_ERROR_QUEUE_FULL;
            }
            ConnsvcPendingWrite w;
            w.Message.assign(message, message + length);
            w.Done = std::move(done);
            device->UsbWritePendingBytes += static_cast<std::size_t>(length);
            device->UsbWritePending.push_back(std::move(w));
            ConnSvc_WakeupSignal(&device->UsbWriteQueueEvent);
            return 1;
        }
    }
    sendQueuedMessage(device);
    return 0;
}

void Connsvc_USB_SendAsync(const ConnsvcUsbDevicePtr& device, std::vector<std::uint8_t> batch) {
    auto itf = currentInterface(device.get());
    if (!itf) {
        CSLOG(CONNSVC_AREA_USBIO, DBG_LEVEL_NOTICE, "usb send abort");
        return;
    }
    const int count = ++device->UsbWriteCount;
    device->UsbWriteBytes += static_cast<std::uint64_t>(batch.size());
    CSLOG(CONNSVC_AREA_USBIO, DBG_LEVEL_VERBOSE, "usb send (write count %d)", count);
    const int st =
        itf->WritePipeAsync(std::move(batch), [device](int status, std::size_t n, TransferBuffer b) {
            Connsvc_USB_OnSend(device, std::move(b), status, n);
        });
    if (st != 0) {
        CSLOG(CONNSVC_AREA_USBIO, DBG_LEVEL_ERROR, "WritePipeAsync failed %d", st);
        device->UsbWriteCount--;
    }
}

void Connsvc_USB_WriteThread(ConnsvcUsbDevicePtr device) {
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "start");
    std::vector<std::function<void(long)>> done;
    for (;;) {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_VERBOSE, "write thread go to sleep(%p)",
              static_cast<void*>(device.get()));
        ConnSvc_WaitSignal(&device->UsbWriteQueueEvent);
        if (device->bThreadsStop.load())
            break;
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_VERBOSE, "write thread wake up");
        const int bufferSize = currentUsbBufferSize(device.get());
        {
            std::lock_guard g(device->UsbWriteQueueLock);
            const std::size_t queued = device->UsbWriteQueue.Size + device->UsbWritePendingBytes;
            const int writes = device->UsbWriteCount.load();
            if (waitsForCompletion(queued, writes, bufferSize)) {
                // Small amounts wait for the outstanding transfer, so that they leave batched.
                CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_VERBOSE, "USB busy1. (writecount %d queue %zu)", writes,
                      queued);
                continue;
            }
        }
        std::lock_guard send(device->UsbWriteSendLock);
        while (!device->bThreadsStop.load() && sendNextBatchLocked(device, done) == BatchResult::Sent) {
        }
    }
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "interrupted");
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "ends");
}

void Connsvc_USB_ReadThread(ConnsvcUsbDevicePtr device) {
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "start");
    int bufferSize = currentSocketBufferSize(device.get());
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(bufferSize));
    for (;;) {
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_VERBOSE, "readthread go to sleep");
        ConnSvc_WaitSignal(&device->UsbReadQueueEvent);
        if (device->bThreadsStop.load())
            break;
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_VERBOSE, "readthread wakeup");
        // Answers that a read completion queued without sending. Taken over before they are sent,
        // so that a bulk-OUT completion from now on wakes the writer for what is held back.
        if (device->UsbWriteLeftForReader.exchange(false))
            sendQueuedMessage(device);
        {
            std::lock_guard g(device->UsbReadQueueLock);
            if (device->UsbReadHandling)
                continue;  // a completion hands DATA on: it wakes this thread once it is done
            device->UsbReadHandling = true;
        }
        // A pipe with no read left in flight is read again before the messages are handled, so
        // that it keeps taking the phone's bytes meanwhile; with one still in flight, a message's
        // way to its tunnel comes first and the pipe is read again right after it.
        if (device->UsbReadCount.load() == 0)
            unparkReads(device);
        for (;;) {
            if (device->bThreadsStop.load())
                break;
            const int want = currentSocketBufferSize(device.get());
            if (want != bufferSize) {
                bufferSize = want;
                buffer.assign(static_cast<std::size_t>(bufferSize), 0);
            }
            int len = 0;
            const long st =
                Connsvc_USB_QueuePullMsg(device.get(), device->UsbReadQueue, device->UsbReadQueueLock,
                                         buffer.data(), bufferSize, &len);
            if (st == 0) {
                CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_VERBOSE, "read bytes %d", len);
                Connsvc_USB_OnReadPost(device, buffer.data(), len);
                unparkReads(device);
                continue;
            }
            if (st == kConnsvcQueueBufferShort) {
                // Longer than any message the phone may send (or a bogus length): it cannot be
                // taken whole, so skip its signature and resynchronise on what follows.
                CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_ERROR,
                      "message of %d bytes from the phone exceeds %d: dropped", len, bufferSize);
                std::lock_guard g(device->UsbReadQueueLock);
                device->UsbReadQueue.drop(1);
                continue;
            }
            if (unparkReads(device))
                continue;
            CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_VERBOSE, "Read Queue Empty : %ld", st);
            ConnSvc_WakeupAllSignal(&device->UsbReadQueueAvailableEvent);
            break;
        }
        std::lock_guard g(device->UsbReadQueueLock);
        device->UsbReadHandling = false;
    }
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "interrupted");
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "ends");
}

void Connsvc_USB_StartThreads(const ConnsvcUsbDevicePtr& device) {
    device->bThreadsStop = false;
    device->UsbWriteThread = std::thread(Connsvc_USB_WriteThread, device);
    device->UsbReadThread = std::thread(Connsvc_USB_ReadThread, device);
}

void Connsvc_USB_StopThreads(const ConnsvcUsbDevicePtr& device) {
    device->bThreadsStop = true;
    ConnSvc_WakeupAllSignal(&device->UsbWriteQueueEvent);
    ConnSvc_WakeupAllSignal(&device->UsbReadQueueEvent);
    const auto self = std::this_thread::get_id();
    for (std::thread* t : {&device->UsbWriteThread, &device->UsbReadThread}) {
        if (!t->joinable())
            continue;
        if (t->get_id() == self) {
            t->detach();  // closing from the phone's own thread: it ends when the handler returns
        } else {
            t->join();
        }
    }
}

long Connsvc_USB_ReadSomeAsyncOnce(const ConnsvcUsbDevicePtr& device, int count) {
    {
        std::lock_guard g(device->ReadingLock);
        if (device->bReading.load()) {
            CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "already Reading");
            return 0;
        }
        device->bReading = 1;
        CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "run Reading");
    }
    const int size = currentUsbBufferSize(device.get());
    for (int i = 0; i < count; ++i)
        Connsvc_USB_ReadSomeAsync(device, TransferBuffer(static_cast<std::size_t>(size)));
    return 0;
}

long Connsvc_USB_ReadPacket(const ConnsvcUsbDevicePtr& device) {
    return Connsvc_USB_ReadSomeAsync(device,
                                     TransferBuffer(static_cast<std::size_t>(Global.Settings.UsbBufferSize)));
}

void Connsvc_USB_ApplyQueueCapacities(const ConnsvcUsbDevicePtr& device) {
    const CONN_CONFIGURATION c = Connsvc_USB_GetConfiguration(device.get());
    {
        std::lock_guard g(device->UsbWriteQueueLock);
        device->UsbWriteQueue.setCapacity(static_cast<std::size_t>(c.UsbWriteQueueSize));
    }
    {
        std::lock_guard g(device->UsbReadQueueLock);
        device->UsbReadQueue.setCapacity(static_cast<std::size_t>(c.UsbReadQueueSize));
    }
}

void Connsvc_USB_DeviceReset(const ConnsvcUsbDevicePtr& device) {
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_NOTICE, "Device Reset Start");
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "Tcp Config Cleanup");
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "Udp Config Cleanup");
    Connsvc_Data_DeviceCleanup(device);
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "Write Queue Cleanup");
    std::vector<std::function<void(long)>> refused;
    {
        std::lock_guard g(device->UsbWriteQueueLock);
        device->UsbWriteQueue.clear();
        for (auto& w : device->UsbWritePending)
            if (w.Done)
                refused.push_back(std::move(w.Done));
        device->UsbWritePending.clear();
        device->UsbWritePendingBytes = 0;
    }
    tellProducers(refused, CONNSVC_ERROR_FAILED);
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "Read Queue Cleanup");
    std::vector<TransferBuffer> idle;
    {
        std::lock_guard g(device->UsbReadQueueLock);
        device->UsbReadQueue.clear();
        // The parked bytes belong to the session that ends; the transfers read the pipe again.
        for (auto& p : device->UsbReadParked)
            idle.push_back(std::move(p.Buffer));
        device->UsbReadParked.clear();
        for (auto& b : device->UsbReadIdle)
            idle.push_back(std::move(b));
        device->UsbReadIdle.clear();
    }
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "Keepalive Cleanup");
    Connsvc_USB_KeepAliveCancel(device);
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "RequestItem Cleanup");
    ConnRequestItemListCleanup(&device->RequestItemList);
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "Return Configuration to initialize value");
    {
        std::lock_guard g(device->ConfigurationLock);
        Connsvc_USB_InitDefaultConfiguration(&device->Configuration);
    }
    Connsvc_USB_ApplyQueueCapacities(device);
    ConnSvc_WakeupAllSignal(&device->UsbWriteQueueAvailableEvent);
    ConnSvc_WakeupAllSignal(&device->UsbReadQueueAvailableEvent);
    for (auto& b : idle)
        resubmitRead(device, std::move(b));
}

void Connsvc_USB_DeviceClose(const ConnsvcUsbDevicePtr& device) {
    device->DeviceState = STRUCT_STATE_DYING;
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_NOTICE, "%p DeviceState %d use_count %ld",
          static_cast<void*>(device.get()), device->DeviceState.load(), device.use_count());
    {
        std::lock_guard g(Global.Usb.UsbDeviceListLock);
        Connsvc_USB_DeviceRemove(device);
    }
    ConnSvc_WakeupAllSignal(&device->UsbWriteQueueAvailableEvent);
    ConnSvc_WakeupAllSignal(&device->UsbReadQueueAvailableEvent);
    Connsvc_USB_StopThreads(device);
    Connsvc_USB_DeviceReset(device);
    std::shared_ptr<_IOUSBInterfaceContext> handle;
    {
        std::lock_guard g(device->hDeviceLock);
        handle = std::move(device->hDevice);
    }
    Connsvc_USB_HandleClose(handle);
    CSLOG(CONNSVC_AREA_USB, DBG_LEVEL_INFO, "usbdevice use_count %ld", device.use_count());
}
