// The fake daemon.
#include "FakeDaemon.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

Bytes Built(size_t size, const std::function<void(uint8_t*)>& build) {
    Bytes b(size);
    build(b.data());
    return b;
}

}  // namespace

Bytes DeviceAddBytes(const FakePhone& p) {
    Bytes b = Built(sizeof(_CONN_STACK_DEVICEADD_IND), [&p](uint8_t* m) {
        ConnProtBuildDeviceAddInd(m, p.suid.c_str(), p.suid.size(), p.model.c_str(), p.model.size(),
                                  p.serial.c_str(), p.serial.size(), p.path.c_str(), p.path.size(), p.id,
                                  p.state, p.vendorId, p.productId, p.speed, p.bulkIn, p.bulkOut);
    });
    if (p.shortForm) {
        b.resize(CONN_STACK_DEVICEADD_SHORT_SIZE);
        uint32_t length = CONN_STACK_DEVICEADD_SHORT_SIZE;
        std::memcpy(b.data() + 8, &length, 4);
    }
    return b;
}

Bytes DeviceRemoveBytes(const FakePhone& p) {
    return Built(sizeof(_CONN_STACK_DEVICEREMOVE_IND), [&p](uint8_t* m) {
        ConnProtBuildDeviceRemoveInd(m, p.suid.c_str(), p.suid.size(), p.model.c_str(), p.model.size(),
                                     p.serial.c_str(), p.serial.size(), p.path.c_str(), p.path.size(), p.id,
                                     p.state, p.vendorId, p.productId);
    });
}

Bytes DeviceAttachedBytes(const FakePhone& p) {
    return Built(sizeof(_CONN_STACK_DEVICEADD_IND), [&p](uint8_t* m) {
        ConnProtBuildDeviceAttachInd(m, p.suid.c_str(), p.suid.size(), p.model.c_str(), p.model.size(),
                                     p.serial.c_str(), p.serial.size(), p.path.c_str(), p.path.size(), p.id,
                                     p.state, p.vendorId, p.productId);
    });
}

Bytes AppAttachedBytes(const std::string& tag, const std::string& suid) {
    return Built(sizeof(_CONN_STACK_APP_ATTACHED_IND), [&](uint8_t* m) {
        // The phone's own form: the tag field is filled to its last byte when
        // the tag is long, as a phone may send it.
        ConnProtBuildAppAttachedInd(m, tag.c_str(), tag.size(), suid.c_str(), suid.size());
        auto* ind = reinterpret_cast<_CONN_STACK_APP_ATTACHED_IND*>(m);
        if (tag.size() >= sizeof ind->AppTag)
            std::memcpy(ind->AppTag, tag.data(), sizeof ind->AppTag);
    });
}

FakeDaemon::FakeDaemon(uint16_t port) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0)
        throw std::runtime_error("socket");
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listenFd_, 16) != 0)
        throw std::runtime_error("bind/listen");
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptThread_ = std::thread([this] { AcceptLoop(); });
}

FakeDaemon::~FakeDaemon() {
    stopping_.store(true);
    ::shutdown(listenFd_, SHUT_RDWR);
    acceptThread_.join();
    ::close(listenFd_);
    std::vector<std::shared_ptr<Client>> clients;
    {
        std::lock_guard<std::mutex> guard(lock_);
        clients.swap(clients_);
    }
    {
        std::lock_guard<std::mutex> guard(sendLock_);
        for (auto& c : clients) {
            if (c->fd >= 0)
                ::shutdown(c->fd, SHUT_RDWR);
        }
    }
    for (auto& c : clients)
        c->thread.join();
}

void FakeDaemon::SetPhones(std::vector<FakePhone> phones) {
    std::lock_guard<std::mutex> guard(lock_);
    phones_ = std::move(phones);
}

void FakeDaemon::SetBeforeCloseAnswer(std::function<void()> hook) {
    std::lock_guard<std::mutex> guard(lock_);
    beforeCloseAnswer_ = std::move(hook);
}

