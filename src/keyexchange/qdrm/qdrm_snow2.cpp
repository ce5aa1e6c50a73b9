// SNOW 2.0 stream cipher (Ekdahl and Johansson): a 16-word LFSR over GF(2^32) and
// a two-register FSM whose S-box is the AES round function on one column. The
// tables are derived at compile time from the field definitions.
#include <array>
#include <cstring>

#include "keyexchange/qdrm/qdrm_aes_field.h"
#include "keyexchange/qdrm/qdrm_cipher.h"
#include "keyexchange/qdrm/qdrm_util.h"

namespace {

// GF(2^8) for the LFSR: beta is a root of x^8 + x^7 + x^5 + x^3 + 1.
constexpr uint8_t betaMulX(uint8_t v) {
    return static_cast<uint8_t>((v << 1) ^ ((v & 0x80) ? 0xA9 : 0));
}

constexpr uint8_t betaMul(uint8_t a, uint8_t b) {
    uint8_t r = 0;
    while (b) {
        if (b & 1) {
            r ^= a;
        }
        a = betaMulX(a);
        b >>= 1;
    }
    return r;
}

constexpr uint8_t betaPow(int e) {
    uint8_t r = 1;
    for (int i = 0; i < e; ++i) {
        r = betaMulX(r);
    }
    return r;
}

constexpr std::array<uint32_t, 256> makeMul(int e3, int e2, int e1, int e0) {
    std::array<uint32_t, 256> t{};
    const uint8_t b3 = betaPow(e3), b2 = betaPow(e2), b1 = betaPow(e1), b0 = betaPow(e0);
    for (int c = 0; c < 256; ++c) {
        auto u = static_cast<uint8_t>(c);
        t[c] = (static_cast<uint32_t>(betaMul(u, b3)) << 24) | (static_cast<uint32_t>(betaMul(u, b2)) << 16) |
               (static_cast<uint32_t>(betaMul(u, b1)) << 8) | betaMul(u, b0);
    }
    return t;
}

// alpha * w = (w << 8) ^ SNOW2_MUL_a[w >> 24]; alpha^-1 * w = (w >> 8) ^ SNOW2_MUL_ainverse[w & 0xff].
constexpr auto SNOW2_MUL_a = makeMul(23, 245, 48, 239);
constexpr auto SNOW2_MUL_ainverse = makeMul(16, 39, 6, 64);

// The AES S-box and MixColumn.
using qdrm_aes_field::kSbox;
using qdrm_aes_field::xtime;

// Contribution of input byte `pos` (0 = least significant) to S(w); output bytes
// are listed least significant first.
constexpr std::array<uint32_t, 256> makeT(int pos) {
    std::array<uint32_t, 256> t{};
    // Column of MixColumn for each input position: multipliers of r0..r3.
    const int m[4][4] = {{2, 1, 1, 3}, {3, 2, 1, 1}, {1, 3, 2, 1}, {1, 1, 3, 2}};
    for (int x = 0; x < 256; ++x) {
        uint8_t s = kSbox[x];
        uint32_t w = 0;
        for (int r = 0; r < 4; ++r) {
            uint8_t v = m[pos][r] == 1 ? s : (m[pos][r] == 2 ? xtime(s) : static_cast<uint8_t>(xtime(s) ^ s));
            w |= static_cast<uint32_t>(v) << (8 * r);
        }
        t[x] = w;
    }
    return t;
}

constexpr auto SNOW2_T0 = makeT(0);
constexpr auto SNOW2_T1 = makeT(1);
constexpr auto SNOW2_T2 = makeT(2);
constexpr auto SNOW2_T3 = makeT(3);

inline uint32_t mulA(uint32_t w) {
    return (w << 8) ^ SNOW2_MUL_a[w >> 24];
}
inline uint32_t mulAinv(uint32_t w) {
    return (w >> 8) ^ SNOW2_MUL_ainverse[w & 0xff];
}
inline uint32_t sbox(uint32_t w) {
    return SNOW2_T0[w & 0xff] ^ SNOW2_T1[(w >> 8) & 0xff] ^ SNOW2_T2[(w >> 16) & 0xff] ^ SNOW2_T3[w >> 24];
}

// One clock; in initialisation mode the FSM output is fed back into the LFSR.
void clock(QDRM_SNOW2_CTX* c, bool init) {
    uint32_t* s = c->s;
    uint32_t fb = mulA(s[0]) ^ s[2] ^ mulAinv(s[11]);
    if (init) {
        fb ^= (c->R1 + s[15]) ^ c->R2;
    }
    uint32_t r1 = c->R2 + s[5];
    c->R2 = sbox(c->R1);
    c->R1 = r1;
    memmove(s, s + 1, 15 * sizeof(uint32_t));
    s[15] = fb;
}

inline uint32_t be32(const unsigned char* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

}  // namespace

void QDRM_SNOW2_Setup(QDRM_SNOW2_CTX* ctx, const unsigned char* key, unsigned int keylen,
                      const unsigned char* iv) {
    uint32_t* s = ctx->s;
    // Words are read most significant first: key word 0 is k3 (or k7), IV word 0 is IV3.
    if (keylen == 16) {
        uint32_t k3 = be32(key), k2 = be32(key + 4), k1 = be32(key + 8), k0 = be32(key + 12);
        const uint32_t k[4] = {k0, k1, k2, k3};
        for (int i = 0; i < 4; ++i) {
            s[12 + i] = k[i];
            s[8 + i] = ~k[i];
            s[4 + i] = k[i];
            s[i] = ~k[i];
        }
    } else {
        for (int i = 0; i < 8; ++i) {
            uint32_t ki = be32(key + 4 * (7 - i));
            s[8 + i] = ki;
            s[i] = ~ki;
        }
    }
    uint32_t iv3 = be32(iv), iv2 = be32(iv + 4), iv1 = be32(iv + 8), iv0 = be32(iv + 12);
    s[15] ^= iv0;
    s[12] ^= iv1;
    s[10] ^= iv2;
    s[9] ^= iv3;
    ctx->R1 = 0;
    ctx->R2 = 0;
    ctx->byteOrder = 0;
    for (int i = 0; i < 32; ++i) {
        clock(ctx, true);
    }
}

uint32_t QDRM_SNOW2_getKeyStream(QDRM_SNOW2_CTX* ctx) {
    clock(ctx, false);
    return ((ctx->R1 + ctx->s[15]) ^ ctx->R2) ^ ctx->s[0];
}

void QDRM_SNOW2_getKeyStream64(QDRM_SNOW2_CTX* ctx, uint32_t* out16) {
    for (int i = 0; i < 16; ++i) {
        out16[i] = QDRM_SNOW2_getKeyStream(ctx);
    }
}

int QDRM_SNOW2_init(CryptoCoreContainer* crt, int, int, const unsigned char* key, unsigned int keylen,
                    const unsigned char* iv) {
    if (!crt || !crt->ctx || !*crt->ctx || !key || !iv) {
        return QDRM_ERR_NULL;
    }
    if (keylen != 16 && keylen != 32) {
        return QDRM_ERR_INVALID;
    }
    QDRM_SNOW2_Setup(static_cast<QDRM_SNOW2_CTX*>(*crt->ctx), key, keylen, iv);
    return QDRM_OK;
}

int QDRM_SNOW2_process(CryptoCoreContainer* crt, const unsigned char* in, unsigned int len,
                       unsigned char* out, unsigned int* outlen) {
    if (!crt || !crt->ctx || !*crt->ctx || !in || !out) {
        return QDRM_ERR_NULL;
    }
    if (len % 4) {
        return QDRM_ERR_INVALID;
    }
    auto* c = static_cast<QDRM_SNOW2_CTX*>(*crt->ctx);
    auto apply = [&](uint32_t ks, unsigned int off) {
        for (int b = 0; b < 4; ++b) {
            out[off + b] = in[off + b] ^ static_cast<unsigned char>(ks >> (24 - 8 * b));
        }
    };
    unsigned int off = 0;
    uint32_t block[16];
    while (len - off >= 64) {
        QDRM_SNOW2_getKeyStream64(c, block);
        for (int i = 0; i < 16; ++i) {
            apply(block[i], off + 4 * i);
        }
        off += 64;
    }
    while (off < len) {
        apply(QDRM_SNOW2_getKeyStream(c), off);
        off += 4;
    }
    QDRM_SecureZero(block, sizeof(block));
    if (outlen) {
        *outlen = len;
    }
    return QDRM_OK;
}
