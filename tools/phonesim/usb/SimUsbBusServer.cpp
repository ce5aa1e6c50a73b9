// phonesim's USB bus: the socket server, the standard requests and the per-endpoint queues.
#include "phonesim/usb/SimUsbBusServer.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "phonesim/usb/SimUsbBusCore.h"

namespace phonesim {

using namespace usbbus;

namespace {

constexpr size_t kReadChunk = 256 * 1024;

bool isStandard(uint8_t requestType) {
    return (requestType & 0x60) == 0;
}
bool toEndpoint(uint8_t requestType) {
    return (requestType & 0x1f) == 2;
}

}  // namespace

SimUsbBusCore::~SimUsbBusCore() {
    stopThread();
}

void SimUsbBusCore::startThread() {
    running_ = true;
    thread_ = std::thread([this] { run(); });
}

void SimUsbBusCore::stopThread() {
    if (!thread_.joinable()) {
        return;
    }
    running_ = false;
    wake();
    thread_.join();
    std::vector<std::shared_ptr<SimUsbDevice>> detached;
    {
        std::lock_guard lock(m_);
        for (auto& [id, c] : clients_) {
            ::close(c.fd);
        }
        clients_.clear();
        for (auto& [number, s] : devices_) {
            s.device->unlink();
            detached.push_back(s.device);
        }
        devices_.clear();
        for (auto& d : detached) {
            for (auto& f : d->functions()) {
                f->detached(*d);
            }
        }
    }
    ::close(listenFd_);
    ::close(wakeFd_);
}

void SimUsbBusCore::wake() {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof(one));
}

size_t SimUsbBusCore::clientCount() const {
    std::lock_guard lock(m_);
    return clients_.size();
}

void SimUsbBusCore::run() {
    busThread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    std::vector<pollfd> fds;
    std::vector<uint64_t> ids;
    while (running_) {
        fds.clear();
        ids.clear();
        fds.push_back({listenFd_, POLLIN, 0});
        fds.push_back({wakeFd_, POLLIN, 0});
        {
            std::lock_guard lock(m_);
            for (auto& [id, c] : clients_) {
                fds.push_back({c.fd, short(POLLIN | (c.out.size() > c.outPos ? POLLOUT : 0)), 0});
                ids.push_back(id);
            }
        }
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            std::perror("phonesim usb-bus: poll");
            return;
        }
        if (!running_) {
            return;
        }
        std::lock_guard lock(m_);
        if (fds[1].revents & POLLIN) {
            uint64_t v;
            [[maybe_unused]] ssize_t n = ::read(wakeFd_, &v, sizeof(v));
        }
        if (fds[0].revents & POLLIN) {
            acceptClient();
        }
        for (size_t i = 0; i < ids.size(); ++i) {
            const short re = fds[i + 2].revents;
            auto it = clients_.find(ids[i]);
            if (it == clients_.end() || re == 0) {
                continue;
            }
            if ((re & (POLLIN | POLLHUP | POLLERR)) && !readClient(ids[i], it->second)) {
                closeClient(ids[i]);
            }
        }
        // Whatever the frames produced, and what other threads queued, goes out now.
        std::vector<uint64_t> dead;
        for (auto& [id, c] : clients_) {
            if (!flushClient(c)) {
                dead.push_back(id);
            }
        }
        for (uint64_t id : dead) {
            closeClient(id);
        }
    }
}

void SimUsbBusCore::acceptClient() {
    for (;;) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        Client c;
        c.fd = fd;
        clients_.emplace(nextClient_++, std::move(c));
    }
}

