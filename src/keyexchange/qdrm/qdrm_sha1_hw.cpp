// SHA-1 compression with the SHA extensions (SHA1RNDS4 / SHA1NEXTE / SHA1MSG1 /
// SHA1MSG2). Compiled for those instructions alone through target attributes;
// the caller checks QDRM_UseShaInstructions() first.
#include "keyexchange/qdrm/qdrm_sha1_hw.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#define QDRM_SHA_TARGET __attribute__((target("sha,ssse3,sse4.1")))

namespace {

// Four rounds of the given function group; e carries the next four message words
// plus the rotated E of the state four rounds back.
template <int F>
QDRM_SHA_TARGET inline __m128i rounds4(__m128i abcd, __m128i e) {
    return _mm_sha1rnds4_epu32(abcd, e, F);
}

// Next four words of the schedule from the four before them.
QDRM_SHA_TARGET inline __m128i schedule(__m128i w0, __m128i w1, __m128i w2, __m128i w3) {
    return _mm_sha1msg2_epu32(_mm_xor_si128(_mm_sha1msg1_epu32(w0, w1), w2), w3);
}

}  // namespace

QDRM_SHA_TARGET void QDRM_Sha1HwBlocks(uint32_t* state, const unsigned char* data, size_t blocks) {
    const __m128i byteSwap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
    __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
    for (; blocks; --blocks, data += 64) {
        const __m128i abcdSaved = abcd, eSaved = e0;
        __m128i w0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data)), byteSwap);
        __m128i w1 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16)), byteSwap);
        __m128i w2 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 32)), byteSwap);
        __m128i w3 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 48)), byteSwap);
        // Group g (rounds 4g .. 4g+3) takes schedule words w, with E from the state
        // that entered group g - 1.
        __m128i before = abcd;
        abcd = rounds4<0>(abcd, _mm_add_epi32(e0, w0));
#define QDRM_SHA1_GROUP(F, W)                             \
    {                                                     \
        const __m128i e = _mm_sha1nexte_epu32(before, W); \
        before = abcd;                                    \
        abcd = rounds4<F>(abcd, e);                       \
    }
#define QDRM_SHA1_NEXT(F)                           \
    {                                               \
        const __m128i w = schedule(w0, w1, w2, w3); \
        w0 = w1;                                    \
        w1 = w2;                                    \
        w2 = w3;                                    \
        w3 = w;                                     \
        QDRM_SHA1_GROUP(F, w)                       \
    }
        QDRM_SHA1_GROUP(0, w1)
        QDRM_SHA1_GROUP(0, w2)
        QDRM_SHA1_GROUP(0, w3)
        QDRM_SHA1_NEXT(0)
        QDRM_SHA1_NEXT(1)
        QDRM_SHA1_NEXT(1)
        QDRM_SHA1_NEXT(1)
        QDRM_SHA1_NEXT(1)
        QDRM_SHA1_NEXT(1)
        QDRM_SHA1_NEXT(2)
        QDRM_SHA1_NEXT(2)
        QDRM_SHA1_NEXT(2)
        QDRM_SHA1_NEXT(2)
        QDRM_SHA1_NEXT(2)
        QDRM_SHA1_NEXT(3)
        QDRM_SHA1_NEXT(3)
        QDRM_SHA1_NEXT(3)
        QDRM_SHA1_NEXT(3)
        QDRM_SHA1_NEXT(3)
#undef QDRM_SHA1_NEXT
#undef QDRM_SHA1_GROUP
        e0 = _mm_sha1nexte_epu32(before, eSaved);
        abcd = _mm_add_epi32(abcd, abcdSaved);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}

#else
void QDRM_Sha1HwBlocks(uint32_t*, const unsigned char*, size_t) {}
#endif
