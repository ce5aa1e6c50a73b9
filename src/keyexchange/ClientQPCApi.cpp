// The client role of the QAKEP exchange.
#include "keyexchange/ClientQPCApi.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "keyexchange/KeyExchangeLog.h"
#include "keyexchange/QAkepCommon.h"
#include "keyexchange/qdrm/qdrm_util.h"

namespace NS_QPC_CLIENT {

using namespace NS_QPC_COMMON;

const unsigned char* const prime = kGroupPrime;
const unsigned char* const generator = kGroupGenerator;

DRMLOG_CTX ClientQPCLogCTX = {nullptr, 0, 0};

ClientQAkepApi::ClientQAkepApi() : m_y{}, m_gy{}, m_pMac(nullptr), m_MacLen(0) {}

ClientQAkepApi::ClientQAkepApi(Handle_CTX* ctx, ModeType) : ClientQAkepApi() {
    if (ctx) {
        ctx->eErrorType = 0;
    }
}

ClientQAkepApi::~ClientQAkepApi() {
    QDRM_SecureZero(m_y, sizeof(m_y));
    free(m_pMac);
}

int ClientQAkepApi::SetMac(const unsigned char* mac, unsigned int len) {
    auto* copy = static_cast<unsigned char*>(calloc(1, len + 1));
    if (!copy) {
        return QPC_ERR_RESOURCES;
    }
    memcpy(copy, mac, len);
    free(m_pMac);
    m_pMac = copy;
    m_MacLen = len;
    return QPC_OK;
}

void ClientQAkepApi::SetPrivatekeyY(const unsigned char* y) {
    memcpy(m_y, y, sizeof(m_y));
}
void ClientQAkepApi::GetPrivatekeyY(unsigned char* y) const {
    memcpy(y, m_y, sizeof(m_y));
}
void ClientQAkepApi::SetPublicKeyY(const unsigned char* gy) {
    memcpy(m_gy, gy, sizeof(m_gy));
}
void ClientQAkepApi::GetPublicKeyY(unsigned char* gy) const {
    memcpy(gy, m_gy, sizeof(m_gy));
}
void ClientQAkepApi::EncryptParameterDataWithWB(const unsigned char* in, unsigned char* out) {
    EncryptParameterData(in, out);
}
void ClientQAkepApi::DecryptParameterDataWithWB(const unsigned char* in, unsigned char* out) {
    DecryptParameterData(in, out);
}
void ClientQAkepApi::ApplyKeyTransform(const unsigned char* in, unsigned char* out) {
    NS_QPC_COMMON::ApplyKeyTransform(in, out);
}
void ClientQAkepApi::ReverseKeyTransform(const unsigned char* in, unsigned char* out) {
    NS_QPC_COMMON::ReverseKeyTransform(in, out);
}
int ClientQAkepApi::ApplyPasswordTransform(const unsigned char* password, unsigned int len,
                                           unsigned char* out) {
    return NS_QPC_COMMON::ApplyPasswordTransform(password, len, out);
}
int ClientQAkepApi::ReversePasswordTransform(const unsigned char* in, unsigned int len, unsigned char* out) {
    return NS_QPC_COMMON::ReversePasswordTransform(in, len, out);
}

int ClientQAkepApi::GetGy(unsigned char* publicOut, unsigned char* privateOut) {
    return GenerateKeyPair(privateOut, publicOut, QPC_ERR_GROUP, QPC_ERR_KEYPAIR);
}

int ClientQAkepApi::EncryptGy(const unsigned char* password, unsigned int passwordLen,
                              const unsigned char* in, unsigned int inLen, unsigned char* out,
                              unsigned int* outLen) {
    if (inLen != QAKEP_VALUE_LEN) {
        return QPC_ERR_MISSING_ARGUMENT_INNER;
    }
    int rc = PasswordEncryptValue(password, passwordLen, in, out, false);
    if (!rc && outLen) {
        *outLen = QAKEP_VALUE_LEN;
    }
    return rc;
}

int ClientQAkepApi::DecryptGx(const unsigned char* password, unsigned int passwordLen,
                              const unsigned char* in, unsigned int inLen, unsigned char* out,
                              unsigned int* outLen) {
    if (inLen != QAKEP_VALUE_LEN) {
        return QPC_ERR_MISSING_ARGUMENT_INNER;
    }
    int rc = PasswordEncryptValue(password, passwordLen, in, out, true);
    if (!rc && outLen) {
        *outLen = QAKEP_VALUE_LEN;
    }
    return rc;
}

int ClientQAkepApi::QAKEP_GetAuthClient(const unsigned char* y, unsigned int yLen, const unsigned char* peer,
                                        unsigned int peerLen, unsigned char* zOut, unsigned int* zOutLen) {
    if (yLen != QAKEP_VALUE_LEN || peerLen != QAKEP_VALUE_LEN) {
        return QPC_ERR_MISSING_ARGUMENT_INNER;
    }
    int rc = ComputeSharedSecret(y, peer, zOut);
    if (!rc && zOutLen) {
        *zOutLen = QAKEP_VALUE_LEN;
    }
    return rc;
}

int ClientQAkepApi::GeneratorServerHello(Handle_CTX* ctx, const unsigned char* password,
                                         unsigned int passwordLen, const unsigned char* userID,
                                         unsigned int userIDLen, unsigned char* out, unsigned int* outLen) {
    if (!ctx) {
        return QPC_ERR_MISSING_ARGUMENT_INNER;
    }
    if (ctx->eErrorType > 128) {
        if (out) {
            WriteErrorReport(ctx, out, outLen);
        }
        return QPC_ERR_REJECTED;
    }
    if (!password || passwordLen == 0 || !userID || !out) {
        ctx->eErrorType = QPC_ET_HELLO_ARGUMENT;
        return QPC_ERR_MISSING_ARGUMENT;
    }
    if (ctx->state != QPC_STATE_READY) {
        ctx->eErrorType = QPC_ET_STATE;
        return QPC_ERR_HELLO_STATE;
    }
    const unsigned int n = userIDLen;
    WriteHeader(out, QAKEP_KIND_CLIENT_HELLO, 0, n + 132);
    WriteU32(out + 11, n);
    memcpy(out + 15, userID, n);
    if (GetGy(m_gy, m_y) != QPC_OK) {
        return QPC_ERR_HELLO_KEYPAIR;
    }
    if (SetMac(userID, n) != QPC_OK) {
        ctx->eErrorType = QPC_ET_RESOURCES_HELLO;
        return QPC_ERR_RESOURCES;
    }
    unsigned char encrypted[QAKEP_VALUE_LEN];
    if (EncryptGy(password, passwordLen, m_gy, QAKEP_VALUE_LEN, encrypted, nullptr) != QPC_OK) {
        return QPC_ERR_ENCRYPT_CLIENT_VALUE;
    }
    EncryptParameterData(encrypted, out + 15 + n);
    out[143 + n] = 0;
    WriteU32(out + 144 + n, 0);
    *outLen = n + QAKEP_CLIENT_HELLO_FIXED;
    ctx->state = QPC_STATE_HELLO_SENT;
    return QPC_OK;
}

int ClientQAkepApi::ParseClientHello(Handle_CTX* ctx, const unsigned char* password, unsigned int passwordLen,
                                     const unsigned char* data, unsigned int length) {
    if (!ctx || !data || length == 0) {
        return QPC_ERR_MISSING_ARGUMENT;
    }
    if (ctx->state != QPC_STATE_HELLO_SENT) {
        ctx->eErrorType = QPC_ET_STATE;
        return QPC_ERR_WRONG_STATE;
    }
    auto reject = [&](int errorType) {
        ctx->eErrorType = errorType;
        return QPC_ERR_REJECTED;
    };
    // The header is read first so that a peer's 11-byte error report leaves its code.
    if (length < QAKEP_HEADER_LEN) {
        return reject(QPC_ET_RESOURCES_ACK);
    }
    if (int headerError = 0; !CheckHeader(data, QAKEP_KIND_SERVER_HELLO, &headerError)) {
        return reject(headerError);
    }
    if (length < 15) {
        return reject(QPC_ET_RESOURCES_ACK);
    }
    const uint64_t m = ReadU32(data + 11);
    if (m + QAKEP_SERVER_HELLO_FIXED > length) {
        return reject(QPC_ET_RESOURCES_ACK);
    }
    if (!password || passwordLen == 0 || !m_pMac) {
        return reject(QPC_ET_HELLO_ARGUMENT);
    }
    const unsigned char* idS = data + 15;
    unsigned char encrypted[QAKEP_VALUE_LEN], gx[QAKEP_VALUE_LEN], Z[QAKEP_VALUE_LEN];
    DecryptParameterData(data + 15 + m, encrypted);
    if (DecryptGx(password, passwordLen, encrypted, QAKEP_VALUE_LEN, gx, nullptr) != QPC_OK) {
        return QPC_ERR_DECRYPT_SERVER_VALUE;
    }
    int rc = QAKEP_GetAuthClient(m_y, QAKEP_VALUE_LEN, gx, QAKEP_VALUE_LEN, Z, nullptr);
    if (rc == QDRM_ERR_INVALID) {
        // Out of range: a wrong password (or a forged value); the proof can't match.
        return reject(QPC_ET_INTEGRITY);
    }
    if (rc != QPC_OK) {
        ctx->eErrorType = QPC_ET_RESOURCES_HELLO_PARSE;
        return QPC_ERR_RESOURCES;
    }
    unsigned char proof[20];
    Piece proofPieces[2] = {{m_pMac, m_MacLen}, {Z, QAKEP_VALUE_LEN}};
    if (Sha1Of(proofPieces, 2, proof) != QPC_OK) {
        QDRM_SecureZero(Z, sizeof(Z));
        ctx->eErrorType = QPC_ET_RESOURCES_HELLO_PARSE;
        return QPC_ERR_RESOURCES;
    }
    if (QDRM_ConstTimeCompare(proof, data + 143 + m, 20) != 0) {
        QDRM_SecureZero(Z, sizeof(Z));
        return reject(QPC_ET_INTEGRITY);
    }
    KeyExchangeLog("CleintHello's Hash Value same");
    if (data[163 + m] != 0) {
        QDRM_SecureZero(Z, sizeof(Z));
        return reject(QPC_ET_INTEGRITY);
    }
    if (ReadU32(data + 164 + m) != 0) {
        QDRM_SecureZero(Z, sizeof(Z));
        return reject(QPC_ET_INTEGRITY_LENGTH);
    }
    Piece skPieces[5] = {{idS, static_cast<size_t>(m)},
                         {m_pMac, m_MacLen},
                         {gx, QAKEP_VALUE_LEN},
                         {m_gy, QAKEP_VALUE_LEN},
                         {Z, QAKEP_VALUE_LEN}};
    rc = Sha1Of(skPieces, 5, ctx->skPrime);
    QDRM_SecureZero(Z, sizeof(Z));
    unsigned char K[20];
    if (rc != QPC_OK || Sha1OfSkPrime(ctx->skPrime, 0x00, K) != QPC_OK) {
        ctx->eErrorType = QPC_ET_RESOURCES_HELLO_PARSE;
        return QPC_ERR_RESOURCES;
    }
    NS_QPC_COMMON::ApplyKeyTransform(K, ctx->sessionKey);
    QDRM_SecureZero(K, sizeof(K));
    ctx->state = QPC_STATE_KEYS;
    return QPC_OK;
}

int ClientQAkepApi::GeneratorServerAck(Handle_CTX* ctx, unsigned char* out, unsigned int* outLen) {
    if (!ctx || !out) {
        return QPC_ERR_MISSING_ARGUMENT_INNER;
    }
    if (ctx->eErrorType > 128) {
        WriteErrorReport(ctx, out, outLen);
        return QPC_ERR_REJECTED;
    }
    if (ctx->state != QPC_STATE_KEYS) {
        ctx->eErrorType = QPC_ET_STATE;
        return QPC_ERR_WRONG_STATE;
    }
    if (int rc = WriteAck(ctx, QAKEP_KIND_CLIENT_ACK, 0x01, out, outLen); rc != QPC_OK) {
        return rc;
    }
    ctx->state = QPC_STATE_ACK;
    return QPC_OK;
}

int ClientQAkepApi::ParserClientAck(Handle_CTX* ctx, const unsigned char* data, unsigned int length) {
    if (!ctx || !data || length == 0) {
        return QPC_ERR_MISSING_ARGUMENT;
    }
    auto reject = [&](int errorType) {
        ctx->eErrorType = errorType;
        return QPC_ERR_REJECTED;
    };
    if (length < QAKEP_HEADER_LEN) {
        return reject(QPC_ET_RESOURCES_ACK);
    }
    if (ctx->state != QPC_STATE_ACK) {
        ctx->eErrorType = QPC_ET_STATE;
        return QPC_ERR_WRONG_STATE;
    }
    if (int headerError = 0; !CheckHeader(data, QAKEP_KIND_SERVER_ACK, &headerError)) {
        return reject(headerError);
    }
    if (ReadU32(data + 7) != 20) {
        return reject(QPC_ET_RESOURCES_ACK);
    }
    if (length < QAKEP_ACK_LEN) {
        return reject(QPC_ET_RESOURCES_ACK);
    }
    unsigned char expect[20];
    if (Sha1OfSkPrime(ctx->skPrime, 0x02, expect) != QPC_OK) {
        ctx->eErrorType = QPC_ET_RESOURCES_ACK;
        return QPC_ERR_RESOURCES;
    }
    if (QDRM_ConstTimeCompare(expect, data + 11, 20) != 0) {
        return reject(QPC_ET_CONFIRMATION);
    }
    if (data[31] != 0) {
        return reject(QPC_ET_INTEGRITY);
    }
    if (ReadU32(data + 32) != 0) {
        return reject(QPC_ET_INTEGRITY_LENGTH);
    }
    ctx->state = QPC_STATE_FINISHED;
    return QPC_OK;
}

int ClientQAkepApi::GeneratorRecordMsg(Handle_CTX* ctx, const unsigned char* data, unsigned int length,
                                       unsigned char* out, unsigned int* outLen) {
    return NS_QPC_COMMON::GeneratorRecordMsg(ctx, false, data, length, out, outLen);
}

int ClientQAkepApi::ParseRecordMsg(Handle_CTX* ctx, const unsigned char* data, unsigned int length,
                                   unsigned char* plain, unsigned int* plainLen) {
    return NS_QPC_COMMON::ParseRecordMsg(ctx, false, data, length, plain, plainLen);
}

// ---- context layer

int ClientQPCApi::InitQPCContext(QPCHandle_CTX* ctx, ModeType mode, const unsigned char* userID,
                                 unsigned int userIDLen) {
    DRMLOG_SetOutput(&ClientQPCLogCTX, stdout);
    DRMLOG_SetLevel(&ClientQPCLogCTX, 2);
    DRMLOG_SetFormat(&ClientQPCLogCTX, 9);
    KeyExchangeLog("InitQPCContext stdout");
    return InitContext(ctx, userID, userIDLen, mode == QPC_MODE_CLIENT ? 0 : 1);
}

int ClientQPCApi::DestroyQPCContext(QPCHandle_CTX* ctx) {
    return DestroyContext(ctx);
}

int ClientQPCApi::ClearQPCSessionContext(QPCHandle_CTX* ctx) {
    return ClearSessionContext(ctx);
}

int ClientQPCApi::GeneratorServerHello(QPCHandle_CTX* ctx, const unsigned char* password,
                                       unsigned int passwordLen, const unsigned char* userID,
                                       unsigned char* out, unsigned int* outLen) {
    if (!ctx || !password || passwordLen == 0 || !userID || !out) {
        return QPC_ERR_MISSING_ARGUMENT;
    }
    return ClientQAkepApi::GeneratorServerHello(&ctx->ctx, password, passwordLen, ctx->pUserID,
                                                ctx->userIDLen, out, outLen);
}

int ClientQPCApi::ParseClientHello(QPCHandle_CTX* ctx, const unsigned char* password,
                                   unsigned int passwordLen, const unsigned char* data, unsigned int length) {
    if (!ctx || !data || length == 0) {
        return QPC_ERR_MISSING_ARGUMENT;
    }
    return ClientQAkepApi::ParseClientHello(&ctx->ctx, password, passwordLen, data, length);
}

int ClientQPCApi::GeneratorServerAck(QPCHandle_CTX* ctx, unsigned char* out, unsigned int* outLen) {
    if (!ctx || !out) {
        return QPC_ERR_MISSING_ARGUMENT;
    }
    return ClientQAkepApi::GeneratorServerAck(&ctx->ctx, out, outLen);
}

int ClientQPCApi::ParseClientAck(QPCHandle_CTX* ctx, const unsigned char* data, unsigned int length) {
    if (!ctx || !data || length == 0) {
        return QPC_ERR_MISSING_ARGUMENT;
    }
    return ClientQAkepApi::ParserClientAck(&ctx->ctx, data, length);
}

int ClientQPCApi::GeneratorRecordMsg(QPCHandle_CTX* ctx, const unsigned char* data, unsigned int length,
                                     unsigned char* out, unsigned int* outLen) {
    if (!ctx || !data || length == 0) {
        return QPC_ERR_MISSING_ARGUMENT;
    }
    return ClientQAkepApi::GeneratorRecordMsg(&ctx->ctx, data, length, out, outLen);
}

int ClientQPCApi::ParseRecordMsg(QPCHandle_CTX* ctx, const unsigned char* data, unsigned int length,
                                 unsigned char* plain, unsigned int* plainLen) {
    if (!ctx || !data || length == 0) {
        return QPC_ERR_MISSING_ARGUMENT;
    }
    int rc = ClientQAkepApi::ParseRecordMsg(&ctx->ctx, data, length, plain, plainLen);
    if (rc != QPC_OK) {
        ctx->attemptCounter = 0;
    }
    return rc;
}

}  // namespace NS_QPC_CLIENT
