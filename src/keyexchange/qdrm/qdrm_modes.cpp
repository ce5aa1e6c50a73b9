// One-block mode functions and the streaming drivers (init / process / final) of
// the block ciphers, with the paddings 1201-1204.
#include <cstring>

#include "keyexchange/qdrm/qdrm_aes_hw.h"
#include "keyexchange/qdrm/qdrm_cipher.h"
#include "keyexchange/qdrm/qdrm_cpu.h"
#include "keyexchange/qdrm/qdrm_util.h"

namespace {

bool isAes(int alg) {
    return alg == QDRM_ID_AES128 || alg == QDRM_ID_AES192 || alg == QDRM_ID_AES256;
}
bool isBlockAlg(int alg) {
    return isAes(alg) || alg == QDRM_ID_DES || alg == QDRM_ID_TDES;
}
int aesRounds(int alg) {
    return alg == QDRM_ID_AES128 ? 10 : (alg == QDRM_ID_AES192 ? 12 : 14);
}
int blockSize(int alg) {
    return isAes(alg) ? 16 : 8;
}

void encryptBlock(int alg, const uint32_t* rk, const unsigned char* in, unsigned char* out) {
    if (isAes(alg)) {
        QDRM_rijndaelEncrypt(rk, aesRounds(alg), in, out);
    } else if (alg == QDRM_ID_DES) {
        QDRM_DES_Encryption(rk, in, out);
    } else {
        QDRM_TDES_Encryption(rk, in, out);
    }
}

void decryptBlock(int alg, const uint32_t* rk, const unsigned char* in, unsigned char* out) {
    if (isAes(alg)) {
        QDRM_rijndaelDecrypt(rk, aesRounds(alg), in, out);
    } else {
        // DES and triple DES decrypt by running the reversed schedule forward.
        encryptBlock(alg, rk, in, out);
    }
}

bool validMode(uint32_t m) {
    return (m >= 1111 && m <= 1115) || (m >= 1121 && m <= 1125);
}
bool validPadding(int p) {
    return p == 0 || (p >= QDRM_PAD_PKCS7 && p <= QDRM_PAD_NONE);
}
bool isDecrypt(uint32_t m) {
    return m >= 1121;
}

}  // namespace

int QDRM_ECB_Enc(int alg, unsigned char* out, const unsigned char* in, const uint32_t* rk) {
    if (!isBlockAlg(alg)) {
        return QDRM_ERR_INVALID;
    }
    encryptBlock(alg, rk, in, out);
    return QDRM_OK;
}

int QDRM_ECB_Dec(int alg, unsigned char* out, const unsigned char* in, const uint32_t* rk) {
    if (!isBlockAlg(alg)) {
        return QDRM_ERR_INVALID;
    }
    decryptBlock(alg, rk, in, out);
    return QDRM_OK;
}

int QDRM_CBC_Enc(int alg, unsigned char* out, const unsigned char* in, const uint32_t* rk,
                 unsigned char* iv) {
    if (!isBlockAlg(alg)) {
        return QDRM_ERR_INVALID;
    }
    int B = blockSize(alg);
    for (int i = 0; i < B; ++i) {
        iv[i] ^= in[i];
    }
    encryptBlock(alg, rk, iv, out);
    memcpy(iv, out, B);
    return QDRM_OK;
}

int QDRM_CBC_Dec(int alg, unsigned char* out, const unsigned char* in, const uint32_t* rk,
                 unsigned char* iv) {
    if (!isBlockAlg(alg)) {
        return QDRM_ERR_INVALID;
    }
    int B = blockSize(alg);
    unsigned char saved[16], tmp[16];
    memcpy(saved, in, B);
    decryptBlock(alg, rk, in, tmp);
    for (int i = 0; i < B; ++i) {
        out[i] = tmp[i] ^ iv[i];
    }
    memcpy(iv, saved, B);
    return QDRM_OK;
}

int QDRM_CFB_Enc(int alg, unsigned char* out, const unsigned char* in, const uint32_t* rk,
                 unsigned char* iv) {
    if (!isBlockAlg(alg)) {
        return QDRM_ERR_INVALID;
    }
    int B = blockSize(alg);
    unsigned char ks[16];
    encryptBlock(alg, rk, iv, ks);
    for (int i = 0; i < B; ++i) {
        out[i] = ks[i] ^ in[i];
    }
    memcpy(iv, out, B);
    return QDRM_OK;
}

