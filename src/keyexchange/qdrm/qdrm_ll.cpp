// Lower tier of the big-number layer: word-array helpers and the fixed-window
// Montgomery exponentiation that carries the exchange's 1024-bit Diffie-Hellman.
#include <cstdlib>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "keyexchange/qdrm/qdrm_bn.h"
#include "keyexchange/qdrm/qdrm_cpu.h"
#include "keyexchange/qdrm/qdrm_util.h"

namespace {

using u128 = unsigned __int128;

uint32_t normLen(const uint32_t* w, uint32_t len) {
    while (len > 0 && w[len - 1] == 0) {
        --len;
    }
    return len;
}

}  // namespace

// ---------------------------------------------------------------- word arrays

uint32_t QDRM_DWD_Add(uint32_t* out, const uint32_t* a, uint32_t alen, const uint32_t* b, uint32_t blen) {
    uint64_t c = 0;
    uint32_t i = 0;
    for (; i < blen; ++i) {
        c += static_cast<uint64_t>(a[i]) + b[i];
        out[i] = static_cast<uint32_t>(c);
        c >>= 32;
    }
    for (; i < alen; ++i) {
        c += a[i];
        out[i] = static_cast<uint32_t>(c);
        c >>= 32;
    }
    return static_cast<uint32_t>(c);
}

uint32_t QDRM_DWD_Sub(uint32_t* out, const uint32_t* a, uint32_t alen, const uint32_t* b, uint32_t blen) {
    uint64_t borrow = 0;
    uint32_t i = 0;
    for (; i < blen; ++i) {
        uint64_t d = static_cast<uint64_t>(a[i]) - b[i] - borrow;
        out[i] = static_cast<uint32_t>(d);
        borrow = (d >> 63) & 1;
    }
    for (; i < alen; ++i) {
        uint64_t d = static_cast<uint64_t>(a[i]) - borrow;
        out[i] = static_cast<uint32_t>(d);
        borrow = (d >> 63) & 1;
    }
    return borrow ? 0xFFFFFFFFu : 0;
}

void QDRM_DWD_Mul(uint32_t* out, const uint32_t* a, uint32_t alen, const uint32_t* b, uint32_t blen) {
    memset(out, 0, (alen + blen) * sizeof(uint32_t));
    for (uint32_t j = 0; j < blen; ++j) {
        out[alen + j] = QDRM_ll_MulAdd1(out + j, a, alen, b[j]);
    }
}

uint32_t QDRM_DWD_MulSub(uint32_t* a, uint32_t alen, const uint32_t* b, uint32_t blen, uint32_t q) {
    uint64_t carry = 0, borrow = 0;
    for (uint32_t i = 0; i < alen; ++i) {
        uint64_t p = (i < blen ? static_cast<uint64_t>(b[i]) * q : 0) + carry;
        carry = p >> 32;
        uint64_t d = static_cast<uint64_t>(a[i]) - static_cast<uint32_t>(p) - borrow;
        a[i] = static_cast<uint32_t>(d);
        borrow = (d >> 63) & 1;
    }
    return (carry != 0 || borrow != 0) ? 1 : 0;
}

int QDRM_DWD_Cmp(const uint32_t* a, uint32_t alen, const uint32_t* b, uint32_t blen) {
    while (alen > blen) {
        if (a[--alen]) {
            return 1;
        }
    }
    while (blen > alen) {
        if (b[--blen]) {
            return -1;
        }
    }
    for (uint32_t i = alen; i-- > 0;) {
        if (a[i] != b[i]) {
            return a[i] > b[i] ? 1 : -1;
        }
    }
    return 0;
}

uint32_t QDRM_DWD_SHL(uint32_t* out, const uint32_t* a, uint32_t len, uint32_t n) {
    if (len == 0) {
        out[0] = 0;
        return 0;
    }
    return QDRM_ll_bit_LShift(out, a, len, n);
}

int QDRM_DWD_Div(uint32_t* q, uint32_t* r, const uint32_t* a, uint32_t alen, const uint32_t* b,
                 uint32_t blen) {
    blen = normLen(b, blen);
    if (blen == 0) {
        return QDRM_ERR_INVALID;
    }
    uint32_t qlen = alen + 1 > blen ? alen + 1 - blen : 0;
    if (q && qlen) {
        memset(q, 0, qlen * sizeof(uint32_t));
    }
    if (QDRM_DWD_Cmp(a, alen, b, blen) < 0) {
        if (r) {
            memset(r, 0, blen * sizeof(uint32_t));
            memcpy(r, a, (alen < blen ? alen : blen) * sizeof(uint32_t));
        }
        return normLen(a, alen) ? 1 : 0;
    }
    uint32_t* u = static_cast<uint32_t*>(calloc(alen + 1 + blen, sizeof(uint32_t)));
    if (!u) {
        return QDRM_ERR_MEMORY;
    }
    uint32_t* v = u + alen + 1;
    // Normalise so that the divisor's top bit is set.
    uint32_t s = 32 - QDRM_INT_num_bits(b[blen - 1]);
    u[alen] = QDRM_ll_bit_LShift(u, a, alen, s);
    QDRM_ll_bit_LShift(v, b, blen, s);
    uint32_t vtop = v[blen - 1];
    uint32_t vnext = blen > 1 ? v[blen - 2] : 0;
    for (uint32_t jj = alen + 1 - blen; jj-- > 0;) {
        // window is u[jj .. jj + blen]
        uint32_t* w = u + jj;
        uint64_t num = (static_cast<uint64_t>(w[blen]) << 32) | w[blen - 1];
        uint64_t qhat, rhat;
        if (w[blen] >= vtop) {
            qhat = 0xFFFFFFFFu;
            rhat = num - qhat * vtop;
        } else {
            qhat = num / vtop;
            rhat = num % vtop;
        }
        // Refine the estimate with the next divisor word (Knuth D3).
        while (rhat <= 0xFFFFFFFFu && blen > 1 && qhat * vnext > ((rhat << 32) | w[blen - 2])) {
            --qhat;
            rhat += vtop;
        }
        if (QDRM_DWD_MulSub(w, blen + 1, v, blen, static_cast<uint32_t>(qhat))) {
            // Went below zero: add the divisor back once, maybe twice.
            --qhat;
            uint32_t c = QDRM_DWD_Add(w, w, blen + 1, v, blen);
            if (!c) {
                --qhat;
                QDRM_DWD_Add(w, w, blen + 1, v, blen);
            }
        }
        if (q) {
            q[jj] = static_cast<uint32_t>(qhat);
        }
    }
    QDRM_ll_bit_RShift(u, u, blen + 1, s);
    bool nonzero = normLen(u, blen) != 0;
    if (r) {
        memcpy(r, u, blen * sizeof(uint32_t));
    }
    free(u);
    return nonzero ? 1 : 0;
}

