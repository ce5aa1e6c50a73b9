// The simulated backend: connects to the bus socket, says HELLO, learns the present devices,
// then turns requests into frames and answers into completions.
#include "platform/usb/SimUsbBus.h"
#include "platform/usb/UsbLog.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "platform/usb/SimBusProtocol.h"
#include "platform/usb/UsbDelegateGate.h"

namespace usb {

namespace {

constexpr auto kHelloTimeout = std::chrono::seconds(5);
// IN answers at least this long are received straight into their transfer's buffer; smaller
// ones are not worth the extra receive.
constexpr size_t kInPlaceAtLeast = 4096;

enum class PendingKind : uint8_t { Control, Bulk, Interrupt, Reset };

struct Pending {
    uint64_t owner = 0;  // the handle that submitted it
    uint16_t dev = 0;
    PendingKind kind = PendingKind::Bulk;
    uint8_t endpoint = 0;
    bool in = false;
    bool direct = false;
    // The frame is still being written from `buffer`, or its submitter has not yet taken note
    // that it was: an answer that comes meanwhile is parked and delivered once the submitter is
    // done. The bus may well answer in that gap (the write itself is over by then).
    bool sending = true;
    // The reading thread is receiving the answer's IN data straight into `buffer`, without
    // the lock: the record stays, and is not delivered, until it is done.
    bool filling = false;
    // Answered: waits in `answered_` to be delivered in the order the bus answered.
    bool parked = false;
    int parkedStatus = 0;
    size_t parkedActual = 0;
    std::vector<uint8_t> buffer;
    UsbTransferCallback callback;
    UsbExecutor executor;
};

std::atomic<SimBusSentHook> gSentHook{nullptr};

// Whether this thread runs a completion now. Kept in initialised thread-local data (1 outside a
// completion): the linker places a zero-filled thread-local of its own in a gap page of some test
// programs, whose loading then fails.
thread_local int tOutsideCompletion = 1;

// The completions this thread is handing on now (in SimBusCore::handOn, holding deliverM_), which
// completions released on it by a submission from inside one of them join: it cannot take
// deliverM_ again, and they keep the bus's order behind the rest. Initialised data, as above
// (`unused` only keeps the object out of the zero-filled kind).
struct HandingOn {
    int unused = 0;
    std::vector<std::function<void()>>* later = nullptr;
};
thread_local HandingOn tHandingOn{1, nullptr};

// Runs a completion where its submitter asked for it.
void deliver(Pending&& p, int status, size_t actual) {
    UsbTransferResult r;
    r.status = status;
    r.actualLength = actual;
    r.buffer = std::move(p.buffer);
    if (p.direct || !p.executor) {
        tOutsideCompletion = 0;
        p.callback(std::move(r));
        tOutsideCompletion = 1;
        return;
    }
    p.executor([cb = std::move(p.callback), r = std::move(r)]() mutable {
        tOutsideCompletion = 0;
        cb(std::move(r));
        tOutsideCompletion = 1;
    });
}

}  // namespace

void setSimBusSentHook(SimBusSentHook hook) {
    gSentHook.store(hook, std::memory_order_release);
}

class SimBusCore : public std::enable_shared_from_this<SimBusCore> {
public:
    explicit SimBusCore(std::string path) : path_(std::move(path)) {}
    ~SimBusCore() { stop(); }

    int start(UsbBusDelegate* delegate, UsbExecutor executor);
    void stop();

    std::vector<UsbDeviceInfo> devices() const {
        std::lock_guard lock(m_);
        std::vector<UsbDeviceInfo> out;
        for (const auto& [dev, info] : devices_) {
            out.push_back(info);
        }
        return out;
    }
    std::optional<UsbDeviceInfo> device(uint16_t dev) const {
        std::lock_guard lock(m_);
        auto it = devices_.find(dev);
        if (it == devices_.end()) {
            return std::nullopt;
        }
        return it->second;
    }

    bool present(uint16_t dev) const {
        std::lock_guard lock(m_);
        return devices_.count(dev) != 0;
    }
    // The interface that holds endpoint `address` of transfer type `type`: kUsbNoDevice when the
    // device is gone, kUsbOther when it has no such endpoint. Copies nothing: it runs per transfer.
    int endpointInterface(uint16_t dev, uint8_t address, UsbTransferType type,
                          uint8_t* interfaceNumber) const {
        std::lock_guard lock(m_);
        auto it = devices_.find(dev);
        if (it == devices_.end()) {
            return kUsbNoDevice;
        }
        for (const auto& itf : it->second.configuration.interfaces) {
            for (const auto& ep : itf.endpoints) {
                if (ep.address == address && ep.type() == type) {
                    *interfaceNumber = itf.number;
                    return kUsbOk;
                }
            }
        }
        return kUsbOther;
    }

    uint64_t newOwner() { return nextOwner_.fetch_add(1); }

