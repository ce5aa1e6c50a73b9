// The simulated phone's media: the test picture encoded with libx264 (low-latency settings) and
// a tone encoded as AAC, multiplexed into an MPEG transport stream that comes out in chunks of
// at most seven TS packets (1,316 bytes), one RTP payload each. The chunk that carries the last
// byte of a picture ends there and says so, as a source sets the RTP marker bit on it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace phonesim::wfd {

class WfdMediaEncoder {
public:
    struct Options {
        int width = 640;
        int height = 480;
        int fps = 30;
        int bitrateKbps = 2000;
        int gop = 30;
        bool audio = true;
    };
    // One transport-stream chunk, the 90 kHz media time it belongs to, and whether it ends a
    // picture.
    using ChunkHandler =
        std::function<void(const uint8_t* data, int length, uint32_t time90k, bool endsPicture)>;

    WfdMediaEncoder();
    ~WfdMediaEncoder();
    WfdMediaEncoder(const WfdMediaEncoder&) = delete;
    WfdMediaEncoder& operator=(const WfdMediaEncoder&) = delete;

    // false with a reason in error() when an encoder or the muxer cannot be set up.
    bool open(const Options& options, ChunkHandler onChunk);
    // Encodes picture `index` (and the sound of its duration); `forceIdr` makes it an IDR picture.
    bool encodeFrame(int index, bool forceIdr);
    // Drains the encoders and ends the transport stream.
    bool finish();
    const std::string& error() const { return error_; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string error_;
};

}  // namespace phonesim::wfd
