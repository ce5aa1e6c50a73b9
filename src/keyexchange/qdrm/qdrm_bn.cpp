// Upper tier of the big-number layer: the QDRM_BN record, its arithmetic, the
// Montgomery routines and the primality test.
#include "keyexchange/qdrm/qdrm_bn.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "keyexchange/KeyExchangeLog.h"
#include "keyexchange/qdrm/qdrm_rng.h"

namespace {

uint32_t kZeroWords[2] = {0, 0};
uint32_t kOneWords[2] = {1, 0};

// Words of scratch memory, released on scope exit; null when memory runs out.
class Scratch {
public:
    explicit Scratch(size_t words)
        : p_(static_cast<uint32_t*>(calloc(words ? words : 1, sizeof(uint32_t)))) {}
    ~Scratch() { free(p_); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    uint32_t* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    bool reset(size_t words) {
        free(p_);
        p_ = static_cast<uint32_t*>(calloc(words ? words : 1, sizeof(uint32_t)));
        return p_ != nullptr;
    }

private:
    uint32_t* p_;
};

uint32_t normLen(const uint32_t* w, uint32_t len) {
    while (len > 0 && w[len - 1] == 0) {
        --len;
    }
    return len;
}

uint32_t magLen(const QDRM_BN* a) {
    return normLen(a->words, a->length);
}

// Stores a magnitude into out (which may overlap nothing of w); -3015 when it can't hold it.
int setMag(QDRM_BN* out, const uint32_t* w, uint32_t len, uint32_t sign) {
    len = normLen(w, len);
    if (len > out->capacity) {
        return QDRM_ERR_BUFFER_TOO_SMALL;
    }
    if (out->words != w) {
        memmove(out->words, w, len * sizeof(uint32_t));
    }
    if (out->capacity > len) {
        memset(out->words + len, 0, (out->capacity - len) * sizeof(uint32_t));
    }
    out->length = len;
    out->sign = len ? sign : 0;
    return QDRM_OK;
}

int cmpMag(const uint32_t* a, uint32_t alen, const uint32_t* b, uint32_t blen) {
    alen = normLen(a, alen);
    blen = normLen(b, blen);
    if (alen != blen) {
        return alen > blen ? 1 : -1;
    }
    for (uint32_t i = alen; i-- > 0;) {
        if (a[i] != b[i]) {
            return a[i] > b[i] ? 1 : -1;
        }
    }
    return 0;
}

// Signed addition of (a, asign) and (b, bsign) into out.
int addSigned(QDRM_BN* out, const QDRM_BN* a, uint32_t asign, const QDRM_BN* b, uint32_t bsign) {
    uint32_t al = magLen(a), bl = magLen(b);
    uint32_t n = (al > bl ? al : bl) + 1;
    Scratch t(n);
    if (!t) {
        return QDRM_ERR_MEMORY;
    }
    uint32_t sign;
    if (asign == bsign) {
        if (al >= bl) {
            t.get()[al] = QDRM_DWD_Add(t.get(), a->words, al, b->words, bl);
        } else {
            t.get()[bl] = QDRM_DWD_Add(t.get(), b->words, bl, a->words, al);
        }
        sign = asign;
    } else if (cmpMag(a->words, al, b->words, bl) >= 0) {
        QDRM_DWD_Sub(t.get(), a->words, al, b->words, bl);
        sign = asign;
    } else {
        QDRM_DWD_Sub(t.get(), b->words, bl, a->words, al);
        sign = bsign;
    }
    return setMag(out, t.get(), n, sign);
}

// Magnitude division; q and r may be null. Returns 1 when the remainder is non-zero.
int divMag(const uint32_t* a, uint32_t al, const uint32_t* b, uint32_t bl, Scratch* qOut, Scratch* rOut) {
    Scratch q(al + 1);
    if (!q || !rOut || !rOut->reset(bl + 1)) {
        return QDRM_ERR_MEMORY;
    }
    if (qOut && !qOut->reset(al + 1)) {
        return QDRM_ERR_MEMORY;
    }
    return QDRM_DWD_Div(qOut ? qOut->get() : q.get(), rOut->get(), a, al, b, bl);
}

}  // namespace

const QDRM_BN BN_Zero = {0, 1, 2, kZeroWords};
const QDRM_BN BN_One = {0, 1, 2, kOneWords};

// Rounded up so that records packed one after another in a block stay aligned.
size_t QDRM_BN_Size(uint32_t capacity) {
    return (sizeof(QDRM_BN) + 4u * static_cast<size_t>(capacity) + 7) & ~size_t{7};
}

QDRM_BN* QDRM_BN_Init(uint32_t capacity) {
    void* block = calloc(1, QDRM_BN_Size(capacity));
    if (!block) {
        return nullptr;
    }
    return QDRM_BN_Alloc(block, capacity);
}

QDRM_BN* QDRM_BN_Alloc(void* buffer, uint32_t capacity) {
    if (!buffer) {
        return nullptr;
    }
    memset(buffer, 0, QDRM_BN_Size(capacity));
    auto* bn = static_cast<QDRM_BN*>(buffer);
    bn->words = reinterpret_cast<uint32_t*>(bn + 1);
    bn->capacity = capacity;
    return bn;
}

int QDRM_BN_Clr(QDRM_BN* a) {
    a->sign = 0;
    a->length = 0;
    memset(a->words, 0, a->capacity * sizeof(uint32_t));
    return QDRM_OK;
}

int QDRM_BN_Copy(QDRM_BN* dst, const QDRM_BN* src) {
    if (dst == src) {
        return QDRM_OK;
    }
    if (src->length > dst->capacity) {
        return QDRM_ERR_BUFFER_TOO_SMALL;
    }
    memcpy(dst->words, src->words, src->length * sizeof(uint32_t));
    if (dst->capacity > src->length) {
        memset(dst->words + src->length, 0, (dst->capacity - src->length) * sizeof(uint32_t));
    }
    dst->length = src->length;
    dst->sign = src->sign;
    return QDRM_OK;
}

int QDRM_BN_Cmp(const QDRM_BN* a, const QDRM_BN* b) {
    return cmpMag(a->words, a->length, b->words, b->length);
}

int QDRM_BN_Cmp_sign(const QDRM_BN* a, const QDRM_BN* b) {
    bool an = a->sign && magLen(a), bn = b->sign && magLen(b);
    if (an != bn) {
        return an ? -1 : 1;
    }
    int c = QDRM_BN_Cmp(a, b);
    return an ? -c : c;
}

int QDRM_BN_num_bits(const QDRM_BN* a) {
    uint32_t l = magLen(a);
    if (l == 0) {
        return 0;
    }
    return static_cast<int>(32 * (l - 1)) + QDRM_INT_num_bits(a->words[l - 1]);
}

int QDRM_BN_Rand(QDRM_BN* a, uint32_t bits) {
    uint32_t words = (bits + 31) / 32;
    // Seed material comes from the operating system rather than rand().
    QDRM_OSRandom(reinterpret_cast<unsigned char*>(a->words), words * 4);
    if (bits % 32) {
        a->words[words - 1] &= (1u << (bits % 32)) - 1;
    }
    a->sign = 0;
    a->length = words;
    return QDRM_OK;
}

int QDRM_BN_SHL(QDRM_BN* out, const QDRM_BN* a, uint32_t n) {
    uint32_t al = magLen(a);
    if (al == 0) {
        out->length = 0;
        out->sign = 0;
        return QDRM_OK;
    }
    uint32_t ws = n / 32, bs = n % 32;
    uint32_t len = al + ws + 1;
    Scratch t(len);
    if (!t) {
        return QDRM_ERR_MEMORY;
    }
    t.get()[al + ws] = QDRM_DWD_SHL(t.get() + ws, a->words, al, bs);
    return setMag(out, t.get(), len, a->sign);
}

int QDRM_BN_SHR(QDRM_BN* out, const QDRM_BN* a, uint32_t n) {
    uint32_t al = magLen(a);
    uint32_t ws = n / 32, bs = n % 32;
    if (ws >= al) {
        out->length = 0;
        out->sign = 0;
        return QDRM_OK;
    }
    uint32_t len = al - ws;
    Scratch t(len);
    if (!t) {
        return QDRM_ERR_MEMORY;
    }
    QDRM_ll_bit_RShift(t.get(), a->words + ws, len, bs);
    return setMag(out, t.get(), len, a->sign);
}

int QDRM_OS2BN(const unsigned char* in, uint32_t count, QDRM_BN* out) {
    if (!out || (!in && count)) {
        return QDRM_ERR_INVALID;
    }
    uint32_t words = (count + 3) / 4;
    if (words > out->capacity) {
        return QDRM_ERR_BUFFER_TOO_SMALL;
    }
    memset(out->words, 0, out->capacity * sizeof(uint32_t));
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t bytePos = count - 1 - i;  // position from the least significant end
        out->words[bytePos / 4] |= static_cast<uint32_t>(in[i]) << (8 * (bytePos % 4));
    }
    out->sign = 0;
    out->length = normLen(out->words, words);
    return QDRM_OK;
}

