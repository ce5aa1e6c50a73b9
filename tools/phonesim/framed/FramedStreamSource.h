// The phone's side of the framed stream: a TCP server on the phone's port that, once the desktop
// connects, sends the screen as raw H.264 access units and the sound as 48 kHz stereo 16-bit
// PCM, each in packets of an 8-byte header (u32 type, s32 body length, little-endian):
//
//   offset 0  u32 type    0 video (Annex B), 128 sound
//   offset 4  s32 length  body bytes that follow
//   offset 8  body
//
// The PCM is a counting ramp (sample i of the stream holds i & 0x7fff in both channels), so a
// receiver can check that every byte arrived in order.
//
// Threads: the source runs on a thread of its own; start() and stop() from the owner.
#pragma once

#include <QByteArray>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace phonesim {

class FramedStreamSource {
public:
    struct Options {
        uint16_t port = 0;           // 0: any free port (see port())
        double fps = 0;              // pictures per second; 0 sends as fast as the socket takes
        bool withSound = true;       // a sound packet of one picture's duration before each picture
        int loops = 1;               // times the clip is sent; 0 forever (until stop)
        bool closeWhenDone = false;  // close the connection after the last packet
    };

    FramedStreamSource(std::vector<QByteArray> accessUnits, Options options);
    ~FramedStreamSource();
    FramedStreamSource(const FramedStreamSource&) = delete;
    FramedStreamSource& operator=(const FramedStreamSource&) = delete;

    // Listens on 127.0.0.1; false when the port cannot be bound.
    bool start();
    void stop();
    uint16_t port() const { return port_; }

    // Extra packets sent right after the connection is accepted, before the clip (raw bytes,
    // header included): for tests of damaged headers and unknown types.
    void setPrelude(QByteArray bytes) { prelude_ = std::move(bytes); }

    bool connected() const { return connected_; }
    bool finished() const { return finished_; }
    int64_t picturesSent() const { return picturesSent_; }
    int64_t soundBytesSent() const { return soundBytesSent_; }

    static QByteArray packet(uint32_t type, const QByteArray& body);
    // Splits an Annex B stream into access units at its access unit delimiters.
    static std::vector<QByteArray> splitAccessUnits(const QByteArray& annexB);
    // The ramp's bytes from sample `first` on.
    static QByteArray pcmRamp(int64_t firstSample, int samples);

private:
    void run();
    bool sendAll(int fd, const QByteArray& bytes);

    std::vector<QByteArray> accessUnits_;
    Options options_;
    QByteArray prelude_;
    int listenFd_ = -1;
    std::atomic<int> clientFd_{-1};
    uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> connected_{false};
    std::atomic<bool> finished_{false};
    std::atomic<int64_t> picturesSent_{0};
    std::atomic<int64_t> soundBytesSent_{0};
};

// `phonesim framed --h264 FILE [--port N] [--fps F] [--loops N]`
int runFramedCommand(int argc, char** argv);

}  // namespace phonesim
