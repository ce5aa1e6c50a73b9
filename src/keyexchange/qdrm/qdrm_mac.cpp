// Container tier of the digests, and the two MACs: HMAC (RFC 2104 / FIPS 198)
// over any digest of the library and CMAC (SP 800-38B) over AES-128.
#include <cstdlib>
#include <cstring>

#include "keyexchange/qdrm/qdrm_cipher.h"
#include "keyexchange/qdrm/qdrm_hash.h"
#include "keyexchange/qdrm/qdrm_util.h"

// Rb of SP 800-38B, then the HMAC block sizes of ids 1032..1037 (big-endian words).
const unsigned char R_b[16 + 6 * 4] = {0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,   0, 0, 0, 0x87, 0, 0, 0, 64,
                                       0, 0, 0, 64, 0, 0, 0, 64, 0, 0, 0, 128, 0, 0, 0, 128,  0, 0, 0, 64};

namespace {

template <class Ctx>
Ctx* ctxOf(CryptoCoreContainer* crt) {
    if (!crt || !crt->ctx || !*crt->ctx) {
        return nullptr;
    }
    return static_cast<Ctx*>(*crt->ctx);
}

int hashIdForHmac(int id) {
    switch (id) {
        case QDRM_ID_HMAC_MD5:
            return QDRM_ID_MD5;
        case QDRM_ID_HMAC_SHA1:
            return QDRM_ID_SHA1;
        case QDRM_ID_HMAC_SHA256:
            return QDRM_ID_SHA256;
        case QDRM_ID_HMAC_SHA384:
            return QDRM_ID_SHA384;
        case QDRM_ID_HMAC_SHA512:
            return QDRM_ID_SHA512;
        case QDRM_ID_HMAC_SHA224:
            return QDRM_ID_SHA224;
        default:
            return 0;
    }
}

// A digest context of any kind, so HMAC can drive its inner and outer hashes.
struct AnyDigest {
    int id = 0;
    union {
        QDRM_MD5_CTX md5;
        QDRM_SHA1_CTX sha1;
        QDRM_SHA256_CTX sha256;
        QDRM_SHA512_CTX sha512;
    } u;

    void init(int hashId) {
        id = hashId;
        switch (id) {
            case QDRM_ID_MD5:
                QDRM_MD5_Init(&u.md5);
                break;
            case QDRM_ID_SHA1:
                QDRM_SHA1_Init(&u.sha1);
                break;
            case QDRM_ID_SHA224:
                QDRM_SHA224_Init(&u.sha256);
                break;
            case QDRM_ID_SHA256:
                QDRM_SHA256_Init(&u.sha256);
                break;
            case QDRM_ID_SHA384:
                QDRM_SHA384_Init(&u.sha512);
                break;
            default:
                QDRM_SHA512_Init(&u.sha512);
                break;
        }
    }
    void update(const unsigned char* m, unsigned int len) {
        switch (id) {
            case QDRM_ID_MD5:
                QDRM_MD5_Update(&u.md5, m, len);
                break;
            case QDRM_ID_SHA1:
                QDRM_SHA1_Update(&u.sha1, m, static_cast<int>(len));
                break;
            case QDRM_ID_SHA224:
            case QDRM_ID_SHA256:
                QDRM_SHA256_Update(&u.sha256, m, len);
                break;
            default:
                QDRM_SHA512_Update(&u.sha512, m, len);
                break;
        }
    }
    void final(unsigned char* out) {
        switch (id) {
            case QDRM_ID_MD5:
                QDRM_MD5_Final(out, &u.md5);
                break;
            case QDRM_ID_SHA1:
                QDRM_SHA1_Final(out, &u.sha1);
                break;
            case QDRM_ID_SHA224:
                QDRM_SHA224_Final(&u.sha256, out);
                break;
            case QDRM_ID_SHA256:
                QDRM_SHA256_Final(&u.sha256, out);
                break;
            case QDRM_ID_SHA384:
                QDRM_SHA384_Final(&u.sha512, out);
                break;
            default:
                QDRM_SHA512_Final(&u.sha512, out);
                break;
        }
        QDRM_SecureZero(&u, sizeof(u));
    }
};

}  // namespace