    // Registers the transfer, then sends its frame. 0, or a status and the callback never runs.
    int submit(Pending&& p, std::span<const uint8_t> head, std::span<const uint8_t> data, uint32_t* tagOut);
    // Sends CANCEL for the owner's transfer `tag`; the bus answers with the -3 completion.
    int cancel(uint64_t owner, uint32_t tag);
    void cancelEndpoint(uint64_t owner, uint8_t endpoint);
    // Completes every transfer of the owner at once with kUsbCancelled and tells the bus.
    void abandon(uint64_t owner);

private:
    bool sendFrame(uint16_t type, uint16_t dev, uint32_t tag, std::span<const uint8_t> head,
                   std::span<const uint8_t> data);
    bool onReader() const { return std::this_thread::get_id() == readerId_.load(std::memory_order_relaxed); }
    // Writes what the reading thread queued, waiting for room; with writeM_ held. False when the
    // socket failed.
    bool writeBacklogLocked();
    // Another thread's frame is written: what the reading thread queued meanwhile, finding the
    // socket taken, is this thread's to write (the reading thread left it to the holder).
    void writeBacklogAfterRelease();
    // Reading thread: writes what it queued as far as the socket takes it without waiting. True
    // when bytes remain that wait for room (the reading thread then also waits to write).
    bool flushBacklogFromReader();
    void readLoop();
    enum class InPlace { No, Done, Lost };
    // When the frame begun in `reader` is a large IN answer to a pending transfer, receives its
    // data from the socket straight into the transfer's buffer and completes it (Done); No when
    // it is not one (the frame is left to the reader); Lost when the connection broke.
    InPlace receiveInPlace(simbus::FrameReader& reader);
    // Handles one frame; false on a protocol error.
    bool handle(const simbus::FrameView& f, std::vector<std::function<void()>>& later);
    void completeDevice(uint16_t dev, int status, std::vector<std::function<void()>>& later);
    // Ends one transfer: queued for delivery in the order the bus answered (releaseAnswered()
    // hands it on; it erases, so callers that walk `pending_` call it after the walk).
    void finish(std::unordered_map<uint32_t, Pending>::iterator it, int status, size_t actual,
                std::vector<std::function<void()>>& later);
    // Hands answered transfers to `later` in answer order, up to the first whose submitter is
    // still sending: what the bus answered after it waits behind it.
    void releaseAnswered(std::vector<std::function<void()>>& later);
    // Runs what was released under `lock` (holding m_), then lets it go; returns once it has
    // run. What one thread released leaves before anything released after it: the thread takes
    // deliverM_ before m_ is let go, or hands its work to the one that holds it. The work posts
    // to executors, wakes a waiter, or runs an inline executor's completion, which may submit.
    void handOn(std::unique_lock<std::mutex>& lock, std::vector<std::function<void()>>& later);
    void connectionLost(std::vector<std::function<void()>>& later);
    uint32_t newTag() {
        uint32_t t;
        do {
            t = nextTag_.fetch_add(1);
        } while (t == 0);
        return t;
    }

    const std::string path_;
    mutable std::mutex m_;  // guards everything below except the write side
    std::condition_variable helloCv_;
    bool connected_ = false;
    bool helloDone_ = false;
    std::map<uint16_t, UsbDeviceInfo> devices_;
    std::unordered_map<uint32_t, Pending> pending_;
    // Transfers of closed handles whose cancel the bus has not answered yet.
    std::unordered_set<uint32_t> abandoned_;
    std::condition_variable abandonedCv_;
    std::shared_ptr<UsbDelegateGate> gate_;
    UsbExecutor hotplug_;
    // Tags of answered transfers not yet delivered, in the order the bus answered. Transfers on
    // one endpoint complete in submission order only if their completions leave in this order:
    // an answer parked for its submitter must not be overtaken by a later one.
    std::deque<uint32_t> answered_;

