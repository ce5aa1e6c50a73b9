// The whole phone's screen as a framed stream: a TCP server on the phone's port that, once the
// desktop connects, sends the moving test picture (colour bars, a moving bar and the 16-bit frame
// counter across the top band) encoded live as H.264 access units, each after a packet of a
// 440 Hz tone of the picture's duration (48 kHz, two channels, 16 bits). The packets have the
// framed stream's 8-byte header (u32 type, s32 body length, host byte order): type 0 video,
// type 128 sound.
//
// Each picture is "taken" when its pixels are made; the capture hook gets the frame counter,
// that moment and the moment it was sent, on CLOCK_MONOTONIC (comparable across processes on
// the machine), so that a receiver can measure glass-to-glass time by the counter it reads back.
//
// Threads: the source runs on a thread of its own; every public member may be called from any
// thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace phonesim::phone {

class LivePatternSource {
public:
    struct Options {
        std::string address = "127.0.0.1";
        uint16_t port = 0;  // 0: any free port
        int width = 640;    // the phone sends a 16:9 frame whatever its orientation
        int height = 360;
        int fps = 30;
        int bitrateKbps = 2500;
        bool sound = true;
        std::string streamOut;  // file that receives the encoded pictures (Annex B) as sent
    };
    // After a picture went out: its counter, when it was taken and when its last byte was
    // written to the socket (CLOCK_MONOTONIC ns).
    using CaptureHook = std::function<void(int64_t frame, int64_t takenNs, int64_t sentNs)>;

    explicit LivePatternSource(Options options);
    ~LivePatternSource();
    LivePatternSource(const LivePatternSource&) = delete;
    LivePatternSource& operator=(const LivePatternSource&) = delete;

    // Listens; false when the address and port cannot be bound.
    bool start();
    void stop();
    uint16_t port() const { return port_; }

    int width() const { return width_.load(); }
    int height() const { return height_.load(); }
    // Stops sending pictures (the phone's screen sharing is paused) or resumes.
    void setPaused(bool paused) { paused_ = paused; }
    // Closes the desktop's connection, as a phone that ends the stream.
    void dropClient();

    void setCaptureHook(CaptureHook hook);
    bool connected() const { return clientFd_.load() >= 0; }
    int64_t framesSent() const { return framesSent_.load(); }

private:
    void run();
    void stream(int fd);

    Options options_;
    int listenFd_ = -1;
    int wakeFd_[2] = {-1, -1};
    std::atomic<int> clientFd_{-1};
    uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> paused_{false};
    std::atomic<int> width_{0};
    std::atomic<int> height_{0};
    std::atomic<int64_t> framesSent_{0};
    std::atomic<int64_t> nextFrame_{0};
    std::mutex hookLock_;
    CaptureHook hook_;
};

}  // namespace phonesim::phone
