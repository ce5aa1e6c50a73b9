// RC4 stream cipher with the usual key schedule and generator.
#include <cstring>

#include "keyexchange/qdrm/qdrm_cipher.h"

void QDRM_RC4_Setup(QDRM_RC4_CTX* ctx, const unsigned char* key, unsigned int keylen) {
    for (int i = 0; i < 256; ++i) {
        ctx->S[i] = static_cast<unsigned char>(i);
    }
    ctx->keyLength = keylen;
    memcpy(ctx->key, key, keylen);
    unsigned j = 0;
    for (unsigned i = 0; i < 256; ++i) {
        j = (j + ctx->S[i] + key[i % keylen]) & 0xFF;
        unsigned char t = ctx->S[i];
        ctx->S[i] = ctx->S[j];
        ctx->S[j] = t;
    }
    ctx->i = 0;
    ctx->j = 0;
}

void QDRM_RC4_PRNG(QDRM_RC4_CTX* ctx, const unsigned char* in, unsigned int len, unsigned char* out) {
    unsigned i = ctx->i, j = ctx->j;
    for (unsigned int n = 0; n < len; ++n) {
        i = (i + 1) & 0xFF;
        j = (j + ctx->S[i]) & 0xFF;
        unsigned char t = ctx->S[i];
        ctx->S[i] = ctx->S[j];
        ctx->S[j] = t;
        out[n] = in[n] ^ ctx->S[(ctx->S[i] + ctx->S[j]) & 0xFF];
    }
    ctx->i = i;
    ctx->j = j;
}

int QDRM_RC4_init(CryptoCoreContainer* crt, int, int, const unsigned char* key, unsigned int keylen) {
    if (!crt || !crt->ctx || !*crt->ctx || !key) {
        return QDRM_ERR_NULL;
    }
    if (keylen == 0 || keylen > 32) {
        return QDRM_ERR_INVALID;
    }
    QDRM_RC4_Setup(static_cast<QDRM_RC4_CTX*>(*crt->ctx), key, keylen);
    return QDRM_OK;
}

int QDRM_RC4_process(CryptoCoreContainer* crt, const unsigned char* in, unsigned int len, unsigned char* out,
                     unsigned int* outlen) {
    if (!crt || !crt->ctx || !*crt->ctx || !in || !out) {
        return QDRM_ERR_NULL;
    }
    QDRM_RC4_PRNG(static_cast<QDRM_RC4_CTX*>(*crt->ctx), in, len, out);
    if (outlen) {
        *outlen = len;
    }
    return QDRM_OK;
}