    // Held by the one thread that hands completions on; completions leave in the order they were
    // released. Taken only with try_lock while m_ is held (a completion may submit, which takes
    // m_, while its thread holds this): a thread that finds it taken leaves what it released in
    // `handed_`, whose holder hands it on next, and waits for that (handedDone_).
    std::mutex deliverM_;
    std::deque<std::function<void()>> handed_;  // with m_
    uint64_t handedIn_ = 0, handedDone_ = 0;    // with m_: counts of what went into handed_, and left it
    std::condition_variable handedCv_;
    std::mutex writeM_;  // one frame at a time on the socket
    // Frames submitted on the reading thread (from inside its deliveries), in order, not yet
    // written. That thread never waits to write: the bus may itself be waiting for it to read.
    // They leave together once what it read is handed on, in one write, or, when the socket is
    // taken, from the thread that holds it; every other writer writes them before its own frame.
    std::mutex backlogM_;  // last; never held across a system call
    std::vector<uint8_t> backlog_;
    std::vector<uint8_t> writing_;  // with writeM_: the backlog being written
    int fd_ = -1;
    std::atomic<std::thread::id> readerId_{};
    std::thread reader_;
    std::atomic<uint32_t> nextTag_{1};
    std::atomic<uint64_t> nextOwner_{1};
};

int SimBusCore::start(UsbBusDelegate* delegate, UsbExecutor executor) {
    if (reader_.joinable()) {
        return kUsbOther;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path_.empty() || path_.size() >= sizeof(addr.sun_path)) {
        UsbLog(UsbLogLevel::Error, "UsbBus: simulated bus path \"%s\" is empty or too long (%d)",
               path_.c_str(), int(path_.size()));
        return kUsbOther;
    }
    std::memcpy(addr.sun_path, path_.c_str(), path_.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return kUsbIoError;
    }
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        UsbLog(UsbLogLevel::Error, "UsbBus: cannot reach the simulated bus at \"%s\" (errno %d)",
               path_.c_str(), errno);
        ::close(fd);
        return kUsbNoDevice;
    }
    {
        std::lock_guard lock(m_);
        fd_ = fd;
        connected_ = true;
        helloDone_ = false;
        gate_ = std::make_shared<UsbDelegateGate>(delegate);
        hotplug_ = std::move(executor);
    }
    reader_ = std::thread([this] { readLoop(); });
    uint8_t version[4] = {uint8_t(simbus::kVersion), 0, 0, 0};
    if (!sendFrame(simbus::kHello, 0, newTag(), version, {})) {
        stop();
        return kUsbIoError;
    }
    std::unique_lock lock(m_);
    if (!helloCv_.wait_for(lock, kHelloTimeout, [this] { return helloDone_ || !connected_; }) ||
        !helloDone_) {
        lock.unlock();
        UsbLog(UsbLogLevel::Error, "UsbBus: no HELLO_DONE from the simulated bus at \"%s\"", path_.c_str());
        stop();
        return kUsbIoError;
    }
    return kUsbOk;
}

void SimBusCore::stop() {
    std::shared_ptr<UsbDelegateGate> gate;
    {
        std::lock_guard lock(m_);
        gate = gate_;
    }
    if (gate) {
        gate->close();
    }
    {
        std::lock_guard wl(writeM_);
        if (fd_ >= 0) {
            ::shutdown(fd_, SHUT_RDWR);
        }
    }
    if (reader_.joinable()) {
        reader_.join();
    }
    std::vector<std::function<void()>> later;
    std::unique_lock wl(writeM_);
    std::unique_lock lock(m_);
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    {
        std::lock_guard bl(backlogM_);
        backlog_.clear();
    }
    connectionLost(later);
    releaseAnswered(later);
    gate_.reset();
    hotplug_ = nullptr;
    wl.unlock();
    handOn(lock, later);
}

namespace {

// Writes all of `iov` (at most three parts), waiting for room. False when the socket failed.
bool writeAllParts(int fd, iovec* iov, int count) {
    int idx = 0;
    while (idx < count) {
        msghdr msg{};
        msg.msg_iov = &iov[idx];
        msg.msg_iovlen = size_t(count - idx);
        const ssize_t n = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        size_t left = size_t(n);
        while (idx < count && left >= iov[idx].iov_len) {
            left -= iov[idx].iov_len;
            ++idx;
        }
        if (idx < count) {
            iov[idx].iov_base = static_cast<uint8_t*>(iov[idx].iov_base) + left;
            iov[idx].iov_len -= left;
        }
    }
    return true;
}

}  // namespace

bool SimBusCore::sendFrame(uint16_t type, uint16_t dev, uint32_t tag, std::span<const uint8_t> head,
                           std::span<const uint8_t> data) {
    auto header = simbus::encodeHeader(type, dev, tag, head.size() + data.size());
    if (onReader()) {
        std::lock_guard bl(backlogM_);
        backlog_.insert(backlog_.end(), header.begin(), header.end());
        backlog_.insert(backlog_.end(), head.begin(), head.end());
        backlog_.insert(backlog_.end(), data.begin(), data.end());
        return true;  // written by flushBacklogFromReader(), or by the next writer
    }
    iovec iov[3] = {{header.data(), header.size()},
                    {const_cast<uint8_t*>(head.data()), head.size()},
                    {const_cast<uint8_t*>(data.data()), data.size()}};
    bool ok = false;
    {
        std::lock_guard wl(writeM_);
        if (fd_ < 0) {
            return false;
        }
        ok = writeBacklogLocked() && writeAllParts(fd_, iov, 3);
    }
    writeBacklogAfterRelease();
    return ok;
}

bool SimBusCore::writeBacklogLocked() {
    {
        std::lock_guard bl(backlogM_);
        if (backlog_.empty()) {
            return true;
        }
        writing_.swap(backlog_);
    }
    iovec iov{writing_.data(), writing_.size()};
    const bool ok = fd_ >= 0 && writeAllParts(fd_, &iov, 1);
    writing_.clear();
    return ok;
}

void SimBusCore::writeBacklogAfterRelease() {
    for (;;) {
        {
            std::lock_guard bl(backlogM_);
            if (backlog_.empty()) {
                return;
            }
        }
        std::lock_guard wl(writeM_);
        if (fd_ < 0 || !writeBacklogLocked()) {
            return;  // the reading thread sees the connection end
        }
    }
}

