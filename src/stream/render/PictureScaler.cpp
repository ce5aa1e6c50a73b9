#include "stream/render/PictureScaler.h"

#include <algorithm>
#include <vector>

#include "stream/decode/StreamCodecs.h"

std::atomic<uint64_t> PictureScaler::conversions_{0};

// Free images of the size last asked for. Images of another size are dropped as they come back,
// so a resize frees the old ones.
class PictureScaler::Pool : public std::enable_shared_from_this<PictureScaler::Pool> {
public:
    std::shared_ptr<ScaledPicture> acquire(QSize size) {
        ScaledPicture picture;
        {
            std::lock_guard lock(mutex_);
            if (size != size_) {
                size_ = size;
                free_.clear();
            }
            if (!free_.empty()) {
                picture = std::move(free_.back());
                free_.pop_back();
            }
        }
        if (picture.image.isNull()) {
            picture.image = QImage(size, QImage::Format_RGB32);
            if (picture.image.isNull()) {
                return nullptr;
            }
        }
        std::weak_ptr<Pool> pool = weak_from_this();
        return std::shared_ptr<ScaledPicture>(new ScaledPicture(std::move(picture)),
                                              [pool](ScaledPicture* done) {
                                                  if (auto owner = pool.lock()) {
                                                      owner->giveBack(std::move(*done));
                                                  }
                                                  delete done;
                                              });
    }

private:
    // The mailbox, the view's cache and the one being written; one more for a grab in hand.
    static constexpr size_t kKept = 4;

    void giveBack(ScaledPicture picture) {
        std::lock_guard lock(mutex_);
        if (picture.image.size() == size_ && free_.size() < kKept) {
            free_.push_back(std::move(picture));
        }
    }

    std::mutex mutex_;
    QSize size_;
    std::vector<ScaledPicture> free_;
};

PictureScaler::PictureScaler() : pool_(std::make_shared<Pool>()) {}

PictureScaler::~PictureScaler() = default;

namespace {

// Turns `src` a quarter clockwise into `dst` (dst is src's height wide and its width high): the
// source's top-left corner goes to the top right. Done in tiles, so that the column-wise reads of
// the source stay in the cache.
void turnClockwise(const QImage& src, QImage& dst) {
    constexpr int kTile = 32;
    const int w = dst.width(), h = dst.height();
    const auto* in = reinterpret_cast<const uint32_t*>(src.constBits());
    const qsizetype inStride = src.bytesPerLine() / 4;
    auto* out = reinterpret_cast<uint32_t*>(dst.bits());
    const qsizetype outStride = dst.bytesPerLine() / 4;
    for (int ty = 0; ty < h; ty += kTile) {
        for (int tx = 0; tx < w; tx += kTile) {
            const int yEnd = std::min(ty + kTile, h), xEnd = std::min(tx + kTile, w);
            for (int y = ty; y < yEnd; ++y) {
                uint32_t* row = out + y * outStride;
                for (int x = tx; x < xEnd; ++x) {
                    row[x] = in[qsizetype(w - 1 - x) * inStride + y];
                }
            }
        }
    }
}

}  // namespace

std::shared_ptr<const ScaledPicture> PictureScaler::convert(const AVFrame* frame, const ImageTarget& target) {
    if (!frame || frame->width <= 0 || frame->height <= 0 || target.size.isEmpty()) {
        return nullptr;
    }
    const QSize scaled = target.turned ? target.size.transposed() : target.size;
    if (!context_) {
        // A picture comes from the loaded decoders, so the module is there by now.
        StreamCodecs* codecs = StreamCodecs::get();
        context_ = codecs ? codecs->createScaler() : nullptr;
        if (!context_) {
            return nullptr;
        }
    }
    std::shared_ptr<ScaledPicture> picture = pool_->acquire(target.size);
    if (!picture) {
        return nullptr;
    }
    QImage* into = &picture->image;
    if (target.turned) {
        if (upright_.size() != scaled) {
            upright_ = QImage(scaled, QImage::Format_RGB32);
        }
        into = &upright_;
    }
    if (!context_->scale(frame, *into)) {
        return nullptr;
    }
    if (target.turned) {
        turnClockwise(upright_, picture->image);
    }
    picture->image.setDevicePixelRatio(target.ratio);
    picture->target = target;
    ++conversions_;
    return picture;
}
