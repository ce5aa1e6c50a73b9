// The server role of the QAKEP exchange.
#include "keyexchange/ServerQPCApi.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "keyexchange/KeyExchangeLog.h"
#include "keyexchange/QAkepCommon.h"
#include "keyexchange/qdrm/qdrm_util.h"

namespace NS_QPC_SERVER {

using namespace NS_QPC_COMMON;

const unsigned char* const prime = kGroupPrime;
const unsigned char* const generator = kGroupGenerator;

DRMLOG_CTX ServerQPCLogCTX = {nullptr, 0, 0};

QAkepApi::QAkepApi()
    : m_peerPublic{}, m_pMyMac(nullptr), m_MyMacLen(0), m_pPeerMac(nullptr), m_PeerMacLen(0), m_encPeer{} {}

QAkepApi::~QAkepApi() {
    free(m_pMyMac);
    free(m_pPeerMac);
}

int QAkepApi::SetPeerMac(const unsigned char* mac, unsigned int len) {
    auto* copy = static_cast<unsigned char*>(calloc(1, static_cast<size_t>(len) + 1));
    if (!copy) {
        return QPC_ERR_RESOURCES;
    }
    memcpy(copy, mac, len);
    free(m_pPeerMac);
    m_pPeerMac = copy;
    m_PeerMacLen = len;
    return QPC_OK;
}

void QAkepApi::SetEncGyValue(const unsigned char* v) {
    memcpy(m_encPeer, v, sizeof(m_encPeer));
}
void QAkepApi::GetEncGyValue(unsigned char* v) const {
    memcpy(v, m_encPeer, sizeof(m_encPeer));
}
void QAkepApi::EncryptParameterDataWithWB(const unsigned char* in, unsigned char* out) {
    EncryptParameterData(in, out);
}
void QAkepApi::DecryptParameterDataWithWB(const unsigned char* in, unsigned char* out) {
    DecryptParameterData(in, out);
}
void QAkepApi::ApplyKeyTransform(const unsigned char* in, unsigned char* out) {
    NS_QPC_COMMON::ApplyKeyTransform(in, out);
}
void QAkepApi::ReverseKeyTransform(const unsigned char* in, unsigned char* out) {
    NS_QPC_COMMON::ReverseKeyTransform(in, out);
}

int QAkepApi::GetGx(unsigned char* publicOut, unsigned char* privateOut) {
    return GenerateKeyPair(privateOut, publicOut, QPC_ERR_SERVER_GROUP, QPC_ERR_SERVER_KEYPAIR);
}

int QAkepApi::EncryptGx(const unsigned char* password, unsigned int passwordLen, const unsigned char* in,
                        unsigned char* out) {
    return PasswordEncryptValue(password, passwordLen, in, out, false);
}

int QAkepApi::DecryptGy(const unsigned char* password, unsigned int passwordLen, const unsigned char* in,
                        unsigned char* out) {
    return PasswordEncryptValue(password, passwordLen, in, out, true);
}

int QAkepApi::QAKEP_GetAuthServer(const unsigned char* password, unsigned int passwordLen,
                                  const unsigned char* x, unsigned int xLen, const unsigned char* encPeer,
                                  unsigned int encPeerLen, unsigned char* peerOut, unsigned int* peerOutLen,
                                  unsigned char* zOut, unsigned int* zOutLen) {
    if (xLen != QAKEP_VALUE_LEN || encPeerLen != QAKEP_VALUE_LEN) {
        return QPC_ERR_MISSING_ARGUMENT_INNER;
    }
    if (DecryptGy(password, passwordLen, encPeer, peerOut) != QPC_OK) {
        return QPC_ERR_DECRYPT_CLIENT_VALUE;
    }
    if (peerOutLen) {
        *peerOutLen = QAKEP_VALUE_LEN;
    }
    int rc = ComputeSharedSecret(x, peerOut, zOut);
    if (!rc && zOutLen) {
        *zOutLen = QAKEP_VALUE_LEN;
    }
    return rc;
}

int QAkepApi::ParseServerHello(Handle_CTX* ctx, const unsigned char* data, unsigned int length) {
    if (!ctx || !data || length == 0) {
        return QPC_ERR_MISSING_ARGUMENT;
    }
    if (ctx->state != QPC_STATE_READY) {
        ctx->eErrorType = QPC_ET_STATE;
        return QPC_ERR_WRONG_STATE;
    }
    auto reject = [&](int errorType) {
        ctx->eErrorType = errorType;
        return QPC_ERR_REJECTED;
    };
    if (length < QAKEP_HEADER_LEN) {
        return reject(QPC_ET_RESOURCES_ACK);
    }
    if (int headerError = 0; !CheckHeader(data, QAKEP_KIND_CLIENT_HELLO, &headerError)) {
        return reject(headerError);
    }
    if (length < 15) {
        return reject(QPC_ET_RESOURCES_ACK);
    }
    const uint64_t n = ReadU32(data + 11);
    if (n + QAKEP_CLIENT_HELLO_FIXED > length) {
        return reject(QPC_ET_RESOURCES_ACK);
    }
    if (SetPeerMac(data + 15, static_cast<unsigned int>(n)) != QPC_OK) {
        ctx->eErrorType = QPC_ET_RESOURCES_HELLO;
        return QPC_ERR_RESOURCES;
    }
    DecryptParameterData(data + 15 + n, m_encPeer);
    if (data[143 + n] != 0 || ReadU32(data + 144 + n) != 0) {
        return reject(QPC_ET_INTEGRITY);
    }
    ctx->state = QPC_STATE_HELLO_SENT;
    return QPC_OK;
}

int QAkepApi::GeneratorClientHello(Handle_CTX* ctx, const unsigned char* password, unsigned int passwordLen,
                                   const unsigned char* userID, unsigned int userIDLen, unsigned char* out,
                                   unsigned int* outLen) {
    if (!ctx || !out || !outLen) {
        return QPC_ERR_MISSING_ARGUMENT_INNER;
    }
    if (ctx->eErrorType > 128) {
        WriteErrorReport(ctx, out, outLen);
        return QPC_OK;
    }
    if (!password || passwordLen == 0 || !userID) {
        ctx->eErrorType = QPC_ET_HELLO_ARGUMENT;
        return QPC_ERR_MISSING_ARGUMENT;
    }
    if (ctx->state != QPC_STATE_HELLO_SENT) {
        ctx->eErrorType = QPC_ET_STATE;
        return QPC_ERR_WRONG_STATE;
    }
    const unsigned int m = userIDLen;
    WriteHeader(out, QAKEP_KIND_SERVER_HELLO, 0, m + 152);
    WriteU32(out + 11, m);
    memcpy(out + 15, userID, m);
    unsigned char x[QAKEP_VALUE_LEN], gx[QAKEP_VALUE_LEN], encrypted[QAKEP_VALUE_LEN], Z[QAKEP_VALUE_LEN];
    if (GetGx(gx, x) != QPC_OK) {
        ctx->eErrorType = QPC_ET_RESOURCES_HELLO_PARSE;
        return QPC_ERR_SERVER_HELLO_KEYPAIR;
    }
    if (EncryptGx(password, passwordLen, gx, encrypted) != QPC_OK) {
        QDRM_SecureZero(x, sizeof(x));
        return QPC_ERR_ENCRYPT_SERVER_VALUE;
    }
    EncryptParameterData(encrypted, out + 15 + m);
    int rc = QAKEP_GetAuthServer(password, passwordLen, x, QAKEP_VALUE_LEN, m_encPeer, QAKEP_VALUE_LEN,
                                 m_peerPublic, nullptr, Z, nullptr);
    QDRM_SecureZero(x, sizeof(x));
    if (rc != QPC_OK) {
        ctx->eErrorType = QPC_ET_RESOURCES_HELLO_PARSE;
        return rc;
    }
    if (!m_pPeerMac || m_PeerMacLen != m || memcmp(m_pPeerMac, userID, m) != 0) {
        QDRM_SecureZero(Z, sizeof(Z));
        ctx->eErrorType = QPC_ET_IDENTIFIER;
        WriteErrorReport(ctx, out, outLen);
        return QPC_OK;
    }
    Piece skPieces[5] = {{userID, m},
                         {m_pPeerMac, m_PeerMacLen},
                         {gx, QAKEP_VALUE_LEN},
                         {m_peerPublic, QAKEP_VALUE_LEN},
                         {Z, QAKEP_VALUE_LEN}};
    Piece proofPieces[2] = {{m_pPeerMac, m_PeerMacLen}, {Z, QAKEP_VALUE_LEN}};
    unsigned char K[20];
    rc = Sha1Of(skPieces, 5, ctx->skPrime);
    if (rc == QPC_OK) {
        rc = Sha1Of(proofPieces, 2, out + 143 + m);
    }
    if (rc == QPC_OK) {
        rc = Sha1OfSkPrime(ctx->skPrime, 0x00, K);
    }
    QDRM_SecureZero(Z, sizeof(Z));
    if (rc != QPC_OK) {
        ctx->eErrorType = QPC_ET_RESOURCES_HELLO_PARSE;
        return QPC_ERR_RESOURCES;
    }
    NS_QPC_COMMON::ApplyKeyTransform(K, ctx->sessionKey);
    QDRM_SecureZero(K, sizeof(K));
    out[163 + m] = 0;
    WriteU32(out + 164 + m, 0);
    *outLen = m + QAKEP_SERVER_HELLO_FIXED;
    ctx->state = QPC_STATE_KEYS;
    return QPC_OK;
}

int QAkepApi::ParseServerAck(Handle_CTX* ctx, const unsigned char* data, unsigned int length) {
    if (!ctx || !data || length == 0) {
        return QPC_ERR_MISSING_ARGUMENT_INNER;
    }
    auto reject = [&](int errorType) {
        ctx->eErrorType = errorType;
        return QPC_ERR_REJECTED;
    };
    if (length < QAKEP_HEADER_LEN) {
        return reject(QPC_ET_RESOURCES_ACK);
    }
    if (ctx->state != QPC_STATE_KEYS) {
        ctx->eErrorType = QPC_ET_STATE;
        return QPC_ERR_WRONG_STATE;
    }
    if (int headerError = 0; !CheckHeader(data, QAKEP_KIND_CLIENT_ACK, &headerError)) {
        return reject(headerError);
    }
    if (ReadU32(data + 7) != 20) {
        return reject(QPC_ET_ACK_LENGTH);
    }
    if (length < QAKEP_ACK_LEN) {
        return reject(QPC_ET_RESOURCES_ACK);
    }
    unsigned char expect[20];
    if (Sha1OfSkPrime(ctx->skPrime, 0x01, expect) != QPC_OK) {
        ctx->eErrorType = QPC_ET_RESOURCES_ACK;
        return QPC_ERR_RESOURCES;
    }
    if (QDRM_ConstTimeCompare(expect, data + 11, 20) != 0) {
        KeyExchangeLog("ParserACK Hash value invalid");
        return reject(QPC_ET_INTEGRITY);
    }
    KeyExchangeLog("ParserACK Hash value valid");
    if (data[31] != 0) {
        return reject(QPC_ET_INTEGRITY);
    }
    if (ReadU32(data + 32) != 0) {
        return reject(QPC_ET_INTEGRITY_LENGTH);
    }
    ctx->state = QPC_STATE_ACK;
    return QPC_OK;
}

int QAkepApi::GeneratorClientAck(Handle_CTX* ctx, unsigned char* out, unsigned int* outLen) {
    if (!ctx || !out) {
        return QPC_ERR_MISSING_ARGUMENT_INNER;
    }
    if (ctx->eErrorType > 128) {
        WriteErrorReport(ctx, out, outLen);
        return QPC_OK;
    }
    if (ctx->state != QPC_STATE_ACK) {
        ctx->eErrorType = QPC_ET_STATE;
        return QPC_ERR_WRONG_STATE;
    }
    if (int rc = WriteAck(ctx, QAKEP_KIND_SERVER_ACK, 0x02, out, outLen); rc != QPC_OK) {
        return rc;
    }
    ctx->state = QPC_STATE_FINISHED;
    return QPC_OK;
}

int QAkepApi::GeneratorRecordMsg(Handle_CTX* ctx, const unsigned char* data, unsigned int length,
                                 unsigned char* out, unsigned int* outLen) {
    return NS_QPC_COMMON::GeneratorRecordMsg(ctx, true, data, length, out, outLen);
}

int QAkepApi::ParseRecordMsg(Handle_CTX* ctx, const unsigned char* data, unsigned int length,
                             unsigned char* plain, unsigned int* plainLen) {
    return NS_QPC_COMMON::ParseRecordMsg(ctx, true, data, length, plain, plainLen);
}

// ---- context layer

int ServerQPCApi::InitQPCContext(QPCHandle_CTX* ctx, ModeType mode, const unsigned char* userID,
                                 unsigned int userIDLen) {
    return InitContext(ctx, userID, userIDLen, mode == QPC_MODE_SERVER ? 1 : 0);
}

int ServerQPCApi::DestroyQPCContext(QPCHandle_CTX* ctx) {
    return DestroyContext(ctx);
}

int ServerQPCApi::ClearQPCSessionContext(QPCHandle_CTX* ctx) {
    return ClearSessionContext(ctx);
}

template <class Step>
int ServerQPCApi::gated(QPCHandle_CTX* ctx, Step step) {
    if (static_cast<uint32_t>(ctx->attemptCounter) > 5) {
        ctx->attemptCounter = 0;
        ctx->ctx.eErrorType = QPC_ET_ATTEMPTS;
        return QPC_ET_ATTEMPTS;
    }
    int rc = step();
    if (rc != QPC_OK) {
        ctx->attemptCounter -= 1;
    }
    return rc;
}

int ServerQPCApi::ParseServerHello(QPCHandle_CTX* ctx, const unsigned char* data, unsigned int length) {
    if (!ctx || !data || length == 0) {
        return QPC_ERR_MISSING_ARGUMENT;
    }
    return gated(ctx, [&] { return QAkepApi::ParseServerHello(&ctx->ctx, data, length); });
}

int ServerQPCApi::GeneratorClientHello(QPCHandle_CTX* ctx, const unsigned char* password,
                                       unsigned int passwordLen, unsigned char* out, unsigned int* outLen) {
    if (!ctx || !password || passwordLen == 0 || !out || !outLen) {
        return QPC_ERR_MISSING_ARGUMENT;
    }
    return gated(ctx, [&] {
        return QAkepApi::GeneratorClientHello(&ctx->ctx, password, passwordLen, ctx->pUserID, ctx->userIDLen,
                                              out, outLen);
    });
}

int ServerQPCApi::ParseServerAck(QPCHandle_CTX* ctx, const unsigned char* data, unsigned int length) {
    if (!ctx || !data || length == 0) {
        return QPC_ERR_MISSING_ARGUMENT;
    }
    return gated(ctx, [&] { return QAkepApi::ParseServerAck(&ctx->ctx, data, length); });
}

int ServerQPCApi::GeneratorClientAck(QPCHandle_CTX* ctx, unsigned char* out, unsigned int* outLen) {
    if (!ctx || !out) {
        return QPC_ERR_MISSING_ARGUMENT;
    }
    int rc = gated(ctx, [&] { return QAkepApi::GeneratorClientAck(&ctx->ctx, out, outLen); });
    if (rc == QPC_OK && ctx->ctx.eErrorType == 0) {
        ctx->attemptCounter = 5;
    }
    return rc;
}

int ServerQPCApi::GeneratorRecordMsg(QPCHandle_CTX* ctx, const unsigned char* data, unsigned int length,
                                     unsigned char* out, unsigned int* outLen) {
    if (!ctx || !data || length == 0) {
        return QPC_ERR_MISSING_ARGUMENT;
    }
    int rc = QAkepApi::GeneratorRecordMsg(&ctx->ctx, data, length, out, outLen);
    if (rc != QPC_OK) {
        ctx->attemptCounter -= 1;
    }
    return rc;
}

int ServerQPCApi::ParseRecordMsg(QPCHandle_CTX* ctx, const unsigned char* data, unsigned int length,
                                 unsigned char* plain, unsigned int* plainLen) {
    if (!ctx || !data || length == 0) {
        return QPC_ERR_MISSING_ARGUMENT;
    }
    int rc = QAkepApi::ParseRecordMsg(&ctx->ctx, data, length, plain, plainLen);
    if (rc != QPC_OK) {
        ctx->attemptCounter = 0;
    }
    return rc;
}

}  // namespace NS_QPC_SERVER
