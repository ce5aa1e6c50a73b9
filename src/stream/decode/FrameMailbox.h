// The one-slot mailbox between a decode thread and drawing: a newer picture replaces one that
// was not drawn yet, and the replaced picture is counted as skipped. Drawing therefore always
// shows the newest picture and never falls behind the stream.
//
// Threads: put() from the decode thread, take() from the drawing side; both under the lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "stream/decode/DecodedPicture.h"

struct ScaledPicture;

// A picture on its way to the screen, with the image the decoding side made of it where the view
// paints images (null where the view draws the planes itself).
struct ShownPicture {
    PicturePtr picture;
    std::shared_ptr<const ScaledPicture> image;
};

class FrameMailbox {
public:
    // Leaves `picture` in the slot. True when the slot was empty, that is when the drawing side
    // has to be told; a replaced picture counts as skipped.
    bool put(ShownPicture picture);
    // Empties the slot; a null picture when nothing is waiting.
    ShownPicture take();
    void clear();

    uint64_t skipped() const { return skipped_; }
    uint64_t delivered() const { return delivered_; }

private:
    std::mutex mutex_;
    ShownPicture slot_;
    std::atomic<uint64_t> skipped_{0};
    std::atomic<uint64_t> delivered_{0};
};
