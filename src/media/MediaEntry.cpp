// The media module's exports: the host's services in, one implementation out per interface
// that a lower module declares (stream/decode/StreamCodecs.h, stream/audio/StreamSoundSinks.h,
// phoneevents/TLAudioBackend.h, phoneevents/MediaMusicPlayer.h, dashboard/MovieView.h,
// transfer/FileShareServers.h).
#include "foundation/MediaModule.h"
#include "media/FFmpegPictures.h"
#include "media/FFmpegStreamDecode.h"
#include "media/HttpFileShare.h"
#include "media/MediaLog.h"
#include "media/QtMovieView.h"
#include "media/QtMusicPlayer.h"
#include "media/QtSoundSinks.h"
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
    return MediaLog::log.setHost(host);
}

TV_MEDIA_EXPORT StreamCodecs* tv_media_stream_codecs() {
    static Codecs codecs;
    return &codecs;
}

TV_MEDIA_EXPORT const TLAudioBackend* tv_media_audio_backend() {
    return &TLAudioFFmpeg::backend();
}

TV_MEDIA_EXPORT StreamSoundSinks* tv_media_stream_sound_sinks() {
    return &QtSoundSinks::instance();
}

TV_MEDIA_EXPORT MusicPlayer* tv_media_create_music_player() {
    return new QtMusicPlayer;
}

TV_MEDIA_EXPORT MovieView* tv_media_create_movie_view(QWidget* parent) {
    return QtMovieView::create(parent);
}

TV_MEDIA_EXPORT FileShareServers* tv_media_file_share_servers() {
    return &HttpFileShare::instance();
}