int QDRM_I2OSP(const QDRM_BN* a, uint32_t count, unsigned char* out) {
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t bytePos = count - 1 - i;
        uint32_t w = bytePos / 4;
        out[i] = w < a->length ? static_cast<unsigned char>(a->words[w] >> (8 * (bytePos % 4))) : 0;
    }
    return QDRM_OK;
}

int QDRM_BN2OS(QDRM_BN* a, uint32_t count, unsigned char* out) {
    if (!a || !out) {
        return QDRM_ERR_NULL;
    }
    a->length = magLen(a);
    if (static_cast<uint32_t>(QDRM_BN_num_bits(a) + 7) / 8 > count) {
        return QDRM_ERR_BUFFER_TOO_SMALL;
    }
    return QDRM_I2OSP(a, count, out);
}

void QDRM_PrintBN(const char* label, const QDRM_BN* a) {
    std::string line(label ? label : "");
    line += " " + std::to_string(a->length) + " :";
    char word[12];
    for (uint32_t i = a->length; i-- > 0;) {
        std::snprintf(word, sizeof word, " %08x", a->words[i]);
        line += word;
    }
    KeyExchangeLog("%s", line.c_str());
}

int QDRM_BN_Add(QDRM_BN* out, const QDRM_BN* a, const QDRM_BN* b) {
    return addSigned(out, a, a->sign, b, b->sign);
}

