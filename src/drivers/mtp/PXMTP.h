// `PXMTP`: the driver that serves the phone's MTP interface. Its provider is the interface (a
// kit::UsbInterfaceService); it owns the bulk-IN, bulk-OUT and interrupt pipes, keeps the
// receive ring that bulk-IN fills, runs one MTP transaction at a time and hands the phone's
// events to every client's event queue.
//
// Threads: start, stop and terminate run on the driver host's thread; the transport and the
// synchronous transfers on the calling client's thread; the completions on the work loop's
// thread. Pool flags and buffers change only inside the IN and OUT command gates.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "drivers/kit/DataQueue.h"
#include "drivers/kit/Service.h"
#include "drivers/kit/UsbInterfaceService.h"
#include "drivers/kit/UsbPipe.h"
#include "drivers/kit/WorkLoop.h"
#include "drivers/mtp/CirQueue.h"
#include "drivers/mtp/MtpContainer.h"
#include "drivers/mtp/MtpDataset.h"
#include "drivers/mtp/MtpVariant.h"

namespace mtp {

using kit::IOReturn;

// The two statuses of the vendor range that belong to this driver.
inline constexpr IOReturn kPXMTPReadRepeat =
    0xE3FF82BC;  // a raw read that brought nothing after four attempts
inline constexpr IOReturn kPXMTPCancelling = 0xE3FF82BD;  // every client call while a cancellation runs

inline constexpr uint32_t kPoolBufferSize = 0x14000;  // 81,920 bytes per bulk direction
inline constexpr uint32_t kEventBufferSize = 256;
inline constexpr size_t kRingStopFreeBytes = 0x3C000;  // 245,760: room for three pool buffers
inline constexpr uint32_t kTransferTimeoutForever = 0xFFFFFFFE;
inline constexpr uint32_t kDrainLimitBytes = 0x3200000;  // 52,428,800
inline constexpr size_t kClientQueueBytes = 6148;

// The phase of a multi-call operation.
enum eMTPAction : uint32_t {
    kMTPActionRequest = 0,
    kMTPActionDataOut = 1,
    kMTPActionDataIn = 2,
    kMTPActionResponse = 3,
};

inline constexpr uint16_t kResponseInvalidParameter = 0x201D;
inline constexpr uint16_t kResponseSessionAlreadyOpen = 0x201E;
inline constexpr uint16_t kResponseDeviceBusy = 0x2019;
inline constexpr IOReturn kIOReturnUnformattedMedia = 0xE00002E5;
inline constexpr IOReturn kIOReturnVMError = 0xE00002C8;
inline constexpr IOReturn kIOReturnNotAligned = 0xE00002D0;

// SendObjectPropList's request phase takes its parameters as one block (packed, little-endian):
//   0 u32 StorageID, 4 u32 ParentObjectHandle, 8 u16 ObjectFormatCode, 10 u32 ObjectSize upper
//   32 bits, 14 u32 ObjectSize lower 32 bits.
inline constexpr uint32_t kSendPropListParamsSize = 18;

struct InPipeBuffers {
    bool PipeMDP = false;          // the buffer exists (released at termination)
    std::vector<uint8_t> fBuffer;  // lent to the transfer while an asynchronous read is out
    bool bUse = false;
    bool bDataArrived = false;
    std::atomic<uint64_t> fReceivedSize{0};
    uint64_t fObjectSizeToRead = 0;
    // The chain's reads on the pipe now (the first in `fBuffer`, those beyond it in buffers of
    // their own, kept in `fAheadFree` while off the pipe), and whether a read that ended the
    // chain found others still out: none starts again, and `bUse` goes with the last of them.
    uint32_t fReadsOut = 0;
    std::vector<std::vector<uint8_t>> fAheadFree;
    bool bEnding = false;
    std::unique_ptr<kit::CommandGate> fPipeMDPGate;
};

// Reads of the asynchronous bulk-IN chain on the pipe at once. Those beyond the first go out
// only while the announced object has bytes for every one of them, whole, and the ring has room
// for them all above the chain's stop mark: the pipe stays full, and no read reaches past the
// data phase into what the phone sends after it.
inline constexpr uint32_t kInReadsAhead = 4;

struct OutPipeBuffers {
    bool PipeMDP = false;
    std::vector<uint8_t> fBuffer;
    uint32_t fLength = 0;
    bool bUse = false;
    bool bDead = false;
    IOReturn fStatus = 0;  // the status the last write's transfer itself reported
    // The pieces of a data phase go out ahead of the writer, a few on the pipe at once, each in
    // a buffer of its own: the buffers not on the pipe, the pieces that are, and the first
    // failure among them (told to the writer of the next piece or of the response).
    std::vector<std::vector<uint8_t>> fAheadFree;
    uint32_t fAheadOut = 0;
    IOReturn fAheadStatus = 0;
    std::unique_ptr<kit::CommandGate> fPipeMDPGate;
};

// Data-phase pieces on the bulk-OUT pipe at once: deep enough that the phone always has the
// next piece while this side waits for a core (four left the pipe idle on a busy machine).
inline constexpr size_t kOutPiecesAhead = 8;

struct EventBuffers {
    bool PipeMDP = false;
    std::vector<uint8_t> fBuffer;
    std::atomic<bool> bEvtStopped{false};
};

class com_torvane_driver_PXMTP : public kit::Service {
public:
    com_torvane_driver_PXMTP();
    // The ring, the buffers and the gates go with the object (its completions have all returned).
    ~com_torvane_driver_PXMTP() override;

