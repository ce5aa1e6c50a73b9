#include "phonesim/phone/LivePatternSource.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "phonesim/wfd/WfdTestPattern.h"

namespace phonesim::phone {

namespace {

constexpr uint32_t kTypeVideo = 0;
constexpr uint32_t kTypeSound = 128;
constexpr int kSampleRate = 48000;

int64_t monotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

bool sendAll(int fd, const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (n > 0) {
        const ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0)
            return false;
        p += k;
        n -= size_t(k);
    }
    return true;
}

bool sendPacket(int fd, uint32_t type, const void* body, size_t n) {
    uint8_t head[8];
    const auto length = int32_t(n);
    std::memcpy(head, &type, 4);
    std::memcpy(head + 4, &length, 4);
    return sendAll(fd, head, 8) && sendAll(fd, body, n);
}

// One H.264 encoder for one picture size.
struct Encoder {
    AVCodecContext* ctx = nullptr;
    AVFrame* picture = nullptr;
    AVPacket* packet = nullptr;
    int width = 0, height = 0;

    ~Encoder() {
        avcodec_free_context(&ctx);
        av_frame_free(&picture);
        av_packet_free(&packet);
    }

    bool open(int w, int h, int fps, int kbps) {
        av_log_set_level(AV_LOG_ERROR);
        const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
        if (!codec) {
            std::fprintf(stderr, "phonesim phone: libx264 encoder unavailable\n");
            return false;
        }
        ctx = avcodec_alloc_context3(codec);
        ctx->width = w;
        ctx->height = h;
        ctx->time_base = AVRational{1, fps};
        ctx->framerate = AVRational{fps, 1};
        ctx->pix_fmt = AV_PIX_FMT_YUV420P;
        ctx->gop_size = fps * 2;
        ctx->max_b_frames = 0;
        ctx->bit_rate = int64_t(kbps) * 1000;
        ctx->thread_count = 1;
        av_opt_set(ctx->priv_data, "preset", "ultrafast", 0);
        av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
        av_opt_set(ctx->priv_data, "profile", "baseline", 0);
        av_opt_set(ctx->priv_data, "forced-idr", "1", 0);
        if (avcodec_open2(ctx, codec, nullptr) < 0)
            return false;
        picture = av_frame_alloc();
        picture->format = AV_PIX_FMT_YUV420P;
        picture->width = w;
        picture->height = h;
        packet = av_packet_alloc();
        width = w;
        height = h;
        return av_frame_get_buffer(picture, 0) >= 0;
    }

    // Encodes picture `index`; the access units that come out go to `out`.
    bool encode(int64_t index, int64_t pts, const std::function<bool(const uint8_t*, int)>& out) {
        if (av_frame_make_writable(picture) < 0)
            return false;
        wfd::fillTestPattern(picture->data[0], picture->linesize[0], picture->data[1], picture->linesize[1],
                             picture->data[2], picture->linesize[2], width, height, int(index & 0xffff));
        picture->pts = pts;
        if (avcodec_send_frame(ctx, picture) < 0)
            return false;
        for (;;) {
            const int r = avcodec_receive_packet(ctx, packet);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return true;
            if (r < 0)
                return false;
            const bool ok = out(packet->data, packet->size);
            av_packet_unref(packet);
            if (!ok)
                return false;
        }
    }
};

}  // namespace

LivePatternSource::LivePatternSource(Options options) : options_(std::move(options)) {
    width_ = options_.width & ~1;
    height_ = options_.height & ~1;
}

LivePatternSource::~LivePatternSource() {
    stop();
}

bool LivePatternSource::start() {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0)
        return false;
    const int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(options_.port);
    if (::inet_pton(AF_INET, options_.address.c_str(), &a.sin_addr) != 1 ||
        ::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0 || ::listen(listenFd_, 4) < 0) {
        const int why = errno;  // the caller says it
        ::close(listenFd_);
        listenFd_ = -1;
        errno = why;
        return false;
    }
    socklen_t len = sizeof a;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    if (::pipe2(wakeFd_, O_CLOEXEC | O_NONBLOCK) < 0)
        return false;
    running_ = true;
    thread_ = std::thread([this] { run(); });
    return true;
}

void LivePatternSource::stop() {
    if (!running_.exchange(false))
        return;
    const char b = 's';
    (void)!::write(wakeFd_[1], &b, 1);
    dropClient();
    if (thread_.joinable())
        thread_.join();
    ::close(listenFd_);
    ::close(wakeFd_[0]);
    ::close(wakeFd_[1]);
    listenFd_ = wakeFd_[0] = wakeFd_[1] = -1;
}

void LivePatternSource::dropClient() {
    const int fd = clientFd_.load();
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

void LivePatternSource::setCaptureHook(CaptureHook hook) {
    std::lock_guard g(hookLock_);
    hook_ = std::move(hook);
}

void LivePatternSource::run() {
    while (running_) {
        pollfd p[2] = {{listenFd_, POLLIN, 0}, {wakeFd_[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0 && errno != EINTR)
            return;
        if (p[1].revents || !running_)
            return;
        if (!(p[0].revents & POLLIN))
            continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        clientFd_ = fd;
        stream(fd);
        clientFd_ = -1;
        ::close(fd);
    }
}

void LivePatternSource::stream(int fd) {
    const int fps = options_.fps > 0 ? options_.fps : 30;
    const auto period = std::chrono::nanoseconds(1000000000LL / fps);
    const int samplesPerPicture = kSampleRate / fps;
    std::vector<int16_t> tone(size_t(samplesPerPicture) * 2);
    int64_t samples = 0;
    std::unique_ptr<Encoder> encoder;
    int64_t pts = 0;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> copy(
        options_.streamOut.empty() ? nullptr : std::fopen(options_.streamOut.c_str(), "ab"), &std::fclose);
    auto next = std::chrono::steady_clock::now();
    while (running_) {
        std::this_thread::sleep_until(next);
        next += period;
        if (paused_) {
            // Nothing is sent while paused; the connection is watched for its end all the same.
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR)))
                return;
            continue;
        }
        if (!encoder || encoder->width != width_.load() || encoder->height != height_.load()) {
            encoder = std::make_unique<Encoder>();
            if (!encoder->open(width_.load(), height_.load(), fps, options_.bitrateKbps))
                return;
            pts = 0;
        }
        if (options_.sound) {
            for (int i = 0; i < samplesPerPicture; ++i) {
                const double t = double(samples + i) / kSampleRate;
                const auto v = int16_t(6000 * std::sin(2 * M_PI * 440.0 * t));
                tone[size_t(i) * 2] = tone[size_t(i) * 2 + 1] = v;
            }
            samples += samplesPerPicture;
            if (!sendPacket(fd, kTypeSound, tone.data(), tone.size() * sizeof(int16_t)))
                return;
        }
        const int64_t index = nextFrame_.fetch_add(1);
        const int64_t taken = monotonicNs();
        std::FILE* out = copy.get();
        const bool ok = encoder->encode(index, pts++, [fd, out](const uint8_t* data, int n) {
            if (out)
                std::fwrite(data, 1, size_t(n), out);
            return sendPacket(fd, kTypeVideo, data, size_t(n));
        });
        if (!ok)
            return;
        ++framesSent_;
        std::lock_guard g(hookLock_);
        if (hook_)
            hook_(index & 0xffff, taken, monotonicNs());
    }
}

}  // namespace phonesim::phone
