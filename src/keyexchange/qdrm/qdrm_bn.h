// Multi-precision integers of the key-exchange library: the counted, signed
// QDRM_BN record with its arithmetic and Montgomery routines (upper tier), the
// word-array helpers (QDRM_DWD_) and the fast Montgomery exponentiation on bare
// word arrays (QDRM_ll_) that the 1024-bit Diffie-Hellman of the exchange uses.
// Every function runs on the caller's thread and keeps no state of its own.
#pragma once

#include "keyexchange/qdrm/qdrm_types.h"

extern const QDRM_BN BN_Zero;
extern const QDRM_BN BN_One;

// Records
QDRM_BN* QDRM_BN_Init(uint32_t capacity);
QDRM_BN* QDRM_BN_Alloc(void* buffer, uint32_t capacity);
size_t QDRM_BN_Size(uint32_t capacity);  // bytes a record of that capacity needs
int QDRM_BN_Clr(QDRM_BN* a);
int QDRM_BN_Copy(QDRM_BN* dst, const QDRM_BN* src);
int QDRM_BN_Cmp(const QDRM_BN* a, const QDRM_BN* b);
int QDRM_BN_Cmp_sign(const QDRM_BN* a, const QDRM_BN* b);
int QDRM_BN_num_bits(const QDRM_BN* a);
int QDRM_BN_Rand(QDRM_BN* a, uint32_t bits);
int QDRM_BN_SHL(QDRM_BN* out, const QDRM_BN* a, uint32_t n);
int QDRM_BN_SHR(QDRM_BN* out, const QDRM_BN* a, uint32_t n);

// Conversions (big-endian octets)
int QDRM_OS2BN(const unsigned char* in, uint32_t count, QDRM_BN* out);
int QDRM_I2OSP(const QDRM_BN* a, uint32_t count, unsigned char* out);
int QDRM_BN2OS(QDRM_BN* a, uint32_t count, unsigned char* out);
void QDRM_PrintBN(const char* label, const QDRM_BN* a);

// Arithmetic
int QDRM_BN_Add(QDRM_BN* out, const QDRM_BN* a, const QDRM_BN* b);
int QDRM_BN_Sub(QDRM_BN* out, const QDRM_BN* a, const QDRM_BN* b);
int QDRM_BN_Mul(QDRM_BN* out, const QDRM_BN* a, const QDRM_BN* b);
int QDRM_BN_Div(QDRM_BN* q, QDRM_BN* r, const QDRM_BN* a, const QDRM_BN* b);
int QDRM_BN_ModRed(QDRM_BN* out, const QDRM_BN* a, const QDRM_BN* m);
int QDRM_BN_ModAdd(QDRM_BN* out, const QDRM_BN* a, const QDRM_BN* b, const QDRM_BN* m);
int QDRM_BN_ModSub(QDRM_BN* out, const QDRM_BN* a, const QDRM_BN* b, const QDRM_BN* m);
int QDRM_BN_ModMul(QDRM_BN* out, const QDRM_BN* a, const QDRM_BN* b, const QDRM_BN* m);
int QDRM_BN_ModInv(QDRM_BN* out, const QDRM_BN* a, const QDRM_BN* m);
int QDRM_BN_ModExp(QDRM_BN* out, const QDRM_BN* base, const QDRM_BN* exp, const QDRM_BN* m);
int QDRM_BN_ModExp2(QDRM_BN* out, const QDRM_BN* base, const QDRM_BN* exp, const QDRM_BN* m);
int QDRM_BN_CheckRelativelyPrime(const QDRM_BN* a, const QDRM_BN* b);
int QDRM_BN_MILLER_RABIN(const QDRM_BN* n, int rounds);

// Montgomery (upper tier)
QDRM_MONT* QDRM_MONT_Init(uint32_t words);
int QDRM_MONT_Set(QDRM_MONT* ctx, const QDRM_BN* N);
int QDRM_MONT_Mul(QDRM_BN* out, const QDRM_BN* a, const QDRM_BN* b, QDRM_MONT* ctx);
int QDRM_MONT_Rzn2zn(QDRM_BN* out, const QDRM_BN* a, QDRM_MONT* ctx);
void QDRM_MONT_Free(QDRM_MONT* ctx);

