// The driver's life cycle (probe, start, stop, termination, opening by clients, the log
// properties), its pipes and pool transfers with their completions, and event delivery.
#include "drivers/mtp/PXMTP.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "drivers/mtp/PXMTPLog.h"
#include "platform/usb/UsbIds.h"

namespace mtp {

using namespace kit;

namespace {

// The product identifiers that present the MTP interface: the phones' own, in their MTP mode.
constexpr uint32_t PIDListArray_for_MTP[] = {0x7100, 0x7101, 0x7102, 0x7103, 0x7104,
                                             0x7105, 0x7106, 0x7107, 0};

const char* messageName(uint32_t type) {
    switch (type) {
        case kIOMessageServiceIsTerminated:
            return "kIOMessageServiceIsTerminated";
        case kIOMessageServiceIsSuspended:
            return "kIOMessageServiceIsSuspended";
        case kIOMessageServiceIsResumed:
            return "kIOMessageServiceIsResumed";
        case kIOMessageServiceIsRequestingClose:
            return "kIOMessageServiceIsRequestingClose";
        case kIOMessageServiceWasClosed:
            return "kIOMessageServiceWasClosed";
        case kIOMessageServiceBusyStateChange:
            return "kIOMessageServiceBusyStateChange";
        case kIOMessageServicePropertyChange:
            return "kIOMessageServicePropertyChange";
        case kIOMessageCanDevicePowerOff:
            return "kIOMessageCanDevicePowerOff";
        case kIOMessageDeviceWillPowerOff:
            return "kIOMessageDeviceWillPowerOff";
        case kIOMessageDeviceWillNotPowerOff:
            return "kIOMessageDeviceWillNotPowerOff";
        case kIOMessageDeviceHasPoweredOn:
            return "kIOMessageDeviceHasPoweredOn";
        case kIOMessageCanSystemPowerOff:
            return "kIOMessageCanSystemPowerOff";
        case kIOMessageSystemWillPowerOff:
            return "kIOMessageSystemWillPowerOff";
        case kIOMessageSystemWillNotPowerOff:
            return "kIOMessageSystemWillNotPowerOff";
        case kIOMessageCanSystemSleep:
            return "kIOMessageCanSystemSleep";
        case kIOMessageSystemWillSleep:
            return "kIOMessageSystemWillSleep";
        case kIOMessageSystemWillNotSleep:
            return "kIOMessageSystemWillNotSleep";
        case kIOMessageSystemHasPoweredOn:
            return "kIOMessageSystemHasPoweredOn";
        case kIOMessageSystemWillRestart:
            return "kIOMessageSystemWillRestart";
        case kIOMessageSystemWillPowerOn:
            return "kIOMessageSystemWillPowerOn";
        default:
            return "default";
    }
}

std::optional<int64_t> numberProperty(const Service& s, const char* key) {
    auto v = s.getProperty(key);
    if (v && std::holds_alternative<int64_t>(*v)) {
        return std::get<int64_t>(*v);
    }
    return std::nullopt;
}

}  // namespace

com_torvane_driver_PXMTP::com_torvane_driver_PXMTP() : Service("com_torvane_driver_PXMTP") {}

com_torvane_driver_PXMTP::~com_torvane_driver_PXMTP() {
    PXLOG_VERB("Enter");
    FreeRingBuffer(fRxQueue);
}

bool com_torvane_driver_PXMTP::probe(const usb::UsbDeviceInfo& device, int* score) {
    const uint16_t vid = device.descriptor.idVendor;
    const uint16_t pid = device.descriptor.idProduct;
    if (vid != CONN_USB_VENDOR_ID) {
        if (score) {
            *score = 0;
        }
        logPlain("[%s][%s()][%05d][ERRO] Current vid (0x%04x) and expected vid (0x%04x) is not matched",
                 baseName(__FILE__), __func__, __LINE__, vid, CONN_USB_VENDOR_ID);
        return false;
    }
    for (const uint32_t* p = PIDListArray_for_MTP; *p; ++p) {
        if (*p == pid) {
            return true;
        }
    }
    if (score) {
        *score = 0;
    }
    logPlain("[%s][%s()][%05d][ERRO] Current pid (0x%04x) is not expected", baseName(__FILE__), __func__,
             __LINE__, pid);
    return false;
}

void com_torvane_driver_PXMTP::getLogLevel() {
    g_logLevel = int(numberProperty(*this, "PXLogLevel").value_or(kLogErro));
    g_logType = int(numberProperty(*this, "PXLogType").value_or(1));
    logPlain("Dbg Lev %d, Type %d, OS MJ %d MN %d\n", g_logLevel.load(), g_logType.load(), 0, 0);
    static const char* const tags[] = {"BUGS", "ERRO", "WARN", "NOTI", "INFO", "VERB"};
    for (int level = kLogBugs; level <= kLogVerb; ++level) {
        if (logEnabled(level)) {
            logPlain("[%s][%s()][%05d][%s] Enabled", baseName(__FILE__), __func__, __LINE__, tags[level - 1]);
        }
    }
}

bool com_torvane_driver_PXMTP::CheckStopping(const char* caller) const {
    if (!fStopping) {
        return false;
    }
    if (logEnabled(kLogVerb)) {
        logUntagged(kLogVerb, baseName(__FILE__), caller, __LINE__, "Already Stopped");
    }
    return true;
}

bool com_torvane_driver_PXMTP::start(Service* provider) {
    fTerminated = false;
    fStopping = false;
    if (!Service::start(provider)) {
        logPlain("super failed\n");
        return false;
    }
    {
        std::lock_guard held(clientsM_);
        setsAllocated_ = true;
    }
    auto* intf = dynamic_cast<UsbInterfaceService*>(provider);
    if (!intf) {
        logPlain("fDataInterface F");
        startFailed();
        return false;
    }
    fWorkLoop = &intf->workLoop();
    fInPool.fPipeMDPGate = std::make_unique<CommandGate>(*fWorkLoop);
    fOutPool.fPipeMDPGate = std::make_unique<CommandGate>(*fWorkLoop);
    fDataInterface = std::static_pointer_cast<UsbInterfaceService>(intf->shared_from_this());
    getLogLevel();

    if (!fDataInterface->open(this)) {
        PXLOG_ERRO("DINTF OPEN F");
        startFailed();
        return false;
    }
    fDataInterfaceOpen = true;
    fInPipe = fDataInterface->findNextPipe(usb::UsbTransferType::Bulk, usb::UsbDirection::In);
    if (!fInPipe) {
        PXLOG_ERRO("NO BLK IN PIPE");
        startFailed();
        return false;
    }
    PXLOG_VERB("Enter");  // the pipe's entry line ("In")
    fInPipe->clearPipeStall(true);
    fInMaxPacketSize = fInPipe->maxPacketSize();
    fInPool.fBuffer.assign(kPoolBufferSize, 0);
    fInPool.fAheadFree.assign(kInReadsAhead - 1, std::vector<uint8_t>(kPoolBufferSize, 0));
    fInPool.PipeMDP = true;

    fOutPipe = fDataInterface->findNextPipe(usb::UsbTransferType::Bulk, usb::UsbDirection::Out);
    if (!fOutPipe) {
        PXLOG_ERRO("NO BLK OUT PIPE");
        startFailed();
        return false;
    }
    fOutPipe->clearPipeStall(true);
    fOutMaxPacketSize = fOutPipe->maxPacketSize();
    fOutPool.fBuffer.assign(kPoolBufferSize, 0);
    fOutPool.fAheadFree.assign(kOutPiecesAhead, std::vector<uint8_t>(kPoolBufferSize, 0));
    fOutPool.PipeMDP = true;

    fIntrPipe = fDataInterface->findNextPipe(usb::UsbTransferType::Interrupt, usb::UsbDirection::In);
    if (!fIntrPipe) {
        PXLOG_ERRO("NO INTR PIPE");
        startFailed();
        return false;
    }
    fIntrPipe->clearPipeStall(true);
    fEvtPool.fBuffer.assign(kEventBufferSize, 0);
    fEvtPool.PipeMDP = true;

    if (!AllocateRingBuffer(fRxQueue)) {
        PXLOG_ERRO("RX Q ALOC F");
        startFailed();
        return false;
    }
    registerService();
    auto location = numberProperty(*fDataInterface, "locationID");
    if (!location) {
        PXLOG_ERRO("Get DEVLOCAT F");
        startFailed();
        return false;
    }
    fLocationID = uint32_t(*location);
    if (IOReturn st = startEventRead(); st != kIOReturnSuccess) {
        PXLOG_ERRO("EVT RD F %x", st);
        startFailed();
        return false;
    }
    fTransferTimeout = kTransferTimeoutForever;
    logPlain("MTP Driver Started (Addr %p)\n", static_cast<void*>(this));
    return true;
}

// Releases what start made, in reverse order; the ring stays until the object goes.
void com_torvane_driver_PXMTP::startFailed() {
    fEvtPool.PipeMDP = false;
    fEvtPool.fBuffer.clear();
    fOutPool.PipeMDP = false;
    fOutPool.fBuffer.clear();
    fOutPool.fAheadFree.clear();
    fInPool.PipeMDP = false;
    fInPool.fBuffer.clear();
    fInPool.fAheadFree.clear();
    if (fDataInterface) {
        if (fDataInterfaceOpen) {
            fDataInterface->close(this);
            fDataInterfaceOpen = false;
        }
    }
    fInPipe = fOutPipe = fIntrPipe = nullptr;
    if (fInPool.fPipeMDPGate) {
        fInPool.fPipeMDPGate->disable();
    }
    if (fOutPool.fPipeMDPGate) {
        fOutPool.fPipeMDPGate->disable();
    }
    {
        std::lock_guard held(clientsM_);
        setsAllocated_ = false;
        _clientSet.clear();
        _clientDataQueueSet.clear();
    }
    fStopping = true;
    Service::stop(provider());
}

void com_torvane_driver_PXMTP::stop(Service* provider) {
    PXLOG_VERB("Enter");
    fStopping = true;
    Service::stop(provider);
}

bool com_torvane_driver_PXMTP::terminate(uint32_t options) {
    PXLOG_VERB("Enter");
    fTerminated = true;
    for (UsbPipe* p : {fInPipe, fOutPipe, fIntrPipe}) {
        if (p) {
            p->abort();
        }
    }
    if (fDataInterface && fDataInterfaceOpen) {
        fDataInterface->close(this);
        fDataInterfaceOpen = false;
    }
    if (fInPool.fPipeMDPGate) {
        fInPool.fPipeMDPGate->runAction([&] {
            fInPool.PipeMDP = false;
            return kIOReturnSuccess;
        });
    } else {
        logPlain("%s() GATE is NULL\n", __func__);
    }
    if (fOutPool.fPipeMDPGate) {
        fOutPool.fPipeMDPGate->runAction([&] {
            fOutPool.bUse = true;  // so that a writer asleep is woken as dead
            WakeupOUTGate(&fOutPool, true);
            fOutPool.PipeMDP = false;
            return kIOReturnSuccess;
        });
    } else {
        logPlain("%s() GATE is NULL. WakeupOUTGate F\n", __func__);
    }
    return Service::terminate(options);
}

bool com_torvane_driver_PXMTP::willTerminate(Service* provider, uint32_t options) {
    PXLOG_VERB("Enter");
    PXLOG_VERB("provider %p, options 0x%08x", static_cast<void*>(provider), options);
    return Service::willTerminate(provider, options);
}

bool com_torvane_driver_PXMTP::didTerminate(Service* provider, uint32_t options, bool* defer) {
    PXLOG_VERB("Enter");
    PXLOG_VERB("provider %p, options 0x%08x, defer addr %p", static_cast<void*>(provider), options,
               static_cast<void*>(defer));
    return Service::didTerminate(provider, options, defer);
}

IOReturn com_torvane_driver_PXMTP::message(uint32_t type, Service*, void*) {
    if (type == kIOMessageServiceIsTerminated) {
        fTerminated = true;
    }
    PXLOG_VERB("%s", messageName(type));
    return kIOReturnSuccess;
}

bool com_torvane_driver_PXMTP::logLevelChangeAllowed(int64_t level, uid_t caller) {
    const int current = g_logLevel.load();
    const bool raises = level != kLogSilent && (current == kLogSilent || level > current);
    return !raises || caller == 0;
}

IOReturn com_torvane_driver_PXMTP::setProperties(const PropertyTable& properties) {
    return setPropertiesAs(properties, geteuid());
}

IOReturn com_torvane_driver_PXMTP::setPropertiesAs(const PropertyTable& properties, uid_t caller) {
    logPlain("%s()\n", "setProperties");
    auto number = [&](const char* key) -> std::optional<int64_t> {
        auto it = properties.find(key);
        if (it != properties.end() && std::holds_alternative<int64_t>(it->second)) {
            return std::get<int64_t>(it->second);
        }
        return std::nullopt;
    };
    if (auto level = number("PXLogLevel")) {
        if (!logLevelChangeAllowed(*level, caller)) {
            logPlain("Level Change refused for uid %u\n", unsigned(caller));
            return kIOReturnNotPrivileged;
        }
        setProperty("PXLogLevel", *level);
        g_logLevel = int(*level);
        logPlain("Level Changed to %x", unsigned(*level));
        return kIOReturnSuccess;
    }
    if (auto type = number("PXLogType")) {
        setProperty("PXLogType", *type);
        g_logType = int(*type);
        logPlain("Type Changed to %x", unsigned(*type));
        return kIOReturnSuccess;
    }
    return kIOReturnUnsupported;
}

bool com_torvane_driver_PXMTP::handleOpen(Service* client, uint32_t, void*) {
    PXLOG_VERB("Enter");
    if (offline()) {
        PXLOG_ERRO("OffLine");
        return false;
    }
    PXLOG_VERB("MTP_SessionId is %d", fSessionID);
    std::lock_guard held(clientsM_);
    if (!setsAllocated_ || !client) {
        return false;
    }
    _clientSet.insert(client);
    return true;
}

void com_torvane_driver_PXMTP::handleClose(Service* client, uint32_t) {
    PXLOG_VERB("Enter");
    bool empty;
    {
        std::lock_guard held(clientsM_);
        _clientSet.erase(client);
        empty = _clientSet.empty();
    }
    if (empty) {
        ClearQueue(fRxQueue);
    }
}

bool com_torvane_driver_PXMTP::handleIsOpen(const Service* client) const {
    bool open = false;
    {
        std::lock_guard held(const_cast<std::mutex&>(clientsM_));
        open = client && setsAllocated_ && _clientSet.count(client) > 0;
    }
    PXLOG_VERB("CLIENT CONT %d", int(open));
    return open;
}

// ---------------------------------------------------------------------------------------------
// Gates

IOReturn com_torvane_driver_PXMTP::inGate(const std::function<IOReturn()>& action, const char* caller) {
    if (!fInPool.fPipeMDPGate) {
        logPlain("%s() GATE is NULL\n", caller);
        return kIOReturnBadArgument;
    }
    return fInPool.fPipeMDPGate->runAction(action);
}

IOReturn com_torvane_driver_PXMTP::outGate(const std::function<IOReturn()>& action, const char* caller) {
    if (!fOutPool.fPipeMDPGate) {
        logPlain("%s() GATE is NULL\n", caller);
        return kIOReturnBadArgument;
    }
    return fOutPool.fPipeMDPGate->runAction(action);
}

uint32_t com_torvane_driver_PXMTP::boundOf(uint32_t timeoutMs) const {
    return timeoutMs == kTransferTimeoutForever ? foreverBoundMs_ : timeoutMs;
}

// ---------------------------------------------------------------------------------------------
// The bulk-IN pool

IOReturn com_torvane_driver_PXMTP::startURB() {
    PXLOG_INFO("Enter");
    if (!fInPool.PipeMDP) {
        logPlain("%s() fInPool.PipeMDP is NULL\n", __func__);
        return kIOReturnNoSpace;
    }
    if (fInPool.bUse) {
        return kIOReturnSuccess;
    }
    fInPool.bUse = true;
    fInPool.bEnding = false;
    IOReturn st = InPipeAsyncRead(&fInPool);
    if (st == kIOUSBPipeStalled) {
        logPlain("%s() fInPipe Read F(First chance) %x \n", __func__, st);
        if (IOReturn c = CheckPipe(fInPipe, false); c != kIOReturnSuccess && c != kIOUSBPipeStalled) {
            logPlain("%s() CheckPipe F %x\n", __func__, c);
        } else {
            st = InPipeAsyncRead(&fInPool);
        }
    }
    if (st != kIOReturnSuccess) {
        fInPool.bUse = fInPool.fReadsOut > 0;
        logPlain("%s() fInPipe Read F %x\n", __func__, st);
        return st;
    }
    startReadsAhead();
    return st;
}

IOReturn com_torvane_driver_PXMTP::InPipeAsyncRead(InPipeBuffers* pool) {
    PXLOG_INFO("Enter");
    if (!pool->PipeMDP) {
        logPlain("%s() InPool PipeMDP is NULL\n", __func__);
        return kIOReturnBadArgument;
    }
    std::vector<uint8_t> buffer;
    if (pool->fBuffer.size() == kPoolBufferSize) {
        buffer = std::move(pool->fBuffer);
        pool->fBuffer.clear();
    } else if (!pool->fAheadFree.empty()) {
        buffer = std::move(pool->fAheadFree.back());
        pool->fAheadFree.pop_back();
    } else {
        logPlain("%s() InPool PipeMDP is NULL\n", __func__);
        return kIOReturnBadArgument;
    }
    ++pool->fReadsOut;
    const IOReturn st = fInPipe->transferAsync(
        std::move(buffer),
        [this](IOReturn st, uint32_t remaining, std::vector<uint8_t>&& buf) {
            ReadComplete(st, remaining, std::move(buf));
        },
        retain());
    if (st != kIOReturnSuccess) {
        // The transfer never started and took its buffer with it: the pool gets one back.
        --pool->fReadsOut;
        (pool->fBuffer.empty() ? pool->fBuffer : pool->fAheadFree.emplace_back()).assign(kPoolBufferSize, 0);
    }
    return st;
}

void com_torvane_driver_PXMTP::startReadsAhead() {
    while (fInPool.bUse && !fInPool.bEnding && fInPool.fReadsOut > 0 && fInPool.fReadsOut < kInReadsAhead) {
        const uint64_t reads = uint64_t(fInPool.fReadsOut) + 1;
        if (fInPool.fObjectSizeToRead < fInPool.fReceivedSize + reads * kPoolBufferSize ||
            FreeSpaceInQueueWithLock(fRxQueue) < kRingStopFreeBytes + reads * kPoolBufferSize ||
            InPipeAsyncRead(&fInPool) != kIOReturnSuccess) {
            return;
        }
    }
}

uint64_t com_torvane_driver_PXMTP::readCompletions() {
    std::lock_guard held(fReadCompletionM);
    return fReadCompletions;
}

void com_torvane_driver_PXMTP::waitForReadCompletion(uint64_t seen, std::chrono::milliseconds bound) {
    std::unique_lock held(fReadCompletionM);
    fReadCompletion.wait_for(held, bound, [&] { return fReadCompletions != seen; });
}

void com_torvane_driver_PXMTP::ReadComplete(IOReturn status, uint32_t remaining,
                                            std::vector<uint8_t>&& buffer) {
    // Whatever this completion did (bytes into the ring, the chain ended, an error), a reader
    // waiting for bytes looks again once it has done it.
    struct WakeReaders {
        com_torvane_driver_PXMTP* driver;
        ~WakeReaders() {
            {
                std::lock_guard held(driver->fReadCompletionM);
                ++driver->fReadCompletions;
            }
            driver->fReadCompletion.notify_all();
        }
    } wakeReaders{this};
    // The buffer comes back to the pool first, whatever happened, as the pool's own buffer
    // (another one there waits among those of the reads ahead); what it brought goes into the
    // ring from there in the same step, before any other read can take it.
    const bool brought = status == kIOReturnSuccess && !fStopping && remaining < kPoolBufferSize;
    if (brought) {
        PXLOG_INFO("length %lx", static_cast<unsigned long>(kPoolBufferSize - remaining));
    }
    IOReturn queued = kIOReturnSuccess;
    inGate(
        [&] {
            if (!fInPool.fBuffer.empty()) {
                fInPool.fAheadFree.push_back(std::move(fInPool.fBuffer));
            }
            fInPool.fBuffer = std::move(buffer);
            fInPool.fBuffer.resize(kPoolBufferSize);
            if (fInPool.fReadsOut > 0) {
                --fInPool.fReadsOut;
            }
            if (brought) {
                queued = AddBufferToQueue(&fInPool, kPoolBufferSize - remaining);
            }
            // Counted with the bytes, in the same step: a reader that finds them in the ring
            // finds them counted, and so knows whether the data phase has more to come.
            if (status == kIOReturnSuccess && !fStopping) {
                fInPool.fReceivedSize += kPoolBufferSize - remaining;
            }
            return kIOReturnSuccess;
        },
        __func__);
    // The chain ends with its last read on the pipe: at once when this was it, else with the
    // last of those still out (nothing starts again meanwhile).
    auto endChain = [&] {
        inGate(
            [&] {
                if (fInPool.fReadsOut > 0) {
                    fInPool.bEnding = true;
                    return kIOReturnSuccess;
                }
                fInPool.bUse = false;
                fInPool.bEnding = false;
                fInPool.bDataArrived = false;
                return kIOReturnSuccess;
            },
            __func__);
    };
    if (fStopping) {
        PXLOG_INFO("stped");
        endChain();
        return;
    }
    if (status != kIOReturnSuccess) {
        PXLOG_INFO("RDC F %x", status);
        if (status != kIOReturnAborted) {
            // A stall or an error in the middle of a data phase: the phone gave the phase up,
            // and the reader waiting for its bytes must hear of it rather than wait on.
            if (fInDataPhase) {
                fPhaseFailure = status;
            }
            if (IOReturn c = CheckPipe(fInPipe, status == kIOUSBPipeStalled); c != kIOReturnSuccess) {
                PXLOG_INFO("CLS STALL F %x", c);
            }
        }
    } else {
        const uint32_t n = kPoolBufferSize - remaining;
        if (n == 0) {
            PXLOG_INFO("length %lx", static_cast<unsigned long>(n));
        } else if (queued != kIOReturnSuccess) {
            PXLOG_BUGS("Add2Q F %x", queued);
        }
        // Counted after the bytes are in the ring: a reader that sees the count sees them too.
        noteInTransfer(n, kPoolBufferSize);
        const size_t freeBytes = FreeSpaceInQueueWithLock(fRxQueue);
        bool stop = false;
        bool cutShort = false;
        inGate(
            [&] {
                fInPool.bDataArrived = true;
                if (freeBytes <= kRingStopFreeBytes || remaining > 0) {
                    stop = true;
                    // Reads after one that ended short would wait for what the phone sends
                    // after its data phase: they are called back.
                    cutShort = remaining > 0 && fInPool.fReadsOut > 0;
                    fInPool.bEnding = fInPool.fReadsOut > 0;
                    fInPool.bUse = fInPool.bEnding;
                }
                return kIOReturnSuccess;
            },
            __func__);
        if (stop) {
            if (freeBytes <= kRingStopFreeBytes) {
                PXLOG_INFO("FreeSpace %lx, DATA_BUFF_SIZ %x", static_cast<unsigned long>(freeBytes),
                           kPoolBufferSize);
            } else {
                PXLOG_INFO("Assume Last Buf");
            }
            if (cutShort) {
                fInPipe->abort();
            }
            return;
        }
    }
    bool inUse = false;
    bool ending = false;
    uint64_t wanted = 0;
    IOReturn g = inGate(
        [&] {
            inUse = fInPool.bUse;
            ending = fInPool.bEnding;
            if (ending && fInPool.fReadsOut == 0) {
                // The last read of a chain that ended: it ends now.
                fInPool.bUse = false;
                fInPool.bEnding = false;
            }
            wanted = fInPool.fObjectSizeToRead;
            return kIOReturnSuccess;
        },
        __func__);
    if (g == kIOReturnAborted) {
        PXLOG_INFO("Aborted");
        endChain();
        return;
    }
    if (!inUse || ending) {
        PXLOG_INFO("bUse F");
        return;
    }
    if (fInPool.fReceivedSize >= wanted) {
        PXLOG_INFO("Got Final Buff");
        endChain();
        return;
    }
    // The next read when none is left on the pipe, then as many more as may go ahead of it.
    IOReturn st = inGate(
        [&] {
            const IOReturn r = fInPool.fReadsOut == 0 ? InPipeAsyncRead(&fInPool) : kIOReturnSuccess;
            if (r == kIOReturnSuccess) {
                startReadsAhead();
            }
            return r;
        },
        __func__);
    if (st != kIOReturnSuccess) {
        PXLOG_INFO("DAT RD F %x", st);
        endChain();
    }
}

void com_torvane_driver_PXMTP::noteInTransfer(uint32_t n, uint32_t asked) {
    // A transfer that ends before it is full on a packet shorter than the endpoint's (or on a
    // zero-length one) ends the phone's data phase. One that ends on a whole packet does not:
    // the simulated bus ends transfers at the pieces the phone queued.
    if (n < asked && (n == 0 || (fInMaxPacketSize && n % fInMaxPacketSize != 0))) {
        ++fShortTransfers;
    }
}

void com_torvane_driver_PXMTP::beginDataPhase(uint64_t shortMark) {
    fPhaseShortMark = shortMark;
    fPhaseFailure = kIOReturnSuccess;
    fInDataPhase = true;
}

bool com_torvane_driver_PXMTP::dataPhaseEndedShort(uint32_t need) {
    return fInDataPhase && fShortTransfers.load() > fPhaseShortMark && rxUsed() < need;
}

IOReturn com_torvane_driver_PXMTP::InPipeSyncRead(uint32_t* bytesRead) {
    PXLOG_INFO("Enter");
    // Not beside the chain's reads: the pipe's bytes would be split between them.
    if (!fInPool.PipeMDP || !inPoolHome()) {
        logPlain("%s() InPool PipeMDP is NULL\n", __func__);
        return kIOReturnBadArgument;
    }
    IOReturn st = fInPipe->transferSync(fInPool.fBuffer, kPoolBufferSize, inSyncReadTimeoutMs_, bytesRead);
    fInPool.fBuffer.resize(kPoolBufferSize);
    if (st != kIOReturnSuccess) {
        PXLOG_ERRO("Read(SYNC) F %x", st);
    }
    return st;
}

IOReturn com_torvane_driver_PXMTP::AddBufferToQueue(InPipeBuffers* pool, uint64_t count) {
    if (!pool->PipeMDP) {
        PXLOG_ERRO("InPool PipeMDP is NULL\n");
        return kIOReturnBadArgument;
    }
    if (count == 0) {
        PXLOG_ERRO("readBytes is NULL\n");
        return kIOReturnBadArgument;
    }
    const size_t added =
        AddToQueue(fRxQueue, pool->fBuffer.data(), std::min<uint64_t>(count, pool->fBuffer.size()));
    if (added < count) {
        PXLOG_ERRO("Qing F rd %llx wt %llx", static_cast<unsigned long long>(count),
                   static_cast<unsigned long long>(added));
        return kIOReturnOverrun;
    }
    return kIOReturnSuccess;
}

IOReturn com_torvane_driver_PXMTP::AddBufferToQueueAfterCheckShortPacket(InPipeBuffers* pool,
                                                                         uint64_t* count) {
    if (!pool->PipeMDP) {
        PXLOG_ERRO("InPool PipeMDP is NULL\n");
        return kIOReturnBadArgument;
    }
    if (!count) {
        PXLOG_ERRO("readBytes is NULL\n");
        return kIOReturnBadArgument;
    }
    size_t offset = 0;
    // Before a response a phone may end its data with a zero-length or null packet even where
    // none was due; the response itself never begins with a zero byte.
    if (fReadingResponse == 1 && (fNeedZLP == 1 || UsedSpaceInQueueWithLock(fRxQueue) == 0)) {
        if (*count == 0) {
            PXLOG_NOTI("GOT ZLP");
            return kIOReturnSuccess;
        }
        if (pool->fBuffer[0] == 0) {
            PXLOG_NOTI("GOT NULL Pckt");
            offset = 1;
            *count -= 1;
            if (*count == 0) {
                return kIOReturnSuccess;
            }
        }
    }
    if (*count == 0) {
        return kIOReturnSuccess;
    }
    const size_t added = AddToQueue(fRxQueue, pool->fBuffer.data() + offset, *count);
    if (added < *count) {
        PXLOG_ERRO("Qing F rd %llx wt %llx", static_cast<unsigned long long>(*count),
                   static_cast<unsigned long long>(added));
        return kIOReturnOverrun;
    }
    return kIOReturnSuccess;
}

IOReturn com_torvane_driver_PXMTP::CompareToPipeMDPLength(uint64_t length) {
    if (!fInPool.PipeMDP) {
        logPlain("%s() InPool PipeMDP is NULL\n", __func__);
        return kIOReturnBadArgument;
    }
    if (length == kPoolBufferSize) {
        return kIOReturnSuccess;
    }
    logPlain("%s() Not Matched Size %llx / %llx\n", __func__, static_cast<unsigned long long>(length),
             static_cast<unsigned long long>(kPoolBufferSize));
    return kIOReturnOverrun;
}

IOReturn com_torvane_driver_PXMTP::SetObjectSizeToRead(uint64_t size) {
    inGate(
        [&] {
            // What the chain has received counts from the data phase's start (set when the
            // phone's header was read): the chain then ends with the data, not a read later.
            fInPool.fObjectSizeToRead = size;
            return kIOReturnSuccess;
        },
        __func__);
    return kIOReturnSuccess;
}

// ---------------------------------------------------------------------------------------------
// The bulk-OUT pool

IOReturn com_torvane_driver_PXMTP::OutPipeAsyncWrite(const uint8_t* bytes, uint32_t length) {
    PXLOG_INFO("Enter");
    if (!fOutPool.PipeMDP || !bytes) {
        logPlain("%s() OutPool PipeMDP is NULL\n", __func__);
        return kIOReturnBadArgument;
    }
    if (fOutPool.bDead) {
        logPlain("%s() OutPool Dead\n", __func__);
        return kIOReturnNoDevice;
    }
    if (length > kPoolBufferSize) {
        return kIOReturnBadArgument;
    }
    fOutPool.bUse = true;
    fOutPool.fStatus = kIOReturnSuccess;
    std::vector<uint8_t> buffer = std::move(fOutPool.fBuffer);
    buffer.assign(bytes, bytes + length);
    fOutPool.fLength = length;
    PXHEXDUMP("BLK OUT", bytes, length);
    IOReturn st = fOutPipe->transferAsync(
        std::move(buffer),
        [this](IOReturn s, uint32_t remaining, std::vector<uint8_t>&& buf) {
            fnWriteComplete(s, remaining, std::move(buf));
        },
        retain());
    if (st != kIOReturnSuccess) {
        fOutPool.fBuffer.assign(kPoolBufferSize, 0);
        fOutPool.bUse = false;
        return st;
    }
    while (fOutPool.bUse) {
        if (fOutPool.fPipeMDPGate->commandSleep(&fOutPool.bUse) == kIOReturnAborted) {
            return kIOReturnAborted;
        }
    }
    // What the transfer itself reported: a write that failed on the wire is not a success.
    if (fOutPool.bDead && fOutPool.fStatus == kIOReturnSuccess) {
        return kIOReturnNoDevice;
    }
    return fOutPool.fStatus;
}

uint32_t com_torvane_driver_PXMTP::takeWriteCompletion(IOReturn status, uint32_t remaining,
                                                       std::size_t length, bool* dead) {
    *dead = false;
    if (fStopping || fTerminated) {
        PXLOG_INFO("stped");
        *dead = true;
        return 0;
    }
    if (status != kIOReturnSuccess) {
        PXLOG_INFO("WRC F %x", status);
        if (status != kIOReturnAborted) {
            if (IOReturn c = CheckPipe(fOutPipe, status == kIOUSBPipeStalled); c != kIOReturnSuccess) {
                PXLOG_INFO("CLS STALL F %x", c);
            }
        }
        return 0;
    }
    const uint32_t sent = uint32_t(length) - remaining;
    const int64_t left = RemainedSizeToWrite.load();
    if (left > 0 && left < int64_t(sent)) {
        PXLOG_BUGS("RemainedSizeToWrite %llx sentLen %x, count %x, remain %x. Set 0\n",
                   static_cast<long long>(left), sent, unsigned(length), remaining);
        RemainedSizeToWrite = 0;
    } else {
        RemainedSizeToWrite -= sent;
    }
    return sent;
}

void com_torvane_driver_PXMTP::fnWriteComplete(IOReturn status, uint32_t remaining,
                                               std::vector<uint8_t>&& buffer) {
    bool dead = false;
    const uint32_t sent = takeWriteCompletion(status, remaining, buffer.size(), &dead);
    bool zlpStarted = false;
    outGate(
        [&] {
            fOutPool.fBuffer = std::move(buffer);
            fOutPool.fBuffer.resize(kPoolBufferSize);
            fOutPool.fStatus = status;
            if (sent > 0 && RemainedSizeToWrite.load() == 0 && fOutMaxPacketSize &&
                sent % fOutMaxPacketSize == 0) {
                PXLOG_INFO("GONA ZLP");
                IOReturn z = OutPipeAsyncWriteZLP();
                if (z == kIOReturnSuccess) {
                    zlpStarted = true;
                    return kIOReturnSuccess;
                }
                logPlain("%s() OutPipeAsyncWriteZLP F %x", __func__, z);
            }
            return WakeupOUTGate(&fOutPool, dead);
        },
        __func__);
    (void)zlpStarted;  // the completion of the zero-length packet wakes the writer
}

IOReturn com_torvane_driver_PXMTP::submitAhead(std::vector<uint8_t>&& buffer) {
    IOReturn st = fOutPipe->transferAsync(
        std::move(buffer),
        [this](IOReturn s, uint32_t remaining, std::vector<uint8_t>&& buf) {
            fnAheadWriteComplete(s, remaining, std::move(buf));
        },
        retain());
    if (st != kIOReturnSuccess) {
        fOutPool.fAheadFree.emplace_back(kPoolBufferSize, 0);  // the buffer went with the refusal
        return st;
    }
    ++fOutPool.fAheadOut;
    return kIOReturnSuccess;
}

IOReturn com_torvane_driver_PXMTP::OutPipeAsyncWriteAhead(const uint8_t* bytes, uint32_t length,
                                                          std::vector<uint8_t>* own) {
    if (!fOutPool.PipeMDP || !bytes || length > kPoolBufferSize) {
        logPlain("%s() OutPool PipeMDP is NULL\n", __func__);
        return kIOReturnBadArgument;
    }
    while (fOutPool.fAheadFree.empty()) {
        if (fOutPool.fPipeMDPGate->commandSleep(&fOutPool.fAheadOut) == kIOReturnAborted) {
            return kIOReturnAborted;
        }
    }
    if (fOutPool.bDead) {
        logPlain("%s() OutPool Dead\n", __func__);
        return kIOReturnNoDevice;
    }
    if (const IOReturn before = fOutPool.fAheadStatus; before != kIOReturnSuccess) {
        fOutPool.fAheadStatus = kIOReturnSuccess;
        return before;
    }
    std::vector<uint8_t> buffer = std::move(fOutPool.fAheadFree.back());
    fOutPool.fAheadFree.pop_back();
    PXHEXDUMP("BLK OUT", bytes, length);
    if (own && own->data() == bytes && own->size() == length) {
        // The piece's own buffer goes to the pipe; its owner goes on with the free one.
        std::swap(buffer, *own);
    } else {
        buffer.assign(bytes, bytes + length);
    }
    return submitAhead(std::move(buffer));
}

IOReturn com_torvane_driver_PXMTP::OutPipeWaitAhead() {
    while (fOutPool.fAheadOut > 0) {
        if (fOutPool.fPipeMDPGate->commandSleep(&fOutPool.fAheadOut) == kIOReturnAborted) {
            return kIOReturnAborted;
        }
    }
    const IOReturn st = fOutPool.fAheadStatus;
    fOutPool.fAheadStatus = kIOReturnSuccess;
    if (st == kIOReturnSuccess && fOutPool.bDead) {
        return kIOReturnNoDevice;
    }
    return st;
}

void com_torvane_driver_PXMTP::fnAheadWriteComplete(IOReturn status, uint32_t remaining,
                                                    std::vector<uint8_t>&& buffer) {
    bool dead = false;
    const uint32_t sent = takeWriteCompletion(status, remaining, buffer.size(), &dead);
    outGate(
        [&] {
            fOutPool.bDead = fOutPool.bDead || dead;
            if (status != kIOReturnSuccess && fOutPool.fAheadStatus == kIOReturnSuccess) {
                fOutPool.fAheadStatus = status;
            }
            --fOutPool.fAheadOut;
            // The last piece ended the phase on a whole packet: a zero-length packet tells the
            // phone so, and the writer waits for it as for the pieces.
            if (status == kIOReturnSuccess && sent > 0 && RemainedSizeToWrite.load() == 0 &&
                fOutMaxPacketSize && sent % fOutMaxPacketSize == 0 && !fOutPool.bDead) {
                PXLOG_INFO("GONA ZLP");
                buffer.clear();
                if (IOReturn z = submitAhead(std::move(buffer)); z != kIOReturnSuccess) {
                    logPlain("%s() OutPipeAsyncWriteZLP F %x", __func__, z);
                    fOutPool.fAheadStatus = z;
                }
            } else {
                buffer.resize(kPoolBufferSize);
                fOutPool.fAheadFree.push_back(std::move(buffer));
            }
            fOutPool.fPipeMDPGate->commandWakeup(&fOutPool.fAheadOut, false);
            return kIOReturnSuccess;
        },
        __func__);
}

IOReturn com_torvane_driver_PXMTP::OutPipeAsyncWriteZLP() {
    PXLOG_INFO("Enter");
    if (!fOutPool.PipeMDP) {
        logPlain("%s() OutPool PipeMDP is NULL\n", __func__);
        return kIOReturnBadArgument;
    }
    if (fOutPool.bDead) {
        logPlain("%s() OutPool Dead\n", __func__);
        return kIOReturnNoDevice;
    }
    fOutPool.fLength = 0;
    std::vector<uint8_t> empty = std::move(fOutPool.fBuffer);
    empty.clear();
    return fOutPipe->transferAsync(
        std::move(empty),
        [this](IOReturn s, uint32_t remaining, std::vector<uint8_t>&& buf) {
            fnWriteComplete(s, remaining, std::move(buf));
        },
        retain());
}

IOReturn com_torvane_driver_PXMTP::WakeupOUTGate(OutPipeBuffers* pool, bool dead) {
    PXLOG_INFO("Enter");
    pool->bDead = pool->bDead || dead;
    if (!pool->PipeMDP) {
        pool->bUse = false;
        pool->bDead = true;
        pool->fPipeMDPGate->commandWakeup(&pool->bUse, true);
        logPlain("%s() OutPool PipeMDP is NULL\n", __func__);
        return kIOReturnBadArgument;
    }
    if (pool->bUse) {
        pool->bUse = false;
        pool->fPipeMDPGate->commandWakeup(&pool->bUse, true);
        return kIOReturnSuccess;
    }
    logPlain("%s() outpool bUse is not true\n", __func__);
    return kIOReturnBadArgument;
}

IOReturn com_torvane_driver_PXMTP::CheckPipe(UsbPipe* pipe, bool force) {
    PXLOG_VERB("Enter");
    if (!pipe) {
        return kIOReturnBadArgument;
    }
    if (!force) {
        IOReturn st = pipe->getPipeStatus();
        if (st != kIOUSBPipeStalled) {
            PXLOG_VERB("Pipe not stalled");
            return st;
        }
    }
    IOReturn st = pipe->clearPipeStall(true);
    if (st != kIOReturnSuccess) {
        PXLOG_ERRO("ClearPipeStall (EP %d) F %x", pipe->endpointAddress() & 0x0F, st);
    }
    return st;
}

// ---------------------------------------------------------------------------------------------
// Events

IOReturn com_torvane_driver_PXMTP::startEventRead() {
    if (!fEvtPool.PipeMDP) {
        return kIOReturnBadArgument;
    }
    std::vector<uint8_t> buffer = std::move(fEvtPool.fBuffer);
    buffer.assign(kEventBufferSize, 0);
    return fIntrPipe->transferAsync(
        std::move(buffer),
        [this](IOReturn s, uint32_t remaining, std::vector<uint8_t>&& buf) {
            fnEvtReadComplete(s, remaining, std::move(buf));
        },
        retain());
}

void com_torvane_driver_PXMTP::fnEvtReadComplete(IOReturn status, uint32_t remaining,
                                                 std::vector<uint8_t>&& buffer) {
    PXLOG_VERB("Enter");
    fEvtPool.fBuffer = std::move(buffer);
    if (CheckStopping(__func__) || fTerminated) {
        logUntagged(kLogErro, baseName(__FILE__), __func__, __LINE__, ":[ERRO]STP");
        fEvtPool.bEvtStopped = true;
        return;
    }
    if (status != kIOReturnSuccess) {
        PXLOG_ERRO("INT RD F %x", status);
        if (status == kIOReturnAborted || status == kIOReturnNoDevice) {
            fEvtPool.bEvtStopped = true;
            return;
        }
        if (IOReturn c = CheckPipe(fIntrPipe, status == kIOUSBPipeStalled); c != kIOReturnSuccess) {
            logUntagged(kLogErro, baseName(__FILE__), __func__, __LINE__, ":[ERRO]CLS STALL F %x", c);
            if (c == kIOReturnAborted || c == kIOReturnNoDevice) {
                fEvtPool.bEvtStopped = true;
                return;
            }
        }
    } else {
        const uint32_t n = kEventBufferSize - remaining;
        PXHEXDUMP("EVT IN", fEvtPool.fBuffer.data(), n);
        if (n > kEventSize) {
            PXLOG_WARN("EVT %u bytes, only the first %u kept", n, unsigned(kEventSize));
        }
        if (auto event = parseEvent(std::span<const uint8_t>(fEvtPool.fBuffer.data(), n))) {
            const auto bytes = encodeEvent(*event);
            _broadcastEvent(bytes);
        } else {
            PXLOG_WARN("EVT SHORT %u bytes dropped", n);
        }
    }
    if (IOReturn st = startEventRead(); st != kIOReturnSuccess) {
        logUntagged(kLogErro, baseName(__FILE__), __func__, __LINE__, ":[ERRO]INT RD F %x", st);
        fEvtPool.bEvtStopped = true;
    }
}

void com_torvane_driver_PXMTP::_broadcastEvent(std::span<const uint8_t> event) {
    PXLOG_VERB("Enter");
    // One walk at a time: the interrupt completion and the clients' threads share the set.
    std::lock_guard held(clientsM_);
    if (!setsAllocated_) {
        PXLOG_WARN("_clientDataQueueSet is NULL");
        return;
    }
    if (_clientDataQueueSet.empty()) {
        PXLOG_NOTI("No DT Q");
        return;
    }
    for (const auto& q : _clientDataQueueSet) {
        if (!q->enqueue(event)) {
            PXLOG_ERRO("ENQ F");
        }
    }
}

IOReturn com_torvane_driver_PXMTP::broadcastApplicationEvent(const DataQueue* sender,
                                                             std::span<const uint8_t> event) {
    PXLOG_VERB("Enter");
    if (event.size() != kEventSize) {
        PXLOG_ERRO("structureInputSize %d !=  USB_MTP_EVENT", int(event.size()));
        return kIOReturnBadArgument;
    }
    std::lock_guard held(clientsM_);
    if (!setsAllocated_) {
        PXLOG_WARN("_clientDataQueueSet is NULL");
        return kIOReturnUnsupportedMode;
    }
    if (_clientDataQueueSet.empty()) {
        PXLOG_NOTI("No Q");
        return kIOReturnSuccess;
    }
    for (const auto& q : _clientDataQueueSet) {
        if (q.get() == sender) {
            continue;
        }
        if (!q->enqueue(event)) {
            PXLOG_ERRO("ENQ F (code %x)", unsigned(event[6] | event[7] << 8));
            return kIOReturnOverrun;
        }
    }
    return kIOReturnSuccess;
}

void com_torvane_driver_PXMTP::registerUserClientNotifyQueue(const std::shared_ptr<DataQueue>& queue) {
    std::lock_guard held(clientsM_);
    if (!setsAllocated_) {
        PXLOG_WARN("_clientDataQueueSet is NULL");
        return;
    }
    if (std::find(_clientDataQueueSet.begin(), _clientDataQueueSet.end(), queue) ==
        _clientDataQueueSet.end()) {
        _clientDataQueueSet.push_back(queue);
    }
}

void com_torvane_driver_PXMTP::unregisterUserClientNotifyQueue(const std::shared_ptr<DataQueue>& queue) {
    std::lock_guard held(clientsM_);
    if (!setsAllocated_) {
        PXLOG_WARN("_clientDataQueueSet is NULL");
        return;
    }
    auto& s = _clientDataQueueSet;
    s.erase(std::remove(s.begin(), s.end(), queue), s.end());
}

size_t com_torvane_driver_PXMTP::clientQueueCount() {
    std::lock_guard held(clientsM_);
    return _clientDataQueueSet.size();
}

void com_torvane_driver_PXMTP::abortPipes() {
    for (UsbPipe* p : {fInPipe, fOutPipe}) {
        if (p) {
            p->abort();
        }
    }
}

}  // namespace mtp
