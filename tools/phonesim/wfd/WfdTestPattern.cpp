#include "phonesim/wfd/WfdTestPattern.h"

#include <cstring>

namespace phonesim::wfd {

namespace {
// BT.601 limited-range colour bars: white, yellow, cyan, green, magenta, red, blue, black.
constexpr uint8_t kBarY[8] = {235, 210, 170, 145, 106, 81, 41, 16};
constexpr uint8_t kBarU[8] = {128, 16, 166, 54, 202, 90, 240, 128};
constexpr uint8_t kBarV[8] = {128, 146, 16, 34, 222, 240, 110, 128};
}  // namespace

void fillTestPattern(uint8_t* y, int yStride, uint8_t* u, int uStride, uint8_t* v, int vStride, int width,
                     int height, int frameIndex) {
    const int moving = (frameIndex * 8) % width;
    for (int row = 0; row < height; ++row) {
        uint8_t* line = y + row * yStride;
        if (row < kCounterBandHeight) {
            const int blockWidth = width / kCounterBits;
            for (int x = 0; x < width; ++x) {
                const int bit = x / blockWidth;
                const bool on = bit < kCounterBits && ((frameIndex >> (kCounterBits - 1 - bit)) & 1) != 0;
                line[x] = on ? 235 : 16;
            }
            continue;
        }
        for (int x = 0; x < width; ++x) {
            line[x] = kBarY[x * 8 / width];
        }
        if (row > height * 3 / 4) {
            std::memset(line + moving, 235, size_t(width - moving < 8 ? width - moving : 8));
        }
    }
    for (int row = 0; row < height / 2; ++row) {
        uint8_t* lu = u + row * uStride;
        uint8_t* lv = v + row * vStride;
        for (int x = 0; x < width / 2; ++x) {
            const bool band = row * 2 < kCounterBandHeight;
            const int bar = x * 2 * 8 / width;
            lu[x] = band ? 128 : kBarU[bar];
            lv[x] = band ? 128 : kBarV[bar];
        }
    }
}

int readFrameCounter(const uint8_t* y, int yStride, int width) {
    const int blockWidth = width / kCounterBits;
    const uint8_t* line = y + (kCounterBandHeight / 2) * yStride;
    int value = 0;
    for (int bit = 0; bit < kCounterBits; ++bit) {
        value = (value << 1) | (line[bit * blockWidth + blockWidth / 2] >= 128 ? 1 : 0);
    }
    return value;
}

}  // namespace phonesim::wfd