int QDRM_BN_Sub(QDRM_BN* out, const QDRM_BN* a, const QDRM_BN* b) {
    if (a == b) {
        out->length = 0;
        out->sign = 0;
        return QDRM_OK;
    }
    return addSigned(out, a, a->sign, b, b->sign ^ 1u);
}

int QDRM_BN_Mul(QDRM_BN* out, const QDRM_BN* a, const QDRM_BN* b) {
    uint32_t al = magLen(a), bl = magLen(b);
    if (al == 0 || bl == 0) {
        out->length = 0;
        out->sign = 0;
        return QDRM_OK;
    }
    Scratch t(al + bl);
    if (!t) {
        return QDRM_ERR_MEMORY;
    }
    QDRM_DWD_Mul(t.get(), a->words, al, b->words, bl);
    return setMag(out, t.get(), al + bl, a->sign ^ b->sign);
}

int QDRM_BN_Div(QDRM_BN* q, QDRM_BN* r, const QDRM_BN* a, const QDRM_BN* b) {
    uint32_t al = magLen(a), bl = magLen(b);
    if (bl == 0) {
        return QDRM_ERR_INVALID;
    }
    if (cmpMag(a->words, al, b->words, bl) < 0) {
        if (r) {
            int rc = setMag(r, a->words, al, a->sign);
            if (rc) {
                return rc;
            }
        }
        if (q) {
            q->length = 0;
            q->sign = 0;
        }
        return QDRM_OK;
    }
    Scratch qs(1), rs(1);
    int rc = divMag(a->words, al, b->words, bl, &qs, &rs);
    if (rc < 0) {
        return rc;
    }
    int sc = QDRM_OK;
    if (q) {
        sc = setMag(q, qs.get(), al + 1, a->sign ^ b->sign);
    }
    if (r && sc == QDRM_OK) {
        sc = setMag(r, rs.get(), bl, a->sign);
    }
    if (sc) {
        return sc;
    }
    return rc ? QDRM_ERR_GENERAL : QDRM_OK;
}