// Word arrays
uint32_t QDRM_DWD_Add(uint32_t* out, const uint32_t* a, uint32_t alen, const uint32_t* b, uint32_t blen);
uint32_t QDRM_DWD_Sub(uint32_t* out, const uint32_t* a, uint32_t alen, const uint32_t* b, uint32_t blen);
void QDRM_DWD_Mul(uint32_t* out, const uint32_t* a, uint32_t alen, const uint32_t* b, uint32_t blen);
uint32_t QDRM_DWD_MulSub(uint32_t* a, uint32_t alen, const uint32_t* b, uint32_t blen, uint32_t q);
int QDRM_DWD_Cmp(const uint32_t* a, uint32_t alen, const uint32_t* b, uint32_t blen);
uint32_t QDRM_DWD_SHL(uint32_t* out, const uint32_t* a, uint32_t len, uint32_t n);
int QDRM_DWD_Div(uint32_t* q, uint32_t* r, const uint32_t* a, uint32_t alen, const uint32_t* b,
                 uint32_t blen);
int QDRM_DWD_Classical_REDC(uint32_t* a, uint32_t alen, const uint32_t* m, uint32_t mlen);
uint32_t QDRM_DIGIT_Gcd(uint32_t x, uint32_t y);
int QDRM_UINT32_num_bits(const uint32_t* w);
int QDRM_INT_num_bits(uint32_t w);

// Fast tier (the exponentiation takes byte lengths, the others word counts)
int QDRM_ll_ExpMod(const uint32_t* base, uint32_t baselen, const uint32_t* exp, uint32_t explen,
                   const uint32_t* mod, uint32_t modlen, uint32_t* out);
int QDRM_ll_Rem(const uint32_t* a, uint32_t alenBytes, const uint32_t* m, uint32_t mwords, uint32_t* out);
int QDRM_ll_mont_Mul(const uint32_t* a, const uint32_t* b, const uint32_t* m, uint32_t lenBytes,
                     uint32_t mont_inv, uint32_t* out);
void QDRM_ll_mont_Square(uint32_t* a, const uint32_t* m, uint32_t words, uint32_t mont_inv,
                         uint32_t* scratch);
void QDRM_ll_mont_Rem(uint32_t* t, const uint32_t* m, uint32_t words, uint32_t mont_inv);
void QDRM_ll_Square(const uint32_t* a, uint32_t words, uint32_t* out);
void QDRM_ll_MulAdd(const uint32_t* a, uint32_t alen, const uint32_t* b, uint32_t blen, uint32_t* out);
uint32_t QDRM_ll_bit_getBitsValue(const uint32_t* exp, int pos, int count);
int QDRM_ll_mont_Inverse(uint32_t* out, uint32_t x);
int QDRM_ll_Cmp(const uint32_t* a, const uint32_t* b, uint32_t len);
void QDRM_ll_Copy(uint32_t* out, const uint32_t* a, uint32_t len);
uint32_t QDRM_ll_Add(uint32_t* out, const uint32_t* a, const uint32_t* b, uint32_t len);
uint32_t QDRM_ll_AddCarry(uint32_t* a, uint32_t len, uint32_t w);
uint32_t QDRM_ll_Sub(uint32_t* out, const uint32_t* a, const uint32_t* b, uint32_t len);
uint32_t QDRM_ll_Mul1(uint32_t* out, const uint32_t* a, uint32_t len, uint32_t w);
uint32_t QDRM_ll_MulAdd1(uint32_t* out, const uint32_t* a, uint32_t len, uint32_t w);
void QDRM_ll_Mul(uint32_t* out, const uint32_t* a, uint32_t alen, const uint32_t* b, uint32_t blen);
uint32_t QDRM_ll_bit_RShift(uint32_t* out, const uint32_t* a, uint32_t len, uint32_t n);
uint32_t QDRM_ll_bit_LShift(uint32_t* out, const uint32_t* a, uint32_t len, uint32_t n);
int QDRM_ll_getMSW(const uint32_t* a, uint32_t len);
int QDRM_ll_getMSB(uint32_t w);
int QDRM_ll_bit_getBitValue(const uint32_t* a, uint32_t pos);