int QDRM_DWD_Classical_REDC(uint32_t* a, uint32_t alen, const uint32_t* m, uint32_t mlen) {
    mlen = normLen(m, mlen);
    if (alen < mlen) {
        return QDRM_OK;
    }
    uint32_t* r = static_cast<uint32_t*>(calloc(mlen + 1, sizeof(uint32_t)));
    if (!r) {
        return QDRM_ERR_MEMORY;
    }
    int rc = QDRM_DWD_Div(nullptr, r, a, alen, m, mlen);
    if (rc >= 0) {
        memset(a, 0, alen * sizeof(uint32_t));
        memcpy(a, r, mlen * sizeof(uint32_t));
        rc = QDRM_OK;
    }
    free(r);
    return rc;
}

uint32_t QDRM_DIGIT_Gcd(uint32_t x, uint32_t y) {
    while (y) {
        uint32_t t = x % y;
        x = y;
        y = t;
    }
    return x;
}

int QDRM_INT_num_bits(uint32_t w) {
    return w ? 32 - __builtin_clz(w) : 0;
}
int QDRM_UINT32_num_bits(const uint32_t* w) {
    return QDRM_INT_num_bits(*w);
}

// ---------------------------------------------------------------- fast tier

int QDRM_ll_Cmp(const uint32_t* a, const uint32_t* b, uint32_t len) {
    for (uint32_t i = len; i-- > 0;) {
        if (a[i] != b[i]) {
            return a[i] > b[i] ? 1 : -1;
        }
    }
    return 0;
}

void QDRM_ll_Copy(uint32_t* out, const uint32_t* a, uint32_t len) {
    memmove(out, a, len * sizeof(uint32_t));
}

uint32_t QDRM_ll_Add(uint32_t* out, const uint32_t* a, const uint32_t* b, uint32_t len) {
    return QDRM_DWD_Add(out, a, len, b, len);
}

uint32_t QDRM_ll_AddCarry(uint32_t* a, uint32_t len, uint32_t w) {
    for (uint32_t i = 0; i < len && w; ++i) {
        uint64_t s = static_cast<uint64_t>(a[i]) + w;
        a[i] = static_cast<uint32_t>(s);
        w = static_cast<uint32_t>(s >> 32);
    }
    return w;
}

uint32_t QDRM_ll_Sub(uint32_t* out, const uint32_t* a, const uint32_t* b, uint32_t len) {
    return QDRM_DWD_Sub(out, a, len, b, len) ? 1 : 0;
}

uint32_t QDRM_ll_Mul1(uint32_t* out, const uint32_t* a, uint32_t len, uint32_t w) {
    uint64_t c = 0;
    for (uint32_t i = 0; i < len; ++i) {
        c += static_cast<uint64_t>(a[i]) * w;
        out[i] = static_cast<uint32_t>(c);
        c >>= 32;
    }
    return static_cast<uint32_t>(c);
}

uint32_t QDRM_ll_MulAdd1(uint32_t* out, const uint32_t* a, uint32_t len, uint32_t w) {
    uint64_t c = 0;
    for (uint32_t i = 0; i < len; ++i) {
        c += static_cast<uint64_t>(a[i]) * w + out[i];
        out[i] = static_cast<uint32_t>(c);
        c >>= 32;
    }
    return static_cast<uint32_t>(c);
}

void QDRM_ll_Mul(uint32_t* out, const uint32_t* a, uint32_t alen, const uint32_t* b, uint32_t blen) {
    QDRM_DWD_Mul(out, a, alen, b, blen);
}

void QDRM_ll_MulAdd(const uint32_t* a, uint32_t alen, const uint32_t* b, uint32_t blen, uint32_t* out) {
    for (uint32_t j = 0; j < blen; ++j) {
        uint32_t c = QDRM_ll_MulAdd1(out + j, a, alen, b[j]);
        QDRM_ll_AddCarry(out + j + alen, 1, c);
    }
}

uint32_t QDRM_ll_bit_RShift(uint32_t* out, const uint32_t* a, uint32_t len, uint32_t n) {
    if (len == 0) {
        return 0;
    }
    uint32_t lost = n ? a[0] << (32 - n) : 0;
    for (uint32_t i = 0; i < len; ++i) {
        uint32_t hi = i + 1 < len ? a[i + 1] : 0;
        out[i] = n ? (a[i] >> n) | (hi << (32 - n)) : a[i];
    }
    return lost;
}

uint32_t QDRM_ll_bit_LShift(uint32_t* out, const uint32_t* a, uint32_t len, uint32_t n) {
    if (len == 0) {
        return 0;
    }
    uint32_t top = n ? a[len - 1] >> (32 - n) : 0;
    for (uint32_t i = len; i-- > 0;) {
        uint32_t lo = i > 0 ? a[i - 1] : 0;
        out[i] = n ? (a[i] << n) | (lo >> (32 - n)) : a[i];
    }
    return top;
}

int QDRM_ll_getMSW(const uint32_t* a, uint32_t len) {
    return static_cast<int>(normLen(a, len)) - 1;
}
int QDRM_ll_getMSB(uint32_t w) {
    return w ? __builtin_clz(w) : 32;
}
int QDRM_ll_bit_getBitValue(const uint32_t* a, uint32_t pos) {
    return (a[pos / 32] >> (pos % 32)) & 1;
}

uint32_t QDRM_ll_bit_getBitsValue(const uint32_t* exp, int pos, int count) {
    uint32_t v = 0;
    for (int i = 0; i < count && pos - i >= 0; ++i) {
        v = (v << 1) | static_cast<uint32_t>(QDRM_ll_bit_getBitValue(exp, pos - i));
    }
    if (v == 0) {
        return 0;
    }
    while (!(v & 1)) {
        v >>= 1;
    }
    return (v - 1) / 2;
}

int QDRM_ll_mont_Inverse(uint32_t* out, uint32_t x) {
    uint32_t y = x;  // correct to 3 bits for odd x
    for (int i = 0; i < 5; ++i) {
        y *= 2 - x * y;
    }
    if (x * y != 1) {
        *out = 0;
        return -1;
    }
    *out = 0u - y;
    return 0;
}

int QDRM_ll_Rem(const uint32_t* a, uint32_t alenBytes, const uint32_t* m, uint32_t mwords, uint32_t* out) {
    uint32_t ml = normLen(m, mwords);
    uint32_t* r = static_cast<uint32_t*>(calloc(ml + 1, sizeof(uint32_t)));
    if (!r) {
        return QDRM_ERR_MEMORY;
    }
    int rc = QDRM_DWD_Div(nullptr, r, a, alenBytes / 4, m, ml);
    if (rc >= 0) {
        memcpy(out, r, ml * sizeof(uint32_t));
        rc = QDRM_OK;
    }
    free(r);
    return rc;
}

