#include "stream/CRTPSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "stream/PTLClientLog.h"
#include "stream/RtpPacket.h"
#include "stream/StreamSocket.h"

namespace {

// The UDP socket of an RTP or RTCP port, with its logged opening; -1 where it could not open.
int openLoggedListener(int port, const streamsocket::SenderFilter& filter) {
    STREAM_LOG("port: %d", port);
    int err = 0;
    const int fd = streamsocket::openUdpListener(port, &err, filter.bindAddress());
    STREAM_LOG("bind, port: %d, ret: %d, errno: %d", port, fd, fd < 0 ? err : 0);
    return fd;
}

}  // namespace

// --- queue ------------------------------------------------------------------------------------

void RtpDatagramQueue::push(QByteArray datagram) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(datagram));
    }
    cv_.notify_one();
}

void RtpDatagramQueue::pushAll(std::vector<QByteArray>& datagrams) {
    if (datagrams.empty()) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        for (auto& d : datagrams) {
            queue_.push_back(std::move(d));
        }
    }
    datagrams.clear();
    cv_.notify_one();
}

size_t RtpDatagramQueue::size() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

void RtpDatagramQueue::close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    cv_.notify_all();
}

bool RtpDatagramQueue::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

std::deque<QByteArray> RtpDatagramQueue::takeAll() {
    std::lock_guard lock(mutex_);
    std::deque<QByteArray> out;
    out.swap(queue_);
    return out;
}

int RtpDatagramQueue::readTransportStream(uint8_t* buffer, int size, bool streamInfoFound,
                                          const std::function<bool()>& keepRunning, bool* endsPicture) {
    constexpr size_t kTsPacket = 188;
    if (endsPicture) {
        *endsPicture = false;
    }
    std::unique_lock lock(mutex_);
    while (queue_.empty()) {
        if (closed_ || (keepRunning && !keepRunning())) {
            return 0;
        }
        cv_.wait_for(lock, std::chrono::milliseconds(10));
    }
    if (streamInfoFound && queue_.size() > size_t(kFlushAbove)) {
        STREAM_LOG("rtp queue cnt: %d, flush previous packets", int(queue_.size()));
        while (queue_.size() >= size_t(kFlushDownTo)) {
            queue_.pop_front();
        }
    }
    int written = 0;
    while (!queue_.empty()) {
        const QByteArray& d = queue_.front();
        const auto* bytes = reinterpret_cast<const uint8_t*>(d.constData());
        const auto view = rtp::parseRtp(bytes, size_t(d.size()));
        if (!view) {
            queue_.pop_front();
            continue;
        }
        if (written + int(view->payloadLength) > size) {
            break;
        }
        std::memcpy(buffer + written, bytes + view->headerLength, view->payloadLength);
        written += int(view->payloadLength);
        const bool marker = view->marker;
        const bool brokenTail = view->payloadLength % kTsPacket != 0;
        queue_.pop_front();
        if (endsPicture && (marker || brokenTail)) {
            *endsPicture = marker;
            break;
        }
    }
    return written;
}

// --- RTP --------------------------------------------------------------------------------------

// Datagrams are read in batches with recvmmsg: one system call for a burst of video.
struct CRTPSocket::Batch {
    static constexpr int kCount = 32;
    std::vector<char> storage = std::vector<char>(size_t(kCount) * kMaxDatagram);
    mmsghdr msgs[kCount]{};
    iovec iov[kCount]{};
    sockaddr_in from[kCount]{};

    Batch() {
        for (int i = 0; i < kCount; ++i) {
            iov[i].iov_base = storage.data() + size_t(i) * kMaxDatagram;
            iov[i].iov_len = kMaxDatagram;
            msgs[i].msg_hdr.msg_iov = &iov[i];
            msgs[i].msg_hdr.msg_iovlen = 1;
        }
        resetNames();
    }
    // recvmmsg writes each sender's length back: every read starts from the full size.
    void resetNames() {
        for (int i = 0; i < kCount; ++i) {
            msgs[i].msg_hdr.msg_name = &from[i];
            msgs[i].msg_hdr.msg_namelen = sizeof from[i];
        }
    }
};

CRTPSocket::CRTPSocket()
    : m_read_queue(std::make_shared<RtpDatagramQueue>()), batch_(std::make_unique<Batch>()) {}

CRTPSocket::~CRTPSocket() {
    close();
}

int CRTPSocket::listen(int port) {
    const int fd = openLoggedListener(port, filter_);
    return fd < 0 ? -1 : adopt(fd, port);
}

int CRTPSocket::adopt(int fd, int port) {
    if (fd_ >= 0) {
        STREAM_LOG("m_cfsocket is not null check!!!!!");
        close();
        m_read_queue = std::make_shared<RtpDatagramQueue>();
    }
    if (!streamsocket::applyStreamOptions(fd)) {
        ::close(fd);
        return -1;
    }
    fd_ = fd;
    port_ = port;
    connected_ = false;
    return 0;
}

