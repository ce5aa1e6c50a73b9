// The media module: FFmpeg's demuxers, decoders, scalers and resamplers, and the sound output
// that plays what they decode, live in a shared module of their own ("libtv_media.so", beside
// the program in the build, in the program's private library folder when installed). The
// program maps it, and the hundred-odd codec libraries it pulls in, only the first time a
// picture or a sound must be decoded, so a program with no phone attached starts and idles
// without them.
//
// Each lower module declares the narrow interface it needs from the media module and reads it
// through module().entry(): the module exports one C function per interface, returning the
// implementation. The module logs through the host's log (handed over when it is loaded),
// so its entries land in the run's log file with everyone else's.
//
// Threads: any. The first caller loads the module on its own thread (the decode thread for
// pictures, the player's thread for music); the module is never unloaded.
#pragma once

#include <QString>

#include "foundation/LoadableModule.h"

namespace MediaModule {

// The file name looked up beside the program, in its private library folder and along its
// library search path (foundation/LoadableModule.h).
inline constexpr const char* kFileName = "libtv_media.so";
// The function the module exports to receive the host's services after it is loaded.
inline constexpr const char* kInitSymbol = "tv_media_init";
inline constexpr int kHostVersion = kModuleHostVersion;
using Host = ModuleHost;

// The module's loader: entry(symbol) loads it on the first call and gives the address of its
// exported function `symbol` (null when it cannot be loaded or lacks the symbol, logged once
// each); isLoaded() and loadError() say how that went (foundation/LoadableModule.h).
LoadableModule& module();

}  // namespace MediaModule
