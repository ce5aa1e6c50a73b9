// The simulated phone's test picture: eight colour bars, a bar that moves with time, and the
// frame counter written as 16 black or white blocks across the top band (most significant bit
// first), so that a decoded picture tells which frame it is.
#pragma once

#include <cstdint>

namespace phonesim::wfd {

inline constexpr int kCounterBits = 16;
inline constexpr int kCounterBandHeight = 32;

// Fills planar YUV 4:2:0 planes of a width x height picture (even sizes).
void fillTestPattern(uint8_t* y, int yStride, uint8_t* u, int uStride, uint8_t* v, int vStride, int width,
                     int height, int frameIndex);

// Reads the frame counter back from a luma plane (the centre of each block, threshold 128).
int readFrameCounter(const uint8_t* y, int yStride, int width);

}  // namespace phonesim::wfd
