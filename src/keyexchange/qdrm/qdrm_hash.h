// Message digests (MD5, SHA-1, SHA-224/256/384/512) and MACs (HMAC over any of
// them, CMAC over AES-128) of the key-exchange library, in a raw tier on bare
// contexts and a container tier installed by the crypto core container.
#pragma once

#include "keyexchange/qdrm/qdrm_types.h"

struct QDRM_MD5_CTX {
    uint32_t state[4];
    uint32_t count[2];
    unsigned char buffer[64];
};

struct QDRM_SHA1_CTX {
    uint32_t state[5];
    uint32_t count[2];
    unsigned char buffer[64];
    uint32_t byteOrder;
};

struct QDRM_SHA256_CTX {
    uint32_t totalLength;
    uint32_t length;
    unsigned char block[128];
    uint32_t h[8];
};

struct QDRM_SHA512_CTX {
    uint32_t totalLength;
    uint32_t length;
    unsigned char block[256];
    uint64_t h[8];
};

using QDRM_SHA224_CTX = QDRM_SHA256_CTX;
using QDRM_SHA384_CTX = QDRM_SHA512_CTX;

struct QDRM_HMAC_CTX {
    uint32_t algId;
    QDRM_SHA1_CTX* sha1;
    QDRM_SHA256_CTX* sha224;
    QDRM_SHA256_CTX* sha256;
    QDRM_SHA512_CTX* sha384;
    QDRM_SHA512_CTX* sha512;
    QDRM_MD5_CTX* md5;
    uint32_t blockSize;
    unsigned char* K0;
};

struct QDRM_CMAC_CTX {
    unsigned char X[16];
    unsigned char pending[16];
    uint32_t pendingCount;
    unsigned char K1[16];
    unsigned char K2[16];
    uint32_t rk[44];
};

extern const unsigned char R_b[16 + 6 * 4];
extern const unsigned char PADDING[64];

// Raw tier
void QDRM_MD5_Init(QDRM_MD5_CTX* ctx);
void QDRM_MD5_Update(QDRM_MD5_CTX* ctx, const unsigned char* msg, unsigned int len);
void QDRM_MD5_Final(unsigned char* out, QDRM_MD5_CTX* ctx);
void QDRM_MD5Transform(uint32_t* state, const unsigned char* block);
void QDRM_SHA1_Init(QDRM_SHA1_CTX* ctx);
void QDRM_SHA1_Update(QDRM_SHA1_CTX* ctx, const unsigned char* msg, int len);
void QDRM_SHA1_Final(unsigned char* out, QDRM_SHA1_CTX* ctx);
void QDRM_SHSTransform(uint32_t* state, const unsigned char* block);
void QDRM_SHA224_Init(QDRM_SHA256_CTX* ctx);
void QDRM_SHA224_Update(QDRM_SHA256_CTX* ctx, const unsigned char* msg, unsigned int len);
void QDRM_SHA224_Final(QDRM_SHA256_CTX* ctx, unsigned char* out);
void QDRM_SHA256_Init(QDRM_SHA256_CTX* ctx);
void QDRM_SHA256_Update(QDRM_SHA256_CTX* ctx, const unsigned char* msg, unsigned int len);
void QDRM_SHA256_Final(QDRM_SHA256_CTX* ctx, unsigned char* out);
void QDRM_SHA256_Transf(QDRM_SHA256_CTX* ctx, const unsigned char* blocks, unsigned int count);
void QDRM_SHA384_Init(QDRM_SHA512_CTX* ctx);
void QDRM_SHA384_Update(QDRM_SHA512_CTX* ctx, const unsigned char* msg, unsigned int len);
void QDRM_SHA384_Final(QDRM_SHA512_CTX* ctx, unsigned char* out);
void QDRM_SHA512_Init(QDRM_SHA512_CTX* ctx);
void QDRM_SHA512_Update(QDRM_SHA512_CTX* ctx, const unsigned char* msg, unsigned int len);
void QDRM_SHA512_Final(QDRM_SHA512_CTX* ctx, unsigned char* out);
void QDRM_SHA512_Transf(QDRM_SHA512_CTX* ctx, const unsigned char* blocks, unsigned int count);
void QDRM_endianTest(uint32_t* flag);

// Digest length for a hash id (1021-1026) or its HMAC (1032-1037); 0 when unknown.
unsigned int QDRM_DigestLength(int id);
// One-shot digest by hash id (1021-1026); -3003 for another id.
int QDRM_Digest(int id, const unsigned char* msg, unsigned int len, unsigned char* out);

// Container tier
#define QDRM_DECLARE_HASH(NAME)                                                                     \
    int QDRM_##NAME##_init(CryptoCoreContainer* crt);                                               \
    int QDRM_##NAME##_update(CryptoCoreContainer* crt, const unsigned char* msg, unsigned int len); \
    int QDRM_##NAME##_final(CryptoCoreContainer* crt, unsigned char* out);                          \
    int QDRM_##NAME##_hash(CryptoCoreContainer* crt, const unsigned char* msg, unsigned int len,    \
                           unsigned char* out);
QDRM_DECLARE_HASH(MD5)
QDRM_DECLARE_HASH(SHA1)
QDRM_DECLARE_HASH(SHA224)
QDRM_DECLARE_HASH(SHA256)
QDRM_DECLARE_HASH(SHA384)
QDRM_DECLARE_HASH(SHA512)
#undef QDRM_DECLARE_HASH

int QDRM_HMAC_init(CryptoCoreContainer* crt, const unsigned char* key, unsigned int keylen);
int QDRM_HMAC_update(CryptoCoreContainer* crt, const unsigned char* msg, unsigned int len);
int QDRM_HMAC_final(CryptoCoreContainer* crt, unsigned char* out, unsigned int* outlen);
int QDRM_HMAC_getMAC(CryptoCoreContainer* crt, const unsigned char* key, unsigned int keylen,
                     const unsigned char* msg, unsigned int msglen, unsigned char* out, unsigned int* outlen);
int QDRM_getK0(unsigned char* K0, const unsigned char* key, unsigned int keylen, int id,
               unsigned int blocksize);

int QDRM_CMAC_init(CryptoCoreContainer* crt, const unsigned char* key, unsigned int keylen);
int QDRM_CMAC_update(CryptoCoreContainer* crt, const unsigned char* msg, unsigned int len);
int QDRM_CMAC_final(CryptoCoreContainer* crt, unsigned char* out, unsigned int* outlen);
int QDRM_CMAC_getMAC(CryptoCoreContainer* crt, const unsigned char* key, unsigned int keylen,
                     const unsigned char* msg, unsigned int msglen, unsigned char* out, unsigned int* outlen);

// Releases what an HMAC context holds between init and final (the container
// calls it when it is destroyed mid-MAC).
void QDRM_HMAC_Release(QDRM_HMAC_CTX* ctx);
