// Elliptic curves over prime fields (y^2 = x^3 + ax + b mod p) with caller-supplied
// domain parameters: scalar multiplication with signed digits and a table of odd
// multiples in Jacobian coordinates, ECDSA and ECDH. Peer points are checked to
// lie on the curve before use.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "keyexchange/qdrm/qdrm_bn.h"
#include "keyexchange/qdrm/qdrm_internal.h"
#include "keyexchange/qdrm/qdrm_pk.h"
#include "keyexchange/qdrm/qdrm_rng.h"

using namespace qdrm_internal;

namespace {

constexpr uint32_t kCap = 19;   // words per coordinate: fields up to 521 bits
constexpr uint32_t kMaxW = 20;  // working width

struct Fe {
    uint32_t w[kMaxW];
};

// Arithmetic modulo p on fixed-width word arrays.
struct Field {
    uint32_t p[kMaxW] = {};
    uint32_t n = 0;  // words of p

    void add(Fe& r, const Fe& a, const Fe& b) const {
        uint32_t c = QDRM_DWD_Add(r.w, a.w, n, b.w, n);
        if (c || QDRM_ll_Cmp(r.w, p, n) >= 0) {
            QDRM_DWD_Sub(r.w, r.w, n, p, n);
        }
    }
    void sub(Fe& r, const Fe& a, const Fe& b) const {
        if (QDRM_DWD_Sub(r.w, a.w, n, b.w, n)) {
            QDRM_DWD_Add(r.w, r.w, n, p, n);
        }
    }
    void mul(Fe& r, const Fe& a, const Fe& b) const {
        uint32_t t[2 * kMaxW];
        QDRM_DWD_Mul(t, a.w, n, b.w, n);
        uint32_t rem[kMaxW + 1];
        QDRM_DWD_Div(nullptr, rem, t, 2 * n, p, n);
        memset(r.w, 0, sizeof(r.w));
        memcpy(r.w, rem, n * 4);
    }
    bool isZero(const Fe& a) const {
        for (uint32_t i = 0; i < n; ++i) {
            if (a.w[i]) {
                return false;
            }
        }
        return true;
    }
    bool eq(const Fe& a, const Fe& b) const { return QDRM_ll_Cmp(a.w, b.w, n) == 0; }
};

struct Jac {
    Fe X, Y, Z;
    bool inf = true;
};

Fe feFrom(const QDRM_BN* a) {
    Fe f{};
    memcpy(f.w, a->words, (a->length < kMaxW ? a->length : kMaxW) * 4);
    return f;
}

void feTo(QDRM_BN* out, const Fe& f, uint32_t n) {
    QDRM_BN_Clr(out);
    memcpy(out->words, f.w, n * 4);
    uint32_t len = n;
    while (len && !f.w[len - 1]) {
        --len;
    }
    out->length = len;
}

struct Curve {
    Field F;
    Fe a;
};

void dbl(const Curve& C, Jac& r, const Jac& P) {
    const Field& F = C.F;
    if (P.inf || F.isZero(P.Y)) {
        r.inf = true;
        return;
    }
    Fe Y2, S, M, Z2, Z4, t, X3, Y3, Z3;
    F.mul(Y2, P.Y, P.Y);
    F.mul(S, P.X, Y2);
    F.add(S, S, S);
    F.add(S, S, S);  // S = 4XY^2
    F.mul(Z2, P.Z, P.Z);
    F.mul(Z4, Z2, Z2);
    F.mul(M, P.X, P.X);
    F.add(t, M, M);
    F.add(M, t, M);  // 3X^2
    F.mul(t, C.a, Z4);
    F.add(M, M, t);  // M = 3X^2 + aZ^4
    F.mul(X3, M, M);
    F.sub(X3, X3, S);
    F.sub(X3, X3, S);
    F.mul(t, Y2, Y2);
    F.add(t, t, t);
    F.add(t, t, t);
    F.add(t, t, t);  // 8Y^4
    F.sub(Y3, S, X3);
    F.mul(Y3, M, Y3);
    F.sub(Y3, Y3, t);
    F.mul(Z3, P.Y, P.Z);
    F.add(Z3, Z3, Z3);
    r.X = X3;
    r.Y = Y3;
    r.Z = Z3;
    r.inf = false;
}

void add(const Curve& C, Jac& r, const Jac& P, const Jac& Q) {
    const Field& F = C.F;
    if (P.inf) {
        r = Q;
        return;
    }
    if (Q.inf) {
        r = P;
        return;
    }
    Fe Z1s, Z2s, U1, U2, S1, S2, t;
    F.mul(Z1s, P.Z, P.Z);
    F.mul(Z2s, Q.Z, Q.Z);
    F.mul(U1, P.X, Z2s);
    F.mul(U2, Q.X, Z1s);
    F.mul(t, Q.Z, Z2s);
    F.mul(S1, P.Y, t);
    F.mul(t, P.Z, Z1s);
    F.mul(S2, Q.Y, t);
    if (F.eq(U1, U2)) {
        if (F.eq(S1, S2)) {
            dbl(C, r, P);
        } else {
            r.inf = true;
        }
        return;
    }
    Fe H, R, H2, H3, U1H2, X3, Y3, Z3;
    F.sub(H, U2, U1);
    F.sub(R, S2, S1);
    F.mul(H2, H, H);
    F.mul(H3, H2, H);
    F.mul(U1H2, U1, H2);
    F.mul(X3, R, R);
    F.sub(X3, X3, H3);
    F.sub(X3, X3, U1H2);
    F.sub(X3, X3, U1H2);
    F.sub(Y3, U1H2, X3);
    F.mul(Y3, R, Y3);
    F.mul(t, S1, H3);
    F.sub(Y3, Y3, t);
    F.mul(Z3, P.Z, Q.Z);
    F.mul(Z3, Z3, H);
    r.X = X3;
    r.Y = Y3;
    r.Z = Z3;
    r.inf = false;
}

void negate(const Curve& C, Jac& r, const Jac& P) {
    r = P;
    if (!P.inf && !C.F.isZero(P.Y)) {
        QDRM_DWD_Sub(r.Y.w, C.F.p, C.F.n, P.Y.w, C.F.n);
    }
}

bool loadCurve(const QDRM_EC_CURVE* curve, Curve& C) {
    uint32_t n = curve->p->length;
    if (n == 0 || n > kCap) {
        return false;
    }
    C.F.n = n;
    memcpy(C.F.p, curve->p->words, n * 4);
    C.a = feFrom(curve->a);
    return true;
}

Jac fromAffine(const QDRM_EC_POINT* P) {
    Jac j;
    j.inf = P->infinity != 0;
    j.X = feFrom(P->x);
    j.Y = feFrom(P->y);
    j.Z = Fe{};
    j.Z.w[0] = 1;
    return j;
}

// Affine x = X / Z^2, y = Y / Z^3; -3014 for the point at infinity.
int toAffine(const QDRM_EC_CURVE* curve, const Curve& C, const Jac& J, QDRM_EC_POINT* out) {
    if (J.inf || C.F.isZero(J.Z)) {
        out->infinity = 1;
        QDRM_BN_Clr(out->x);
        QDRM_BN_Clr(out->y);
        return QDRM_ERR_INFINITY;
    }
    Bn z = newBn(kMaxW + 2), zi = newBn(2 * kMaxW + 4);
    if (!z || !zi) {
        return QDRM_ERR_MEMORY;
    }
    feTo(z.get(), J.Z, C.F.n);
    int rc = QDRM_BN_ModInv(zi.get(), z.get(), curve->p);
    if (rc) {
        return rc;
    }
    Fe inv = feFrom(zi.get()), inv2, inv3, x, y;
    C.F.mul(inv2, inv, inv);
    C.F.mul(inv3, inv2, inv);
    C.F.mul(x, J.X, inv2);
    C.F.mul(y, J.Y, inv3);
    feTo(out->x, x, C.F.n);
    feTo(out->y, y, C.F.n);
    QDRM_BN_Clr(out->z);
    QDRM_BN_Clr(out->z2);
    QDRM_BN_Clr(out->z3);
    out->infinity = 0;
    return QDRM_OK;
}

// Odd multiples P, 3P, ..., 15P.
void oddTable(const Curve& C, const Jac& P, Jac* T) {
    Jac twoP;
    dbl(C, twoP, P);
    T[0] = P;
    for (int i = 1; i < 8; ++i) {
        add(C, T[i], T[i - 1], twoP);
    }
}

// Width-5 NAF of k, most significant digit first; digits odd with |d| <= 15.
std::vector<int> naf(const QDRM_BN* k) {
    std::vector<int> d;
    Bn t = newBn(k->length + 3);
    if (!t) {
        return d;
    }
    QDRM_BN_Copy(t.get(), k);
    t->sign = 0;
    Bn tmp = newBn(k->length + 3);
    while (!isZero(t.get())) {
        int digit = 0;
        if (t->words[0] & 1) {
            digit = static_cast<int>(t->words[0] & 31);
            if (digit > 15) {
                digit -= 32;
            }
            uint32_t mag = static_cast<uint32_t>(digit < 0 ? -digit : digit);
            QDRM_BN_Clr(tmp.get());
            tmp->words[0] = mag;
            tmp->length = 1;
            if (digit > 0) {
                QDRM_BN_Sub(t.get(), t.get(), tmp.get());
            } else {
                QDRM_BN_Add(t.get(), t.get(), tmp.get());
            }
        }
        d.push_back(digit);
        QDRM_BN_SHR(t.get(), t.get(), 1);
    }
    return std::vector<int>(d.rbegin(), d.rend());
}

QDRM_EC_CURVE* curveOf(CryptoCoreContainer* crt) {
    if (!crt || !crt->ctx || !*crt->ctx) {
        return nullptr;
    }
    return static_cast<QDRM_EC_CURVE*>(*crt->ctx);
}

unsigned int fieldBytes(const QDRM_EC_CURVE* c) {
    return (c->bits + 7) / 8;
}

void setPointBlock(QDRM_EC_POINT* pt, unsigned char* block) {
    const size_t bnSize = QDRM_BN_Size(kCap);
    QDRM_BN** f[5] = {&pt->x, &pt->y, &pt->z, &pt->z2, &pt->z3};
    for (int i = 0; i < 5; ++i) {
        *f[i] = QDRM_BN_Alloc(block + i * bnSize, kCap);
    }
}

}  // namespace