bool SimBusCore::flushBacklogFromReader() {
    std::unique_lock wl(writeM_, std::try_to_lock);
    if (!wl.owns_lock()) {
        return false;  // its holder writes the backlog once it lets go
    }
    {
        std::lock_guard bl(backlogM_);
        if (backlog_.empty()) {
            return false;
        }
        writing_.swap(backlog_);
    }
    size_t done = 0;
    while (fd_ >= 0 && done < writing_.size()) {
        const ssize_t n =
            ::send(fd_, writing_.data() + done, writing_.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;  // full (the rest waits for room), or failed (the next read tells)
        }
        done += size_t(n);
    }
    bool left = false;
    {
        // Only this thread adds to the backlog, and not while it writes: the rest goes back in
        // front of nothing.
        std::lock_guard bl(backlogM_);
        if (done < writing_.size()) {
            backlog_.assign(writing_.begin() + std::ptrdiff_t(done), writing_.end());
            left = fd_ >= 0;
        }
    }
    writing_.clear();
    return left;
}

int SimBusCore::submit(Pending&& p, std::span<const uint8_t> head, std::span<const uint8_t> data,
                       uint32_t* tagOut) {
    const uint32_t tag = newTag();
    const uint16_t dev = p.dev;
    uint16_t type = simbus::kBulk;
    switch (p.kind) {
        case PendingKind::Control:
            type = simbus::kControl;
            break;
        case PendingKind::Bulk:
            type = simbus::kBulk;
            break;
        case PendingKind::Interrupt:
            type = simbus::kInterrupt;
            break;
        case PendingKind::Reset:
            type = simbus::kReset;
            break;
    }
    {
        std::lock_guard lock(m_);
        if (!connected_ || !devices_.count(dev)) {
            return kUsbNoDevice;
        }
        pending_.emplace(tag, std::move(p));
    }
    if (tagOut) {
        *tagOut = tag;
    }
    const bool sent = sendFrame(type, dev, tag, head, data);
    if (const SimBusSentHook hook = gSentHook.load(std::memory_order_acquire); hook && tOutsideCompletion) {
        hook();
    }
    std::vector<std::function<void()>> later;
    int st = kUsbOk;
    std::unique_lock lock(m_);
    auto it = pending_.find(tag);
    if (it == pending_.end()) {
        return kUsbOk;  // cannot happen: only releaseAnswered() removes, and not while sending
    }
    if (!sent) {
        pending_.erase(it);  // its callback never runs; answers queued behind it go on
        st = kUsbNoDevice;
    } else {
        it->second.sending = false;
    }
    releaseAnswered(later);
    handOn(lock, later);
    return st;
}

int SimBusCore::cancel(uint64_t owner, uint32_t tag) {
    uint16_t dev = 0;
    {
        std::lock_guard lock(m_);
        auto it = pending_.find(tag);
        if (it == pending_.end() || it->second.owner != owner || it->second.parked) {
            return kUsbOther;  // unknown, or completed already
        }
        dev = it->second.dev;
    }
    sendFrame(simbus::kCancel, dev, tag, {}, {});
    return kUsbOk;
}

void SimBusCore::cancelEndpoint(uint64_t owner, uint8_t endpoint) {
    std::vector<std::pair<uint16_t, uint32_t>> tags;
    {
        std::lock_guard lock(m_);
        for (const auto& [tag, p] : pending_) {
            if (p.owner == owner && p.kind != PendingKind::Reset && p.kind != PendingKind::Control &&
                p.endpoint == endpoint) {
                tags.emplace_back(p.dev, tag);
            }
        }
    }
    for (auto [dev, tag] : tags) {
        sendFrame(simbus::kCancel, dev, tag, {}, {});
    }
}

void SimBusCore::abandon(uint64_t owner) {
    std::vector<std::pair<uint16_t, uint32_t>> tags;
    std::vector<std::function<void()>> later;
    {
        std::unique_lock lock(m_);
        for (auto it = pending_.begin(); it != pending_.end();) {
            auto cur = it++;
            if (cur->second.owner == owner && !cur->second.parked) {
                tags.emplace_back(cur->second.dev, cur->first);
                abandoned_.insert(cur->first);  // before any answer can come
                finish(cur, kUsbCancelled, 0, later);
            }
        }
        releaseAnswered(later);
        handOn(lock, later);
    }
    // The bus still holds them: cancel there too, so that no data is taken for a closed handle.
    // Its -3 answers then find no tag and are dropped.
    for (auto [dev, tag] : tags) {
        sendFrame(simbus::kCancel, dev, tag, {}, {});
    }
    // As a real host controller does, the close ends once the bus has let go of every read of
    // the handle: data the device sends afterwards goes to the next reader, never to a read
    // that is already closed. The bus answers every cancel (or has answered the transfer
    // already); the wait is bounded all the same, and never taken on the reading thread.
    if (tags.empty() || std::this_thread::get_id() == reader_.get_id()) {
        return;
    }
    std::unique_lock lock(m_);
    abandonedCv_.wait_for(lock, std::chrono::seconds(5), [&] {
        if (!connected_) {
            return true;
        }
        for (auto [dev, tag] : tags) {
            if (abandoned_.count(tag)) {
                return false;
            }
        }
        return true;
    });
    for (auto [dev, tag] : tags) {
        abandoned_.erase(tag);
    }
}

