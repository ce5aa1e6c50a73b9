// Shared pieces of both QAKEP roles: group, transforms, key agreement, headers,
// error reports and the record layer (AES-128-ECB + HMAC-SHA1 over the ciphertext).
#include "keyexchange/QAkepCommon.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "keyexchange/KeyExchangeLog.h"
#include "keyexchange/qdrm/qdrm_bn.h"
#include "keyexchange/qdrm/qdrm_cipher.h"
#include "keyexchange/qdrm/qdrm_container.h"
#include "keyexchange/qdrm/qdrm_hash.h"
#include "keyexchange/qdrm/qdrm_rng.h"
#include "keyexchange/qdrm/qdrm_util.h"

namespace NS_QPC_COMMON {

const unsigned char kGroupPrime[QAKEP_VALUE_LEN] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xC9, 0x0F, 0xDA, 0xA2, 0x21, 0x68, 0xC2, 0x34,
    0xC4, 0xC6, 0x62, 0x8B, 0x80, 0xDC, 0x1C, 0xD1, 0x29, 0x02, 0x4E, 0x08, 0x8A, 0x67, 0xCC, 0x74,
    0x02, 0x0B, 0xBE, 0xA6, 0x3B, 0x13, 0x9B, 0x22, 0x51, 0x4A, 0x08, 0x79, 0x8E, 0x34, 0x04, 0xDD,
    0xEF, 0x95, 0x19, 0xB3, 0xCD, 0x3A, 0x43, 0x1B, 0x30, 0x2B, 0x0A, 0x6D, 0xF2, 0x5F, 0x14, 0x37,
    0x4F, 0xE1, 0x35, 0x6D, 0x6D, 0x51, 0xC2, 0x45, 0xE4, 0x85, 0xB5, 0x76, 0x62, 0x5E, 0x7E, 0xC6,
    0xF4, 0x4C, 0x42, 0xE9, 0xA6, 0x37, 0xED, 0x6B, 0x0B, 0xFF, 0x5C, 0xB6, 0xF4, 0x06, 0xB7, 0xED,
    0xEE, 0x38, 0x6B, 0xFB, 0x5A, 0x89, 0x9F, 0xA5, 0xAE, 0x9F, 0x24, 0x11, 0x7C, 0x4B, 0x1F, 0xE6,
    0x49, 0x28, 0x66, 0x51, 0xEC, 0xE6, 0x53, 0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

const unsigned char kGroupGenerator[QAKEP_VALUE_LEN] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};

const unsigned char kParameterTransformKey[16] = {0x3a, 0x91, 0x5c, 0x07, 0xe2, 0x4d, 0xb8, 0x16,
                                                  0x6f, 0xc3, 0x29, 0xa4, 0x50, 0x8e, 0xd1, 0x7b};
const unsigned char kKeyTransformKey[16] = {0xc4, 0x1d, 0x72, 0xe9, 0x08, 0xb5, 0x3f, 0x66,
                                            0x9a, 0x2e, 0xf1, 0x43, 0x87, 0x5b, 0x0c, 0xd8};
const unsigned char kBuiltInUserID[6] = {'9', '0', '7', '3', '1', '8'};

namespace {

struct BnFree {
    void operator()(QDRM_BN* p) const {
        if (p) {
            QDRM_SecureZero(p->words, p->capacity * 4u);
            free(p);
        }
    }
};

void blockTransform(const unsigned char* key, const unsigned char* in, unsigned char* out, size_t blocks,
                    bool inverse) {
    uint32_t rk[60];
    if (inverse) {
        QDRM_rijndaelKeySetupDec(rk, key, 128);
    } else {
        QDRM_rijndaelKeySetupEnc(rk, key, 128);
    }
    for (size_t i = 0; i < blocks; ++i) {
        if (inverse) {
            QDRM_rijndaelDecrypt(rk, 10, in + 16 * i, out + 16 * i);
        } else {
            QDRM_rijndaelEncrypt(rk, 10, in + 16 * i, out + 16 * i);
        }
    }
    QDRM_SecureZero(rk, sizeof(rk));
}

}  // namespace