void FakeDaemon::SetAnswerOverride(std::function<bool(const ConnMessageView&, Bytes*)> hook) {
    std::lock_guard<std::mutex> guard(lock_);
    answerOverride_ = std::move(hook);
}

void FakeDaemon::AcceptLoop() {
    for (;;) {
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (stopping_.load())
                return;
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ReapClosedClients();
        std::lock_guard<std::mutex> guard(lock_);
        if (stopping_.load()) {
            ::close(fd);
            return;
        }
        auto client = std::make_shared<Client>();
        client->fd = fd;
        Client* raw = client.get();
        clients_.push_back(std::move(client));
        raw->thread = std::thread([this, raw] { Serve(raw); });
        changed_.notify_all();
    }
}

void FakeDaemon::Serve(Client* client) {
    ConnStreamReader reader(4095);
    uint8_t chunk[4096];
    for (;;) {
        ssize_t n = ::recv(client->fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            break;
        reader.Append(chunk, static_cast<size_t>(n));
        ConnMessageView message;
        for (ConnParseError e; (e = reader.Next(&message)) != ConnParseError::kTruncated;) {
            if (e == ConnParseError::kNone || e == ConnParseError::kUnknownMessageId)
                Handle(client, message);
        }
    }
    {
        // Under the send lock: no other thread is writing to this descriptor, and none will
        // once it is -1 (the number may belong to another socket soon).
        std::lock_guard<std::mutex> guard(sendLock_);
        ::close(client->fd);
        client->fd = -1;
    }
    client->open.store(false);
    std::lock_guard<std::mutex> guard(lock_);
    changed_.notify_all();
}

void FakeDaemon::ReapClosedClients() {
    std::vector<std::shared_ptr<Client>> gone;
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (auto it = clients_.begin(); it != clients_.end();) {
            if ((*it)->open.load()) {
                ++it;
            } else {
                gone.push_back(std::move(*it));
                it = clients_.erase(it);
            }
        }
    }
    // Outside the lock: a closing client's thread takes it once more on its way out.
    for (auto& c : gone)
        c->thread.join();
}

void FakeDaemon::Send(Client* client, const void* data, size_t size) {
    std::lock_guard<std::mutex> guard(sendLock_);
    if (client->fd < 0)
        return;  // the client has gone
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        ssize_t n = ::send(client->fd, p, size, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        p += n;
        size -= static_cast<size_t>(n);
    }
}