int QDRM_CFB_Dec(int alg, unsigned char* out, const unsigned char* in, const uint32_t* rk,
                 unsigned char* iv) {
    if (!isBlockAlg(alg)) {
        return QDRM_ERR_INVALID;
    }
    int B = blockSize(alg);
    unsigned char ks[16], saved[16];
    memcpy(saved, in, B);
    encryptBlock(alg, rk, iv, ks);
    for (int i = 0; i < B; ++i) {
        out[i] = ks[i] ^ in[i];
    }
    memcpy(iv, saved, B);
    return QDRM_OK;
}

int QDRM_OFB_Enc(int alg, unsigned char* out, const unsigned char* in, const uint32_t* rk,
                 unsigned char* iv) {
    if (!isBlockAlg(alg)) {
        return QDRM_ERR_INVALID;
    }
    int B = blockSize(alg);
    encryptBlock(alg, rk, iv, iv);
    for (int i = 0; i < B; ++i) {
        out[i] = iv[i] ^ in[i];
    }
    return QDRM_OK;
}

int QDRM_CTR_Enc(int alg, unsigned char* out, const unsigned char* in, const uint32_t* rk,
                 unsigned char* block, uint32_t counter) {
    if (!isBlockAlg(alg)) {
        return QDRM_ERR_INVALID;
    }
    int B = blockSize(alg);
    ConvertUint32ToUint8(counter, block + B - 4);
    unsigned char ks[16];
    encryptBlock(alg, rk, block, ks);
    for (int i = 0; i < B; ++i) {
        out[i] = ks[i] ^ in[i];
    }
    return QDRM_OK;
}

int QDRM_getEncRoundKey(int alg, const unsigned char* key, uint32_t* rk) {
    if (!key || !rk) {
        return QDRM_ERR_NULL;
    }
    switch (alg) {
        case QDRM_ID_AES128:
            QDRM_rijndaelKeySetupEnc(rk, key, 128);
            return QDRM_OK;
        case QDRM_ID_AES192:
            QDRM_rijndaelKeySetupEnc(rk, key, 192);
            return QDRM_OK;
        case QDRM_ID_AES256:
            QDRM_rijndaelKeySetupEnc(rk, key, 256);
            return QDRM_OK;
        case QDRM_ID_DES:
            QDRM_DES_KeySched(rk, key, 0, 1);
            return QDRM_OK;
        case QDRM_ID_TDES:
            QDRM_TDES_KeySched(rk, key, 16, 0);
            return QDRM_OK;
        case QDRM_ID_TDES3:
            QDRM_TDES_KeySched(rk, key, 24, 0);
            return QDRM_OK;
        default:
            return QDRM_ERR_INVALID;
    }
}

int QDRM_getDecRoundKey(int alg, const unsigned char* key, uint32_t* rk) {
    if (!key || !rk) {
        return QDRM_ERR_NULL;
    }
    switch (alg) {
        case QDRM_ID_AES128:
            QDRM_rijndaelKeySetupDec(rk, key, 128);
            return QDRM_OK;
        case QDRM_ID_AES192:
            QDRM_rijndaelKeySetupDec(rk, key, 192);
            return QDRM_OK;
        case QDRM_ID_AES256:
            QDRM_rijndaelKeySetupDec(rk, key, 256);
            return QDRM_OK;
        case QDRM_ID_DES:
            QDRM_DES_KeySched(rk, key, 15, -1);
            return QDRM_OK;
        case QDRM_ID_TDES:
            QDRM_TDES_KeySched(rk, key, 16, 1);
            return QDRM_OK;
        case QDRM_ID_TDES3:
            QDRM_TDES_KeySched(rk, key, 24, 1);
            return QDRM_OK;
        default:
            return QDRM_ERR_INVALID;
    }
}

namespace {

// The streaming driver shared by AES (16-byte blocks) and DES / triple DES (8).
template <class Ctx>
struct Driver {
    int alg;
    Ctx* c;
    int B;

    void runBlock(unsigned char* out, const unsigned char* in) {
        switch (c->mode) {
            case QDRM_ECB_ENC:
                QDRM_ECB_Enc(alg, out, in, c->rk);
                break;
            case QDRM_ECB_DEC:
                QDRM_ECB_Dec(alg, out, in, c->rk);
                break;
            case QDRM_CBC_ENC:
                QDRM_CBC_Enc(alg, out, in, c->rk, c->iv);
                break;
            case QDRM_CBC_DEC:
                QDRM_CBC_Dec(alg, out, in, c->rk, c->iv);
                break;
            case QDRM_CFB_ENC:
                QDRM_CFB_Enc(alg, out, in, c->rk, c->iv);
                break;
            case QDRM_CFB_DEC:
                QDRM_CFB_Dec(alg, out, in, c->rk, c->iv);
                break;
            case QDRM_OFB_ENC:
            case QDRM_OFB_DEC:
                QDRM_OFB_Enc(alg, out, in, c->rk, c->iv);
                break;
            default:  // CTR
                QDRM_CTR_Enc(alg, out, in, c->rk, c->iv, c->counter++);
                break;
        }
    }

