// Public-key algorithms of the key-exchange library, reached through the crypto
// core container: RSA with the PKCS #1 encodings, finite-field Diffie-Hellman,
// DSA and the elliptic-curve algorithms. Nothing in the exchange itself uses
// them. Values that come from a peer (public keys, ciphertexts, signatures) are
// range-checked, and curve points checked to lie on the curve, before use.
#pragma once

#include "keyexchange/qdrm/qdrm_types.h"

// Fills the slots of a public-key container id (1051-1072); false for another id.
bool QDRM_FillPublicKeyContainer(CryptoCoreContainer* crt, int id);
// Releases what a public-key working context holds besides its own block.
void QDRM_ReleasePublicKeyContext(int id, void* ctx);
