#include "phonesim/wfd/WfdMediaEncoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <cmath>
#include <vector>

#include "phonesim/wfd/WfdTestPattern.h"

namespace phonesim::wfd {

namespace {
constexpr int kChunkBytes = 7 * 188;
constexpr int kSampleRate = 48000;
}  // namespace

struct WfdMediaEncoder::Impl {
    Options options;
    ChunkHandler onChunk;
    AVFormatContext* mux = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    AVFrame* picture = nullptr;
    AVFrame* sound = nullptr;
    AVPacket* packet = nullptr;
    AVAudioFifo* fifo = nullptr;
    uint8_t* ioBuffer = nullptr;
    AVIOContext* io = nullptr;
    int64_t samplesMade = 0;
    int64_t audioPts = 0;
    uint32_t currentTime90k = 0;
    bool headerWritten = false;
    // The last chunk written, held back until it is known whether it ends a picture.
    std::vector<uint8_t> held;

    ~Impl() {
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        } else {
            av_free(ioBuffer);
        }
        if (mux) {
            avformat_free_context(mux);
        }
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        av_frame_free(&picture);
        av_frame_free(&sound);
        av_packet_free(&packet);
        if (fifo) {
            av_audio_fifo_free(fifo);
        }
    }

    static int writeChunk(void* opaque, uint8_t* buf, int size) {
        auto* self = static_cast<Impl*>(opaque);
        if (size > 0) {
            self->release(false);
            self->held.assign(buf, buf + size);
        }
        return size;
    }

    void release(bool endsPicture) {
        if (!held.empty() && onChunk) {
            onChunk(held.data(), int(held.size()), currentTime90k, endsPicture);
        }
        held.clear();
    }

    bool drain(AVCodecContext* ctx, AVStream* stream) {
        for (;;) {
            const int ret = avcodec_receive_packet(ctx, packet);
            if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) {
                return true;
            }
            if (ret < 0) {
                return false;
            }
            av_packet_rescale_ts(packet, ctx->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // Written at once (the transport stream needs no interleaving): the picture's last
            // bytes leave with the flush below, in the chunk that carries the marker.
            if (av_write_frame(mux, packet) < 0) {
                return false;
            }
            avio_flush(io);
            release(stream == videoStream);
        }
    }

    bool encodeAudioUpTo(int64_t totalSamples, bool flush) {
        if (!audio) {
            return true;
        }
        // A 440 Hz tone, made in step with the pictures.
        while (samplesMade < totalSamples) {
            const int n = int(std::min<int64_t>(1024, totalSamples - samplesMade));
            float left[1024];
            float right[1024];
            for (int i = 0; i < n; ++i) {
                const double t = double(samplesMade + i) / kSampleRate;
                left[i] = right[i] = float(0.2 * std::sin(2 * M_PI * 440.0 * t));
            }
            void* planes[2] = {left, right};
            av_audio_fifo_write(fifo, planes, n);
            samplesMade += n;
        }
        const int frameSize = audio->frame_size;
        while (av_audio_fifo_size(fifo) >= frameSize || (flush && av_audio_fifo_size(fifo) > 0)) {
            const int n = std::min(frameSize, av_audio_fifo_size(fifo));
            if (av_frame_make_writable(sound) < 0) {
                return false;
            }
            sound->nb_samples = frameSize;
            av_samples_set_silence(sound->data, 0, frameSize, 2, AV_SAMPLE_FMT_FLTP);
            av_audio_fifo_read(fifo, reinterpret_cast<void**>(sound->data), n);
            sound->pts = audioPts;
            audioPts += frameSize;
            if (avcodec_send_frame(audio, sound) < 0 || !drain(audio, audioStream)) {
                return false;
            }
        }
        return true;
    }
};

WfdMediaEncoder::WfdMediaEncoder() = default;
WfdMediaEncoder::~WfdMediaEncoder() = default;

