// SNOW 2.0 stream cipher: placeholder entry points until the cipher lands.
#include "keyexchange/qdrm/qdrm_cipher.h"

int QDRM_SNOW2_init(CryptoCoreContainer*, int, int, const unsigned char*, unsigned int,
                    const unsigned char*) {
    return QDRM_ERR_INVALID;
}
int QDRM_SNOW2_process(CryptoCoreContainer*, const unsigned char*, unsigned int, unsigned char*,
                       unsigned int*) {
    return QDRM_ERR_INVALID;
}
