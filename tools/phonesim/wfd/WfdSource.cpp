#include "phonesim/wfd/WfdSource.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <map>
#include <optional>
#include <vector>

namespace phonesim::wfd {

namespace {

// --- the source's own RTSP reading ------------------------------------------------------------

struct Message {
    std::string startLine;
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;

    bool isResponse() const { return startLine.rfind("RTSP/1.0 ", 0) == 0; }
    int status() const { return isResponse() ? std::atoi(startLine.c_str() + 9) : 0; }
    std::string method() const { return startLine.substr(0, startLine.find(' ')); }
    std::string header(const std::string& lowerName) const {
        auto it = headers.find(lowerName);
        return it == headers.end() ? std::string() : it->second;
    }
    int cseq() const { return std::atoi(header("cseq").c_str()); }
    // "name: value" line of the body.
    std::string parameter(const std::string& name) const {
        size_t at = 0;
        while (at < body.size()) {
            size_t end = body.find("\r\n", at);
            if (end == std::string::npos) {
                end = body.size();
            }
            const std::string line = body.substr(at, end - at);
            if (line.rfind(name + ":", 0) == 0) {
                size_t v = name.size() + 1;
                while (v < line.size() && line[v] == ' ') {
                    ++v;
                }
                return line.substr(v);
            }
            at = end + 2;
        }
        return {};
    }
};

std::string lower(std::string s) {
    for (char& c : s) {
        c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

class Reader {
public:
    explicit Reader(int fd, const std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {}

    // The next whole message; nullopt when the peer closed, the wait ran out or we stop.
    std::optional<Message> next(int timeoutMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (auto m = take()) {
                return m;
            }
            if (stopping_ || std::chrono::steady_clock::now() > deadline) {
                return std::nullopt;
            }
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) {
                continue;
            }
            char chunk[2048];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) {
                return std::nullopt;
            }
            buffer_.append(chunk, size_t(n));
        }
    }

private:
    std::optional<Message> take() {
        const size_t headEnd = buffer_.find("\r\n\r\n");
        if (headEnd == std::string::npos) {
            return std::nullopt;
        }
        Message m;
        size_t at = 0;
        bool first = true;
        while (at < headEnd) {
            size_t end = buffer_.find("\r\n", at);
            const std::string line = buffer_.substr(at, end - at);
            if (first) {
                m.startLine = line;
                first = false;
            } else if (const size_t colon = line.find(':'); colon != std::string::npos) {
                size_t v = colon + 1;
                while (v < line.size() && line[v] == ' ') {
                    ++v;
                }
                m.headers[lower(line.substr(0, colon))] = line.substr(v);
            }
            at = end + 2;
        }
        const size_t length = size_t(std::atoi(m.header("content-length").c_str()));
        if (buffer_.size() < headEnd + 4 + length) {
            return std::nullopt;
        }
        m.body = buffer_.substr(headEnd + 4, length);
        buffer_.erase(0, headEnd + 4 + length);
        return m;
    }

    int fd_;
    const std::atomic<bool>& stopping_;
    std::string buffer_;
};

constexpr int kAnswerWaitMs = 10000;

void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

void put32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

int bindUdp(int port, int* boundPort) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(uint16_t(port));
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    *boundPort = ntohs(a.sin_port);
    return fd;
}

// The video masks that announce the stream's size to the sink.
std::string videoFormatsFor(int width, int height) {
    struct Row {
        int w, h;
        const char* cea;
        const char* vesa;
        const char* hh;
    };
    static const Row rows[] = {{640, 480, "00000001", "00000000", "00000000"},
                               {1280, 720, "00000020", "00000000", "00000000"},
                               {1920, 1080, "00000080", "00000000", "00000000"},
                               {960, 540, "00000000", "00000000", "00000100"},
                               {800, 600, "00000000", "00000001", "00000000"}};
    for (const Row& r : rows) {
        if (r.w == width && r.h == height) {
            return std::string("00 00 02 04 ") + r.cea + " " + r.vesa + " " + r.hh +
                   " 00 0000 0000 00 none none";
        }
    }
    return "00 00 02 04 00000001 00000000 00000000 00 0000 0000 00 none none";
}

}  // namespace

WfdSource::WfdSource(WfdSourceOptions options, std::FILE* events)
    : options_(std::move(options)), events_(events) {
    seq_ = uint16_t(options_.seqStart);
}

