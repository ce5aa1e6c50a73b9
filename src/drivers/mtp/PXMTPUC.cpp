// The user client: method table, dispatch, opening and closing, the event queue, and the
// methods behind the selectors.
#include "drivers/mtp/PXMTPUC.h"

#include <endian.h>
#include <algorithm>
#include <cstring>
#include <utility>

#include "drivers/mtp/PXMTPLog.h"
#include "drivers/mtp/PXMTPUCArgs.h"

namespace mtp {

using namespace kit;
using namespace ucargs;
using UC = com_torvane_driver_PXMTPUC;

namespace {

// The selectors that talk to the phone, or read what the driver keeps of the last transaction
// (the DeviceInfo fields); those that end an operation's transaction.
bool touchesPhone(uint32_t s) {
    switch (s) {
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
        case 10:
        case 13:
        case 16:
        case 19:
        case 22:
        case 25:
        case 27:
        case 28:
        case 29:
        case 31:
        case 32:
        case 35:
        case 38:
        case 40:
        case 41:
        case 43:
        case 44:
        case 45:
        case 47:
        case 48:
        case 49:
        case 51:
        case 52:
        case 55:
        case 57:
        case 58:
        case 61:
        case 65:
        case 67:
        case 68:
        case 75:
        case 76:
        case 77:
        case 78:
            return true;
        default:
            return false;
    }
}
bool endsTransaction(uint32_t s, const ExternalMethodArguments& a) {
    switch (s) {
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
        case 10:
        case 13:
        case 16:
        case 19:
        case 22:
        case 27:
        case 28:
        case 32:
        case 35:
        case 40:
        case 44:
        case 48:
        case 51:
        case 52:
        case 57:
        case 58:
        case 61:
        case 67:
        case 68:
        case 78:
            return true;
        case 31:
            return in(a, 2) == 1;
        default:
            return false;
    }
}

// ObjectInfo fields by number: the fixed ones' bytes in the call, or the string.
struct ObjectField {
    void* fixed = nullptr;
    uint32_t width = 0;
    MtpString* string = nullptr;
};
ObjectField objectField(_MTP_OBJECT_INFO_EX& o, uint64_t n) {
    switch (n) {
        case 0:
            return {&o.StorageID, 4};
        case 1:
            return {&o.ObjectFormat, 2};
        case 2:
            return {&o.ProtectionStatus, 2};
        case 3:
            return {&o.ObjectCompressedSize, 8};
        case 4:
            return {&o.ThumbFormat, 2};
        case 5:
            return {&o.ThumbCompressedSize, 4};
        case 6:
            return {&o.ThumbPixWidth, 4};
        case 7:
            return {&o.ThumbPixHeight, 4};
        case 8:
            return {&o.ImagePixWidth, 4};
        case 9:
            return {&o.ImagePixHeight, 4};
        case 10:
            return {&o.ImageBitDepth, 4};
        case 11:
            return {&o.ParentObject, 4};
        case 12:
            return {&o.AssociationType, 2};
        case 13:
            return {&o.AssociationDesc, 4};
        case 14:
            return {&o.SequenceNumber, 4};
        case 15:
            return {nullptr, 0, &o.FileName};
        case 16:
            return {nullptr, 0, &o.CaptureDate};
        case 17:
            return {nullptr, 0, &o.ModificationDate};
        case 18:
            return {nullptr, 0, &o.m_bstrKeywords};
        default:
            return {};
    }
}

struct StorageField {
    const void* fixed = nullptr;
    uint32_t width = 0;
    const MtpString* string = nullptr;
};
StorageField storageField(const _MTP_STORAGE_INFO_EX& s, uint64_t n) {
    switch (n) {
        case 0:
            return {&s.StorageType, 2};
        case 1:
            return {&s.FilesystemType, 2};
        case 2:
            return {&s.AccessCapability, 2};
        case 3:
            return {&s.MaxCapacity, 8};
        case 4:
            return {&s.FreeSpaceInBytes, 8};
        case 5:
            return {&s.FreeSpaceInObjects, 4};
        case 6:
            return {nullptr, 0, &s.StorageDescription};
        case 7:
            return {nullptr, 0, &s.VolumeIdentifier};
        default:
            return {};
    }
}

constexpr uint64_t kNotAField = ~0ull;

// A StorageInfo or ObjectInfo field as a fetch delivers it: a fixed field's bytes, or
// a string's UTF-16 units with their count in output 2.
template <typename Field>
DescField deliveredField(const Field& f) {
    DescField d;
    if (f.string) {
        const auto* units = reinterpret_cast<const uint8_t*>(f.string->data());
        d.bytes.assign(units, units + 2 * f.string->size());
        d.out2 = f.string->size();
    } else if (f.fixed) {
        const auto* bytes = static_cast<const uint8_t*>(f.fixed);
        d.bytes.assign(bytes, bytes + f.width);
    }
    d.known = f.string || f.fixed;
    return d;
}

}  // namespace

UC::com_torvane_driver_PXMTPUC() : Service("com_torvane_driver_PXMTPUC") {}

UC::~com_torvane_driver_PXMTPUC() = default;

bool UC::start(Service* provider) {
    auto* driver = dynamic_cast<com_torvane_driver_PXMTP*>(provider);
    if (!driver) {
        PXLOG_ERRO("fProvider is NULL");
        return false;
    }
    {
        std::lock_guard held(providerM_);
        fProvider = std::static_pointer_cast<com_torvane_driver_PXMTP>(driver->retain());
    }
    initializeExternalMethodDispath();
    return Service::start(provider);
}

void UC::stop(Service* provider) {
    StopNotification();
    std::shared_ptr<com_torvane_driver_PXMTP> driver;
    {
        std::lock_guard held(providerM_);
        driver.swap(fProvider);
    }
    if (driver) {
        driver->endTransaction(this);
        driver->close(this);
    }
    Service::stop(provider);
}

std::shared_ptr<com_torvane_driver_PXMTP> UC::provider() {
    std::lock_guard held(providerM_);
    return fProvider;
}

void UC::initializeExternalMethodDispath() {
    struct Row {
        uint32_t first, last;
        MethodEntry fn;
    };
    const Row rows[] = {
        {0, 0, &UC::openUserClient},
        {1, 1, &UC::closeUserClientCall},
        {2, 3, &UC::sessionMethod},
        {4, 6, &UC::getDeviceInfo},
        {7, 9, &UC::getObjectPropsSupported},
        {10, 12, &UC::getDevicePropDesc},
        {13, 15, &UC::getStorageIDs},
        {16, 18, &UC::getStorageInfo},
        {19, 21, &UC::getObjectHandles},
        {22, 24, &UC::getObjectInfo},
        {25, 27, &UC::setDevicePropValue},
        {28, 28, &UC::deleteObject},
        {29, 31, &UC::sendObjectInfo},
        {32, 34, &UC::getObjectPropValue},
        {35, 37, &UC::getObjectPropDesc},
        {38, 40, &UC::setObjectPropValue},
        {41, 44, &UC::getObject},
        {45, 48, &UC::sendObject},
        {49, 51, &UC::sendObjectPropList},
        {52, 54, &UC::getDevicePropValue},
        {55, 57, &UC::setObjectReferences},
        {58, 60, &UC::getObjectReferences},
        {61, 64, &UC::getObjectPropList},
        {65, 67, &UC::setObjectPropList},
        {68, 68, &UC::getNumObjects},
        {69, 71, &UC::IOCancel},
        {72, 72, &UC::broadcastApplicationEvent},
        {73, 73, &UC::stopListenEventNotification},
        {74, 79, &UC::rawMethod},
        {80, 80, &UC::getObject},
        {81, 81, &UC::cancelV2},
        {82, 82, &UC::rawMethod},
        {83, 83, &UC::GetPipeMaxPacketSize},
    };
    for (const auto& r : rows) {
        for (uint32_t s = r.first; s <= r.last; ++s) {
            fMethodDispatch[s] = {r.fn, 10, 0, 10, 0};
        }
    }
    for (uint32_t s : {6u, 9u, 12u, 15u, 18u, 21u, 24u, 34u, 37u, 43u, 54u, 60u, 63u}) {
        fMethodDispatch[s].checkStructureOutputSize = kAnySize;
    }
    for (uint32_t s : {27u, 31u, 40u, 47u, 51u, 57u, 67u}) {
        fMethodDispatch[s].checkStructureInputSize = kAnySize;
    }
    for (uint32_t s : {1u, 73u}) {
        fMethodDispatch[s] = {fMethodDispatch[s].function, 0, 0, 0, 0};
    }
    fMethodDispatch[3] = {&UC::sessionMethod, 0, 0, 1, 0};
    fMethodDispatch[72] = {&UC::broadcastApplicationEvent, 0, kEventSize, 0, 0};
    fMethodDispatch[75] = {&UC::rawMethod, 0, 32, 0, 0};
    fMethodDispatch[76].checkStructureInputSize = kInlineStructureLimit;
    fMethodDispatch[77].checkStructureOutputSize = kInlineStructureLimit;
    fMethodDispatch[78] = {&UC::rawMethod, 0, 0, 0, 32};
}

void UC::setStructureOutputCheck(uint32_t selector, uint64_t size) {
    fMethodDispatch[selector].checkStructureOutputSize = uint32_t(std::min<uint64_t>(size, kAnySize - 1));
}
void UC::setStructureInputCheck(uint32_t selector, uint64_t size) {
    fMethodDispatch[selector].checkStructureInputSize = uint32_t(std::min<uint64_t>(size, kAnySize - 1));
}

IOReturn UC::externalMethod(uint32_t selector, ExternalMethodArguments& args) {
    PXLOG_VERB("sel %u", selector);
    if (selector >= kMethodCount) {
        PXLOG_ERRO("Wrong selector %u", selector);
        return kIOReturnBadArgument;
    }
    // After stop there is no driver to serve the call.
    call_ = provider();
    if (!call_) {
        PXLOG_ERRO("fProvider is NULL");
        return kIOReturnNotAttached;
    }
    struct Release {
        std::shared_ptr<com_torvane_driver_PXMTP>& p;
        ~Release() { p.reset(); }
    } release{call_};
    // Pieces the client sent on before it heard that one failed find the data phase over: they
    // go nowhere near the phone, and the failure is told once, where it happened.
    if ((selector == 43 || selector == 47) && m_bPieceFailed) {
        PXLOG_VERB("sel %u after a failed piece", selector);
        return kIOReturnNotReady;
    }
    auto& entry = fMethodDispatch[selector];
    const uint32_t inputSize = uint32_t(args.structureInput.size());
    const uint32_t outputSize = uint32_t(args.structureOutput.size());
    if (selector == 76) {
        entry.checkStructureInputSize = inputSize;
    } else if (selector == 77) {
        entry.checkStructureOutputSize = outputSize;
    }
    if (call_->cancelling()) {
        PXLOG_ERRO("Cancelling is in Progress");
        return kPXMTPCancelling;
    }
    // Nothing but opening reaches the driver for a client that has not opened it.
    if (selector != 0 && !call_->isOpen(this)) {
        PXLOG_ERRO("sel %u before the driver was opened", selector);
        return kIOReturnNotOpen;
    }
    IOReturn st = kIOReturnSuccess;
    if (args.scalarInputCount != entry.checkScalarInputCount ||
        args.scalarOutputCount != entry.checkScalarOutputCount ||
        (entry.checkStructureInputSize != kAnySize && inputSize != entry.checkStructureInputSize) ||
        (entry.checkStructureOutputSize != kAnySize && outputSize != entry.checkStructureOutputSize) ||
        args.scalarInputCount > kMaxScalars || args.scalarOutputCount > kMaxScalars) {
        st = kIOReturnBadArgument;
    } else {
        const bool phone = touchesPhone(selector);
        if (phone) {
            call_->beginTransaction(this);
        }
        st = (this->*entry.function)(selector, args);
        if (phone && (st != kIOReturnSuccess || endsTransaction(selector, args))) {
            call_->endTransaction(this);
        }
    }
    if (st != kIOReturnSuccess) {
        PXLOG_ERRO("F %x sel %x (sIc %d, sIs %d, sOc %d, sOs %d). arg (sIc %d, sOc %d)", st, selector,
                   int(entry.checkScalarInputCount), int(entry.checkStructureInputSize),
                   int(entry.checkScalarOutputCount), int(entry.checkStructureOutputSize),
                   int(args.scalarInputCount), int(args.scalarOutputCount));
        PXLOG_ERRO("cond. arg (sIs %d sOs %d , desc in %d desc out %d)", int(inputSize), int(outputSize),
                   int(args.hasInputDescriptor), int(args.hasOutputDescriptor));
        PXLOG_ERRO("-- kRet : 0x%08x", st);
    }
    return st;
}

void UC::notePiece(IOReturn st) {
    // A piece refused for its own arguments left the data phase as it was.
    if (st != kIOReturnSuccess && st != kIOReturnBadArgument) {
        m_bPieceFailed = true;
    }
}

void UC::updateFailed(uint16_t code) {
    if (code == kResponseOK) {
        m_bFailedBefore = false;
    } else {
        PXLOG_ERRO("F NOW. %x", code);
        m_bFailedBefore = true;
    }
}

void UC::releaseElements() {
    m_pElement.clear();
    m_ElementBytes.clear();
    m_ElementsCount = 0;
    m_ElementsSize = 0;
}

// ---- opening, closing, events

IOReturn UC::openUserClient(uint32_t, ExternalMethodArguments& args) {
    out(args, 0, 0);
    if (isInactive()) {
        return kIOReturnNotAttached;
    }
    if (!call_->isOpen(this) && !call_->open(this)) {
        return kIOReturnExclusiveAccess;
    }
    out(args, 0, call_->locationID());
    PXLOG_VERB("Location Id 0x%08x", call_->locationID());
    m_bFailedBefore = false;
    PXLOG_INFO("nRet %x", 0);
    return kIOReturnSuccess;
}

IOReturn UC::closeUserClientCall(uint32_t, ExternalMethodArguments&) {
    return closeUserClient();
}

IOReturn UC::closeUserClient() {
    auto driver = call_ ? call_ : provider();
    if (!driver) {
        PXLOG_INFO("fProvider is NULL.");
        return kIOReturnNotAttached;
    }
    if (!driver->isOpen(this)) {
        PXLOG_INFO("return kIOReturnNotOpen");
        return kIOReturnNotOpen;
    }
    StopNotification();
    {
        std::lock_guard held(queueM_);
        fDataQueue.reset();
    }
    driver->endTransaction(this);
    driver->close(this);
    m_bFailedBefore = false;
    PXLOG_VERB("Properly Closed");
    return kIOReturnSuccess;
}

IOReturn UC::clientClose() {
    PXLOG_VERB("try to closeUserClient");
    (void)closeUserClient();
    return kIOReturnSuccess;
}

IOReturn UC::clientDied() {
    PXLOG_ERRO("user process terminated unexpectedly");
    return clientClose();
}

IOReturn UC::registerNotificationPort(std::function<void()> notify) {
    auto driver = provider();
    auto queue = std::make_shared<DataQueue>(kClientQueueBytes);
    queue->setNotification(std::move(notify));
    std::shared_ptr<DataQueue> previous;
    {
        std::lock_guard held(queueM_);
        previous = std::exchange(fDataQueue, queue);
    }
    if (driver) {
        // The replaced queue would otherwise stay in the driver's set, filling for nobody.
        if (previous) {
            driver->unregisterUserClientNotifyQueue(previous);
        }
        driver->registerUserClientNotifyQueue(queue);
    }
    return kIOReturnSuccess;
}

IOReturn UC::clientMemoryForType(uint32_t type, std::shared_ptr<DataQueue>* memory) {
    memory->reset();
    if (type != 0) {
        PXLOG_ERRO(":[ERRO]Unknown memory type %u", type);
        return kIOReturnNoMemory;
    }
    std::lock_guard held(queueM_);
    if (!fDataQueue) {
        PXLOG_VERB("MEMSHRE is NULL");
        return kIOReturnNoMemory;
    }
    *memory = fDataQueue;
    return kIOReturnSuccess;
}

void UC::StopNotification() {
    std::shared_ptr<DataQueue> queue;
    {
        std::lock_guard held(queueM_);
        queue = fDataQueue;
    }
    if (!queue) {
        return;
    }
    if (auto driver = provider()) {
        driver->unregisterUserClientNotifyQueue(queue);
    }
    // The stop entry: code 0xFFFF at byte 6, every other byte 0.
    std::array<uint8_t, kEventSize> entry{};
    entry[6] = entry[7] = 0xFF;
    (void)queue->enqueue(entry);
    PXLOG_INFO("STOP NOTY SENT");
}

IOReturn UC::broadcastApplicationEvent(uint32_t, ExternalMethodArguments& args) {
    std::shared_ptr<DataQueue> queue;
    {
        std::lock_guard held(queueM_);
        queue = fDataQueue;
    }
    return call_->broadcastApplicationEvent(queue.get(), args.structureInput);
}

IOReturn UC::stopListenEventNotification(uint32_t, ExternalMethodArguments&) {
    StopNotification();
    return kIOReturnSuccess;
}

// ---- session, device and storage

IOReturn UC::sessionMethod(uint32_t selector, ExternalMethodArguments& args) {
    uint16_t code = kResponseUndefined;
    const IOReturn st =
        selector == 2 ? call_->openSession(uint32_t(in(args, 0)), &code) : call_->closeSession(&code);
    out(args, 0, code);
    return st;
}

IOReturn UC::getDeviceInfo(uint32_t, ExternalMethodArguments& args) {
    const uint64_t phase = in(args, 0);
    IOReturn st = kIOReturnSuccess;
    if (phase == 4) {
        PXLOG_VERB("kMTPGetDeviceInfoPrepare");
        uint16_t code = kResponseUndefined;
        st = call_->GetDeviceInfo(&code);
        out(args, 0, code);
    } else if (phase == 5) {
        PXLOG_VERB("kMTPGetDeviceInfoSize");
        out(args, 0, GetDeviceInfoField(call_->deviceInfo(), uint32_t(in(args, 1)), nullptr, 0, nullptr));
    } else if (phase == 6) {
        PXLOG_VERB("kMTPGetDeviceInfoData");
        DeviceInfoFieldRecord rec;
        auto& o = args.structureOutput;
        const uint64_t size = GetDeviceInfoField(call_->deviceInfo(), uint32_t(in(args, 1)),
                                                 o.empty() ? nullptr : o.data(), uint32_t(o.size()), &rec);
        if (size == kNoField || (o.empty() && size != 0)) {
            PXLOG_ERRO("GetDeviceInfoField F");
            st = kIOReturnInvalid;
        } else {
            args.structureOutputFilled = uint32_t(size);
            out(args, 0, rec.count);
            out(args, 1, rec.elementSize);
            out(args, 2, rec.stringLength);
        }
    } else {
        PXLOG_BUGS("WRONG METHOD_ACTION %d", int(phase));
        st = kIOReturnInvalid;
    }
    PXLOG_VERB("kRet %x", st);
    return st;
}

// ---- phases shared by the methods

IOReturn UC::heldArraySize(ExternalMethodArguments& args, uint32_t fetchSelector) {
    out(args, 0, m_ElementsSize);
    setStructureOutputCheck(fetchSelector, m_ElementsSize);
    return kIOReturnSuccess;
}

IOReturn UC::deliverHeldArray(ExternalMethodArguments& args, const void* bytes, uint64_t count,
                              uint32_t elementSize) {
    fill(args, bytes, m_ElementsSize);
    out(args, 0, count);
    out(args, 1, elementSize);
    out(args, 2, 0);
    releaseElements();
    return kIOReturnSuccess;
}

bool UC::phaseOf(uint32_t selector, const ExternalMethodArguments& args) {
    if (m_bFailedBefore) {
        PXLOG_INFO("F ALD");
    }
    PXLOG_VERB("TYPE 0x%04x", unsigned(in(args, 0)));
    if (in(args, 0) != selector) {
        PXLOG_ERRO("YOU CAN'T SEE THIS MESSAGE, IF YOU SEE THIS, PLZ LET DEVELOPER KNOW.");
        return false;
    }
    return true;
}

IOReturn UC::descriptorField(uint32_t selector, ExternalMethodArguments& args, uint32_t fetchSelector,
                             const DescField& f) {
    const uint64_t number = in(args, 1);
    if (!f.known) {
        PXLOG_ERRO("WRONG FIELD ENUM VALUE %d", int(number));
    }
    if (selector != fetchSelector) {
        out(args, 0, f.bytes.size());
        out(args, 1, 0);
        out(args, 2, 0);
        setStructureOutputCheck(fetchSelector, f.bytes.size());
        return kIOReturnSuccess;
    }
    fill(args, f.bytes.data(), f.bytes.size());
    out(args, 0, f.out0);
    out(args, 1, f.out1);
    out(args, 2, f.out2);
    PXLOG_VERB("Out1 %lld, Out2 %lld, Out3 %lld", (long long)f.out0, (long long)f.out1, (long long)f.out2);
    return kIOReturnSuccess;
}

IOReturn UC::getStorageIDs(uint32_t selector, ExternalMethodArguments& args) {
    if (!phaseOf(selector, args)) {
        return kIOReturnSuccess;
    }
    if (selector == 13) {
        releaseElements();
        uint16_t code = kResponseUndefined;
        const IOReturn st = call_->GetStorageIDs(&m_pElement, &code);
        m_ElementsSize = uint32_t(4 * m_pElement.size());
        out(args, 0, code);
        updateFailed(code);
        return st;
    }
    if (selector == 14) {
        return heldArraySize(args, 15);
    }
    return deliverHeldArray(args, m_pElement.data(), m_pElement.size(), 4);
}

IOReturn UC::getStorageInfo(uint32_t selector, ExternalMethodArguments& args) {
    if (!phaseOf(selector, args)) {
        return kIOReturnSuccess;
    }
    if (selector == 16) {
        m_StorageID = uint32_t(in(args, 1));
        m_StorageInfo = {};
        uint16_t code = kResponseUndefined;
        const IOReturn st = call_->GetStorageInfo(m_StorageID, &m_StorageInfo, &code);
        out(args, 0, code);
        updateFailed(code);
        return st;
    }
    return descriptorField(selector, args, 18, deliveredField(storageField(m_StorageInfo, in(args, 1))));
}

// ---- objects

IOReturn UC::getNumObjects(uint32_t selector, ExternalMethodArguments& args) {
    if (!phaseOf(selector, args)) {
        return kIOReturnSuccess;
    }
    uint16_t code = kResponseUndefined;
    uint32_t n = 0;
    const IOReturn st =
        call_->GetNumObjects(uint32_t(in(args, 1)), uint32_t(in(args, 2)), uint32_t(in(args, 3)), &n, &code);
    out(args, 0, code);
    out(args, 1, n);
    return st;
}

IOReturn UC::getObjectHandles(uint32_t selector, ExternalMethodArguments& args) {
    if (!phaseOf(selector, args)) {
        return kIOReturnSuccess;
    }
    if (selector == 19) {
        releaseElements();
        uint16_t code = kResponseUndefined;
        const IOReturn st = call_->GetObjectHandles(uint32_t(in(args, 1)), uint16_t(in(args, 2)),
                                                    uint32_t(in(args, 3)), &m_pElement, &code);
        m_ElementsSize = uint32_t(4 * m_pElement.size());
        out(args, 0, code);
        updateFailed(code);
        return st;
    }
    if (selector == 20) {
        out(args, 0, m_pElement.size());
        out(args, 1, uint64_t(m_ElementsSize) + kInlineStructureLimit);
        setStructureOutputCheck(21, uint64_t(m_ElementsSize) + kInlineStructureLimit);
        return kIOReturnSuccess;
    }
    // The handle array always crosses as a descriptor: its output is the array plus 4,096 bytes.
    IOReturn st = kIOReturnSuccess;
    if (!args.hasOutputDescriptor) {
        PXLOG_BUGS("structureOutputDescriptor is NULL");
        st = kIOReturnBadArgument;
    } else {
        fill(args, m_pElement.data(), m_ElementsSize);
        args.structureOutputFilled = m_ElementsSize;
        out(args, 0, m_pElement.size());
        out(args, 1, 4);
        out(args, 2, 0);
    }
    releaseElements();
    return st;
}

IOReturn UC::getObjectReferences(uint32_t selector, ExternalMethodArguments& args) {
    if (!phaseOf(selector, args)) {
        return kIOReturnSuccess;
    }
    if (selector == 58) {
        releaseElements();
        uint16_t code = kResponseUndefined;
        const IOReturn st = call_->GetObjectReferences(uint32_t(in(args, 1)), &m_pElement, &code);
        m_ElementsSize = uint32_t(4 * m_pElement.size());
        out(args, 0, code);
        updateFailed(code);
        return st;
    }
    if (selector == 59) {
        return heldArraySize(args, 60);
    }
    return deliverHeldArray(args, m_pElement.data(), m_pElement.size(), 4);
}

IOReturn UC::setObjectReferences(uint32_t selector, ExternalMethodArguments& args) {
    if (!phaseOf(selector, args)) {
        return kIOReturnSuccess;
    }
    uint16_t code = kResponseUndefined;
    if (selector == 55) {
        const IOReturn st =
            call_->SetObjectReferences(kMTPActionRequest, uint32_t(in(args, 1)), nullptr, 0, &code);
        out(args, 0, code);
        return st;
    }
    if (selector == 56) {
        setStructureInputCheck(57, in(args, 1));
        return kIOReturnSuccess;
    }
    // The count must be what the bytes sent hold: the container carries no byte the client did
    // not send.
    const uint64_t count = in(args, 1);
    if (count * 4 != args.structureInput.size()) {
        PXLOG_ERRO("%llu references declared with %zu bytes", (unsigned long long)count,
                   args.structureInput.size());
        return kIOReturnBadArgument;
    }
    std::vector<uint8_t> container(16 + args.structureInput.size(), 0);
    const uint32_t n = uint32_t(count);
    std::memcpy(container.data() + 12, &n, 4);
    if (!args.structureInput.empty()) {
        std::memcpy(container.data() + 16, args.structureInput.data(), args.structureInput.size());
    }
    const IOReturn st = call_->SetObjectReferences(kMTPActionDataOut, 0, container.data(),
                                                   uint32_t(4 + args.structureInput.size()), &code);
    out(args, 0, code);
    updateFailed(code);
    return st;
}

IOReturn UC::getObjectInfo(uint32_t selector, ExternalMethodArguments& args) {
    if (!phaseOf(selector, args)) {
        return kIOReturnSuccess;
    }
    if (selector == 22) {
        m_ObjectInfo = {};
        uint16_t code = kResponseUndefined;
        const IOReturn st =
            call_->GetObjectInfo(uint32_t(in(args, 1)), &m_ObjectInfo, uint32_t(in(args, 2)), &code);
        out(args, 0, code);
        out(args, 1, 0);
        out(args, 2, 0);
        updateFailed(code);
        return st;
    }
    return descriptorField(selector, args, 24, deliveredField(objectField(m_ObjectInfo, in(args, 1))));
}

IOReturn UC::deleteObject(uint32_t selector, ExternalMethodArguments& args) {
    if (!phaseOf(selector, args)) {
        return kIOReturnSuccess;
    }
    m_ObjectInfo = {};
    uint16_t code = kResponseUndefined;
    const IOReturn st = call_->DeleteObject(uint32_t(in(args, 1)), uint32_t(in(args, 2)) & 0xFFFF, &code);
    out(args, 0, code);
    updateFailed(code);
    return st;
}

IOReturn UC::sendObjectInfo(uint32_t selector, ExternalMethodArguments& args) {
    if (!phaseOf(selector, args)) {
        return kIOReturnSuccess;
    }
    uint16_t code = kResponseUndefined;
    if (selector == 29) {
        m_ObjectInfo = {};
        m_SendStorage = uint32_t(in(args, 1));
        m_SendParent = uint32_t(in(args, 2));
        return call_->SendObjectInfo(kMTPActionRequest, m_SendStorage, m_SendParent, nullptr, nullptr, &code);
    }
    const ObjectField f = objectField(m_ObjectInfo, in(args, 1));
    if (selector == 30) {
        uint64_t size = in(args, 2);
        if (f.string) {
            // A string's count byte holds at most 255 units, its NUL included.
            if (size > 2 * kMaxStringUnits || size % 2) {
                PXLOG_ERRO("String field of %llu bytes refused", (unsigned long long)size);
                return kIOReturnBadArgument;
            }
            f.string->assign(size / 2, 0);
        } else if (!f.fixed) {
            PXLOG_ERRO("WRONG FIELD ENUM VALUE %d", int(in(args, 1)));
            size = 0;
        } else if (size != f.width) {
            code = kResponseInvalidParameter;
        }
        out(args, 0, code);
        setStructureInputCheck(31, size);
        return kIOReturnSuccess;
    }
    const auto& input = args.structureInput;
    if (f.string) {
        const size_t n = std::min(input.size(), 2 * f.string->size());
        if (n) {
            std::memcpy(f.string->data(), input.data(), n);
        }
    } else if (f.fixed) {
        if (!input.empty()) {
            std::memcpy(f.fixed, input.data(), std::min<size_t>(input.size(), f.width));
        }
    } else {
        PXLOG_ERRO("WRONG FIELD ENUM VALUE %d", int(in(args, 1)));
    }
    uint32_t handle = m_SendParent;
    IOReturn st = kIOReturnSuccess;
    if (in(args, 2) == 1) {
        st = call_->SendObjectInfo(kMTPActionResponse, m_SendStorage, m_SendParent, &m_ObjectInfo, &handle,
                                   &code);
        updateFailed(code);
    }
    out(args, 0, code);
    out(args, 1, handle);
    return st;
}

IOReturn UC::getObject(uint32_t selector, ExternalMethodArguments& args) {
    if (!phaseOf(selector, args)) {
        return kIOReturnSuccess;
    }
    uint16_t code = kResponseUndefined;
    switch (selector) {
        case 41: {
            m_bPieceFailed = false;
            uint32_t length = 0;
            const IOReturn st =
                call_->GetObject(kMTPActionRequest, uint32_t(in(args, 1)), nullptr, &length, &code);
            out(args, 0, length);
            out(args, 1, code);
            // Answered at once: the transaction is over, and another client may go on.
            if (st == kIOReturnSuccess && code != kResponseUndefined) {
                call_->endTransaction(this);
            }
            return st;
        }
        case 42:
            setStructureOutputCheck(43, in(args, 1));
            return kIOReturnSuccess;
        case 43: {
            auto& o = args.structureOutput;
            uint32_t length = uint32_t(o.size());
            PXLOG_VERB("UB SIZ %d", int(length));
            const IOReturn st = args.hasOutputDescriptor
                                    ? call_->GetMassObject(kMTPActionDataIn, o.data(), &length)
                                    : call_->GetObject(kMTPActionDataIn, 0, o.data(), &length, &code);
            out(args, 0, length);
            args.structureOutputFilled = length;
            notePiece(st);
            return st;
        }
        case 44: {
            const IOReturn st = call_->GetObject(kMTPActionResponse, 0, nullptr, nullptr, &code);
            out(args, 0, code);
            updateFailed(code);
            return st;
        }
        default:  // 80
            return call_->SetObjectSizeToRead(in(args, 1));
    }
}

IOReturn UC::sendObject(uint32_t selector, ExternalMethodArguments& args) {
    if (!phaseOf(selector, args)) {
        return kIOReturnSuccess;
    }
    uint16_t code = kResponseUndefined;
    switch (selector) {
        case 45: {
            m_bPieceFailed = false;
            const IOReturn st = call_->SendObject(kMTPActionRequest, nullptr, 0, 0, 0, &code);
            out(args, 0, kHeaderSize);
            out(args, 1, code);
            return st;
        }
        case 46:
            setStructureInputCheck(47, in(args, 1));
            return kIOReturnSuccess;
        case 47: {
            PXLOG_VERB("nTotSize %llu, bHeader %d", (unsigned long long)in(args, 2), int(in(args, 3)));
            // The piece is the client's: the header goes into a copy of it. A piece without the
            // header is only read on its way to the pipe.
            const bool header = in(args, 3) != 0;
            if (header) {
                m_Piece.assign(args.structureInput.begin(), args.structureInput.end());
            }
            uint8_t* piece = header ? m_Piece.data() : const_cast<uint8_t*>(args.structureInput.data());
            const IOReturn st =
                call_->SendObject(kMTPActionDataOut, piece, uint32_t(args.structureInput.size()), in(args, 2),
                                  uint32_t(in(args, 3)), &code);
            PXLOG_VERB("kRet 0x%x, RespCode 0x%04x", st, code);
            out(args, 0, code);
            notePiece(st);
            return st;
        }
        default: {  // 48
            const IOReturn st = call_->SendObject(kMTPActionResponse, nullptr, 0, 0, 0, &code);
            out(args, 0, code);
            updateFailed(code);
            return st;
        }
    }
}

// ---- cancellation, raw transport and control

IOReturn UC::IOCancel(uint32_t, ExternalMethodArguments& args) {
    uint16_t code = kResponseUndefined;
    if (m_bFailedBefore) {
        PXLOG_INFO("F ALD");
    }
    const uint64_t type = in(args, 0);
    PXLOG_VERB("TYPE 0x%04x", unsigned(type));
    eMTPAction action;
    switch (type) {
        case 69:
            action = kMTPActionRequest;
            break;
        case 70:
            action = kMTPActionResponse;
            break;
        case 71:
            action = kMTPActionDataIn;
            break;
        default:
            PXLOG_ERRO("YOU CAN'T SEE THIS MESSAGE, IF YOU SEE THIS, PLZ LET DEVELOPER KNOW.");
            return kIOReturnSuccess;
    }
    call_->setCancelling(true);
    const IOReturn st = call_->IOCancelAsync(action, &code);
    out(args, 0, code);
    call_->setCancelling(false);
    call_->endTransaction(this);
    return st;
}

IOReturn UC::cancelV2(uint32_t, ExternalMethodArguments&) {
    uint16_t code = kResponseUndefined;
    call_->setCancelling(true);
    const IOReturn st = call_->CancelV2(call_->lastTransactionID(), &code);
    call_->setCancelling(false);
    call_->endTransaction(this);
    if (st != kIOReturnSuccess) {
        PXLOG_ERRO("-- kRet : 0x%08x", st);
    }
    return st;
}

IOReturn UC::GetPipeMaxPacketSize(uint32_t, ExternalMethodArguments& args) {
    if (isInactive()) {
        return kIOReturnNotAttached;
    }
    out(args, 0, call_->inMaxPacketSize());
    PXLOG_INFO("MaxPacketSize %d", int(call_->inMaxPacketSize()));
    return kIOReturnSuccess;
}

IOReturn UC::rawMethod(uint32_t selector, ExternalMethodArguments& args) {
    auto& d = *call_;
    switch (selector) {
        case 74:
            if (in(args, 0) == 0) {
                out(args, 0, d.MTP_GetNextTransactionId());
            } else if (in(args, 0) == 1) {
                out(args, 0, d.lastTransactionID());
            } else {
                PXLOG_BUGS("Invalid Transac Order %x", unsigned(in(args, 0)));
                return kIOReturnBadArgument;
            }
            return kIOReturnSuccess;
        case 75: {
            auto header = parseHeader(args.structureInput);
            // A command container of 12 to 32 bytes: the header and whole parameters.
            if (!header || header->length < kHeaderSize || header->length > sizeof(_USB_MTP_COMMAND) ||
                (header->length - kHeaderSize) % 4 != 0) {
                PXLOG_ERRO("Command container length %u refused", header ? header->length : 0u);
                return kIOReturnBadArgument;
            }
            _USB_MTP_COMMAND command{};
            command.header = *header;
            std::memcpy(command.params, args.structureInput.data() + kHeaderSize,
                        header->length - kHeaderSize);
            for (auto& p : command.params) {
                p = le32toh(p);
            }
            d.MTP_Clear();
            d.MTP_SetOpCode(header->code, 1);
            const IOReturn st = d.MTP_SendRequest(&command);
            if (st != kIOReturnSuccess) {
                PXLOG_ERRO("SND REQ F %x", st);
            }
            return st;
        }
        case 76: {
            const auto& data = args.structureInput;
            IOReturn st;
            if (data.empty()) {
                PXLOG_INFO("Size 0, So, assume ZLP");
                st = d.WriteZLP();
            } else {
                st = d.Write(data.data(), uint32_t(data.size()));
            }
            if (st != kIOReturnSuccess) {
                PXLOG_ERRO("Send F %x, len %llx", st, (unsigned long long)data.size());
            }
            return st;
        }
        case 77: {
            auto& o = args.structureOutput;
            uint32_t n = 0;
            const IOReturn st = d.Read(o.data(), uint32_t(o.size()), &n);
            out(args, 0, st == kIOReturnSuccess ? n : 0);
            args.structureOutputFilled = st == kIOReturnSuccess ? n : 0;
            if (st != kIOReturnSuccess) {
                PXLOG_ERRO("Read F %x, red %x", st, n);
            }
            return st;
        }
        case 78: {
            uint32_t n = 0;
            std::fill(args.structureOutput.begin(), args.structureOutput.end(), 0);
            const IOReturn st = d.Read(args.structureOutput.data(), 32, &n);
            args.structureOutputFilled = 32;
            if (st != kIOReturnSuccess) {
                PXLOG_ERRO("Read F %x", st);
            }
            return st;
        }
        case 79:
            out(args, 0, d.locationID());
            PXLOG_INFO("Location Id 0x%08x", d.locationID());
            return kIOReturnSuccess;
        default:  // 82
            d.setTransactionDirection(uint32_t(in(args, 0)));
            return kIOReturnSuccess;
    }
}

}  // namespace mtp
