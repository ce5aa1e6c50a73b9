// `com_torvane_driver_PXMTPUC`: what one client connection reaches of the MTP driver. It owns
// the connection's method table (84 selectors, each with the scalar counts and structure sizes
// that the dispatch checks), its event queue and the results an operation keeps between its
// phases.
//
// Structures up to kInlineStructureLimit bytes travel inline; larger ones as a "descriptor",
// which on our socket is the same bytes streamed after the call (see UserClientWire.h). The
// selectors that behave differently by that limit see which form a call used.
//
// Threads: externalMethod on the connection's own thread, one call at a time; stop() on the
// driver host's thread, at any time (a call in flight keeps the driver alive until it returns;
// later calls are refused).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "drivers/kit/DataQueue.h"
#include "drivers/kit/Service.h"
#include "drivers/mtp/MtpDataset.h"
#include "drivers/mtp/MtpVariant.h"
#include "drivers/mtp/PXMTP.h"

namespace mtp {

inline constexpr uint32_t kMethodCount = 84;
inline constexpr uint32_t kAnySize = 0xFFFFFFFF;
inline constexpr uint32_t kInlineStructureLimit = 4096;
inline constexpr uint32_t kMaxScalars = 16;
inline constexpr uint16_t kStopEventCode = 0xFFFF;

// One call's arguments. A descriptor is used (has*Descriptor) for a structure larger than the
// inline limit; its bytes are then in the descriptor span, and the inline size is 0.
struct ExternalMethodArguments {
    const uint64_t* scalarInput = nullptr;
    uint32_t scalarInputCount = 0;
    std::span<const uint8_t> structureInput;
    bool hasInputDescriptor = false;
    // A descriptor's bytes as the caller received them, in a buffer of the caller's that
    // `structureInput` views whole (or null). A method that sends them on may take the buffer
    // and leave one of its own in its place, instead of copying them.
    std::vector<uint8_t>* structureInputBuffer = nullptr;
    // Where the structure output is a descriptor (or empty): a method whose output lies in
    // memory of its own may hand it here whole (in one or two parts) instead of copying it into
    // `structureOutput`, once the call has succeeded and its scalar outputs are set; the caller
    // sends it as the call's reply from there, or copies it into `structureOutput` itself. It
    // does not wait.
    std::function<void(std::span<const uint8_t>, std::span<const uint8_t>)> takeStructureOutput;
    uint64_t* scalarOutput = nullptr;
    uint32_t scalarOutputCount = 0;
    std::span<uint8_t> structureOutput;
    bool hasOutputDescriptor = false;
    // Set by the method: the bytes of the structure output it filled (the whole output unless a
    // method says less).
    uint32_t structureOutputFilled = 0;
};

class com_torvane_driver_PXMTPUC;

// One field of a dataset or descriptor as a fetch delivers it, with the three scalars the fetch
// reports.
struct DescField {
    bool known = false;
    std::vector<uint8_t> bytes;
    uint64_t out0 = 0, out1 = 0, out2 = 0;
};
using MethodEntry = IOReturn (com_torvane_driver_PXMTPUC::*)(uint32_t selector,
                                                             ExternalMethodArguments& args);

struct IOExternalMethodDispatch {
    MethodEntry function = nullptr;
    uint32_t checkScalarInputCount = 0;
    uint32_t checkStructureInputSize = 0;
    uint32_t checkScalarOutputCount = 0;
    uint32_t checkStructureOutputSize = 0;
};

class com_torvane_driver_PXMTPUC : public kit::Service {
public:
    com_torvane_driver_PXMTPUC();
    ~com_torvane_driver_PXMTPUC() override;

    // `provider` must be a started MTP driver.
    bool start(kit::Service* provider) override;
    void stop(kit::Service* provider) override;

    IOReturn externalMethod(uint32_t selector, ExternalMethodArguments& args);

    // Creates the event queue (6,148 bytes) and adds it to the driver's set; `notify` runs on
    // the enqueuing thread after each entry. A second registration replaces the first queue,
    // which leaves the driver's set.
    IOReturn registerNotificationPort(std::function<void()> notify);
    // The queue the client maps (type 0); null with kIOReturnNoMemory otherwise.
    IOReturn clientMemoryForType(uint32_t type, std::shared_ptr<kit::DataQueue>* memory);
    // The client closed its connection, or died: the events stop and the driver is closed for it.
    IOReturn clientClose();
    IOReturn clientDied();

    const IOExternalMethodDispatch& methodEntry(uint32_t selector) const { return fMethodDispatch[selector]; }

private:
    void initializeExternalMethodDispath();
    std::shared_ptr<com_torvane_driver_PXMTP> provider();
    void StopNotification();
    void updateFailed(uint16_t code);
    // After a fetched or sent piece that failed on its way to or from the phone.
    void notePiece(IOReturn st);
    void setStructureOutputCheck(uint32_t selector, uint64_t size);
    void setStructureInputCheck(uint32_t selector, uint64_t size);
    void releaseElements();

