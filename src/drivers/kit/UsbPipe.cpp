#include "drivers/kit/UsbPipe.h"

#include <chrono>
#include <condition_variable>

#include "drivers/kit/WorkLoop.h"

namespace kit {

namespace {
constexpr unsigned kClearHaltTimeoutMs = 5000;
}

UsbPipe::UsbPipe(std::shared_ptr<usb::UsbDeviceHandle> device, const usb::UsbEndpointInfo& endpoint,
                 WorkLoop& loop)
    : device_(std::move(device)), endpoint_(endpoint), loop_(loop) {}

IOReturn UsbPipe::transferAsync(std::vector<uint8_t> buffer, Completion completion,
                                std::shared_ptr<void> reference) {
    const size_t size = buffer.size();
    // The bus's id is known only once submit returns, and the completion may come before that:
    // the transfer is known by a key of its own until then. The completion takes no lock that
    // a submitter holds across submit, so it may run on the bus's own thread.
    uint64_t key;
    {
        std::lock_guard held(m_);
        key = nextKey_++;
        async_.emplace(key, 0);
    }
    auto done = [this, size, key, completion = std::move(completion),
                 reference = std::move(reference)](usb::UsbTransferResult&& r) mutable {
        {
            std::lock_guard held(m_);
            async_.erase(key);
            if (r.status == usb::kUsbStall) {
                stalled_ = true;
            }
        }
        // Hand on to the loop's thread: the completion may wait for a gate.
        loop_.post([size, r = std::move(r), completion = std::move(completion),
                    reference = std::move(reference)]() mutable {
            const uint32_t remaining = uint32_t(size - std::min(size, r.actualLength));
            completion(ioReturnFromUsb(r.status), remaining, std::move(r.buffer));
            completion = nullptr;
            reference.reset();
        });
    };
    uint64_t id = 0;
    int st;
    if (endpoint_.type() == usb::UsbTransferType::Interrupt) {
        st = device_->submitInterrupt(endpoint_.address, std::move(buffer), std::move(done), &id);
    } else {
        st = device_->submitBulk(endpoint_.address, std::move(buffer), std::move(done), &id);
    }
    std::lock_guard held(m_);
    const auto it = async_.find(key);
    if (st != usb::kUsbOk) {
        async_.erase(key);
        return ioReturnFromUsb(st);
    }
    if (it != async_.end()) {
        it->second = id;  // still out: abort() may cancel it by this id
    }
    return kIOReturnSuccess;
}

IOReturn UsbPipe::transferSync(std::vector<uint8_t>& buffer, uint32_t length, uint32_t timeoutMs,
                               uint32_t* transferred) {
    if (transferred) {
        *transferred = 0;
    }
    struct Waiter {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        usb::UsbTransferResult result;
    };
    auto w = std::make_shared<Waiter>();
    std::vector<uint8_t> data;
    if (endpoint_.direction() == usb::UsbDirection::In) {
        data.resize(length);
    } else {
        data.assign(buffer.begin(), buffer.begin() + std::min<size_t>(length, buffer.size()));
    }
    uint64_t abortsBefore;
    {
        std::lock_guard held(m_);
        abortsBefore = aborts_;
    }
    auto done = [w](usb::UsbTransferResult&& r) {
        std::lock_guard held(w->m);
        w->result = std::move(r);
        w->done = true;
        w->cv.notify_all();
    };
    uint64_t id = 0;
    int st = endpoint_.type() == usb::UsbTransferType::Interrupt
                 ? device_->submitInterrupt(endpoint_.address, std::move(data), done, &id)
                 : device_->submitBulk(endpoint_.address, std::move(data), done, &id);
    if (st != usb::kUsbOk) {
        return ioReturnFromUsb(st);
    }
    bool abortedMeanwhile;
    {
        std::lock_guard held(m_);
        pending_.insert(id);
        ++syncWaiting_;
        abortedMeanwhile = aborts_ != abortsBefore;
    }
    if (abortedMeanwhile) {
        device_->cancel(id);  // an abort that came while the transfer was being submitted
    }
    bool timedOut = false;
    {
        std::unique_lock held(w->m);
        if (!w->cv.wait_for(held, std::chrono::milliseconds(timeoutMs), [&] { return w->done; })) {
            timedOut = true;
            held.unlock();
            device_->cancel(id);
            held.lock();
            w->cv.wait(held, [&] { return w->done; });
        }
    }
    untrack(id, true);
    auto& r = w->result;
    if (r.status == usb::kUsbStall) {
        std::lock_guard held(m_);
        stalled_ = true;
    }
    if (transferred) {
        *transferred = uint32_t(r.actualLength);
    }
    if (endpoint_.direction() == usb::UsbDirection::In) {
        buffer = std::move(r.buffer);
    }
    if (timedOut && r.status == usb::kUsbCancelled) {
        return kIOUSBTransactionTimeout;
    }
    return ioReturnFromUsb(r.status);
}

IOReturn UsbPipe::abort() {
    std::set<uint64_t> ids;
    {
        std::lock_guard held(m_);
        ++aborts_;
        ids = pending_;
        for (const auto& [key, id] : async_) {
            if (id != 0) {
                ids.insert(id);  // one still being submitted goes with the endpoint's cancel below
            }
        }
    }
    for (uint64_t id : ids) {
        device_->cancel(id);
    }
    device_->cancelEndpoint(endpoint_.address);
    return kIOReturnSuccess;
}

IOReturn UsbPipe::getPipeStatus() const {
    std::lock_guard held(m_);
    return stalled_ ? kIOUSBPipeStalled : kIOReturnSuccess;
}

IOReturn UsbPipe::clearPipeStall(bool withDeviceRequest) {
    {
        std::lock_guard held(m_);
        stalled_ = false;
    }
    if (!withDeviceRequest) {
        return kIOReturnSuccess;
    }
    return ioReturnFromUsb(device_->clearHalt(endpoint_.address, kClearHaltTimeoutMs));
}

size_t UsbPipe::inFlight() const {
    std::lock_guard held(m_);
    return pending_.size() + async_.size();
}

size_t UsbPipe::syncInFlight() const {
    std::lock_guard held(m_);
    return syncWaiting_;
}

void UsbPipe::untrack(uint64_t id, bool sync) {
    std::lock_guard held(m_);
    pending_.erase(id);
    if (sync && syncWaiting_ > 0) {
        --syncWaiting_;
    }
}

}  // namespace kit