void EncryptParameterData(const unsigned char* in, unsigned char* out) {
    blockTransform(kParameterTransformKey, in, out, QAKEP_VALUE_LEN / 16, false);
}

void DecryptParameterData(const unsigned char* in, unsigned char* out) {
    blockTransform(kParameterTransformKey, in, out, QAKEP_VALUE_LEN / 16, true);
}

void ApplyKeyTransform(const unsigned char* in, unsigned char* out) {
    blockTransform(kKeyTransformKey, in, out, 1, false);
}

void ReverseKeyTransform(const unsigned char* in, unsigned char* out) {
    blockTransform(kKeyTransformKey, in, out, 1, true);
}

int ApplyPasswordTransform(const unsigned char* password, unsigned int len, unsigned char* out) {
    if (!password || !out) {
        return QPC_ERR_MISSING_ARGUMENT;
    }
    unsigned int pad = 16 - len % 16;
    unsigned int total = len + pad;
    memcpy(out, password, len);
    memset(out + len, static_cast<int>(pad), pad);
    blockTransform(kKeyTransformKey, out, out, total / 16, false);
    return static_cast<int>(total);
}

int ReversePasswordTransform(const unsigned char* in, unsigned int len, unsigned char* out) {
    if (!in || !out) {
        return QPC_ERR_MISSING_ARGUMENT;
    }
    if (len == 0 || len % 16) {
        return QPC_ERR_PASSWORD_FORMAT;
    }
    blockTransform(kKeyTransformKey, in, out, len / 16, true);
    unsigned int pad = out[len - 1];
    bool ok = pad >= 1 && pad <= 16;
    for (unsigned int i = 0; ok && i < pad; ++i) {
        ok = out[len - 1 - i] == pad;
    }
    if (!ok) {
        memset(out, 0xAA, len);
        return QPC_ERR_PASSWORD_PADDING;
    }
    return static_cast<int>(len - pad);
}

bool IsValidPublicValue(const unsigned char* value) {
    // 2 <= v <= p - 2: rules out 0, 1 and p - 1, which would pin the shared secret.
    unsigned char pMinus1[QAKEP_VALUE_LEN];
    memcpy(pMinus1, kGroupPrime, sizeof(pMinus1));
    pMinus1[QAKEP_VALUE_LEN - 1] -= 1;  // p is odd, so no borrow
    if (memcmp(value, pMinus1, QAKEP_VALUE_LEN) >= 0) {
        return false;
    }
    for (unsigned int i = 0; i + 1 < QAKEP_VALUE_LEN; ++i) {
        if (value[i]) {
            return true;
        }
    }
    return value[QAKEP_VALUE_LEN - 1] >= 2;
}

int GenerateKeyPair(unsigned char* privateOut, unsigned char* publicOut, int groupError, int keyError) {
    const uint32_t words = QAKEP_VALUE_LEN / 4;
    std::unique_ptr<QDRM_BN, BnFree> p(QDRM_BN_Init(words + 2)), g(QDRM_BN_Init(words + 2)),
        y(QDRM_BN_Init(2 * words + 2)), gy(QDRM_BN_Init(words + 2));
    if (!p || !g || !y || !gy) {
        return QPC_ERR_RESOURCES;
    }
    if (QDRM_OS2BN(kGroupPrime, QAKEP_VALUE_LEN, p.get()) ||
        QDRM_OS2BN(kGroupGenerator, QAKEP_VALUE_LEN, g.get())) {
        KeyExchangeLog("QAKEP_SetBSParam() failed");
        return groupError;
    }
    unsigned char raw[QAKEP_VALUE_LEN];
    do {
        unsigned char V[16] = {0};
        QDRM_RNG_X931(V, 8 * QAKEP_VALUE_LEN, raw);
        int rc = QDRM_OS2BN(raw, QAKEP_VALUE_LEN, y.get());
        if (!rc) {
            rc = QDRM_BN_ModRed(y.get(), y.get(), p.get());
        }
        if (rc) {
            QDRM_SecureZero(raw, sizeof(raw));
            KeyExchangeLog("QAKEP_GenerateBSPrivate() failed");
            return keyError;
        }
    } while (QDRM_BN_num_bits(y.get()) < 2);  // an exponent of 0 or 1 would give away the key
    QDRM_SecureZero(raw, sizeof(raw));
    if (QDRM_BN_ModExp2(gy.get(), g.get(), y.get(), p.get()) ||
        QDRM_BN2OS(y.get(), QAKEP_VALUE_LEN, privateOut) ||
        QDRM_BN2OS(gy.get(), QAKEP_VALUE_LEN, publicOut)) {
        KeyExchangeLog("QAKEP_GenerateBSPrivate() failed");
        return keyError;
    }
    return QPC_OK;
}

