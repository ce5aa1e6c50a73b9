// Allocation, log entry points and byte-order helpers of the key-exchange library.
#pragma once

#include <cstdio>

#include "keyexchange/qdrm/qdrm_types.h"

void* CCMalloc(int size);
void CCFree(void* p);

// Log settings of one role. The library's log calls write nothing: no key, password
// or intermediate value of the exchange ever reaches an output through them.
struct DRMLOG_CTX {
    FILE* output;
    unsigned int level;
    unsigned int format;
};

void DRMLOG_SetOutput(DRMLOG_CTX* ctx, FILE* stream);
void DRMLOG_SetLevel(DRMLOG_CTX* ctx, unsigned int level);
void DRMLOG_SetFormat(DRMLOG_CTX* ctx, unsigned int format);
void DRMLOG_Message(DRMLOG_CTX* ctx, int level, const char* file, int line, const char* format, ...);
void DRMLOG_HexaBytes(DRMLOG_CTX* ctx, int level, const char* file, int line, const char* label,
                      const unsigned char* bytes, unsigned int length);

unsigned int ConvertUint8ToUint32(const unsigned char* in, unsigned int* out);
unsigned int ConvertUint32ToUint8(unsigned int value, unsigned char* out);
int GetFileLength(FILE* stream, int* length);

// Compares two byte strings in time that depends only on `len`: 0 when equal.
int QDRM_ConstTimeCompare(const unsigned char* a, const unsigned char* b, size_t len);
// Zeroes memory in a way the optimiser keeps (for keys and secrets).
void QDRM_SecureZero(void* p, size_t len);
