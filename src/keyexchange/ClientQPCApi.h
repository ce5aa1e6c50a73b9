// The client role of the QAKEP exchange (the role this application takes): the
// protocol layer `ClientQAkepApi` (message formats and cryptography) and the
// context layer `ClientQPCApi` (argument checks, the protocol context). One
// object per exchange, used by one thread at a time.
#pragma once

#include "keyexchange/QPCContext.h"
#include "keyexchange/qdrm/qdrm_util.h"

namespace NS_QPC_CLIENT {

extern const unsigned char* const prime;      // 128 bytes, big-endian
extern const unsigned char* const generator;  // 128 bytes, big-endian
// Log settings of the role; the library's log calls write nothing.
extern DRMLOG_CTX ClientQPCLogCTX;

class ClientQAkepApi {
public:
    ClientQAkepApi();
    ClientQAkepApi(Handle_CTX* ctx, ModeType mode);
    ~ClientQAkepApi();
    ClientQAkepApi(const ClientQAkepApi&) = delete;
    ClientQAkepApi& operator=(const ClientQAkepApi&) = delete;

    int GeneratorServerHello(Handle_CTX* ctx, const unsigned char* password, unsigned int passwordLen,
                             const unsigned char* userID, unsigned int userIDLen, unsigned char* out,
                             unsigned int* outLen);
    int ParseClientHello(Handle_CTX* ctx, const unsigned char* password, unsigned int passwordLen,
                         const unsigned char* data, unsigned int length);
    int GeneratorServerAck(Handle_CTX* ctx, unsigned char* out, unsigned int* outLen);
    int ParserClientAck(Handle_CTX* ctx, const unsigned char* data, unsigned int length);
    int GeneratorRecordMsg(Handle_CTX* ctx, const unsigned char* data, unsigned int length,
                           unsigned char* out, unsigned int* outLen);
    int ParseRecordMsg(Handle_CTX* ctx, const unsigned char* data, unsigned int length, unsigned char* plain,
                       unsigned int* plainLen);

    // Helpers
    int GetGy(unsigned char* publicOut, unsigned char* privateOut);
    int EncryptGy(const unsigned char* password, unsigned int passwordLen, const unsigned char* in,
                  unsigned int inLen, unsigned char* out, unsigned int* outLen);
    int DecryptGx(const unsigned char* password, unsigned int passwordLen, const unsigned char* in,
                  unsigned int inLen, unsigned char* out, unsigned int* outLen);
    int QAKEP_GetAuthClient(const unsigned char* y, unsigned int yLen, const unsigned char* peer,
                            unsigned int peerLen, unsigned char* zOut, unsigned int* zOutLen);
    int SetMac(const unsigned char* mac, unsigned int len);
    void SetPrivatekeyY(const unsigned char* y);
    void GetPrivatekeyY(unsigned char* y) const;
    void SetPublicKeyY(const unsigned char* gy);
    void GetPublicKeyY(unsigned char* gy) const;
    const unsigned char* GetMac() const { return m_pMac; }
    unsigned int GetMyMacLen() const { return m_MacLen; }
    void EncryptParameterDataWithWB(const unsigned char* in, unsigned char* out);
    void DecryptParameterDataWithWB(const unsigned char* in, unsigned char* out);
    void ApplyKeyTransform(const unsigned char* in, unsigned char* out);
    void ReverseKeyTransform(const unsigned char* in, unsigned char* out);
    int ApplyPasswordTransform(const unsigned char* password, unsigned int len, unsigned char* out);
    int ReversePasswordTransform(const unsigned char* in, unsigned int len, unsigned char* out);

private:
    unsigned char m_y[128];
    unsigned char m_gy[128];
    unsigned char* m_pMac;
    unsigned int m_MacLen;
};

// Context layer: checks its arguments (-181 when one is missing) and forwards to
// the protocol layer with the embedded session context.
class ClientQPCApi : public ClientQAkepApi {
public:
    int InitQPCContext(QPCHandle_CTX* ctx, ModeType mode, const unsigned char* userID,
                       unsigned int userIDLen);
    int DestroyQPCContext(QPCHandle_CTX* ctx);
    int ClearQPCSessionContext(QPCHandle_CTX* ctx);
    int GeneratorServerHello(QPCHandle_CTX* ctx, const unsigned char* password, unsigned int passwordLen,
                             const unsigned char* userID, unsigned char* out, unsigned int* outLen);
    int ParseClientHello(QPCHandle_CTX* ctx, const unsigned char* password, unsigned int passwordLen,
                         const unsigned char* data, unsigned int length);
    int GeneratorServerAck(QPCHandle_CTX* ctx, unsigned char* out, unsigned int* outLen);
    int ParseClientAck(QPCHandle_CTX* ctx, const unsigned char* data, unsigned int length);
    int GeneratorRecordMsg(QPCHandle_CTX* ctx, const unsigned char* data, unsigned int length,
                           unsigned char* out, unsigned int* outLen);
    int ParseRecordMsg(QPCHandle_CTX* ctx, const unsigned char* data, unsigned int length,
                       unsigned char* plain, unsigned int* plainLen);
};

}  // namespace NS_QPC_CLIENT
