// AES with the AES-NI instructions. Only these functions are compiled for the
// instructions (target attributes), so the rest of the library runs on any x86-64
// CPU; the callers check for them at run time first. Independent blocks (ECB both
// ways, CBC decryption) go through eight at a time to keep the AES unit busy; CBC
// encryption chains and runs one block after the other.
#include "keyexchange/qdrm/qdrm_aes_hw.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#define QDRM_AES_TARGET __attribute__((target("aes,ssse3,sse4.1")))

namespace {

constexpr int kLanes = 8;

// The portable schedule holds each round key as four big-endian words; the
// instructions want the key bytes in their natural order.
struct RoundKeys {
    __m128i k[15];
};

QDRM_AES_TARGET inline RoundKeys loadKeys(const uint32_t* rk, int Nr) {
    const __m128i swap = _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
    RoundKeys keys;
    for (int i = 0; i <= Nr; ++i) {
        keys.k[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rk + 4 * i)), swap);
    }
    return keys;
}

QDRM_AES_TARGET inline __m128i load(const unsigned char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

QDRM_AES_TARGET inline void store(unsigned char* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

QDRM_AES_TARGET inline __m128i encryptOne(const RoundKeys& keys, int Nr, __m128i b) {
    b = _mm_xor_si128(b, keys.k[0]);
    for (int r = 1; r < Nr; ++r) {
        b = _mm_aesenc_si128(b, keys.k[r]);
    }
    return _mm_aesenclast_si128(b, keys.k[Nr]);
}

QDRM_AES_TARGET inline __m128i decryptOne(const RoundKeys& keys, int Nr, __m128i b) {
    b = _mm_xor_si128(b, keys.k[0]);
    for (int r = 1; r < Nr; ++r) {
        b = _mm_aesdec_si128(b, keys.k[r]);
    }
    return _mm_aesdeclast_si128(b, keys.k[Nr]);
}

// Eight blocks through all rounds side by side.
template <bool Dec>
QDRM_AES_TARGET __attribute__((always_inline)) inline void eight(const RoundKeys& keys, int Nr, __m128i* b) {
#pragma GCC unroll 8
    for (int j = 0; j < kLanes; ++j) {
        b[j] = _mm_xor_si128(b[j], keys.k[0]);
    }
    for (int r = 1; r < Nr; ++r) {
        const __m128i k = keys.k[r];
#pragma GCC unroll 8
        for (int j = 0; j < kLanes; ++j) {
            b[j] = Dec ? _mm_aesdec_si128(b[j], k) : _mm_aesenc_si128(b[j], k);
        }
    }
    const __m128i k = keys.k[Nr];
#pragma GCC unroll 8
    for (int j = 0; j < kLanes; ++j) {
        b[j] = Dec ? _mm_aesdeclast_si128(b[j], k) : _mm_aesenclast_si128(b[j], k);
    }
}

template <bool Dec>
QDRM_AES_TARGET void ecb(const uint32_t* rk, int Nr, const unsigned char* in, unsigned char* out,
                         size_t blocks) {
    const RoundKeys keys = loadKeys(rk, Nr);
    __m128i b[kLanes];
    for (; blocks >= kLanes; blocks -= kLanes, in += 16 * kLanes, out += 16 * kLanes) {
#pragma GCC unroll 8
        for (int j = 0; j < kLanes; ++j) {
            b[j] = load(in + 16 * j);
        }
        eight<Dec>(keys, Nr, b);
#pragma GCC unroll 8
        for (int j = 0; j < kLanes; ++j) {
            store(out + 16 * j, b[j]);
        }
    }
    for (; blocks; --blocks, in += 16, out += 16) {
        store(out, Dec ? decryptOne(keys, Nr, load(in)) : encryptOne(keys, Nr, load(in)));
    }
}

}  // namespace

void QDRM_AesHwEcbEncrypt(const uint32_t* rk, int Nr, const unsigned char* in, unsigned char* out,
                          size_t blocks) {
    ecb<false>(rk, Nr, in, out, blocks);
}

void QDRM_AesHwEcbDecrypt(const uint32_t* rk, int Nr, const unsigned char* in, unsigned char* out,
                          size_t blocks) {
    ecb<true>(rk, Nr, in, out, blocks);
}

QDRM_AES_TARGET void QDRM_AesHwCbcEncrypt(const uint32_t* rk, int Nr, const unsigned char* in,
                                          unsigned char* out, size_t blocks, unsigned char* iv) {
    const RoundKeys keys = loadKeys(rk, Nr);
    __m128i chain = load(iv);
    for (; blocks; --blocks, in += 16, out += 16) {
        chain = encryptOne(keys, Nr, _mm_xor_si128(chain, load(in)));
        store(out, chain);
    }
    store(iv, chain);
}

QDRM_AES_TARGET void QDRM_AesHwCbcDecrypt(const uint32_t* rk, int Nr, const unsigned char* in,
                                          unsigned char* out, size_t blocks, unsigned char* iv) {
    const RoundKeys keys = loadKeys(rk, Nr);
    __m128i chain = load(iv);
    __m128i c[kLanes], b[kLanes];
    // in and out may be the same buffer: each group's ciphertext is read before it is overwritten.
    for (; blocks >= kLanes; blocks -= kLanes, in += 16 * kLanes, out += 16 * kLanes) {
#pragma GCC unroll 8
        for (int j = 0; j < kLanes; ++j) {
            c[j] = b[j] = load(in + 16 * j);
        }
        eight<true>(keys, Nr, b);
        store(out, _mm_xor_si128(b[0], chain));
#pragma GCC unroll 8
        for (int j = 1; j < kLanes; ++j) {
            store(out + 16 * j, _mm_xor_si128(b[j], c[j - 1]));
        }
        chain = c[kLanes - 1];
    }
    for (; blocks; --blocks, in += 16, out += 16) {
        const __m128i ct = load(in);
        store(out, _mm_xor_si128(decryptOne(keys, Nr, ct), chain));
        chain = ct;
    }
    store(iv, chain);
}

#else
// Other processors never take this path (QDRM_UseAesInstructions() is false).
void QDRM_AesHwEcbEncrypt(const uint32_t*, int, const unsigned char*, unsigned char*, size_t) {}
void QDRM_AesHwEcbDecrypt(const uint32_t*, int, const unsigned char*, unsigned char*, size_t) {}
void QDRM_AesHwCbcEncrypt(const uint32_t*, int, const unsigned char*, unsigned char*, size_t,
                          unsigned char*) {}
void QDRM_AesHwCbcDecrypt(const uint32_t*, int, const unsigned char*, unsigned char*, size_t,
                          unsigned char*) {}
#endif