void SimBusCore::finish(std::unordered_map<uint32_t, Pending>::iterator it, int status, size_t actual,
                        std::vector<std::function<void()>>& /*later: see releaseAnswered()*/) {
    Pending& p = it->second;
    if (p.parked) {
        return;
    }
    p.parked = true;
    p.parkedStatus = status;
    p.parkedActual = actual;
    answered_.push_back(it->first);
}

void SimBusCore::handOn(std::unique_lock<std::mutex>& lock, std::vector<std::function<void()>>& later) {
    if (later.empty()) {
        lock.unlock();
        return;
    }
    if (tHandingOn.later) {
        // This thread holds deliverM_: its work goes behind what it has in hand, or behind what
        // others handed it meanwhile, which they released first.
        if (handed_.empty()) {
            for (auto& w : later) {
                tHandingOn.later->push_back(std::move(w));
            }
        } else {
            for (auto& w : later) {
                handed_.push_back(std::move(w));
            }
            handedIn_ += later.size();
        }
        later.clear();
        lock.unlock();
        return;
    }
    std::unique_lock order(deliverM_, std::try_to_lock);
    if (!order.owns_lock()) {
        // The holder looks at `handed_` with m_ held before it lets deliverM_ go, so what goes in
        // here now is its to hand on.
        for (auto& w : later) {
            handed_.push_back(std::move(w));
        }
        handedIn_ += later.size();
        later.clear();
        const uint64_t mine = handedIn_;
        handedCv_.wait(lock, [&] { return handedDone_ >= mine; });
        lock.unlock();
        return;
    }
    lock.unlock();
    tHandingOn.later = &later;
    for (;;) {
        // By index: a delivery may add to the list.
        for (size_t i = 0; i < later.size(); ++i) {
            auto w = std::move(later[i]);
            w();
        }
        later.clear();
        lock.lock();
        if (handed_.empty()) {
            break;
        }
        const size_t n = handed_.size();
        for (auto& w : handed_) {
            later.push_back(std::move(w));
        }
        handed_.clear();
        lock.unlock();
        for (size_t i = 0; i < n; ++i) {
            auto w = std::move(later[i]);
            w();
        }
        lock.lock();
        handedDone_ += n;
        handedCv_.notify_all();
        lock.unlock();
        // What they added while running comes next.
        later.erase(later.begin(), later.begin() + std::ptrdiff_t(n));
    }
    tHandingOn.later = nullptr;
    order.unlock();
    lock.unlock();
}

void SimBusCore::releaseAnswered(std::vector<std::function<void()>>& later) {
    while (!answered_.empty()) {
        auto it = pending_.find(answered_.front());
        if (it == pending_.end()) {
            answered_.pop_front();  // its frame could not be sent: it never completes
            continue;
        }
        if (it->second.sending || it->second.filling) {
            return;
        }
        Pending& p = it->second;
        later.push_back(
            [st = p.parkedStatus, n = p.parkedActual, d = std::make_shared<Pending>(std::move(p))]() mutable {
                deliver(std::move(*d), st, n);
            });
        pending_.erase(it);
        answered_.pop_front();
    }
}

void SimBusCore::readLoop() {
    readerId_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    simbus::FrameReader reader;
    simbus::FrameView frame;
    constexpr size_t kReadSize = 256 * 1024;
    // After a large frame the reads stop at the next frame's head, so that a large answer after
    // it lands in its transfer's buffer; a stream of small frames is read in large gulps.
    bool bounded = false;
    bool ok = true;
    while (ok) {
        for (;;) {
            const auto r = reader.nextView(frame);
            if (r == simbus::FrameReader::Result::NeedMore) {
                break;
            }
            if (r == simbus::FrameReader::Result::Error) {
                UsbLog(UsbLogLevel::Error, "UsbBus: bad frame length from the simulated bus; closing");
                ok = false;
                break;
            }
            bounded = frame.payload.size() >= kInPlaceAtLeast;
            std::vector<std::function<void()>> later;
            std::unique_lock lock(m_);
            const bool handled = handle(frame, later);
            releaseAnswered(later);
            handOn(lock, later);
            if (!handled) {
                UsbLog(UsbLogLevel::Error,
                       "UsbBus: malformed frame (type %u) from the simulated bus; closing",
                       unsigned(frame.type));
                ok = false;
                break;
            }
        }
        if (!ok) {
            break;
        }
        // What the deliveries submitted leaves now, in one write. While some of it waits for room
        // the thread waits for either direction, so that it goes on reading what the bus sends.
        if (flushBacklogFromReader()) {
            pollfd p{fd_, POLLIN | POLLOUT, 0};
            if (::poll(&p, 1, -1) < 0 && errno != EINTR) {
                break;
            }
            if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) {
                continue;
            }
        }
        const InPlace in = receiveInPlace(reader);
        if (in == InPlace::Lost) {
            break;
        }
        if (in == InPlace::Done) {
            bounded = true;
            continue;
        }
        // Bounded: no more than the rest of this frame and the head of the next, so that a large
        // answer's data stays in the socket for receiveInPlace().
        const size_t want = bounded ? reader.wanted(simbus::kTransferDoneHeadSize) : kReadSize;
        const ssize_t n = ::recv(fd_, reader.prepare(want), want, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        reader.commit(size_t(n));
    }
    // Tell the bus at once on a protocol error; stop() closes the descriptor.
    ::shutdown(fd_, SHUT_RDWR);
    readerId_.store(std::thread::id{}, std::memory_order_relaxed);  // ids are used again
    std::vector<std::function<void()>> later;
    std::unique_lock lock(m_);
    connectionLost(later);
    releaseAnswered(later);
    handOn(lock, later);
}