int QDRM_BN_ModRed(QDRM_BN* out, const QDRM_BN* a, const QDRM_BN* m) {
    uint32_t al = magLen(a), ml = magLen(m);
    if (ml == 0) {
        return QDRM_ERR_INVALID;
    }
    if (cmpMag(a->words, al, m->words, ml) < 0) {
        return setMag(out, a->words, al, m->sign);
    }
    Scratch rs(1);
    int rc = divMag(a->words, al, m->words, ml, nullptr, &rs);
    if (rc < 0) {
        return rc;
    }
    return setMag(out, rs.get(), ml, m->sign);
}

namespace {

// A temporary number of the given capacity, released on scope exit.
class TmpBN {
public:
    explicit TmpBN(uint32_t cap) : bn_(QDRM_BN_Init(cap)) {}
    ~TmpBN() { free(bn_); }
    TmpBN(const TmpBN&) = delete;
    TmpBN& operator=(const TmpBN&) = delete;
    QDRM_BN* get() const { return bn_; }
    explicit operator bool() const { return bn_ != nullptr; }

private:
    QDRM_BN* bn_;
};

uint32_t maxCap(const QDRM_BN* a, const QDRM_BN* b, const QDRM_BN* c = nullptr) {
    uint32_t m = magLen(a) > magLen(b) ? magLen(a) : magLen(b);
    if (c && magLen(c) > m) {
        m = magLen(c);
    }
    return m;
}

}  // namespace

int QDRM_BN_ModAdd(QDRM_BN* out, const QDRM_BN* a, const QDRM_BN* b, const QDRM_BN* m) {
    uint32_t cap = maxCap(a, b, m) + 2;
    TmpBN ta(cap), tb(cap), ts(cap);
    if (!ta || !tb || !ts) {
        return QDRM_ERR_MEMORY;
    }
    int rc;
    if ((rc = QDRM_BN_ModRed(ta.get(), a, m)) || (rc = QDRM_BN_ModRed(tb.get(), b, m))) {
        return rc;
    }
    ta.get()->sign = tb.get()->sign = 0;
    if ((rc = QDRM_BN_Add(ts.get(), ta.get(), tb.get()))) {
        return rc;
    }
    if (QDRM_BN_Cmp(ts.get(), m) >= 0) {
        if ((rc = addSigned(ts.get(), ts.get(), 0, m, 1))) {
            return rc;
        }
    }
    return setMag(out, ts.get()->words, ts.get()->length, 0);
}

