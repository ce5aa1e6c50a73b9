// The RGB24 conversion of one decoded picture, for screen captures.
//
// Threads: any; each call uses a scaler of its own, so a conversion never touches the scaler or the
// picture buffers of a running decode thread.
#pragma once

#include <QImage>

struct AVFrame;

namespace PictureConversion {

// The picture as an RGB24 image of its own size (a deep copy); null on failure.
QImage toRgbImage(const AVFrame* frame);

}  // namespace PictureConversion