QDRM_EC_POINT* QDRM_ECC_Init() {
    const size_t head = (sizeof(QDRM_EC_POINT) + 7) & ~size_t{7};
    auto* block = static_cast<unsigned char*>(calloc(1, head + 5 * QDRM_BN_Size(kCap)));
    if (!block) {
        return nullptr;
    }
    auto* pt = reinterpret_cast<QDRM_EC_POINT*>(block);
    setPointBlock(pt, block + head);
    return pt;
}

QDRM_EC_CURVE* QDRM_CURVE_Init() {
    const size_t head = (sizeof(QDRM_EC_CURVE) + 7) & ~size_t{7};
    const size_t bnSize = QDRM_BN_Size(kCap);
    auto* block = static_cast<unsigned char*>(calloc(1, head + 15 * bnSize));
    if (!block) {
        return nullptr;
    }
    auto* c = reinterpret_cast<QDRM_EC_CURVE*>(block);
    unsigned char* b = block + head;
    QDRM_BN** f[5] = {&c->p, &c->a, &c->b, &c->n, &c->d};
    for (int i = 0; i < 5; ++i) {
        *f[i] = QDRM_BN_Alloc(b + i * bnSize, kCap);
    }
    setPointBlock(&c->G, b + 5 * bnSize);
    setPointBlock(&c->Q, b + 10 * bnSize);
    c->G.infinity = 1;
    c->Q.infinity = 1;
    return c;
}

