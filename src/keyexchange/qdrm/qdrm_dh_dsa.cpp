// Finite-field Diffie-Hellman and DSA (FIPS 186-2 style, SHA-1-sized subgroups).
#include <cstdlib>
#include <cstring>

#include "keyexchange/qdrm/qdrm_bn.h"
#include "keyexchange/qdrm/qdrm_hash.h"
#include "keyexchange/qdrm/qdrm_internal.h"
#include "keyexchange/qdrm/qdrm_pk.h"
#include "keyexchange/qdrm/qdrm_rng.h"

using namespace qdrm_internal;

namespace {

QDRM_DH_CTX* dhOf(CryptoCoreContainer* crt) {
    if (!crt || !crt->ctx || !*crt->ctx) {
        return nullptr;
    }
    return static_cast<QDRM_DH_CTX*>(*crt->ctx);
}

QDRM_DSA_CTX* dsaOf(CryptoCoreContainer* crt) {
    if (!crt || !crt->ctx || !*crt->ctx) {
        return nullptr;
    }
    return static_cast<QDRM_DSA_CTX*>(*crt->ctx);
}

int replace(QDRM_BN** slot, const unsigned char* v, unsigned int len, uint32_t cap) {
    QDRM_BN* bn = QDRM_BN_Init(cap);
    if (!bn) {
        return QDRM_ERR_MEMORY;
    }
    int rc = load(bn, v, len);
    if (rc) {
        free(bn);
        return rc;
    }
    free(*slot);
    *slot = bn;
    return QDRM_OK;
}

}  // namespace

void QDRM_FreeDHContext(QDRM_DH_CTX* ctx) {
    if (!ctx) {
        return;
    }
    free(ctx->p);
    free(ctx->g);
    memset(ctx, 0, sizeof(*ctx));
}

int QDRM_GenerateDHParam(CryptoCoreContainer* crt, unsigned char* p, unsigned int L, unsigned char* g) {
    QDRM_DH_CTX* c = dhOf(crt);
    if (!c || !p || !g) {
        return QDRM_ERR_NULL;
    }
    if (L == 0) {
        return QDRM_ERR_INVALID;
    }
    int rounds = L >= 128 ? 3 : (L >= 64 ? 5 : (L > 14 ? 15 : 30));
    uint32_t cap = (L + 3) / 4 + 2;
    Bn cand = newBn(cap), five = newBn(cap);
    if (!cand || !five) {
        return QDRM_ERR_MEMORY;
    }
    const unsigned int bits = 8 * L;
    for (;;) {
        int rc = randomBits(cand.get(), bits);
        if (rc) {
            return rc;
        }
        cand->words[0] |= 1;
        cand->words[(bits - 1) / 32] |= 1u << ((bits - 1) % 32);
        cand->length = (bits + 31) / 32;
        if (QDRM_BN_MILLER_RABIN(cand.get(), rounds) == QDRM_OK) {
            break;
        }
    }
    unsigned char g5 = 5;
    QDRM_OS2BN(&g5, 1, five.get());
    QDRM_FreeDHContext(c);
    c->p = cand.release();
    c->g = five.release();
    c->primeLength = L;
    QDRM_BN2OS(c->p, L, p);
    QDRM_BN2OS(c->g, L, g);
    return QDRM_OK;
}

int QDRM_SetDHParam(CryptoCoreContainer* crt, const unsigned char* p, unsigned int plen,
                    const unsigned char* g, unsigned int glen) {
    QDRM_DH_CTX* c = dhOf(crt);
    if (!c || !p || !g) {
        return QDRM_ERR_NULL;
    }
    uint32_t cap = (plen + 3) / 4 + 2;
    int rc = replace(&c->p, p, plen, cap);
    if (!rc)
        rc = replace(&c->g, g, glen, cap > (glen + 3) / 4 ? cap : (glen + 3) / 4 + 1);
    if (rc) {
        return rc;
    }
    c->primeLength = plen;
    return QDRM_OK;
}

int QDRM_GenerateDHPrivate(CryptoCoreContainer* crt, unsigned char* priv, unsigned char* pub) {
    QDRM_DH_CTX* c = dhOf(crt);
    if (!c || !priv || !pub || !c->p || !c->g) {
        return QDRM_ERR_NULL;
    }
    const unsigned int L = c->primeLength;
    uint32_t cap = 2 * ((L + 3) / 4) + 4;
    Bn x = newBn(cap), y = newBn(cap);
    if (!x || !y) {
        return QDRM_ERR_MEMORY;
    }
    do {
        int rc = randomBits(x.get(), 8 * L);
        if (!rc)
            rc = QDRM_BN_ModRed(x.get(), x.get(), c->p);
        if (rc) {
            return rc;
        }
    } while (QDRM_BN_num_bits(x.get()) < 2);
    if (QDRM_BN_ModExp2(y.get(), c->g, x.get(), c->p)) {
        return QDRM_ERR_MEMORY;
    }
    int rc = QDRM_BN2OS(x.get(), L, priv);
    if (!rc)
        rc = QDRM_BN2OS(y.get(), L, pub);
    return rc;
}