bool WfdMediaEncoder::open(const Options& options, ChunkHandler onChunk) {
    impl_ = std::make_unique<Impl>();
    Impl& m = *impl_;
    m.options = options;
    m.onChunk = std::move(onChunk);
    av_log_set_level(AV_LOG_ERROR);

    if (avformat_alloc_output_context2(&m.mux, nullptr, "mpegts", nullptr) < 0 || !m.mux) {
        error_ = "mpegts muxer unavailable";
        return false;
    }
    const AVCodec* h264 = avcodec_find_encoder_by_name("libx264");
    if (!h264) {
        error_ = "libx264 encoder unavailable";
        return false;
    }
    m.video = avcodec_alloc_context3(h264);
    m.video->width = options.width;
    m.video->height = options.height;
    m.video->time_base = AVRational{1, options.fps};
    m.video->framerate = AVRational{options.fps, 1};
    m.video->pix_fmt = AV_PIX_FMT_YUV420P;
    m.video->gop_size = options.gop;
    m.video->max_b_frames = 0;
    m.video->bit_rate = int64_t(options.bitrateKbps) * 1000;
    av_opt_set(m.video->priv_data, "preset", "ultrafast", 0);
    av_opt_set(m.video->priv_data, "tune", "zerolatency", 0);
    av_opt_set(m.video->priv_data, "profile", "baseline", 0);
    av_opt_set(m.video->priv_data, "forced-idr", "1", 0);
    if (avcodec_open2(m.video, h264, nullptr) < 0) {
        error_ = "libx264 cannot be opened";
        return false;
    }
    m.videoStream = avformat_new_stream(m.mux, nullptr);
    avcodec_parameters_from_context(m.videoStream->codecpar, m.video);
    m.videoStream->time_base = m.video->time_base;

    if (options.audio) {
        const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!aac) {
            error_ = "AAC encoder unavailable";
            return false;
        }
        m.audio = avcodec_alloc_context3(aac);
        m.audio->sample_rate = kSampleRate;
        m.audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
        av_channel_layout_default(&m.audio->ch_layout, 2);
        m.audio->bit_rate = 128000;
        m.audio->time_base = AVRational{1, kSampleRate};
        if (avcodec_open2(m.audio, aac, nullptr) < 0) {
            error_ = "AAC encoder cannot be opened";
            return false;
        }
        m.audioStream = avformat_new_stream(m.mux, nullptr);
        avcodec_parameters_from_context(m.audioStream->codecpar, m.audio);
        m.audioStream->time_base = m.audio->time_base;
        m.fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 2, kSampleRate);
        m.sound = av_frame_alloc();
        m.sound->format = AV_SAMPLE_FMT_FLTP;
        av_channel_layout_copy(&m.sound->ch_layout, &m.audio->ch_layout);
        m.sound->sample_rate = kSampleRate;
        m.sound->nb_samples = m.audio->frame_size;
        if (av_frame_get_buffer(m.sound, 0) < 0) {
            error_ = "audio frame";
            return false;
        }
    }

    m.picture = av_frame_alloc();
    m.picture->format = AV_PIX_FMT_YUV420P;
    m.picture->width = options.width;
    m.picture->height = options.height;
    if (av_frame_get_buffer(m.picture, 0) < 0) {
        error_ = "picture";
        return false;
    }
    m.packet = av_packet_alloc();

    // Chunks of seven TS packets: the muxer writes whole 188-byte packets, so every buffer flush
    // hands over a whole number of them.
    m.ioBuffer = static_cast<uint8_t*>(av_malloc(kChunkBytes));
    m.io = avio_alloc_context(m.ioBuffer, kChunkBytes, 1, &m, nullptr, &Impl::writeChunk, nullptr);
    m.mux->pb = m.io;
    m.mux->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVDictionary* opts = nullptr;
    av_dict_set(&opts, "mpegts_flags", "resend_headers", 0);
    const int ret = avformat_write_header(m.mux, &opts);
    av_dict_free(&opts);
    if (ret < 0) {
        error_ = "mpegts header";
        return false;
    }
    m.headerWritten = true;
    return true;
}

bool WfdMediaEncoder::encodeFrame(int index, bool forceIdr) {
    Impl& m = *impl_;
    m.currentTime90k = uint32_t(int64_t(index) * 90000 / m.options.fps);
    if (av_frame_make_writable(m.picture) < 0) {
        return false;
    }
    fillTestPattern(m.picture->data[0], m.picture->linesize[0], m.picture->data[1], m.picture->linesize[1],
                    m.picture->data[2], m.picture->linesize[2], m.options.width, m.options.height, index);
    m.picture->pts = index;
    m.picture->pict_type = forceIdr ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (avcodec_send_frame(m.video, m.picture) < 0 || !m.drain(m.video, m.videoStream)) {
        return false;
    }
    return m.encodeAudioUpTo(int64_t(index + 1) * kSampleRate / m.options.fps, false);
}

bool WfdMediaEncoder::finish() {
    Impl& m = *impl_;
    if (!m.headerWritten) {
        return false;
    }
    bool ok = m.encodeAudioUpTo(m.samplesMade, true);
    avcodec_send_frame(m.video, nullptr);
    ok = m.drain(m.video, m.videoStream) && ok;
    if (m.audio) {
        avcodec_send_frame(m.audio, nullptr);
        ok = m.drain(m.audio, m.audioStream) && ok;
    }
    ok = av_write_trailer(m.mux) == 0 && ok;
    avio_flush(m.io);
    m.release(false);
    m.headerWritten = false;
    return ok;
}

}  // namespace phonesim::wfd
