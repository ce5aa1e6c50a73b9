// The GL view module: the hardware view path's OpenGL surface (stream/render/HardwareSurface.h)
// lives in a shared module of its own ("libtv_glview.so", beside the program in the build, in the
// program's private library folder when installed), with Qt's OpenGL and OpenGL widget libraries
// behind it. The program maps them only when a mirrored view takes the hardware path, so a program
// on the software path, or with no view at all, starts and idles without them.
//
// The module exports the function that makes a surface; it logs through the host's log (handed
// over when it is loaded), so its entries land in the run's log file with everyone else's.
//
// Threads: the main thread (a surface is a widget).
#pragma once

#include "foundation/LoadableModule.h"

namespace GLViewModule {

// The file name looked up beside the program, in its private library folder and along its
// library search path (foundation/LoadableModule.h).
inline constexpr const char* kFileName = "libtv_glview.so";
// The function the module exports to receive the host's services after it is loaded.
inline constexpr const char* kInitSymbol = "tv_glview_init";
inline constexpr int kHostVersion = kModuleHostVersion;
using Host = ModuleHost;

// The module's loader (foundation/LoadableModule.h).
LoadableModule& module();

}  // namespace GLViewModule
