// Public-key container entries.
#include "keyexchange/qdrm/qdrm_pk.h"

bool QDRM_FillPublicKeyContainer(CryptoCoreContainer*, int) {
    return false;
}
void QDRM_ReleasePublicKeyContext(int, void*) {}
