// MD5 (RFC 1321) and SHA-1 (FIPS 180-2), raw tier.
#include <cstring>

#include "keyexchange/qdrm/qdrm_cpu.h"
#include "keyexchange/qdrm/qdrm_hash.h"
#include "keyexchange/qdrm/qdrm_sha1_hw.h"
#include "keyexchange/qdrm/qdrm_util.h"

const unsigned char PADDING[64] = {0x80};

namespace {

inline uint32_t rol(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

inline uint32_t le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline uint32_t be32(const unsigned char* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

const uint32_t kMd5T[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
const int kMd5S[64] = {7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
                       14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
                       4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21};

}  // namespace

void QDRM_MD5Transform(uint32_t* state, const unsigned char* block) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) {
        x[i] = le32(block + 4 * i);
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        uint32_t t = d;
        d = c;
        c = b;
        b = b + rol(a + f + kMd5T[i] + x[g], kMd5S[i]);
        a = t;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void QDRM_MD5_Init(QDRM_MD5_CTX* ctx) {
    memset(ctx, 0, sizeof(*ctx));
    ctx->state[0] = 0x67452301;
    ctx->state[1] = 0xefcdab89;
    ctx->state[2] = 0x98badcfe;
    ctx->state[3] = 0x10325476;
}

void QDRM_MD5_Update(QDRM_MD5_CTX* ctx, const unsigned char* msg, unsigned int len) {
    unsigned int index = (ctx->count[0] >> 3) & 0x3F;
    uint32_t bits = len << 3;
    ctx->count[0] += bits;
    if (ctx->count[0] < bits) {
        ctx->count[1]++;
    }
    ctx->count[1] += len >> 29;
    unsigned int partLen = 64 - index, i = 0;
    if (len >= partLen) {
        memcpy(ctx->buffer + index, msg, partLen);
        QDRM_MD5Transform(ctx->state, ctx->buffer);
        for (i = partLen; i + 63 < len; i += 64) {
            QDRM_MD5Transform(ctx->state, msg + i);
        }
        index = 0;
    }
    memcpy(ctx->buffer + index, msg + i, len - i);
}

void QDRM_MD5_Final(unsigned char* out, QDRM_MD5_CTX* ctx) {
    unsigned char bits[8];
    for (int i = 0; i < 8; ++i) {
        bits[i] = static_cast<unsigned char>(ctx->count[i / 4] >> (8 * (i % 4)));
    }
    unsigned int index = (ctx->count[0] >> 3) & 0x3F;
    unsigned int padLen = index < 56 ? 56 - index : 120 - index;
    QDRM_MD5_Update(ctx, PADDING, padLen);
    QDRM_MD5_Update(ctx, bits, 8);
    for (int i = 0; i < 16; ++i) {
        out[i] = static_cast<unsigned char>(ctx->state[i / 4] >> (8 * (i % 4)));
    }
    QDRM_SecureZero(ctx, sizeof(*ctx));
}

void QDRM_SHSTransform(uint32_t* state, const unsigned char* block) {
    uint32_t w[16];
    for (int i = 0; i < 16; ++i) {
        w[i] = be32(block + 4 * i);
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    // Fully unrolled: the five working variables change roles instead of being moved.
#define SHA1_W(i) (w[(i)&15] = rol(w[((i) + 13) & 15] ^ w[((i) + 8) & 15] ^ w[((i) + 2) & 15] ^ w[(i)&15], 1))
#define SHA1_F1(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define SHA1_F2(x, y, z) ((x) ^ (y) ^ (z))
#define SHA1_F3(x, y, z) (((x) & (y)) | ((z) & ((x) | (y))))
#define SHA1_R(v, w0, x, y, z, F, K, W)       \
    z += rol(v, 5) + F(w0, x, y) + (K) + (W); \
    w0 = rol(w0, 30);
#define SHA1_5(i, F, K, WF)                 \
    SHA1_R(a, b, c, d, e, F, K, WF(i));     \
    SHA1_R(e, a, b, c, d, F, K, WF(i + 1)); \
    SHA1_R(d, e, a, b, c, F, K, WF(i + 2)); \
    SHA1_R(c, d, e, a, b, F, K, WF(i + 3)); \
    SHA1_R(b, c, d, e, a, F, K, WF(i + 4));
#define SHA1_W0(i) w[i]
    SHA1_5(0, SHA1_F1, 0x5A827999, SHA1_W0)
    SHA1_5(5, SHA1_F1, 0x5A827999, SHA1_W0)
    SHA1_5(10, SHA1_F1, 0x5A827999, SHA1_W0)
    SHA1_R(a, b, c, d, e, SHA1_F1, 0x5A827999, w[15]);
    SHA1_R(e, a, b, c, d, SHA1_F1, 0x5A827999, SHA1_W(16));
    SHA1_R(d, e, a, b, c, SHA1_F1, 0x5A827999, SHA1_W(17));
    SHA1_R(c, d, e, a, b, SHA1_F1, 0x5A827999, SHA1_W(18));
    SHA1_R(b, c, d, e, a, SHA1_F1, 0x5A827999, SHA1_W(19));
    SHA1_5(20, SHA1_F2, 0x6ED9EBA1, SHA1_W)
    SHA1_5(25, SHA1_F2, 0x6ED9EBA1, SHA1_W)
    SHA1_5(30, SHA1_F2, 0x6ED9EBA1, SHA1_W)
    SHA1_5(35, SHA1_F2, 0x6ED9EBA1, SHA1_W)
    SHA1_5(40, SHA1_F3, 0x8F1BBCDC, SHA1_W)
    SHA1_5(45, SHA1_F3, 0x8F1BBCDC, SHA1_W)
    SHA1_5(50, SHA1_F3, 0x8F1BBCDC, SHA1_W)
    SHA1_5(55, SHA1_F3, 0x8F1BBCDC, SHA1_W)
    SHA1_5(60, SHA1_F2, 0xCA62C1D6, SHA1_W)
    SHA1_5(65, SHA1_F2, 0xCA62C1D6, SHA1_W)
    SHA1_5(70, SHA1_F2, 0xCA62C1D6, SHA1_W)
    SHA1_5(75, SHA1_F2, 0xCA62C1D6, SHA1_W)
#undef SHA1_W0
#undef SHA1_5
#undef SHA1_R
#undef SHA1_F3
#undef SHA1_F2
#undef SHA1_F1
#undef SHA1_W
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

void QDRM_SHA1_Init(QDRM_SHA1_CTX* ctx) {
    memset(ctx, 0, sizeof(*ctx));
    ctx->state[0] = 0x67452301;
    ctx->state[1] = 0xEFCDAB89;
    ctx->state[2] = 0x98BADCFE;
    ctx->state[3] = 0x10325476;
    ctx->state[4] = 0xC3D2E1F0;
    ctx->byteOrder = 0;
}

void QDRM_SHA1_Update(QDRM_SHA1_CTX* ctx, const unsigned char* msg, int len) {
    if (len <= 0) {
        return;
    }
    unsigned int ulen = static_cast<unsigned int>(len);
    unsigned int index = (ctx->count[0] >> 3) & 0x3F;
    uint32_t bits = ulen << 3;
    ctx->count[0] += bits;
    if (ctx->count[0] < bits) {
        ctx->count[1]++;
    }
    ctx->count[1] += ulen >> 29;
    unsigned int partLen = 64 - index, i = 0;
    if (ulen >= partLen) {
        memcpy(ctx->buffer + index, msg, partLen);
        if (QDRM_UseShaInstructions()) {
            QDRM_Sha1HwBlocks(ctx->state, ctx->buffer, 1);
            const unsigned int blocks = (ulen - partLen) / 64;
            QDRM_Sha1HwBlocks(ctx->state, msg + partLen, blocks);
            i = partLen + 64 * blocks;
        } else {
            QDRM_SHSTransform(ctx->state, ctx->buffer);
            for (i = partLen; i + 63 < ulen; i += 64) {
                QDRM_SHSTransform(ctx->state, msg + i);
            }
        }
        index = 0;
    }
    memcpy(ctx->buffer + index, msg + i, ulen - i);
}

void QDRM_SHA1_Final(unsigned char* out, QDRM_SHA1_CTX* ctx) {
    unsigned char bits[8];
    ConvertUint32ToUint8(ctx->count[1], bits);
    ConvertUint32ToUint8(ctx->count[0], bits + 4);
    unsigned int index = (ctx->count[0] >> 3) & 0x3F;
    unsigned int padLen = index < 56 ? 56 - index : 120 - index;
    QDRM_SHA1_Update(ctx, PADDING, static_cast<int>(padLen));
    QDRM_SHA1_Update(ctx, bits, 8);
    for (int i = 0; i < 5; ++i) {
        ConvertUint32ToUint8(ctx->state[i], out + 4 * i);
    }
    QDRM_SecureZero(ctx, sizeof(*ctx));
}

void QDRM_endianTest(uint32_t* flag) {
    *flag = 0;
}