    // The methods behind the selectors.
    IOReturn openUserClient(uint32_t, ExternalMethodArguments& args);
    IOReturn closeUserClientCall(uint32_t, ExternalMethodArguments& args);
    IOReturn closeUserClient();
    IOReturn sessionMethod(uint32_t selector, ExternalMethodArguments& args);
    IOReturn getDeviceInfo(uint32_t selector, ExternalMethodArguments& args);
    IOReturn getStorageIDs(uint32_t selector, ExternalMethodArguments& args);
    IOReturn getStorageInfo(uint32_t selector, ExternalMethodArguments& args);
    IOReturn getObjectHandles(uint32_t selector, ExternalMethodArguments& args);
    IOReturn getObjectInfo(uint32_t selector, ExternalMethodArguments& args);
    IOReturn deleteObject(uint32_t selector, ExternalMethodArguments& args);
    IOReturn sendObjectInfo(uint32_t selector, ExternalMethodArguments& args);
    IOReturn getObject(uint32_t selector, ExternalMethodArguments& args);
    IOReturn sendObject(uint32_t selector, ExternalMethodArguments& args);
    IOReturn getObjectReferences(uint32_t selector, ExternalMethodArguments& args);
    IOReturn setObjectReferences(uint32_t selector, ExternalMethodArguments& args);
    IOReturn getNumObjects(uint32_t selector, ExternalMethodArguments& args);
    IOReturn getObjectPropsSupported(uint32_t selector, ExternalMethodArguments& args);
    IOReturn getDevicePropDesc(uint32_t selector, ExternalMethodArguments& args);
    IOReturn setDevicePropValue(uint32_t selector, ExternalMethodArguments& args);
    IOReturn getObjectPropValue(uint32_t selector, ExternalMethodArguments& args);
    IOReturn getObjectPropDesc(uint32_t selector, ExternalMethodArguments& args);
    IOReturn setObjectPropValue(uint32_t selector, ExternalMethodArguments& args);
    IOReturn sendObjectPropList(uint32_t selector, ExternalMethodArguments& args);
    IOReturn getDevicePropValue(uint32_t selector, ExternalMethodArguments& args);
    IOReturn getObjectPropList(uint32_t selector, ExternalMethodArguments& args);
    IOReturn setObjectPropList(uint32_t selector, ExternalMethodArguments& args);
    // A phase that asks the phone: `run` does it and fills in the response code, which is
    // output 0.
    template <typename Run>
    IOReturn requestPhase(ExternalMethodArguments& args, Run&& run);
    // A phase that reads the phone's response: as a request phase, and the code is the last one
    // that an operation reported.
    template <typename Run>
    IOReturn responsePhase(ExternalMethodArguments& args, Run&& run);
    // The send phase of an operation: the response phase once the client's bytes passed their
    // check (`checked`); else the check's status with an undefined response.
    template <typename Run>
    IOReturn sendPhase(ExternalMethodArguments& args, IOReturn checked, Run&& run);
    // Whether scalar input 0 names `selector` (the phase the call runs).
    bool phaseOf(uint32_t selector, const ExternalMethodArguments& args);
    // The size phase of the held array: its bytes, the fetch phase (`fetchSelector`) to take them.
    IOReturn heldArraySize(ExternalMethodArguments& args, uint32_t fetchSelector);
    // The fetch phase of the held array: `bytes` with their element count and element size; the
    // array is let go.
    IOReturn deliverHeldArray(ExternalMethodArguments& args, const void* bytes, uint64_t count,
                              uint32_t elementSize);
    // The size or fetch (`fetchSelector`) phase of one field of a dataset or descriptor.
    IOReturn descriptorField(uint32_t selector, ExternalMethodArguments& args, uint32_t fetchSelector,
                             const DescField& field);
    // Takes the type and count of a value about to be set, and the bytes the client will send.
    IOReturn declareValue(ExternalMethodArguments& args, uint32_t sendSelector);
    // The declared value's data container from the bytes sent; `length` the bytes to send.
    IOReturn buildValueContainer(std::span<const uint8_t> bytes, std::vector<uint8_t>* container,
                                 uint64_t* length);
    // The element count of a list to be sent (scalar input 1), checked against its bytes.
    IOReturn checkedList(const ExternalMethodArguments& args, uint32_t* count);
    IOReturn IOCancel(uint32_t selector, ExternalMethodArguments& args);
    IOReturn broadcastApplicationEvent(uint32_t selector, ExternalMethodArguments& args);
    IOReturn stopListenEventNotification(uint32_t selector, ExternalMethodArguments& args);
    IOReturn rawMethod(uint32_t selector, ExternalMethodArguments& args);
    IOReturn cancelV2(uint32_t selector, ExternalMethodArguments& args);
    IOReturn GetPipeMaxPacketSize(uint32_t selector, ExternalMethodArguments& args);

    // The provider for the call in flight (held for its duration).
    std::shared_ptr<com_torvane_driver_PXMTP> call_;
    std::mutex providerM_;  // fProvider
    std::shared_ptr<com_torvane_driver_PXMTP> fProvider;
    std::array<IOExternalMethodDispatch, kMethodCount> fMethodDispatch{};
    std::mutex queueM_;  // fDataQueue
    std::shared_ptr<kit::DataQueue> fDataQueue;

    // The held array: handles or references in m_pElement; property codes or a property list
    // in m_ElementBytes, with m_ElementsCount elements.
    std::vector<uint32_t> m_pElement;
    std::vector<uint8_t> m_ElementBytes;
    uint32_t m_ElementsCount = 0;
    uint32_t m_ElementsSize = 0;
    _MTP_DEVICE_PROP_DESC m_DevicePropDesc;
    _MTP_OBJECT_PROP_DESC m_ObjectPropDesc;
    _MTP_VARIANT m_Variant;
    _MTP_STORAGE_INFO_EX m_StorageInfo;
    uint32_t m_StorageID = 0;
    _MTP_OBJECT_INFO_EX m_ObjectInfo;
    uint32_t m_SendParent = 0;
    uint32_t m_SendStorage = 0;
    bool m_bFailedBefore = false;
    // A piece of the current GetObject or SendObject failed; the pieces after it are refused
    // until the next one begins.
    bool m_bPieceFailed = false;
    std::vector<uint8_t> m_Piece;  // the first piece of a SendObject, with room for its header
};

}  // namespace mtp
