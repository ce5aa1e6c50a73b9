// Random bytes: an X9.31-style generator over the AES-128 inverse cipher. Its
// date/time vector is filled from the kernel's generator (getrandom) instead of
// the clock and rand(): the output format is the same, but it can't be predicted
// from the time of day.
#include "keyexchange/qdrm/qdrm_rng.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "keyexchange/qdrm/qdrm_cipher.h"
#include "keyexchange/qdrm/qdrm_util.h"

namespace {
// The generator's fixed AES key. Secrecy rests on the kernel-supplied vector, not on it.
const unsigned char kX931Key[16] = {0x5b, 0x1e, 0x90, 0x3c, 0xd7, 0x62, 0x0a, 0xf4,
                                    0x83, 0x2d, 0xc9, 0x71, 0x14, 0xae, 0x58, 0xe6};
}  // namespace

void QDRM_OSRandom(unsigned char* out, size_t len) {
    while (len > 0) {
        ssize_t n = getrandom(out, len, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            // No safe fallback exists for key material.
            fprintf(stderr, "getrandom failed\n");
            abort();
        }
        out += n;
        len -= static_cast<size_t>(n);
    }
}

uint32_t QDRM_OSRandomWord() {
    uint32_t w;
    QDRM_OSRandom(reinterpret_cast<unsigned char*>(&w), sizeof(w));
    return w;
}

int QDRM_RNG_X931(unsigned char* V, unsigned int bits, unsigned char* out) {
    unsigned int n = (bits + 7) / 8;
    if (n == 0) {
        return QDRM_OK;
    }
    unsigned char DT[16], I[16], T[16], R[16];
    QDRM_OSRandom(DT, sizeof(DT));
    uint32_t rk[60];
    QDRM_rijndaelKeySetupDec(rk, kX931Key, 128);
    memset(out, 0, n);
    for (unsigned int off = 0; off < n; off += 16) {
        QDRM_rijndaelDecrypt(rk, 10, DT, I);
        for (int i = 0; i < 16; ++i) {
            T[i] = I[i] ^ V[i];
        }
        QDRM_rijndaelDecrypt(rk, 10, T, R);
        unsigned int take = n - off < 16 ? n - off : 16;
        memcpy(out + off, R, take);
        for (int i = 0; i < 16; ++i) {
            T[i] ^= R[i];
        }
        QDRM_rijndaelDecrypt(rk, 10, T, V);
    }
    for (int i = 0; i < 16; ++i) {
        V[i] ^= T[i];
    }
    QDRM_SecureZero(DT, sizeof(DT));
    QDRM_SecureZero(I, sizeof(I));
    QDRM_SecureZero(T, sizeof(T));
    QDRM_SecureZero(R, sizeof(R));
    return QDRM_OK;
}

int QDRM_X931_seed(CryptoCoreContainer* crt, const unsigned char* seed) {
    if (!crt || !crt->ctx || !*crt->ctx || !seed) {
        return QDRM_ERR_NULL;
    }
    memcpy(*crt->ctx, seed, 16);
    return QDRM_OK;
}

int QDRM_X931_get(CryptoCoreContainer* crt, unsigned int bits, unsigned char* out) {
    if (!crt || !crt->ctx || !*crt->ctx || !out) {
        return QDRM_ERR_NULL;
    }
    return QDRM_RNG_X931(static_cast<unsigned char*>(*crt->ctx), bits, out);
}