void FakeDaemon::Handle(Client* client, const ConnMessageView& m) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        received_[m.MessageId()].emplace_back(m.Bytes(), m.Bytes() + m.MessageLength());
        changed_.notify_all();
    }
    uint8_t out[512];
    const uint32_t id = m.RequestId();
    std::function<bool(const ConnMessageView&, Bytes*)> override;
    {
        std::lock_guard<std::mutex> guard(lock_);
        override = answerOverride_;
    }
    Bytes own;
    bool answered = false;
    if (override && override(m, &own)) {
        Send(client, own.data(), own.size());
        ConnMessageView parsed;
        answered = ConnProtParseMessage(own.data(), own.size(), &parsed) == ConnParseError::kNone;
        if (answered && m.MessageId() != CONN_STACK_MSG_DEVICESCAN)
            return;  // (the scan's phones still follow)
    }
    switch (m.MessageId()) {
        case CONN_STACK_MSG_VERSION:
            if (!answerVersion.load())
                return;
            ConnProtBuildVersionRsp(out, id, CONN_STACK_STATUS_SUCCESS, versionMajor.load(),
                                    versionMinor.load(), "2.6.9.0", 7);
            Send(client, out, sizeof(_CONN_STACK_VERSION_RESP));
            return;
        case CONN_STACK_MSG_SETMODE: {
            {
                std::lock_guard<std::mutex> guard(lock_);
                client->mode = m.Read<_CONN_STACK_SETMODE_REQ>().Mode;
            }
            ConnProtBuildSetModeRsp(out, id, CONN_STACK_STATUS_SUCCESS);
            Send(client, out, sizeof(_CONN_STACK_SETMODE_RESP));
            return;
        }
        case CONN_STACK_MSG_DEVICESCAN: {
            ConnProtBuildDeviceScanRsp(out, id, CONN_STACK_STATUS_SUCCESS);
            if (!answered)
                Send(client, out, sizeof(_CONN_STACK_DEVICESCAN_RESP));
            std::vector<FakePhone> phones;
            {
                std::lock_guard<std::mutex> guard(lock_);
                phones = phones_;
            }
            for (const auto& p : phones) {
                Bytes b = DeviceAddBytes(p);
                Send(client, b.data(), b.size());
            }
            if (!holdEndOfScan.load()) {
                ConnProtBuildDeviceAddInd(out);
                Send(client, out, sizeof(_CONN_STACK_DEVICEADD_IND));
            }
            return;
        }
        case CONN_STACK_MSG_CONNECTIONOPEN: {
            uint32_t cfgId;
            {
                std::lock_guard<std::mutex> guard(lock_);
                cfgId = nextCfgId_++;
            }
            ConnProtBuildConnectionOpenRsp(out, id,
                                           static_cast<_CONN_STACK_MESSAGE_STATUS>(openStatus.load()), cfgId,
                                           responsePort.load(), responseClientPort.load());
            Send(client, out, sizeof(_CONN_STACK_CONNECTIONOPEN_RESP));
            return;
        }
        case CONN_STACK_MSG_CONNECTIONCLOSE: {
            std::function<void()> hook;
            {
                std::lock_guard<std::mutex> guard(lock_);
                hook = beforeCloseAnswer_;
            }
            if (hook)
                hook();
            ConnProtBuildConnectionCloseRsp(out, id, CONN_STACK_STATUS_SUCCESS);
            Send(client, out, sizeof(_CONN_STACK_CONNECTIONCLOSE_RESP));
            return;
        }
        default:
            if (m.IsRequest()) {
                ConnProtBuildCommonRsp(out, m.MessageId(), id, CONN_STACK_STATUS_NOT_SUPPORTED);
                Send(client, out, sizeof(__CONN_STACK_COMMON_RESPONSE));
            }
    }
}

void FakeDaemon::SendToModeClients(uint32_t mode, const Bytes& bytes) {
    std::vector<std::shared_ptr<Client>> targets;
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (auto& c : clients_) {
            if (c->open.load() && c->mode == mode)
                targets.push_back(c);
        }
    }
    for (auto& c : targets)
        Send(c.get(), bytes.data(), bytes.size());
}

void FakeDaemon::SendToScanClients(const Bytes& bytes) {
    SendToModeClients(CONN_STACK_SET_MODE_DEVICESCAN, bytes);
}

void FakeDaemon::SendEndOfScan() {
    Bytes b(sizeof(_CONN_STACK_DEVICEADD_IND));
    ConnProtBuildDeviceAddInd(b.data());
    SendToScanClients(b);
}

int FakeDaemon::Count(uint32_t messageId) {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = received_.find(messageId);
    return it == received_.end() ? 0 : static_cast<int>(it->second.size());
}

bool FakeDaemon::WaitForCount(uint32_t messageId, int count, std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, bound, [&] {
        auto it = received_.find(messageId);
        return it != received_.end() && static_cast<int>(it->second.size()) >= count;
    });
}

std::vector<Bytes> FakeDaemon::Received(uint32_t messageId) {
    std::lock_guard<std::mutex> guard(lock_);
    return received_[messageId];
}

int FakeDaemon::ConnectedClients() {
    std::lock_guard<std::mutex> guard(lock_);
    int n = 0;
    for (auto& c : clients_)
        n += c->open.load() ? 1 : 0;
    return n;
}

bool FakeDaemon::WaitForConnectedClients(int count, std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, bound, [&] {
        int n = 0;
        for (auto& c : clients_)
            n += c->open.load() ? 1 : 0;
        return n == count;
    });
}
