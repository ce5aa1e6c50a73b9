// One decoded picture handed from a decode thread to drawing and to captures. It holds a
// reference to the decoder's picture buffers, so the decoder never reuses or frees them while
// anyone holds it, and nobody copies the planes just to pass a picture on.
//
// Only the fields of the picture are read here; whoever makes one (the media module's decoder,
// or a test) gives the call that frees it, so nothing but the media module calls FFmpeg.
#pragma once

extern "C" {
#include <libavutil/frame.h>
}

#include <chrono>
#include <cstdint>
#include <memory>

using PictureFrame = std::unique_ptr<AVFrame, void (*)(AVFrame*)>;

struct DecodedPicture {
    explicit DecodedPicture(PictureFrame picture) : frame(std::move(picture)) {}

    PictureFrame frame;    // 8-bit 4:2:0 planes with their line strides
    int64_t sequence = 0;  // the decode step that produced it, from 0
    std::chrono::steady_clock::time_point decodedAt;

    int width() const { return frame ? frame->width : 0; }
    int height() const { return frame ? frame->height : 0; }
};

using PicturePtr = std::shared_ptr<const DecodedPicture>;
