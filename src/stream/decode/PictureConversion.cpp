#include "stream/decode/PictureConversion.h"

#include "stream/decode/StreamCodecs.h"

namespace PictureConversion {

QImage toRgbImage(const AVFrame* frame) {
    // A picture exists only once the decoders are loaded; without them there is nothing to convert.
    StreamCodecs* codecs = frame ? StreamCodecs::get() : nullptr;
    return codecs ? codecs->toRgbImage(frame) : QImage();
}

}  // namespace PictureConversion