int QDRM_BN_ModSub(QDRM_BN* out, const QDRM_BN* a, const QDRM_BN* b, const QDRM_BN* m) {
    uint32_t cap = maxCap(a, b, m) + 2;
    TmpBN ta(cap), tb(cap), ts(cap);
    if (!ta || !tb || !ts) {
        return QDRM_ERR_MEMORY;
    }
    int rc;
    if ((rc = QDRM_BN_ModRed(ta.get(), a, m)) || (rc = QDRM_BN_ModRed(tb.get(), b, m))) {
        return rc;
    }
    ta.get()->sign = tb.get()->sign = 0;
    if (QDRM_BN_Cmp(ta.get(), tb.get()) >= 0) {
        rc = addSigned(ts.get(), ta.get(), 0, tb.get(), 1);
    } else {
        if ((rc = addSigned(ts.get(), m, 0, ta.get(), 0))) {
            return rc;
        }
        rc = addSigned(ts.get(), ts.get(), 0, tb.get(), 1);
    }
    if (rc) {
        return rc;
    }
    return setMag(out, ts.get()->words, ts.get()->length, 0);
}

int QDRM_BN_ModMul(QDRM_BN* out, const QDRM_BN* a, const QDRM_BN* b, const QDRM_BN* m) {
    uint32_t al = magLen(a), bl = magLen(b), ml = magLen(m);
    if (ml == 0) {
        return QDRM_ERR_INVALID;
    }
    if (al == 0 || bl == 0) {
        out->length = 0;
        out->sign = 0;
        return QDRM_OK;
    }
    Scratch t(al + bl);
    if (!t) {
        return QDRM_ERR_MEMORY;
    }
    QDRM_DWD_Mul(t.get(), a->words, al, b->words, bl);
    uint32_t tl = normLen(t.get(), al + bl);
    if (cmpMag(t.get(), tl, m->words, ml) < 0) {
        return setMag(out, t.get(), tl, a->sign ^ b->sign);
    }
    Scratch rs(1);
    int rc = divMag(t.get(), tl, m->words, ml, nullptr, &rs);
    if (rc < 0) {
        return rc;
    }
    return setMag(out, rs.get(), ml, a->sign ^ b->sign);
}

int QDRM_BN_ModInv(QDRM_BN* out, const QDRM_BN* a, const QDRM_BN* m) {
    if (a->sign && magLen(a)) {
        return QDRM_ERR_NEGATIVE;
    }
    uint32_t cap = 2 * maxCap(a, m) + 4;
    TmpBN r0(cap), r1(cap), u0(cap), u1(cap), q(cap), t(cap);
    if (!r0 || !r1 || !u0 || !u1 || !q || !t) {
        return QDRM_ERR_MEMORY;
    }
    int rc;
    if ((rc = setMag(r0.get(), m->words, m->length, 0)) || (rc = QDRM_BN_ModRed(r1.get(), a, m))) {
        return rc;
    }
    r1.get()->sign = 0;
    QDRM_BN_Copy(u1.get(), &BN_One);
    auto isOne = [](const QDRM_BN* x) { return magLen(x) == 1 && x->words[0] == 1; };
    if (magLen(r1.get()) == 0) {
        out->length = 0;
        out->sign = 0;
        return QDRM_ERR_NO_INVERSE;
    }
    while (!isOne(r1.get())) {
        if ((rc = QDRM_BN_Div(q.get(), r0.get(), r0.get(), r1.get())) < 0 && rc != QDRM_ERR_GENERAL) {
            return rc;
        }
        if ((rc = QDRM_BN_Mul(t.get(), q.get(), u1.get())) ||
            (rc = QDRM_BN_Add(u0.get(), u0.get(), t.get()))) {
            return rc;
        }
        if (magLen(r0.get()) == 0) {
            return QDRM_ERR_NO_INVERSE;
        }
        if (isOne(r0.get())) {
            return addSigned(out, m, 0, u0.get(), 1);
        }
        if ((rc = QDRM_BN_Div(q.get(), r1.get(), r1.get(), r0.get())) < 0 && rc != QDRM_ERR_GENERAL) {
            return rc;
        }
        if ((rc = QDRM_BN_Mul(t.get(), q.get(), u0.get())) ||
            (rc = QDRM_BN_Add(u1.get(), u1.get(), t.get()))) {
            return rc;
        }
        if (magLen(r1.get()) == 0) {
            return QDRM_ERR_NO_INVERSE;
        }
    }
    return setMag(out, u1.get()->words, u1.get()->length, 0);
}

