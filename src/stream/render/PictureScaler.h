// The software view's conversion: one decoded picture scaled (by the media module's scaler)
// straight to the view's device pixels as a 32-bit RGB image, turned a quarter clockwise when the window
// shows the phone turned. The images come from a small pool: an image goes back to it when its last holder
// (the mailbox, the view's cache, a grab) lets it go, so a running stream allocates none.
//
// Threads: a PictureScaler belongs to one thread at a time (its scaler context is not shared);
// ScaleTarget is written on the main thread and read on the decoding thread; images and their
// return to the pool may cross threads.
#pragma once

#include <QImage>
#include <QSize>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "stream/decode/DecodedPicture.h"

class PictureScaleContext;

// What the view shows a picture as.
struct ImageTarget {
    QSize size;  // device pixels, as shown (after the turn)
    bool turned = false;
    qreal ratio = 1.0;  // device pixels per widget pixel
    bool operator==(const ImageTarget&) const = default;
};

// One picture converted for the view, with what it was converted for.
struct ScaledPicture {
    QImage image;  // carries the target's device pixel ratio: painted at (0, 0) it is not scaled
    ImageTarget target;
};

// The view's current target, told to the decoding side when the view resizes or turns.
class ScaleTarget {
public:
    void set(const ImageTarget& target) {
        std::lock_guard lock(mutex_);
        target_ = target;
    }
    ImageTarget get() const {
        std::lock_guard lock(mutex_);
        return target_;
    }

private:
    mutable std::mutex mutex_;
    ImageTarget target_;
};

class PictureScaler {
public:
    PictureScaler();
    ~PictureScaler();
    PictureScaler(const PictureScaler&) = delete;
    PictureScaler& operator=(const PictureScaler&) = delete;

    // The picture as the target shows it; null for an empty target or a failed conversion.
    std::shared_ptr<const ScaledPicture> convert(const AVFrame* frame, const ImageTarget& target);

    // Conversions made by every scaler of the process (tests count the work a step caused).
    static uint64_t conversions() { return conversions_; }

private:
    class Pool;
    std::shared_ptr<Pool> pool_;
    std::unique_ptr<PictureScaleContext> context_;
    QImage upright_;  // the scaled picture before its turn
    static std::atomic<uint64_t> conversions_;
};
