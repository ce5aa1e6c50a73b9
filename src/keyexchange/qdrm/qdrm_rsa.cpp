// RSA with the PKCS #1 v2.1 encodings (RFC 3447): v1.5 and OAEP encryption, v1.5
// and probabilistic signatures, MGF1; key generation and CRT decryption.
#include <cstdlib>
#include <cstring>

#include "keyexchange/qdrm/qdrm_bn.h"
#include "keyexchange/qdrm/qdrm_hash.h"
#include "keyexchange/qdrm/qdrm_internal.h"
#include "keyexchange/qdrm/qdrm_pk.h"
#include "keyexchange/qdrm/qdrm_rng.h"
#include "keyexchange/qdrm/qdrm_util.h"

using namespace qdrm_internal;

namespace {

// DigestInfo prefixes of RFC 3447 section 9.2, note 1.
const unsigned char QDRM_DER_MD5[] = {0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48,
                                      0x86, 0xf7, 0x0d, 0x02, 0x05, 0x05, 0x00, 0x04, 0x10};
const unsigned char QDRM_DER_SHA1[] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e,
                                       0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14};
const unsigned char QDRM_DER_SHA256[] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                         0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
const unsigned char QDRM_DER_SHA384[] = {0x30, 0x41, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                         0x65, 0x03, 0x04, 0x02, 0x02, 0x05, 0x00, 0x04, 0x30};
const unsigned char QDRM_DER_SHA512[] = {0x30, 0x51, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                         0x65, 0x03, 0x04, 0x02, 0x03, 0x05, 0x00, 0x04, 0x40};

int digestIdOrDefault(int id) {
    return id == 0 ? QDRM_ID_SHA1 : id;
}

bool validDigestId(int id) {
    return id == 0 || (id >= QDRM_ID_MD5 && id <= QDRM_ID_SHA512);
}

bool derPrefix(int id, const unsigned char** der, unsigned int* len) {
    switch (digestIdOrDefault(id)) {
        case QDRM_ID_MD5:
            *der = QDRM_DER_MD5, *len = sizeof(QDRM_DER_MD5);
            return true;
        case QDRM_ID_SHA1:
            *der = QDRM_DER_SHA1, *len = sizeof(QDRM_DER_SHA1);
            return true;
        case QDRM_ID_SHA256:
            *der = QDRM_DER_SHA256, *len = sizeof(QDRM_DER_SHA256);
            return true;
        case QDRM_ID_SHA384:
            *der = QDRM_DER_SHA384, *len = sizeof(QDRM_DER_SHA384);
            return true;
        case QDRM_ID_SHA512:
            *der = QDRM_DER_SHA512, *len = sizeof(QDRM_DER_SHA512);
            return true;
        default:
            return false;
    }
}

QDRM_RSA_CTX* rsaOf(CryptoCoreContainer* crt) {
    if (!crt || !crt->ctx || !*crt->ctx) {
        return nullptr;
    }
    return static_cast<QDRM_RSA_CTX*>(*crt->ctx);
}

// A byte buffer of fixed size for encodings, zeroed on release.
struct Buf {
    explicit Buf(size_t n) : size(n), p(static_cast<unsigned char*>(calloc(1, n ? n : 1))) {}
    ~Buf() {
        if (p) {
            QDRM_SecureZero(p, size);
            free(p);
        }
    }
    Buf(const Buf&) = delete;
    Buf& operator=(const Buf&) = delete;
    size_t size;
    unsigned char* p;
};

unsigned int numBytes(const QDRM_BN* a) {
    return byteLen(a);
}

int toBytes(const QDRM_BN* a, unsigned int k, unsigned char* out) {
    return QDRM_I2OSP(a, k, out);
}

// Writes a number without leading zero bytes.
int emit(QDRM_BN* a, unsigned char* out, unsigned int* outLen) {
    unsigned int n = numBytes(a);
    QDRM_I2OSP(a, n, out);
    if (outLen) {
        *outLen = n;
    }
    return QDRM_OK;
}

void randomFill(unsigned char* out, unsigned int len) {
    unsigned char V[16];
    QDRM_OSRandom(V, sizeof(V));
    QDRM_RNG_X931(V, len * 8, out);
}

}  // namespace