void QDRM_ll_mont_Rem(uint32_t* t, const uint32_t* m, uint32_t words, uint32_t mont_inv) {
    // t has 2 * words + 1 words; the result is left in t[words .. 2 * words).
    t[2 * words] = 0;
    for (uint32_t i = 0; i < words; ++i) {
        uint32_t u = t[i] * mont_inv;
        uint32_t c = QDRM_ll_MulAdd1(t + i, m, words, u);
        QDRM_ll_AddCarry(t + i + words, words + 1 - i, c);
    }
    if (t[2 * words] || QDRM_ll_Cmp(t + words, m, words) >= 0) {
        QDRM_ll_Sub(t + words, t + words, m, words);
        t[2 * words] = 0;
    }
}

void QDRM_ll_Square(const uint32_t* a, uint32_t words, uint32_t* out) {
    memset(out, 0, 2 * words * sizeof(uint32_t));
    // Cross products once, then doubled, then the diagonal squares added.
    for (uint32_t i = 0; i + 1 < words; ++i) {
        // The carry lands at index i + words, which no earlier row has written.
        out[i + words] = QDRM_ll_MulAdd1(out + 2 * i + 1, a + i + 1, words - i - 1, a[i]);
    }
    QDRM_ll_bit_LShift(out, out, 2 * words, 1);
    uint64_t c = 0;
    for (uint32_t i = 0; i < words; ++i) {
        uint64_t sq = static_cast<uint64_t>(a[i]) * a[i];
        c += static_cast<uint64_t>(out[2 * i]) + static_cast<uint32_t>(sq);
        out[2 * i] = static_cast<uint32_t>(c);
        c >>= 32;
        c += static_cast<uint64_t>(out[2 * i + 1]) + (sq >> 32);
        out[2 * i + 1] = static_cast<uint32_t>(c);
        c >>= 32;
    }
}

int QDRM_ll_mont_Mul(const uint32_t* a, const uint32_t* b, const uint32_t* m, uint32_t lenBytes,
                     uint32_t mont_inv, uint32_t* out) {
    uint32_t n = lenBytes / 4;
    uint32_t* t = static_cast<uint32_t*>(calloc(2 * n + 1, sizeof(uint32_t)));
    if (!t) {
        return QDRM_ERR_MEMORY;
    }
    QDRM_DWD_Mul(t, a, n, b, n);
    QDRM_ll_mont_Rem(t, m, n, mont_inv);
    memcpy(out, t + n, n * sizeof(uint32_t));
    free(t);
    return QDRM_OK;
}

void QDRM_ll_mont_Square(uint32_t* a, const uint32_t* m, uint32_t words, uint32_t mont_inv,
                         uint32_t* scratch) {
    QDRM_ll_Square(a, words, scratch);
    QDRM_ll_mont_Rem(scratch, m, words, mont_inv);
    memcpy(a, scratch + words, words * sizeof(uint32_t));
}

// ------------------------------------------- fixed-window exponentiation
//
// Montgomery arithmetic on 64-bit limbs in the product-scanning form: each column
// of the product and of the reduction is summed into a three-limb accumulator,
// so a limb product costs one multiplication and three additions. The
// exponentiation walks the exponent in fixed windows and reads the table of
// powers through a mask over every entry: the sequence of operations and the
// memory touched depend on the sizes of the numbers only, never on the bits of a
// (secret) exponent. Sizes of the exchange and of RSA get code for their limb
// count; other sizes take the same code with a run-time count.

