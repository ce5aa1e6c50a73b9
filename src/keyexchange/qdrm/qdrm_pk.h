// Public-key algorithms of the key-exchange library, reached through the crypto
// core container: RSA with the PKCS #1 encodings, finite-field Diffie-Hellman,
// DSA and the elliptic-curve algorithms. Nothing in the exchange itself uses
// them. Values that come from a peer (public keys, ciphertexts, signatures) are
// range-checked, and curve points checked to lie on the curve, before use.
#pragma once

#include "keyexchange/qdrm/qdrm_types.h"

// Fills the slots of a public-key container id (1051-1072); false for another id.
bool QDRM_FillPublicKeyContainer(CryptoCoreContainer* crt, int id);
// Releases what a public-key working context holds besides its own block.
void QDRM_ReleasePublicKeyContext(int id, void* ctx);

// ---- RSA

struct QDRM_RSA_CTX {
    QDRM_BN* n;
    QDRM_BN* e;
    QDRM_BN* d;
    QDRM_BN* p;
    QDRM_BN* q;
    QDRM_BN* dP;
    QDRM_BN* dQ;
    QDRM_BN* qInv;
    uint32_t crt;  // 1 when p, q, dP, dQ, qInv are loaded
    uint32_t keyLength;
    uint32_t scheme;  // low 16 bits scheme, high 16 bits digest id
};

QDRM_RSA_CTX* QDRM_RSA_InitCrt(unsigned int k);
int QDRM_RSA_GenerateKey(CryptoCoreContainer* crt, int scheme, unsigned char* n, unsigned int* nlen,
                         unsigned char* e, unsigned int* elen, unsigned char* d, unsigned int* dlen);
int QDRM_RSA_GenerateND(CryptoCoreContainer* crt, int scheme, const unsigned char* e, unsigned int elen,
                        unsigned char* n, unsigned int* nlen, unsigned char* d, unsigned int* dlen);
int QDRM_RSA_GenerateDwithPQE(CryptoCoreContainer* crt, int scheme, const unsigned char* e, unsigned int elen,
                              const unsigned char* p, unsigned int plen, const unsigned char* q,
                              unsigned int qlen, unsigned char* n, unsigned int* nlen, unsigned char* d,
                              unsigned int* dlen);
int QDRM_RSA_setNED(CryptoCoreContainer* crt, int scheme, const unsigned char* n, unsigned int nlen,
                    const unsigned char* e, unsigned int elen, const unsigned char* d, unsigned int dlen);
int QDRM_RSA_setNEDPQ(CryptoCoreContainer* crt, int scheme, const unsigned char* n, unsigned int nlen,
                      const unsigned char* e, unsigned int elen, const unsigned char* d, unsigned int dlen,
                      const unsigned char* p, unsigned int plen, const unsigned char* q, unsigned int qlen,
                      const unsigned char* dP, unsigned int dPlen, const unsigned char* dQ,
                      unsigned int dQlen, const unsigned char* qInv, unsigned int qInvlen);
int QDRM_RSA_encrypt(CryptoCoreContainer* crt, const unsigned char* in, unsigned int inlen,
                     unsigned char* out, unsigned int* outlen);
int QDRM_RSA_decrypt(CryptoCoreContainer* crt, const unsigned char* in, unsigned int inlen,
                     unsigned char* out, unsigned int* outlen);
int QDRM_RSA_decryptByCRT(CryptoCoreContainer* crt, const unsigned char* in, unsigned int inlen,
                          unsigned char* out, unsigned int* outlen);
int QDRM_RSA_sign(CryptoCoreContainer* crt, const unsigned char* digest, unsigned int dlen,
                  unsigned char* sig, unsigned int* siglen);
int QDRM_RSA_verify(CryptoCoreContainer* crt, const unsigned char* digest, unsigned int dlen,
                    const unsigned char* sig, unsigned int siglen, int* result);

int QDRM_Padding_Rsaes_pkcs15(QDRM_BN* out, const QDRM_BN* in, int mode, unsigned int k);
int QDRM_Padding_Rsaes_oaep(QDRM_BN* out, const QDRM_BN* in, int mode, int digestId, unsigned int k);
int QDRM_Padding_Rsassa_pkcs15(QDRM_BN* out, const QDRM_BN* em, const unsigned char* digest, int mode,
                               int digestId, unsigned int k);
int QDRM_Padding_Rsassa_pss(QDRM_BN* out, const QDRM_BN* em, const unsigned char* digest,
                            unsigned int modbits, int mode, int digestId);
int QDRM_MGF1(int digestId, unsigned char* mask, const unsigned char* seed, unsigned int seedLen,
              unsigned int maskLen);

// ---- Diffie-Hellman and DSA

struct QDRM_DH_CTX {
    uint32_t primeLength;
    QDRM_BN* p;
    QDRM_BN* g;
};

struct QDRM_DSA_CTX {
    QDRM_BN* p;
    QDRM_BN* q;
    QDRM_BN* g;
    QDRM_BN* y;
    QDRM_BN* x;
};

void QDRM_FreeDHContext(QDRM_DH_CTX* ctx);
int QDRM_GenerateDHParam(CryptoCoreContainer* crt, unsigned char* p, unsigned int L, unsigned char* g);
int QDRM_SetDHParam(CryptoCoreContainer* crt, const unsigned char* p, unsigned int plen,
                    const unsigned char* g, unsigned int glen);