QDRM_RSA_CTX* QDRM_RSA_InitCrt(unsigned int k) {
    const uint32_t cap = k / 2 + 1;
    const size_t bnSize = QDRM_BN_Size(cap);
    const size_t head = (sizeof(QDRM_RSA_CTX) + 7) & ~size_t{7};
    auto* block = static_cast<unsigned char*>(calloc(1, head + 8 * bnSize));
    if (!block) {
        return nullptr;
    }
    auto* ctx = reinterpret_cast<QDRM_RSA_CTX*>(block);
    QDRM_BN** fields[8] = {&ctx->n, &ctx->e, &ctx->d, &ctx->p, &ctx->q, &ctx->dP, &ctx->dQ, &ctx->qInv};
    for (int i = 0; i < 8; ++i) {
        *fields[i] = QDRM_BN_Alloc(block + head + i * bnSize, cap);
    }
    ctx->crt = 0xFFFFFFFFu;
    ctx->keyLength = k;
    return ctx;
}

int QDRM_MGF1(int digestId, unsigned char* mask, const unsigned char* seed, unsigned int seedLen,
              unsigned int maskLen) {
    if (!validDigestId(digestId)) {
        return QDRM_ERR_INVALID;
    }
    int id = digestIdOrDefault(digestId);
    unsigned int hLen = QDRM_DigestLength(id);
    Buf in(seedLen + 4);
    if (!in.p) {
        return QDRM_ERR_MEMORY;
    }
    memcpy(in.p, seed, seedLen);
    unsigned char h[64];
    for (uint32_t counter = 0, off = 0; off < maskLen; ++counter, off += hLen) {
        ConvertUint32ToUint8(counter, in.p + seedLen);
        QDRM_Digest(id, in.p, seedLen + 4, h);
        memcpy(mask + off, h, maskLen - off < hLen ? maskLen - off : hLen);
    }
    return QDRM_OK;
}

int QDRM_Padding_Rsaes_pkcs15(QDRM_BN* out, const QDRM_BN* in, int mode, unsigned int k) {
    Buf em(k);
    if (!em.p) {
        return QDRM_ERR_MEMORY;
    }
    if (mode == QDRM_PADDING_ENCODE) {
        unsigned int mLen = numBytes(in);
        if (k < 11 || mLen >= k - 11) {
            return QDRM_ERR_MSG_TOO_LONG;
        }
        em.p[0] = 0;
        em.p[1] = 2;
        unsigned int psLen = k - 3 - mLen;
        randomFill(em.p + 2, psLen);
        for (unsigned int t = 2; t < 2 + psLen; ++t) {
            if (em.p[t] == 0 || t == 1 + psLen) {
                unsigned char v = static_cast<unsigned char>((t * (t - 1)) & 0xFF);
                // PS may hold no zero byte: the first one would end it early.
                em.p[t] = v ? v : 1;
            }
        }
        em.p[2 + psLen] = 0;
        toBytes(in, mLen, em.p + 3 + psLen);
        return QDRM_OS2BN(em.p, k, out);
    }
    toBytes(in, k, em.p);
    if (em.p[0] != 0 || em.p[1] != 2) {
        return QDRM_ERR_INVALID;
    }
    unsigned int i = 2;
    while (i < k && em.p[i] != 0) {
        ++i;
    }
    if (i >= k) {
        return QDRM_ERR_INVALID;
    }
    return QDRM_OS2BN(em.p + i + 1, k - i - 1, out);
}

