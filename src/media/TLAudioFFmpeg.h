// The audio layer's implementation in the media module: the calls of phoneevents/TLAudioLayer.h
// under the same names in namespace TLAudioFFmpeg, and the table the module hands out.
#pragma once

#include "phoneevents/TLAudioBackend.h"

namespace TLAudioFFmpeg {

const TLAudioBackend& backend();

}  // namespace TLAudioFFmpeg
