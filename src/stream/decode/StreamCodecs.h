// What the stream needs of the media module (foundation/MediaModule.h): the decode thread's
// work, the RGB24 conversion of captures and the view's scaler. Nothing in the stream calls
// FFmpeg itself; it reads the fields of the decoded pictures the module hands over.
//
// Threads: get() may be called from any thread; it loads the module the first time.
#pragma once

#include <QImage>
#include <memory>

#include "stream/decode/StreamDecoder.h"

struct AVFrame;

// One scaler context: converts pictures to 32-bit RGB images of the image's own size, reusing
// its context while the picture's and the image's sizes stay the same. One thread at a time.
class PictureScaleContext {
public:
    virtual ~PictureScaleContext() = default;
    virtual bool scale(const AVFrame* frame, QImage& into) = 0;
};

class StreamCodecs {
public:
    // The symbol the media module exports: StreamCodecs* (*)().
    static constexpr const char* kSymbol = "tv_media_stream_codecs";

    virtual ~StreamCodecs() = default;
    // The module's implementation; null (logged once) when the module cannot be loaded.
    static StreamCodecs* get();

    // Decode thread: the whole decoding of `decoder`'s stream, until it ends.
    virtual StreamDecoder::End runStreamDecoder(StreamDecoder& decoder) = 0;
    // Any thread: the picture as an RGB24 image of its own size (a deep copy); null on failure.
    virtual QImage toRgbImage(const AVFrame* frame) = 0;
    virtual std::unique_ptr<PictureScaleContext> createScaler() = 0;
};