// ---- Montgomery, upper tier ----

QDRM_MONT* QDRM_MONT_Init(uint32_t words) {
    size_t bnSize = QDRM_BN_Size(words + 2);
    auto* block = static_cast<unsigned char*>(calloc(1, sizeof(QDRM_MONT) + 2 * bnSize));
    if (!block) {
        return nullptr;
    }
    auto* ctx = reinterpret_cast<QDRM_MONT*>(block);
    ctx->rr = QDRM_BN_Alloc(block + sizeof(QDRM_MONT), words + 2);
    ctx->modulus = QDRM_BN_Alloc(block + sizeof(QDRM_MONT) + bnSize, words + 2);
    return ctx;
}

void QDRM_MONT_Free(QDRM_MONT* ctx) {
    free(ctx);
}

int QDRM_MONT_Set(QDRM_MONT* ctx, const QDRM_BN* N) {
    if (!ctx || !N) {
        return QDRM_ERR_NULL;
    }
    uint32_t nl = magLen(N);
    if (nl == 0 || !(N->words[0] & 1)) {
        return QDRM_ERR_INVALID;
    }
    if (ctx->modulus->length && QDRM_BN_Cmp(ctx->modulus, N) == 0) {
        return QDRM_OK;
    }
    if (nl + 1 > ctx->modulus->capacity || nl > ctx->rr->capacity) {
        return QDRM_ERR_BUFFER_TOO_SMALL;
    }
    setMag(ctx->modulus, N->words, nl, 0);
    ctx->bits = 32 * nl;
    uint32_t inv;
    QDRM_ll_mont_Inverse(&inv, N->words[0]);
    ctx->mont_inv = inv;  // -N^-1 mod 2^32
    TmpBN big(2 * nl + 4);
    if (!big) {
        return QDRM_ERR_MEMORY;
    }
    int rc;
    if ((rc = QDRM_BN_SHL(big.get(), &BN_One, 2 * ctx->bits + 64))) {
        return rc;
    }
    return QDRM_BN_ModRed(ctx->rr, big.get(), N);
}

int QDRM_MONT_Rzn2zn(QDRM_BN* out, const QDRM_BN* a, QDRM_MONT* ctx) {
    uint32_t nl = ctx->modulus->length;
    uint32_t al = magLen(a);
    if (al == 0 || ctx->bits < 32) {
        out->length = 0;
        out->sign = 0;
        return QDRM_OK;
    }
    uint32_t tl = (al > 2 * nl + 2 ? al : 2 * nl + 2) + 2;
    Scratch t(tl);
    if (!t) {
        return QDRM_ERR_MEMORY;
    }
    uint32_t* tw = t.get();
    memcpy(tw, a->words, al * sizeof(uint32_t));
    const uint32_t* N = ctx->modulus->words;
    for (uint32_t i = 0; i <= nl; ++i) {
        uint32_t m = tw[i] * ctx->mont_inv;
        uint32_t carry = QDRM_ll_MulAdd1(tw + i, N, nl, m);
        QDRM_ll_AddCarry(tw + i + nl, tl - i - nl, carry);
    }
    uint32_t* res = tw + nl + 1;
    uint32_t rl = normLen(res, tl - nl - 1);
    while (cmpMag(res, rl, N, nl) >= 0) {
        QDRM_DWD_Sub(res, res, rl, N, nl);
        rl = normLen(res, rl);
    }
    return setMag(out, res, rl, ctx->modulus->sign ^ a->sign);
}