int QDRM_Padding_Rsaes_oaep(QDRM_BN* out, const QDRM_BN* in, int mode, int digestId, unsigned int k) {
    if (!validDigestId(digestId)) {
        return QDRM_ERR_INVALID;
    }
    int id = digestIdOrDefault(digestId);
    unsigned int hLen = QDRM_DigestLength(id);
    if (k < 2 * hLen + 2) {
        return QDRM_ERR_MSG_TOO_LONG;
    }
    Buf em(k), dbMask(k), seedMask(hLen);
    if (!em.p || !dbMask.p || !seedMask.p) {
        return QDRM_ERR_MEMORY;
    }
    unsigned char lHash[64];
    QDRM_Digest(id, reinterpret_cast<const unsigned char*>(""), 0, lHash);
    unsigned char* seed = em.p + 1;
    unsigned char* db = em.p + 1 + hLen;
    const unsigned int dbLen = k - hLen - 1;
    if (mode == QDRM_PADDING_ENCODE) {
        unsigned int mLen = numBytes(in);
        if (mLen >= k - 2 - 2 * hLen) {
            return QDRM_ERR_MSG_TOO_LONG;
        }
        memcpy(db, lHash, hLen);
        db[dbLen - mLen - 1] = 0x01;
        toBytes(in, mLen, db + dbLen - mLen);
        QDRM_OSRandom(seed, hLen);
        QDRM_MGF1(id, dbMask.p, seed, hLen, dbLen);
        for (unsigned int i = 0; i < dbLen; ++i) {
            db[i] ^= dbMask.p[i];
        }
        QDRM_MGF1(id, seedMask.p, db, dbLen, hLen);
        for (unsigned int i = 0; i < hLen; ++i) {
            seed[i] ^= seedMask.p[i];
        }
        return QDRM_OS2BN(em.p, k, out);
    }
    toBytes(in, k, em.p);
    if (em.p[0] != 0) {
        return QDRM_ERR_INVALID;
    }
    QDRM_MGF1(id, seedMask.p, db, dbLen, hLen);
    for (unsigned int i = 0; i < hLen; ++i) {
        seed[i] ^= seedMask.p[i];
    }
    QDRM_MGF1(id, dbMask.p, seed, hLen, dbLen);
    for (unsigned int i = 0; i < dbLen; ++i) {
        db[i] ^= dbMask.p[i];
    }
    if (QDRM_ConstTimeCompare(db, lHash, hLen) != 0) {
        return QDRM_ERR_INVALID;
    }
    unsigned int i = hLen;
    while (i < dbLen && db[i] == 0) {
        ++i;
    }
    if (i >= dbLen || db[i] != 0x01) {
        return QDRM_ERR_INVALID;
    }
    return QDRM_OS2BN(db + i + 1, dbLen - i - 1, out);
}

int QDRM_Padding_Rsassa_pkcs15(QDRM_BN* out, const QDRM_BN* em, const unsigned char* digest, int mode,
                               int digestId, unsigned int k) {
    const unsigned char* der;
    unsigned int derLen;
    if (!derPrefix(digestId, &der, &derLen)) {
        return QDRM_ERR_INVALID;
    }
    unsigned int hLen = QDRM_DigestLength(digestIdOrDefault(digestId));
    unsigned int tLen = derLen + hLen;
    if (k < tLen + 11) {
        return QDRM_ERR_MSG_TOO_LONG;
    }
    Buf buf(k);
    if (!buf.p) {
        return QDRM_ERR_MEMORY;
    }
    if (mode == QDRM_PADDING_ENCODE) {
        buf.p[0] = 0;
        buf.p[1] = 1;
        memset(buf.p + 2, 0xFF, k - tLen - 3);
        buf.p[k - tLen - 1] = 0;
        memcpy(buf.p + k - tLen, der, derLen);
        memcpy(buf.p + k - hLen, digest, hLen);
        return QDRM_OS2BN(buf.p, k, out);
    }
    toBytes(em, k, buf.p);
    if (buf.p[0] != 0 || buf.p[1] != 1) {
        return QDRM_ERR_INVALID;
    }
    unsigned int i = 2;
    while (i < k && buf.p[i] == 0xFF) {
        ++i;
    }
    if (i >= k || buf.p[i] != 0) {
        return QDRM_ERR_INVALID;
    }
    ++i;
    if (k - i != tLen || memcmp(buf.p + i, der, derLen) != 0 ||
        QDRM_ConstTimeCompare(buf.p + i + derLen, digest, hLen) != 0) {
        return QDRM_ERR_INVALID_SIGNATURE;
    }
    return QDRM_OK;
}

