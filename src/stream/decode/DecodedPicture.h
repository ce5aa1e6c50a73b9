// One decoded picture handed from a decode thread to drawing and to captures. It holds a
// reference to the decoder's picture buffers, so the decoder never reuses or frees them while
// anyone holds it, and nobody copies the planes just to pass a picture on.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "stream/decode/FFmpegHandles.h"

struct DecodedPicture {
    ffh::Frame frame;      // 8-bit 4:2:0 planes with their line strides
    int64_t sequence = 0;  // the decode step that produced it, from 0
    std::chrono::steady_clock::time_point decodedAt;

    int width() const { return frame ? frame->width : 0; }
    int height() const { return frame ? frame->height : 0; }
};

using PicturePtr = std::shared_ptr<const DecodedPicture>;