int QDRM_GenerateDHPrivate(CryptoCoreContainer* crt, unsigned char* priv, unsigned char* pub);
int QDRM_GetDHSharedSecret(CryptoCoreContainer* crt, const unsigned char* priv, const unsigned char* peer,
                           unsigned char* out);

QDRM_DSA_CTX* QDRM_DSA_InitCrt();
int QDRM_DSA_GenParam(CryptoCoreContainer* crt, int j, unsigned char* p, unsigned int* plen, unsigned char* q,
                      unsigned int* qlen, unsigned char* g, unsigned int* glen);
int QDRM_DSA_SetParam(CryptoCoreContainer* crt, const unsigned char* p, unsigned int plen,
                      const unsigned char* q, unsigned int qlen, const unsigned char* g, unsigned int glen);
int QDRM_DSA_GenKeypair(CryptoCoreContainer* crt, unsigned char* y, unsigned int* ylen, unsigned char* x,
                        unsigned int* xlen);
int QDRM_DSA_SetKeyPair(CryptoCoreContainer* crt, const unsigned char* y, unsigned int ylen,
                        const unsigned char* x, unsigned int xlen);
int QDRM_DSA_sign(CryptoCoreContainer* crt, const unsigned char* digest, unsigned int dlen,
                  unsigned char* sig, unsigned int* siglen);
int QDRM_DSA_verify(CryptoCoreContainer* crt, const unsigned char* digest, unsigned int dlen,
                    const unsigned char* sig, unsigned int siglen, int* result);
int QDRM_Add_DW2BA(unsigned char* bytes, unsigned int length, uint32_t word);

// ---- Elliptic curves

struct QDRM_EC_POINT {
    uint32_t infinity;
    QDRM_BN* x;
    QDRM_BN* y;
    QDRM_BN* z;
    QDRM_BN* z2;
    QDRM_BN* z3;
};

struct QDRM_EC_CURVE {
    uint32_t bits;
    QDRM_BN* p;
    QDRM_BN* a;
    QDRM_BN* b;
    QDRM_BN* n;
    QDRM_EC_POINT G;
    QDRM_BN* d;
    QDRM_EC_POINT Q;
};

QDRM_EC_POINT* QDRM_ECC_Init();
QDRM_EC_CURVE* QDRM_CURVE_Init();
int QDRM_ECC_Set_CTX(CryptoCoreContainer* crt, int bits, const unsigned char* p, unsigned int plen,
                     const unsigned char* a, unsigned int alen, const unsigned char* b, unsigned int blen,
                     const unsigned char* gx, unsigned int gxlen, const unsigned char* gy, unsigned int gylen,
                     const unsigned char* n, unsigned int nlen);
int QDRM_ECC_genKeypair(CryptoCoreContainer* crt, unsigned char* d, unsigned int* dlen, unsigned char* qx,
                        unsigned int* qxlen, unsigned char* qy, unsigned int* qylen);
int QDRM_ECC_setKeypair(CryptoCoreContainer* crt, const unsigned char* d, unsigned int dlen,
                        const unsigned char* qx, unsigned int qxlen, const unsigned char* qy,
                        unsigned int qylen);
int QDRM_ECDSA_sign(CryptoCoreContainer* crt, const unsigned char* digest, unsigned int dlen,
                    unsigned char* sig, unsigned int* siglen);
int QDRM_ECDSA_verify(CryptoCoreContainer* crt, const unsigned char* digest, unsigned int dlen,
                      const unsigned char* sig, unsigned int siglen, int* result);
int QDRM_generateDH1stPhaseKey(CryptoCoreContainer* crt, unsigned char* priv, unsigned char* pub);
int QDRM_generateDHKey(CryptoCoreContainer* crt, const unsigned char* priv, const unsigned char* peer,
                       unsigned char* out);

int QDRM_CTX_ECDSA_KEY_GEN(QDRM_EC_CURVE* curve);
int QDRM_CTX_ECDSA_SIG_GEN(QDRM_EC_CURVE* curve, unsigned char* sig, const unsigned char* digest,
                           unsigned int dlen);
int QDRM_CTX_ECDSA_SIG_VERIFY(QDRM_EC_CURVE* curve, const unsigned char* sig, unsigned int siglen,
                              const unsigned char* digest, unsigned int dlen);
int QDRM_CTX_EC_kP(QDRM_EC_CURVE* curve, QDRM_EC_POINT* result, const QDRM_EC_POINT* P, const QDRM_BN* k);
int QDRM_CTX_EC_2kP(QDRM_EC_CURVE* curve, QDRM_EC_POINT* result, const QDRM_BN* k1, const QDRM_EC_POINT* P,
                    const QDRM_BN* k2, const QDRM_EC_POINT* Q);
// Signed-digit chain of k: entries 0 (double) or odd digits |d| <= 2^w - 1 (add d·P).
int QDRM_CTX_EC_Chain(int* digits, int* count, int* doublings, const QDRM_BN* k, int w);
int QDRM_CTX_EC_Add(QDRM_EC_CURVE* curve, QDRM_EC_POINT* result, const QDRM_EC_POINT* P,
                    const QDRM_EC_POINT* Q);
bool QDRM_CHECK_EC_POINT_ZERO(const QDRM_EC_POINT* point);
// True when an affine point lies on the curve with coordinates below p.
bool QDRM_ECC_IsOnCurve(const QDRM_EC_CURVE* curve, const QDRM_EC_POINT* point);
