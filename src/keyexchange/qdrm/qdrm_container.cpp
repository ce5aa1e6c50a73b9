// The crypto core container: algorithm id -> working context and function slots.
#include "keyexchange/qdrm/qdrm_container.h"

#include <cstdlib>

#include "keyexchange/qdrm/qdrm_cipher.h"
#include "keyexchange/qdrm/qdrm_hash.h"
#include "keyexchange/qdrm/qdrm_pk.h"
#include "keyexchange/qdrm/qdrm_rng.h"
#include "keyexchange/qdrm/qdrm_util.h"

namespace {

int rc4InitSlot(CCC* crt, int mode, int padding, const unsigned char* key, unsigned int keylen,
                const unsigned char*) {
    return QDRM_RC4_init(crt, mode, padding, key, keylen);
}

void* zeroed(size_t size) {
    return CCMalloc(static_cast<int>(size));
}

void fillHash(CCC* c, int id) {
    switch (id) {
        case QDRM_ID_MD5:
            c->MD_init = QDRM_MD5_init, c->MD_update = QDRM_MD5_update, c->MD_final = QDRM_MD5_final,
            c->MD_hash = QDRM_MD5_hash;
            *c->ctx = zeroed(sizeof(QDRM_MD5_CTX));
            break;
        case QDRM_ID_SHA1:
            c->MD_init = QDRM_SHA1_init, c->MD_update = QDRM_SHA1_update, c->MD_final = QDRM_SHA1_final,
            c->MD_hash = QDRM_SHA1_hash;
            *c->ctx = zeroed(sizeof(QDRM_SHA1_CTX));
            break;
        case QDRM_ID_SHA256:
            c->MD_init = QDRM_SHA256_init, c->MD_update = QDRM_SHA256_update, c->MD_final = QDRM_SHA256_final,
            c->MD_hash = QDRM_SHA256_hash;
            *c->ctx = zeroed(sizeof(QDRM_SHA256_CTX));
            break;
        case QDRM_ID_SHA384:
            c->MD_init = QDRM_SHA384_init, c->MD_update = QDRM_SHA384_update, c->MD_final = QDRM_SHA384_final,
            c->MD_hash = QDRM_SHA384_hash;
            *c->ctx = zeroed(sizeof(QDRM_SHA512_CTX));
            break;
        case QDRM_ID_SHA512:
            c->MD_init = QDRM_SHA512_init, c->MD_update = QDRM_SHA512_update, c->MD_final = QDRM_SHA512_final,
            c->MD_hash = QDRM_SHA512_hash;
            *c->ctx = zeroed(sizeof(QDRM_SHA512_CTX));
            break;
        default:  // SHA-224
            c->MD_init = QDRM_SHA224_init, c->MD_update = QDRM_SHA224_update, c->MD_final = QDRM_SHA224_final,
            c->MD_hash = QDRM_SHA224_hash;
            *c->ctx = zeroed(sizeof(QDRM_SHA256_CTX));
            break;
    }
}

bool fill(CCC* c, int id) {
    switch (id) {
        case QDRM_ID_X931:
            *c->ctx = zeroed(16);
            c->RNG_seed = QDRM_X931_seed;
            c->RNG_get = QDRM_X931_get;
            return true;
        case QDRM_ID_MD5:
        case QDRM_ID_SHA1:
        case QDRM_ID_SHA256:
        case QDRM_ID_SHA384:
        case QDRM_ID_SHA512:
        case QDRM_ID_SHA224:
            fillHash(c, id);
            return true;
        case QDRM_ID_CMAC:
            *c->ctx = zeroed(sizeof(QDRM_CMAC_CTX));
            c->MAC_init = QDRM_CMAC_init, c->MAC_update = QDRM_CMAC_update, c->MAC_final = QDRM_CMAC_final,
            c->MAC_getMAC = QDRM_CMAC_getMAC;
            return true;
        case QDRM_ID_HMAC_MD5:
        case QDRM_ID_HMAC_SHA1:
        case QDRM_ID_HMAC_SHA256:
        case QDRM_ID_HMAC_SHA384:
        case QDRM_ID_HMAC_SHA512:
        case QDRM_ID_HMAC_SHA224:
            *c->ctx = zeroed(sizeof(QDRM_HMAC_CTX));
            c->MAC_init = QDRM_HMAC_init, c->MAC_update = QDRM_HMAC_update, c->MAC_final = QDRM_HMAC_final,
            c->MAC_getMAC = QDRM_HMAC_getMAC;
            return true;
        case QDRM_ID_AES128:
        case QDRM_ID_AES192:
        case QDRM_ID_AES256:
            *c->ctx = zeroed(sizeof(QDRM_AES_CTX));
            c->SE_init = QDRM_AES_init, c->SE_process = QDRM_AES_process, c->SE_final = QDRM_AES_final;
            c->BLOCK_Enc = id == QDRM_ID_AES128   ? QDRM_AES128_Encryption
                           : id == QDRM_ID_AES192 ? QDRM_AES192_Encryption
                                                  : QDRM_AES256_Encryption;
            c->BLOCK_Dec = id == QDRM_ID_AES128   ? QDRM_AES128_Decryption
                           : id == QDRM_ID_AES192 ? QDRM_AES192_Decryption
                                                  : QDRM_AES256_Decryption;
            return true;
        case QDRM_ID_DES:
            *c->ctx = zeroed(sizeof(QDRM_DES_CTX));
            c->SE_init = QDRM_DES_init, c->SE_process = QDRM_DES_process, c->SE_final = QDRM_DES_final;
            c->BLOCK_Enc = QDRM_DES64_Encryption, c->BLOCK_Dec = QDRM_DES64_Decryption;
            return true;
        case QDRM_ID_TDES:
            *c->ctx = zeroed(sizeof(QDRM_TDES_CTX));
            c->SE_init = QDRM_TDES_init, c->SE_process = QDRM_TDES_process, c->SE_final = QDRM_TDES_final;
            c->BLOCK_Enc = QDRM_TDES64_Encryption, c->BLOCK_Dec = QDRM_TDES64_Decryption;
            return true;
        case QDRM_ID_RC4:
            *c->ctx = zeroed(sizeof(QDRM_RC4_CTX));
            c->SE_init = rc4InitSlot, c->SE_process = QDRM_RC4_process;
            return true;
        case QDRM_ID_SNOW2:
            *c->ctx = zeroed(sizeof(QDRM_SNOW2_CTX));
            c->SE_init = QDRM_SNOW2_init, c->SE_process = QDRM_SNOW2_process;
            return true;
        default:
            return QDRM_FillPublicKeyContainer(c, id);
    }
}

}  // namespace

