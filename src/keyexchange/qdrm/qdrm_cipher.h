// Block and stream ciphers of the key-exchange library (AES, DES, triple DES, RC4,
// SNOW 2.0), their one-block mode functions and the streaming drivers that the
// crypto core container installs. Contexts are caller-owned; no shared state.
#pragma once

#include "keyexchange/qdrm/qdrm_types.h"

// AES round tables (256 words each), derived from the S-box of the standard.
extern const uint32_t* const QDRM_Te0;
extern const uint32_t* const QDRM_Te1;
extern const uint32_t* const QDRM_Te2;
extern const uint32_t* const QDRM_Te3;
extern const uint32_t* const QDRM_Te4;
extern const uint32_t* const QDRM_Td0;
extern const uint32_t* const QDRM_Td1;
extern const uint32_t* const QDRM_Td2;
extern const uint32_t* const QDRM_Td3;
extern const uint32_t* const QDRM_Td4;
extern const uint32_t QDRM_rcon[10];

struct QDRM_AES_CTX {
    uint32_t mode;
    uint32_t padding;
    unsigned char iv[16];
    unsigned char pending[16];
    uint32_t pendingCount;
    uint32_t rk[60];
    uint32_t counter;
};

struct QDRM_DES_CTX {
    uint32_t mode;
    uint32_t padding;
    unsigned char iv[8];
    unsigned char pending[8];
    uint32_t pendingCount;
    uint32_t rk[32];
    uint32_t counter;
};

struct QDRM_TDES_CTX {
    uint32_t mode;
    uint32_t padding;
    unsigned char iv[8];
    unsigned char pending[8];
    uint32_t pendingCount;
    uint32_t rk[96];
    uint32_t counter;
};

struct QDRM_RC4_CTX {
    uint32_t keyLength;
    uint32_t i;
    uint32_t j;
    unsigned char S[256];
    unsigned char key[32];
};

struct QDRM_SNOW2_CTX {
    uint32_t s[16];
    uint32_t R1;
    uint32_t R2;
    uint32_t byteOrder;
};

// AES block functions
int QDRM_rijndaelKeySetupEnc(uint32_t* rk, const unsigned char* key, int keybits);
int QDRM_rijndaelKeySetupDec(uint32_t* rk, const unsigned char* key, int keybits);
void QDRM_rijndaelEncrypt(const uint32_t* rk, int Nr, const unsigned char* in, unsigned char* out);
void QDRM_rijndaelDecrypt(const uint32_t* rk, int Nr, const unsigned char* in, unsigned char* out);
int QDRM_AES128_Encryption(unsigned char* out, const unsigned char* in, const unsigned char* key);
int QDRM_AES128_Decryption(unsigned char* out, const unsigned char* in, const unsigned char* key);
int QDRM_AES192_Encryption(unsigned char* out, const unsigned char* in, const unsigned char* key);
int QDRM_AES192_Decryption(unsigned char* out, const unsigned char* in, const unsigned char* key);
int QDRM_AES256_Encryption(unsigned char* out, const unsigned char* in, const unsigned char* key);
int QDRM_AES256_Decryption(unsigned char* out, const unsigned char* in, const unsigned char* key);

// DES block functions
void QDRM_DES_KeySched(uint32_t* rk, const unsigned char* key, int first, int step);
void QDRM_DES_Encryption(const uint32_t* rk, const unsigned char* in, unsigned char* out);
int QDRM_DES64_Encryption(unsigned char* out, const unsigned char* in, const unsigned char* key);
int QDRM_DES64_Decryption(unsigned char* out, const unsigned char* in, const unsigned char* key);
void QDRM_TDES_KeySched(uint32_t* rk, const unsigned char* key, unsigned int keylen, int direction);
void QDRM_TDES_Encryption(const uint32_t* rk, const unsigned char* in, unsigned char* out);
int QDRM_TDES64_Encryption(unsigned char* out, const unsigned char* in, const unsigned char* key);
int QDRM_TDES64_Decryption(unsigned char* out, const unsigned char* in, const unsigned char* key);