int QDRM_Padding_Rsassa_pss(QDRM_BN* out, const QDRM_BN* em, const unsigned char* digest,
                            unsigned int modbits, int mode, int digestId) {
    if (!validDigestId(digestId)) {
        return QDRM_ERR_INVALID;
    }
    int id = digestIdOrDefault(digestId);
    const unsigned int hLen = QDRM_DigestLength(id), sLen = 20;
    const unsigned int emBits = modbits - 1, emLen = (emBits + 7) / 8;
    if (emLen < hLen + sLen + 2) {
        return QDRM_ERR_MSG_TOO_LONG;
    }
    const unsigned int dbLen = emLen - hLen - 1;
    const unsigned char topMask = static_cast<unsigned char>(0xFF >> (8 * emLen - emBits));
    Buf buf(emLen), mask(dbLen), mPrime(8 + hLen + 64);
    if (!buf.p || !mask.p || !mPrime.p) {
        return QDRM_ERR_MEMORY;
    }
    unsigned char H[64];
    if (mode == QDRM_PADDING_ENCODE) {
        unsigned char salt[20];
        QDRM_OSRandom(salt, sLen);
        memcpy(mPrime.p + 8, digest, hLen);
        memcpy(mPrime.p + 8 + hLen, salt, sLen);
        QDRM_Digest(id, mPrime.p, 8 + hLen + sLen, H);
        unsigned char* db = buf.p;
        db[dbLen - sLen - 1] = 0x01;
        memcpy(db + dbLen - sLen, salt, sLen);
        QDRM_MGF1(id, mask.p, H, hLen, dbLen);
        for (unsigned int i = 0; i < dbLen; ++i) {
            db[i] ^= mask.p[i];
        }
        db[0] &= topMask;
        memcpy(buf.p + dbLen, H, hLen);
        buf.p[emLen - 1] = 0xBC;
        return QDRM_OS2BN(buf.p, emLen, out);
    }
    if (static_cast<unsigned int>(QDRM_BN_num_bits(em)) > 8 * emLen) {
        return QDRM_ERR_INVALID_SIGNATURE;
    }
    toBytes(em, emLen, buf.p);
    if (buf.p[emLen - 1] != 0xBC || (buf.p[0] & ~topMask) != 0) {
        return QDRM_ERR_INVALID_SIGNATURE;
    }
    memcpy(H, buf.p + dbLen, hLen);
    QDRM_MGF1(id, mask.p, H, hLen, dbLen);
    unsigned char* db = buf.p;
    for (unsigned int i = 0; i < dbLen; ++i) {
        db[i] ^= mask.p[i];
    }
    db[0] &= topMask;
    unsigned int i = 0;
    while (i < dbLen && db[i] == 0) {
        ++i;
    }
    if (i >= dbLen || db[i] != 0x01) {
        return QDRM_ERR_INVALID_SIGNATURE;
    }
    unsigned int saltLen = dbLen - i - 1;
    Buf m2(8 + hLen + saltLen);
    if (!m2.p) {
        return QDRM_ERR_MEMORY;
    }
    memcpy(m2.p + 8, digest, hLen);
    memcpy(m2.p + 8 + hLen, db + i + 1, saltLen);
    unsigned char H2[64];
    QDRM_Digest(id, m2.p, 8 + hLen + saltLen, H2);
    return QDRM_ConstTimeCompare(H, H2, hLen) == 0 ? QDRM_OK : QDRM_ERR_INVALID_SIGNATURE;
}

// ---- key generation and loading