int QDRM_GetDHSharedSecret(CryptoCoreContainer* crt, const unsigned char* priv, const unsigned char* peer,
                           unsigned char* out) {
    QDRM_DH_CTX* c = dhOf(crt);
    if (!c || !priv || !peer || !out || !c->p) {
        return QDRM_ERR_NULL;
    }
    const unsigned int L = c->primeLength;
    uint32_t cap = (L + 3) / 4 + 4;
    Bn x = newBn(cap), y = newBn(cap), k = newBn(cap), pm1 = newBn(cap);
    if (!x || !y || !k || !pm1) {
        return QDRM_ERR_MEMORY;
    }
    load(x.get(), priv, L);
    load(y.get(), peer, L);
    QDRM_BN_Sub(pm1.get(), c->p, &BN_One);
    // The peer's value must lie in 2 .. p - 2: 0, 1 and p - 1 would pin the secret.
    if (QDRM_BN_num_bits(y.get()) < 2 || QDRM_BN_Cmp(y.get(), pm1.get()) >= 0) {
        return QDRM_ERR_INVALID;
    }
    if (QDRM_BN_ModExp2(k.get(), y.get(), x.get(), c->p)) {
        return QDRM_ERR_MEMORY;
    }
    return QDRM_BN2OS(k.get(), L, out);
}

// ---- DSA

QDRM_DSA_CTX* QDRM_DSA_InitCrt() {
    const uint32_t cap = 65;
    const size_t bnSize = QDRM_BN_Size(cap);
    const size_t head = (sizeof(QDRM_DSA_CTX) + 7) & ~size_t{7};
    auto* block = static_cast<unsigned char*>(calloc(1, head + 5 * bnSize));
    if (!block) {
        return nullptr;
    }
    auto* ctx = reinterpret_cast<QDRM_DSA_CTX*>(block);
    QDRM_BN** fields[5] = {&ctx->p, &ctx->q, &ctx->g, &ctx->y, &ctx->x};
    for (int i = 0; i < 5; ++i) {
        *fields[i] = QDRM_BN_Alloc(block + head + i * bnSize, cap);
    }
    return ctx;
}

int QDRM_Add_DW2BA(unsigned char* bytes, unsigned int length, uint32_t word) {
    if (!bytes || length < 4) {
        return QDRM_ERR_INVALID;
    }
    uint32_t low =
        static_cast<uint32_t>(bytes[length - 4]) | (static_cast<uint32_t>(bytes[length - 3]) << 8) |
        (static_cast<uint32_t>(bytes[length - 2]) << 16) | (static_cast<uint32_t>(bytes[length - 1]) << 24);
    uint64_t sum = static_cast<uint64_t>(low) + word;
    for (int i = 0; i < 4; ++i) {
        bytes[length - 4 + i] = static_cast<unsigned char>(sum >> (8 * i));
    }
    if (sum >> 32) {
        for (int i = static_cast<int>(length) - 5; i >= 0; --i) {
            if (++bytes[i] != 0) {
                break;
            }
        }
    }
    return QDRM_OK;
}

namespace {

// SEED + 1 with the string read as little-endian (first byte lowest).
void incrementLe(unsigned char* s, unsigned int len) {
    for (unsigned int i = 0; i < len; ++i) {
        if (++s[i] != 0) {
            break;
        }
    }
}

}  // namespace