WfdSource::~WfdSource() {
    stop();
    streaming_ = false;
    if (streamThread_.joinable()) {
        streamThread_.join();
    }
    if (rtcpThread_.joinable()) {
        rtcpThread_.join();
    }
    for (int fd : {listenFd_, rtcpFd_, rtpFd_}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    if (tsOut_) {
        std::fclose(tsOut_);
    }
}

bool WfdSource::portIsBound(int port) {
    if (port <= 0 || port > 65535) {
        return false;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(uint16_t(port));
    const bool taken =
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno == EADDRINUSE;
    ::close(fd);
    return taken;
}

void WfdSource::event(const char* format, ...) {
    std::lock_guard lock(eventMutex_);
    va_list args;
    va_start(args, format);
    std::vfprintf(events_, format, args);
    va_end(args);
    std::fputc('\n', events_);
    std::fflush(events_);
}

bool WfdSource::open() {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(uint16_t(options_.rtspPort));
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listenFd_, 4) != 0) {
        std::fprintf(stderr, "phonesim wfd-source: cannot listen on port %d: %s\n", options_.rtspPort,
                     std::strerror(errno));
        return false;
    }
    socklen_t len = sizeof a;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
    rtspPort_ = ntohs(a.sin_port);
    rtcpFd_ = bindUdp(options_.rtcpPort, &rtcpPort_);
    if (rtcpFd_ < 0) {
        std::fprintf(stderr, "phonesim wfd-source: cannot bind RTCP port %d\n", options_.rtcpPort);
        return false;
    }
    int rtpPort = 0;
    rtpFd_ = bindUdp(0, &rtpPort);
    if (!options_.tsOut.empty()) {
        tsOut_ = std::fopen(options_.tsOut.c_str(), "wb");
        if (!tsOut_) {
            std::fprintf(stderr, "phonesim wfd-source: cannot write %s\n", options_.tsOut.c_str());
            return false;
        }
    }
    event("rtsp-port %d", rtspPort_);
    event("rtcp-port %d", rtcpPort_);
    rtcpThread_ = std::thread([this] { rtcpLoop(); });
    return true;
}

void WfdSource::stop() {
    stopping_ = true;
}

void WfdSource::run(bool once) {
    while (!stopping_) {
        pollfd p{listenFd_, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) {
            continue;
        }
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        {
            std::lock_guard lock(sendMutex_);
            sessionFd_ = fd;
        }
        serveSession(fd);
        streaming_ = false;
        if (streamThread_.joinable()) {
            streamThread_.join();
        }
        {
            std::lock_guard lock(sendMutex_);
            sessionFd_ = -1;
        }
        ::close(fd);
        if (once) {
            return;
        }
    }
}