namespace {

unsigned int mrRounds(unsigned int k) {
    if (k >= 256) {
        return 3;
    }
    if (k >= 128) {
        return 5;
    }
    return k > 29 ? 15 : 30;
}

int randomPrime(QDRM_BN* out, unsigned int bits, unsigned int rounds) {
    for (;;) {
        int rc = randomBits(out, bits);
        if (rc) {
            return rc;
        }
        out->words[0] |= 1;
        uint32_t top = (bits - 1) / 32;
        out->words[top] |= 1u << ((bits - 1) % 32);
        out->length = top + 1;
        if (QDRM_BN_MILLER_RABIN(out, static_cast<int>(rounds)) == QDRM_OK) {
            return QDRM_OK;
        }
    }
}

// n, phi and d from p, q and e; -3003 when e doesn't suit phi.
int completeKey(QDRM_RSA_CTX* c) {
    uint32_t cap = c->n->capacity;
    Bn pm1 = newBn(cap), qm1 = newBn(cap), phi = newBn(2 * cap);
    if (!pm1 || !qm1 || !phi) {
        return QDRM_ERR_MEMORY;
    }
    int rc = QDRM_BN_Mul(c->n, c->p, c->q);
    if (!rc)
        rc = QDRM_BN_Sub(pm1.get(), c->p, &BN_One);
    if (!rc)
        rc = QDRM_BN_Sub(qm1.get(), c->q, &BN_One);
    if (!rc)
        rc = QDRM_BN_Mul(phi.get(), pm1.get(), qm1.get());
    if (rc) {
        return rc;
    }
    if (QDRM_BN_Cmp(c->e, phi.get()) >= 0 || QDRM_BN_CheckRelativelyPrime(c->e, phi.get()) != QDRM_OK) {
        return QDRM_ERR_INVALID;
    }
    rc = QDRM_BN_ModInv(c->d, c->e, phi.get());
    if (rc) {
        return QDRM_ERR_INVALID;
    }
    // Keep the CRT values as well: they cost nothing now.
    if (!rc)
        rc = QDRM_BN_ModRed(c->dP, c->d, pm1.get());
    if (!rc)
        rc = QDRM_BN_ModRed(c->dQ, c->d, qm1.get());
    if (!rc)
        rc = QDRM_BN_ModInv(c->qInv, c->q, c->p);
    return rc;
}

int generate(CryptoCoreContainer* crt, int scheme, const unsigned char* e, unsigned int elen,
             unsigned char* n, unsigned int* nlen, unsigned char* eOut, unsigned int* eOutLen,
             unsigned char* d, unsigned int* dlen) {
    QDRM_RSA_CTX* c = rsaOf(crt);
    if (!c) {
        return QDRM_ERR_NULL;
    }
    const unsigned int k = c->keyLength;
    if (e) {
        Bn ee = newBn(c->e->capacity);
        if (!ee || elen > k || load(ee.get(), e, elen) || !(ee->length && (ee->words[0] & 1)) ||
            isOne(ee.get())) {
            return QDRM_ERR_INVALID;
        }
    }
    for (int attempt = 0; attempt < 64; ++attempt) {
        int rc = randomPrime(c->p, 4 * k, mrRounds(k));
        if (!rc)
            rc = randomPrime(c->q, 4 * k, mrRounds(k));
        if (rc) {
            return rc;
        }
        if (QDRM_BN_Cmp(c->p, c->q) == 0) {
            continue;
        }
        if (e) {
            load(c->e, e, elen);
            rc = completeKey(c);
            if (rc == QDRM_ERR_INVALID) {
                continue;
            }
        } else {
            rc = QDRM_ERR_INVALID;
            for (int tries = 0; tries < 64 && rc == QDRM_ERR_INVALID; ++tries) {
                randomBits(c->e, 8 * k - 8);
                c->e->words[0] |= 1;
                c->e->length = c->e->length ? c->e->length : 1;
                rc = completeKey(c);
            }
            if (rc == QDRM_ERR_INVALID) {
                continue;
            }
        }
        if (rc) {
            return rc;
        }
        c->scheme = static_cast<uint32_t>(scheme);
        c->crt = 0;
        if (n)
            rc = store(c->n, n, k, nlen);
        if (!rc && eOut)
            rc = store(c->e, eOut, k, eOutLen);
        if (!rc && d)
            rc = store(c->d, d, k, dlen);
        return rc;
    }
    return QDRM_ERR_GENERAL;
}

}  // namespace

int QDRM_RSA_GenerateKey(CryptoCoreContainer* crt, int scheme, unsigned char* n, unsigned int* nlen,
                         unsigned char* e, unsigned int* elen, unsigned char* d, unsigned int* dlen) {
    return generate(crt, scheme, nullptr, 0, n, nlen, e, elen, d, dlen);
}

int QDRM_RSA_GenerateND(CryptoCoreContainer* crt, int scheme, const unsigned char* e, unsigned int elen,
                        unsigned char* n, unsigned int* nlen, unsigned char* d, unsigned int* dlen) {
    if (!e) {
        return QDRM_ERR_NULL;
    }
    return generate(crt, scheme, e, elen, n, nlen, nullptr, nullptr, d, dlen);
}

