// The AES field GF(2^8) (polynomial x^8 + x^4 + x^3 + x + 1) and the AES S-box,
// computed at compile time; shared by the block cipher and the stream cipher's
// FSM (not installed).
#pragma once

#include <array>
#include <cstdint>

namespace qdrm_aes_field {

// Multiplication by x.
constexpr uint8_t xtime(uint8_t x) {
    return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1B : 0));
}

constexpr std::array<uint8_t, 256> makeSbox() {
    std::array<uint8_t, 256> s{}, ex{}, lg{};
    uint8_t p = 1;
    for (int i = 0; i < 255; ++i) {  // powers of the generator 3
        ex[i] = p;
        lg[p] = static_cast<uint8_t>(i);
        p = static_cast<uint8_t>(p ^ xtime(p));
    }
    for (int x = 0; x < 256; ++x) {
        // multiplicative inverse (0 maps to 0), then the affine transform
        uint8_t inv = x ? ex[(255 - lg[x]) % 255] : 0;
        uint8_t r = inv;
        for (int i = 1; i < 5; ++i) {
            r ^= static_cast<uint8_t>((inv << i) | (inv >> (8 - i)));
        }
        s[x] = static_cast<uint8_t>(r ^ 0x63);
    }
    return s;
}

inline constexpr std::array<uint8_t, 256> kSbox = makeSbox();

}  // namespace qdrm_aes_field
