// The crypto module's exports: the host's services in, one implementation out per interface
// that a lower module declares (mainchannel/MCCryptoEngine.h, connectivity/WifiCiphers.h,
// app/UpdateSignature.h).
#include "crypto/CryptoppMainChannel.h"
#include "crypto/ModuleCiphers.h"
#include "foundation/CryptoModule.h"

#define TV_CRYPTO_EXPORT extern "C" __attribute__((visibility("default")))

// The module does not log, so it only checks that it was built for this host.
TV_CRYPTO_EXPORT bool tv_crypto_init(const ModuleHost* host) {
    return host && host->version == kModuleHostVersion;
}

TV_CRYPTO_EXPORT MCCryptoEngine* tv_crypto_main_channel() {
    return &CryptoppMainChannel::engine();
}

TV_CRYPTO_EXPORT WifiCiphers* tv_crypto_wifi_ciphers() {
    return &ModuleCiphers::wifi();
}

TV_CRYPTO_EXPORT UpdateSignature* tv_crypto_update_signature() {
    return &ModuleCiphers::updateSignature();
}
