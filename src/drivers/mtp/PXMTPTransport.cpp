// The container transport: the transaction record, commands and data phases out through the
// OUT pool, data and response containers in through the receive ring.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "drivers/mtp/PXMTP.h"
#include "drivers/mtp/PXMTPLog.h"

namespace mtp {

using namespace kit;

namespace {

constexpr std::chrono::milliseconds kReadWaitBound{20};

}  // namespace

void com_torvane_driver_PXMTP::MTP_Clear() {
    fResponseCode = kResponseUndefined;
    fTransactionID = 0;
    fNumParams = 0;
    std::fill(std::begin(fParams), std::end(fParams), 0u);
}

void com_torvane_driver_PXMTP::MTP_SetOpCode(uint16_t code, uint32_t reset) {
    fOpCode = code;
    if (reset) {
        fNumParams = 0;
        std::fill(std::begin(fParams), std::end(fParams), 0u);
    }
}

IOReturn com_torvane_driver_PXMTP::MTP_AddParam(uint32_t value) {
    if (fNumParams >= kMaxParams) {
        PXLOG_ERRO("Adding too many params");
        return kIOReturnOverrun;
    }
    fParams[fNumParams++] = value;
    return kIOReturnSuccess;
}

void com_torvane_driver_PXMTP::MTP_SetResponseCode(uint16_t code, uint32_t reset) {
    fResponseCode = code;
    if (reset) {
        fNumParams = 0;
        std::fill(std::begin(fParams), std::end(fParams), 0u);
    }
}

// OpenSession goes out with 0; inside a session the identifiers run 1 .. 0xFFFFFFFE, then 1.
uint32_t com_torvane_driver_PXMTP::MTP_GetNextTransactionId() {
    if (fSessionID == 0) {
        return 0;
    }
    const uint32_t id = fNextTransactionID;
    fNextTransactionID = id >= 0xFFFFFFFEu ? 1 : id + 1;
    return id;
}

uint32_t com_torvane_driver_PXMTP::MTP_PrepareCommand(_USB_MTP_COMMAND* command) {
    command->header.length = uint32_t(kHeaderSize + 4 * fNumParams);
    command->header.type = kContainerCommand;
    command->header.code = fOpCode;
    command->header.transactionID = fTransactionID;
    for (uint32_t i = 0; i < kMaxParams; ++i) {
        command->params[i] = i < fNumParams ? fParams[i] : 0;
    }
    return fNumParams;
}

IOReturn com_torvane_driver_PXMTP::MTP_ExecuteSendRequest() {
    PXLOG_VERB("Enter");
    // A new transaction: whatever data phase a client left unfinished is over.
    endDataPhase();
    fTransactionID = MTP_GetNextTransactionId();
    _USB_MTP_COMMAND command{};
    MTP_PrepareCommand(&command);
    return MTP_SendCommand(&command);
}

IOReturn com_torvane_driver_PXMTP::MTP_SendCommand(_USB_MTP_COMMAND* command) {
    const auto bytes = encodeCommand(*command, (command->header.length - kHeaderSize) / 4);
    uint32_t written = 0;
    IOReturn st = Write(bytes.data(), uint32_t(bytes.size()), &written, false);
    if (st == kIOReturnSuccess) {
        fLastOpCode = command->header.code;
        fLastTransactionID = command->header.transactionID;
        fHeaderPending = false;
    }
    return st;
}

IOReturn com_torvane_driver_PXMTP::MTP_SendRequest(_USB_MTP_COMMAND* command) {
    const auto bytes =
        encodeCommand(*command, (std::min<uint32_t>(command->header.length, 32) - kHeaderSize) / 4);
    IOReturn st = Write(bytes.data(), uint32_t(bytes.size()));
    if (st == kIOReturnSuccess) {
        fLastOpCode = command->header.code;
        fLastTransactionID = command->header.transactionID;
        fHeaderPending = false;
    }
    return st;
}

void com_torvane_driver_PXMTP::MTP_SetDataHeader(_USB_MTP_HEADER* header, uint32_t containerLength) {
    _USB_MTP_HEADER h{containerLength, kContainerData, fLastOpCode, fLastTransactionID};
    const auto bytes = encodeHeader(h);
    std::memcpy(header, bytes.data(), bytes.size());
}

IOReturn com_torvane_driver_PXMTP::MTP_ExecuteSendData(const uint8_t* data, uint32_t length) {
    uint32_t written = 0;
    IOReturn st = Write(data, length, &written, false);
    if (st == kIOReturnSuccess) {
        fHeaderPending = false;
    }
    return st;
}

IOReturn com_torvane_driver_PXMTP::MTP_ExecuteSendDataAhead(const uint8_t* data, uint32_t length,
                                                            std::vector<uint8_t>* own) {
    if (offline()) {
        return kIOReturnNoDevice;
    }
    if (!data || length == 0) {
        return kIOReturnBadArgument;
    }
    IOReturn st = outGate([&] { return OutPipeAsyncWriteAhead(data, length, own); }, __func__);
    if (st == kIOReturnSuccess) {
        fHeaderPending = false;
    } else {
        PXLOG_ERRO("-- kRet : 0x%08x", st);
    }
    return st;
}

IOReturn com_torvane_driver_PXMTP::Write(const uint8_t* buffer, uint32_t size, uint32_t* written, bool) {
    if (written) {
        *written = 0;
    }
    if (offline()) {
        return kIOReturnNoDevice;
    }
    if (!buffer || size == 0) {
        PXLOG_VERB("BUFF NULL");
        return kIOReturnBadArgument;
    }
    if (!fOutPool.fPipeMDPGate) {
        logPlain("%s() GATE is NULL. OutPipeAsyncWrite F", __func__);
        return kIOReturnBadArgument;
    }
    IOReturn st = fOutPool.fPipeMDPGate->runAction([&] {
        // Whatever follows a data phase goes after its pieces; their failure was the data
        // phase's to tell, not this write's.
        if (const IOReturn ahead = OutPipeWaitAhead(); ahead == kIOReturnAborted) {
            return ahead;
        } else if (ahead != kIOReturnSuccess) {
            PXLOG_WARN("Data phase write F %x", ahead);
        }
        return OutPipeAsyncWrite(buffer, size);
    });
    if (st != kIOReturnSuccess) {
        PXLOG_ERRO("-- kRet : 0x%08x", st);
    } else if (written) {
        *written = size;
    }
    return st;
}

// ---------------------------------------------------------------------------------------------
// Receiving

IOReturn com_torvane_driver_PXMTP::SyncRead(uint32_t need) {
    int attempts = 0;
    IOReturn status = kIOReturnSuccess;
    while (rxUsed() < need) {
        if (!fInPool.PipeMDP) {
            PXLOG_ERRO("MDP %p", static_cast<void*>(fInPool.fBuffer.data()));
            status = kIOReturnNoResources;
            break;
        }
        if (attempts > 3) {
            PXLOG_ERRO("Try %d", attempts);
            status = kIOReturnIOError;
            break;
        }
        if (dataPhaseEndedShort(need)) {
            // What follows a data phase that ended is the phone's response, not more data.
            PXLOG_ERRO("Data phase ended short: %ld B of %d", long(rxUsed()), int(need));
            status = kIOReturnUnderrun;
            break;
        }
        uint32_t n = 0;
        IOReturn s = inGate([&] { return InPipeSyncRead(&n); }, __func__);
        if (s == kIOReturnSuccess) {
            if (n == 0) {
                ++attempts;
            }
            if (fExpectData && n == kHeaderSize) {
                const auto h = parseHeader(std::span<const uint8_t>(fInPool.fBuffer.data(), n));
                PXLOG_INFO("len %x, type %x, code %x, tid %x", h->length, h->type, h->code, h->transactionID);
                if (h->type == kContainerResponse && h->length == kHeaderSize &&
                    h->transactionID == fLastTransactionID) {
                    PXLOG_ERRO("MAY DEV SND RESP. NOT DATA");
                    ClearQueue(fRxQueue);
                    AddToQueue(fRxQueue, fInPool.fBuffer.data(), n);
                    status = kIOReturnAborted;
                    break;
                }
                PXLOG_WARN("Doubt RESP but, %ld sized DATA", long(kHeaderSize));
            }
            PXLOG_INFO("RDB %llx", static_cast<unsigned long long>(n));
            if (n > 6) {
                const uint8_t* b = fInPool.fBuffer.data();
                PXLOG_INFO("Container %02x %02x %02x %02x %02x %02x", b[0], b[1], b[2], b[3], b[4], b[5]);
            }
            PXHEXDUMP("BLK IN", fInPool.fBuffer.data(), n);
            if (offline()) {
                status = kIOReturnNoDevice;
                break;
            }
            uint64_t count = n;
            IOReturn q =
                inGate([&] { return AddBufferToQueueAfterCheckShortPacket(&fInPool, &count); }, __func__);
            if (q != kIOReturnSuccess) {
                PXLOG_ERRO("Qing F");
                status = q;
                break;
            }
            noteInTransfer(n, kPoolBufferSize);
            continue;
        }
        PXLOG_ERRO("RD BKINP F 0x%08x", s);
        if (s == kIOReturnAborted || s == kIOUSBPipeStalled) {
            CheckPipe(fInPipe, false);
            if (fCancelling) {
                PXLOG_ERRO("Cancelling!!");
                status = s;
                break;
            }
            ++attempts;
        } else if (s == kIOUSBTransactionTimeout) {
            CheckPipe(fInPipe, true);
            if (offline()) {
                status = s;
                break;
            }
            uint16_t code = kResponseOK;
            IOReturn d = GetDeviceSts(&code);
            if (code == kResponseTransactionCancelled) {
                PXLOG_ERRO("Device State TransactionCancelled");
                // The phone dropped the transaction: the bytes asked for will not come, so the
                // wait does not end as if they had.
                status = d != kIOReturnSuccess ? d : kIOReturnAborted;
                break;
            }
            // A silent phone must end the call: the time-out is an attempt.
            ++attempts;
        } else {
            status = s;
            break;
        }
        if (offline()) {
            status = kIOReturnNoDevice;
            break;
        }
    }
    PXLOG_VERB("uQ %ld, Nd %d", long(rxUsed()), int(need));
    return status;
}

IOReturn com_torvane_driver_PXMTP::AsyncReadPolling(uint32_t need) {
    IOReturn st = inGate(
        [&] {
            fInPool.bDataArrived = false;
            return kIOReturnSuccess;
        },
        __func__);
    if (st != kIOReturnSuccess) {
        return st;
    }
    PXLOG_INFO("Got %lx, Need %x (F)", static_cast<unsigned long>(rxUsed()), need);
    // A phone that stops sending part-way must not hold the reader (and every client after
    // it) for ever: no byte for the stall bound ends the wait, and so does a data phase that
    // ended or broke before the bytes asked for came.
    const auto stallBound = std::chrono::milliseconds(dataStallBoundMs());
    auto lastProgress = std::chrono::steady_clock::now();
    size_t lastUsed = rxUsed();
    while (rxUsed() < need) {
        if (dataPhaseEndedShort(need)) {
            PXLOG_ERRO("Data phase ended short: %ld B of %d", long(rxUsed()), int(need));
            return kIOReturnUnderrun;
        }
        if (const IOReturn failure = fPhaseFailure.exchange(kIOReturnSuccess); failure != kIOReturnSuccess) {
            PXLOG_ERRO("RD BKINP F 0x%08x", failure);
            return failure;
        }
        if (const size_t used = rxUsed(); used != lastUsed) {
            lastUsed = used;
            lastProgress = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - lastProgress >= stallBound) {
            PXLOG_ERRO("No data for %u ms: %ld B of %d", dataStallBoundMs(), long(used), int(need));
            return kIOReturnTimeout;
        }
        const uint64_t seen = readCompletions();
        // The last of the data may have come since the loop looked. Once every byte the phone
        // announced is in, no read may start: it would take what follows the data phase (its
        // zero-length packet or its response) and still be on the pipe when the response is
        // read. Bytes still missing then will not come.
        bool allIn = false;
        st = inGate(
            [&] {
                allIn = fInPool.fObjectSizeToRead > 0 && fInPool.fReceivedSize >= fInPool.fObjectSizeToRead;
                return allIn ? kIOReturnSuccess : startURB();
            },
            __func__);
        if (st != kIOReturnSuccess) {
            logPlain("%s() startURB F %x", __func__, st);
            return st;
        }
        if (allIn) {
            if (rxUsed() >= need) {
                break;
            }
            PXLOG_ERRO("Asked past the data phase: %ld B of %d", long(rxUsed()), int(need));
            return kIOReturnUnderrun;
        }
        if (offline()) {
            return kIOReturnNoDevice;
        }
        bool arrived = false;
        st = inGate(
            [&] {
                arrived = fInPool.bDataArrived;
                fInPool.bDataArrived = false;
                return kIOReturnSuccess;
            },
            __func__);
        if (st != kIOReturnSuccess) {
            return st;
        }
        if (!arrived) {
            // Asleep until the read started above (or one already out) completes; the bound
            // only makes the stop and offline checks above run now and then on a silent phone.
            waitForReadCompletion(seen, kReadWaitBound);
        }
    }
    PXLOG_INFO("Got %lx, Need %x (B)", static_cast<unsigned long>(rxUsed()), need);
    return kIOReturnSuccess;
}

IOReturn com_torvane_driver_PXMTP::ReadMTPHeader(const char* caller) {
    IOReturn st = SyncRead(kHeaderSize);
    if (st != kIOReturnSuccess) {
        logUntagged(kLogErro, baseName(__FILE__), caller, __LINE__, "RD HDR F (%x)", st);
    }
    return st;
}

IOReturn com_torvane_driver_PXMTP::ReadMTPContents(uint32_t need, const char* caller) {
    fExpectData = true;
    IOReturn st = SyncRead(need);
    fExpectData = false;
    if (st != kIOReturnSuccess) {
        logUntagged(kLogErro, baseName(__FILE__), caller, __LINE__, "RD CNTS F (%x)", st);
    }
    return st;
}

IOReturn com_torvane_driver_PXMTP::ReadMTPContentsAsync(uint32_t need, const char* caller) {
    IOReturn st = AsyncReadPolling(need);
    if (st != kIOReturnSuccess) {
        logUntagged(kLogErro, baseName(__FILE__), caller, __LINE__, "RD CNTS F (%x)", st);
    }
    return st;
}

IOReturn com_torvane_driver_PXMTP::MTP_ReadUsbHeader(uint16_t type, _USB_MTP_HEADER* header) {
    if (!header) {
        PXLOG_ERRO("INVAL ARG");
        return kIOReturnBadArgument;
    }
    if (fHeaderPending) {
        if (fSavedHeader.type == type) {
            PXLOG_VERB("FND UNPROCED HDR. RET IT");
            fHeaderPending = false;
            *header = fSavedHeader;
            return kIOReturnSuccess;
        }
        PXLOG_ERRO("NOT MATCH UNPROCED HDR. TYPE CUR %d. REQ %d", fSavedHeader.type, type);
        return kIOReturnBadMessageID;
    }
    uint8_t bytes[kHeaderSize];
    const size_t got = RemoveFromQueue(fRxQueue, bytes, kHeaderSize);
    if (got < kHeaderSize) {
        PXLOG_ERRO("WRNG READ DT %d. WNT %ld", int(got), long(kHeaderSize));
        return kIOReturnUnderrun;
    }
    fSavedHeader = *parseHeader(bytes);
    PXLOG_VERB("USB Header: Len         = %d", int(fSavedHeader.length));
    PXLOG_VERB("USB Header: Type        = %d", fSavedHeader.type);
    PXLOG_VERB("USB Header: Code        = 0x%04x", fSavedHeader.code);
    PXLOG_VERB("USB Header: Transaction = %d", int(fSavedHeader.transactionID));
    if (fSavedHeader.type == type) {
        *header = fSavedHeader;
        return kIOReturnSuccess;
    }
    fHeaderPending = true;
    PXLOG_ERRO("RECV WRNG TYPE %d. REQ %d, SAVE ITR", fSavedHeader.type, type);
    return kIOReturnBadMessageID;
}

IOReturn com_torvane_driver_PXMTP::MTP_ReadDataHeader(uint32_t* payloadLength) {
    if (!payloadLength) {
        PXLOG_ERRO("INVAL ARG");
        return kIOReturnBadArgument;
    }
    *payloadLength = 0;
    _USB_MTP_HEADER h;
    IOReturn st = MTP_ReadUsbHeader(kContainerData, &h);
    if (st != kIOReturnSuccess) {
        PXLOG_ERRO("MTP_ReadUsbHeader F %x", st);
        return st;
    }
    // Data of another transaction is not this transaction's answer: taking it would hand the
    // caller another operation's bytes.
    if (h.code != fLastOpCode) {
        PXLOG_ERRO("OP nEQ %d, %d", h.code, fLastOpCode);
        return kIOReturnBadMessageID;
    }
    if (h.transactionID != fLastTransactionID) {
        PXLOG_ERRO("TID nEQ %d, %d", int(h.transactionID), int(fLastTransactionID));
        return kIOReturnBadMessageID;
    }
    *payloadLength = h.length == 0xFFFFFFFFu ? 0xFFFFFFFFu : h.length - uint32_t(kHeaderSize);
    if (fInMaxPacketSize && h.length % fInMaxPacketSize == 0) {
        PXLOG_ERRO("Need ZLP or NULL pckt");
        fNeedZLP = 1;
    }
    return kIOReturnSuccess;
}

IOReturn com_torvane_driver_PXMTP::MTP_ReadResponse() {
    _USB_MTP_HEADER h;
    IOReturn st = MTP_ReadUsbHeader(kContainerResponse, &h);
    if (st != kIOReturnSuccess) {
        PXLOG_ERRO("MTP_ReadUsbHeader F %x", st);
        return st;
    }
    MTP_SetResponseCode(h.code, 1);
    fTransactionID = h.transactionID;
    if (h.length == kHeaderSize) {
        PXLOG_INFO("MTP HAS NO PARAMS");
        return kIOReturnSuccess;
    }
    const uint32_t extra = h.length - uint32_t(kHeaderSize);
    if (extra > 120) {
        PXLOG_ERRO("RECV 2MUCH DT %d AS RESP", int(extra));
        return kIOReturnOverrun;
    }
    if (extra > 20) {
        PXLOG_VERB("RECV 2MUCH DT %d AS RESP. IGNR XTRA", int(extra));
    }
    uint8_t bytes[120];
    const size_t got = RemoveFromQueue(fRxQueue, bytes, extra);
    if (got < extra) {
        PXLOG_ERRO("WRNG RD DT SIZ %d. EXPT %d", int(got), int(extra));
        return kIOReturnNoSpace;
    }
    for (uint32_t i = 0; i < extra / 4 && i < kMaxParams; ++i) {
        MTP_AddParam(uint32_t(bytes[4 * i]) | uint32_t(bytes[4 * i + 1]) << 8 |
                     uint32_t(bytes[4 * i + 2]) << 16 | uint32_t(bytes[4 * i + 3]) << 24);
    }
    return kIOReturnSuccess;
}

IOReturn com_torvane_driver_PXMTP::MTP_ExecuteReadContainerType(uint32_t* type) {
    if (!type) {
        PXLOG_ERRO("INVALID ARG");
        return kIOReturnBadArgument;
    }
    uint8_t b[kHeaderSize] = {};
    PeekFromQueue(fRxQueue, b, kHeaderSize);
    const uint16_t t = uint16_t(b[4] | b[5] << 8);
    if (t == kContainerData || t == kContainerResponse) {
        *type = t;
        return kIOReturnSuccess;
    }
    PXLOG_ERRO("WRONG Container %02x %02x %02x %02x %02x %02x", b[0], b[1], b[2], b[3], b[4], b[5]);
    return kIOReturnInvalid;
}

IOReturn com_torvane_driver_PXMTP::MTP_ExecuteReadResponseContainer() {
    uint32_t type = 0;
    IOReturn st = MTP_ExecuteReadContainerType(&type);
    if (st != kIOReturnSuccess) {
        PXLOG_ERRO("MTP_ExecuteReadContainerType F %x", st);
        return st;
    }
    if (type != kContainerResponse) {
        PXLOG_WARN("WRNG Cont TYPE %d. EXPCT %d", int(type), int(kContainerResponse));
        return kIOReturnNotFound;
    }
    return kIOReturnSuccess;
}

IOReturn com_torvane_driver_PXMTP::MTP_ExecuteReadDataContainer() {
    uint32_t type = 0;
    IOReturn st = MTP_ExecuteReadContainerType(&type);
    if (st != kIOReturnSuccess) {
        PXLOG_ERRO("MTP_ExecuteReadContainerType F %x", st);
        return st;
    }
    if (type != kContainerData) {
        PXLOG_WARN("WRNG Cont TYPE %d. EXPCT %d", int(type), int(kContainerData));
        return kIOReturnInvalid;
    }
    return kIOReturnSuccess;
}

IOReturn com_torvane_driver_PXMTP::MTP_ExecuteCheckResponseCode(uint16_t* code) {
    if (!code) {
        PXLOG_BUGS("INVAL ARG");
        return kIOReturnBadArgument;
    }
    if (rxUsed() < kHeaderSize) {
        PXLOG_ERRO("NO ENOUGH DT!");
        return kIOReturnUnderrun;
    }
    IOReturn st = MTP_ExecuteReadResponseContainer();
    if (st == kIOReturnNotFound) {
        PXLOG_NOTI("Got DT Container");
        return st;
    }
    if (st != kIOReturnSuccess) {
        PXLOG_ERRO("MTP_ExecuteReadResponseContainer F %x", st);
        return st;
    }
    st = MTP_ReadResponse();
    if (st != kIOReturnSuccess) {
        PXLOG_ERRO("MTP_ReadResponse F %x", st);
        return st;
    }
    *code = fResponseCode;
    PXLOG_VERB("RESP CODE 0x%04x", *code);
    return kIOReturnSuccess;
}

IOReturn com_torvane_driver_PXMTP::MTP_ExecuteReadDataContainerContents(uint32_t* payloadLength) {
    IOReturn st = MTP_ExecuteReadDataContainer();
    if (st != kIOReturnSuccess) {
        PXLOG_ERRO("MTP_ExecuteReadDataContainer F %x", st);
        return st;
    }
    st = MTP_ReadDataHeader(payloadLength);
    if (st != kIOReturnSuccess) {
        PXLOG_ERRO("MTP_ReadDataHeader F %x", st);
        return st;
    }
    PXLOG_VERB("DatCont DT SIZ %d", int(*payloadLength));
    st = ReadMTPContents(*payloadLength, __func__);
    if (st != kIOReturnSuccess) {
        PXLOG_ERRO("ReadMTPContents F %x", st);
    }
    return st;
}

IOReturn com_torvane_driver_PXMTP::MTP_ExecuteReadResponseCode(uint16_t* code) {
    // A null packet after the data (due or not) may have reached the ring with it. No response
    // begins with a zero byte (its length is 12 to 32), so a leading one is that packet.
    if (uint8_t first = 0xFF; PeekFromQueue(fRxQueue, &first, 1) == 1 && first == 0) {
        PXLOG_NOTI("GOT NULL Pckt");
        RemoveFromQueue(fRxQueue, &first, 1);
    }
    if (const size_t used = rxUsed(); used < kHeaderSize) {
        // A header that came in pieces stays: its first bytes are already here.
        PXLOG_WARN("Qed SIZ %ld B", long(used));
        fReadingResponse = 1;
        IOReturn st = ReadMTPHeader(__func__);
        fNeedZLP = 0;
        fReadingResponse = 0;
        if (st != kIOReturnSuccess) {
            PXLOG_ERRO("ReadMTPHeader F %x", st);
            return st;
        }
    }
    IOReturn st = MTP_ExecuteCheckResponseCode(code);
    if (st != kIOReturnSuccess) {
        PXLOG_ERRO("MTP_ExecuteCheckResponseCode F %x", st);
    }
    return st;
}

}  // namespace mtp
