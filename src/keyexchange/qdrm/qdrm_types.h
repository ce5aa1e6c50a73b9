// Shared records and result codes of the key-exchange library's primitive layer
// (the QDRM_ functions): the big-number record, the Montgomery context and the
// crypto core container through which hashes, MACs, ciphers and the public-key
// algorithms are reached. Plain C-style interfaces; octet strings are big-endian.
#pragma once

#include <cstddef>
#include <cstdint>

// Result codes shared by every primitive.
enum : int {
    QDRM_OK = 0,
    QDRM_ERR_GENERAL = -3000,
    QDRM_ERR_MEMORY = -3001,
    QDRM_ERR_NULL = -3002,
    QDRM_ERR_INVALID = -3003,
    QDRM_ERR_MSG_TOO_LONG = -3004,
    QDRM_ERR_INVALID_SIGNATURE = -3011,
    QDRM_ERR_NO_INVERSE = -3012,
    QDRM_ERR_NEGATIVE = -3013,
    QDRM_ERR_INFINITY = -3014,
    QDRM_ERR_BUFFER_TOO_SMALL = -3015,
};

// Container algorithm ids.
enum : int {
    QDRM_ID_X931 = 1011,
    QDRM_ID_MD5 = 1021,
    QDRM_ID_SHA1 = 1022,
    QDRM_ID_SHA256 = 1023,
    QDRM_ID_SHA384 = 1024,
    QDRM_ID_SHA512 = 1025,
    QDRM_ID_SHA224 = 1026,
    QDRM_ID_CMAC = 1031,
    QDRM_ID_HMAC_MD5 = 1032,
    QDRM_ID_HMAC_SHA1 = 1033,
    QDRM_ID_HMAC_SHA256 = 1034,
    QDRM_ID_HMAC_SHA384 = 1035,
    QDRM_ID_HMAC_SHA512 = 1036,
    QDRM_ID_HMAC_SHA224 = 1037,
    QDRM_ID_AES128 = 1041,
    QDRM_ID_DES = 1042,
    QDRM_ID_TDES = 1043,
    QDRM_ID_TDES3 = 1044,  // only meaningful to the round-key helpers
    QDRM_ID_RC4 = 1045,
    QDRM_ID_SNOW2 = 1046,
    QDRM_ID_AES192 = 1047,
    QDRM_ID_AES256 = 1048,
    QDRM_ID_RSA1024 = 1051,
    QDRM_ID_RSA1024_B = 1054,
    QDRM_ID_RSA2048 = 1055,
    QDRM_ID_RSA3072 = 1056,
    QDRM_ID_RSA512 = 1057,
    QDRM_ID_DSA = 1061,
    QDRM_ID_ECDSA = 1062,
    QDRM_ID_DH = 1071,
    QDRM_ID_ECDH = 1072,
};

// Cipher modes and paddings.
enum : int {
    QDRM_ECB_ENC = 1111,
    QDRM_CBC_ENC = 1112,
    QDRM_CFB_ENC = 1113,
    QDRM_OFB_ENC = 1114,
    QDRM_CTR_ENC = 1115,
    QDRM_ECB_DEC = 1121,
    QDRM_CBC_DEC = 1122,
    QDRM_CFB_DEC = 1123,
    QDRM_OFB_DEC = 1124,
    QDRM_CTR_DEC = 1125,
    QDRM_PAD_PKCS7 = 1201,
    QDRM_PAD_MINUS_ONE = 1202,
    QDRM_PAD_ZERO = 1203,
    QDRM_PAD_NONE = 1204,
};

// Public-key schemes (low 16 bits of the RSA scheme word) and padding directions.
enum : int {
    QDRM_RSAES_PKCS15 = 1131,
    QDRM_RSAES_OAEP = 1132,
    QDRM_RSASSA_PKCS15 = 1133,
    QDRM_RSASSA_PSS = 1134,
    QDRM_RSA_RAW = 1204,
    QDRM_PADDING_ENCODE = 11111,
    QDRM_PADDING_DECODE = 11112,
};

// A signed multi-precision number: 32-bit words, least significant first. The
// words live in the same allocation right behind the record.
struct QDRM_BN {
    uint32_t sign;  // 0 non-negative, 1 negative
    uint32_t length;
    uint32_t capacity;
    uint32_t* words;
};

// Montgomery context of the upper tier; R = 2^(bits + 32).
struct QDRM_MONT {
    uint32_t bits;
    QDRM_BN* rr;
    QDRM_BN* modulus;
    uint32_t mont_inv;
};

struct CryptoCoreContainer;
using CCC = CryptoCoreContainer;

// One container: the algorithm id, the working context and the function slots the
// algorithm fills. Every slot takes the container first.
struct CryptoCoreContainer {
    uint32_t alg_id;
    void** ctx;  // cell holding the working context