    // Runs of whole AES blocks in ECB and CBC go to the AES instructions in one
    // call; returns the bytes done (0 where there is no such path).
    unsigned int runBulk(unsigned char* out, const unsigned char* in, unsigned int len) {
        if (!isAes(alg) || len < 16 || !QDRM_UseAesInstructions()) {
            return 0;
        }
        const size_t blocks = len / 16;
        const int Nr = aesRounds(alg);
        switch (c->mode) {
            case QDRM_ECB_ENC:
                QDRM_AesHwEcbEncrypt(c->rk, Nr, in, out, blocks);
                break;
            case QDRM_ECB_DEC:
                QDRM_AesHwEcbDecrypt(c->rk, Nr, in, out, blocks);
                break;
            case QDRM_CBC_ENC:
                QDRM_AesHwCbcEncrypt(c->rk, Nr, in, out, blocks, c->iv);
                break;
            case QDRM_CBC_DEC:
                QDRM_AesHwCbcDecrypt(c->rk, Nr, in, out, blocks, c->iv);
                break;
            default:
                return 0;
        }
        return static_cast<unsigned int>(blocks * 16);
    }

    int process(const unsigned char* in, unsigned int inlen, unsigned char* out, unsigned int* outlen) {
        if (outlen) {
            *outlen = 0;
        }
        if (!validMode(c->mode)) {
            return QDRM_ERR_INVALID;
        }
        if (inlen && !in) {
            return QDRM_ERR_NULL;
        }
        unsigned int written = 0;
        if (c->pendingCount + inlen >= static_cast<unsigned int>(B)) {
            unsigned int take = B - c->pendingCount;
            memcpy(c->pending + c->pendingCount, in, take);
            in += take;
            inlen -= take;
            c->pendingCount = 0;
            runBlock(out, c->pending);
            written = B;
            const unsigned int bulk = runBulk(out + written, in, inlen);
            in += bulk;
            inlen -= bulk;
            written += bulk;
            while (inlen >= static_cast<unsigned int>(B)) {
                runBlock(out + written, in);
                in += B;
                inlen -= B;
                written += B;
            }
        }
        if (inlen) {
            memcpy(c->pending + c->pendingCount, in, inlen);
            c->pendingCount += inlen;
        }
        if (outlen) {
            *outlen = written;
        }
        return QDRM_OK;
    }

