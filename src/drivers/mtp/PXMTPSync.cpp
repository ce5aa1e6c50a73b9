// Plain USB transfers on the caller's thread: synchronous writes and raw reads, the two still
// image class requests (Get Device Status, Cancel Request), sending a cancellation and draining
// what the phone still sends on bulk-IN.
#include <chrono>
#include <cstring>
#include <thread>

#include "drivers/mtp/PXMTP.h"
#include "drivers/mtp/PXMTPLog.h"

namespace mtp {

using namespace kit;

namespace {

constexpr uint8_t kRequestCancel = 0x64;
constexpr uint8_t kRequestGetDeviceStatus = 0x67;
constexpr uint32_t kDeviceStatusNoDataMs = 4000;
constexpr uint32_t kDeviceStatusCompletionMs = 3000;
constexpr uint32_t kFlushTimeoutMs = 1000;
constexpr uint32_t kFlushBufferSize = 0x40000;
// Recovering a broken data phase: status reads while the phone says it is busy, and the port
// reset of a phone that does not become ready.
constexpr int kRecoverStatusReads = 50;
constexpr uint32_t kRecoverBusyMs = 20;
constexpr unsigned kRecoverResetMs = 5000;

}  // namespace

IOReturn com_torvane_driver_PXMTP::Write(const uint8_t* buffer, uint32_t size) {
    PXLOG_VERB("Enter");
    if (offline()) {
        return kIOReturnNoDevice;
    }
    if (!buffer) {
        PXLOG_ERRO("_pBuffer is NULL");
        return kIOReturnBadArgument;
    }
    if (size == 0) {
        PXLOG_ERRO("_Size is 0");
        return kIOReturnBadArgument;
    }
    std::vector<uint8_t> data(buffer, buffer + size);
    PXHEXDUMP("BLK OUT", buffer, size);
    uint32_t written = 0;
    IOReturn st = fOutPipe->transferSync(data, size, boundOf(fTransferTimeout), &written);
    if (st != kIOReturnSuccess) {
        PXLOG_ERRO("Write F %x", st);
        if (st != kIOReturnAborted && CheckPipe(fOutPipe, true) == kIOReturnSuccess) {
            PXLOG_ERRO("WRT Again");
            st = fOutPipe->transferSync(data, size, boundOf(fTransferTimeout), &written);
            if (st != kIOReturnSuccess) {
                PXLOG_ERRO("Write F %x, Agained", st);
            }
        }
    }
    if (st != kIOReturnSuccess) {
        PXLOG_ERRO("-- kRet : 0x%08x", st);
    }
    return st;
}

IOReturn com_torvane_driver_PXMTP::WriteZLP() {
    PXLOG_VERB("Enter");
    if (offline()) {
        return kIOReturnNoDevice;
    }
    std::vector<uint8_t> empty;
    uint32_t written = 0;
    IOReturn st = fOutPipe->transferSync(empty, 0, boundOf(fTransferTimeout), &written);
    if (st != kIOReturnSuccess) {
        PXLOG_ERRO("Wrt ZLP F %x", st);
    } else {
        PXLOG_INFO("Wrt ZLP");
    }
    return st;
}

IOReturn com_torvane_driver_PXMTP::Read(uint8_t* buffer, uint32_t size, uint32_t* read) {
    PXLOG_VERB("Enter");
    if (!buffer) {
        PXLOG_ERRO("_pBuffer is NULL");
        return kIOReturnBadArgument;
    }
    if (size == 0) {
        PXLOG_ERRO("_Size is 0");
        return kIOReturnBadArgument;
    }
    if (!read) {
        PXLOG_ERRO("_pRead is NULL");
        return kIOReturnBadArgument;
    }
    *read = 0;
    // The raw read goes through the IN pool buffer, so it asks for at most that much.
    const uint32_t ask = std::min(size, kPoolBufferSize);
    std::vector<uint8_t> data;
    uint32_t n = 0;
    IOReturn st = kPXMTPReadRepeat;
    for (int attempt = 0; attempt < 4; ++attempt) {
        n = 0;
        IOReturn s = fInPipe->transferSync(data, ask, boundOf(fTransferTimeout), &n);
        if (s == kIOReturnAborted) {
            st = s;
            break;
        }
        if (s != kIOReturnSuccess) {
            CheckPipe(fInPipe, true);
            uint16_t code = kResponseOK;
            // A time-out after which the phone answers its status brought what it brought; with
            // nothing it is still an attempt to repeat, not a success of no bytes.
            if (s == kIOUSBTransactionTimeout && n > 0 && GetDeviceSts(&code) == kIOReturnSuccess) {
                st = kIOReturnSuccess;
            } else {
                st = kPXMTPReadRepeat;
            }
        } else {
            st = n == 0 ? kPXMTPReadRepeat : kIOReturnSuccess;
        }
        if (offline()) {
            st = kIOReturnNoDevice;
            break;
        }
        if (st != kPXMTPReadRepeat) {
            break;
        }
    }
    if (st == kIOReturnSuccess) {
        if (n > size) {
            PXLOG_ERRO("Exp %x Out %x", size, n);
            st = kIOReturnNoSpace;
        } else {
            *read = n;
            std::memcpy(buffer, data.data(), n);
            PXHEXDUMP("BLK IN", buffer, n);
            return kIOReturnSuccess;
        }
    }
    *read = 0;
    PXLOG_ERRO("-- kRet : 0x%08x", st);
    return st;
}

IOReturn com_torvane_driver_PXMTP::classRequest(uint8_t requestType, uint8_t request,
                                                std::vector<uint8_t>& data, uint32_t timeoutMs) {
    if (!fDataInterface) {
        return kIOReturnNoDevice;
    }
    usb::UsbSetup setup;
    setup.bmRequestType = requestType;
    setup.bRequest = request;
    setup.wValue = 0;
    setup.wIndex = 0;
    setup.wLength = uint16_t(data.size());
    return fDataInterface->deviceRequest(setup, data, timeoutMs);
}

IOReturn com_torvane_driver_PXMTP::GetDeviceSts(uint16_t* code) {
    PXLOG_VERB("Enter");
    std::vector<uint8_t> reply(36, 0);
    IOReturn st =
        classRequest(0xA1, kRequestGetDeviceStatus, reply, kDeviceStatusNoDataMs + kDeviceStatusCompletionMs);
    if (st != kIOReturnSuccess) {
        PXLOG_ERRO("error getting device status. err=0x%x", st);
        return st;
    }
    if (reply.size() < 4 || uint16_t(reply[0] | reply[1] << 8) <= 3) {
        PXLOG_ERRO("Failed to get response code (from control)");
        return kIOReturnIOError;
    }
    *code = uint16_t(reply[2] | reply[3] << 8);
    PXLOG_ERRO("RESP %x", *code);
    return kIOReturnSuccess;
}

IOReturn com_torvane_driver_PXMTP::ReadControl(uint16_t* code) {
    PXLOG_VERB("Enter");
    std::vector<uint8_t> reply(36, 0);
    IOReturn st = classRequest(0xA1, kRequestGetDeviceStatus, reply, boundOf(kTransferTimeoutForever));
    if (st != kIOReturnSuccess) {
        PXLOG_ERRO("Wrt CONTROL REQ F %x", st);
        PXLOG_ERRO("-- kRet : 0x%08x", st);
        return st;
    }
    if (reply.size() < 4 || uint16_t(reply[0] | reply[1] << 8) <= 3) {
        PXLOG_ERRO("Invalid Size %x", reply.size() >= 2 ? unsigned(reply[0] | reply[1] << 8) : 0u);
        PXLOG_ERRO("-- kRet : 0x%08x", kIOReturnIOError);
        return kIOReturnIOError;
    }
    *code = uint16_t(reply[2] | reply[3] << 8);
    return kIOReturnSuccess;
}

IOReturn com_torvane_driver_PXMTP::WriteCancel(const uint8_t* data, uint32_t length) {
    PXLOG_VERB("Enter");
    if (length != 6 || !data) {
        PXLOG_ERRO("Size must 6 but %x", length);
        return kIOReturnBadArgument;
    }
    std::vector<uint8_t> bytes(data, data + 6);
    IOReturn st = classRequest(0x21, kRequestCancel, bytes, boundOf(kTransferTimeoutForever));
    if (st != kIOReturnSuccess) {
        // The caller reads the device status next; a cancellation the phone never got is
        // still a failure of this call.
        PXLOG_ERRO("Wrt CONTROL REQ F %x", st);
    }
    return st;
}

IOReturn com_torvane_driver_PXMTP::MTP_SendEvent(uint32_t transactionID) {
    PXLOG_VERB("Enter");
    if (fNumParams > 3) {
        fNumParams = 3;
    }
    _USB_MTP_COMMAND container{};
    container.header = {uint32_t(kHeaderSize + 4 * fNumParams), kContainerEvent, fOpCode, transactionID};
    for (uint32_t i = 0; i < fNumParams; ++i) {
        container.params[i] = fParams[i];
    }
    const auto bytes = encodeCommand(container, fNumParams);
    IOReturn st = WriteCancel(bytes.data() + 6, uint32_t(bytes.size() - 6));
    if (st == kIOReturnSuccess) {
        fLastOpCode = fOpCode;
        fLastTransactionID = transactionID;
        fHeaderPending = false;
    } else {
        PXLOG_VERB("Write failed for USB Event");
        PXLOG_ERRO("-- kRet : 0x%08x", st);
    }
    return st;
}

IOReturn com_torvane_driver_PXMTP::MTP_ExecuteSendEvent() {
    IOReturn st = MTP_SendEvent(fLastTransactionID);
    if (st == kIOReturnSuccess) {
        PXLOG_VERB("Success");
    }
    return st;
}

IOReturn com_torvane_driver_PXMTP::FlushDeviceBuffer() {
    PXLOG_VERB("Enter");
    std::vector<uint8_t> data;
    for (;;) {
        uint32_t n = 0;
        IOReturn st = fInPipe->transferSync(data, kFlushBufferSize, kFlushTimeoutMs, &n);
        if (st != kIOReturnSuccess) {
            PXLOG_ERRO("Read F %x", st);
            return st;
        }
        if (offline()) {
            return kIOReturnNoDevice;
        }
        if (n < kFlushBufferSize) {
            break;
        }
    }
    uint32_t n = 0;
    if (fInPipe->transferSync(data, kFlushBufferSize, kFlushTimeoutMs, &n) != kIOReturnSuccess) {
        PXLOG_ERRO("No More Dump while Cancel");
    }
    return kIOReturnSuccess;
}

IOReturn com_torvane_driver_PXMTP::FlushDeviceBufferAsync() {
    PXLOG_VERB("Enter");
    ClearQueue(fRxQueue);
    uint64_t total = 0;
    for (;;) {
        if (offline()) {
            PXLOG_WARN("TERM %d, STP %d", int(fTerminated.load()), int(fStopping.load()));
            return kIOReturnNoDevice;
        }
        uint32_t n = 0;
        IOReturn st = inGate([&] { return InPipeSyncRead(&n); }, __func__);
        if (st == kIOUSBTransactionTimeout) {
            PXLOG_ERRO("DRAIN DEV BUF END");
            CheckPipe(fInPipe, true);
            return st;
        }
        if (st != kIOReturnSuccess) {
            CheckPipe(fInPipe, false);
            PXLOG_ERRO("RD BKINP F 0x%08x", st);
            return st;
        }
        if (inGate([&] { return CompareToPipeMDPLength(n); }, __func__) == kIOReturnSuccess) {
            total += n;
            if (total < kDrainLimitBytes) {
                continue;
            }
            return kIOReturnSuccess;
        }
        if (inGate([&] { return AddBufferToQueue(&fInPool, n); }, __func__) != kIOReturnSuccess) {
            PXLOG_ERRO("Qing F");
            ClearQueue(fRxQueue);
        }
        uint16_t code = 0;
        IOReturn r = MTP_ExecuteCheckResponseCode(&code);
        ClearQueue(fRxQueue);
        if (r == kIOReturnSuccess) {
            PXLOG_INFO("GOT END PKT");
            return kIOReturnSuccess;
        }
        if (offline()) {
            PXLOG_WARN("TERM %d, STP %d", int(fTerminated.load()), int(fStopping.load()));
            return kIOReturnNoDevice;
        }
        total += n;
        if (total >= kDrainLimitBytes) {
            return r;
        }
    }
}

IOReturn com_torvane_driver_PXMTP::recoverDataPhase(IOReturn cause) {
    fInDataPhase = false;
    fExpectData = false;
    // A cancellation from another client is already doing this; a phone that went needs none.
    if (fCancelling || offline()) {
        return offline() ? kIOReturnNoDevice : kIOReturnSuccess;
    }
    const uint32_t tid = fLastTransactionID;
    PXLOG_ERRO("Data phase of transaction %u broke (0x%08x): cancelling it", tid, cause);

    // The asynchronous read chain stops first (it would take what the drain is for), and its
    // buffer comes home before the pool is read synchronously.
    (void)inGate(
        [&] {
            fInPool.bUse = false;
            fInPool.bDataArrived = false;
            return kIOReturnSuccess;
        },
        __func__);
    fInPipe->abort();
    const auto home = std::chrono::steady_clock::now() + std::chrono::milliseconds(dataStallBoundMs());
    for (bool back = false; !back && std::chrono::steady_clock::now() < home;) {
        const uint64_t seen = readCompletions();
        (void)inGate(
            [&] {
                back = inPoolHome();
                return kIOReturnSuccess;
            },
            __func__);
        if (!back) {
            waitForReadCompletion(seen, std::chrono::milliseconds(20));
        }
    }

    MTP_Clear();
    MTP_SetOpCode(kCancelCode, 1);
    (void)MTP_SendEvent(tid);
    (void)CheckPipe(fInPipe, true);
    (void)CheckPipe(fOutPipe, false);

    // Drain until the phone has been quiet for one short read, within the drain's byte limit.
    const uint32_t quietMs = std::min(kFlushTimeoutMs, inSyncReadTimeoutMs_);
    bool quiet = false;
    uint64_t drained = 0;
    for (uint32_t failures = 0; !quiet && drained < kDrainLimitBytes && failures < kReadAttempts;) {
        if (offline()) {
            return kIOReturnNoDevice;
        }
        uint32_t n = 0;
        const IOReturn r = inGate(
            [&] {
                if (!inPoolHome()) {
                    return kIOReturnBusy;
                }
                IOReturn t = fInPipe->transferSync(fInPool.fBuffer, kPoolBufferSize, quietMs, &n);
                fInPool.fBuffer.resize(kPoolBufferSize);
                return t;
            },
            __func__);
        if (r == kIOUSBTransactionTimeout) {
            quiet = true;
        } else if (r != kIOReturnSuccess || n == 0) {
            PXLOG_ERRO("RD BKINP F 0x%08x", r);
            (void)CheckPipe(fInPipe, true);
            ++failures;
        } else {
            drained += n;
        }
    }
    ClearQueue(fRxQueue);
    fHeaderPending = false;
    fNeedZLP = 0;
    fReadingResponse = 0;
    PXLOG_INFO("Drained %llu B%s", static_cast<unsigned long long>(drained), quiet ? "" : " (not quiet)");

    bool ready = false;
    for (int reads = 0; quiet && !ready && reads < kRecoverStatusReads; ++reads) {
        uint16_t code = kResponseUndefined;
        if (GetDeviceSts(&code) != kIOReturnSuccess) {
            break;
        }
        if (code == kResponseOK) {
            ready = true;
        } else if (code == kResponseTransactionCancelled) {
            (void)CheckPipe(fInPipe, true);
            (void)CheckPipe(fOutPipe, true);
        } else if (code == kResponseDeviceBusy) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kRecoverBusyMs));
        } else {
            break;
        }
    }
    if (ready) {
        PXLOG_NOTI("Phone ready after the cancel of transaction %u", tid);
        return kIOReturnSuccess;
    }
    // A phone that keeps sending or does not say it is ready is reset: its session ends with it,
    // so the next command is an OpenSession again rather than one of a session that is gone.
    PXLOG_ERRO("Phone not ready after the cancel of transaction %u: resetting it", tid);
    const int reset =
        fDataInterface ? fDataInterface->device()->resetPort(kRecoverResetMs) : usb::kUsbNoDevice;
    fSessionID = 0;
    fNextTransactionID = 1;
    ClearQueue(fRxQueue);
    if (reset != usb::kUsbOk) {
        PXLOG_ERRO("Reset F %x", ioReturnFromUsb(reset));
    }
    return kIOReturnNotResponding;
}

}  // namespace mtp
