// The module's picture conversions with libswscale: the RGB24 copy of a capture, and the view's
// scaler context (32-bit RGB at the image's own size).
#pragma once

#include <QImage>

#include "media/FFmpegHandles.h"
#include "stream/decode/StreamCodecs.h"

namespace FFmpegPictures {

// Any thread: a scaler of its own per call, so a conversion never touches the scaler or the
// picture buffers of a running decode thread.
QImage toRgbImage(const AVFrame* frame);

class ScaleContext : public PictureScaleContext {
public:
    bool scale(const AVFrame* frame, QImage& into) override;

private:
    ffh::Sws sws_;
};

}  // namespace FFmpegPictures