int QDRM_RSA_GenerateDwithPQE(CryptoCoreContainer* crt, int scheme, const unsigned char* e, unsigned int elen,
                              const unsigned char* p, unsigned int plen, const unsigned char* q,
                              unsigned int qlen, unsigned char* n, unsigned int* nlen, unsigned char* d,
                              unsigned int* dlen) {
    QDRM_RSA_CTX* c = rsaOf(crt);
    if (!c || !e || !p || !q) {
        return QDRM_ERR_NULL;
    }
    if (load(c->e, e, elen) || load(c->p, p, plen) || load(c->q, q, qlen)) {
        return QDRM_ERR_INVALID;
    }
    unsigned int rounds = mrRounds(c->keyLength);
    if (QDRM_BN_MILLER_RABIN(c->p, rounds) || QDRM_BN_MILLER_RABIN(c->q, rounds) ||
        QDRM_BN_Cmp(c->p, c->q) == 0) {
        return QDRM_ERR_INVALID;
    }
    int rc = completeKey(c);
    if (rc) {
        return rc;
    }
    c->scheme = static_cast<uint32_t>(scheme);
    c->crt = 0;
    rc = store(c->n, n, c->keyLength, nlen);
    if (!rc)
        rc = store(c->d, d, c->keyLength, dlen);
    return rc;
}

int QDRM_RSA_setNED(CryptoCoreContainer* crt, int scheme, const unsigned char* n, unsigned int nlen,
                    const unsigned char* e, unsigned int elen, const unsigned char* d, unsigned int dlen) {
    QDRM_RSA_CTX* c = rsaOf(crt);
    if (!c || !n) {
        return QDRM_ERR_NULL;
    }
    if (nlen > c->keyLength || load(c->n, n, nlen) || (e && load(c->e, e, elen)) ||
        (d && load(c->d, d, dlen))) {
        return QDRM_ERR_INVALID;
    }
    c->scheme = static_cast<uint32_t>(scheme);
    c->crt = 0;
    return QDRM_OK;
}

int QDRM_RSA_setNEDPQ(CryptoCoreContainer* crt, int scheme, const unsigned char* n, unsigned int nlen,
                      const unsigned char* e, unsigned int elen, const unsigned char* d, unsigned int dlen,
                      const unsigned char* p, unsigned int plen, const unsigned char* q, unsigned int qlen,
                      const unsigned char* dP, unsigned int dPlen, const unsigned char* dQ,
                      unsigned int dQlen, const unsigned char* qInv, unsigned int qInvlen) {
    QDRM_RSA_CTX* c = rsaOf(crt);
    if (!c) {
        return QDRM_ERR_NULL;
    }
    const bool full = p && q && dP && dQ && qInv;
    if (!full && !n) {
        return QDRM_ERR_NULL;
    }
    struct Item {
        QDRM_BN* bn;
        const unsigned char* v;
        unsigned int len;
    } items[] = {{c->n, n, nlen}, {c->e, e, elen},    {c->d, d, dlen},    {c->p, p, plen},
                 {c->q, q, qlen}, {c->dP, dP, dPlen}, {c->dQ, dQ, dQlen}, {c->qInv, qInv, qInvlen}};
    for (const auto& it : items) {
        if (it.v && load(it.bn, it.v, it.len)) {
            return QDRM_ERR_INVALID;
        }
    }
    if (!n && full) {
        QDRM_BN_Mul(c->n, c->p, c->q);
    }
    c->scheme = static_cast<uint32_t>(scheme);
    c->crt = full ? 1 : 0;
    return QDRM_OK;
}

// ---- operations

