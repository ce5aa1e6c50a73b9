// The crypto module: the main channel's key agreement, pairing proofs and payload cipher
// (Crypto++), the phone hotspot's key cipher, and the Wi-Fi messages' and the update check's
// OpenSSL calls live in a shared module of their own ("libtv_crypto.so", beside the program in
// the build, in the program's private library folder when installed). The program maps it, and
// the two crypto libraries behind it, only when a phone pairs, a secure channel opens or an
// update answer is checked, so its start loads and relocates neither.
//
// Each lower module declares the narrow interface it needs from the crypto module and reads it
// through module().entry(): the module exports one C function per interface, returning the
// implementation. The module does not log: its calls return what went wrong, and the caller logs
// it with its own texts.
//
// Threads: any. The first caller loads the module on its own thread; it is never unloaded.
#pragma once

#include <QString>

#include "foundation/LoadableModule.h"

namespace CryptoModule {

// The file name looked up beside the program, in its private library folder and along its
// library search path (foundation/LoadableModule.h).
inline constexpr const char* kFileName = "libtv_crypto.so";
// The function the module exports to receive the host's services after it is loaded.
inline constexpr const char* kInitSymbol = "tv_crypto_init";

// The module's loader: entry(symbol) loads it on the first call and gives the address of its
// exported function `symbol` (null when it cannot be loaded or lacks the symbol, logged once
// each); isLoaded() and loadError() say how that went (foundation/LoadableModule.h).
LoadableModule& module();

}  // namespace CryptoModule
