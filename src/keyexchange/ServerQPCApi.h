// The server role of the QAKEP exchange (the phone's side): the protocol layer
// `QAkepApi` and the context layer `ServerQPCApi` with its attempt gate. The
// application never selects it; it is the counterpart the simulated phone and the
// tests run the client role against. One object per exchange, one thread at a time.
#pragma once

#include "keyexchange/QPCContext.h"
#include "keyexchange/qdrm/qdrm_util.h"

namespace NS_QPC_SERVER {

extern const unsigned char* const prime;      // 128 bytes, big-endian
extern const unsigned char* const generator;  // 128 bytes, big-endian
// Log settings of the role; the library's log calls write nothing.
extern DRMLOG_CTX ServerQPCLogCTX;

class QAkepApi {
public:
    QAkepApi();
    ~QAkepApi();
    QAkepApi(const QAkepApi&) = delete;
    QAkepApi& operator=(const QAkepApi&) = delete;

    int ParseServerHello(Handle_CTX* ctx, const unsigned char* data, unsigned int length);
    int GeneratorClientHello(Handle_CTX* ctx, const unsigned char* password, unsigned int passwordLen,
                             const unsigned char* userID, unsigned int userIDLen, unsigned char* out,
                             unsigned int* outLen);
    int ParseServerAck(Handle_CTX* ctx, const unsigned char* data, unsigned int length);
    int GeneratorClientAck(Handle_CTX* ctx, unsigned char* out, unsigned int* outLen);
    int GeneratorRecordMsg(Handle_CTX* ctx, const unsigned char* data, unsigned int length,
                           unsigned char* out, unsigned int* outLen);
    int ParseRecordMsg(Handle_CTX* ctx, const unsigned char* data, unsigned int length, unsigned char* plain,
                       unsigned int* plainLen);

    // Helpers
    int GetGx(unsigned char* publicOut, unsigned char* privateOut);
    int EncryptGx(const unsigned char* password, unsigned int passwordLen, const unsigned char* in,
                  unsigned char* out);
    int DecryptGy(const unsigned char* password, unsigned int passwordLen, const unsigned char* in,
                  unsigned char* out);
    int QAKEP_GetAuthServer(const unsigned char* password, unsigned int passwordLen, const unsigned char* x,
                            unsigned int xLen, const unsigned char* encPeer, unsigned int encPeerLen,
                            unsigned char* peerOut, unsigned int* peerOutLen, unsigned char* zOut,
                            unsigned int* zOutLen);
    int SetPeerMac(const unsigned char* mac, unsigned int len);
    const unsigned char* GetPeerMac() const { return m_pPeerMac; }
    unsigned int GetPeerMacLen() const { return m_PeerMacLen; }
    unsigned int GetMyMacLen() const { return m_MyMacLen; }
    void SetEncGyValue(const unsigned char* v);
    void GetEncGyValue(unsigned char* v) const;
    void EncryptParameterDataWithWB(const unsigned char* in, unsigned char* out);
    void DecryptParameterDataWithWB(const unsigned char* in, unsigned char* out);
    void ApplyKeyTransform(const unsigned char* in, unsigned char* out);
    void ReverseKeyTransform(const unsigned char* in, unsigned char* out);

private:
    unsigned char m_peerPublic[128];
    unsigned char* m_pMyMac;
    unsigned int m_MyMacLen;
    unsigned char* m_pPeerMac;
    unsigned int m_PeerMacLen;
    unsigned char m_encPeer[128];
};

// Context layer: argument checks (-181), the attempt gate, then the protocol step.
class ServerQPCApi : public QAkepApi {
public:
    int InitQPCContext(QPCHandle_CTX* ctx, ModeType mode, const unsigned char* userID,
                       unsigned int userIDLen);
    int DestroyQPCContext(QPCHandle_CTX* ctx);
    int ClearQPCSessionContext(QPCHandle_CTX* ctx);
    int ParseServerHello(QPCHandle_CTX* ctx, const unsigned char* data, unsigned int length);
    int GeneratorClientHello(QPCHandle_CTX* ctx, const unsigned char* password, unsigned int passwordLen,
                             unsigned char* out, unsigned int* outLen);
    int ParseServerAck(QPCHandle_CTX* ctx, const unsigned char* data, unsigned int length);
    int GeneratorClientAck(QPCHandle_CTX* ctx, unsigned char* out, unsigned int* outLen);
    int GeneratorRecordMsg(QPCHandle_CTX* ctx, const unsigned char* data, unsigned int length,
                           unsigned char* out, unsigned int* outLen);
    int ParseRecordMsg(QPCHandle_CTX* ctx, const unsigned char* data, unsigned int length,
                       unsigned char* plain, unsigned int* plainLen);

private:
    template <class Step>
    int gated(QPCHandle_CTX* ctx, Step step);
};

}  // namespace NS_QPC_SERVER