namespace {

int schemeOf(const QDRM_RSA_CTX* c) {
    return static_cast<int>(c->scheme & 0xFFFF);
}
int digestOf(const QDRM_RSA_CTX* c) {
    return static_cast<int>(c->scheme >> 16);
}

// m = c^d mod n, plainly or through the CRT.
int privateOp(QDRM_RSA_CTX* c, const QDRM_BN* in, QDRM_BN* out, bool useCrt) {
    if (!useCrt) {
        return QDRM_BN_ModExp2(out, in, c->d, c->n);
    }
    uint32_t cap = 2 * c->n->capacity;
    Bn m1 = newBn(cap), m2 = newBn(cap), h = newBn(cap), t = newBn(cap);
    if (!m1 || !m2 || !h || !t) {
        return QDRM_ERR_MEMORY;
    }
    int rc = QDRM_BN_ModExp2(m1.get(), in, c->dP, c->p);
    if (!rc)
        rc = QDRM_BN_ModExp2(m2.get(), in, c->dQ, c->q);
    if (rc) {
        return rc;
    }
    // h = qInv (m1 - m2) mod p, with m2 reduced mod p first so the difference stays in range.
    if (!rc)
        rc = QDRM_BN_ModSub(t.get(), m1.get(), m2.get(), c->p);
    if (!rc)
        rc = QDRM_BN_ModMul(h.get(), c->qInv, t.get(), c->p);
    if (!rc)
        rc = QDRM_BN_Mul(t.get(), h.get(), c->q);
    if (!rc)
        rc = QDRM_BN_Add(out, m2.get(), t.get());
    return rc;
}

int decryptImpl(CryptoCoreContainer* crt, const unsigned char* in, unsigned int inlen, unsigned char* out,
                unsigned int* outlen, bool useCrt) {
    QDRM_RSA_CTX* c = rsaOf(crt);
    if (!c || !in || !out) {
        return QDRM_ERR_NULL;
    }
    if (useCrt && c->crt != 1) {
        return QDRM_ERR_INVALID;
    }
    const unsigned int k = c->keyLength;
    if (inlen > k) {
        return QDRM_ERR_MSG_TOO_LONG;
    }
    uint32_t cap = 2 * c->n->capacity + 2;
    Bn x = newBn(cap), m = newBn(cap), msg = newBn(cap);
    if (!x || !m || !msg) {
        return QDRM_ERR_MEMORY;
    }
    load(x.get(), in, inlen);
    if (QDRM_BN_Cmp(x.get(), c->n) >= 0) {
        return QDRM_ERR_INVALID;  // a ciphertext must be below the modulus
    }
    int rc = privateOp(c, x.get(), m.get(), useCrt);
    if (rc) {
        return rc;
    }
    switch (schemeOf(c)) {
        case QDRM_RSAES_PKCS15:
            rc = QDRM_Padding_Rsaes_pkcs15(msg.get(), m.get(), QDRM_PADDING_DECODE, k);
            break;
        case QDRM_RSAES_OAEP:
            rc = QDRM_Padding_Rsaes_oaep(msg.get(), m.get(), QDRM_PADDING_DECODE, digestOf(c), k);
            break;
        case QDRM_RSA_RAW:
            rc = QDRM_BN_Copy(msg.get(), m.get());
            break;
        default:
            return QDRM_ERR_INVALID;
    }
    if (rc) {
        return rc;
    }
    return emit(msg.get(), out, outlen);
}

}  // namespace

int QDRM_RSA_encrypt(CryptoCoreContainer* crt, const unsigned char* in, unsigned int inlen,
                     unsigned char* out, unsigned int* outlen) {
    QDRM_RSA_CTX* c = rsaOf(crt);
    if (!c || !in || !out) {
        return QDRM_ERR_NULL;
    }
    const unsigned int k = c->keyLength;
    if (inlen > k) {
        return QDRM_ERR_MSG_TOO_LONG;
    }
    uint32_t cap = 2 * c->n->capacity + 2;
    Bn m = newBn(cap), em = newBn(cap), x = newBn(cap);
    if (!m || !em || !x) {
        return QDRM_ERR_MEMORY;
    }
    load(m.get(), in, inlen);
    int rc;
    switch (schemeOf(c)) {
        case QDRM_RSAES_PKCS15:
            rc = QDRM_Padding_Rsaes_pkcs15(em.get(), m.get(), QDRM_PADDING_ENCODE, k);
            break;
        case QDRM_RSAES_OAEP:
            rc = QDRM_Padding_Rsaes_oaep(em.get(), m.get(), QDRM_PADDING_ENCODE, digestOf(c), k);
            break;
        case QDRM_RSA_RAW:
            rc = QDRM_BN_Cmp(m.get(), c->n) >= 0 ? QDRM_ERR_MSG_TOO_LONG : QDRM_BN_Copy(em.get(), m.get());
            break;
        default:
            return QDRM_ERR_INVALID;
    }
    if (rc) {
        return rc;
    }
    rc = QDRM_BN_ModExp2(x.get(), em.get(), c->e, c->n);
    if (rc) {
        return rc;
    }
    return emit(x.get(), out, outlen);
}