    // Whether the driver serves this interface (vendor and product identifiers only).
    static bool probe(const usb::UsbDeviceInfo& device, int* score);

    bool start(kit::Service* provider) override;
    void stop(kit::Service* provider) override;
    bool terminate(uint32_t options = 0) override;
    bool willTerminate(kit::Service* provider, uint32_t options) override;
    bool didTerminate(kit::Service* provider, uint32_t options, bool* defer) override;
    IOReturn message(uint32_t type, kit::Service* provider, void* argument) override;
    // From the driver's own owner (root): as setPropertiesAs() with this process's user.
    IOReturn setProperties(const kit::PropertyTable& properties) override;
    // Only root may raise the log level; anyone may lower it.
    IOReturn setPropertiesAs(const kit::PropertyTable& properties, uid_t caller);
    // Whether `caller` may set the log level to `level` now: more lines tell more of what the
    // phone holds, so only root turns them up (silencing and lowering are anyone's).
    static bool logLevelChangeAllowed(int64_t level, uid_t caller);
    bool CheckStopping(const char* caller) const;

    // ---- Pipes, gates, ring and events
    IOReturn startURB();
    IOReturn InPipeAsyncRead(InPipeBuffers* pool);
    // Inside the IN gate: starts reads beyond the first while the rule of kInReadsAhead lets it.
    void startReadsAhead();
    // Inside the IN gate: no asynchronous read of the pool is on the pipe.
    bool inPoolHome() const { return fInPool.fReadsOut == 0 && fInPool.fBuffer.size() == kPoolBufferSize; }
    // Bulk-IN completions are counted, so that a reader waiting for bytes sleeps until the next
    // one instead of polling: `readCompletions` before starting the read, then
    // `waitForReadCompletion` with that count (bounded by `bound`).
    uint64_t readCompletions();
    void waitForReadCompletion(uint64_t seen, std::chrono::milliseconds bound);
    IOReturn InPipeSyncRead(uint32_t* bytesRead);
    IOReturn AddBufferToQueue(InPipeBuffers* pool, uint64_t count);
    IOReturn AddBufferToQueueAfterCheckShortPacket(InPipeBuffers* pool, uint64_t* count);
    IOReturn CompareToPipeMDPLength(uint64_t length);
    IOReturn OutPipeAsyncWrite(const uint8_t* bytes, uint32_t length);
    IOReturn OutPipeAsyncWriteZLP();
    // Inside the OUT gate. A data-phase piece onto the pipe without waiting for it to complete
    // (only for a free buffer); the result is the first failure of the pieces before it, if any.
    // With `own` (holding the piece) the piece goes in that buffer, and `own` gets the free one.
    IOReturn OutPipeAsyncWriteAhead(const uint8_t* bytes, uint32_t length,
                                    std::vector<uint8_t>* own = nullptr);
    // Inside the OUT gate. Waits until the pieces ahead (and a zero-length packet after the last
    // of them) have completed; their first failure.
    IOReturn OutPipeWaitAhead();
    IOReturn WakeupOUTGate(OutPipeBuffers* pool, bool dead);
    IOReturn CheckPipe(kit::UsbPipe* pipe, bool force);
    IOReturn SetObjectSizeToRead(uint64_t size);