// One-block modes; `rk` is the expanded key of algorithm `alg`.
int QDRM_ECB_Enc(int alg, unsigned char* out, const unsigned char* in, const uint32_t* rk);
int QDRM_ECB_Dec(int alg, unsigned char* out, const unsigned char* in, const uint32_t* rk);
int QDRM_CBC_Enc(int alg, unsigned char* out, const unsigned char* in, const uint32_t* rk, unsigned char* iv);
int QDRM_CBC_Dec(int alg, unsigned char* out, const unsigned char* in, const uint32_t* rk, unsigned char* iv);
int QDRM_CFB_Enc(int alg, unsigned char* out, const unsigned char* in, const uint32_t* rk, unsigned char* iv);
int QDRM_CFB_Dec(int alg, unsigned char* out, const unsigned char* in, const uint32_t* rk, unsigned char* iv);
int QDRM_OFB_Enc(int alg, unsigned char* out, const unsigned char* in, const uint32_t* rk, unsigned char* iv);
int QDRM_CTR_Enc(int alg, unsigned char* out, const unsigned char* in, const uint32_t* rk,
                 unsigned char* block, uint32_t counter);
int QDRM_getEncRoundKey(int alg, const unsigned char* key, uint32_t* rk);
int QDRM_getDecRoundKey(int alg, const unsigned char* key, uint32_t* rk);

// Streaming drivers
int QDRM_AES_init(CryptoCoreContainer* crt, int mode, int padding, const unsigned char* key,
                  unsigned int keylen, const unsigned char* iv);
int QDRM_AES_process(CryptoCoreContainer* crt, const unsigned char* in, unsigned int inlen,
                     unsigned char* out, unsigned int* outlen);
int QDRM_AES_final(CryptoCoreContainer* crt, const unsigned char* in, unsigned int inlen, unsigned char* out,
                   unsigned int* outlen);
int QDRM_DES_init(CryptoCoreContainer* crt, int mode, int padding, const unsigned char* key,
                  unsigned int keylen, const unsigned char* iv);
int QDRM_DES_process(CryptoCoreContainer* crt, const unsigned char* in, unsigned int inlen,
                     unsigned char* out, unsigned int* outlen);
int QDRM_DES_final(CryptoCoreContainer* crt, const unsigned char* in, unsigned int inlen, unsigned char* out,
                   unsigned int* outlen);
int QDRM_TDES_init(CryptoCoreContainer* crt, int mode, int padding, const unsigned char* key,
                   unsigned int keylen, const unsigned char* iv);
int QDRM_TDES_process(CryptoCoreContainer* crt, const unsigned char* in, unsigned int inlen,
                      unsigned char* out, unsigned int* outlen);
int QDRM_TDES_final(CryptoCoreContainer* crt, const unsigned char* in, unsigned int inlen, unsigned char* out,
                    unsigned int* outlen);

int QDRM_RC4_init(CryptoCoreContainer* crt, int mode, int padding, const unsigned char* key,
                  unsigned int keylen);
int QDRM_RC4_process(CryptoCoreContainer* crt, const unsigned char* in, unsigned int len, unsigned char* out,
                     unsigned int* outlen);
void QDRM_RC4_Setup(QDRM_RC4_CTX* ctx, const unsigned char* key, unsigned int keylen);
void QDRM_RC4_PRNG(QDRM_RC4_CTX* ctx, const unsigned char* in, unsigned int len, unsigned char* out);

int QDRM_SNOW2_init(CryptoCoreContainer* crt, int mode, int padding, const unsigned char* key,
                    unsigned int keylen, const unsigned char* iv);
int QDRM_SNOW2_process(CryptoCoreContainer* crt, const unsigned char* in, unsigned int len,
                       unsigned char* out, unsigned int* outlen);
void QDRM_SNOW2_Setup(QDRM_SNOW2_CTX* ctx, const unsigned char* key, unsigned int keylen,
                      const unsigned char* iv);
uint32_t QDRM_SNOW2_getKeyStream(QDRM_SNOW2_CTX* ctx);
void QDRM_SNOW2_getKeyStream64(QDRM_SNOW2_CTX* ctx, uint32_t* out16);
