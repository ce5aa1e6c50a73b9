// One endpoint of an opened USB interface. Asynchronous transfers hold a reference on the
// service that started them until their completion has returned; synchronous transfers are
// asynchronous ones with a bounded wait, so that abort() from another thread ends them.
// Every function may be called from any thread but the completion context (the USB layer's
// thread that runs the loop's executor).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "drivers/kit/IOReturn.h"
#include "platform/usb/UsbBus.h"

namespace kit {

class WorkLoop;

class UsbPipe {
public:
    // status, bytes of the buffer not transferred, the buffer handed back (its first
    // size - remaining bytes hold an IN transfer's data).
    using Completion =
        std::function<void(IOReturn status, uint32_t remaining, std::vector<uint8_t>&& buffer)>;

    UsbPipe(std::shared_ptr<usb::UsbDeviceHandle> device, const usb::UsbEndpointInfo& endpoint,
            WorkLoop& loop);
    UsbPipe(const UsbPipe&) = delete;
    UsbPipe& operator=(const UsbPipe&) = delete;

    uint8_t endpointAddress() const { return endpoint_.address; }
    uint16_t maxPacketSize() const { return endpoint_.maxPacketSize; }
    usb::UsbTransferType type() const { return endpoint_.type(); }
    usb::UsbDirection direction() const { return endpoint_.direction(); }

    // Asynchronous: the whole buffer (IN: at most its size). `completion` runs on the work
    // loop's thread; `reference` is let go after it returned. On a failed start neither runs
    // and the reference goes back at once.
    IOReturn transferAsync(std::vector<uint8_t> buffer, Completion completion,
                           std::shared_ptr<void> reference);

    // Synchronous: IN reads at most `length` bytes into `buffer` (resized to `length`), OUT
    // writes the first `length` bytes of it. Ends with the transfer, after `timeoutMs`
    // (kIOUSBTransactionTimeout) or by abort() (kIOReturnAborted).
    IOReturn transferSync(std::vector<uint8_t>& buffer, uint32_t length, uint32_t timeoutMs,
                          uint32_t* transferred);

    // Every transfer pending on the pipe ends with kIOReturnAborted.
    IOReturn abort();
    // kIOUSBPipeStalled while the endpoint is halted (a transfer ended with a stall that
    // nobody cleared), else success.
    IOReturn getPipeStatus() const;
    // Clears the halt on the host side and, with a device request, on the device too.
    IOReturn clearPipeStall(bool withDeviceRequest);

    // Transfers submitted and not yet completed (synchronous ones included).
    size_t inFlight() const;
    // Synchronous transfers waiting now.
    size_t syncInFlight() const;

private:
    void untrack(uint64_t id, bool sync);

    std::shared_ptr<usb::UsbDeviceHandle> device_;
    usb::UsbEndpointInfo endpoint_;
    WorkLoop& loop_;
    mutable std::mutex m_;
    std::set<uint64_t> pending_;  // synchronous transfers, by the bus's id
    // Asynchronous transfers under keys of the pipe's own, each with the bus's id (0 until
    // submit has returned it): the completion may come first, on the bus's thread.
    std::map<uint64_t, uint64_t> async_;
    uint64_t nextKey_ = 1;
    size_t syncWaiting_ = 0;
    uint64_t aborts_ = 0;
    bool stalled_ = false;
};

}  // namespace kit