int QDRM_MONT_Mul(QDRM_BN* out, const QDRM_BN* a, const QDRM_BN* b, QDRM_MONT* ctx) {
    uint32_t cap = magLen(a) + magLen(b) + 1;
    TmpBN t(cap);
    if (!t) {
        return QDRM_ERR_MEMORY;
    }
    int rc = QDRM_BN_Mul(t.get(), a, b);
    if (rc) {
        return rc;
    }
    return QDRM_MONT_Rzn2zn(out, t.get(), ctx);
}

int QDRM_BN_ModExp(QDRM_BN* out, const QDRM_BN* base, const QDRM_BN* exp, const QDRM_BN* m) {
    uint32_t ml = magLen(m);
    if (ml == 0) {
        return QDRM_ERR_INVALID;
    }
    if (!(m->words[0] & 1)) {
        return QDRM_ERR_NO_INVERSE;
    }
    uint32_t cap = 2 * ml + 4;
    QDRM_MONT* ctx = QDRM_MONT_Init(ml + 2);
    TmpBN b(cap > magLen(base) + 2 ? cap : magLen(base) + 2), B(cap), acc(cap);
    if (!ctx || !b || !B || !acc) {
        QDRM_MONT_Free(ctx);
        return QDRM_ERR_MEMORY;
    }
    int rc = QDRM_MONT_Set(ctx, m);
    if (!rc) {
        rc = QDRM_BN_Copy(b.get(), base);
        b.get()->sign = 0;
    }
    if (!rc && QDRM_BN_Cmp(b.get(), m) >= 0) {
        rc = QDRM_BN_ModRed(b.get(), b.get(), m);
    }
    if (!rc && magLen(b.get()) == 0) {
        QDRM_MONT_Free(ctx);
        out->length = 0;
        out->sign = 0;
        return QDRM_OK;
    }
    if (!rc) {
        rc = QDRM_MONT_Mul(B.get(), b.get(), ctx->rr, ctx);
    }
    if (!rc) {
        rc = QDRM_MONT_Mul(acc.get(), &BN_One, ctx->rr, ctx);
    }
    for (int i = QDRM_BN_num_bits(exp) - 1; !rc && i >= 0; --i) {
        rc = QDRM_MONT_Mul(acc.get(), acc.get(), acc.get(), ctx);
        if (!rc && ((exp->words[i / 32] >> (i % 32)) & 1)) {
            rc = QDRM_MONT_Mul(acc.get(), acc.get(), B.get(), ctx);
        }
    }
    if (!rc) {
        rc = QDRM_MONT_Rzn2zn(acc.get(), acc.get(), ctx);
    }
    QDRM_MONT_Free(ctx);
    if (!rc) {
        rc = setMag(out, acc.get()->words, acc.get()->length, 0);
    }
    return rc;
}

int QDRM_BN_ModExp2(QDRM_BN* out, const QDRM_BN* base, const QDRM_BN* exp, const QDRM_BN* m) {
    uint32_t ml = magLen(m), bl = magLen(base), el = magLen(exp);
    if (ml == 0) {
        return QDRM_ERR_INVALID;
    }
    if (!(m->words[0] & 1)) {
        return QDRM_ERR_NO_INVERSE;
    }
    if (out != base && out != exp && out != m) {
        QDRM_BN_Clr(out);
    }
    if (bl == 0) {
        out->length = 0;
        out->sign = 0;
        return QDRM_OK;
    }
    if (ml > out->capacity) {
        return QDRM_ERR_BUFFER_TOO_SMALL;
    }
    Scratch r(ml);
    if (!r) {
        return QDRM_ERR_MEMORY;
    }
    int rc = QDRM_ll_ExpMod(base->words, 4 * bl, exp->words, 4 * el, m->words, 4 * ml, r.get());
    if (rc) {
        return rc;
    }
    return setMag(out, r.get(), ml, 0);
}