    void registerUserClientNotifyQueue(const std::shared_ptr<kit::DataQueue>& queue);
    void unregisterUserClientNotifyQueue(const std::shared_ptr<kit::DataQueue>& queue);
    IOReturn broadcastApplicationEvent(const kit::DataQueue* sender, std::span<const uint8_t> event);
    void _broadcastEvent(std::span<const uint8_t> event);

    // ---- The container transport
    void MTP_Clear();
    void MTP_SetOpCode(uint16_t code, uint32_t reset);
    IOReturn MTP_AddParam(uint32_t value);
    void MTP_SetResponseCode(uint16_t code, uint32_t reset);
    uint32_t MTP_GetNextTransactionId();
    uint32_t MTP_PrepareCommand(_USB_MTP_COMMAND* command);
    IOReturn MTP_ExecuteSendRequest();
    IOReturn MTP_SendCommand(_USB_MTP_COMMAND* command);
    IOReturn MTP_SendRequest(_USB_MTP_COMMAND* command);
    void MTP_SetDataHeader(_USB_MTP_HEADER* header, uint32_t containerLength);
    IOReturn MTP_ExecuteSendData(const uint8_t* data, uint32_t length);
    // A piece of SendObject's data phase, written ahead (see OutPipeAsyncWriteAhead).
    IOReturn MTP_ExecuteSendDataAhead(const uint8_t* data, uint32_t length,
                                      std::vector<uint8_t>* own = nullptr);
    IOReturn Write(const uint8_t* buffer, uint32_t size, uint32_t* written, bool flag);

    IOReturn SyncRead(uint32_t need);
    IOReturn AsyncReadPolling(uint32_t need);
    IOReturn ReadMTPHeader(const char* caller);
    IOReturn ReadMTPContents(uint32_t need, const char* caller);
    IOReturn ReadMTPContentsAsync(uint32_t need, const char* caller);
    IOReturn MTP_ReadUsbHeader(uint16_t type, _USB_MTP_HEADER* header);
    IOReturn MTP_ReadDataHeader(uint32_t* payloadLength);
    IOReturn MTP_ReadResponse();
    IOReturn MTP_ExecuteReadContainerType(uint32_t* type);
    IOReturn MTP_ExecuteReadResponseContainer();
    IOReturn MTP_ExecuteReadDataContainer();
    IOReturn MTP_ExecuteCheckResponseCode(uint16_t* code);
    IOReturn MTP_ExecuteReadDataContainerContents(uint32_t* payloadLength);
    IOReturn MTP_ExecuteReadResponseCode(uint16_t* code);

    // ---- Synchronous transfers, class requests and draining
    IOReturn Write(const uint8_t* buffer, uint32_t size);
    IOReturn WriteZLP();
    IOReturn Read(uint8_t* buffer, uint32_t size, uint32_t* read);
    IOReturn GetDeviceSts(uint16_t* code);
    IOReturn ReadControl(uint16_t* code);
    IOReturn WriteCancel(const uint8_t* data, uint32_t length);
    IOReturn MTP_SendEvent(uint32_t transactionID);
    IOReturn MTP_ExecuteSendEvent();
    IOReturn FlushDeviceBuffer();
    IOReturn FlushDeviceBufferAsync();
    // What a cancellation does to the transfers: every pipe is aborted, so a synchronous
    // transfer waiting on another thread ends with kIOReturnAborted.
    void abortPipes();
    // After a data phase from the phone broke (it ended short, stalled, or brought something
    // else): cancels the transaction, clears the halts, drains what the phone still sends and
    // checks that it is ready again; a phone that does not get there is reset. The receive ring
    // and the transaction's reading state start over. The result is the recovery's own status.
    IOReturn recoverDataPhase(IOReturn cause);

