#include "phonesim/input/InputRecorder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QJsonDocument>

#include "phonesim/common/LoopbackListen.h"

namespace phonesim {

InputRecorder::~InputRecorder() {
    stop();
}

bool InputRecorder::start(uint16_t port) {
    listenFd_ = listenOnLoopback(port, 4, &port_);
    if (listenFd_ < 0) {
        return false;
    }
    running_ = true;
    thread_ = std::thread([this] { run(); });
    return true;
}

void InputRecorder::stop() {
    running_ = false;
    if (thread_.joinable()) {
        thread_.join();
    }
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        listenFd_ = -1;
    }
}

void InputRecorder::dropConnection() {
    dropRequested_ = true;
}

void InputRecorder::run() {
    while (running_) {
        int fd = clientFd_;
        if (fd < 0) {
            pollfd p{listenFd_, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0) {
                fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    std::lock_guard lock(mutex_);
                    // A drop asked for while no connection was there (the desktop had closed
                    // it first) was for that one, not for the next.
                    dropRequested_ = false;
                    clientFd_ = fd;
                    connected_ = true;
                    connectionStart_ = bytes_.size();
                    ++connections_;
                }
            }
            continue;
        }
        if (dropRequested_.exchange(false)) {
            ::close(fd);
            clientFd_ = -1;
            connected_ = false;
            continue;
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) {
            continue;
        }
        char buf[65536];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            ::close(fd);
            clientFd_ = -1;
            connected_ = false;
            continue;
        }
        std::lock_guard lock(mutex_);
        arrivals_.push_back({std::chrono::steady_clock::now(), bytes_.size()});
        bytes_.append(buf, n);
    }
    if (clientFd_ >= 0) {
        ::close(clientFd_);
        clientFd_ = -1;
    }
}

QByteArray InputRecorder::bytes() const {
    std::lock_guard lock(mutex_);
    // A deep copy: a copy sharing the buffer would be released on the caller's thread while
    // the recorder's thread appends to it.
    return QByteArray(bytes_.constData(), bytes_.size());
}

InputRecorder::Connection InputRecorder::lastConnection() const {
    std::lock_guard lock(mutex_);
    return {connections_.load(),
            QByteArray(bytes_.constData() + connectionStart_, bytes_.size() - connectionStart_)};
}

std::vector<InputRecorder::Arrival> InputRecorder::arrivals() const {
    std::lock_guard lock(mutex_);
    return arrivals_;
}

std::chrono::steady_clock::time_point InputRecorder::arrivalOf(qsizetype offset) const {
    std::lock_guard lock(mutex_);
    std::chrono::steady_clock::time_point at{};
    for (const Arrival& a : arrivals_) {
        if (a.offset > offset) {
            break;
        }
        at = a.at;
    }
    return at;
}

std::vector<QByteArray> InputRecorder::uibcPackets(const QByteArray& bytes) {
    std::vector<QByteArray> out;
    qsizetype pos = 0;
    while (pos + 4 <= bytes.size()) {
        const int length = (uint8_t(bytes[pos + 2]) << 8) | uint8_t(bytes[pos + 3]);
        if (length < 4 || pos + length > bytes.size()) {
            break;
        }
        out.push_back(bytes.mid(pos, length));
        pos += length;
    }
    return out;
}

std::vector<InputRecorder::EventShareFrame> InputRecorder::eventShareFrames(const QByteArray& bytes) {
    auto be32 = [&](qsizetype p) {
        return (uint32_t(uint8_t(bytes[p])) << 24) | (uint32_t(uint8_t(bytes[p + 1])) << 16) |
               (uint32_t(uint8_t(bytes[p + 2])) << 8) | uint32_t(uint8_t(bytes[p + 3]));
    };
    std::vector<EventShareFrame> out;
    qsizetype pos = 0;
    while (pos + 8 <= bytes.size()) {
        const uint32_t length = be32(pos);
        if (length > uint32_t(bytes.size() - pos - 8)) {
            break;
        }
        EventShareFrame f;
        f.sequence = be32(pos + 4);
        f.json = bytes.mid(pos + 8, qsizetype(length));
        f.object = QJsonDocument::fromJson(f.json).object();
        out.push_back(f);
        pos += 8 + qsizetype(length);
    }
    return out;
}

}  // namespace phonesim