void WfdSource::rawSend(const std::string& bytes) {
    std::lock_guard lock(sendMutex_);
    if (sessionFd_ < 0) {
        return;
    }
    if (!options_.splitRtsp) {
        [[maybe_unused]] ssize_t n = ::send(sessionFd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        return;
    }
    // Pieces that end at every line end and in the middle of every line, each its own write
    // with a pause, so that the sink's reads really see them apart.
    std::vector<size_t> cuts;
    size_t at = 0;
    while (at < bytes.size()) {
        size_t end = bytes.find("\r\n", at);
        end = end == std::string::npos ? bytes.size() : end + 2;
        cuts.push_back(at + (end - at) / 2);
        cuts.push_back(end);
        at = end;
    }
    size_t from = 0;
    for (size_t cut : cuts) {
        if (cut > from) {
            [[maybe_unused]] ssize_t n = ::send(sessionFd_, bytes.data() + from, cut - from, MSG_NOSIGNAL);
            from = cut;
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    }
}

bool WfdSource::serveSession(int fd) {
    Reader reader(fd, stopping_);
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len);
    char peerText[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &peer.sin_addr, peerText, sizeof peerText);
    sockaddr_in self{};
    len = sizeof self;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &len);
    char selfText[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &self.sin_addr, selfText, sizeof selfText);
    event("rtsp-connected %s", peerText);

    auto expectAnswer = [&](int cseq, const char* what) -> std::optional<Message> {
        auto m = reader.next(kAnswerWaitMs);
        if (!m || !m->isResponse() || m->status() != 200 || m->cseq() != cseq) {
            event("rtsp-error %s", what);
            return std::nullopt;
        }
        return m;
    };
    auto expectRequest = [&](const char* method) -> std::optional<Message> {
        auto m = reader.next(kAnswerWaitMs);
        if (!m || m->isResponse() || m->method() != method) {
            event("rtsp-error expected %s", method);
            return std::nullopt;
        }
        return m;
    };

    // M1
    rawSend("OPTIONS * RTSP/1.0\r\nCSeq: 1\r\nRequire: org.wfa.wfd1.0\r\n\r\n");
    if (!expectAnswer(1, "M1")) {
        return false;
    }
    // M2
    auto m2 = expectRequest("OPTIONS");
    if (!m2) {
        return false;
    }
    rawSend("RTSP/1.0 200 OK\r\nCSeq: " + std::to_string(m2->cseq()) +
            "\r\nPublic: org.wfa.wfd1.0, SETUP, TEARDOWN, PLAY, PAUSE, GET_PARAMETER, SET_PARAMETER\r\n\r\n");
    // M3
    const std::string m3Body =
        "wfd_video_formats\r\nwfd_audio_codecs\r\nwfd_client_rtp_ports\r\nwfd_uibc_capability\r\n";
    rawSend(
        "GET_PARAMETER rtsp://localhost/wfd1.0 RTSP/1.0\r\nCSeq: 2\r\nContent-Type: text/parameters\r\n"
        "Content-Length: " +
        std::to_string(m3Body.size()) + "\r\n\r\n" + m3Body);
    auto m3 = expectAnswer(2, "M3");
    if (!m3) {
        return false;
    }
    const std::string ports = m3->parameter("wfd_client_rtp_ports");  // RTP/AVP/UDP;unicast 18000 0 mode=play
    int proposed = 0;
    if (const size_t sp = ports.find(' '); sp != std::string::npos) {
        proposed = std::atoi(ports.c_str() + sp + 1);
    }
    event("m3 rtp-port %d audio \"%s\"", proposed, m3->parameter("wfd_audio_codecs").c_str());
    // M4 and M5
    const std::string m4Body =
        "wfd_video_formats: " + videoFormatsFor(options_.media.width, options_.media.height) +
        "\r\n"
        "wfd_audio_codecs: AAC 00000001 00\r\n"
        "wfd_presentation_url: rtsp://" +
        std::string(selfText) +
        "/wfd1.0/streamid=0 none\r\n"
        "wfd_client_rtp_ports: RTP/AVP/UDP;unicast " +
        std::to_string(proposed) +
        " 0 mode=play\r\n"
        "wfd_uibc_capability: input_category_list=GENERIC;generic_cap_list=Keyboard, "
        "SingleTouch;hidc_cap_list=none;port=" +
        std::to_string(options_.uibcPort) +
        "\r\n"
        "wfd_uibc_setting: enable\r\n";
    const std::string m4 =
        "SET_PARAMETER rtsp://localhost/wfd1.0 RTSP/1.0\r\nCSeq: 3\r\nContent-Type: "
        "text/parameters\r\nContent-Length: " +
        std::to_string(m4Body.size()) + "\r\n\r\n" + m4Body;
    const std::string m5Body = "wfd_trigger_method: SETUP\r\n";
    const std::string m5 =
        "SET_PARAMETER rtsp://localhost/wfd1.0 RTSP/1.0\r\nCSeq: 4\r\nContent-Type: "
        "text/parameters\r\nContent-Length: " +
        std::to_string(m5Body.size()) + "\r\n\r\n" + m5Body;
    if (options_.glueRtsp) {
        rawSend(m4 + m5);
        if (!expectAnswer(3, "M4") || !expectAnswer(4, "M5")) {
            return false;
        }
    } else {
        rawSend(m4);
        if (!expectAnswer(3, "M4")) {
            return false;
        }
        rawSend(m5);
        if (!expectAnswer(4, "M5")) {
            return false;
        }
    }
    // M6
    auto setup = expectRequest("SETUP");
    if (!setup) {
        return false;
    }
    if (options_.refuseSetup) {
        rawSend("RTSP/1.0 406 Not Acceptable\r\nCSeq: " + std::to_string(setup->cseq()) + "\r\n\r\n");
        event("setup-refused");
        // The sink must end the attempt itself; wait for it to close the connection.
        while (reader.next(kAnswerWaitMs)) {
        }
        event("rtsp-closed");
        return false;
    }
    const std::string transport = setup->header("transport");
    const size_t cp = transport.find("client_port=");
    const int rtpPort = cp == std::string::npos ? 0 : std::atoi(transport.c_str() + cp + 12);
    rawSend("RTSP/1.0 200 OK\r\nCSeq: " + std::to_string(setup->cseq()) +
            "\r\nSession: 6B8B4567;timeout=30\r\nTransport: " + transport +
            ";server_port=19000-19001\r\n\r\n");
    // M7
    auto play = expectRequest("PLAY");
    if (!play) {
        return false;
    }
    // The sink must be listening before it asks for the stream: datagrams sent to a port that
    // is not bound yet are dropped by the kernel. The sink runs on this host in tests, so a port
    // that this process can still bind is one the sink has not bound.
    event("play-ports rtp=%s rtcp=%s", portIsBound(rtpPort) ? "bound" : "free",
          portIsBound(rtpPort + 1) ? "bound" : "free");
    rawSend("RTSP/1.0 200 OK\r\nCSeq: " + std::to_string(play->cseq()) +
            "\r\nSession: 6B8B4567\r\nRange: npt=now-\r\n\r\n");
    event("playing %d", rtpPort);
    streaming_ = true;
    paused_ = false;
    streamThread_ =
        std::thread([this, addr = std::string(peerText), rtpPort] { streamMedia(addr, rtpPort); });

    // Later requests until TEARDOWN or the sink going away.
    for (;;) {
        auto m = reader.next(1 << 30);
        if (!m) {
            event("rtsp-closed");
            return true;
        }
        if (m->isResponse()) {
            continue;
        }
        const std::string cseq = std::to_string(m->cseq());
        const std::string method = m->method();
        if (method == "TEARDOWN") {
            rawSend("RTSP/1.0 200 OK\r\nCSeq: " + cseq + "\r\nConnection: close\r\n\r\n");
            streaming_ = false;
            event("teardown");
            return true;
        } else if (method == "PLAY") {
            paused_ = false;
            rawSend("RTSP/1.0 200 OK\r\nCSeq: " + cseq + "\r\nSession: 6B8B4567\r\nRange: npt=now-\r\n\r\n");
            event("play");
        } else if (method == "PAUSE") {
            paused_ = true;
            rawSend("RTSP/1.0 200 OK\r\nCSeq: " + cseq + "\r\nSession: 6B8B4567\r\n\r\n");
            event("pause");
        } else if (method == "SET_PARAMETER" && m->body.find("wfd_idr_request") != std::string::npos) {
            idrRequested_ = true;
            rawSend("RTSP/1.0 200 OK\r\nCSeq: " + cseq + "\r\n\r\n");
            event("idr-request %d cseq %s", ++idrRequests_, cseq.c_str());
        } else {
            rawSend("RTSP/1.0 200 OK\r\nCSeq: " + cseq + "\r\n\r\n");
        }
    }
}

