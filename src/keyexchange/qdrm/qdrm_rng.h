// Random bytes for the key-exchange library: the X9.31-style generator over the
// AES inverse cipher, and the operating-system source its date/time vector comes
// from. Safe to call from any thread; the only state is the caller's vector V.
#pragma once

#include "keyexchange/qdrm/qdrm_types.h"

// Fills `len` bytes from the kernel's generator (getrandom); aborts the process if
// the kernel can't deliver, since no caller can do without the bytes.
void QDRM_OSRandom(unsigned char* out, size_t len);
// One 32-bit word from the kernel's generator.
uint32_t QDRM_OSRandomWord();

int QDRM_RNG_X931(unsigned char* V, unsigned int bits, unsigned char* out);
int QDRM_X931_seed(CryptoCoreContainer* crt, const unsigned char* seed);
int QDRM_X931_get(CryptoCoreContainer* crt, unsigned int bits, unsigned char* out);