namespace {

// r2:r1:r0, the running column sum.
struct Acc {
    uint64_t r0 = 0, r1 = 0, r2 = 0;
};

inline void mulAcc(Acc& a, uint64_t x, uint64_t y) {
#if defined(__x86_64__)
    // One multiplication and a three-limb carry chain; compilers spend about twice
    // the instructions on the same sum written with 128-bit integers.
    uint64_t hi;
    __asm__(
        "mulq %[y]\n\t"
        "addq %%rax, %[r0]\n\t"
        "adcq %%rdx, %[r1]\n\t"
        "adcq $0, %[r2]"
        : [r0] "+r"(a.r0), [r1] "+r"(a.r1), [r2] "+r"(a.r2), "+a"(x), "=d"(hi)
        : [y] "rm"(y)
        : "cc");
    (void)hi;
#else
    const u128 p = static_cast<u128>(x) * y;
    const u128 s = ((static_cast<u128>(a.r1) << 64) | a.r0) + p;
    a.r2 += s < p;
    a.r0 = static_cast<uint64_t>(s);
    a.r1 = static_cast<uint64_t>(s >> 64);
#endif
}

// Sum of x[i] * y[-i] for i in [0, count): one column of a product.
inline void mulAccColumn(Acc& a, const uint64_t* x, const uint64_t* y, uint32_t count) {
#pragma GCC unroll 4
    for (uint32_t i = 0; i < count; ++i) {
        mulAcc(a, x[i], *(y - i));
    }
}

inline void addAcc(Acc& a, const Acc& b) {
    const u128 x = (static_cast<u128>(b.r1) << 64) | b.r0;
    const u128 s = ((static_cast<u128>(a.r1) << 64) | a.r0) + x;
    a.r2 += b.r2 + (s < x);
    a.r0 = static_cast<uint64_t>(s);
    a.r1 = static_cast<uint64_t>(s >> 64);
}

inline void nextColumn(Acc& a) {
    a.r0 = a.r1;
    a.r1 = a.r2;
    a.r2 = 0;
}

struct MontCtx {
    const uint64_t* m;
    uint64_t minv;  // -m^-1 mod 2^64
    uint32_t n;
    uint64_t* q;  // n limbs: the reduction multiples
    uint64_t* t;  // n limbs: the unreduced result
};

// r = t - m when t (with top limb `top`) is at least m, else t; t < 2m. Branch-free.
inline void finalSubtract(uint64_t* r, const uint64_t* t, uint64_t top, const uint64_t* m, uint32_t n) {
    uint64_t borrow = 0;
    for (uint32_t j = 0; j < n; ++j) {
        const u128 d = static_cast<u128>(t[j]) - m[j] - borrow;
        r[j] = static_cast<uint64_t>(d);
        borrow = static_cast<uint64_t>(d >> 64) & 1;
    }
    const uint64_t keep = 0 - (top | (borrow ^ 1));  // all ones: take t - m
    for (uint32_t j = 0; j < n; ++j) {
        r[j] = (r[j] & keep) | (t[j] & ~keep);
    }
}

// Adds column k of the reduction (q * m) to acc; for k < n it first picks q[k].
template <uint32_t N>
inline void reduceColumn(const MontCtx& c, Acc& acc, uint32_t k) {
    const uint32_t n = N ? N : c.n;
    if (k < n) {
        mulAccColumn(acc, c.q, c.m + k, k);
        c.q[k] = acc.r0 * c.minv;
        mulAcc(acc, c.q[k], c.m[0]);  // clears the low limb
    } else {
        mulAccColumn(acc, c.q + (k - n + 1), c.m + (n - 1), 2 * n - 1 - k);
        c.t[k - n] = acc.r0;
    }
    nextColumn(acc);
}

// r = a * b / R mod m for a, b < m; r may be a or b.
template <uint32_t N>
void montMul(const MontCtx& c, uint64_t* r, const uint64_t* a, const uint64_t* b) {
    const uint32_t n = N ? N : c.n;
    Acc acc;
    for (uint32_t k = 0; k < 2 * n - 1; ++k) {
        const uint32_t lo = k < n ? 0 : k - n + 1, hi = k < n ? k : n - 1;
        mulAccColumn(acc, a + lo, b + (k - lo), hi - lo + 1);
        reduceColumn<N>(c, acc, k);
    }
    c.t[n - 1] = acc.r0;
    finalSubtract(r, c.t, acc.r1, c.m, n);
}

// r = a * a / R mod m: each cross product once, doubled, plus the square on the diagonal.
template <uint32_t N>
void montSqr(const MontCtx& c, uint64_t* r, const uint64_t* a) {
    const uint32_t n = N ? N : c.n;
    Acc acc;
    for (uint32_t k = 0; k < 2 * n - 1; ++k) {
        const uint32_t lo = k < n ? 0 : k - n + 1;
        Acc cross;
        // pairs (i, k - i) with i < k - i
        const uint32_t pairs = (k + 1) / 2 > lo ? (k + 1) / 2 - lo : 0;
        mulAccColumn(cross, a + lo, a + (k - lo), pairs);
        cross.r2 = (cross.r2 << 1) | (cross.r1 >> 63);
        cross.r1 = (cross.r1 << 1) | (cross.r0 >> 63);
        cross.r0 <<= 1;
        if (!(k & 1)) {
            mulAcc(cross, a[k / 2], a[k / 2]);
        }
        addAcc(acc, cross);
        reduceColumn<N>(c, acc, k);
    }
    c.t[n - 1] = acc.r0;
    finalSubtract(r, c.t, acc.r1, c.m, n);
}

// The same two products with every column unrolled at compile time, for the
// limb counts of 1024- and 2048-bit moduli: straight-line code with fixed
// offsets, the accumulator in registers, the reduction multiples in a local array.
#define QDRM_FORCE_INLINE inline __attribute__((always_inline))

// finalSubtract for a limb count known at compile time: one SBB chain through the limbs and a
// CMOV per limb, where the loop above carries the borrow through three dependent instructions
// a limb. It ran once per product and cost about a twentieth of one at 2048 bits. CMOV from
// memory loads whichever way the flag points, so time and accesses do not depend on t.
template <size_t N>
QDRM_FORCE_INLINE void finalSubtractFixed(uint64_t* r, const uint64_t* t, uint64_t top, const uint64_t* m) {
#if defined(__x86_64__)
    static_assert(N >= 2, "the chain starts with SUB and goes on with SBB");
    uint64_t x;
    __asm__ volatile(
        "movq (%[t]), %[x]\n\t"
        "subq (%[m]), %[x]\n\t"
        "movq %[x], (%[r])\n\t"
        ".set qdrm_j, 1\n\t"
        ".rept %c[n]-1\n\t"
        "movq qdrm_j*8(%[t]), %[x]\n\t"
        "sbbq qdrm_j*8(%[m]), %[x]\n\t"
        "movq %[x], qdrm_j*8(%[r])\n\t"
        ".set qdrm_j, qdrm_j+1\n\t"
        ".endr\n\t"
        // top - borrow: 0 when t >= m (take t - m), all ones when t < m (keep t); t < 2m rules
        // out a top limb of 1 without a borrow.
        "sbbq $0, %[top]\n\t"
        "testq %[top], %[top]\n\t"
        ".set qdrm_j, 0\n\t"
        ".rept %c[n]\n\t"
        "movq qdrm_j*8(%[r]), %[x]\n\t"
        "cmovnzq qdrm_j*8(%[t]), %[x]\n\t"
        "movq %[x], qdrm_j*8(%[r])\n\t"
        ".set qdrm_j, qdrm_j+1\n\t"
        ".endr"
        : [x] "=&r"(x), [top] "+r"(top)
        : [r] "r"(r), [t] "r"(t), [m] "r"(m), [n] "i"(N)
        : "cc", "memory");
#else
    finalSubtract(r, t, top, m, N);
#endif
}

template <size_t I, size_t Count>
QDRM_FORCE_INLINE void mulAccFixed(Acc& a, const uint64_t* x, const uint64_t* y) {
    if constexpr (I < Count) {
        mulAcc(a, x[I], *(y - I));
        mulAccFixed<I + 1, Count>(a, x, y);
    }
}

// Finishes column K: `col` holds its products, summed apart from the running
// total so that the next columns' products need not wait for the reduction
// multiple of this one.
template <size_t N, size_t K>
QDRM_FORCE_INLINE void reduceColumnFixed(Acc& acc, Acc& col, uint64_t* q, uint64_t* t, const uint64_t* m,
                                         uint64_t minv) {
    if constexpr (K < N) {
        mulAccFixed<0, K>(col, q, m + K);
        addAcc(acc, col);
        q[K] = acc.r0 * minv;
        mulAcc(acc, q[K], m[0]);
    } else {
        mulAccFixed<0, 2 * N - 1 - K>(col, q + (K - N + 1), m + (N - 1));
        addAcc(acc, col);
        t[K - N] = acc.r0;
    }
    nextColumn(acc);
}

template <size_t N, size_t K>
QDRM_FORCE_INLINE void mulColumnsFixed(Acc& acc, const uint64_t* a, const uint64_t* b, uint64_t* q,
                                       uint64_t* t, const uint64_t* m, uint64_t minv) {
    if constexpr (K < 2 * N - 1) {
        constexpr size_t lo = K < N ? 0 : K - N + 1, hi = K < N ? K : N - 1;
        Acc col;
        mulAccFixed<0, hi - lo + 1>(col, a + lo, b + (K - lo));
        reduceColumnFixed<N, K>(acc, col, q, t, m, minv);
        mulColumnsFixed<N, K + 1>(acc, a, b, q, t, m, minv);
    }
}

template <size_t N, size_t K>
QDRM_FORCE_INLINE void sqrColumnsFixed(Acc& acc, const uint64_t* a, uint64_t* q, uint64_t* t,
                                       const uint64_t* m, uint64_t minv) {
    if constexpr (K < 2 * N - 1) {
        constexpr size_t lo = K < N ? 0 : K - N + 1;
        constexpr size_t pairs = (K + 1) / 2 > lo ? (K + 1) / 2 - lo : 0;
        Acc col;
        mulAccFixed<0, pairs>(col, a + lo, a + (K - lo));
        col.r2 = (col.r2 << 1) | (col.r1 >> 63);
        col.r1 = (col.r1 << 1) | (col.r0 >> 63);
        col.r0 <<= 1;
        if constexpr (K % 2 == 0) {
            mulAcc(col, a[K / 2], a[K / 2]);
        }
        reduceColumnFixed<N, K>(acc, col, q, t, m, minv);
        sqrColumnsFixed<N, K + 1>(acc, a, q, t, m, minv);
    }
}

template <size_t N>
void montMulFixed(const MontCtx& c, uint64_t* r, const uint64_t* a, const uint64_t* b) {
    uint64_t q[N], t[N];
    Acc acc;
    mulColumnsFixed<N, 0>(acc, a, b, q, t, c.m, c.minv);
    t[N - 1] = acc.r0;
    finalSubtractFixed<N>(r, t, acc.r1, c.m);
}

template <size_t N>
void montSqrFixed(const MontCtx& c, uint64_t* r, const uint64_t* a) {
    uint64_t q[N], t[N];
    Acc acc;
    sqrColumnsFixed<N, 0>(acc, a, q, t, c.m, c.minv);
    t[N - 1] = acc.r0;
    finalSubtractFixed<N>(r, t, acc.r1, c.m);
}

#if defined(__x86_64__)
// Montgomery multiplication in the operand-scanning form on processors with MULX, ADCX and
// ADOX: a row adds a[i] * b and then q * m to the running sum, with two carry chains (CF
// for the low halves, OF for the high halves) that run side by side, so that a limb product
// costs a MULX and two additions with no carry to wait for between them. The column form
// above needs a three-limb carry per product and cannot overlap its products the same way.
// Rows run in a loop of the compiler's; each row is straight-line code for its N limbs.
//
// t holds N + 2 limbs: the sum so far, below 2m at the start and end of every row.

// Read in place of the running sum by the first row, so that the sum needs no clearing first.
alignas(64) const uint64_t kZeroLimbs[34] = {};

// t = (src + ai * b + q * m) / 2^64 with q = (src + ai * b) * minv mod 2^64, for even N; src
// is t itself, or kZeroLimbs for the first row.
template <uint32_t N>
QDRM_FORCE_INLINE void adxRow(uint64_t* t, const uint64_t* src, const uint64_t* b, uint64_t ai,
                              const uint64_t* m, uint64_t minv) {
    static_assert(N + 2 <= sizeof kZeroLimbs / sizeof kZeroLimbs[0], "the zero limbs cover the sum");
    static_assert(N >= 4 && N % 2 == 0, "the row is unrolled by two limbs");
    uint64_t lo, h0, h1;
    __asm__ volatile(
        // t += ai * b. rax stays 0: the zero to add carries with; xor also clears CF and OF.
        "movq %[ai], %%rdx\n\t"
        "xorl %%eax, %%eax\n\t"
        "movq %%rax, %[h0]\n\t"
        ".set qdrm_j, 0\n\t"
        ".rept %c[half]\n\t"
        "mulxq qdrm_j*8(%[b]), %[lo], %[h1]\n\t"
        "adcxq qdrm_j*8(%[src]), %[lo]\n\t"
        "adoxq %[h0], %[lo]\n\t"
        "movq %[lo], qdrm_j*8(%[t])\n\t"
        "mulxq qdrm_j*8+8(%[b]), %[lo], %[h0]\n\t"
        "adcxq qdrm_j*8+8(%[src]), %[lo]\n\t"
        "adoxq %[h1], %[lo]\n\t"
        "movq %[lo], qdrm_j*8+8(%[t])\n\t"
        ".set qdrm_j, qdrm_j+2\n\t"
        ".endr\n\t"
        "movq %c[n8](%[src]), %[lo]\n\t"
        "adcxq %%rax, %[lo]\n\t"
        "adoxq %[h0], %[lo]\n\t"
        "movq %[lo], %c[n8](%[t])\n\t"
        "movq %c[n8]+8(%[src]), %[lo]\n\t"
        "adcxq %%rax, %[lo]\n\t"
        "adoxq %%rax, %[lo]\n\t"
        "movq %[lo], %c[n8]+8(%[t])\n\t"
        // t = (t + q * m) / 2^64: the low limb becomes zero, every other limb moves down one.
        "movq (%[t]), %%rdx\n\t"
        "imulq %[minv], %%rdx\n\t"
        "xorl %%eax, %%eax\n\t"
        "mulxq (%[m]), %[lo], %[h1]\n\t"
        "adcxq (%[t]), %[lo]\n\t"
        ".set qdrm_j, 1\n\t"
        ".rept %c[half]-1\n\t"
        "mulxq qdrm_j*8(%[m]), %[lo], %[h0]\n\t"
        "adcxq qdrm_j*8(%[t]), %[lo]\n\t"
        "adoxq %[h1], %[lo]\n\t"
        "movq %[lo], qdrm_j*8-8(%[t])\n\t"
        "mulxq qdrm_j*8+8(%[m]), %[lo], %[h1]\n\t"
        "adcxq qdrm_j*8+8(%[t]), %[lo]\n\t"
        "adoxq %[h0], %[lo]\n\t"
        "movq %[lo], qdrm_j*8(%[t])\n\t"
        ".set qdrm_j, qdrm_j+2\n\t"
        ".endr\n\t"
        "mulxq %c[n8]-8(%[m]), %[lo], %[h0]\n\t"
        "adcxq %c[n8]-8(%[t]), %[lo]\n\t"
        "adoxq %[h1], %[lo]\n\t"
        "movq %[lo], %c[n8]-16(%[t])\n\t"
        "movq %c[n8](%[t]), %[lo]\n\t"
        "adcxq %%rax, %[lo]\n\t"
        "adoxq %[h0], %[lo]\n\t"
        "movq %[lo], %c[n8]-8(%[t])\n\t"
        "movq %c[n8]+8(%[t]), %[lo]\n\t"
        "adcxq %%rax, %[lo]\n\t"
        "adoxq %%rax, %[lo]\n\t"
        "movq %[lo], %c[n8](%[t])\n\t"
        "movq %%rax, %c[n8]+8(%[t])"
        : [lo] "=&r"(lo), [h0] "=&r"(h0), [h1] "=&r"(h1)
        : [t] "r"(t), [src] "r"(src), [b] "r"(b), [m] "r"(m), [ai] "rm"(ai), [minv] "rm"(minv),
          [half] "i"(N / 2), [n8] "i"(8 * N)
        : "rax", "rdx", "cc", "memory");
}

// Squaring: the cross products a[i] * a[j] (i < j) once, doubled, plus the squares on the
// diagonal, then the Montgomery reduction of the 2N-limb square: N(N+1)/2 limb products in the
// first part where a general product takes N^2.

// u[0 .. L) = src[0 .. L) + ai * x[0 .. L), and u[L] (not written before) = the carry-out;
// src is u itself, or kZeroLimbs for the first row.
template <uint32_t L>
QDRM_FORCE_INLINE void adxCrossRow(uint64_t* u, const uint64_t* src, const uint64_t* x, uint64_t ai) {
    uint64_t lo, h0, h1;
    __asm__ volatile(
        "movq %[ai], %%rdx\n\t"
        "xorl %%eax, %%eax\n\t"
        "movq %%rax, %[h0]\n\t"
        ".set qdrm_j, 0\n\t"
        ".rept %c[half]\n\t"
        "mulxq qdrm_j*8(%[x]), %[lo], %[h1]\n\t"
        "adcxq qdrm_j*8(%[src]), %[lo]\n\t"
        "adoxq %[h0], %[lo]\n\t"
        "movq %[lo], qdrm_j*8(%[u])\n\t"
        "mulxq qdrm_j*8+8(%[x]), %[lo], %[h0]\n\t"
        "adcxq qdrm_j*8+8(%[src]), %[lo]\n\t"
        "adoxq %[h1], %[lo]\n\t"
        "movq %[lo], qdrm_j*8+8(%[u])\n\t"
        ".set qdrm_j, qdrm_j+2\n\t"
        ".endr\n\t"
        ".if %c[odd]\n\t"
        "mulxq qdrm_j*8(%[x]), %[lo], %[h1]\n\t"
        "adcxq qdrm_j*8(%[src]), %[lo]\n\t"
        "adoxq %[h0], %[lo]\n\t"
        "movq %[lo], qdrm_j*8(%[u])\n\t"
        "movq %[h1], %[h0]\n\t"
        ".endif\n\t"
        // The row's sum fits in L + 1 limbs: this addition carries no further.
        "adcxq %%rax, %[h0]\n\t"
        "adoxq %%rax, %[h0]\n\t"
        "movq %[h0], %c[len8](%[u])"
        : [lo] "=&r"(lo), [h0] "=&r"(h0), [h1] "=&r"(h1)
        : [u] "r"(u), [src] "r"(src), [x] "r"(x), [ai] "rm"(ai), [half] "i"(L / 2), [odd] "i"(L % 2),
          [len8] "i"(8 * L)
        : "rax", "rdx", "cc", "memory");
}

template <uint32_t N, uint32_t I>
QDRM_FORCE_INLINE void adxCrossRows(uint64_t* u, const uint64_t* a) {
    if constexpr (I + 1 < N) {
        adxCrossRow<N - 1 - I>(u + 2 * I + 1, I == 0 ? kZeroLimbs : u + 2 * I + 1, a + I + 1, a[I]);
        adxCrossRows<N, I + 1>(u, a);
    }
}

// u = 2u + the squares a[i]^2 at limb 2i: the doubling on the CF chain, the squares on OF.
template <uint32_t N>
QDRM_FORCE_INLINE void adxDoubleAddSquares(uint64_t* u, const uint64_t* a) {
    uint64_t lo, hi, x0, x1;
    __asm__ volatile(
        "xorl %%eax, %%eax\n\t"
        ".set qdrm_j, 0\n\t"
        ".rept %c[n]\n\t"
        "movq qdrm_j*8(%[a]), %%rdx\n\t"
        "mulxq %%rdx, %[lo], %[hi]\n\t"
        "movq qdrm_j*16(%[u]), %[x0]\n\t"
        "movq qdrm_j*16+8(%[u]), %[x1]\n\t"
        "adcxq %[x0], %[x0]\n\t"
        "adcxq %[x1], %[x1]\n\t"
        "adoxq %[lo], %[x0]\n\t"
        "adoxq %[hi], %[x1]\n\t"
        "movq %[x0], qdrm_j*16(%[u])\n\t"
        "movq %[x1], qdrm_j*16+8(%[u])\n\t"
        ".set qdrm_j, qdrm_j+1\n\t"
        ".endr"
        : [lo] "=&r"(lo), [hi] "=&r"(hi), [x0] "=&r"(x0), [x1] "=&r"(x1)
        : [u] "r"(u), [a] "r"(a), [n] "i"(N)
        : "rax", "rdx", "cc", "memory");
}

// One step of the reduction: u[0 .. N] += q * m with q = u[0] * minv, which clears u[0]; the
// carry out of u[N] goes to `carry` (0 or 1), to be added one limb further by the next step.
template <uint32_t N>
QDRM_FORCE_INLINE void adxReduceRow(uint64_t* u, const uint64_t* m, uint64_t minv, uint64_t& carry) {
    static_assert(N >= 4 && N % 2 == 0, "the row is unrolled by two limbs");
    uint64_t lo, h0, h1;
    __asm__ volatile(
        "movq (%[u]), %%rdx\n\t"
        "imulq %[minv], %%rdx\n\t"
        "xorl %%eax, %%eax\n\t"
        "mulxq (%[m]), %[lo], %[h1]\n\t"
        "adcxq (%[u]), %[lo]\n\t"
        ".set qdrm_j, 1\n\t"
        ".rept %c[half]-1\n\t"
        "mulxq qdrm_j*8(%[m]), %[lo], %[h0]\n\t"
        "adcxq qdrm_j*8(%[u]), %[lo]\n\t"
        "adoxq %[h1], %[lo]\n\t"
        "movq %[lo], qdrm_j*8(%[u])\n\t"
        "mulxq qdrm_j*8+8(%[m]), %[lo], %[h1]\n\t"
        "adcxq qdrm_j*8+8(%[u]), %[lo]\n\t"
        "adoxq %[h0], %[lo]\n\t"
        "movq %[lo], qdrm_j*8+8(%[u])\n\t"
        ".set qdrm_j, qdrm_j+2\n\t"
        ".endr\n\t"
        "mulxq %c[n8]-8(%[m]), %[lo], %[h0]\n\t"
        "adcxq %c[n8]-8(%[u]), %[lo]\n\t"
        "adoxq %[h1], %[lo]\n\t"
        "movq %[lo], %c[n8]-8(%[u])\n\t"
        "adcxq %%rax, %[h0]\n\t"
        "adoxq %%rax, %[h0]\n\t"
        // u[N] += h0 + carry; carry = what overflows (at most 1 in all).
        "movq %[c], %[lo]\n\t"
        "xorl %k[c], %k[c]\n\t"
        "addq %[h0], %[lo]\n\t"
        "adcq $0, %[c]\n\t"
        "addq %[lo], %c[n8](%[u])\n\t"
        "adcq $0, %[c]"
        : [lo] "=&r"(lo), [h0] "=&r"(h0), [h1] "=&r"(h1), [c] "+r"(carry)
        : [u] "r"(u), [m] "r"(m), [minv] "rm"(minv), [half] "i"(N / 2), [n8] "i"(8 * N)
        : "rax", "rdx", "cc", "memory");
}

// r = a * a / R mod m for a < m; r may be a.
template <uint32_t N>
void montSqrAdx(const MontCtx& c, uint64_t* r, const uint64_t* a) {
    // Every limb the rows read was written by an earlier row, except these two.
    uint64_t u[2 * N];
    u[0] = 0;
    u[2 * N - 1] = 0;
    adxCrossRows<N, 0>(u, a);
    adxDoubleAddSquares<N>(u, a);
    uint64_t carry = 0;
    for (uint32_t i = 0; i < N; ++i) {
        adxReduceRow<N>(u + i, c.m, c.minv, carry);
    }
    finalSubtractFixed<N>(r, u + N, carry, c.m);
}

// r = a * b / R mod m for a, b < m; r may be a or b.
template <uint32_t N>
void montMulAdx(const MontCtx& c, uint64_t* r, const uint64_t* a, const uint64_t* b) {
    uint64_t t[N + 2];
    adxRow<N>(t, kZeroLimbs, b, a[0], c.m, c.minv);
    for (uint32_t i = 1; i < N; ++i) {
        adxRow<N>(t, t, b, a[i], c.m, c.minv);
    }
    finalSubtractFixed<N>(r, t, t[N], c.m);
}
#endif

// Limb counts with unrolled code.
template <uint32_t N>
constexpr bool kUnrolled = N == 16 || N == 32;

#if defined(__x86_64__)
// The scan below four limbs at a time, for processors with AVX2 (those with MULX and ADX have
// it too, and only that path calls this). Every entry is read, as below.
__attribute__((target("avx2"))) void selectEntryAvx2(uint64_t* out, const uint64_t* table, uint32_t entries,
                                                     uint32_t index, uint32_t n) {
    uint32_t j = 0;
    for (; j + 16 <= n; j += 16) {
        __m256i o0 = _mm256_setzero_si256(), o1 = o0, o2 = o0, o3 = o0;
        for (uint32_t e = 0; e < entries; ++e) {
            const __m256i mask = _mm256_set1_epi64x(static_cast<long long>(0 - (((e ^ index) - 1ull) >> 63)));
            const __m256i* row = reinterpret_cast<const __m256i*>(table + static_cast<size_t>(e) * n + j);
            o0 = _mm256_or_si256(o0, _mm256_and_si256(mask, _mm256_loadu_si256(row)));
            o1 = _mm256_or_si256(o1, _mm256_and_si256(mask, _mm256_loadu_si256(row + 1)));
            o2 = _mm256_or_si256(o2, _mm256_and_si256(mask, _mm256_loadu_si256(row + 2)));
            o3 = _mm256_or_si256(o3, _mm256_and_si256(mask, _mm256_loadu_si256(row + 3)));
        }
        __m256i* dst = reinterpret_cast<__m256i*>(out + j);
        _mm256_storeu_si256(dst, o0);
        _mm256_storeu_si256(dst + 1, o1);
        _mm256_storeu_si256(dst + 2, o2);
        _mm256_storeu_si256(dst + 3, o3);
    }
    for (; j < n; ++j) {
        uint64_t v = 0;
        for (uint32_t e = 0; e < entries; ++e) {
            const uint64_t mask = 0 - (((e ^ index) - 1ull) >> 63);
            v |= table[static_cast<size_t>(e) * n + j] & mask;
        }
        out[j] = v;
    }
}
#endif

// out = table[index] for a table of `entries` numbers of n limbs, reading every entry.
void selectEntry(uint64_t* out, const uint64_t* table, uint32_t entries, uint32_t index, uint32_t n) {
    uint32_t j = 0;
#if defined(__SSE2__)
    // Two limbs at a time: this scan runs once per window over the whole table.
    for (; j + 8 <= n; j += 8) {
        __m128i o0 = _mm_setzero_si128(), o1 = o0, o2 = o0, o3 = o0;
        for (uint32_t e = 0; e < entries; ++e) {
            const __m128i mask = _mm_set1_epi64x(static_cast<long long>(0 - (((e ^ index) - 1ull) >> 63)));
            const __m128i* row = reinterpret_cast<const __m128i*>(table + static_cast<size_t>(e) * n + j);
            o0 = _mm_or_si128(o0, _mm_and_si128(mask, _mm_loadu_si128(row)));
            o1 = _mm_or_si128(o1, _mm_and_si128(mask, _mm_loadu_si128(row + 1)));
            o2 = _mm_or_si128(o2, _mm_and_si128(mask, _mm_loadu_si128(row + 2)));
            o3 = _mm_or_si128(o3, _mm_and_si128(mask, _mm_loadu_si128(row + 3)));
        }
        __m128i* dst = reinterpret_cast<__m128i*>(out + j);
        _mm_storeu_si128(dst, o0);
        _mm_storeu_si128(dst + 1, o1);
        _mm_storeu_si128(dst + 2, o2);
        _mm_storeu_si128(dst + 3, o3);
    }
#endif
    for (; j < n; ++j) {
        uint64_t v = 0;
        for (uint32_t e = 0; e < entries; ++e) {
            const uint64_t mask = 0 - (((e ^ index) - 1ull) >> 63);  // all ones when e == index
            v |= table[static_cast<size_t>(e) * n + j] & mask;
        }
        out[j] = v;
    }
}

// `count` bits of the exponent from bit `pos` up; bits past its end read as zero.
uint32_t exponentBits(const uint32_t* exp, uint32_t words, uint32_t pos, uint32_t count) {
    uint64_t v = 0;
    const uint32_t w = pos / 32;
    if (w < words) {
        v = exp[w];
    }
    if (w + 1 < words) {
        v |= static_cast<uint64_t>(exp[w + 1]) << 32;
    }
    return static_cast<uint32_t>((v >> (pos % 32)) & ((1u << count) - 1));
}

// acc = T[1]^e in Montgomery form; T holds 2^w entries with T[0] and T[1] set.
template <uint32_t N, bool Adx>
inline void sqr(const MontCtx& c, uint64_t* r, const uint64_t* a) {
#if defined(__x86_64__)
    if constexpr (Adx) {
        montSqrAdx<N>(c, r, a);
        return;
    }
#endif
    if constexpr (kUnrolled<N>) {
        montSqrFixed<N>(c, r, a);
    } else {
        montSqr<N>(c, r, a);
    }
}

template <uint32_t N, bool Adx>
inline void mul(const MontCtx& c, uint64_t* r, const uint64_t* a, const uint64_t* b) {
#if defined(__x86_64__)
    if constexpr (Adx) {
        montMulAdx<N>(c, r, a, b);
        return;
    }
#endif
    if constexpr (kUnrolled<N>) {
        montMulFixed<N>(c, r, a, b);
    } else {
        montMul<N>(c, r, a, b);
    }
}

template <uint32_t N, bool Adx>
void fixedWindowPower(const MontCtx& c, uint64_t* acc, uint64_t* T, uint64_t* sel, const uint32_t* exp,
                      uint32_t ew, uint32_t bits, uint32_t w) {
    const uint32_t n = c.n;
    const uint32_t entries = 1u << w;
    for (uint32_t i = 2; i < entries; ++i) {
        uint64_t* ti = T + static_cast<size_t>(i) * n;
        if (i % 2 == 0) {
            sqr<N, Adx>(c, ti, T + static_cast<size_t>(i / 2) * n);
        } else {
            mul<N, Adx>(c, ti, T + static_cast<size_t>(i - 1) * n, T + n);
        }
    }
    const uint32_t windows = (bits + w - 1) / w;
    auto select = [&](uint64_t* out, uint32_t index) {
#if defined(__x86_64__)
        if constexpr (Adx) {
            selectEntryAvx2(out, T, entries, index, n);
            return;
        }
#endif
        selectEntry(out, T, entries, index, n);
    };
    select(acc, exponentBits(exp, ew, (windows - 1) * w, w));
    for (uint32_t win = windows - 1; win-- > 0;) {
        for (uint32_t s = 0; s < w; ++s) {
            sqr<N, Adx>(c, acc, acc);
        }
        select(sel, exponentBits(exp, ew, win * w, w));
        mul<N, Adx>(c, acc, acc, sel);
    }
    // Leave Montgomery form: multiply by 1.
    memset(sel, 0, n * sizeof(uint64_t));
    sel[0] = 1;
    mul<N, Adx>(c, acc, acc, sel);
}

void toLimbs(uint64_t* out, const uint32_t* w, uint32_t words, uint32_t limbs) {
    memset(out, 0, limbs * sizeof(uint64_t));
    for (uint32_t i = 0; i < words; ++i) {
        out[i / 2] |= static_cast<uint64_t>(w[i]) << (32 * (i % 2));
    }
}

}  // namespace