    // ---- Session, device, storage and object operations (the calling client's thread). Each
    // reports the phone's response code through `responseCode`, which the caller presets to
    // Undefined; the result is the transport's status.
    IOReturn openSession(uint32_t sessionID, uint16_t* responseCode);
    IOReturn closeSession(uint16_t* responseCode);
    // Into m_DeviceInfo (emptied first).
    IOReturn GetDeviceInfo(uint16_t* responseCode);
    const _MTP_DEVICE_INFO_EX& deviceInfo() const { return m_DeviceInfo; }
    IOReturn GetStorageIDs(std::vector<uint32_t>* ids, uint16_t* responseCode);
    IOReturn GetStorageInfo(uint32_t storageID, _MTP_STORAGE_INFO_EX* info, uint16_t* responseCode);
    IOReturn GetNumObjects(uint32_t storageID, uint32_t format, uint32_t parent, uint32_t* numObjects,
                           uint16_t* responseCode);
    IOReturn GetObjectHandles(uint32_t storageID, uint16_t format, uint32_t parent,
                              std::vector<uint32_t>* handles, uint16_t* responseCode);
    IOReturn GetObjectInfo(uint32_t handle, _MTP_OBJECT_INFO_EX* info, uint32_t sizeFieldWidth,
                           uint16_t* responseCode);
    // Run: `length` receives the data phase's payload length. Fetch: `length` bytes into `buffer`.
    IOReturn GetObject(eMTPAction action, uint32_t handle, uint8_t* buffer, uint32_t* length,
                       uint16_t* responseCode);
    // Fetch only, keeping asynchronous reads outstanding while the bytes come. With `take` the
    // bytes go from the ring to it, in place, instead of into `memory`.
    IOReturn GetMassObject(eMTPAction action, uint8_t* memory, uint32_t* length,
                           const RingTake* take = nullptr);
    IOReturn SendObjectInfo(eMTPAction action, uint32_t storageID, uint32_t parent,
                            const _MTP_OBJECT_INFO_EX* info, uint32_t* newHandle, uint16_t* responseCode);
    // Data out: with `pieceBuffer` (whose bytes are the piece: `piece` is its data) the piece
    // goes to the pipe in that buffer, and the caller gets one of the driver's in exchange.
    IOReturn SendObject(eMTPAction action, uint8_t* piece, uint32_t pieceLength, uint64_t objectSize,
                        uint32_t withHeader, uint16_t* responseCode,
                        std::vector<uint8_t>* pieceBuffer = nullptr);
    IOReturn DeleteObject(uint32_t handle, uint32_t format, uint16_t* responseCode);
    IOReturn GetObjectReferences(uint32_t handle, std::vector<uint32_t>* references, uint16_t* responseCode);
    // Data out: `container` holds 12 free bytes for the header, then `payloadLength` bytes.
    IOReturn SetObjectReferences(eMTPAction action, uint32_t handle, uint8_t* container,
                                 uint32_t payloadLength, uint16_t* responseCode);

