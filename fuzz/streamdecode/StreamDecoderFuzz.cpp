// The decode thread over hostile stream bytes: FFmpeg's demuxer and decoder behind our read
// callback, as a phone's framed stream (first byte even) or transport stream (odd) would feed
// them. The thread must end by itself on every input, without reading outside its buffers.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "stream/decode/StreamDecoder.h"

namespace {
class Waiter : public StreamDecoder::Delegate {
public:
    void decoderDidProducePicture(const PicturePtr& p) override {
        if (p->width() <= 0 || p->height() <= 0) {
            std::abort();
        }
    }
    void decoderDidEnd(StreamDecoder::End) override {
        std::lock_guard lock(m);
        ended = true;
        cv.notify_all();
    }
    bool wait() {
        std::unique_lock lock(m);
        return cv.wait_for(lock, std::chrono::seconds(30), [&] { return ended; });
    }
    std::mutex m;
    std::condition_variable cv;
    bool ended = false;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const bool ts = data[0] & 1;
    const size_t piece = size_t(data[1]) * 16 + 1;
    auto queue = std::make_shared<ChunkQueue>();
    for (size_t pos = 2; pos < size; pos += piece) {
        queue->push(
            QByteArray(reinterpret_cast<const char*>(data + pos), qsizetype(std::min(piece, size - pos))));
    }
    queue->close();
    Waiter waiter;
    StreamDecoder::Options options;
    options.kind = ts ? StreamDecoder::Kind::TransportStream : StreamDecoder::Kind::FramedH264;
    std::unique_ptr<StreamByteSource> source;
    if (ts) {
        source = std::make_unique<TransportStreamReader>(queue);
    } else {
        source = std::make_unique<FramedChunkReader>(queue);
    }
    StreamDecoder decoder(std::move(source), options, &waiter);
    decoder.start();
    if (!waiter.wait()) {
        std::abort();  // a decode thread that hangs on bad input
    }
    decoder.stop();
    return 0;
}