bool QDRM_CHECK_EC_POINT_ZERO(const QDRM_EC_POINT* point) {
    return point->x->length == 0 || point->y->length == 0;
}

bool QDRM_ECC_IsOnCurve(const QDRM_EC_CURVE* curve, const QDRM_EC_POINT* point) {
    Curve C;
    if (point->infinity || !loadCurve(curve, C) || point->x->sign || point->y->sign ||
        QDRM_BN_Cmp(point->x, curve->p) >= 0 || QDRM_BN_Cmp(point->y, curve->p) >= 0) {
        return false;
    }
    Fe x = feFrom(point->x), y = feFrom(point->y), b = feFrom(curve->b), lhs, rhs, t;
    C.F.mul(lhs, y, y);
    C.F.mul(rhs, x, x);
    C.F.mul(rhs, rhs, x);
    C.F.mul(t, C.a, x);
    C.F.add(rhs, rhs, t);
    C.F.add(rhs, rhs, b);
    return C.F.eq(lhs, rhs);
}

int QDRM_CTX_EC_Chain(int* digits, int* count, int* doublings, const QDRM_BN* k, int w) {
    if (k->sign && k->length) {
        return QDRM_ERR_INVALID;
    }
    (void)w;  // the recoding below always uses digits up to 15
    std::vector<int> d = naf(k);
    int c = 0, dbls = 0;
    for (size_t i = 0; i < d.size(); ++i) {
        if (i > 0) {
            if (digits)
                digits[c] = 0;
            ++c;
            ++dbls;
        }
        if (d[i] != 0) {
            if (digits)
                digits[c] = d[i];
            ++c;
        }
    }
    if (count)
        *count = c;
    if (doublings)
        *doublings = dbls;
    return QDRM_OK;
}