    // ---- Property operations (the calling client's thread; responseCode as above). A
    // descriptor or value that cannot be parsed leaves `desc` or `value` empty and gives
    // kIOReturnUnformattedMedia; the rest of its payload and the response are read all the same.
    IOReturn GetDevicePropDesc(_MTP_DEVICE_PROP_DESC* desc, uint16_t propCode, uint16_t* responseCode);
    IOReturn GetDevicePropValue(uint16_t propCode, uint16_t dataType, _MTP_VARIANT* value,
                                uint16_t* responseCode);
    // Response: `container` holds 12 free bytes for the header, then the value's wire form;
    // `containerLength` bytes of it go out.
    IOReturn SetDevicePropValue(eMTPAction action, uint16_t propCode, std::vector<uint8_t>* container,
                                uint64_t containerLength, uint16_t* responseCode);
    IOReturn GetObjectPropsSupported(uint16_t formatCode, std::vector<uint16_t>* codes,
                                     uint16_t* responseCode);
    IOReturn GetObjectPropDesc(_MTP_OBJECT_PROP_DESC* desc, uint16_t propCode, uint16_t formatCode,
                               uint16_t* responseCode);
    IOReturn GetObjectPropValue(uint32_t handle, uint16_t propCode, uint16_t dataType, _MTP_VARIANT* value,
                                uint16_t* responseCode);
    IOReturn SetObjectPropValue(eMTPAction action, uint32_t handle, uint16_t propCode,
                                std::vector<uint8_t>* container, uint64_t containerLength,
                                uint16_t* responseCode);
    // `list` receives the element list (the dataset without its count), `count` the number of
    // elements, which are checked to lie whole in it. A property code of 0xFFFF asks for all.
    IOReturn GetObjectPropList(uint32_t handle, uint16_t formatCode, uint16_t propCode, uint32_t groupCode,
                               uint32_t depth, std::vector<uint8_t>* list, uint32_t* count,
                               uint16_t* responseCode);
    // Element `index` of a list: its handle, property code and value size (bounded by the list).
    static IOReturn GetObjectPropListElementSize(std::span<const uint8_t> list, uint32_t index,
                                                 uint32_t* handle, uint16_t* propCode, uint64_t* valueSize);
    // ... and its value, into `value`, which must be exactly its size (kIOReturnNotAligned).
    static IOReturn GetObjectPropListElement(std::span<const uint8_t> list, uint32_t index, uint32_t* handle,
                                             uint16_t* propCode, std::span<uint8_t> value);
    // Response: `list` holds `count` elements, sent as the dataset's data phase.
    IOReturn SetObjectPropList(eMTPAction action, std::span<const uint8_t> list, uint32_t count,
                               uint32_t* failedIndex, uint16_t* responseCode);
    // Request: `data` is the parameter block (kSendPropListParamsSize bytes). Response: `data` is
    // the element list; `results` receives StorageID, ParentObjectHandle, the new ObjectHandle and
    // the failed property's index (0 unless the phone gave four parameters).
    IOReturn SendObjectPropList(eMTPAction action, std::span<const uint8_t> data, uint32_t count,
                                uint32_t* results, uint16_t* responseCode);

    IOReturn IOCancelAsync(eMTPAction action, uint16_t* responseCode);
    IOReturn CancelV2(uint32_t transactionID, uint16_t* responseCode);
    // The one transaction record is shared by every client: a client owns it from the first
    // phase of an operation to its last, and another client's operation waits meanwhile.
    void beginTransaction(const void* owner);
    void endTransaction(const void* owner);
    bool cancelling() const { return fCancelling; }
    uint32_t inMaxPacketSize() const { return fInMaxPacketSize; }
    uint32_t transactionDirection() const { return fTransactionDirection; }
    void setTransactionDirection(uint32_t direction) { fTransactionDirection = direction; }
    uint32_t compSizeFieldSize() const { return m_CompSizeFieldSize; }
    uint32_t sessionID() const { return fSessionID; }
    // How long CancelV2 waits before its first status read (1,000 ms; tests shorten it).
    void setCancelSettleMs(uint32_t ms) { cancelSettleMs_ = ms; }

    // ---- State read by the layers above and by tests
    uint16_t responseCode() const { return fResponseCode; }
    uint32_t numParams() const { return fNumParams; }
    const uint32_t* params() const { return fParams; }
    uint32_t transactionID() const { return fTransactionID; }
    uint32_t lastTransactionID() const { return fLastTransactionID; }
    void setSessionID(uint32_t id) { fSessionID = id; }
    void setNextTransactionID(uint32_t id) { fNextTransactionID = id; }
    void setCancelling(bool on) { fCancelling = on; }
    void setRemainedSizeToWrite(int64_t bytes) { RemainedSizeToWrite = bytes; }
    uint32_t locationID() const { return fLocationID; }
    bool needZLP() const { return fNeedZLP; }
    _CirQueue& rxQueue() { return fRxQueue; }
    size_t rxUsed() { return UsedSpaceInQueueWithLock(fRxQueue); }
    InPipeBuffers& inPool() { return fInPool; }
    kit::UsbPipe* inPipe() const { return fInPipe; }
    kit::UsbPipe* outPipe() const { return fOutPipe; }
    kit::UsbPipe* intrPipe() const { return fIntrPipe; }
    size_t clientQueueCount();

