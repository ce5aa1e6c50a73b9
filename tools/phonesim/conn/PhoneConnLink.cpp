// The CONN role on a simulated device: bytes in from the bus thread, shaped output from the bus
// thread (answers) or the link's own thread (everything else).
#include "phonesim/conn/PhoneConnLink.h"

#include <chrono>

#include "phonesim/usb/PhoneUsbIdentity.h"

namespace phonesim::conn {

namespace {
constexpr std::size_t kGlueLimit = 256 * 1024;
}  // namespace

PhoneConnLink::PhoneConnLink(PhoneConnOptions options, std::function<void(const std::string&)> events)
    : role_(std::move(options), std::move(events)) {
    role_.setOutput([this](const Bytes& b) { queueOutput(b); });
    thread_ = std::thread([this] { run(); });
}

PhoneConnLink::~PhoneConnLink() {
    stop();
}

void PhoneConnLink::bind(SimUsbDevice* device) {
    std::lock_guard g(outLock_);
    device_ = device;
}

void PhoneConnLink::stop() {
    {
        std::lock_guard g(outLock_);
        stopping_ = true;
    }
    outWake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void PhoneConnLink::dataOut(SimUsbDevice& /*device*/, uint8_t endpoint, std::span<const uint8_t> data) {
    if (endpoint != kConnOutEndpoint)
        return;
    outBytes_ += data.size();
    {
        std::lock_guard g(roleLock_);
        feeding_ = true;
        role_.onBulkOut(data.data(), data.size());
        feeding_ = false;
    }
    // The bus thread holds the bus (its lock is recursive), so sending here waits for nobody;
    // no other thread takes the bus while it holds the output lock.
    std::lock_guard o(outLock_);
    if (sending_ || !device_) {
        outWake_.notify_all();  // the link's thread is mid-send: what waits is its to send after it
        return;
    }
    while (!out_.empty())
        device_->send(kConnInEndpoint, takeTransferLocked());
}

void PhoneConnLink::detached(SimUsbDevice& /*device*/) {
    std::lock_guard g(outLock_);
    out_.clear();
    glued_.clear();
}

void PhoneConnLink::withRole(const std::function<void(PhoneConnRole&)>& f) {
    std::lock_guard g(roleLock_);
    f(role_);
}

void PhoneConnLink::setSplit(std::size_t n) {
    std::lock_guard g(outLock_);
    split_ = n;
}

void PhoneConnLink::setGlue(bool hold) {
    {
        std::lock_guard g(outLock_);
        glue_ = hold;
        if (!hold && !glued_.empty()) {
            out_.push_back(std::move(glued_));
            glued_.clear();
        }
    }
    outWake_.notify_all();
}

void PhoneConnLink::setKeepAlive(unsigned periodMs) {
    {
        std::lock_guard g(outLock_);
        keepAliveMs_ = periodMs;
    }
    outWake_.notify_all();
}

void PhoneConnLink::queueOutput(const Bytes& b) {
    {
        std::lock_guard g(outLock_);
        if (glue_) {
            glued_.insert(glued_.end(), b.begin(), b.end());
            return;
        }
        if (split_ == 0) {
            out_.push_back(b);
        } else {
            for (std::size_t off = 0; off < b.size(); off += split_)
                out_.emplace_back(b.begin() + std::ptrdiff_t(off),
                                  b.begin() + std::ptrdiff_t(std::min(b.size(), off + split_)));
        }
    }
    // The role's lock is held here: feeding_ says whether the bus thread sends it at the feed's end.
    if (!feeding_)
        outWake_.notify_all();
}

Bytes PhoneConnLink::takeTransferLocked() {
    Bytes b = std::move(out_.front());
    out_.pop_front();
    // Unless cut on purpose, whatever waits leaves together, as a phone fills its IN transfers
    // with all it has.
    while (split_ == 0 && !out_.empty() && b.size() + out_.front().size() <= kGlueLimit) {
        b.insert(b.end(), out_.front().begin(), out_.front().end());
        out_.pop_front();
    }
    return b;
}

void PhoneConnLink::run() {
    auto nextKeepAlive = std::chrono::steady_clock::now();
    std::unique_lock lock(outLock_);
    for (;;) {
        if (stopping_)
            return;
        if (!out_.empty()) {
            Bytes b = takeTransferLocked();
            SimUsbDevice* d = device_;
            sending_ = true;
            lock.unlock();
            if (d)
                d->send(kConnInEndpoint, std::move(b));
            lock.lock();
            sending_ = false;
            continue;
        }
        if (keepAliveMs_ > 0) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= nextKeepAlive) {
                nextKeepAlive = now + std::chrono::milliseconds(keepAliveMs_);
                lock.unlock();
                {
                    std::lock_guard g(roleLock_);
                    if (!role_.silent())
                        role_.sendKeepAlive();
                }
                lock.lock();
                continue;
            }
            outWake_.wait_until(lock, nextKeepAlive);
        } else {
            outWake_.wait(lock);
        }
    }
}

}  // namespace phonesim::conn