int QDRM_CTX_EC_kP(QDRM_EC_CURVE* curve, QDRM_EC_POINT* result, const QDRM_EC_POINT* P, const QDRM_BN* k) {
    if ((k->sign && k->length) || P->x->sign || P->y->sign) {
        return QDRM_ERR_INVALID;
    }
    Curve C;
    if (!loadCurve(curve, C)) {
        return QDRM_ERR_INVALID;
    }
    std::vector<int> d = naf(k);
    Jac T[8], acc, neg;
    oddTable(C, fromAffine(P), T);
    for (int digit : d) {
        dbl(C, acc, acc);
        if (digit > 0) {
            add(C, acc, acc, T[(digit - 1) / 2]);
        } else if (digit < 0) {
            negate(C, neg, T[(-digit - 1) / 2]);
            add(C, acc, acc, neg);
        }
    }
    return toAffine(curve, C, acc, result);
}

int QDRM_CTX_EC_2kP(QDRM_EC_CURVE* curve, QDRM_EC_POINT* result, const QDRM_BN* k1, const QDRM_EC_POINT* P,
                    const QDRM_BN* k2, const QDRM_EC_POINT* Q) {
    if ((k1->sign && k1->length) || (k2->sign && k2->length)) {
        return QDRM_ERR_GENERAL;
    }
    Curve C;
    if (!loadCurve(curve, C)) {
        return QDRM_ERR_INVALID;
    }
    std::vector<int> d1 = naf(k1), d2 = naf(k2);
    size_t len = d1.size() > d2.size() ? d1.size() : d2.size();
    d1.insert(d1.begin(), len - d1.size(), 0);
    d2.insert(d2.begin(), len - d2.size(), 0);
    Jac TP[8], TQ[8], acc, neg;
    oddTable(C, fromAffine(P), TP);
    oddTable(C, fromAffine(Q), TQ);
    for (size_t i = 0; i < len; ++i) {
        dbl(C, acc, acc);  // one doubling serves both chains
        for (int pass = 0; pass < 2; ++pass) {
            int digit = pass ? d2[i] : d1[i];
            const Jac* T = pass ? TQ : TP;
            if (digit > 0) {
                add(C, acc, acc, T[(digit - 1) / 2]);
            } else if (digit < 0) {
                negate(C, neg, T[(-digit - 1) / 2]);
                add(C, acc, acc, neg);
            }
        }
    }
    return toAffine(curve, C, acc, result);
}