int QDRM_RSA_decrypt(CryptoCoreContainer* crt, const unsigned char* in, unsigned int inlen,
                     unsigned char* out, unsigned int* outlen) {
    return decryptImpl(crt, in, inlen, out, outlen, false);
}

int QDRM_RSA_decryptByCRT(CryptoCoreContainer* crt, const unsigned char* in, unsigned int inlen,
                          unsigned char* out, unsigned int* outlen) {
    return decryptImpl(crt, in, inlen, out, outlen, true);
}

int QDRM_RSA_sign(CryptoCoreContainer* crt, const unsigned char* digest, unsigned int dlen,
                  unsigned char* sig, unsigned int* siglen) {
    QDRM_RSA_CTX* c = rsaOf(crt);
    if (!c || !digest || !sig) {
        return QDRM_ERR_NULL;
    }
    const unsigned int k = c->keyLength;
    if (dlen > k) {
        return QDRM_ERR_MSG_TOO_LONG;
    }
    uint32_t cap = 2 * c->n->capacity + 2;
    Bn em = newBn(cap), s = newBn(cap);
    if (!em || !s) {
        return QDRM_ERR_MEMORY;
    }
    int rc;
    switch (schemeOf(c)) {
        case QDRM_RSASSA_PKCS15:
            rc = QDRM_Padding_Rsassa_pkcs15(em.get(), nullptr, digest, QDRM_PADDING_ENCODE, digestOf(c), k);
            break;
        case QDRM_RSASSA_PSS:
            rc = QDRM_Padding_Rsassa_pss(em.get(), nullptr, digest, QDRM_BN_num_bits(c->n),
                                         QDRM_PADDING_ENCODE, digestOf(c));
            break;
        case QDRM_RSA_RAW:
            load(em.get(), digest, dlen);
            rc = QDRM_BN_Cmp(em.get(), c->n) >= 0 ? QDRM_ERR_MSG_TOO_LONG : QDRM_OK;
            break;
        default:
            return QDRM_ERR_INVALID;
    }
    if (rc) {
        return rc;
    }
    rc = QDRM_BN_ModExp2(s.get(), em.get(), c->d, c->n);
    if (rc) {
        return rc;
    }
    return emit(s.get(), sig, siglen);
}

int QDRM_RSA_verify(CryptoCoreContainer* crt, const unsigned char* digest, unsigned int dlen,
                    const unsigned char* sig, unsigned int siglen, int* result) {
    QDRM_RSA_CTX* c = rsaOf(crt);
    if (!c || !digest || !sig || !result) {
        return QDRM_ERR_NULL;
    }
    const unsigned int k = c->keyLength;
    if (dlen > k) {
        return QDRM_ERR_MSG_TOO_LONG;
    }
    uint32_t cap = 2 * c->n->capacity + 2;
    Bn s = newBn(cap), m = newBn(cap), d = newBn(cap);
    if (!s || !m || !d) {
        return QDRM_ERR_MEMORY;
    }
    if (siglen > k || load(s.get(), sig, siglen) || QDRM_BN_Cmp(s.get(), c->n) >= 0) {
        *result = QDRM_ERR_INVALID_SIGNATURE;  // a signature must be below the modulus
        return QDRM_OK;
    }
    int rc = QDRM_BN_ModExp2(m.get(), s.get(), c->e, c->n);
    if (rc) {
        return rc;
    }
    switch (schemeOf(c)) {
        case QDRM_RSASSA_PKCS15:
            *result =
                QDRM_Padding_Rsassa_pkcs15(nullptr, m.get(), digest, QDRM_PADDING_DECODE, digestOf(c), k);
            break;
        case QDRM_RSASSA_PSS:
            *result = QDRM_Padding_Rsassa_pss(nullptr, m.get(), digest, QDRM_BN_num_bits(c->n),
                                              QDRM_PADDING_DECODE, digestOf(c));
            break;
        case QDRM_RSA_RAW:
            load(d.get(), digest, dlen);
            *result = QDRM_BN_Cmp(d.get(), m.get()) == 0 ? QDRM_OK : QDRM_ERR_INVALID_SIGNATURE;
            break;
        default:
            break;
    }
    return QDRM_OK;
}