int ComputeSharedSecret(const unsigned char* priv, const unsigned char* peer, unsigned char* zOut) {
    if (!IsValidPublicValue(peer)) {
        return QDRM_ERR_INVALID;
    }
    const uint32_t words = QAKEP_VALUE_LEN / 4;
    std::unique_ptr<QDRM_BN, BnFree> p(QDRM_BN_Init(words + 2)), x(QDRM_BN_Init(words + 2)),
        v(QDRM_BN_Init(words + 2)), z(QDRM_BN_Init(words + 2));
    if (!p || !x || !v || !z) {
        return QPC_ERR_RESOURCES;
    }
    if (QDRM_OS2BN(kGroupPrime, QAKEP_VALUE_LEN, p.get())) {
        return QPC_ERR_GROUP;
    }
    int rc = QDRM_OS2BN(priv, QAKEP_VALUE_LEN, x.get());
    if (!rc) {
        rc = QDRM_OS2BN(peer, QAKEP_VALUE_LEN, v.get());
    }
    if (!rc) {
        rc = QDRM_BN_ModExp2(z.get(), v.get(), x.get(), p.get());
    }
    if (!rc) {
        rc = QDRM_BN2OS(z.get(), QAKEP_VALUE_LEN, zOut);  // left-padded to 128 bytes
    }
    return rc;
}

int PasswordEncryptValue(const unsigned char* password, unsigned int passwordLen, const unsigned char* in,
                         unsigned char* out, bool decrypt) {
    unsigned char digest[20];
    Piece piece{password, passwordLen};
    if (Sha1Of(&piece, 1, digest)) {
        return QPC_ERR_RESOURCES;
    }
    QDRMContainerPtr aes(QDRM_ID_AES128);
    if (!aes) {
        QDRM_SecureZero(digest, sizeof(digest));
        return QPC_ERR_RESOURCES;
    }
    unsigned char iv[16] = {0};
    int rc = QDRM_AES_init(aes.get(), decrypt ? QDRM_CBC_DEC : QDRM_CBC_ENC, QDRM_PAD_NONE, digest, 16, iv);
    QDRM_SecureZero(digest, sizeof(digest));
    unsigned int n1 = 0, n2 = 0;
    if (!rc) {
        // All eight blocks but the last go through process, the last through final.
        rc = QDRM_AES_process(aes.get(), in, QAKEP_VALUE_LEN - 16, out, &n1);
    }
    if (!rc) {
        rc = QDRM_AES_final(aes.get(), in + QAKEP_VALUE_LEN - 16, 16, out + n1, &n2);
    }
    QDRM_SecureZero(*aes->ctx, sizeof(QDRM_AES_CTX));
    if (rc || n1 + n2 != QAKEP_VALUE_LEN) {
        return QPC_ERR_RESOURCES;
    }
    return QPC_OK;
}