int QDRM_CTX_EC_Add(QDRM_EC_CURVE* curve, QDRM_EC_POINT* result, const QDRM_EC_POINT* P,
                    const QDRM_EC_POINT* Q) {
    Curve C;
    if (!loadCurve(curve, C)) {
        return QDRM_ERR_INVALID;
    }
    Jac r;
    add(C, r, fromAffine(P), fromAffine(Q));
    return toAffine(curve, C, r, result);
}

// ---- container entries

int QDRM_ECC_Set_CTX(CryptoCoreContainer* crt, int bits, const unsigned char* p, unsigned int plen,
                     const unsigned char* a, unsigned int alen, const unsigned char* b, unsigned int blen,
                     const unsigned char* gx, unsigned int gxlen, const unsigned char* gy, unsigned int gylen,
                     const unsigned char* n, unsigned int nlen) {
    QDRM_EC_CURVE* c = curveOf(crt);
    if (!c || !p || !a || !b || !gx || !gy || !n) {
        return QDRM_ERR_NULL;
    }
    c->bits = static_cast<uint32_t>(bits) & 0xFFFF;
    if (c->bits == 0 || c->bits > 32 * (kCap - 1) || load(c->p, p, plen) || load(c->a, a, alen) ||
        load(c->b, b, blen) || load(c->G.x, gx, gxlen) || load(c->G.y, gy, gylen) || load(c->n, n, nlen)) {
        return QDRM_ERR_INVALID;
    }
    c->G.infinity = 0;
    QDRM_BN_Clr(c->G.z);
    QDRM_BN_Clr(c->G.z2);
    QDRM_BN_Clr(c->G.z3);
    return QDRM_OK;
}

int QDRM_CTX_ECDSA_KEY_GEN(QDRM_EC_CURVE* curve) {
    int rc = randomBelow(curve->d, curve->n);
    if (rc) {
        return rc;
    }
    return QDRM_CTX_EC_kP(curve, &curve->Q, &curve->G, curve->d);
}

int QDRM_ECC_genKeypair(CryptoCoreContainer* crt, unsigned char* d, unsigned int* dlen, unsigned char* qx,
                        unsigned int* qxlen, unsigned char* qy, unsigned int* qylen) {
    QDRM_EC_CURVE* c = curveOf(crt);
    if (!c || !d || !qx || !qy) {
        return QDRM_ERR_NULL;
    }
    int rc = QDRM_CTX_ECDSA_KEY_GEN(c);
    if (rc) {
        return rc;
    }
    const unsigned int L = fieldBytes(c);
    rc = store(c->d, d, L, dlen);
    if (!rc)
        rc = store(c->Q.x, qx, L, qxlen);
    if (!rc)
        rc = store(c->Q.y, qy, L, qylen);
    return rc;
}

