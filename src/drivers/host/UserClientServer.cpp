// The user clients' socket server.
#include "drivers/host/UserClientServer.h"

#include <errno.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "drivers/kit/UserClientWire.h"
#include "drivers/mtp/PXMTPLog.h"

namespace drivers {

using namespace kit;

namespace {

bool readFull(int fd, uint8_t* p, size_t n) {
    while (n) {
        const ssize_t r = ::recv(fd, p, n, 0);
        if (r > 0) {
            p += r;
            n -= size_t(r);
        } else if (r < 0 && errno == EINTR) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

bool writeFull(int fd, const uint8_t* p, size_t n) {
    while (n) {
        const ssize_t r = ::send(fd, p, n, MSG_NOSIGNAL);
        if (r > 0) {
            p += r;
            n -= size_t(r);
        } else if (r < 0 && errno == EINTR) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

// Sends what the socket takes at once of the parts (one frame, in order): `sent` is how much.
// False when the connection broke.
bool sendSome(int fd, const std::span<const uint8_t> (&parts)[3], size_t* sent) {
    iovec iov[3];
    for (size_t i = 0; i < 3; ++i) {
        iov[i] = {const_cast<uint8_t*>(parts[i].data()), parts[i].size()};
    }
    msghdr m{};
    m.msg_iov = iov;
    m.msg_iovlen = 3;
    for (;;) {
        const ssize_t r = ::sendmsg(fd, &m, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (r >= 0) {
            *sent = size_t(r);
            return true;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            *sent = 0;
            return true;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

// Copies what is left of the parts after the first `sent` bytes to `to` (which may hold the
// first part itself, at its start); how many bytes that is.
size_t copyUnsent(const std::span<const uint8_t> (&parts)[3], size_t sent, uint8_t* to) {
    size_t at = 0;
    for (const auto& part : parts) {
        const size_t skip = std::min(sent, part.size());
        sent -= skip;
        std::memmove(to + at, part.data() + skip, part.size() - skip);
        at += part.size() - skip;
    }
    return at;
}

}  // namespace

UserClientServer::UserClientServer(std::shared_ptr<mtp::com_torvane_driver_PXMTP> driver, Options options)
    : driver_(std::move(driver)), options_(options) {}

UserClientServer::~UserClientServer() {
    stop();
}

bool UserClientServer::start(const std::string& path) {
    sockaddr_un addr{};
    if (path.size() >= sizeof addr.sun_path) {
        return false;
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) {
        return false;
    }
    ::unlink(path.c_str());
    // Nobody but the owner may connect before the mode and group are set.
    const mode_t old = ::umask(0177);
    const int bound = ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::umask(old);
    if (bound != 0 || ::chmod(path.c_str(), 0660) != 0 ||
        (options_.group != gid_t(-1) && ::chown(path.c_str(), uid_t(-1), options_.group) != 0) ||
        ::listen(listenFd_, 16) != 0) {
        ::close(listenFd_);
        listenFd_ = -1;
        ::unlink(path.c_str());
        return false;
    }
    path_ = path;
    stopping_ = false;
    accepting_ = std::thread([this] { acceptLoop(); });
    return true;
}

void UserClientServer::stop() {
    if (listenFd_ < 0) {
        return;
    }
    stopping_ = true;
    ::shutdown(listenFd_, SHUT_RDWR);
    if (accepting_.joinable()) {
        accepting_.join();
    }
    ::close(listenFd_);
    listenFd_ = -1;
    ::unlink(path_.c_str());
    {
        std::lock_guard held(m_);
        for (auto& c : connections_) {
            ::shutdown(c->fd, SHUT_RDWR);
        }
    }
    reap(true);
}

size_t UserClientServer::connectionCount() {
    std::lock_guard held(m_);
    size_t n = 0;
    for (auto& c : connections_) {
        n += c->done ? 0 : 1;
    }
    return n;
}

void UserClientServer::acceptLoop() {
    while (!stopping_) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            break;
        }
        reap(false);
        auto c = std::make_unique<Connection>();
        c->fd = fd;
        Connection* raw = c.get();
        std::lock_guard held(m_);
        if (stopping_) {
            ::close(fd);
            break;
        }
        connections_.push_back(std::move(c));
        raw->calls = std::thread([this, raw] { serve(*raw); });
    }
}

void UserClientServer::reap(bool all) {
    std::list<std::unique_ptr<Connection>> gone;
    {
        std::lock_guard held(m_);
        for (auto it = connections_.begin(); it != connections_.end();) {
            if (all || (*it)->done) {
                gone.push_back(std::move(*it));
                it = connections_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& c : gone) {
        if (c->calls.joinable()) {
            c->calls.join();
        }
        ::close(c->fd);
    }
}

void UserClientServer::serve(Connection& c) {
    ucred peer{};
    socklen_t len = sizeof peer;
    const bool known = ::getsockopt(c.fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0;
    const bool allowed =
        known && (peer.uid == options_.allowedUid || (options_.rootAllowed && peer.uid == 0));
    if (!allowed) {
        PXLOG_ERRO("Client of user %d (process %d) refused", known ? int(peer.uid) : -1,
                   known ? int(peer.pid) : -1);
        const auto frame = encodeWireReply(0, WireReply{kIOReturnNotPrivileged, {}, {}});
        (void)writeFull(c.fd, frame.data(), frame.size());
        // The peer reads the refusal, then the end of the stream.
        ::shutdown(c.fd, SHUT_WR);
        c.done = true;
        return;
    }
    // Room for several fetched pieces on their way to the client, so that serving the next
    // call seldom waits for the client to read the last reply.
    const int sendBuffer = 1 << 20;
    (void)::setsockopt(c.fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    c.client = std::make_shared<mtp::com_torvane_driver_PXMTPUC>();
    if (!c.client->start(driver_.get())) {
        c.done = true;
        return;
    }
    c.events = std::thread([this, &c] { pushEvents(c); });
    auto reply = [&](uint32_t tag, const WireReply& r) {
        const auto frame = encodeWireReply(tag, r);
        std::lock_guard held(c.writeM);
        return writeFull(c.fd, frame.data(), frame.size());
    };
    bool closed = false;
    std::vector<uint8_t> payload;
    // A call's structure input, received apart from its head: a method that sends the bytes on
    // may take this buffer as it is (and leave one of its own), instead of copying them.
    std::vector<uint8_t> input;
    std::vector<uint8_t> out;
    for (;;) {
        uint8_t head[kWireHeaderSize];
        if (!readFull(c.fd, head, sizeof head)) {
            break;
        }
        const auto h = decodeWireHeader(head);
        if (!h) {
            break;
        }
        const size_t length = h->length - 8;
        if (h->type == kWireCall) {
            payload.resize(kWireCallFixedSize);
            if (length < kWireCallFixedSize || !readFull(c.fd, payload.data(), kWireCallFixedSize)) {
                break;
            }
            const auto parts = wireCallParts(payload);
            if (!parts || parts->headSize + parts->structureInputSize != length) {
                break;
            }
            payload.resize(parts->headSize);
            input.resize(parts->structureInputSize);
            if (!readFull(c.fd, payload.data() + kWireCallFixedSize, parts->headSize - kWireCallFixedSize) ||
                !readFull(c.fd, input.data(), input.size())) {
                break;
            }
            const auto call = viewWireCall(payload, input);
            if (!call) {
                break;
            }
            // The reply is built where it is sent from: the method fills its structure in place
            // (a fetched piece comes straight from the receive ring), and the structure input is
            // the method's view of the bytes received.
            const size_t head = wireReplyHeadSize(call->scalarOutputCount);
            if (call->structureOutputSize > mtp::kInlineStructureLimit) {
                // What a descriptor stands for is the client's memory, which the method writes
                // into as it finds it: zeroing a fetched piece's room first cost as much as
                // filling it.
                out.resize(head + call->structureOutputSize);
                std::fill_n(out.begin(), head, 0);
            } else {
                out.assign(head + call->structureOutputSize, 0);
            }
            uint64_t scalars[kMaxWireScalars] = {};
            mtp::ExternalMethodArguments args;
            args.scalarInput = call->scalarInput;
            args.scalarInputCount = call->scalarInputCount;
            args.structureInput = call->structureInput;
            args.hasInputDescriptor = call->structureInput.size() > mtp::kInlineStructureLimit;
            args.structureInputBuffer = args.hasInputDescriptor ? &input : nullptr;
            args.scalarOutput = scalars;
            args.scalarOutputCount = call->scalarOutputCount;
            args.structureOutput = std::span<uint8_t>(out.data() + head, call->structureOutputSize);
            args.hasOutputDescriptor = call->structureOutputSize > mtp::kInlineStructureLimit;
            // A fetched piece goes to the socket from where the driver holds it, as far as the
            // socket takes it at once; the rest is copied behind the reply's head and sent once
            // the driver has let go. The driver's memory is never held while the socket or
            // another frame's writer is waited for.
            std::unique_lock<std::mutex> sending(c.writeM, std::defer_lock);
            size_t rest = 0;
            bool sentInPlace = false;
            bool lost = false;
            if (args.hasOutputDescriptor) {
                args.takeStructureOutput = [&](std::span<const uint8_t> first,
                                               std::span<const uint8_t> second) {
                    const size_t n = first.size() + second.size();
                    if (n > call->structureOutputSize || !sending.try_lock()) {
                        // Copied into the reply as any output is (no more than its room).
                        const size_t a = std::min(first.size(), size_t(call->structureOutputSize));
                        const size_t b = std::min(second.size(), call->structureOutputSize - a);
                        std::copy_n(first.begin(), a, out.begin() + long(head));
                        std::copy_n(second.begin(), b, out.begin() + long(head + a));
                        return;
                    }
                    sentInPlace = true;
                    encodeWireReplyHead(out.data(), h->tag, kIOReturnSuccess,
                                        std::span<const uint64_t>(scalars, call->scalarOutputCount),
                                        uint32_t(n));
                    const std::span<const uint8_t> parts[3] = {std::span<const uint8_t>(out.data(), head),
                                                               first, second};
                    size_t sent = 0;
                    if (!sendSome(c.fd, parts, &sent)) {
                        lost = true;
                        return;
                    }
                    rest = copyUnsent(parts, sent, out.data());
                };
            }
            const IOReturn status = c.client->externalMethod(call->selector, args);
            if (sentInPlace) {
                // Only a call that succeeded hands its output over.
                if (lost || !writeFull(c.fd, out.data(), rest)) {
                    break;
                }
                sending.unlock();
                continue;
            }
            const uint32_t filled = std::min(args.structureOutputFilled, call->structureOutputSize);
            encodeWireReplyHead(out.data(), h->tag, status,
                                std::span<const uint64_t>(scalars, call->scalarOutputCount), filled);
            std::lock_guard held(c.writeM);
            if (!writeFull(c.fd, out.data(), head + filled)) {
                break;
            }
            continue;
        }
        payload.resize(length);
        if (!readFull(c.fd, payload.data(), payload.size())) {
            break;
        }
        if (h->type == kWireRegister) {
            const IOReturn st = c.client->registerNotificationPort([&c] {
                {
                    std::lock_guard held(c.eventM);
                    c.eventPending = true;
                }
                c.eventCv.notify_one();
            });
            if (!reply(h->tag, WireReply{st, {}, {}})) {
                break;
            }
        } else if (h->type == kWireSetProperties) {
            // The driver's own rule decides by the peer's user: only root raises the log level.
            auto properties = kit::decodeWireProperties(payload);
            if (!properties) {
                break;
            }
            kit::PropertyTable table;
            for (auto& [key, value] : *properties) {
                table.emplace(std::move(key), value);
            }
            const IOReturn st = driver_->setPropertiesAs(table, peer.uid);
            if (!reply(h->tag, WireReply{st, {}, {}})) {
                break;
            }
        } else if (h->type == kWireClose) {
            (void)c.client->clientClose();
            closed = true;
            (void)reply(h->tag, WireReply{kIOReturnSuccess, {}, {}});
            break;
        } else {
            break;  // not a frame a client sends
        }
    }
    if (!closed) {
        (void)c.client->clientDied();
    }
    finish(c);
}

void UserClientServer::finish(Connection& c) {
    c.client->stop(driver_.get());
    {
        std::lock_guard held(c.eventM);
        c.closing = true;
    }
    c.eventCv.notify_one();
    if (c.events.joinable()) {
        c.events.join();
    }
    ::shutdown(c.fd, SHUT_RDWR);
    c.done = true;
}

void UserClientServer::pushEvents(Connection& c) {
    std::shared_ptr<DataQueue> queue;
    for (;;) {
        bool closing;
        {
            std::unique_lock held(c.eventM);
            c.eventCv.wait(held, [&] { return c.eventPending || c.closing; });
            c.eventPending = false;
            closing = c.closing;
        }
        // The queue the client has now (a new registration replaces it); the one drained last
        // keeps its stop entry for this last round.
        std::shared_ptr<DataQueue> current;
        if (c.client->clientMemoryForType(0, &current) == kIOReturnSuccess) {
            queue = current;
        }
        while (queue) {
            auto entry = queue->dequeue();
            if (!entry) {
                break;
            }
            const auto frame = encodeWireFrame(kWireEvent, 0, *entry);
            std::lock_guard held(c.writeM);
            if (!writeFull(c.fd, frame.data(), frame.size())) {
                return;
            }
        }
        if (closing) {
            return;
        }
    }
}

}  // namespace drivers
