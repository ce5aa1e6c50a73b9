// The Wi-Fi roads' ciphers (connectivity/WifiCiphers.h): the hotspot's DES on Crypto++, the
// Wi-Fi messages' AES-128-CBC on OpenSSL; and the update check's Ed25519 on OpenSSL
// (app/UpdateSignature.h).
#pragma once

#include "app/UpdateSignature.h"
#include "connectivity/WifiCiphers.h"

namespace ModuleCiphers {

WifiCiphers& wifi();
UpdateSignature& updateSignature();

}  // namespace ModuleCiphers
