// Lower tier of the big-number layer: word-array helpers and the sliding-window
// Montgomery exponentiation that carries the exchange's 1024-bit Diffie-Hellman.
#include <cstdlib>
#include <cstring>

#include "keyexchange/qdrm/qdrm_bn.h"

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

// ------------------------------------------------ sliding-window exponentiation
//
// The exponentiation works on 64-bit limbs internally (two words each): the same
// Montgomery method with half as many limb products, which is what keeps the
// exchange's 1024-bit exponentiations cheap on 64-bit hosts.

namespace {

struct Mont64 {
    const uint64_t* m;
    uint64_t minv;  // -m^-1 mod 2^64
    uint32_t n;
    uint64_t* t;  // 2n + 1 limbs (at least n + 2)
};

void montMul64(const Mont64& ctx, uint64_t* r, const uint64_t* a, const uint64_t* b) {
    const uint32_t n = ctx.n;
    uint64_t* t = ctx.t;
    memset(t, 0, (n + 2) * sizeof(uint64_t));
    for (uint32_t i = 0; i < n; ++i) {
        u128 c = 0;
        const uint64_t bi = b[i];
        for (uint32_t j = 0; j < n; ++j) {
            c += static_cast<u128>(a[j]) * bi + t[j];
            t[j] = static_cast<uint64_t>(c);
            c >>= 64;
        }
        c += t[n];
        t[n] = static_cast<uint64_t>(c);
        t[n + 1] = static_cast<uint64_t>(c >> 64);
        const uint64_t mi = t[0] * ctx.minv;
        c = static_cast<u128>(mi) * ctx.m[0] + t[0];
        c >>= 64;
        for (uint32_t j = 1; j < n; ++j) {
            c += static_cast<u128>(mi) * ctx.m[j] + t[j];
            t[j - 1] = static_cast<uint64_t>(c);
            c >>= 64;
        }
        c += t[n];
        t[n - 1] = static_cast<uint64_t>(c);
        t[n] = t[n + 1] + static_cast<uint64_t>(c >> 64);
    }
    // Final subtraction when t >= m.
    bool ge = t[n] != 0;
    if (!ge) {
        ge = true;
        for (uint32_t j = n; j-- > 0;) {
            if (t[j] != ctx.m[j]) {
                ge = t[j] > ctx.m[j];
                break;
            }
        }
    }
    if (ge) {
        uint64_t borrow = 0;
        for (uint32_t j = 0; j < n; ++j) {
            u128 d = static_cast<u128>(t[j]) - ctx.m[j] - borrow;
            r[j] = static_cast<uint64_t>(d);
            borrow = static_cast<uint64_t>(d >> 64) & 1;
        }
    } else {
        memcpy(r, t, n * sizeof(uint64_t));
    }
}

// Montgomery squaring: the cross products are computed once and doubled, then the
// 2n-limb square is reduced. About a quarter fewer limb products than montMul64.
void montSqr64(const Mont64& ctx, uint64_t* r, const uint64_t* a) {
    const uint32_t n = ctx.n;
    uint64_t* t = ctx.t;  // 2n + 1 limbs
    memset(t, 0, (2 * n + 1) * sizeof(uint64_t));
    for (uint32_t i = 0; i + 1 < n; ++i) {
        u128 c = 0;
        const uint64_t ai = a[i];
        for (uint32_t j = i + 1; j < n; ++j) {
            c += static_cast<u128>(ai) * a[j] + t[i + j];
            t[i + j] = static_cast<uint64_t>(c);
            c >>= 64;
        }
        t[i + n] = static_cast<uint64_t>(c);
    }
    // Double the cross products.
    uint64_t top = 0;
    for (uint32_t i = 0; i < 2 * n; ++i) {
        uint64_t v = t[i];
        t[i] = (v << 1) | top;
        top = v >> 63;
    }
    // Add the squares on the diagonal.
    u128 c = 0;
    for (uint32_t i = 0; i < n; ++i) {
        u128 sq = static_cast<u128>(a[i]) * a[i];
        c += static_cast<u128>(t[2 * i]) + static_cast<uint64_t>(sq);
        t[2 * i] = static_cast<uint64_t>(c);
        c >>= 64;
        c += static_cast<u128>(t[2 * i + 1]) + static_cast<uint64_t>(sq >> 64);
        t[2 * i + 1] = static_cast<uint64_t>(c);
        c >>= 64;
    }
    t[2 * n] = static_cast<uint64_t>(c);
    // Montgomery reduction of the 2n-limb value.
    for (uint32_t i = 0; i < n; ++i) {
        const uint64_t m = t[i] * ctx.minv;
        u128 cc = 0;
        for (uint32_t j = 0; j < n; ++j) {
            cc += static_cast<u128>(m) * ctx.m[j] + t[i + j];
            t[i + j] = static_cast<uint64_t>(cc);
            cc >>= 64;
        }
        for (uint32_t k = i + n; cc && k <= 2 * n; ++k) {
            cc += t[k];
            t[k] = static_cast<uint64_t>(cc);
            cc >>= 64;
        }
    }
    uint64_t* res = t + n;
    bool ge = t[2 * n] != 0;
    if (!ge) {
        ge = true;
        for (uint32_t j = n; j-- > 0;) {
            if (res[j] != ctx.m[j]) {
                ge = res[j] > ctx.m[j];
                break;
            }
        }
    }
    if (ge) {
        uint64_t borrow = 0;
        for (uint32_t j = 0; j < n; ++j) {
            u128 d = static_cast<u128>(res[j]) - ctx.m[j] - borrow;
            r[j] = static_cast<uint64_t>(d);
            borrow = static_cast<uint64_t>(d >> 64) & 1;
        }
    } else {
        memmove(r, res, n * sizeof(uint64_t));
    }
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
    const int L = 32 * static_cast<int>(ew - 1) + QDRM_INT_num_bits(exp[ew - 1]);
    const int w = L < 513 ? 4 : (L < 1025 ? 5 : 6);
    const uint32_t tableSize = 1u << (w - 1);
    const uint32_t n = (ml + 1) / 2;  // 64-bit limbs

    // One block: modulus, table, square, accumulator, one, work (2n + 1), 32-bit scratch.
    const size_t limbs = static_cast<size_t>(n) * (tableSize + 6) + 2;
    const size_t wordsScratch = 2 * static_cast<size_t>(2 * n) + 2 + baselen / 4 + 2;
    unsigned char* block = static_cast<unsigned char*>(calloc(1, limbs * 8 + wordsScratch * 4));
    if (!block) {
        return QDRM_ERR_MEMORY;
    }
    uint64_t* M = reinterpret_cast<uint64_t*>(block);
    uint64_t* T = M + n;
    uint64_t* S = T + static_cast<size_t>(n) * tableSize;
    uint64_t* acc = S + n;
    uint64_t* tmp = acc + n;
    uint64_t* work = tmp + n;
    uint32_t* w32 = reinterpret_cast<uint32_t*>(work + 2 * n + 2);

    toLimbs(M, mod, ml, n);
    uint64_t inv = M[0];
    for (int i = 0; i < 6; ++i) {
        inv *= 2 - M[0] * inv;
    }
    Mont64 ctx{M, 0 - inv, n, work};

    // base * R mod m: place the reduced base 2n words up and reduce again.
    const uint32_t bw = normLen(base, baselen / 4);
    uint32_t* shifted = w32;  // 2n + bw words
    memset(shifted, 0, (2 * n + bw) * sizeof(uint32_t));
    memcpy(shifted + 2 * n, base, bw * sizeof(uint32_t));
    uint32_t* rem = shifted + 2 * n + bw;  // ml words
    int rc = QDRM_ll_Rem(shifted, 4 * (2 * n + bw), mod, ml, rem);
    if (rc) {
        free(block);
        return rc;
    }
    toLimbs(T, rem, ml, n);
    // R mod m for the accumulator.
    memset(shifted, 0, (2 * n + 1) * sizeof(uint32_t));
    shifted[2 * n] = 1;
    rc = QDRM_ll_Rem(shifted, 4 * (2 * n + 1), mod, ml, rem);
    if (rc) {
        free(block);
        return rc;
    }
    toLimbs(acc, rem, ml, n);

    montSqr64(ctx, S, T);
    for (uint32_t i = 1; i < tableSize; ++i) {
        montMul64(ctx, T + static_cast<size_t>(i) * n, T + static_cast<size_t>(i - 1) * n, S);
    }

    auto bit = [&](int p) { return (exp[p / 32] >> (p % 32)) & 1; };
    int p = L - 1;
    while (p >= 0) {
        if (!bit(p)) {
            montSqr64(ctx, acc, acc);
            --p;
            continue;
        }
        // Longest window of at most w bits starting at p that ends in a set bit.
        int low = p - w + 1 < 0 ? 0 : p - w + 1;
        while (!bit(low)) {
            ++low;
        }
        uint32_t v = 0;
        for (int i = p; i >= low; --i) {
            v = (v << 1) | bit(i);
            montSqr64(ctx, acc, acc);
        }
        montMul64(ctx, acc, acc, T + static_cast<size_t>((v - 1) / 2) * n);
        p = low - 1;
    }
    // Leave Montgomery form: multiply by 1.
    memset(tmp, 0, n * sizeof(uint64_t));
    tmp[0] = 1;
    montMul64(ctx, acc, acc, tmp);
    for (uint32_t i = 0; i < ml; ++i) {
        out[i] = static_cast<uint32_t>(acc[i / 2] >> (32 * (i % 2)));
    }
    free(block);
    return QDRM_OK;
}