int QDRM_ECC_setKeypair(CryptoCoreContainer* crt, const unsigned char* d, unsigned int dlen,
                        const unsigned char* qx, unsigned int qxlen, const unsigned char* qy,
                        unsigned int qylen) {
    QDRM_EC_CURVE* c = curveOf(crt);
    if (!c) {
        return QDRM_ERR_NULL;
    }
    if (d && load(c->d, d, dlen)) {
        return QDRM_ERR_INVALID;
    }
    if (qx && qy) {
        if (load(c->Q.x, qx, qxlen) || load(c->Q.y, qy, qylen)) {
            return QDRM_ERR_INVALID;
        }
        c->Q.infinity = 0;
        QDRM_BN_Clr(c->Q.z);
        QDRM_BN_Clr(c->Q.z2);
        QDRM_BN_Clr(c->Q.z3);
    }
    return QDRM_OK;
}

int QDRM_CTX_ECDSA_SIG_GEN(QDRM_EC_CURVE* curve, unsigned char* sig, const unsigned char* digest,
                           unsigned int dlen) {
    const unsigned int L = fieldBytes(curve);
    QDRM_EC_POINT* R = QDRM_ECC_Init();
    Bn k = newBn(kCap + 2), r = newBn(2 * kCap + 4), s = newBn(2 * kCap + 4), e = newBn(dlen / 4 + 4),
       kinv = newBn(2 * kCap + 4), t = newBn(2 * kCap + 4);
    if (!R || !k || !r || !s || !e || !kinv || !t) {
        free(R);
        return QDRM_ERR_MEMORY;
    }
    load(e.get(), digest, dlen);
    int rc = QDRM_OK;
    for (int tries = 0; tries < 100; ++tries) {
        rc = randomBelow(k.get(), curve->n);
        if (!rc)
            rc = QDRM_CTX_EC_kP(curve, R, &curve->G, k.get());
        if (!rc)
            rc = QDRM_BN_ModRed(r.get(), R->x, curve->n);
        if (rc) {
            break;
        }
        if (isZero(r.get())) {
            continue;
        }
        rc = QDRM_BN_ModInv(kinv.get(), k.get(), curve->n);
        if (!rc)
            rc = QDRM_BN_ModMul(t.get(), curve->d, r.get(), curve->n);
        if (!rc)
            rc = QDRM_BN_ModAdd(t.get(), t.get(), e.get(), curve->n);
        if (!rc)
            rc = QDRM_BN_ModMul(s.get(), kinv.get(), t.get(), curve->n);
        if (rc || !isZero(s.get())) {
            break;
        }
    }
    free(R);
    if (rc) {
        return rc;
    }
    QDRM_BN2OS(r.get(), L, sig);
    QDRM_BN2OS(s.get(), L, sig + L);
    return QDRM_OK;
}

int QDRM_CTX_ECDSA_SIG_VERIFY(QDRM_EC_CURVE* curve, const unsigned char* sig, unsigned int siglen,
                              const unsigned char* digest, unsigned int dlen) {
    const unsigned int L = fieldBytes(curve);
    if (siglen != 2 * L) {
        return QDRM_ERR_INVALID;
    }
    if (!QDRM_ECC_IsOnCurve(curve, &curve->Q)) {
        return QDRM_ERR_INVALID;  // the public key must be a point of the curve
    }
    Bn r = newBn(kCap + 2), s = newBn(kCap + 2), w = newBn(2 * kCap + 4), u1 = newBn(2 * kCap + 4),
       u2 = newBn(2 * kCap + 4), e = newBn(dlen / 4 + 4), v = newBn(2 * kCap + 4);
    QDRM_EC_POINT* X = QDRM_ECC_Init();
    if (!r || !s || !w || !u1 || !u2 || !e || !v || !X) {
        free(X);
        return QDRM_ERR_MEMORY;
    }
    load(r.get(), sig, L);
    load(s.get(), sig + L, L);
    if (isZero(r.get()) || isZero(s.get()) || QDRM_BN_Cmp(r.get(), curve->n) >= 0 ||
        QDRM_BN_Cmp(s.get(), curve->n) >= 0) {
        free(X);
        return QDRM_ERR_INVALID;
    }
    load(e.get(), digest, dlen);
    int rc = QDRM_BN_ModInv(w.get(), s.get(), curve->n);
    if (!rc)
        rc = QDRM_BN_ModMul(u1.get(), e.get(), w.get(), curve->n);
    if (!rc)
        rc = QDRM_BN_ModMul(u2.get(), r.get(), w.get(), curve->n);
    if (!rc)
        rc = QDRM_CTX_EC_2kP(curve, X, u1.get(), &curve->G, u2.get(), &curve->Q);
    if (!rc)
        rc = QDRM_BN_ModRed(v.get(), X->x, curve->n);
    free(X);
    if (rc) {
        return rc;
    }
    return QDRM_BN_Cmp(v.get(), r.get()) == 0 ? QDRM_OK : QDRM_ERR_INVALID_SIGNATURE;
}