bool CRTPSocket::takeSender(const sockaddr_in& from) {
    if (connected_) {
        // The kernel delivers the connected sender's datagrams alone; those of the batch that was
        // read before the connection are told apart here.
        return from.sin_addr.s_addr == peer_.sin_addr.s_addr && from.sin_port == peer_.sin_port;
    }
    if (!filter_.accepts(fd_, from)) {
        return false;
    }
    connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&from), sizeof from) == 0;
    peer_ = from;
    STREAM_LOG("rtp sender %s:%d taken (connected: %d)",
               streamsocket::dottedAddress(from.sin_addr.s_addr).constData(), ntohs(from.sin_port),
               connected_ ? 1 : 0);
    return true;
}

void CRTPSocket::close() {
    if (fd_ < 0) {
        return;
    }
    ::close(fd_);
    fd_ = -1;
    // A reader still waiting on the queue sees the end of the stream.
    m_read_queue->close();
    STREAM_LOG("rtp socket closed");
}

int CRTPSocket::readAvailable() {
    if (fd_ < 0) {
        return -1;
    }
    int total = 0;
    for (;;) {
        batch_->resetNames();
        const int n = ::recvmmsg(fd_, batch_->msgs, Batch::kCount, MSG_DONTWAIT, nullptr);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                return total;
            }
            if (errno == EINTR) {
                continue;
            }
            return total > 0 ? total : -1;
        }
        for (int i = 0; i < n; ++i) {
            const auto* data = static_cast<const uint8_t*>(batch_->iov[i].iov_base);
            const size_t length = std::min<size_t>(batch_->msgs[i].msg_len, kMaxDatagram);
            if (length < 1) {
                continue;
            }
            if (!takeSender(batch_->from[i])) {
                if (refused_.fetch_add(1, std::memory_order_relaxed) == 0) {
                    STREAM_LOG("rtp datagram from %s:%d refused: not the phone",
                               streamsocket::dottedAddress(batch_->from[i].sin_addr.s_addr).constData(),
                               ntohs(batch_->from[i].sin_port));
                }
                continue;
            }
            // One copy per datagram: the block both announced and queued.
            QByteArray block(reinterpret_cast<const char*>(data), qsizetype(length));
            if (observer_) {
                observer_(reinterpret_cast<const uint8_t*>(block.constData()), length);
            }
            // Counted before it is handed on: whoever has seen its bytes also sees it counted.
            received_.fetch_add(1, std::memory_order_relaxed);
            burst_.push_back(std::move(block));
        }
        const bool queued = !burst_.empty();
        m_read_queue->pushAll(burst_);
        if (queued && !m_fNotifyDecodeThread) {
            m_fNotifyDecodeThread = true;
            STREAM_LOG("post notifyStartDecodeThread");
            if (onFirst_) {
                onFirst_();
            }
            STREAM_LOG("first rtp data received");
        }
        total += n;
        if (n < Batch::kCount) {
            return total;
        }
    }
}

// --- RTCP -------------------------------------------------------------------------------------

CRTCPSocket::~CRTCPSocket() {
    close();
}

int CRTCPSocket::listen(int port) {
    const int fd = openLoggedListener(port, filter_);
    return fd < 0 ? -1 : adopt(fd);
}

int CRTCPSocket::adopt(int fd) {
    if (!streamsocket::applyStreamOptions(fd)) {
        ::close(fd);
        return -1;
    }
    fd_ = fd;
    return 0;
}

void CRTCPSocket::close() {
    const int fd = fd_.exchange(-1);
    if (fd < 0) {
        return;
    }
    ::close(fd);
    STREAM_LOG("rtcp socket closed");
}

int CRTCPSocket::send(const char* ipaddr, int port, const uint8_t* bytes, size_t length) {
    const int fd = fd_.load();
    if (fd < 0) {
        STREAM_LOG("error: m_cfsocket: %d, error", fd);
        return -1;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    if (::inet_pton(AF_INET, ipaddr, &to.sin_addr) != 1) {
        return -1;
    }
    const ssize_t n =
        ::sendto(fd, bytes, length, MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to);
    return n == ssize_t(length) ? 0 : -1;
}

int CRTCPSocket::drain() {
    const int fd = fd_.load();
    if (fd < 0) {
        return -1;
    }
    int count = 0;
    uint8_t buffer[1024];
    for (;;) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = ::recvfrom(fd, buffer, sizeof buffer, MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return (errno == EAGAIN || errno == EWOULDBLOCK) ? count : -1;
        }
        if (n < 1) {
            STREAM_LOG("no data, do not proceed further");
            continue;
        }
        if (!filter_.accepts(fd, from)) {
            continue;  // not the phone's: neither counted nor read
        }
        ++count;
        if (const auto packets = rtp::parseRtcpCompound(buffer, size_t(n))) {
            for (const auto& p : *packets) {
                if (p.type == rtp::kRtcpSR) {
                    senderReports_.fetch_add(1, std::memory_order_relaxed);
                }
            }
        }
    }
}
