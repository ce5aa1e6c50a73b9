// The stream's sound sinks (stream/audio/StreamSoundSinks.h) on Qt Multimedia's audio sink.
#pragma once

#include "stream/audio/StreamSoundSinks.h"

namespace QtSoundSinks {

StreamSoundSinks& instance();

}  // namespace QtSoundSinks