void WfdSource::sendDatagram(int index, const uint8_t* ts, int length, uint32_t time90k, bool marker) {
    if (tsOut_) {
        std::fwrite(ts, 1, size_t(length), tsOut_);
    }
    const int headerLength = 12 + 4 * options_.csrcCount + (options_.extension ? 8 : 0);
    std::string d(size_t(headerLength + length + options_.padding), '\0');
    auto* p = reinterpret_cast<uint8_t*>(d.data());
    p[0] = uint8_t(0x80 | (options_.padding > 0 ? 0x20 : 0) | (options_.extension ? 0x10 : 0) |
                   (options_.csrcCount & 0x0F));
    p[1] = uint8_t((marker ? 0x80 : 0) | 33);  // the marker on a picture's last datagram; MPEG-2 TS
    std::lock_guard lock(rtpMutex_);
    put16(p + 2, seq_++);
    lastTimestamp_ = timestampBase_ + time90k;
    put32(p + 4, lastTimestamp_);
    put32(p + 8, ssrc_);
    uint8_t* at = p + 12;
    for (int i = 0; i < options_.csrcCount; ++i, at += 4) {
        put32(at, 0xC5C00000u + uint32_t(i));
    }
    if (options_.extension) {
        put16(at, 0xBEDE);
        put16(at + 2, 1);
        put32(at + 4, 0x12345678);
        at += 8;
    }
    std::memcpy(at, ts, size_t(length));
    if (options_.padding > 0) {
        p[d.size() - 1] = uint8_t(options_.padding);
    }
    if (options_.drop.count(index)) {
        return;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(sinkRtpPort_));
    ::inet_pton(AF_INET, sinkAddress_.c_str(), &to.sin_addr);
    auto sendOne = [&](const std::string& bytes) {
        ::sendto(rtpFd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        ++packetsSent_;
        octetsSent_ += uint64_t(length);
    };
    if (options_.reorder.count(index)) {
        holding_ = true;
        held_ = d;
        return;
    }
    sendOne(d);
    if (options_.duplicate.count(index)) {
        sendOne(d);
    }
    if (holding_) {
        holding_ = false;
        sendOne(held_);
    }
}

void WfdSource::streamMedia(std::string sinkAddress, int rtpPort) {
    {
        std::lock_guard lock(rtpMutex_);
        sinkAddress_ = sinkAddress;
        sinkRtpPort_ = rtpPort;
    }
    WfdMediaEncoder encoder;
    int datagram = 0;
    uint64_t bytes = 0;
    const bool opened = encoder.open(
        options_.media, [&](const uint8_t* data, int length, uint32_t time90k, bool endsPicture) {
            sendDatagram(datagram++, data, length, time90k, endsPicture);
            bytes += uint64_t(length);
        });
    if (!opened) {
        event("encoder-error %s", encoder.error().c_str());
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    const auto frameTime = std::chrono::microseconds(1000000 / options_.media.fps);
    int frame = 0;
    while (streaming_ && (options_.frames == 0 || frame < options_.frames)) {
        if (paused_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        const bool idr = idrRequested_.exchange(false);
        if (!encoder.encodeFrame(frame, idr)) {
            event("encoder-error frame %d", frame);
            break;
        }
        ++frame;
        if (options_.realtime) {
            std::this_thread::sleep_until(start + frameTime * frame);
        }
    }
    encoder.finish();
    if (tsOut_) {
        std::fflush(tsOut_);
    }
    event("stream-done frames=%d datagrams=%d bytes=%llu", frame, datagram,
          static_cast<unsigned long long>(bytes));
}

void WfdSource::rtcpLoop() {
    auto lastSr = std::chrono::steady_clock::now();
    while (!stopping_) {
        pollfd p{rtcpFd_, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            uint8_t b[1500];
            const ssize_t n = ::recv(rtcpFd_, b, sizeof b, 0);
            // A receiver report (201) with one block, then a source description.
            if (n >= 32 && (b[0] >> 6) == 2 && b[1] == 201 && (b[0] & 0x1F) >= 1) {
                const unsigned lost = (unsigned(b[13]) << 16) | (unsigned(b[14]) << 8) | b[15];
                const unsigned ext =
                    (unsigned(b[16]) << 24) | (unsigned(b[17]) << 16) | (unsigned(b[18]) << 8) | b[19];
                const unsigned jitter =
                    (unsigned(b[20]) << 24) | (unsigned(b[21]) << 16) | (unsigned(b[22]) << 8) | b[23];
                std::string cname;
                if (n >= 42 && b[33] == 202 && b[40] == 1 && 42 + b[41] <= n) {
                    cname.assign(reinterpret_cast<const char*>(b + 42), b[41]);
                }
                event("rtcp-rr bytes=%d fraction=%u lost=%u extmax=%u jitter=%u cname=%s", int(n),
                      unsigned(b[12]), lost, ext, jitter, cname.c_str());
            }
        }
        const auto now = std::chrono::steady_clock::now();
        if (streaming_ && now - lastSr >= std::chrono::seconds(1)) {
            lastSr = now;
            uint8_t sr[28];
            timeval tv{};
            gettimeofday(&tv, nullptr);
            sr[0] = 0x80;
            sr[1] = 200;
            put16(sr + 2, 6);
            std::lock_guard lock(rtpMutex_);
            put32(sr + 4, ssrc_);
            put32(sr + 8, uint32_t(tv.tv_sec + 2208988800u));
            put32(sr + 12, uint32_t((uint64_t(tv.tv_usec) << 32) / 1000000));
            put32(sr + 16, lastTimestamp_);
            put32(sr + 20, uint32_t(packetsSent_));
            put32(sr + 24, uint32_t(octetsSent_));
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(uint16_t(sinkRtpPort_ + 1));
            ::inet_pton(AF_INET, sinkAddress_.c_str(), &to.sin_addr);
            ::sendto(rtcpFd_, sr, sizeof sr, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        }
    }
}

}  // namespace phonesim::wfd
