// Allocation, log entry points and byte-order helpers of the key-exchange library.
#include "keyexchange/qdrm/qdrm_util.h"

#include <cstdlib>
#include <cstring>

void* CCMalloc(int size) {
    return size < 0 ? nullptr : calloc(1, size > 0 ? static_cast<size_t>(size) : 1);
}

void CCFree(void* p) {
    if (p) {
        free(p);
    }
}

void DRMLOG_SetOutput(DRMLOG_CTX* ctx, FILE* stream) {
    if (ctx) {
        ctx->output = stream;
    }
}

void DRMLOG_SetLevel(DRMLOG_CTX* ctx, unsigned int level) {
    if (ctx) {
        ctx->level = level;
    }
}

void DRMLOG_SetFormat(DRMLOG_CTX* ctx, unsigned int format) {
    if (ctx) {
        ctx->format = format;
    }
}

void DRMLOG_Message(DRMLOG_CTX*, int, const char*, int, const char*, ...) {}

void DRMLOG_HexaBytes(DRMLOG_CTX*, int, const char*, int, const char*, const unsigned char*, unsigned int) {}

unsigned int ConvertUint8ToUint32(const unsigned char* in, unsigned int* out) {
    unsigned int v = (static_cast<unsigned int>(in[0]) << 24) | (static_cast<unsigned int>(in[1]) << 16) |
                     (static_cast<unsigned int>(in[2]) << 8) | in[3];
    if (out) {
        *out = v;
    }
    return v;
}

unsigned int ConvertUint32ToUint8(unsigned int value, unsigned char* out) {
    out[0] = static_cast<unsigned char>(value >> 24);
    out[1] = static_cast<unsigned char>(value >> 16);
    out[2] = static_cast<unsigned char>(value >> 8);
    out[3] = static_cast<unsigned char>(value);
    return value;
}

int GetFileLength(FILE* stream, int* length) {
    fseek(stream, 0, SEEK_END);
    *length = static_cast<int>(ftell(stream));
    fseek(stream, 0, SEEK_SET);
    return 0;
}

int QDRM_ConstTimeCompare(const unsigned char* a, const unsigned char* b, size_t len) {
    unsigned char diff = 0;
    for (size_t i = 0; i < len; ++i) {
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return diff != 0;
}

void QDRM_SecureZero(void* p, size_t len) {
    volatile unsigned char* v = static_cast<volatile unsigned char*>(p);
    while (len--) {
        *v++ = 0;
    }
}
