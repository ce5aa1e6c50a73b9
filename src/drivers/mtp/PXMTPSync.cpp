// Plain USB transfers on the caller's thread: synchronous writes and raw reads, the two still
// image class requests (Get Device Status, Cancel Request), sending a cancellation and draining
// what the phone still sends on bulk-IN.
#include <cstring>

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

}  // namespace mtp