int QDRM_ECDSA_sign(CryptoCoreContainer* crt, const unsigned char* digest, unsigned int dlen,
                    unsigned char* sig, unsigned int* siglen) {
    QDRM_EC_CURVE* c = curveOf(crt);
    if (!c || !digest || !sig) {
        return QDRM_ERR_NULL;
    }
    if (siglen) {
        *siglen = 2 * fieldBytes(c);
    }
    return QDRM_CTX_ECDSA_SIG_GEN(c, sig, digest, dlen);
}

int QDRM_ECDSA_verify(CryptoCoreContainer* crt, const unsigned char* digest, unsigned int dlen,
                      const unsigned char* sig, unsigned int siglen, int* result) {
    QDRM_EC_CURVE* c = curveOf(crt);
    if (!c || !digest || !sig || !result) {
        return QDRM_ERR_NULL;
    }
    if (siglen != 2 * fieldBytes(c)) {
        return QDRM_ERR_INVALID;
    }
    int rc = QDRM_CTX_ECDSA_SIG_VERIFY(c, sig, siglen, digest, dlen);
    *result = rc == QDRM_OK ? QDRM_OK : QDRM_ERR_INVALID_SIGNATURE;
    return rc;
}

int QDRM_generateDH1stPhaseKey(CryptoCoreContainer* crt, unsigned char* priv, unsigned char* pub) {
    QDRM_EC_CURVE* c = curveOf(crt);
    if (!c || !priv || !pub) {
        return QDRM_ERR_NULL;
    }
    int rc = QDRM_CTX_ECDSA_KEY_GEN(c);
    if (rc) {
        return rc;
    }
    const unsigned int L = fieldBytes(c);
    QDRM_BN2OS(c->d, L, priv);
    QDRM_BN2OS(c->Q.x, L, pub);
    return QDRM_BN2OS(c->Q.y, L, pub + L);
}

int QDRM_generateDHKey(CryptoCoreContainer* crt, const unsigned char* priv, const unsigned char* peer,
                       unsigned char* out) {
    QDRM_EC_CURVE* c = curveOf(crt);
    if (!c || !priv || !peer || !out) {
        return QDRM_ERR_NULL;
    }
    const unsigned int L = fieldBytes(c);
    QDRM_EC_POINT* P = QDRM_ECC_Init();
    QDRM_EC_POINT* K = QDRM_ECC_Init();
    Bn d = newBn(kCap);
    int rc = (!P || !K || !d) ? QDRM_ERR_MEMORY : QDRM_OK;
    if (!rc && (load(d.get(), priv, L) || load(P->x, peer, L) || load(P->y, peer + L, L))) {
        rc = QDRM_ERR_INVALID;
    }
    if (!rc) {
        P->infinity = 0;
        // A point off the curve would leak the private key through the result.
        rc = QDRM_ECC_IsOnCurve(c, P) ? QDRM_OK : QDRM_ERR_INVALID;
    }
    if (!rc)
        rc = QDRM_CTX_EC_kP(c, K, P, d.get());
    if (!rc)
        rc = QDRM_BN2OS(K->x, L, out);
    free(P);
    free(K);
    return rc;
}
