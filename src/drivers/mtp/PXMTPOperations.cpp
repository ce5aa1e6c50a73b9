// The MTP operations the driver runs for its clients: session, DeviceInfo, storages, objects,
// references and the two cancellations. Each is one transaction through the container
// transport; datasets are parsed from the receive ring as they wait there whole.
#include <chrono>
#include <thread>

#include "drivers/mtp/PXMTP.h"
#include "drivers/mtp/PXMTPLog.h"

namespace mtp {

using namespace kit;

namespace {

void sleepMs(uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Counts what a parser takes, so that the rest of its payload can be dropped.
class CountingSource : public ByteSource {
public:
    explicit CountingSource(ByteSource& inner) : inner_(inner) {}
    uint32_t take(uint8_t* dst, uint32_t n) override {
        const uint32_t got = inner_.take(dst, n);
        taken_ += got;
        return got;
    }
    uint64_t taken() const { return taken_; }

private:
    ByteSource& inner_;
    uint64_t taken_ = 0;
};
}  // namespace

void com_torvane_driver_PXMTP::beginTransaction(const void* owner) {
    std::unique_lock held(txM_);
    txCv_.wait(held, [&] { return txOwner_ == nullptr || txOwner_ == owner; });
    txOwner_ = owner;
}

void com_torvane_driver_PXMTP::endTransaction(const void* owner) {
    {
        std::lock_guard held(txM_);
        if (txOwner_ != owner) {
            return;
        }
        txOwner_ = nullptr;
    }
    txCv_.notify_all();
}

IOReturn com_torvane_driver_PXMTP::requestStep(uint16_t code, std::initializer_list<uint32_t> params) {
    MTP_Clear();
    MTP_SetOpCode(code, 1);
    for (uint32_t p : params) {
        MTP_AddParam(p);
    }
    IOReturn st = MTP_ExecuteSendRequest();
    if (st != kIOReturnSuccess) {
        PXLOG_ERRO("SND REQ F %x", st);
    }
    return st;
}

std::optional<IOReturn> com_torvane_driver_PXMTP::requestOrRefuse(eMTPAction action, eMTPAction dataAction,
                                                                  uint16_t code,
                                                                  std::initializer_list<uint32_t> params) {
    if (action == kMTPActionRequest) {
        return requestStep(code, params);
    }
    if (action != dataAction) {
        return wrongAction(action);
    }
    return std::nullopt;
}

IOReturn com_torvane_driver_PXMTP::wrongAction(eMTPAction action) {
    PXLOG_BUGS("WRONG ACTION %d. BUG!!!", int(action));
    return kIOReturnInvalid;
}

bool com_torvane_driver_PXMTP::containerWaits() {
    if (rxUsed() < kHeaderSize) {
        return false;
    }
    PXLOG_BUGS("REMAIN Q BUF");
    return true;
}

IOReturn com_torvane_driver_PXMTP::readDatasetPhase(uint16_t code, std::initializer_list<uint32_t> params,
                                                    uint32_t* payload, bool* answered,
                                                    uint16_t* responseCode) {
    *payload = 0;
    *answered = false;
    IOReturn st = requestStep(code, params);
    if (st != kIOReturnSuccess) {
        return st;
    }
    const uint64_t shortMark = fShortTransfers;
    st = ReadMTPHeader(__func__);
    if (st != kIOReturnSuccess) {
        PXLOG_ERRO("ReadMTPHeader F %x", st);
        return failDataPhase(st);
    }
    if (MTP_ExecuteCheckResponseCode(responseCode) == kIOReturnSuccess) {
        PXLOG_INFO("EXPCT DAT CONT. But RESP");
        *answered = true;
        return kIOReturnSuccess;
    }
    beginDataPhase(shortMark);
    st = MTP_ExecuteReadDataContainerContents(payload);
    endDataPhase();
    if (st != kIOReturnSuccess) {
        PXLOG_ERRO("MTP_ExecuteReadDataContainerContents F %x", st);
        return failDataPhase(st);
    }
    // A dataset must wait in the ring whole before it is parsed; one larger than the ring
    // could never do so.
    if (*payload == 0xFFFFFFFFu || *payload > kRxQueueSize) {
        PXLOG_ERRO("Dataset of %u bytes does not fit the receive ring", *payload);
        return failDataPhase(kIOReturnNoSpace);
    }
    return kIOReturnSuccess;
}

IOReturn com_torvane_driver_PXMTP::failDataPhase(IOReturn cause) {
    (void)recoverDataPhase(cause);
    return cause;
}

void com_torvane_driver_PXMTP::dropRest(uint32_t bytes) {
    RingSource ring(fRxQueue);
    DatasetParser drop(ring, bytes);
    drop.skip(bytes);
}

IOReturn com_torvane_driver_PXMTP::readDataset(
    uint16_t code, std::initializer_list<uint32_t> params, uint16_t* responseCode, const char* parseFailure,
    const std::function<bool(ByteSource& payload, uint32_t length)>& parse) {
    uint32_t payload = 0;
    bool answered = false;
    const IOReturn st = readDatasetPhase(code, params, &payload, &answered, responseCode);
    if (st != kIOReturnSuccess || answered) {
        return st;
    }
    RingSource ring(fRxQueue);
    CountingSource counted(ring);
    const bool parsed = parse(counted, payload);
    return finishDataset(payload, counted.taken(), parsed, parseFailure, responseCode);
}

IOReturn com_torvane_driver_PXMTP::finishDataset(uint32_t payload, uint64_t consumed, bool parsed,
                                                 const char* parseFailure, uint16_t* responseCode) {
    if (consumed < payload) {
        dropRest(uint32_t(payload - consumed));
    }
    // The response is read even after a failed parse: left in the ring it would be taken for
    // the answer of the next operation.
    const IOReturn st = MTP_ExecuteReadResponseCode(responseCode);
    if (!parsed) {
        PXLOG_ERRO("%s", parseFailure);
        return kIOReturnUnformattedMedia;
    }
    if (st != kIOReturnSuccess) {
        PXLOG_ERRO("MTP_ExecuteReadResponseCode F %x", st);
    }
    return st;
}

IOReturn com_torvane_driver_PXMTP::openSession(uint32_t sessionID, uint16_t* responseCode) {
    if (fSessionID != 0) {
        PXLOG_INFO("SESSION ALDY OPEND");
        *responseCode = kResponseSessionAlreadyOpen;
        return kIOReturnSuccess;
    }
    MTP_Clear();
    MTP_SetOpCode(kOpOpenSession, 1);
    MTP_AddParam(sessionID);
    IOReturn st = MTP_ExecuteSendRequest();
    if (st != kIOReturnSuccess) {
        PXLOG_ERRO("MTP_ExecuteSendRequest F %x", st);
        return st;
    }
    st = MTP_ExecuteReadResponseCode(responseCode);
    if (st != kIOReturnSuccess) {
        PXLOG_ERRO("MTP_ExecuteReadResponseCode F %x", st);
        return st;
    }
    // Only a session the phone opened (or says it has open) counts: after a refusal the next
    // commands must not carry transaction ids of a session that does not exist.
    if (*responseCode == kResponseOK || *responseCode == kResponseSessionAlreadyOpen) {
        fSessionID = sessionID;
        PXLOG_VERB("Session %d opened", int(sessionID));
    }
    return kIOReturnSuccess;
}

IOReturn com_torvane_driver_PXMTP::closeSession(uint16_t* responseCode) {
    IOReturn st = requestStep(kOpCloseSession, {});
    if (st == kIOReturnSuccess) {
        st = MTP_ExecuteReadResponseCode(responseCode);
        if (st != kIOReturnSuccess) {
            PXLOG_ERRO("MTP_ExecuteReadResponseCode F %x", st);
        }
    }
    fSessionID = 0;
    fNextTransactionID = 1;
    return st;
}

IOReturn com_torvane_driver_PXMTP::GetDeviceInfo(uint16_t* responseCode) {
    m_DeviceInfo = _MTP_DEVICE_INFO_EX{};
    uint32_t payload = 0;
    bool answered = false;
    IOReturn st = readDatasetPhase(kOpGetDeviceInfo, {}, &payload, &answered, responseCode);
    if (st != kIOReturnSuccess || answered) {
        return st;
    }
    RingSource ring(fRxQueue);
    if (MTP_ParseRawDeviceInfoData(ring, m_DeviceInfo, payload) != kMtpResultOK) {
        m_DeviceInfo = _MTP_DEVICE_INFO_EX{};
        PXLOG_ERRO("DEV INFO PARS F");
        return kIOReturnUnformattedMedia;
    }
    st = MTP_ExecuteReadResponseCode(responseCode);
    if (st != kIOReturnSuccess) {
        PXLOG_ERRO("MTP_ExecuteReadResponseCode F %x", st);
    }
    return st;
}

IOReturn com_torvane_driver_PXMTP::readArray(uint16_t code, std::initializer_list<uint32_t> params,
                                             std::vector<uint32_t>* out, uint16_t* responseCode,
                                             const char* parseFailure) {
    if (!out) {
        PXLOG_ERRO("Invalid Arguments");
        return kIOReturnBadArgument;
    }
    out->clear();
    return readDataset(code, params, responseCode, parseFailure, [&](ByteSource& payload, uint32_t length) {
        DatasetParser p(payload, length);
        if (length != 0 && p.MTP_ParseNumbersArray(length, *out) == kMtpResultOK) {
            return true;
        }
        out->clear();
        return false;
    });
}

IOReturn com_torvane_driver_PXMTP::GetStorageIDs(std::vector<uint32_t>* ids, uint16_t* responseCode) {
    return readArray(kOpGetStorageIDs, {}, ids, responseCode, "PARS STOR IDs F");
}

IOReturn com_torvane_driver_PXMTP::GetStorageInfo(uint32_t storageID, _MTP_STORAGE_INFO_EX* info,
                                                  uint16_t* responseCode) {
    uint32_t payload = 0;
    bool answered = false;
    IOReturn st = readDatasetPhase(kOpGetStorageInfo, {storageID}, &payload, &answered, responseCode);
    if (st == kIOReturnSuccess && !answered) {
        *info = _MTP_STORAGE_INFO_EX{};
        RingSource ring(fRxQueue);
        if (MTP_ParseRawStorageInfoData(ring, *info, payload) != kMtpResultOK) {
            *info = _MTP_STORAGE_INFO_EX{};
            PXLOG_ERRO("PARS STOR_INFO F");
            st = kIOReturnUnformattedMedia;
        } else {
            st = MTP_ExecuteReadResponseCode(responseCode);
            if (st != kIOReturnSuccess) {
                PXLOG_ERRO("MTP_ExecuteReadResponseCode F %x", st);
            }
        }
    }
    if (st != kIOReturnSuccess) {
        PXLOG_ERRO(" -- kRet : 0x%08x", st);
    }
    return st;
}

IOReturn com_torvane_driver_PXMTP::GetNumObjects(uint32_t storageID, uint32_t format, uint32_t parent,
                                                 uint32_t* numObjects, uint16_t* responseCode) {
    MTP_Clear();
    MTP_SetOpCode(kOpGetNumObjects, 1);
    for (uint32_t p : {storageID, format, parent}) {
        MTP_AddParam(p);
    }
    IOReturn st = MTP_ExecuteSendRequest();
    if (st != kIOReturnSuccess) {
        PXLOG_ERRO("MTP_ExecuteSendRequest F %x", st);
        return st;
    }
    st = MTP_ExecuteReadResponseCode(responseCode);
    if (st != kIOReturnSuccess) {
        PXLOG_ERRO("MTP_ExecuteReadResponseCode F %x", st);
        return st;
    }
    *numObjects = fNumParams > 0 ? fParams[0] : 0;
    return kIOReturnSuccess;
}

IOReturn com_torvane_driver_PXMTP::GetObjectHandles(uint32_t storageID, uint16_t format, uint32_t parent,
                                                    std::vector<uint32_t>* handles, uint16_t* responseCode) {
    return readArray(kOpGetObjectHandles, {storageID, format, parent}, handles, responseCode,
                     "PARS OBJ_HNDLS F");
}

IOReturn com_torvane_driver_PXMTP::GetObjectReferences(uint32_t handle, std::vector<uint32_t>* references,
                                                       uint16_t* responseCode) {
    return readArray(kOpGetObjectReferences, {handle}, references, responseCode, "PARS OBJ_REFS F");
}

IOReturn com_torvane_driver_PXMTP::GetObjectInfo(uint32_t handle, _MTP_OBJECT_INFO_EX* info,
                                                 uint32_t sizeFieldWidth, uint16_t* responseCode) {
    uint32_t payload = 0;
    bool answered = false;
    IOReturn st = readDatasetPhase(kOpGetObjectInfo, {handle}, &payload, &answered, responseCode);
    if (st != kIOReturnSuccess || answered) {
        return st;
    }
    *info = _MTP_OBJECT_INFO_EX{};
    m_CompSizeFieldSize = sizeFieldWidth;
    RingSource ring(fRxQueue);
    const MTP_RESULT parsed =
        MTP_ParseRawObjectInfoData(ring, *info, payload, sizeFieldWidth, &m_ObjectInfoParsedSize);
    if (m_ObjectInfoParsedSize != payload) {
        *info = _MTP_OBJECT_INFO_EX{};
        if (m_ObjectInfoParsedSize < payload) {
            PXLOG_WARN("Flush %d byte", int(payload - m_ObjectInfoParsedSize));
            dropRest(payload - m_ObjectInfoParsedSize);
        }
        st = MTP_ExecuteReadResponseCode(responseCode);
        return st == kIOReturnSuccess ? kIOReturnUnderrun : st;
    }
    if (parsed != kMtpResultOK) {
        *info = _MTP_OBJECT_INFO_EX{};
        PXLOG_ERRO("PARS OBJ_INFO F");
        // The response is read all the same: left in the ring it would be taken for the answer
        // of the next operation.
        (void)MTP_ExecuteReadResponseCode(responseCode);
        return kIOReturnUnformattedMedia;
    }
    st = MTP_ExecuteReadResponseCode(responseCode);
    if (st != kIOReturnSuccess) {
        PXLOG_ERRO("MTP_ExecuteReadResponseCode F %x", st);
    }
    return st;
}

IOReturn com_torvane_driver_PXMTP::GetObject(eMTPAction action, uint32_t handle, uint8_t* buffer,
                                             uint32_t* length, uint16_t* responseCode) {
    PXLOG_VERB("Enter");
    switch (action) {
        case kMTPActionRequest: {
            IOReturn st = requestStep(kOpGetObject, {handle});
            if (st != kIOReturnSuccess) {
                return st;
            }
            const uint64_t shortMark = fShortTransfers;
            st = ReadMTPHeader(__func__);
            if (st != kIOReturnSuccess) {
                PXLOG_ERRO("ReadMTPHeader F %x", st);
                return failDataPhase(st);
            }
            if (MTP_ExecuteCheckResponseCode(responseCode) == kIOReturnSuccess) {
                PXLOG_INFO("EXPCT DAT CONT. But RESP");
                return kIOReturnSuccess;
            }
            st = MTP_ExecuteReadDataContainer();
            if (st != kIOReturnSuccess) {
                PXLOG_BUGS("WRNG CONT TYPE. RESP NOR DAT");
                return failDataPhase(st);
            }
            uint32_t payload = 0;
            st = MTP_ReadDataHeader(&payload);
            if (st != kIOReturnSuccess) {
                PXLOG_ERRO("MTP_ReadDataHeader F %x", st);
                return failDataPhase(st);
            }
            PXLOG_VERB("DatCont DT SIZ %d", int(payload));
            if (payload == 0xFFFFFFFFu) {
                // The container does not say how long an object of 4 GiB or more is; the
                // pieces could not be counted against it. The cancel drops the data.
                PXLOG_ERRO("Object of 4 GiB or more: its length is not carried, not read");
                return failDataPhase(kIOReturnUnsupported);
            }
            beginDataPhase(shortMark);
            *length = payload;
            fInPool.fObjectSizeToRead = 0;
            fInPool.fReceivedSize = rxUsed();
            return kIOReturnSuccess;
        }
        case kMTPActionDataIn: {
            const uint32_t want = *length;
            IOReturn st = ReadMTPContents(want, __func__);
            if (st != kIOReturnSuccess) {
                PXLOG_ERRO("ReadMTPContents F %x", st);
                *length = 0;
                return failDataPhase(st);
            }
            if (rxUsed() < want) {
                PXLOG_VERB("Q BUF EXP %x, REAL %x", want, unsigned(rxUsed()));
                *length = 0;
                return failDataPhase(kIOReturnUnderrun);
            }
            *length = uint32_t(RemoveFromQueue(fRxQueue, buffer, want));
            return kIOReturnSuccess;
        }
        case kMTPActionResponse:
            PXLOG_INFO("gona kMTPActionResponse");
            endDataPhase();
            (void)inGate(
                [&] {
                    fInPool.bUse = false;
                    fInPool.bDataArrived = false;
                    return kIOReturnSuccess;
                },
                __func__);
            {
                IOReturn st = MTP_ExecuteReadResponseCode(responseCode);
                if (st != kIOReturnSuccess) {
                    PXLOG_ERRO("MTP_ExecuteReadResponseCode F %x", st);
                    return failDataPhase(st);
                }
                return st;
            }
        default:
            PXLOG_BUGS("WRONG ACTION %d. BUG!!!", int(action));
            return kIOReturnInvalid;
    }
}

IOReturn com_torvane_driver_PXMTP::GetMassObject(eMTPAction action, uint8_t* memory, uint32_t* length,
                                                 const RingTake* take) {
    if (action != kMTPActionDataIn) {
        PXLOG_BUGS("WRONG ACTION %d. BUG!!!", int(action));
        return kIOReturnInvalid;
    }
    const uint32_t want = *length;
    IOReturn st = ReadMTPContentsAsync(want, __func__);
    if (st != kIOReturnSuccess) {
        PXLOG_ERRO("ReadMTPContentsAsync F %x", st);
        *length = 0;
        return failDataPhase(st);
    }
    if (rxUsed() < want) {
        PXLOG_VERB("Q BUF EXP %x, REAL %x", want, unsigned(rxUsed()));
        *length = 0;
        return failDataPhase(kIOReturnUnderrun);
    }
    *length = uint32_t(take ? RemoveFromQueueInPlace(fRxQueue, want, *take)
                            : RemoveFromQueue(fRxQueue, memory, want));
    return kIOReturnSuccess;
}

IOReturn com_torvane_driver_PXMTP::SendObjectInfo(eMTPAction action, uint32_t storageID, uint32_t parent,
                                                  const _MTP_OBJECT_INFO_EX* info, uint32_t* newHandle,
                                                  uint16_t* responseCode) {
    if (const auto done =
            requestOrRefuse(action, kMTPActionResponse, kOpSendObjectInfo, {storageID, parent})) {
        return *done;
    }
    if (containerWaits()) {
        return kIOReturnInvalid;
    }
    PXLOG_NOTI("CompSiz Fld Siz %d", int(m_CompSizeFieldSize));
    const uint64_t size = kHeaderSize + objectInfoWireSize(*info, m_CompSizeFieldSize);
    std::vector<uint8_t> container(size, 0);  // no byte the phone gets is left unset
    uint32_t written = 0;
    if (MTP_WriteObjectInfoToBuffer(*info, m_CompSizeFieldSize, container.data() + kHeaderSize,
                                    uint32_t(size - kHeaderSize), &written) != kMtpResultOK) {
        PXLOG_ERRO("MTP_WriteObjectInfoToBuffer F %x", kIOReturnUnformattedMedia);
        return kIOReturnUnformattedMedia;
    }
    const uint32_t total = uint32_t(kHeaderSize + written);
    MTP_SetDataHeader(reinterpret_cast<_USB_MTP_HEADER*>(container.data()), total);
    IOReturn st = MTP_ExecuteSendData(container.data(), total);
    if (st != kIOReturnSuccess) {
        PXLOG_ERRO("MTP_ExecuteSendData F %x", st);
        return st;
    }
    st = MTP_ExecuteReadResponseCode(responseCode);
    if (st != kIOReturnSuccess) {
        PXLOG_ERRO("MTP_ExecuteReadResponseCode F %x", st);
        return st;
    }
    if (fNumParams > 2) {
        *newHandle = fParams[2];
        return kIOReturnSuccess;
    }
    PXLOG_ERRO("I/O OK. BUT FEW(%d/3) PARAM", int(fNumParams));
    return kIOReturnNotFound;
}

IOReturn com_torvane_driver_PXMTP::SendObject(eMTPAction action, uint8_t* piece, uint32_t pieceLength,
                                              uint64_t objectSize, uint32_t withHeader,
                                              uint16_t* responseCode, std::vector<uint8_t>* pieceBuffer) {
    switch (action) {
        case kMTPActionRequest:
            return requestStep(kOpSendObject, {});
        case kMTPActionDataOut: {
            if (rxUsed() >= kHeaderSize) {
                PXLOG_BUGS("REMAIN Q BUF");
                return kIOReturnInvalid;
            }
            PXLOG_VERB("nTotSize %llu, bHeader %d", (unsigned long long)objectSize, int(withHeader));
            // A piece goes whole into the OUT pool buffer; and the header's 12 bytes must fit in a
            // piece that carries it.
            if (!piece || pieceLength == 0 || pieceLength > kPoolBufferSize ||
                (withHeader && pieceLength < kHeaderSize)) {
                PXLOG_ERRO("Piece of %u bytes refused (header %d)", pieceLength, int(withHeader));
                return kIOReturnBadArgument;
            }
            if (withHeader) {
                PXLOG_VERB("Hdr SET");
                const uint64_t total = objectSize + kHeaderSize;
                RemainedSizeToWrite = int64_t(total);
                MTP_SetDataHeader(reinterpret_cast<_USB_MTP_HEADER*>(piece),
                                  total > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(total));
            }
            // On the pipe while the next piece comes from the client; a failure is told with
            // the next piece or the response.
            IOReturn st = MTP_ExecuteSendDataAhead(piece, pieceLength, pieceBuffer);
            if (st != kIOReturnSuccess) {
                PXLOG_ERRO("MTP_ExecuteSendData F %x", st);
            }
            return st;
        }
        case kMTPActionResponse: {
            // The response comes once the phone has every piece.
            IOReturn st = outGate([&] { return OutPipeWaitAhead(); }, __func__);
            if (st != kIOReturnSuccess) {
                PXLOG_ERRO("Data phase write F %x", st);
                return st;
            }
            st = MTP_ExecuteReadResponseCode(responseCode);
            if (st != kIOReturnSuccess) {
                PXLOG_ERRO("MTP_ExecuteReadResponseCode F %x", st);
            }
            return st;
        }
        default:
            PXLOG_BUGS("WRONG ACTION %d. BUG!!!", int(action));
            return kIOReturnInvalid;
    }
}

IOReturn com_torvane_driver_PXMTP::DeleteObject(uint32_t handle, uint32_t format, uint16_t* responseCode) {
    IOReturn st = requestStep(kOpDeleteObject, {handle, format & 0xFFFF});
    if (st != kIOReturnSuccess) {
        return st;
    }
    st = MTP_ExecuteReadResponseCode(responseCode);
    if (st != kIOReturnSuccess) {
        PXLOG_ERRO("MTP_ExecuteReadResponseCode F %x", st);
    }
    return st;
}

IOReturn com_torvane_driver_PXMTP::SetObjectReferences(eMTPAction action, uint32_t handle, uint8_t* container,
                                                       uint32_t payloadLength, uint16_t* responseCode) {
    if (const auto done = requestOrRefuse(action, kMTPActionDataOut, kOpSetObjectReferences, {handle})) {
        return *done;
    }
    if (containerWaits()) {
        return kIOReturnInvalid;
    }
    const uint32_t total = payloadLength + uint32_t(kHeaderSize);
    MTP_SetDataHeader(reinterpret_cast<_USB_MTP_HEADER*>(container), total);
    IOReturn st = MTP_ExecuteSendData(container, total);
    if (st != kIOReturnSuccess) {
        PXLOG_ERRO("MTP_ExecuteSendData F %x", st);
        return st;
    }
    st = MTP_ExecuteReadResponseCode(responseCode);
    if (st != kIOReturnSuccess) {
        PXLOG_ERRO("MTP_ExecuteReadResponseCode F %x", st);
    }
    return st;
}

void com_torvane_driver_PXMTP::unblockTransport() {
    (void)inGate(
        [&] {
            fInPool.bUse = false;
            fInPool.bDataArrived = false;
            return kIOReturnSuccess;
        },
        __func__);
    if (fInPipe) {
        fInPipe->abort();
    }
    (void)outGate([&] { return WakeupOUTGate(&fOutPool, true); }, __func__);
    if (fOutPipe) {
        fOutPipe->abort();
    }
}

IOReturn com_torvane_driver_PXMTP::IOCancelAsync(eMTPAction action, uint16_t* responseCode) {
    auto clearOutFlags = [&] {
        return outGate(
            [&] {
                fOutPool.bUse = false;
                fOutPool.bDead = false;
                return kIOReturnSuccess;
            },
            __func__);
    };
    switch (action) {
        case kMTPActionDataIn:
            (void)FlushDeviceBufferAsync();
            *responseCode = kResponseOK;
            (void)CheckPipe(fInPipe, true);
            ClearQueue(fRxQueue);
            return kIOReturnSuccess;
        case kMTPActionRequest: {
            unblockTransport();
            MTP_Clear();
            MTP_SetOpCode(kCancelCode, 1);
            IOReturn st = MTP_ExecuteSendEvent();
            if (st != kIOReturnSuccess) {
                PXLOG_ERRO("SendRequest Failed (kRet %x)", st);
                return st;
            }
            [[fallthrough]];
        }
        case kMTPActionResponse: {
            ClearQueue(fRxQueue);
            // The status read is the answer of this phase: its failure is the phase's failure.
            const IOReturn st = ReadControl(responseCode);
            PXLOG_VERB("MTP Response = 0x%x", *responseCode);
            ClearQueue(fRxQueue);
            const IOReturn flags = clearOutFlags();
            return st != kIOReturnSuccess ? st : flags;
        }
        default:
            PXLOG_BUGS("WRONG METHOD_ACTION %x", unsigned(action));
            return kIOReturnInvalid;
    }
}

IOReturn com_torvane_driver_PXMTP::CancelV2(uint32_t transactionID, uint16_t* responseCode) {
    unblockTransport();
    IOReturn st = kIOReturnSuccess;
    MTP_Clear();
    MTP_SetOpCode(kCancelCode, 1);
    st = MTP_SendEvent(transactionID);
    if (st != kIOReturnSuccess) {
        PXLOG_ERRO("SendEvent F %x", st);
    } else {
        sleepMs(cancelSettleMs_);
        for (int reads = 1;; ++reads) {
            st = ReadControl(responseCode);
            if (st != kIOReturnSuccess) {
                PXLOG_ERRO("ReadControl F %x", st);
                break;
            }
            if (*responseCode == kResponseOK) {
                if (fTransactionDirection == 2) {
                    (void)FlushDeviceBuffer();
                }
                ClearQueue(fRxQueue);
                break;
            }
            if (*responseCode == kResponseDeviceBusy) {
                sleepMs(20);
            } else if (*responseCode == kResponseTransactionCancelled) {
                for (UsbPipe* pipe : {fInPipe, fOutPipe}) {
                    if (IOReturn c = CheckPipe(pipe, true); c != kIOReturnSuccess) {
                        PXLOG_ERRO("InPipe Clear F %x", c);
                    }
                }
            } else {
                st = kIOReturnUnsupported;
                break;
            }
            if (reads >= 61) {
                st = kIOReturnTimeout;
                break;
            }
        }
    }
    const IOReturn flags = outGate(
        [&] {
            fOutPool.bUse = false;
            fOutPool.bDead = false;
            return kIOReturnSuccess;
        },
        __func__);
    if (st == kIOReturnSuccess) {
        st = flags;
    }
    if (st != kIOReturnSuccess) {
        PXLOG_ERRO(" -- kRet : 0x%08x", st);
    }
    return st;
}

}  // namespace mtp