int QDRM_BN_CheckRelativelyPrime(const QDRM_BN* a, const QDRM_BN* b) {
    uint32_t cap = maxCap(a, b) + 2;
    TmpBN x(cap), y(cap);
    if (!x || !y) {
        return QDRM_ERR_MEMORY;
    }
    setMag(x.get(), a->words, a->length, 0);
    setMag(y.get(), b->words, b->length, 0);
    while (magLen(y.get()) != 0) {
        int rc = QDRM_BN_ModRed(x.get(), x.get(), y.get());
        if (rc) {
            return rc;
        }
        std::swap(*x.get(), *y.get());
    }
    return (magLen(x.get()) == 1 && x.get()->words[0] == 1) ? QDRM_OK : QDRM_ERR_GENERAL;
}

namespace {
// Products of small primes for the trial stage of the primality test.
const uint32_t miniPrimes[19] = {3370213162u, 385499687u,  2276990377u, 3661152369u, 4256267299u,
                                 4267604331u, 3353660405u, 2125525169u, 3073309843u, 4100779607u,
                                 2159198907u, 883388825u,  1149049813u, 3930881073u, 4031173723u,
                                 4283803583u, 2603118657u, 2238069743u, 2018927195u};
}  // namespace

int QDRM_BN_MILLER_RABIN(const QDRM_BN* n, int rounds) {
    uint32_t nl = magLen(n);
    if (nl == 0 || !(n->words[0] & 1)) {
        return QDRM_ERR_INVALID;
    }
    for (uint32_t P : miniPrimes) {
        uint64_t r = 0;
        for (uint32_t i = nl; i-- > 0;) {
            r = ((r << 32) | n->words[i]) % P;
        }
        uint32_t g = r == 0 ? P : QDRM_DIGIT_Gcd(P, static_cast<uint32_t>(r));
        if (g != 1) {
            // A small prime itself shares its factor with the table; those are the
            // only ones it can name wrongly, and none of our callers tests them.
            return QDRM_ERR_INVALID;
        }
    }
    uint32_t cap = 2 * nl + 4;
    TmpBN nm1(cap), d(cap), a(cap), y(cap);
    if (!nm1 || !d || !a || !y) {
        return QDRM_ERR_MEMORY;
    }
    int rc = addSigned(nm1.get(), n, 0, &BN_One, 1);
    if (rc) {
        return rc;
    }
    uint32_t s = 1;
    while (!((nm1.get()->words[s / 32] >> (s % 32)) & 1)) {
        ++s;
    }
    QDRM_BN_SHR(d.get(), nm1.get(), s);
    int nbits = QDRM_BN_num_bits(n);
    for (int round = 0; round < rounds; ++round) {
        QDRM_BN_Rand(a.get(), nbits);
        a.get()->words[nl - 1] %= n->words[nl - 1];
        a.get()->length = normLen(a.get()->words, nl);
        if (magLen(a.get()) < 2 && a.get()->words[0] < 2) {
            a.get()->words[0] = 2;  // witnesses 0 and 1 prove nothing
            a.get()->length = 1;
        }
        if ((rc = QDRM_BN_ModExp(y.get(), a.get(), d.get(), n))) {
            return rc;
        }
        bool isOne = magLen(y.get()) == 1 && y.get()->words[0] == 1;
        if (isOne || QDRM_BN_Cmp(y.get(), nm1.get()) == 0) {
            continue;
        }
        for (uint32_t j = 1; j < s; ++j) {
            if (QDRM_BN_Cmp(y.get(), nm1.get()) == 0) {
                break;
            }
            if ((rc = QDRM_BN_ModMul(y.get(), y.get(), y.get(), n))) {
                return rc;
            }
            if (magLen(y.get()) == 1 && y.get()->words[0] == 1) {
                return QDRM_ERR_INVALID;
            }
        }
        if (QDRM_BN_Cmp(y.get(), nm1.get()) != 0) {
            return QDRM_ERR_INVALID;
        }
    }
    return QDRM_OK;
}
