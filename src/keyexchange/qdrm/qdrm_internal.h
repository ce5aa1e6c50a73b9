// Helpers shared by the public-key files of the primitive layer (not installed).
#pragma once

#include <cstdlib>
#include <memory>

#include "keyexchange/qdrm/qdrm_bn.h"
#include "keyexchange/qdrm/qdrm_util.h"

namespace qdrm_internal {

struct BnFree {
    void operator()(QDRM_BN* p) const {
        if (p) {
            QDRM_SecureZero(p->words, p->capacity * 4u);
            free(p);
        }
    }
};
using Bn = std::unique_ptr<QDRM_BN, BnFree>;

inline Bn newBn(uint32_t words) {
    return Bn(QDRM_BN_Init(words));
}

inline uint32_t byteLen(const QDRM_BN* a) {
    return (static_cast<uint32_t>(QDRM_BN_num_bits(a)) + 7) / 8;
}

inline bool isZero(const QDRM_BN* a) {
    return QDRM_BN_num_bits(a) == 0;
}

inline bool isOne(const QDRM_BN* a) {
    return QDRM_BN_num_bits(a) == 1;
}

// Loads big-endian bytes into a number; -3015 when it can't hold them.
inline int load(QDRM_BN* out, const unsigned char* in, unsigned int len) {
    // Leading zero bytes don't need room.
    while (len > 0 && *in == 0) {
        ++in;
        --len;
    }
    if ((len + 3) / 4 > out->capacity) {
        return QDRM_ERR_BUFFER_TOO_SMALL;
    }
    return QDRM_OS2BN(in, len, out);
}

// Random number of `bits` bits from the X9.31 generator (kernel-seeded vector).
inline int randomBits(QDRM_BN* out, unsigned int bits);

}  // namespace qdrm_internal

#include "keyexchange/qdrm/qdrm_rng.h"

namespace qdrm_internal {

inline int randomBits(QDRM_BN* out, unsigned int bits) {
    unsigned int bytes = (bits + 7) / 8;
    unsigned char* buf = static_cast<unsigned char*>(calloc(1, bytes ? bytes : 1));
    if (!buf) {
        return QDRM_ERR_MEMORY;
    }
    unsigned char V[16];
    QDRM_OSRandom(V, sizeof(V));
    QDRM_RNG_X931(V, bits, buf);
    if (bits % 8) {
        buf[0] &= static_cast<unsigned char>((1u << (bits % 8)) - 1);
    }
    int rc = load(out, buf, bytes);
    QDRM_SecureZero(buf, bytes);
    free(buf);
    return rc;
}

// Random number in 1 .. bound - 1.
inline int randomBelow(QDRM_BN* out, const QDRM_BN* bound) {
    unsigned int bits = static_cast<unsigned int>(QDRM_BN_num_bits(bound));
    for (int tries = 0; tries < 1000; ++tries) {
        int rc = randomBits(out, bits);
        if (rc) {
            return rc;
        }
        if (!isZero(out) && QDRM_BN_Cmp(out, bound) < 0) {
            return QDRM_OK;
        }
    }
    return QDRM_ERR_GENERAL;
}

// Writes a number as exactly `len` bytes (left-padded) and stores the length.
inline int store(QDRM_BN* a, unsigned char* out, unsigned int len, unsigned int* outLen) {
    int rc = QDRM_BN2OS(a, len, out);
    if (!rc && outLen) {
        *outLen = len;
    }
    return rc;
}

}  // namespace qdrm_internal