    // The bound that stands for "wait for ever" (0xFFFFFFFE ms); such a wait that ends counts
    // as an attempt. And the wait of one synchronous IN pool transfer (4,000 ms).
    void setForeverBoundMs(uint32_t ms) { foreverBoundMs_ = ms; }
    void setInSyncReadTimeoutMs(uint32_t ms) { inSyncReadTimeoutMs_ = ms; }
    // How long a data phase from the phone may bring no byte before it fails: four IN pool
    // waits (16 s), as many as a synchronous read tries.
    uint32_t dataStallBoundMs() const { return kReadAttempts * inSyncReadTimeoutMs_; }
    static constexpr uint32_t kReadAttempts = 4;

protected:
    bool handleOpen(kit::Service* client, uint32_t options, void* argument) override;
    void handleClose(kit::Service* client, uint32_t options) override;
    bool handleIsOpen(const kit::Service* client) const override;

private:
    void getLogLevel();
    void startFailed();
    uint32_t boundOf(uint32_t timeoutMs) const;
    bool offline() const { return fTerminated || fStopping; }
    IOReturn inGate(const std::function<IOReturn()>& action, const char* caller);
    IOReturn outGate(const std::function<IOReturn()>& action, const char* caller);
    void ReadComplete(IOReturn status, uint32_t remaining, std::vector<uint8_t>&& buffer);
    void fnWriteComplete(IOReturn status, uint32_t remaining, std::vector<uint8_t>&& buffer);
    void fnAheadWriteComplete(IOReturn status, uint32_t remaining, std::vector<uint8_t>&& buffer);
    // What both write completions first take of one: the bytes sent (0 on a failure, with the
    // pipe checked after a stall) counted off the data still to write, and whether the driver is
    // going (`dead`).
    uint32_t takeWriteCompletion(IOReturn status, uint32_t remaining, std::size_t length, bool* dead);
    IOReturn submitAhead(std::vector<uint8_t>&& buffer);
    void fnEvtReadComplete(IOReturn status, uint32_t remaining, std::vector<uint8_t>&& buffer);
    IOReturn startEventRead();
    IOReturn classRequest(uint8_t requestType, uint8_t request, std::vector<uint8_t>& data,
                          uint32_t timeoutMs);

    std::shared_ptr<kit::UsbInterfaceService> fDataInterface;
    bool fDataInterfaceOpen = false;
    std::atomic<bool> fTerminated{false};
    std::atomic<bool> fStopping{false};
    uint32_t fLocationID = 0;
    bool fExpectData = false;
    std::atomic<bool> fCancelling{false};
    std::atomic<uint32_t> fTransactionDirection{0};  // set by one client, read by another's cancel

    std::mutex clientsM_;  // _clientSet and _clientDataQueueSet, and every walk of them
    std::set<const kit::Service*> _clientSet;
    std::vector<std::shared_ptr<kit::DataQueue>> _clientDataQueueSet;
    bool setsAllocated_ = false;

    _CirQueue fRxQueue;
    InPipeBuffers fInPool;
    std::mutex fReadCompletionM;
    std::condition_variable fReadCompletion;
    uint64_t fReadCompletions = 0;  // under fReadCompletionM
    OutPipeBuffers fOutPool;
    EventBuffers fEvtPool;
    kit::UsbPipe* fInPipe = nullptr;
    kit::UsbPipe* fOutPipe = nullptr;
    kit::UsbPipe* fIntrPipe = nullptr;
    uint32_t fInMaxPacketSize = 0;
    uint32_t fTransferTimeout = 0;
    uint32_t fOutMaxPacketSize = 0;
    std::atomic<int64_t> RemainedSizeToWrite{0};
    uint32_t fSessionID = 0;
    uint32_t fParams[kMaxParams] = {};
    uint32_t fNumParams = 0;
    uint32_t fTransactionID = 0;
    uint32_t fNextTransactionID = 1;
    uint32_t fLastTransactionID = 0;
    uint16_t fOpCode = 0;
    uint16_t fLastOpCode = 0;
    uint16_t fResponseCode = kResponseUndefined;
    _USB_MTP_HEADER fSavedHeader{};
    bool fHeaderPending = false;
    // Read by the queueing step on the work loop's thread too.
    std::atomic<uint32_t> fNeedZLP{0};
    std::atomic<uint32_t> fReadingResponse{0};
    kit::WorkLoop* fWorkLoop = nullptr;