int Sha1Of(const Piece* pieces, size_t count, unsigned char* out) {
    QDRMContainerPtr sha(QDRM_ID_SHA1);
    if (!sha) {
        return QPC_ERR_RESOURCES;
    }
    int rc = sha->MD_init(sha.get());
    for (size_t i = 0; !rc && i < count; ++i) {
        rc = sha->MD_update(sha.get(), pieces[i].data, static_cast<unsigned int>(pieces[i].len));
    }
    if (!rc) {
        rc = sha->MD_final(sha.get(), out);
    }
    return rc ? QPC_ERR_RESOURCES : QPC_OK;
}

int Sha1OfSkPrime(const unsigned char* skPrime, unsigned char tag, unsigned char* out) {
    Piece pieces[2] = {{skPrime, 20}, {&tag, 1}};
    return Sha1Of(pieces, 2, out);
}

void WriteU32(unsigned char* out, unsigned int v) {
    ConvertUint32ToUint8(v, out);
}

unsigned int ReadU32(const unsigned char* in) {
    return ConvertUint8ToUint32(in, nullptr);
}

void WriteHeader(unsigned char* out, unsigned char kind, unsigned char algorithm,
                 unsigned int payloadLength) {
    out[0] = 1;
    out[1] = kind;
    memset(out + 2, 0, 4);
    out[6] = algorithm;
    WriteU32(out + 7, payloadLength);
}

void WriteErrorReport(Handle_CTX* ctx, unsigned char* out, unsigned int* outLen) {
    WriteHeader(out, static_cast<unsigned char>(ctx->eErrorType & 0xFF), 0, 0);
    if (outLen) {
        *outLen = QAKEP_HEADER_LEN;
    }
    ctx->state = QPC_STATE_ERROR_REPORT;
}

bool CheckHeader(const unsigned char* data, unsigned char kind, int* errorType) {
    if (data[0] != 1) {
        *errorType = QPC_ET_VERSION;
        return false;
    }
    if (data[1] != kind) {
        *errorType = data[1];
        return false;
    }
    if (data[6] != 0) {
        *errorType = QPC_ET_ALGORITHM;
        return false;
    }
    return true;
}

int WriteAck(Handle_CTX* ctx, unsigned char kind, unsigned char tag, unsigned char* out,
             unsigned int* outLen) {
    WriteHeader(out, kind, 0, 20);
    if (Sha1OfSkPrime(ctx->skPrime, tag, out + 11) != QPC_OK) {
        ctx->eErrorType = QPC_ET_RESOURCES_ACK;
        return QPC_ERR_RESOURCES;
    }
    out[31] = 0;
    WriteU32(out + 32, 0);
    if (outLen) {
        *outLen = QAKEP_ACK_LEN;
    }
    return QPC_OK;
}

int InitContext(QPCHandle_CTX* ctx, const unsigned char* userID, unsigned int userIDLen, int initialState) {
    if (!ctx) {
        return QPC_ERR_MISSING_ARGUMENT;
    }
    auto* copy = static_cast<unsigned char*>(calloc(1, static_cast<size_t>(userIDLen) + 1));
    if (!copy) {
        return QPC_ERR_RESOURCES;
    }
    if (userID && userIDLen) {
        memcpy(copy, userID, userIDLen);
    }
    free(ctx->pUserID);
    ctx->pUserID = copy;
    ctx->userIDLen = userIDLen;
    ctx->attemptCounter = 5;
    memset(&ctx->ctx, 0, sizeof(ctx->ctx));
    ctx->ctx.state = initialState;
    return QPC_OK;
}

int DestroyContext(QPCHandle_CTX* ctx) {
    if (!ctx) {
        return QPC_ERR_MISSING_ARGUMENT;
    }
    free(ctx->pUserID);
    QDRM_SecureZero(ctx, sizeof(*ctx));
    return QPC_OK;
}

int ClearSessionContext(QPCHandle_CTX* ctx) {
    if (!ctx) {
        return QPC_ERR_MISSING_ARGUMENT;
    }
    QDRM_SecureZero(&ctx->ctx, sizeof(ctx->ctx));
    return QPC_OK;
}

