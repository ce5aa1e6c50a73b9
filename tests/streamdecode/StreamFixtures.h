// Generated test streams: a test pattern whose frame counter can be read back from the decoded
// pixels, encoded by libx264 with low-latency settings, as raw H.264 access units and as an
// MPEG transport stream (with AAC sound when asked) cut into RTP datagrams.
#pragma once

#include <QByteArray>
#include <cstdint>
#include <vector>

#include "foundation/StreamConnectionInfo.h"
// The fixtures make and decode pictures with FFmpeg themselves, as the media module does.
#include "media/FFmpegHandles.h"

namespace fixtures {

// A phone reached on Wi-Fi at 127.0.0.1, whose stream port is served on `port` by the test.
class LocalPhone : public StreamConnectionInfo {
public:
    explicit LocalPhone(int port, int width = 1080, int height = 2340)
        : port_(port), width_(width), height_(height) {}
    ServiceInfo connectionInfoForPort(int port) override {
        askedPorts.push_back(port);
        return {QStringLiteral("127.0.0.1"), port_};
    }
    ServiceInfo bidirectionalUdpListeningInfoForPort(int port, int) override {
        return {QStringLiteral("127.0.0.1"), port};
    }
    int widthRes() const override { return width_; }
    int heightRes() const override { return height_; }

    std::vector<int> askedPorts;

private:
    int port_;
    int width_;
    int height_;
};

struct Clip {
    int width = 320;
    int height = 240;
    int frames = 30;
    int slices = 1;
    int fps = 60;
    int keyint = 30;
    bool aud = true;      // access unit delimiters (the framed source cuts at them)
    bool motion = false;  // a moving texture band across the middle (realistic bit rates)
};

// One encoded access unit per picture, in order (Annex B).
std::vector<QByteArray> encodeH264(const Clip& clip);

// The access units as one transport stream; `unitEnds[k]` is the stream offset right after
// picture k's bytes. With `withAudio`, AAC sound (48 kHz stereo) is muxed alongside. Without
// `videoPesLength`, every video PES length is 0, as the phone's sources write it.
QByteArray muxTransportStream(const Clip& clip, const std::vector<QByteArray>& units,
                              std::vector<int64_t>* unitEnds = nullptr, bool withAudio = false,
                              bool videoPesLength = true);

// A transport stream cut into RTP datagrams of up to 7 TS packets (12-byte header, PT 33).
std::vector<QByteArray> rtpDatagrams(const QByteArray& ts, uint16_t firstSeq = 0);

// The frame counter drawn into picture k of every clip.
int readCounter(const AVFrame* frame);

// The colour bars of the pattern: eight vertical bars of these RGB colours, below the counter.
extern const uint32_t kBarColours[8];

}  // namespace fixtures