SimBusCore::InPlace SimBusCore::receiveInPlace(simbus::FrameReader& reader) {
    const auto held = reader.held();
    if (held.size() < simbus::kTransferDoneHeadSize) {
        return InPlace::No;
    }
    auto rd32 = [](const uint8_t* p) {
        return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    };
    const uint32_t length = rd32(held.data());
    const uint16_t type = uint16_t(held[4] | (held[5] << 8));
    const uint32_t tag = rd32(held.data() + 8);
    const int32_t status = int32_t(rd32(held.data() + 12));
    const uint32_t actual = rd32(held.data() + 16);
    if ((type != simbus::kBulkDone && type != simbus::kInterruptDone) || length > simbus::kMaxFrameLength ||
        length < simbus::kTransferDoneHeadSize - 4 + kInPlaceAtLeast) {
        return InPlace::No;
    }
    const size_t size = length - (simbus::kTransferDoneHeadSize - 4);
    const size_t already = held.size() - simbus::kTransferDoneHeadSize;
    if (already >= size || size > actual) {
        return InPlace::No;  // whole already, or malformed: the frame reader's way tells
    }
    uint8_t* to = nullptr;
    {
        std::lock_guard lock(m_);
        auto it = pending_.find(tag);
        const PendingKind kind = type == simbus::kBulkDone ? PendingKind::Bulk : PendingKind::Interrupt;
        if (it == pending_.end() || it->second.parked || it->second.kind != kind || !it->second.in ||
            it->second.buffer.size() < size) {
            return InPlace::No;
        }
        it->second.filling = true;
        to = it->second.buffer.data();
    }
    std::memcpy(to, held.data() + simbus::kTransferDoneHeadSize, already);
    reader.consume(held.size());
    size_t got = already;
    bool lost = false;
    while (got < size) {
        // The head of the next frame comes in the same receive.
        iovec parts[2] = {{to + got, size - got},
                          {reader.prepare(simbus::kTransferDoneHeadSize), simbus::kTransferDoneHeadSize}};
        msghdr m{};
        m.msg_iov = parts;
        m.msg_iovlen = 2;
        const ssize_t n = ::recvmsg(fd_, &m, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            lost = true;
            break;
        }
        if (size_t(n) > size - got) {
            reader.commit(size_t(n) - (size - got));
            got = size;
        } else {
            got += size_t(n);
        }
    }
    std::vector<std::function<void()>> later;
    std::unique_lock lock(m_);
    auto it = pending_.find(tag);  // still there: nothing removes a record that is filling
    it->second.filling = false;
    if (!lost) {
        if (it->second.parked) {
            // Closed or cancelled here while its data came: the data goes with it.
            if (abandoned_.erase(tag)) {
                abandonedCv_.notify_all();
            }
        } else {
            finish(it, status, size, later);
        }
    }
    releaseAnswered(later);
    handOn(lock, later);
    return lost ? InPlace::Lost : InPlace::Done;
}