unsigned int QDRM_DigestLength(int id) {
    int h = hashIdForHmac(id);
    switch (h ? h : id) {
        case QDRM_ID_MD5:
            return 16;
        case QDRM_ID_SHA1:
            return 20;
        case QDRM_ID_SHA224:
            return 28;
        case QDRM_ID_SHA256:
            return 32;
        case QDRM_ID_SHA384:
            return 48;
        case QDRM_ID_SHA512:
            return 64;
        default:
            return 0;
    }
}

int QDRM_Digest(int id, const unsigned char* msg, unsigned int len, unsigned char* out) {
    if (!QDRM_DigestLength(id) || hashIdForHmac(id)) {
        return QDRM_ERR_INVALID;
    }
    AnyDigest d;
    d.init(id);
    d.update(msg, len);
    d.final(out);
    return QDRM_OK;
}

// ---- container tier of the digests

#define QDRM_DEFINE_HASH(NAME, CTX, INIT, UPDATE, FINAL_CALL)                                        \
    int QDRM_##NAME##_init(CryptoCoreContainer* crt) {                                               \
        CTX* c = ctxOf<CTX>(crt);                                                                    \
        if (!c)                                                                                      \
            return QDRM_ERR_NULL;                                                                    \
        INIT(c);                                                                                     \
        return QDRM_OK;                                                                              \
    }                                                                                                \
    int QDRM_##NAME##_update(CryptoCoreContainer* crt, const unsigned char* msg, unsigned int len) { \
        CTX* c = ctxOf<CTX>(crt);                                                                    \
        if (!c)                                                                                      \
            return QDRM_ERR_NULL;                                                                    \
        if (len && !msg)                                                                             \
            return QDRM_ERR_NULL;                                                                    \
        UPDATE;                                                                                      \
        return QDRM_OK;                                                                              \
    }                                                                                                \
    int QDRM_##NAME##_final(CryptoCoreContainer* crt, unsigned char* out) {                          \
        CTX* c = ctxOf<CTX>(crt);                                                                    \
        if (!c || !out)                                                                              \
            return QDRM_ERR_NULL;                                                                    \
        FINAL_CALL;                                                                                  \
        return QDRM_OK;                                                                              \
    }                                                                                                \
    int QDRM_##NAME##_hash(CryptoCoreContainer* crt, const unsigned char* msg, unsigned int len,     \
                           unsigned char* out) {                                                     \
        int rc = QDRM_##NAME##_init(crt);                                                            \
        if (!rc)                                                                                     \
            rc = QDRM_##NAME##_update(crt, msg, len);                                                \
        if (!rc)                                                                                     \
            rc = QDRM_##NAME##_final(crt, out);                                                      \
        return rc;                                                                                   \
    }

QDRM_DEFINE_HASH(MD5, QDRM_MD5_CTX, QDRM_MD5_Init, QDRM_MD5_Update(c, msg, len), QDRM_MD5_Final(out, c))
QDRM_DEFINE_HASH(SHA1, QDRM_SHA1_CTX, QDRM_SHA1_Init, QDRM_SHA1_Update(c, msg, static_cast<int>(len)),
                 QDRM_SHA1_Final(out, c))
QDRM_DEFINE_HASH(SHA224, QDRM_SHA256_CTX, QDRM_SHA224_Init, QDRM_SHA224_Update(c, msg, len),
                 QDRM_SHA224_Final(c, out))
QDRM_DEFINE_HASH(SHA256, QDRM_SHA256_CTX, QDRM_SHA256_Init, QDRM_SHA256_Update(c, msg, len),
                 QDRM_SHA256_Final(c, out))
QDRM_DEFINE_HASH(SHA384, QDRM_SHA512_CTX, QDRM_SHA384_Init, QDRM_SHA384_Update(c, msg, len),
                 QDRM_SHA384_Final(c, out))
QDRM_DEFINE_HASH(SHA512, QDRM_SHA512_CTX, QDRM_SHA512_Init, QDRM_SHA512_Update(c, msg, len),
                 QDRM_SHA512_Final(c, out))
#undef QDRM_DEFINE_HASH

// ---- HMAC

int QDRM_getK0(unsigned char* K0, const unsigned char* key, unsigned int keylen, int id,
               unsigned int blocksize) {
    int h = hashIdForHmac(id);
    if (!h) {
        return QDRM_ERR_INVALID;
    }
    memset(K0, 0, blocksize);
    if (keylen <= blocksize) {
        memcpy(K0, key, keylen);
    } else {
        QDRM_Digest(h, key, keylen, K0);
    }
    return QDRM_OK;
}