    int final(const unsigned char* in, unsigned int inlen, unsigned char* out, unsigned int* outlen) {
        unsigned int dummy = 0;
        if (!outlen) {
            outlen = &dummy;
        }
        *outlen = 0;
        if (!validMode(c->mode)) {
            return QDRM_ERR_INVALID;
        }
        const bool aes = isAes(alg);
        const bool ctr = c->mode == QDRM_CTR_ENC || c->mode == QDRM_CTR_DEC;
        if (!isDecrypt(c->mode)) {
            if (inlen) {
                unsigned int n = 0, m = 0;
                int rc = process(in, inlen, out, &n);
                if (rc) {
                    return rc;
                }
                rc = final(nullptr, 0, out + n, &m);
                *outlen = rc ? 0 : n + m;
                return rc;
            }
            unsigned int p = c->pendingCount;
            unsigned int fill = B - p;
            switch (c->padding) {
                case 0:
                case QDRM_PAD_PKCS7:
                    memset(c->pending + p, static_cast<int>(fill), fill);
                    break;
                case QDRM_PAD_MINUS_ONE:
                    memset(c->pending + p, static_cast<int>(fill - 1), fill);
                    break;
                case QDRM_PAD_ZERO:
                    memset(c->pending + p, 0, fill);
                    break;
                default:  // no padding
                    if (p == 0) {
                        return QDRM_OK;
                    }
                    if (!ctr) {
                        // A partial block can't be encrypted without padding; refuse
                        // rather than encrypt whatever the pending area held before.
                        return QDRM_ERR_INVALID;
                    }
                    memset(c->pending + p, 0, fill);
                    break;
            }
            c->pendingCount = 0;
            if (ctr && aes) {
                unsigned char blk[16];
                runBlock(blk, c->pending);
                memcpy(out, blk, p);
                *outlen = p;
                return QDRM_OK;
            }
            runBlock(out, c->pending);
            *outlen = B;
            return QDRM_OK;
        }
        // Decryption
        if (inlen && !in) {
            return QDRM_ERR_NULL;
        }
        if (inlen == 0 && c->padding == QDRM_PAD_NONE && !ctr) {
            return QDRM_OK;
        }
        unsigned int total = c->pendingCount + inlen;
        if (ctr && aes) {
            unsigned int n = 0;
            if (total > static_cast<unsigned int>(B)) {
                // Whole blocks first; what is left is the tail.
                unsigned int head = (total - 1) / B * B - c->pendingCount;
                int rc = process(in, head, out, &n);
                if (rc) {
                    return rc;
                }
                in += head;
                inlen -= head;
                out += n;
                total = c->pendingCount + inlen;
            }
            memcpy(c->pending + c->pendingCount, in, inlen);
            c->pendingCount = 0;
            unsigned char blk[16];
            runBlock(blk, c->pending);
            if (c->padding == QDRM_PAD_NONE) {
                memcpy(out, blk, total);
                *outlen = n + total;
                return QDRM_OK;
            }
            unsigned int v = blk[B - 1];
            if (total != static_cast<unsigned int>(B) || v < 1 || v > static_cast<unsigned int>(B)) {
                return QDRM_ERR_INVALID;
            }
            memcpy(out, blk, B - v);
            *outlen = n + B - v;
            return QDRM_OK;
        }
        if (total != static_cast<unsigned int>(B)) {
            return QDRM_ERR_INVALID;
        }
        memcpy(c->pending + c->pendingCount, in, inlen);
        c->pendingCount = 0;
        unsigned char local[16];
        unsigned char* blk = aes ? local : out;  // DES decrypts straight into the output
        runBlock(blk, c->pending);
        unsigned int keep;
        switch (c->padding) {
            case 0:
            case QDRM_PAD_PKCS7: {
                unsigned int v = blk[B - 1];
                if (v < 1 || v > static_cast<unsigned int>(B)) {
                    return QDRM_ERR_INVALID;
                }
                for (unsigned int i = B - v; i < static_cast<unsigned int>(B); ++i) {
                    if (blk[i] != v) {
                        return QDRM_ERR_INVALID;
                    }
                }
                keep = B - v;
                break;
            }
            case QDRM_PAD_MINUS_ONE: {
                unsigned int v = blk[B - 1];
                if (v > static_cast<unsigned int>(B) - 1) {
                    return QDRM_ERR_INVALID;
                }
                for (unsigned int i = B - v - 1; i < static_cast<unsigned int>(B); ++i) {
                    if (blk[i] != v) {
                        return QDRM_ERR_INVALID;
                    }
                }
                keep = B - v - 1;
                break;
            }
            case QDRM_PAD_ZERO:
                keep = B;
                while (keep > 0 && blk[keep - 1] == 0) {
                    --keep;
                }
                break;
            default:
                keep = B;
                break;
        }
        if (aes) {
            memcpy(out, blk, keep);
        }
        QDRM_SecureZero(local, sizeof(local));
        *outlen = keep;
        return QDRM_OK;
    }
};

template <class Ctx>
Ctx* ctxOf(CryptoCoreContainer* crt) {
    if (!crt || !crt->ctx || !*crt->ctx) {
        return nullptr;
    }
    return static_cast<Ctx*>(*crt->ctx);
}

}  // namespace

int QDRM_AES_init(CryptoCoreContainer* crt, int mode, int padding, const unsigned char* key,
                  unsigned int keylen, const unsigned char* iv) {
    auto* c = ctxOf<QDRM_AES_CTX>(crt);
    if (!c) {
        return QDRM_ERR_NULL;
    }
    if (!key) {
        return QDRM_ERR_NULL;
    }
    unsigned int need = crt->alg_id == QDRM_ID_AES128 ? 16 : (crt->alg_id == QDRM_ID_AES192 ? 24 : 32);
    if (!validMode(mode) || keylen != need || !validPadding(padding) || !isAes(crt->alg_id)) {
        return QDRM_ERR_INVALID;
    }
    memset(c, 0, sizeof(*c));
    c->mode = mode;
    c->padding = padding;
    if (mode == QDRM_ECB_DEC || mode == QDRM_CBC_DEC) {
        QDRM_rijndaelKeySetupDec(c->rk, key, keylen * 8);
    } else {
        QDRM_rijndaelKeySetupEnc(c->rk, key, keylen * 8);
    }
    if (iv) {
        memcpy(c->iv, iv, 16);
    }
    c->counter = ConvertUint8ToUint32(c->iv + 12, nullptr);
    return QDRM_OK;
}