int QDRM_ll_ExpMod(const uint32_t* base, uint32_t baselen, const uint32_t* exp, uint32_t explen,
                   const uint32_t* mod, uint32_t modlen, uint32_t* out) {
    if (modlen < 4 || !mod) {
        return QDRM_ERR_INVALID;
    }
    const uint32_t nw = modlen / 4;
    const uint32_t ml = normLen(mod, nw);
    if (ml == 0) {
        return QDRM_ERR_INVALID;
    }
    if (!(mod[0] & 1)) {
        return QDRM_ERR_NO_INVERSE;
    }
    memset(out, 0, nw * sizeof(uint32_t));
    const uint32_t ew = normLen(exp, explen / 4);
    if (ew == 0) {
        out[0] = 1;
        if (ml == 1 && mod[0] == 1) {
            out[0] = 0;
        }
        return QDRM_OK;
    }
    // The exponent's length is public; its bits are not.
    const uint32_t L = 32 * (ew - 1) + static_cast<uint32_t>(QDRM_INT_num_bits(exp[ew - 1]));
    const uint32_t w = L > 768 ? 5 : (L > 256 ? 4 : (L > 32 ? 3 : (L > 8 ? 2 : 1)));
    const uint32_t entries = 1u << w;
    const uint32_t n = (ml + 1) / 2;  // 64-bit limbs

    // One block: modulus, table, accumulator, selected entry, q, t; then 32-bit scratch.
    const size_t limbs = static_cast<size_t>(n) * (entries + 5);
    const uint32_t bw = normLen(base, baselen / 4);
    const size_t wordsScratch = 2 * static_cast<size_t>(n) + bw + ml + 2;
    unsigned char* block = static_cast<unsigned char*>(calloc(1, limbs * 8 + wordsScratch * 4));
    if (!block) {
        return QDRM_ERR_MEMORY;
    }
    uint64_t* M = reinterpret_cast<uint64_t*>(block);
    uint64_t* T = M + n;
    uint64_t* acc = T + static_cast<size_t>(n) * entries;
    uint64_t* sel = acc + n;
    uint64_t* q = sel + n;
    uint64_t* t = q + n;
    uint32_t* w32 = reinterpret_cast<uint32_t*>(t + n);

    toLimbs(M, mod, ml, n);
    uint64_t inv = M[0];
    for (int i = 0; i < 6; ++i) {
        inv *= 2 - M[0] * inv;
    }
    const MontCtx ctx{M, 0 - inv, n, q, t};

    // T[1] = base * R mod m: the reduced base 2n words up, reduced again.
    uint32_t* shifted = w32;  // 2n + bw words
    memset(shifted, 0, (2 * n + bw) * sizeof(uint32_t));
    memcpy(shifted + 2 * n, base, bw * sizeof(uint32_t));
    uint32_t* rem = shifted + 2 * n + bw;  // ml words
    int rc = QDRM_ll_Rem(shifted, 4 * (2 * n + bw), mod, ml, rem);
    if (!rc) {
        toLimbs(T + n, rem, ml, n);
        // T[0] = R mod m, the Montgomery form of 1.
        memset(shifted, 0, (2 * n + 1) * sizeof(uint32_t));
        shifted[2 * n] = 1;
        rc = QDRM_ll_Rem(shifted, 4 * (2 * n + 1), mod, ml, rem);
    }
    if (rc) {
        free(block);
        return rc;
    }
    toLimbs(T, rem, ml, n);

    const bool adx = QDRM_UseMulxInstructions();
    switch (n) {
        case 8:
            adx ? fixedWindowPower<8, true>(ctx, acc, T, sel, exp, ew, L, w)
                : fixedWindowPower<8, false>(ctx, acc, T, sel, exp, ew, L, w);
            break;
        case 16:
            adx ? fixedWindowPower<16, true>(ctx, acc, T, sel, exp, ew, L, w)
                : fixedWindowPower<16, false>(ctx, acc, T, sel, exp, ew, L, w);
            break;
        case 24:
            adx ? fixedWindowPower<24, true>(ctx, acc, T, sel, exp, ew, L, w)
                : fixedWindowPower<24, false>(ctx, acc, T, sel, exp, ew, L, w);
            break;
        case 32:
            adx ? fixedWindowPower<32, true>(ctx, acc, T, sel, exp, ew, L, w)
                : fixedWindowPower<32, false>(ctx, acc, T, sel, exp, ew, L, w);
            break;
        default:
            fixedWindowPower<0, false>(ctx, acc, T, sel, exp, ew, L, w);
            break;
    }
    for (uint32_t i = 0; i < ml; ++i) {
        out[i] = static_cast<uint32_t>(acc[i / 2] >> (32 * (i % 2)));
    }
    QDRM_SecureZero(block, limbs * 8 + wordsScratch * 4);
    free(block);
    return QDRM_OK;
}