namespace {
// The inner digest lives in the slot of its kind; AnyDigest is kept behind the
// SHA-1 slot pointer for every kind so one code path drives them all.
AnyDigest* innerOf(QDRM_HMAC_CTX* c) {
    return reinterpret_cast<AnyDigest*>(c->sha1);
}

void releaseHmac(QDRM_HMAC_CTX* c) {
    if (c->K0) {
        QDRM_SecureZero(c->K0, c->blockSize);
        free(c->K0);
        c->K0 = nullptr;
    }
    if (c->sha1) {
        QDRM_SecureZero(c->sha1, sizeof(AnyDigest));
        free(c->sha1);
        c->sha1 = nullptr;
    }
}
}  // namespace

void QDRM_HMAC_Release(QDRM_HMAC_CTX* c) {
    releaseHmac(c);
}

int QDRM_HMAC_init(CryptoCoreContainer* crt, const unsigned char* key, unsigned int keylen) {
    auto* c = ctxOf<QDRM_HMAC_CTX>(crt);
    if (!c || !key) {
        return QDRM_ERR_NULL;
    }
    int id = static_cast<int>(crt->alg_id);
    int h = hashIdForHmac(id);
    if (!h) {
        return QDRM_ERR_INVALID;
    }
    releaseHmac(c);  // a second init without a final must not leak
    c->algId = id;
    c->blockSize = ConvertUint8ToUint32(R_b + 16 + 4 * (id - QDRM_ID_HMAC_MD5), nullptr);
    c->K0 = static_cast<unsigned char*>(calloc(1, c->blockSize));
    unsigned char* work = static_cast<unsigned char*>(calloc(1, c->blockSize));
    auto* inner = static_cast<AnyDigest*>(calloc(1, sizeof(AnyDigest)));
    if (!c->K0 || !work || !inner) {
        free(work);
        free(inner);
        releaseHmac(c);
        return QDRM_ERR_MEMORY;
    }
    c->sha1 = reinterpret_cast<QDRM_SHA1_CTX*>(inner);
    QDRM_getK0(c->K0, key, keylen, id, c->blockSize);
    for (unsigned int i = 0; i < c->blockSize; ++i) {
        work[i] = c->K0[i] ^ 0x36;
    }
    inner->init(h);
    inner->update(work, c->blockSize);
    QDRM_SecureZero(work, c->blockSize);
    free(work);
    return QDRM_OK;
}

int QDRM_HMAC_update(CryptoCoreContainer* crt, const unsigned char* msg, unsigned int len) {
    if (len == 0) {
        return QDRM_OK;
    }
    auto* c = ctxOf<QDRM_HMAC_CTX>(crt);
    if (!c || !msg) {
        return QDRM_ERR_NULL;
    }
    if (!hashIdForHmac(static_cast<int>(c->algId)) || !c->sha1) {
        return QDRM_ERR_INVALID;
    }
    innerOf(c)->update(msg, len);
    return QDRM_OK;
}

int QDRM_HMAC_final(CryptoCoreContainer* crt, unsigned char* out, unsigned int* outlen) {
    auto* c = ctxOf<QDRM_HMAC_CTX>(crt);
    if (!c || !out) {
        return QDRM_ERR_NULL;
    }
    int h = hashIdForHmac(static_cast<int>(c->algId));
    if (!h || !c->sha1 || !c->K0) {
        releaseHmac(c);
        return QDRM_ERR_INVALID;
    }
    for (unsigned int i = 0; i < c->blockSize; ++i) {
        c->K0[i] ^= 0x5C;
    }
    unsigned char innerDigest[64];
    innerOf(c)->final(innerDigest);
    unsigned int dlen = QDRM_DigestLength(h);
    AnyDigest outer;
    outer.init(h);
    outer.update(c->K0, c->blockSize);
    outer.update(innerDigest, dlen);
    outer.final(out);
    QDRM_SecureZero(innerDigest, sizeof(innerDigest));
    if (outlen) {
        *outlen = dlen;
    }
    releaseHmac(c);
    return QDRM_OK;
}

