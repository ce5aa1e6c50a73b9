// The user client: its life cycle, the method table and the checks of every call's arguments,
// the dispatch with the transaction it opens and ends, and the phases the methods share.
#include "drivers/mtp/PXMTPUC.h"

#include <algorithm>
#include <span>

#include "drivers/mtp/PXMTPLog.h"
#include "drivers/mtp/PXMTPUCArgs.h"

namespace mtp {

using namespace kit;
using namespace ucargs;
using UC = com_torvane_driver_PXMTPUC;

namespace {

// The selectors that talk to the phone, or read what the driver keeps of the last transaction
// (the DeviceInfo fields): those that end an operation's transaction, and those that run inside
// one that a later selector ends (31 ends it with its last field, in 2 = 1).
constexpr uint32_t kEndingSelectors[] = {2,  3,  4,  5,  6,  7,  10, 13, 16, 19, 22, 27, 28,
                                         32, 35, 40, 44, 48, 51, 52, 57, 58, 61, 67, 68, 78};
constexpr uint32_t kWithinSelectors[] = {25, 29, 31, 38, 41, 43, 45, 47, 49, 55, 65, 75, 76, 77};

bool listed(std::span<const uint32_t> selectors, uint32_t s) {
    return std::find(selectors.begin(), selectors.end(), s) != selectors.end();
}
bool touchesPhone(uint32_t s) {
    return listed(kEndingSelectors, s) || listed(kWithinSelectors, s);
}
bool endsTransaction(uint32_t s, const ExternalMethodArguments& a) {
    return listed(kEndingSelectors, s) || (s == 31 && in(a, 2) == 1);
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

}  // namespace mtp