int QDRM_AES_process(CryptoCoreContainer* crt, const unsigned char* in, unsigned int inlen,
                     unsigned char* out, unsigned int* outlen) {
    auto* c = ctxOf<QDRM_AES_CTX>(crt);
    if (!c) {
        return QDRM_ERR_NULL;
    }
    return Driver<QDRM_AES_CTX>{static_cast<int>(crt->alg_id), c, 16}.process(in, inlen, out, outlen);
}

int QDRM_AES_final(CryptoCoreContainer* crt, const unsigned char* in, unsigned int inlen, unsigned char* out,
                   unsigned int* outlen) {
    auto* c = ctxOf<QDRM_AES_CTX>(crt);
    if (!c) {
        return QDRM_ERR_NULL;
    }
    return Driver<QDRM_AES_CTX>{static_cast<int>(crt->alg_id), c, 16}.final(in, inlen, out, outlen);
}

namespace {
template <class Ctx>
int desInit(CryptoCoreContainer* crt, int alg, int mode, int padding, const unsigned char* key,
            unsigned int keylen, const unsigned char* iv) {
    auto* c = ctxOf<Ctx>(crt);
    if (!c || !key) {
        return QDRM_ERR_NULL;
    }
    bool keyOk = alg == QDRM_ID_DES ? keylen == 8 : (keylen == 16 || keylen == 24);
    if (!validMode(mode) || !keyOk || !validPadding(padding)) {
        return QDRM_ERR_INVALID;
    }
    memset(c, 0, sizeof(*c));
    c->mode = mode;
    c->padding = padding;
    bool dec = mode == QDRM_ECB_DEC || mode == QDRM_CBC_DEC;
    if (alg == QDRM_ID_DES) {
        QDRM_DES_KeySched(c->rk, key, dec ? 15 : 0, dec ? -1 : 1);
    } else {
        QDRM_TDES_KeySched(c->rk, key, keylen, dec ? 1 : 0);
    }
    if (iv) {
        memcpy(c->iv, iv, 8);
    }
    c->counter = 0;
    return QDRM_OK;
}
}  // namespace

int QDRM_DES_init(CryptoCoreContainer* crt, int mode, int padding, const unsigned char* key,
                  unsigned int keylen, const unsigned char* iv) {
    return desInit<QDRM_DES_CTX>(crt, QDRM_ID_DES, mode, padding, key, keylen, iv);
}

int QDRM_DES_process(CryptoCoreContainer* crt, const unsigned char* in, unsigned int inlen,
                     unsigned char* out, unsigned int* outlen) {
    auto* c = ctxOf<QDRM_DES_CTX>(crt);
    if (!c) {
        return QDRM_ERR_NULL;
    }
    return Driver<QDRM_DES_CTX>{QDRM_ID_DES, c, 8}.process(in, inlen, out, outlen);
}

int QDRM_DES_final(CryptoCoreContainer* crt, const unsigned char* in, unsigned int inlen, unsigned char* out,
                   unsigned int* outlen) {
    auto* c = ctxOf<QDRM_DES_CTX>(crt);
    if (!c) {
        return QDRM_ERR_NULL;
    }
    return Driver<QDRM_DES_CTX>{QDRM_ID_DES, c, 8}.final(in, inlen, out, outlen);
}

int QDRM_TDES_init(CryptoCoreContainer* crt, int mode, int padding, const unsigned char* key,
                   unsigned int keylen, const unsigned char* iv) {
    return desInit<QDRM_TDES_CTX>(crt, QDRM_ID_TDES, mode, padding, key, keylen, iv);
}

int QDRM_TDES_process(CryptoCoreContainer* crt, const unsigned char* in, unsigned int inlen,
                      unsigned char* out, unsigned int* outlen) {
    auto* c = ctxOf<QDRM_TDES_CTX>(crt);
    if (!c) {
        return QDRM_ERR_NULL;
    }
    return Driver<QDRM_TDES_CTX>{QDRM_ID_TDES, c, 8}.process(in, inlen, out, outlen);
}

int QDRM_TDES_final(CryptoCoreContainer* crt, const unsigned char* in, unsigned int inlen, unsigned char* out,
                    unsigned int* outlen) {
    auto* c = ctxOf<QDRM_TDES_CTX>(crt);
    if (!c) {
        return QDRM_ERR_NULL;
    }
    return Driver<QDRM_TDES_CTX>{QDRM_ID_TDES, c, 8}.final(in, inlen, out, outlen);
}