bool SimBusCore::handle(const simbus::FrameView& f, std::vector<std::function<void()>>& later) {
    switch (f.type) {
        case simbus::kHelloDone: {
            auto version = simbus::parseWord(f.payload);
            if (!version || uint32_t(*version) != simbus::kVersion) {
                return false;  // a bus of another version: nothing else it says can be trusted
            }
            helloDone_ = true;
            helloCv_.notify_all();
            return true;
        }
        case simbus::kDeviceAdded: {
            auto info = simbus::parseDeviceAdded(f.dev, f.payload);
            if (!info || f.dev == 0) {
                return false;
            }
            devices_[f.dev] = *info;
            if (helloDone_ && hotplug_) {
                later.push_back([exec = hotplug_, gate = gate_, info = *info] {
                    exec([gate, info] { gate->added(info); });
                });
            }
            return true;
        }
        case simbus::kDeviceRemoved: {
            auto it = devices_.find(f.dev);
            if (it == devices_.end()) {
                return true;  // not one we know: nothing to undo
            }
            UsbDeviceInfo info = it->second;
            devices_.erase(it);
            completeDevice(f.dev, kUsbNoDevice, later);
            releaseAnswered(later);  // its transfers end before it is reported gone
            if (helloDone_ && hotplug_) {
                later.push_back(
                    [exec = hotplug_, gate = gate_, info] { exec([gate, info] { gate->removed(info); }); });
            }
            return true;
        }
        case simbus::kControlDone:
        case simbus::kBulkDone:
        case simbus::kInterruptDone:
        case simbus::kResetDone: {
            auto it = pending_.find(f.tag);
            if (it == pending_.end() || it->second.parked) {
                // A transfer closed or cancelled here first; its late answer carries nothing.
                if (abandoned_.erase(f.tag)) {
                    abandonedCv_.notify_all();
                }
                return true;
            }
            Pending& p = it->second;
            const PendingKind expected = f.type == simbus::kControlDone ? PendingKind::Control
                                         : f.type == simbus::kBulkDone  ? PendingKind::Bulk
                                         : f.type == simbus::kResetDone ? PendingKind::Reset
                                                                        : PendingKind::Interrupt;
            if (p.kind != expected) {
                return false;
            }
            int status = 0;
            size_t actual = 0;
            // What the phone sent for an IN request goes into the caller's buffer;
            // more than the request asked for is an overflow.
            auto takeIn = [&](const auto& data) {
                actual = std::min(data.size(), p.buffer.size());
                std::memcpy(p.buffer.data(), data.data(), actual);
                if (data.size() > p.buffer.size() && status == kUsbOk) {
                    status = kUsbIoError;
                }
            };
            if (f.type == simbus::kResetDone) {
                auto st = simbus::parseWord(f.payload);
                if (!st) {
                    return false;
                }
                status = *st;
            } else if (f.type == simbus::kControlDone) {
                auto d = simbus::parseControlDone(f.payload);
                if (!d) {
                    return false;
                }
                status = d->status;
                if (p.in) {
                    takeIn(d->data);
                } else {
                    actual = status == kUsbOk ? p.buffer.size() : 0;
                }
            } else {
                auto d = simbus::parseTransferDone(f.payload);
                if (!d) {
                    return false;
                }
                status = d->status;
                if (p.in) {
                    takeIn(d->data);
                } else {
                    actual = std::min<size_t>(d->actualLength, p.buffer.size());
                }
            }
            finish(it, status, actual, later);
            return true;
        }
        default:
            return false;  // a host-to-bus type, or an unknown one
    }
}

void SimBusCore::completeDevice(uint16_t dev, int status, std::vector<std::function<void()>>& later) {
    for (auto it = pending_.begin(); it != pending_.end();) {
        auto cur = it++;
        // A reset in flight is answered after the device has left and come back.
        if (cur->second.dev == dev && cur->second.kind != PendingKind::Reset) {
            finish(cur, status, 0, later);
        }
    }
}

void SimBusCore::connectionLost(std::vector<std::function<void()>>& later) {
    const bool wasConnected = connected_;
    connected_ = false;
    helloCv_.notify_all();
    abandoned_.clear();
    abandonedCv_.notify_all();
    for (auto& [dev, info] : devices_) {
        completeDevice(dev, kUsbNoDevice, later);
        releaseAnswered(later);
        if (wasConnected && helloDone_ && hotplug_) {
            later.push_back([exec = hotplug_, gate = gate_, info = info] {
                exec([gate, info] { gate->removed(info); });
            });
        }
    }
    devices_.clear();
    // Transfers on devices that left before (e.g. a reset request in flight).
    for (auto it = pending_.begin(); it != pending_.end();) {
        auto cur = it++;
        finish(cur, kUsbNoDevice, 0, later);
    }
}

namespace {

class SimUsbDeviceHandle final : public UsbDeviceHandle {
public:
    SimUsbDeviceHandle(std::shared_ptr<SimBusCore> core, uint16_t dev, UsbExecutor exec)
        : core_(std::move(core)), dev_(dev), exec_(std::move(exec)), owner_(core_->newOwner()) {}
    ~SimUsbDeviceHandle() override { close(); }

    UsbDeviceInfo info() const override {
        auto d = core_->device(dev_);
        if (d) {
            std::lock_guard lock(m_);
            last_ = *d;
        }
        std::lock_guard lock(m_);
        return last_;
    }
    void setInitialInfo(const UsbDeviceInfo& i) { last_ = i; }

    int claimInterface(uint8_t number) override {
        auto d = usable();
        if (!d) {
            return kUsbNoDevice;
        }
        if (!d->interfaceByNumber(number)) {
            return kUsbOther;
        }
        std::lock_guard lock(m_);
        claimed_.insert(number);
        return kUsbOk;
    }
    int releaseInterface(uint8_t number) override {
        std::lock_guard lock(m_);
        return claimed_.erase(number) ? kUsbOk : kUsbOther;
    }

    int cancel(uint64_t transferId) override {
        if (closed_) {
            return kUsbNoDevice;
        }
        return core_->cancel(owner_, uint32_t(transferId));
    }
    void cancelEndpoint(uint8_t endpoint) override {
        if (!closed_) {
            core_->cancelEndpoint(owner_, endpoint);
        }
    }

