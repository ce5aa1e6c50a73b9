// What the decode tests share: a delegate that records what a decode thread hands out, and
// waits on it with a bound.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "StreamFixtures.h"
#include "stream/decode/StreamDecoder.h"

struct SeenPicture {
    int counter;
    int width;
    int height;
    int64_t sequence;
};

class RecordingDelegate : public StreamDecoder::Delegate {
public:
    void decoderDidProducePicture(const PicturePtr& p) override {
        std::lock_guard lock(mutex_);
        const int counter = fixtures::readCounter(p->frame.get());
        pictures.push_back({counter, p->width(), p->height(), p->sequence});
        events.push_back("pic " + std::to_string(counter));
        last = p;
        cv_.notify_all();
    }
    void decoderWillSendVideoPacket(int64_t index) override {
        std::lock_guard lock(mutex_);
        events.push_back("send " + std::to_string(index));
    }
    bool decoderStartAudio(int rate, int channels) override {
        std::lock_guard lock(mutex_);
        audioRate = rate;
        audioChannels = channels;
        return startAudioResult;
    }
    void decoderDidDecodeAudio(const uint8_t*, size_t size) override {
        std::lock_guard lock(mutex_);
        audioBytes += size;
    }
    void decoderDidCapture(const QImage& image) override {
        std::lock_guard lock(mutex_);
        captures.push_back(image);
        cv_.notify_all();
    }
    void decoderDidEnd(StreamDecoder::End e) override {
        std::lock_guard lock(mutex_);
        ended = true;
        end = e;
        cv_.notify_all();
    }

    template <class Pred>
    bool waitFor(Pred pred, std::chrono::milliseconds bound = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, bound, [&] { return pred(); });
    }
    bool waitEnd(std::chrono::milliseconds bound = std::chrono::seconds(20)) {
        return waitFor([&] { return ended; }, bound);
    }
    size_t pictureCount() {
        std::lock_guard lock(mutex_);
        return pictures.size();
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<SeenPicture> pictures;
    std::vector<std::string> events;
    std::vector<QImage> captures;
    PicturePtr last;
    bool ended = false;
    StreamDecoder::End end = StreamDecoder::End::Failed;
    bool startAudioResult = true;
    int audioRate = 0;
    int audioChannels = 0;
    size_t audioBytes = 0;
};