    // random
    int (*RNG_seed)(CCC*, const unsigned char* seed);
    int (*RNG_get)(CCC*, unsigned int bits, unsigned char* out);
    // hash
    int (*MD_init)(CCC*);
    int (*MD_update)(CCC*, const unsigned char* msg, unsigned int len);
    int (*MD_final)(CCC*, unsigned char* out);
    int (*MD_hash)(CCC*, const unsigned char* msg, unsigned int len, unsigned char* out);
    // MAC
    int (*MAC_init)(CCC*, const unsigned char* key, unsigned int keylen);
    int (*MAC_update)(CCC*, const unsigned char* msg, unsigned int len);
    int (*MAC_final)(CCC*, unsigned char* out, unsigned int* outlen);
    int (*MAC_getMAC)(CCC*, const unsigned char* key, unsigned int keylen, const unsigned char* msg,
                      unsigned int msglen, unsigned char* out, unsigned int* outlen);
    // Diffie-Hellman
    int (*DH_GenerateParam)(CCC*, unsigned char* p, unsigned int plen, unsigned char* g);
    int (*DH_SetParam)(CCC*, const unsigned char* p, unsigned int plen, const unsigned char* g,
                       unsigned int glen);
    int (*DH_GeneratePrivate)(CCC*, unsigned char* priv, unsigned char* pub);
    int (*DH_GetSharedSecret)(CCC*, const unsigned char* priv, const unsigned char* peer, unsigned char* out);
    // elliptic-curve Diffie-Hellman
    int (*ECDH_Make1stPhaseKey)(CCC*, unsigned char* priv, unsigned char* pub);
    int (*ECDH_MakeKey)(CCC*, const unsigned char* priv, const unsigned char* peer, unsigned char* out);
    // cipher
    int (*SE_init)(CCC*, int mode, int padding, const unsigned char* key, unsigned int keylen,
                   const unsigned char* iv);
    int (*SE_process)(CCC*, const unsigned char* in, unsigned int inlen, unsigned char* out,
                      unsigned int* outlen);
    int (*SE_final)(CCC*, const unsigned char* in, unsigned int inlen, unsigned char* out,
                    unsigned int* outlen);
    int (*BLOCK_Enc)(unsigned char* out, const unsigned char* in, const unsigned char* key);
    int (*BLOCK_Dec)(unsigned char* out, const unsigned char* in, const unsigned char* key);
    // public key
    int (*PKEY_encrypt)(CCC*, const unsigned char* in, unsigned int inlen, unsigned char* out,
                        unsigned int* outlen);
    int (*PKEY_decrypt)(CCC*, const unsigned char* in, unsigned int inlen, unsigned char* out,
                        unsigned int* outlen);
    int (*PKEY_decryptByCRT)(CCC*, const unsigned char* in, unsigned int inlen, unsigned char* out,
                             unsigned int* outlen);
    int (*PKEY_sign)(CCC*, const unsigned char* digest, unsigned int dlen, unsigned char* sig,
                     unsigned int* siglen);
    int (*PKEY_verify)(CCC*, const unsigned char* digest, unsigned int dlen, const unsigned char* sig,
                       unsigned int siglen, int* result);
    // DSA
    int (*DSA_GenerateParam)(CCC*, int j, unsigned char* p, unsigned int* plen, unsigned char* q,
                             unsigned int* qlen, unsigned char* g, unsigned int* glen);
    int (*DSA_SetParam)(CCC*, const unsigned char* p, unsigned int plen, const unsigned char* q,
                        unsigned int qlen, const unsigned char* g, unsigned int glen);
    int (*DSA_GenerateKeyPair)(CCC*, unsigned char* y, unsigned int* ylen, unsigned char* x,
                               unsigned int* xlen);
    int (*DSA_SetKeyPair)(CCC*, const unsigned char* y, unsigned int ylen, const unsigned char* x,
                          unsigned int xlen);
    // RSA
    int (*RSA_GenerateKey)(CCC*, int scheme, unsigned char* n, unsigned int* nlen, unsigned char* e,
                           unsigned int* elen, unsigned char* d, unsigned int* dlen);
    int (*RSA_GenerateND)(CCC*, int scheme, const unsigned char* e, unsigned int elen, unsigned char* n,
                          unsigned int* nlen, unsigned char* d, unsigned int* dlen);
    int (*RSA_GenerateDwithPQE)(CCC*, int scheme, const unsigned char* e, unsigned int elen,
                                const unsigned char* p, unsigned int plen, const unsigned char* q,
                                unsigned int qlen, unsigned char* n, unsigned int* nlen, unsigned char* d,
                                unsigned int* dlen);
    int (*RSA_setNED)(CCC*, int scheme, const unsigned char* n, unsigned int nlen, const unsigned char* e,
                      unsigned int elen, const unsigned char* d, unsigned int dlen);
    int (*RSA_setNEDPQ)(CCC*, int scheme, const unsigned char* n, unsigned int nlen, const unsigned char* e,
                        unsigned int elen, const unsigned char* d, unsigned int dlen, const unsigned char* p,
                        unsigned int plen, const unsigned char* q, unsigned int qlen, const unsigned char* dP,
                        unsigned int dPlen, const unsigned char* dQ, unsigned int dQlen,
                        const unsigned char* qInv, unsigned int qInvlen);
    // elliptic curve
    int (*EC_setCurve)(CCC*, int bits, const unsigned char* p, unsigned int plen, const unsigned char* a,
                       unsigned int alen, const unsigned char* b, unsigned int blen, const unsigned char* gx,
                       unsigned int gxlen, const unsigned char* gy, unsigned int gylen,
                       const unsigned char* n, unsigned int nlen);
    int (*EC_genKeypair)(CCC*, unsigned char* d, unsigned int* dlen, unsigned char* qx, unsigned int* qxlen,
                         unsigned char* qy, unsigned int* qylen);
    int (*EC_setKeypair)(CCC*, const unsigned char* d, unsigned int dlen, const unsigned char* qx,
                         unsigned int qxlen, const unsigned char* qy, unsigned int qylen);
};
