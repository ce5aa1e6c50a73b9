// The user client's opening and closing, and its event queue: registered with the driver,
// handed to the client, told of the stop, and fed the events the client broadcasts.
#include "drivers/mtp/PXMTPUC.h"

#include <array>
#include <utility>

#include "drivers/mtp/PXMTPLog.h"
#include "drivers/mtp/PXMTPUCArgs.h"

namespace mtp {

using namespace kit;
using namespace ucargs;
using UC = com_torvane_driver_PXMTPUC;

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

}  // namespace mtp
