// The simulated phone's Wi-Fi Display source: the RTSP server on the phone's port (M1 to M7,
// then PLAY, PAUSE, TEARDOWN and IDR requests), the RTP/MPEG-TS stream to the port pair the sink
// announced, and RTCP sender reports. Its RTSP and RTP code is its own: a fault on the sink's
// side cannot hide on this side.
//
// On command it drops, duplicates and reorders datagrams, sends RTP headers with CSRCs, an
// extension and padding, splits RTSP messages across writes or glues two into one write, and
// refuses SETUP. It reports what happens as lines on an output stream ("rtsp-port 7236",
// "playing 18000", "idr-request 1", "rtcp-rr ...", "stream-done ...", "teardown").
#pragma once

#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "phonesim/wfd/WfdMediaEncoder.h"

namespace phonesim::wfd {

struct WfdSourceOptions {
    int rtspPort = 7236;   // 0: any free port
    int rtcpPort = 19001;  // the phone's RTCP port; 0: any free port
    int uibcPort = 5000;
    int frames = 90;       // 0: until TEARDOWN
    bool realtime = true;  // pace the pictures at their frame rate
    int seqStart = 0;      // first RTP sequence number
    int csrcCount = 0;
    bool extension = false;
    int padding = 0;           // padding octets per datagram
    std::set<int> drop;        // datagram indices never sent (their numbers are used up)
    std::set<int> duplicate;   // sent twice
    std::set<int> reorder;     // sent after the next one
    bool splitRtsp = false;    // every message in pieces, at every line end and in mid-line
    bool glueRtsp = false;     // M4 and M5 in one write
    bool refuseSetup = false;  // SETUP answered "406 Not Acceptable"
    std::string tsOut;         // file that receives the transport stream as made
    WfdMediaEncoder::Options media;
};

class WfdSource {
public:
    WfdSource(WfdSourceOptions options, std::FILE* events);
    ~WfdSource();
    WfdSource(const WfdSource&) = delete;
    WfdSource& operator=(const WfdSource&) = delete;

    // Opens the RTSP and RTCP ports; false with a message on stderr when they cannot be bound.
    bool open();
    int rtspPort() const { return rtspPort_; }
    int rtcpPort() const { return rtcpPort_; }
    // Serves one sink session after another until stop() (or one session, with `once`).
    void run(bool once);
    void stop();

private:
    bool serveSession(int fd);
    void streamMedia(std::string sinkAddress, int rtpPort);
    // One RTP datagram of the stream; `marker` on the last datagram of a picture.
    void sendDatagram(int index, const uint8_t* ts, int length, uint32_t time90k, bool marker);
    void rawSend(const std::string& bytes);
    void rtcpLoop();
    static bool portIsBound(int port);
    void event(const char* format, ...) __attribute__((format(printf, 2, 3)));

    WfdSourceOptions options_;
    std::FILE* events_;
    std::mutex eventMutex_;
    int listenFd_ = -1;
    int rtspPort_ = 0;
    int rtcpFd_ = -1;
    int rtcpPort_ = 0;
    int rtpFd_ = -1;
    int sessionFd_ = -1;
    std::mutex sendMutex_;
    std::atomic<bool> stopping_{false};

    // Stream state, shared between the RTSP session, the stream thread and the RTCP thread.
    std::thread streamThread_;
    std::thread rtcpThread_;
    std::atomic<bool> streaming_{false};
    std::atomic<bool> paused_{false};
    std::atomic<bool> idrRequested_{false};
    std::atomic<int> idrRequests_{0};
    std::mutex rtpMutex_;
    std::string sinkAddress_;
    int sinkRtpPort_ = 0;
    uint16_t seq_ = 0;
    uint32_t ssrc_ = 0x5EED1234;
    uint32_t timestampBase_ = 0x1000;
    uint32_t lastTimestamp_ = 0;
    uint64_t packetsSent_ = 0;
    uint64_t octetsSent_ = 0;
    bool holding_ = false;
    std::string held_;
    std::FILE* tsOut_ = nullptr;
};

// `phonesim wfd-source [options]`
int runWfdSourceCommand(int argc, char** argv);

}  // namespace phonesim::wfd
