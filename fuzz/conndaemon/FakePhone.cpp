#include "FakePhone.h"

#include "conn/protocol_builder.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace fuzzphone {

FakePhone::FakePhone(Answer answer) : answer_(std::move(answer)) {
    // Large enough for any batch the daemon writes (a transfer is at most 64 KiB).
    fromHost_.setCapacity(1 << 20);
    thread_ = std::thread([this] { run(); });
}

FakePhone::~FakePhone() {
    stop();
}

int FakePhone::WritePipeAsync(Buffer data, Completion done) {
    {
        std::lock_guard g(m_);
        if (closed_)
            return CONNSVC_USB_NO_DEVICE;
        writes_.push_back({std::move(data), std::move(done)});
    }
    cv_.notify_all();
    return 0;
}

int FakePhone::ReadPipeAsync(Buffer buffer, Completion done) {
    {
        std::lock_guard g(m_);
        if (closed_)
            return CONNSVC_USB_NO_DEVICE;
        reads_.push_back({std::move(buffer), std::move(done)});
    }
    cv_.notify_all();
    return 0;
}

void FakePhone::Close() {
    std::deque<Read> reads;
    std::deque<Write> writes;
    {
        std::lock_guard g(m_);
        closed_ = true;
        reads.swap(reads_);
        writes.swap(writes_);
    }
    for (auto& r : reads)
        r.Done(CONNSVC_USB_CANCELLED, 0, std::move(r.Data));
    for (auto& w : writes)
        w.Done(CONNSVC_USB_CANCELLED, 0, std::move(w.Data));
}

void FakePhone::stop() {
    {
        std::lock_guard g(m_);
        stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable())
        thread_.join();
    Close();
}

bool FakePhone::sync() {
    std::unique_lock l(m_);
    const std::uint32_t n = ++marksSent_;
    const Bytes mark = markRequest(0x40000000u | n);
    toHost_.insert(toHost_.end(), mark.begin(), mark.end());
    cv_.notify_all();
    return cv_.wait_for(l, std::chrono::seconds(10), [&] { return marksSeen_ >= n || closed_; }) && !closed_;
}

void FakePhone::run() {
    Bytes message(1 << 17);
    for (;;) {
        std::deque<Write> writes;
        {
            std::unique_lock l(m_);
            cv_.wait(l, [&] { return stop_ || !writes_.empty() || (!toHost_.empty() && !reads_.empty()); });
            if (stop_)
                return;
            writes.swap(writes_);
        }
        // The daemon's batches: completed at once, then cut into messages as the phone reads them.
        Bytes answers;
        for (auto& w : writes) {
            if (!fromHost_.push(w.Data.data(), w.Data.size()))
                fromHost_.clear();  // cannot happen with whole batches; never stall on it
            const std::size_t written = w.Data.size();
            w.Done(CONNSVC_USB_OK, written, std::move(w.Data));
            for (;;) {
                int len = 0;
                const long st = ConnsvcRingPullMsg(fromHost_, message.data(), int(message.size()), &len);
                if (st == kConnsvcQueueBufferShort) {
                    fromHost_.drop(1);
                    continue;
                }
                if (st != 0)
                    break;
                if (field(message.data(), len, 4) == kMarkId && field(message.data(), len, 12) == 2 &&
                    (field(message.data(), len, 16) & 0xC0000000u) == 0x40000000u) {
                    std::lock_guard g(m_);
                    marksSeen_ = std::max(marksSeen_, field(message.data(), len, 16) & 0x3FFFFFFFu);
                    cv_.notify_all();
                    continue;
                }
                const Bytes a = answer_(message.data(), len);
                answers.insert(answers.end(), a.begin(), a.end());
            }
        }
        // The phone's bytes go out in the IN transfers waiting for them, each as full as it can be.
        std::vector<std::pair<Read, std::size_t>> done;
        {
            std::lock_guard g(m_);
            toHost_.insert(toHost_.end(), answers.begin(), answers.end());
            while (!toHost_.empty() && !reads_.empty() && !closed_) {
                Read r = std::move(reads_.front());
                reads_.pop_front();
                const std::size_t n = std::min(r.Data.size(), toHost_.size());
                std::memcpy(r.Data.data(), toHost_.data(), n);
                toHost_.erase(toHost_.begin(), toHost_.begin() + std::ptrdiff_t(n));
                done.emplace_back(std::move(r), n);
            }
        }
        for (auto& [r, n] : done)
            r.Done(CONNSVC_USB_OK, n, std::move(r.Data));
    }
}

ConnsvcUsbDevicePtr attach(const std::shared_ptr<FakePhone>& phone) {
    ConnsvcUsbDevicePtr device;
    if (Connsvc_USB_DeviceNew(Connsvc_USB_MakeDevName(0x3a5c, 0x7100, 0x01100000, 0), &device) != 0)
        return nullptr;
    auto ctx = std::make_shared<_IOUSBInterfaceContext>();
    ctx->UsbInterface = phone;
    device->hDevice = ctx;
    device->UsbBulkOutMaxPacketSize = 512;
    Connsvc_USB_StartThreads(device);
    Connsvc_USB_ReadSomeAsyncOnce(device, 2);
    return device;
}

void detach(const ConnsvcUsbDevicePtr& device, const std::shared_ptr<FakePhone>& phone) {
    Connsvc_USB_DeviceClose(device);
    phone->stop();
}

Bytes markRequest(std::uint32_t requestId) {
    Bytes m(20);
    const std::uint32_t h[5] = {0x4E4E4F43, kMarkId, 20, CONN_STACK_MSG_TYPE_REQUEST, requestId};
    std::memcpy(m.data(), h, sizeof h);
    return m;
}

std::uint32_t field(const std::uint8_t* message, int length, int offset) {
    std::uint32_t v = 0;
    if (length >= offset + 4)
        std::memcpy(&v, message + offset, 4);
    return v;
}

}  // namespace fuzzphone