    // The reading step of a dataset operation: request, header, then either the phone's
    // response (no data: `*payload` stays 0 and `*answered` is set) or the whole payload waiting
    // in the ring.
    IOReturn readDatasetPhase(uint16_t code, std::initializer_list<uint32_t> params, uint32_t* payload,
                              bool* answered, uint16_t* responseCode);
    // A data phase from the phone is being read: its transfers are counted from here, so that
    // one that ended short (a short or zero-length packet before the announced length) is known.
    void beginDataPhase(uint64_t shortMark);
    void endDataPhase() { fInDataPhase = false; }
    // Recovers from a broken data phase; the result is `cause`.
    IOReturn failDataPhase(IOReturn cause);
    // Whether the data phase ended before the ring got `need` bytes: no more of it will come.
    bool dataPhaseEndedShort(uint32_t need);
    // Counts a successful bulk-IN transfer of `n` bytes that asked for `asked`.
    void noteInTransfer(uint32_t n, uint32_t asked);
    IOReturn requestStep(uint16_t code, std::initializer_list<uint32_t> params);
    // The opening of an operation that sends its data phase: the request action runs the request
    // step, and an action other than it and `dataAction` is refused. Empty where the data phase
    // is to go on.
    std::optional<IOReturn> requestOrRefuse(eMTPAction action, eMTPAction dataAction, uint16_t code,
                                            std::initializer_list<uint32_t> params);
    // Logs and refuses an action that the operation does not take.
    IOReturn wrongAction(eMTPAction action);
    // Whether a whole container's worth of bytes waits in the receive ring (logged): a data phase
    // sent now would leave its response behind what is already there.
    bool containerWaits();
    IOReturn readArray(uint16_t code, std::initializer_list<uint32_t> params, std::vector<uint32_t>* out,
                       uint16_t* responseCode, const char* parseFailure);
    void unblockTransport();
    // After a dataset's parse: drops the payload's unread bytes and reads the response.
    IOReturn finishDataset(uint32_t payload, uint64_t consumed, bool parsed, const char* parseFailure,
                           uint16_t* responseCode);
    // Runs an operation that reads a dataset: the request, the data phase, `parse` over the
    // payload once it waits in the receive ring whole (false: the dataset cannot be read, logged
    // as `parseFailure`), then what is left of the payload is dropped and the response read. A
    // phone that answers at once leaves `parse` uncalled.
    IOReturn readDataset(uint16_t code, std::initializer_list<uint32_t> params, uint16_t* responseCode,
                         const char* parseFailure,
                         const std::function<bool(ByteSource& payload, uint32_t length)>& parse);
    IOReturn readPropValue(uint16_t code, std::initializer_list<uint32_t> params, uint16_t dataType,
                           _MTP_VARIANT* value, uint16_t* responseCode, const char* parseFailure);
    // Sends `length` bytes of `container` (header written here) as a data phase, in pieces of
    // at most one pool buffer.
    IOReturn sendDataPhase(std::vector<uint8_t>& container, uint64_t length);
    IOReturn readSendResponse(uint16_t* responseCode);
    IOReturn sendPropList(std::span<const uint8_t> list, uint32_t count, uint16_t* responseCode);
    // Drops what a failed parse left of the payload.
    void dropRest(uint32_t bytes);

    _MTP_DEVICE_INFO_EX m_DeviceInfo;
    uint32_t m_CompSizeFieldSize = 0;
    uint32_t m_ObjectInfoParsedSize = 0;
    std::mutex txM_;
    std::condition_variable txCv_;
    const void* txOwner_ = nullptr;
    uint32_t cancelSettleMs_ = 1000;

    uint32_t foreverBoundMs_ = 10000;
    uint32_t inSyncReadTimeoutMs_ = 4000;

    // Short bulk-IN transfers so far (any thread), and the count when the current data phase
    // began; a failed bulk-IN completion of the current data phase (stall, error).
    std::atomic<uint64_t> fShortTransfers{0};
    uint64_t fPhaseShortMark = 0;
    std::atomic<bool> fInDataPhase{false};
    std::atomic<IOReturn> fPhaseFailure{0};
};

}  // namespace mtp