int QDRM_DSA_GenParam(CryptoCoreContainer* crt, int j, unsigned char* p, unsigned int* plen, unsigned char* q,
                      unsigned int* qlen, unsigned char* g, unsigned int* glen) {
    QDRM_DSA_CTX* c = dsaOf(crt);
    if (!c || !p || !q || !g) {
        return QDRM_ERR_NULL;
    }
    if (j < 0 || j > 8) {
        return QDRM_ERR_INVALID;
    }
    const unsigned int L = 512 + 64 * static_cast<unsigned int>(j);
    const unsigned int n = (L - 1) / 160;
    Bn X = newBn(L / 32 + 4), cc = newBn(L / 32 + 4), q2 = newBn(8), pm1 = newBn(L / 32 + 4),
       e = newBn(L / 32 + 4), h = newBn(L / 32 + 4);
    if (!X || !cc || !q2 || !pm1 || !e || !h) {
        return QDRM_ERR_MEMORY;
    }
    const unsigned int wLen = (n + 1) * 20;
    unsigned char* W = static_cast<unsigned char*>(calloc(1, wLen));
    if (!W) {
        return QDRM_ERR_MEMORY;
    }
    unsigned char seed[20], u1[20], u2[20], s1[20];
    bool found = false;
    while (!found) {
        QDRM_OSRandom(seed, 20);
        seed[0] |= 0x80;
        seed[19] |= 0x01;
        memcpy(s1, seed, 20);
        incrementLe(s1, 20);
        QDRM_Digest(QDRM_ID_SHA1, seed, 20, u1);
        QDRM_Digest(QDRM_ID_SHA1, s1, 20, u2);
        for (int i = 0; i < 20; ++i) {
            u1[i] ^= u2[i];
        }
        u1[0] |= 0x80;
        u1[19] |= 0x01;
        QDRM_OS2BN(u1, 20, c->q);
        if (QDRM_BN_MILLER_RABIN(c->q, 18) != QDRM_OK) {
            continue;
        }
        QDRM_BN_SHL(q2.get(), c->q, 1);
        incrementLe(seed, 20);
        for (int counter = 0; counter < 4096 && !found; ++counter) {
            for (unsigned int k = 0; k <= n; ++k) {
                QDRM_Digest(QDRM_ID_SHA1, seed, 20, W + wLen - 20 * (k + 1));
                QDRM_Add_DW2BA(seed, 20, n + 2);
            }
            unsigned char* xb = W + wLen - L / 8;
            xb[0] |= 0x80;
            QDRM_OS2BN(xb, L / 8, X.get());
            QDRM_BN_ModRed(cc.get(), X.get(), q2.get());
            QDRM_BN_Sub(c->p, X.get(), cc.get());
            QDRM_BN_Add(c->p, c->p, &BN_One);
            if (QDRM_BN_num_bits(c->p) == static_cast<int>(L) && QDRM_BN_MILLER_RABIN(c->p, 5) == QDRM_OK) {
                found = true;
            }
        }
    }
    free(W);
    // g = h^((p-1)/q) mod p for a random h, until g != 1.
    QDRM_BN_Sub(pm1.get(), c->p, &BN_One);
    QDRM_BN_Div(e.get(), nullptr, pm1.get(), c->q);
    do {
        int rc = randomBelow(h.get(), c->p);
        if (rc) {
            return rc;
        }
        if (QDRM_BN_num_bits(h.get()) < 2) {
            continue;
        }
        rc = QDRM_BN_ModExp2(c->g, h.get(), e.get(), c->p);
        if (rc) {
            return rc;
        }
    } while (QDRM_BN_num_bits(c->g) < 2);
    store(c->p, p, L / 8, plen);
    store(c->q, q, 20, qlen);
    unsigned int gl = 4 * c->g->length;
    return store(c->g, g, gl, glen);
}

int QDRM_DSA_SetParam(CryptoCoreContainer* crt, const unsigned char* p, unsigned int plen,
                      const unsigned char* q, unsigned int qlen, const unsigned char* g, unsigned int glen) {
    QDRM_DSA_CTX* c = dsaOf(crt);
    if (!c || !p || !q || !g) {
        return QDRM_ERR_NULL;
    }
    if (load(c->p, p, plen) || load(c->q, q, qlen) || load(c->g, g, glen)) {
        return QDRM_ERR_INVALID;
    }
    return QDRM_OK;
}

int QDRM_DSA_SetKeyPair(CryptoCoreContainer* crt, const unsigned char* y, unsigned int ylen,
                        const unsigned char* x, unsigned int xlen) {
    QDRM_DSA_CTX* c = dsaOf(crt);
    if (!c) {
        return QDRM_ERR_NULL;
    }
    if ((y && load(c->y, y, ylen)) || (x && load(c->x, x, xlen))) {
        return QDRM_ERR_INVALID;
    }
    return QDRM_OK;
}

int QDRM_DSA_GenKeypair(CryptoCoreContainer* crt, unsigned char* y, unsigned int* ylen, unsigned char* x,
                        unsigned int* xlen) {
    QDRM_DSA_CTX* c = dsaOf(crt);
    if (!c || !y || !x) {
        return QDRM_ERR_NULL;
    }
    if (isZero(c->q) || isZero(c->p)) {
        return QDRM_ERR_INVALID;
    }
    int rc = randomBelow(c->x, c->q);
    if (!rc)
        rc = QDRM_BN_ModExp2(c->y, c->g, c->x, c->p);
    if (rc) {
        return rc;
    }
    rc = store(c->y, y, 4 * c->y->length, ylen);
    if (!rc)
        rc = store(c->x, x, 4 * c->x->length, xlen);
    return rc;
}