    int resetPort(unsigned timeoutMs) override {
        if (!usable()) {
            return kUsbNoDevice;
        }
        struct Waiter {
            std::mutex m;
            std::condition_variable cv;
            bool done = false;
            int status = 0;
        };
        auto w = std::make_shared<Waiter>();
        Pending p;
        p.owner = owner_;
        p.dev = dev_;
        p.kind = PendingKind::Reset;
        p.direct = true;
        p.callback = [w](UsbTransferResult&& r) {
            std::lock_guard lock(w->m);
            w->status = r.status;
            w->done = true;
            w->cv.notify_all();
        };
        if (int st = core_->submit(std::move(p), {}, {}, nullptr); st != kUsbOk) {
            return st;
        }
        std::unique_lock lock(w->m);
        if (!w->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return w->done; })) {
            return kUsbTimeout;
        }
        return w->status;
    }

    void close() override {
        if (closed_.exchange(true)) {
            return;
        }
        core_->abandon(owner_);
        std::lock_guard lock(m_);
        claimed_.clear();
    }

protected:
    int submit(Request&& r, uint64_t* transferId) override {
        if (closed_) {
            return kUsbNoDevice;
        }
        Pending p;
        p.owner = owner_;
        p.dev = dev_;
        p.direct = r.direct;
        p.callback = std::move(r.callback);
        p.executor = exec_;
        std::vector<uint8_t> head;
        std::span<const uint8_t> data;
        if (r.kind == Kind::Control) {
            if (!core_->present(dev_)) {
                return kUsbNoDevice;
            }
            p.kind = PendingKind::Control;
            p.in = r.setup.isIn();
            head = simbus::encodeSetup(r.setup);
            if (!p.in) {
                data = r.buffer;
            }
        } else {
            const UsbTransferType want =
                r.kind == Kind::Bulk ? UsbTransferType::Bulk : UsbTransferType::Interrupt;
            uint8_t itf = 0;
            if (int st = core_->endpointInterface(dev_, r.endpoint, want, &itf); st != kUsbOk) {
                return st;
            }
            if (!isClaimed(itf) || r.buffer.size() > simbus::kMaxTransferData) {
                return kUsbOther;
            }
            p.kind = r.kind == Kind::Bulk ? PendingKind::Bulk : PendingKind::Interrupt;
            p.endpoint = r.endpoint;
            p.in = (r.endpoint & kEndpointDirIn) != 0;
            head = simbus::encodeTransferHead(r.endpoint, uint32_t(r.buffer.size()));
            if (!p.in) {
                data = r.buffer;
            }
        }
        // `data` views the buffer's heap block, which the move into the record keeps in place;
        // the record holds it at least until the frame is written (see Pending::sending).
        p.buffer = std::move(r.buffer);
        uint32_t tag = 0;
        const int st = core_->submit(std::move(p), head, data, &tag);
        if (st == kUsbOk && transferId) {
            *transferId = tag;
        }
        return st;
    }

private:
    std::optional<UsbDeviceInfo> usable() const {
        if (closed_) {
            return std::nullopt;
        }
        return core_->device(dev_);
    }
    bool isClaimed(uint8_t interfaceNumber) const {
        std::lock_guard lock(m_);
        return claimed_.count(interfaceNumber) != 0;
    }

    std::shared_ptr<SimBusCore> core_;
    const uint16_t dev_;
    UsbExecutor exec_;
    const uint64_t owner_;
    std::atomic<bool> closed_{false};
    mutable std::mutex m_;
    mutable UsbDeviceInfo last_;
    std::set<uint8_t> claimed_;
};

}  // namespace

SimUsbBus::SimUsbBus(std::string socketPath) : path_(std::move(socketPath)) {}

SimUsbBus::~SimUsbBus() {
    stop();
}

int SimUsbBus::start(UsbBusDelegate* delegate, UsbExecutor executor) {
    if (core_) {
        return kUsbOther;
    }
    auto core = std::make_shared<SimBusCore>(path_);
    const int st = core->start(delegate, std::move(executor));
    if (st == kUsbOk) {
        core_ = std::move(core);
    }
    return st;
}

void SimUsbBus::stop() {
    if (core_) {
        core_->stop();
        core_.reset();
    }
}

std::vector<UsbDeviceInfo> SimUsbBus::devices() const {
    return core_ ? core_->devices() : std::vector<UsbDeviceInfo>{};
}

std::shared_ptr<UsbDeviceHandle> SimUsbBus::open(uint32_t deviceId, UsbExecutor completions, int* status) {
    auto fail = [&](int st) -> std::shared_ptr<UsbDeviceHandle> {
        if (status) {
            *status = st;
        }
        return nullptr;
    };
    if (!core_ || deviceId == 0 || deviceId > 0xffff) {
        return fail(kUsbNoDevice);
    }
    auto d = core_->device(uint16_t(deviceId));
    if (!d) {
        return fail(kUsbNoDevice);
    }
    if (!completions) {
        return fail(kUsbOther);
    }
    auto h = std::make_shared<SimUsbDeviceHandle>(core_, uint16_t(deviceId), std::move(completions));
    h->setInitialInfo(*d);
    if (status) {
        *status = kUsbOk;
    }
    return h;
}

std::unique_ptr<UsbBus> UsbBus::createSimulated(const std::string& socketPath) {
    return std::make_unique<SimUsbBus>(socketPath);
}

}  // namespace usb
