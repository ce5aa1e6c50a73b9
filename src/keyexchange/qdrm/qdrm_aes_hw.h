// AES on the CPU's AES instructions for runs of whole blocks, over the same
// expanded keys the portable code uses (QDRM_rijndaelKeySetupEnc / Dec), so both
// paths share every key schedule. Call only when QDRM_UseAesInstructions() holds.
#pragma once

#include <cstddef>
#include <cstdint>

void QDRM_AesHwEcbEncrypt(const uint32_t* rk, int Nr, const unsigned char* in, unsigned char* out,
                          size_t blocks);
void QDRM_AesHwEcbDecrypt(const uint32_t* rk, int Nr, const unsigned char* in, unsigned char* out,
                          size_t blocks);
void QDRM_AesHwCbcEncrypt(const uint32_t* rk, int Nr, const unsigned char* in, unsigned char* out,
                          size_t blocks, unsigned char* iv);
void QDRM_AesHwCbcDecrypt(const uint32_t* rk, int Nr, const unsigned char* in, unsigned char* out,
                          size_t blocks, unsigned char* iv);
