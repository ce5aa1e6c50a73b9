// The media module's exports: the host's services in, one implementation out per interface
// that a lower module declares (stream/decode/StreamCodecs.h, phoneevents/TLAudioBackend.h).
#include "foundation/MediaModule.h"
#include "media/FFmpegPictures.h"
#include "media/FFmpegStreamDecode.h"
#include "media/MediaLog.h"
#include "media/TLAudioFFmpeg.h"

namespace {

class Codecs final : public StreamCodecs {
public:
    StreamDecoder::End runStreamDecoder(StreamDecoder& decoder) override {
        return FFmpegStreamDecode(decoder).run();
    }
    QImage toRgbImage(const AVFrame* frame) override { return FFmpegPictures::toRgbImage(frame); }
    std::unique_ptr<PictureScaleContext> createScaler() override {
        return std::make_unique<FFmpegPictures::ScaleContext>();
    }
};

}  // namespace

#define TV_MEDIA_EXPORT extern "C" __attribute__((visibility("default")))

TV_MEDIA_EXPORT bool tv_media_init(const MediaModule::Host* host) {
    return MediaLog::setHost(host);
}

TV_MEDIA_EXPORT StreamCodecs* tv_media_stream_codecs() {
    static Codecs codecs;
    return &codecs;
}

TV_MEDIA_EXPORT const TLAudioBackend* tv_media_audio_backend() {
    return &TLAudioFFmpeg::backend();
}