int QDRM_HMAC_getMAC(CryptoCoreContainer* crt, const unsigned char* key, unsigned int keylen,
                     const unsigned char* msg, unsigned int msglen, unsigned char* out,
                     unsigned int* outlen) {
    if (!ctxOf<QDRM_HMAC_CTX>(crt) || !out || !key) {
        return QDRM_ERR_NULL;
    }
    int rc = QDRM_HMAC_init(crt, key, keylen);
    if (!rc) {
        rc = QDRM_HMAC_update(crt, msg, msglen);
    }
    if (!rc) {
        rc = QDRM_HMAC_final(crt, out, outlen);
    }
    return rc;
}

// ---- CMAC

namespace {
void shiftLeft1(unsigned char* out, const unsigned char* in) {
    unsigned char carry = 0;
    for (int i = 15; i >= 0; --i) {
        unsigned char b = in[i];
        out[i] = static_cast<unsigned char>((b << 1) | carry);
        carry = b >> 7;
    }
}
}  // namespace

int QDRM_CMAC_init(CryptoCoreContainer* crt, const unsigned char* key, unsigned int keylen) {
    auto* c = ctxOf<QDRM_CMAC_CTX>(crt);
    if (!c || !key) {
        return QDRM_ERR_NULL;
    }
    if (keylen != 16) {
        return QDRM_ERR_INVALID;
    }
    memset(c->X, 0, 16);
    c->pendingCount = 0;
    QDRM_rijndaelKeySetupEnc(c->rk, key, 128);
    unsigned char L[16] = {0};
    QDRM_rijndaelEncrypt(c->rk, 10, L, L);
    shiftLeft1(c->K1, L);
    if (L[0] & 0x80) {
        c->K1[15] ^= R_b[15];
    }
    shiftLeft1(c->K2, c->K1);
    if (c->K1[0] & 0x80) {
        c->K2[15] ^= R_b[15];
    }
    QDRM_SecureZero(L, sizeof(L));
    return QDRM_OK;
}

int QDRM_CMAC_update(CryptoCoreContainer* crt, const unsigned char* msg, unsigned int len) {
    if (len == 0) {
        return QDRM_OK;
    }
    auto* c = ctxOf<QDRM_CMAC_CTX>(crt);
    if (!c || !msg) {
        return QDRM_ERR_NULL;
    }
    while (c->pendingCount + len > 16) {
        unsigned int take = 16 - c->pendingCount;
        memcpy(c->pending + c->pendingCount, msg, take);
        msg += take;
        len -= take;
        for (int i = 0; i < 16; ++i) {
            c->X[i] ^= c->pending[i];
        }
        QDRM_rijndaelEncrypt(c->rk, 10, c->X, c->X);
        c->pendingCount = 0;
    }
    memcpy(c->pending + c->pendingCount, msg, len);
    c->pendingCount += len;
    return QDRM_OK;
}

int QDRM_CMAC_final(CryptoCoreContainer* crt, unsigned char* out, unsigned int* outlen) {
    auto* c = ctxOf<QDRM_CMAC_CTX>(crt);
    if (!c || !out) {
        return QDRM_ERR_NULL;
    }
    unsigned char last[16];
    if (c->pendingCount == 16) {
        for (int i = 0; i < 16; ++i) {
            last[i] = c->pending[i] ^ c->K1[i];
        }
    } else {
        memset(last, 0, 16);
        memcpy(last, c->pending, c->pendingCount);
        last[c->pendingCount] = 0x80;
        for (int i = 0; i < 16; ++i) {
            last[i] ^= c->K2[i];
        }
    }
    for (int i = 0; i < 16; ++i) {
        c->X[i] ^= last[i];
    }
    QDRM_rijndaelEncrypt(c->rk, 10, c->X, out);
    memcpy(c->X, out, 16);
    if (outlen) {
        *outlen = 16;
    }
    return QDRM_OK;
}

int QDRM_CMAC_getMAC(CryptoCoreContainer* crt, const unsigned char* key, unsigned int keylen,
                     const unsigned char* msg, unsigned int msglen, unsigned char* out,
                     unsigned int* outlen) {
    if (!ctxOf<QDRM_CMAC_CTX>(crt) || !out || !key) {
        return QDRM_ERR_NULL;
    }
    int rc = QDRM_CMAC_init(crt, key, keylen);
    if (!rc) {
        rc = QDRM_CMAC_update(crt, msg, msglen);
    }
    if (!rc) {
        rc = QDRM_CMAC_final(crt, out, outlen);
    }
    return rc;
}
