// Public-key container entries: working contexts and function slots of the RSA,
// DSA, Diffie-Hellman and elliptic-curve ids.
#include "keyexchange/qdrm/qdrm_pk.h"

#include "keyexchange/qdrm/qdrm_util.h"

namespace {

void fillRsa(CryptoCoreContainer* c, unsigned int k) {
    *c->ctx = QDRM_RSA_InitCrt(k);
    c->RSA_GenerateKey = QDRM_RSA_GenerateKey;
    c->RSA_GenerateND = QDRM_RSA_GenerateND;
    c->RSA_GenerateDwithPQE = QDRM_RSA_GenerateDwithPQE;
    c->RSA_setNED = QDRM_RSA_setNED;
    c->RSA_setNEDPQ = QDRM_RSA_setNEDPQ;
    c->PKEY_encrypt = QDRM_RSA_encrypt;
    c->PKEY_decrypt = QDRM_RSA_decrypt;
    c->PKEY_decryptByCRT = QDRM_RSA_decryptByCRT;
    c->PKEY_sign = QDRM_RSA_sign;
    c->PKEY_verify = QDRM_RSA_verify;
}

void fillCurve(CryptoCoreContainer* c) {
    *c->ctx = QDRM_CURVE_Init();
    c->EC_setCurve = QDRM_ECC_Set_CTX;
    c->EC_genKeypair = QDRM_ECC_genKeypair;
    c->EC_setKeypair = QDRM_ECC_setKeypair;
}

}  // namespace

bool QDRM_FillPublicKeyContainer(CryptoCoreContainer* c, int id) {
    switch (id) {
        case QDRM_ID_RSA1024:
        case QDRM_ID_RSA1024_B:
            fillRsa(c, 128);
            return true;
        case QDRM_ID_RSA2048:
            fillRsa(c, 256);
            return true;
        case QDRM_ID_RSA3072:
            fillRsa(c, 384);
            return true;
        case QDRM_ID_RSA512:
            fillRsa(c, 64);
            return true;
        case QDRM_ID_DSA:
            *c->ctx = QDRM_DSA_InitCrt();
            c->DSA_GenerateParam = QDRM_DSA_GenParam;
            c->DSA_SetParam = QDRM_DSA_SetParam;
            c->DSA_GenerateKeyPair = QDRM_DSA_GenKeypair;
            c->DSA_SetKeyPair = QDRM_DSA_SetKeyPair;
            c->PKEY_sign = QDRM_DSA_sign;
            c->PKEY_verify = QDRM_DSA_verify;
            return true;
        case QDRM_ID_ECDSA:
            fillCurve(c);
            c->PKEY_sign = QDRM_ECDSA_sign;
            c->PKEY_verify = QDRM_ECDSA_verify;
            return true;
        case QDRM_ID_DH:
            *c->ctx = CCMalloc(sizeof(QDRM_DH_CTX));
            c->DH_GenerateParam = QDRM_GenerateDHParam;
            c->DH_SetParam = QDRM_SetDHParam;
            c->DH_GeneratePrivate = QDRM_GenerateDHPrivate;
            c->DH_GetSharedSecret = QDRM_GetDHSharedSecret;
            return true;
        case QDRM_ID_ECDH:
            fillCurve(c);
            c->ECDH_Make1stPhaseKey = QDRM_generateDH1stPhaseKey;
            c->ECDH_MakeKey = QDRM_generateDHKey;
            return true;
        default:
            return false;
    }
}

void QDRM_ReleasePublicKeyContext(int id, void* ctx) {
    if (id == QDRM_ID_DH) {
        QDRM_FreeDHContext(static_cast<QDRM_DH_CTX*>(ctx));
    }
}