bool SimUsbBusCore::readClient(uint64_t id, Client& c) {
    // Straight into the frame reader, whose frames the handlers see in place: a host's OUT data
    // reaches the device without a copy on the way.
    const ssize_t n = ::recv(c.fd, c.reader.prepare(kReadChunk), kReadChunk, MSG_DONTWAIT);
    if (n < 0) {
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    }
    if (n == 0) {
        return false;  // the host went: its pending transfers are abandoned
    }
    c.reader.commit(size_t(n));
    WireFrameView f;
    for (;;) {
        // No handler closes a client, but the lookup keeps that from mattering.
        auto it = clients_.find(id);
        if (it == clients_.end()) {
            return true;
        }
        switch (it->second.reader.takeView(f)) {
            case WireReader::Step::More:
                return true;
            case WireReader::Step::Bad:
                std::fprintf(stderr, "phonesim usb-bus: frame length out of bounds; closing the host\n");
                return false;
            case WireReader::Step::Frame:
                if (!handleFrame(id, it->second, f)) {
                    std::fprintf(stderr, "phonesim usb-bus: malformed frame (type %u); closing the host\n",
                                 unsigned(f.type));
                    return false;
                }
                break;
        }
    }
}

bool SimUsbBusCore::flushClient(Client& c) {
    while (c.outPos < c.out.size()) {
        const ssize_t n =
            ::send(c.fd, c.out.data() + c.outPos, c.out.size() - c.outPos, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        c.outPos += size_t(n);
    }
    c.out.clear();
    c.outPos = 0;
    return true;
}

void SimUsbBusCore::closeClient(uint64_t id) {
    auto it = clients_.find(id);
    if (it == clients_.end()) {
        return;
    }
    for (auto& [number, s] : devices_) {
        for (auto& [addr, ep] : s.endpoints) {
            std::erase_if(ep.waits, [id](const InWait& w) { return w.client == id; });
        }
    }
    ::close(it->second.fd);
    clients_.erase(it);
}

void SimUsbBusCore::sendTo(uint64_t client, const std::function<void(std::vector<uint8_t>&)>& write) {
    auto it = clients_.find(client);
    if (it != clients_.end()) {
        write(it->second.out);
    }
}

bool SimUsbBusCore::handleFrame(uint64_t id, Client& c, const WireFrameView& f) {
    switch (f.type) {
        case kHello: {
            if (!readHello(f.payload)) {
                return false;
            }
            c.hello = true;
            for (const auto& [number, s] : devices_) {
                writeFrame(c.out, kDeviceAdded, number, 0, deviceAddedPayload(s));
            }
            writeWord(c.out, kHelloDone, 0, f.tag, 1);
            return true;
        }
        case kControl: {
            auto r = readControl(f.payload);
            if (!r) {
                return false;
            }
            handleControl(id, c, f.dev, f.tag, *r);
            return true;
        }
        case kBulk:
        case kInterrupt: {
            auto r = readTransfer(f.payload);
            if (!r) {
                return false;
            }
            handleTransfer(id, c, f.type, f.dev, f.tag, *r, f.keep);
            return true;
        }
        case kCancel:
            if (!f.payload.empty()) {
                return false;
            }
            handleCancel(id, f.dev, f.tag);
            return true;
        case kReset:
            if (!f.payload.empty()) {
                return false;
            }
            handleReset(id, c, f.dev, f.tag);
            return true;
        default:
            return false;  // a bus-to-host type, or one this version does not know
    }
}

SimUsbBusCore::Slot* SimUsbBusCore::slot(uint16_t dev) {
    auto it = devices_.find(dev);
    return it == devices_.end() ? nullptr : &it->second;
}

const SimUsbEndpoint* SimUsbBusCore::endpointInfo(const Slot& s, uint8_t address) const {
    const auto& configs = s.device->identity().configurations;
    if (!s.configured || s.configIndex >= configs.size()) {
        return nullptr;
    }
    for (const auto& itf : configs[s.configIndex].interfaces) {
        for (const auto& ep : itf.endpoints) {
            if (ep.address == address) {
                return &ep;
            }
        }
    }
    return nullptr;
}

std::vector<uint8_t> SimUsbBusCore::deviceAddedPayload(const Slot& s) const {
    const SimUsbIdentity& id = s.device->identity();
    std::vector<uint8_t> p;
    put32(p, id.locationId);
    p.push_back(id.speed);
    p.push_back(id.busNumber);
    p.push_back(id.portNumber);
    p.push_back(0);
    const auto dd = s.device->deviceDescriptor();
    p.insert(p.end(), dd.begin(), dd.end());
    const auto cs = s.device->configurationSet(s.configIndex);
    put16(p, uint16_t(cs.size()));
    p.insert(p.end(), cs.begin(), cs.end());
    return p;
}

void SimUsbBusCore::announceAdded(uint16_t number, const Slot& s) {
    const auto payload = deviceAddedPayload(s);
    for (auto& [id, c] : clients_) {
        if (c.hello) {
            writeFrame(c.out, kDeviceAdded, number, 0, payload);
        }
    }
}

void SimUsbBusCore::announceRemoved(uint16_t number) {
    for (auto& [id, c] : clients_) {
        if (c.hello) {
            writeFrame(c.out, kDeviceRemoved, number, 0, {});
        }
    }
}

void SimUsbBusCore::failWaits(Slot& s, uint16_t number, int32_t status) {
    for (auto& [addr, ep] : s.endpoints) {
        for (const InWait& w : ep.waits) {
            sendTo(w.client, [&](std::vector<uint8_t>& out) {
                writeTransferDone(out, w.doneType, number, w.tag, status, 0, {});
            });
        }
        ep.waits.clear();
    }
}

void SimUsbBusCore::match(uint16_t number, Endpoint& ep) {
    while (!ep.waits.empty() && !ep.queue.empty() && !ep.halted) {
        InWait w = ep.waits.front();
        ep.waits.pop_front();
        Piece& head = ep.queue.front();
        const size_t n = std::min<size_t>(head.size() - ep.headOffset, w.wanted);
        sendTo(w.client, [&](std::vector<uint8_t>& out) {
            if (head.fill) {
                head.fill(ep.headOffset, writeTransferDoneRoom(out, w.doneType, number, w.tag, kStatusOk, n),
                          n);
            } else {
                writeTransferDone(out, w.doneType, number, w.tag, kStatusOk, uint32_t(n),
                                  std::span<const uint8_t>(head.bytes.data() + ep.headOffset, n));
            }
        });
        ep.headOffset += n;
        if (ep.headOffset >= head.size()) {
            ep.queue.pop_front();
            ep.headOffset = 0;
        }
    }
}

void SimUsbBusCore::handleControl(uint64_t id, Client& c, uint16_t dev, uint32_t tag,
                                  const ControlRequest& r) {
    Slot* s = slot(dev);
    if (!s) {
        writeControlDone(c.out, dev, tag, kStatusNoDevice, {});
        return;
    }
    const WireSetup& st = r.setup;
    std::shared_ptr<SimUsbDevice> device = s->device;
    SimControlReply reply{kStatusStall, {}};
    if (isStandard(st.requestType)) {
        switch (st.request) {
            case 6: {  // GET_DESCRIPTOR
                const uint8_t type = uint8_t(st.value >> 8);
                const uint8_t index = uint8_t(st.value);
                if (type == 1) {
                    reply = {kStatusOk, device->deviceDescriptor()};
                } else if (type == 2) {
                    auto cs = device->configurationSet(index);
                    if (!cs.empty()) {
                        reply = {kStatusOk, std::move(cs)};
                    }
                } else if (type == 3) {
                    if (auto sd = device->stringDescriptor(index)) {
                        reply = {kStatusOk, std::move(*sd)};
                    }
                }
                break;
            }
            case 8:  // GET_CONFIGURATION
                reply = {
                    kStatusOk,
                    {uint8_t(s->configured ? device->identity().configurations[s->configIndex].value : 0)}};
                break;
            case 9: {  // SET_CONFIGURATION
                const uint8_t value = uint8_t(st.value);
                if (value == 0) {
                    failWaits(*s, dev, kStatusNoDevice);
                    s->configured = false;
                    reply = {kStatusOk, {}};
                    break;
                }
                const auto& configs = device->identity().configurations;
                size_t idx = configs.size();
                for (size_t i = 0; i < configs.size(); ++i) {
                    if (configs[i].value == value) {
                        idx = i;
                    }
                }
                if (idx == configs.size()) {
                    break;  // stall
                }
                if (idx != s->configIndex || !s->configured) {
                    // Another configuration: the hosts see the device leave and come back under the
                    // same number with the new active configuration.
                    failWaits(*s, dev, kStatusNoDevice);
                    announceRemoved(dev);
                    s->configIndex = idx;
                    s->configured = true;
                    s->endpoints.clear();
                    announceAdded(dev, *s);
                    for (auto& f : device->functions()) {
                        f->configurationChanged(*device, value);
                    }
                }
                reply = {kStatusOk, {}};
                break;
            }
            case 0:  // GET_STATUS
                if (toEndpoint(st.requestType)) {
                    if (!endpointInfo(*s, uint8_t(st.index))) {
                        break;
                    }
                    reply = {kStatusOk, {uint8_t(s->endpoints[uint8_t(st.index)].halted ? 1 : 0), 0}};
                } else {
                    reply = {kStatusOk, {0, 0}};
                }
                break;
            case 1:  // CLEAR_FEATURE
            case 3:  // SET_FEATURE
                if (toEndpoint(st.requestType) && st.value == 0 && endpointInfo(*s, uint8_t(st.index))) {
                    Endpoint& ep = s->endpoints[uint8_t(st.index)];
                    ep.halted = st.request == 3;
                    if (ep.halted) {
                        for (const InWait& w : ep.waits) {
                            sendTo(w.client, [&](std::vector<uint8_t>& out) {
                                writeTransferDone(out, w.doneType, dev, w.tag, kStatusStall, 0, {});
                            });
                        }
                        ep.waits.clear();
                    } else {
                        match(dev, ep);
                    }
                    reply = {kStatusOk, {}};
                }
                break;
            case 11:  // SET_INTERFACE: only alternate setting 0 exists
                if (st.value == 0) {
                    reply = {kStatusOk, {}};
                }
                break;
            default:
                break;
        }
    } else {
        SimUsbSetup setup{st.requestType, st.request, st.value, st.index, st.length};
        for (auto& f : device->functions()) {
            if (auto a = f->controlRequest(*device, setup, r.data)) {
                reply = std::move(*a);
                break;
            }
        }
    }
    if (!st.in()) {
        reply.data.clear();
    } else if (reply.data.size() > st.length) {
        reply.data.resize(st.length);
    }
    sendTo(id, [&](std::vector<uint8_t>& out) { writeControlDone(out, dev, tag, reply.status, reply.data); });
}

void SimUsbBusCore::handleTransfer(uint64_t id, Client& c, uint16_t type, uint16_t dev, uint32_t tag,
                                   const TransferRequest& r, const std::shared_ptr<const void>& keep) {
    const uint16_t doneType = type == kBulk ? kBulkDone : kInterruptDone;
    Slot* s = slot(dev);
    if (!s) {
        writeTransferDone(c.out, doneType, dev, tag, kStatusNoDevice, 0, {});
        return;
    }
    const SimUsbEndpoint* info = endpointInfo(*s, r.endpoint);
    const uint8_t wantType = type == kBulk ? 2 : 3;
    if (!info || (info->attributes & 3) != wantType) {
        writeTransferDone(c.out, doneType, dev, tag, kStatusOther, 0, {});
        return;
    }
    Endpoint& ep = s->endpoints[r.endpoint];
    if (ep.halted) {
        writeTransferDone(c.out, doneType, dev, tag, kStatusStall, 0, {});
        return;
    }
    if (!r.in()) {
        // The OUT transfer is done once the device has taken its bytes, before the device answers
        // them: the host learns its pipe is free before it sees the answer, as on the wire, where
        // the last packet's handshake comes before any IN data the device makes of it.
        sendTo(id, [&](std::vector<uint8_t>& out) {
            writeTransferDone(out, doneType, dev, tag, kStatusOk, uint32_t(r.data.size()), {});
        });
        std::shared_ptr<SimUsbDevice> device = s->device;
        for (auto& f : device->functions()) {
            f->dataOutHeld(*device, r.endpoint, r.data, keep);
        }
        return;
    }
    ep.waits.push_back({id, tag, doneType, uint32_t(std::min<size_t>(r.length, kMaxDoneData))});
    match(dev, ep);
}

void SimUsbBusCore::handleCancel(uint64_t id, uint16_t dev, uint32_t tag) {
    auto cancelIn = [&](uint16_t number, Slot& s) {
        for (auto& [addr, ep] : s.endpoints) {
            for (auto it = ep.waits.begin(); it != ep.waits.end(); ++it) {
                if (it->client == id && it->tag == tag) {
                    const InWait w = *it;
                    ep.waits.erase(it);
                    sendTo(id, [&](std::vector<uint8_t>& out) {
                        writeTransferDone(out, w.doneType, number, w.tag, kStatusCancelled, 0, {});
                    });
                    return true;
                }
            }
        }
        return false;
    };
    if (Slot* s = slot(dev); s && cancelIn(dev, *s)) {
        return;
    }
    for (auto& [number, s] : devices_) {
        if (cancelIn(number, s)) {
            return;
        }
    }
    // Completed already (every OUT and control transfer completes at once): nothing to do.
}

void SimUsbBusCore::handleReset(uint64_t id, Client& c, uint16_t dev, uint32_t tag) {
    Slot* s = slot(dev);
    if (!s) {
        writeWord(c.out, kResetDone, dev, tag, uint32_t(kStatusNoDevice));
        return;
    }
    std::shared_ptr<SimUsbDevice> device = s->device;
    failWaits(*s, dev, kStatusNoDevice);
    s->endpoints.clear();
    for (auto& f : device->functions()) {
        f->reset(*device);
    }
    s = slot(dev);  // a hook may have removed the device
    if (s && device->reenumerate_) {
        // The device leaves and comes back under a new number, before the answer, so that the
        // host that asked finds the new arrival when its reset returns.
        Slot moved = std::move(*s);
        devices_.erase(dev);
        announceRemoved(dev);
        uint16_t number = nextNumber_;
        while (number == 0 || devices_.count(number)) {
            ++number;
        }
        nextNumber_ = uint16_t(number + 1);
        device->link(shared_from_this(), number);
        auto& fresh = devices_[number] = std::move(moved);
        // It comes back as it was first attached: in its first configuration.
        fresh.configIndex = 0;
        fresh.configured = true;
        announceAdded(number, fresh);
    }
    sendTo(id, [&](std::vector<uint8_t>& out) { writeWord(out, kResetDone, dev, tag, uint32_t(kStatusOk)); });
}

uint16_t SimUsbBusCore::addDevice(std::shared_ptr<SimUsbDevice> device) {
    std::lock_guard lock(m_);
    if (!running_ || !device || device->number() != 0) {
        return 0;
    }
    uint16_t number = nextNumber_;
    while (number == 0 || devices_.count(number)) {
        ++number;
    }
    nextNumber_ = uint16_t(number + 1);
    device->link(shared_from_this(), number);
    Slot& s = devices_[number];
    s.device = device;
    announceAdded(number, s);
    for (auto& f : device->functions()) {
        f->attached(*device);
    }
    wake();
    return number;
}

bool SimUsbBusCore::removeDevice(const std::shared_ptr<SimUsbDevice>& device) {
    std::lock_guard lock(m_);
    const uint16_t number = device ? device->number() : 0;
    Slot* s = slot(number);
    if (!s || s->device != device) {
        return false;
    }
    failWaits(*s, number, kStatusNoDevice);
    announceRemoved(number);
    devices_.erase(number);
    device->unlink();
    for (auto& f : device->functions()) {
        f->detached(*device);
    }
    wake();
    return true;
}

SimUsbBusCore::Endpoint* SimUsbBusCore::deviceEndpoint(SimUsbDevice& device, uint8_t address,
                                                       uint16_t* number) {
    *number = device.number();
    Slot* s = slot(*number);
    if (!s || s->device.get() != &device || !endpointInfo(*s, address)) {
        return nullptr;
    }
    return &s->endpoints[address];
}

bool SimUsbBusCore::queuePiece(SimUsbDevice& device, uint8_t endpoint, Piece piece) {
    std::lock_guard lock(m_);
    uint16_t number = 0;
    Endpoint* ep = (endpoint & 0x80) ? deviceEndpoint(device, endpoint, &number) : nullptr;
    if (!ep) {
        return false;
    }
    ep->queue.push_back(std::move(piece));
    match(number, *ep);
    // The bus thread itself (a device answering the host's bytes) flushes what it queued at the
    // end of its turn; only another thread's bytes need it woken.
    if (std::this_thread::get_id() != busThread_.load(std::memory_order_relaxed)) {
        wake();
    }
    return true;
}

bool SimUsbBusCore::deviceSend(SimUsbDevice& device, uint8_t endpoint, std::vector<uint8_t> bytes) {
    Piece p;
    p.bytes = std::move(bytes);
    return queuePiece(device, endpoint, std::move(p));
}

bool SimUsbBusCore::deviceSendLazy(SimUsbDevice& device, uint8_t endpoint, size_t size,
                                   SimUsbPieceFill fill) {
    Piece p;
    p.lazySize = size;
    p.fill = std::move(fill);
    return queuePiece(device, endpoint, std::move(p));
}

bool SimUsbBusCore::deviceHalt(SimUsbDevice& device, uint8_t endpoint) {
    std::lock_guard lock(m_);
    uint16_t number = 0;
    Endpoint* ep = deviceEndpoint(device, endpoint, &number);
    if (!ep) {
        return false;
    }
    ep->halted = true;
    for (const InWait& w : ep->waits) {
        sendTo(w.client, [&](std::vector<uint8_t>& out) {
            writeTransferDone(out, w.doneType, number, w.tag, kStatusStall, 0, {});
        });
    }
    ep->waits.clear();
    wake();
    return true;
}

bool SimUsbBusCore::deviceDiscard(SimUsbDevice& device, uint8_t endpoint) {
    std::lock_guard lock(m_);
    uint16_t number = 0;
    Endpoint* ep = deviceEndpoint(device, endpoint, &number);
    if (!ep) {
        return false;
    }
    ep->queue.clear();
    ep->headOffset = 0;
    return true;
}

SimUsbBusServer::SimUsbBusServer() = default;

SimUsbBusServer::~SimUsbBusServer() {
    stop();
}

bool SimUsbBusServer::start(const std::string& socketPath) {
    if (core_) {
        return false;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (socketPath.empty() || socketPath.size() >= sizeof(addr.sun_path)) {
        std::fprintf(stderr, "phonesim usb-bus: socket path \"%s\" is empty or too long\n",
                     socketPath.c_str());
        return false;
    }
    std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size());
    struct stat st {};
    if (::lstat(socketPath.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            std::fprintf(stderr, "phonesim usb-bus: \"%s\" exists and is not a socket\n", socketPath.c_str());
            return false;
        }
        ::unlink(socketPath.c_str());
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        ::listen(fd, 16) != 0) {
        std::fprintf(stderr, "phonesim usb-bus: cannot listen on \"%s\": %s\n", socketPath.c_str(),
                     std::strerror(errno));
        if (fd >= 0) {
            ::close(fd);
        }
        return false;
    }
    const int wfd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wfd < 0) {
        ::close(fd);
        return false;
    }
    path_ = socketPath;
    core_ = std::make_shared<SimUsbBusCore>(fd, wfd);
    core_->startThread();
    return true;
}

void SimUsbBusServer::stop() {
    if (!core_) {
        return;
    }
    core_->stopThread();
    core_.reset();
    ::unlink(path_.c_str());
}

uint16_t SimUsbBusServer::addDevice(std::shared_ptr<SimUsbDevice> device) {
    return core_ ? core_->addDevice(std::move(device)) : 0;
}

bool SimUsbBusServer::removeDevice(const std::shared_ptr<SimUsbDevice>& device) {
    return core_ && core_->removeDevice(device);
}

size_t SimUsbBusServer::clientCount() const {
    return core_ ? core_->clientCount() : 0;
}

}  // namespace phonesim