CryptoCoreContainer* create_CryptoCoreContainer(int id) {
    // The process-wide rand() generator is no longer reseeded here: nothing in the
    // library draws from it (see qdrm_rng.cpp).
    auto* c = static_cast<CCC*>(CCMalloc(sizeof(CCC)));
    void** cell = static_cast<void**>(CCMalloc(sizeof(void*)));
    if (!c || !cell) {
        free(c);
        free(cell);
        return nullptr;
    }
    c->alg_id = static_cast<uint32_t>(id);
    c->ctx = cell;
    if (id < QDRM_ID_X931 || id > QDRM_ID_ECDH || !fill(c, id)) {
        free(cell);
        free(c);
        return nullptr;
    }
    return c;
}

void destroy_CryptoCoreContainer(CryptoCoreContainer* crt) {
    if (!crt) {
        return;
    }
    if (crt->ctx) {
        void* ctx = *crt->ctx;
        int id = static_cast<int>(crt->alg_id);
        if (ctx) {
            if (id == QDRM_ID_DH) {
                QDRM_ReleasePublicKeyContext(id, ctx);
            } else if (id >= QDRM_ID_HMAC_MD5 && id <= QDRM_ID_HMAC_SHA224) {
                QDRM_HMAC_Release(static_cast<QDRM_HMAC_CTX*>(ctx));
            }
            // Working contexts may hold keys: clear what we know the size of.
            free(ctx);
        }
        free(crt->ctx);
    }
    free(crt);
}