namespace {

int macOver(const unsigned char* skPrime, const unsigned char* data, unsigned int len, unsigned char* mac) {
    unsigned char macKey[20];
    if (Sha1OfSkPrime(skPrime, 0xFF, macKey)) {
        return QPC_ERR_RESOURCES;
    }
    QDRMContainerPtr hmac(QDRM_ID_HMAC_SHA1);
    int rc = hmac ? QDRM_HMAC_getMAC(hmac.get(), macKey, 20, data, len, mac, nullptr) : QPC_ERR_RESOURCES;
    QDRM_SecureZero(macKey, sizeof(macKey));
    return rc ? QPC_ERR_RESOURCES : QPC_OK;
}

}  // namespace

int GeneratorRecordMsg(Handle_CTX* ctx, bool server, const unsigned char* data, unsigned int length,
                       unsigned char* out, unsigned int* outLen) {
    if (!ctx || !data || length == 0 || !out || !outLen) {
        return server ? QPC_ERR_MISSING_ARGUMENT_INNER : QPC_ERR_MISSING_ARGUMENT;
    }
    if (ctx->eErrorType > 128) {
        KeyExchangeLog("ctx->eErrorType %d", ctx->eErrorType);
        WriteErrorReport(ctx, out, outLen);
        return server ? QPC_OK : QPC_ERR_REJECTED;
    }
    WriteHeader(out, server ? QAKEP_KIND_SERVER_RECORD : QAKEP_KIND_CLIENT_RECORD, 1, 0);
    unsigned char* work = static_cast<unsigned char*>(malloc(length + 16));
    QDRMContainerPtr aes(QDRM_ID_AES128);
    if (!work || !aes) {
        free(work);
        ctx->eErrorType = QPC_ET_RECORD_RESOURCES;
        return QPC_ERR_RESOURCES;
    }
    unsigned char recordKey[16];
    ReverseKeyTransform(ctx->sessionKey, recordKey);
    unsigned int n1 = 0, n2 = 0;
    int rc = QDRM_AES_init(aes.get(), QDRM_ECB_ENC, QDRM_PAD_PKCS7, recordKey, 16, nullptr);
    QDRM_SecureZero(recordKey, sizeof(recordKey));
    if (!rc) {
        rc = QDRM_AES_process(aes.get(), data, length, work, &n1);
    }
    if (!rc) {
        rc = QDRM_AES_final(aes.get(), nullptr, 0, work + n1, &n2);
    }
    QDRM_SecureZero(*aes->ctx, sizeof(QDRM_AES_CTX));
    if (rc) {
        free(work);
        ctx->eErrorType = QPC_ET_RECORD_RESOURCES;
        return QPC_ERR_RESOURCES;
    }
    unsigned int C = n1 + n2;
    WriteU32(out + 7, C);
    memcpy(out + QAKEP_HEADER_LEN, work, C);
    free(work);
    unsigned char* tail = out + QAKEP_HEADER_LEN + C;
    tail[0] = 1;
    WriteU32(tail + 1, 20);
    if (macOver(ctx->skPrime, out + QAKEP_HEADER_LEN, C, tail + 5)) {
        ctx->eErrorType = QPC_ET_RECORD_RESOURCES;
        return QPC_ERR_RESOURCES;
    }
    *outLen = C + 36;
    return QPC_OK;
}