int QDRM_DSA_sign(CryptoCoreContainer* crt, const unsigned char* digest, unsigned int dlen,
                  unsigned char* sig, unsigned int* siglen) {
    QDRM_DSA_CTX* c = dsaOf(crt);
    if (!c || !digest || !sig) {
        return QDRM_ERR_NULL;
    }
    if (isZero(c->x) || isZero(c->q)) {
        return QDRM_ERR_INVALID;
    }
    (void)dlen;
    Bn k = newBn(70), r = newBn(70), s = newBn(140), H = newBn(8), kinv = newBn(70), t = newBn(140);
    if (!k || !r || !s || !H || !kinv || !t) {
        return QDRM_ERR_MEMORY;
    }
    QDRM_OS2BN(digest, 20, H.get());
    for (;;) {
        // k in 1 .. q - 1, and a new k whenever r or s comes out zero.
        int rc = randomBelow(k.get(), c->q);
        if (!rc)
            rc = QDRM_BN_ModExp2(t.get(), c->g, k.get(), c->p);
        if (!rc)
            rc = QDRM_BN_ModRed(r.get(), t.get(), c->q);
        if (rc) {
            return rc;
        }
        if (isZero(r.get())) {
            continue;
        }
        rc = QDRM_BN_ModInv(kinv.get(), k.get(), c->q);
        if (!rc)
            rc = QDRM_BN_ModMul(t.get(), c->x, r.get(), c->q);
        if (!rc)
            rc = QDRM_BN_ModAdd(t.get(), t.get(), H.get(), c->q);
        if (!rc)
            rc = QDRM_BN_ModMul(s.get(), kinv.get(), t.get(), c->q);
        if (rc) {
            return rc;
        }
        if (!isZero(s.get())) {
            break;
        }
    }
    QDRM_BN2OS(r.get(), 20, sig);
    QDRM_BN2OS(s.get(), 20, sig + 20);
    if (siglen) {
        *siglen = 40;
    }
    return QDRM_OK;
}

int QDRM_DSA_verify(CryptoCoreContainer* crt, const unsigned char* digest, unsigned int dlen,
                    const unsigned char* sig, unsigned int siglen, int* result) {
    QDRM_DSA_CTX* c = dsaOf(crt);
    if (!c || !digest || !sig || !result) {
        return QDRM_ERR_NULL;
    }
    (void)dlen;
    if (siglen != 40) {
        return QDRM_ERR_INVALID;
    }
    Bn r = newBn(8), s = newBn(8), w = newBn(70), u1 = newBn(140), u2 = newBn(140), H = newBn(8),
       v1 = newBn(70), v2 = newBn(70), v = newBn(140), pm1 = newBn(70);
    if (!r || !s || !w || !u1 || !u2 || !H || !v1 || !v2 || !v || !pm1) {
        return QDRM_ERR_MEMORY;
    }
    QDRM_OS2BN(sig, 20, r.get());
    QDRM_OS2BN(sig + 20, 20, s.get());
    if (isZero(r.get()) || isZero(s.get()) || QDRM_BN_Cmp(r.get(), c->q) >= 0 ||
        QDRM_BN_Cmp(s.get(), c->q) >= 0) {
        return QDRM_ERR_GENERAL;
    }
    // The public key must lie in 2 .. p - 1.
    QDRM_BN_Sub(pm1.get(), c->p, &BN_One);
    if (QDRM_BN_num_bits(c->y) < 2 || QDRM_BN_Cmp(c->y, c->p) >= 0) {
        return QDRM_ERR_INVALID;
    }
    QDRM_OS2BN(digest, 20, H.get());
    int rc = QDRM_BN_ModInv(w.get(), s.get(), c->q);
    if (!rc)
        rc = QDRM_BN_ModMul(u1.get(), H.get(), w.get(), c->q);
    if (!rc)
        rc = QDRM_BN_ModMul(u2.get(), r.get(), w.get(), c->q);
    if (!rc)
        rc = QDRM_BN_ModExp2(v1.get(), c->g, u1.get(), c->p);
    if (!rc)
        rc = QDRM_BN_ModExp2(v2.get(), c->y, u2.get(), c->p);
    if (!rc)
        rc = QDRM_BN_ModMul(v.get(), v1.get(), v2.get(), c->p);
    if (!rc)
        rc = QDRM_BN_ModRed(v.get(), v.get(), c->q);
    if (rc) {
        return rc;
    }
    *result = QDRM_BN_Cmp(v.get(), r.get()) == 0 ? QDRM_OK : QDRM_ERR_INVALID_SIGNATURE;
    return QDRM_OK;
}