int ParseRecordMsg(Handle_CTX* ctx, bool server, const unsigned char* data, unsigned int length,
                   unsigned char* plain, unsigned int* plainLen) {
    if (!ctx || !data || length == 0 || !plain || !plainLen) {
        if (!server) {
            KeyExchangeLog("%s", !ctx          ? "ctx null"
                                 : !data       ? "(pEncryptedData == NULL)"
                                 : length == 0 ? "(uEncryptedDataLen <= 0) "
                                 : !plain      ? "(pPlainData == NULL)"
                                               : "uPlainDataLen == NULL )");
        }
        return QPC_ERR_MISSING_ARGUMENT;
    }
    *plainLen = 0;
    auto reject = [&](int errorType) {
        ctx->eErrorType = errorType;
        return QPC_ERR_REJECTED;
    };
    if (length < QAKEP_HEADER_LEN) {
        return reject(QPC_ET_RESOURCES_ACK);
    }
    if (data[0] != 1) {
        return reject(QPC_ET_VERSION);
    }
    unsigned char kind = data[1];
    bool kindOk = kind == QAKEP_KIND_SERVER_RECORD || (server && kind == QAKEP_KIND_CLIENT_RECORD);
    if (!kindOk) {
        return reject(kind < 0x82 ? static_cast<int>(QPC_ET_STATE) : static_cast<int>(kind));
    }
    if (server && kind == QAKEP_KIND_CLIENT_RECORD) {
        KeyExchangeLog("Credential data");
    }
    if (data[6] != 1) {
        return reject(QPC_ET_ALGORITHM);
    }
    // Every length is checked against what arrived before anything is read: the
    // record must hold C ciphertext bytes, whole blocks, and no more plaintext than
    // the receiver's buffer.
    uint64_t C = ReadU32(data + 7);
    if (C == 0 || C % 16 != 0 || C > MAX_SECURITY_PAYLOAD + 6 || QAKEP_HEADER_LEN + C + 25 > length) {
        return reject(QPC_ET_RESOURCES_ACK);
    }
    const unsigned char* ct = data + QAKEP_HEADER_LEN;
    const unsigned char* tail = ct + C;
    if (tail[0] != 1) {
        return reject(QPC_ET_INTEGRITY);
    }
    if (ReadU32(tail + 1) != 20) {
        return reject(QPC_ET_INTEGRITY_LENGTH);
    }
    unsigned char mac[20];
    if (macOver(ctx->skPrime, ct, static_cast<unsigned int>(C), mac)) {
        ctx->eErrorType = QPC_ET_RECORD_OPEN_RESOURCES;
        return QPC_ERR_RESOURCES;
    }
    if (QDRM_ConstTimeCompare(mac, tail + 5, 20) != 0) {
        KeyExchangeLog("Integrity Fiail");
        return reject(QPC_ET_RECORD_MAC);
    }
    QDRMContainerPtr aes(QDRM_ID_AES128);
    unsigned char* work = static_cast<unsigned char*>(malloc(C));
    if (!aes || !work) {
        free(work);
        ctx->eErrorType = QPC_ET_RECORD_OPEN_RESOURCES;
        return QPC_ERR_RESOURCES;
    }
    unsigned char recordKey[16];
    ReverseKeyTransform(ctx->sessionKey, recordKey);
    unsigned int n1 = 0, n2 = 0;
    int rc = QDRM_AES_init(aes.get(), QDRM_ECB_DEC, QDRM_PAD_PKCS7, recordKey, 16, nullptr);
    QDRM_SecureZero(recordKey, sizeof(recordKey));
    if (!rc) {
        rc = QDRM_AES_process(aes.get(), ct, static_cast<unsigned int>(C - 1), work, &n1);
    }
    if (!rc) {
        rc = QDRM_AES_final(aes.get(), ct + C - 1, 1, work + n1, &n2);
    }
    QDRM_SecureZero(*aes->ctx, sizeof(QDRM_AES_CTX));
    if (rc || n1 + n2 > MAX_SECURITY_PAYLOAD) {
        // A record whose MAC verifies but whose padding is malformed, or whose
        // plaintext would overflow the receiver's buffer, is refused whole.
        QDRM_SecureZero(work, C);
        free(work);
        return reject(QPC_ET_RESOURCES_ACK);
    }
    memcpy(plain, work, n1 + n2);
    QDRM_SecureZero(work, C);
    free(work);
    *plainLen = n1 + n2;
    ctx->eErrorType = 0;
    return QPC_OK;
}

}  // namespace NS_QPC_COMMON
