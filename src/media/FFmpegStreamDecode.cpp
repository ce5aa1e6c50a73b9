// The decode thread's work for StreamDecoder (stream/decode/StreamDecoder.h describes the two
// kinds of stream): FFmpeg's demuxer over the decoder's byte source, its decoders and the sound's
// conversion to interleaved signed 16-bit samples.
#include "media/FFmpegStreamDecode.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

extern "C" {
#include <libavutil/opt.h>
}

#include "media/FFmpegPictures.h"
#include "media/MediaLog.h"

namespace {

constexpr int kTsAnalysisAttempts = 11;
constexpr int64_t kAnalyseDuration = 2'000'000;  // µs
constexpr int64_t kProbeSize = 256 * 1024;       // bytes: enough for one 1080p I picture
constexpr int kSwrBufferBytes = 32'768;

QString avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

}  // namespace

struct FFmpegStreamDecode::Run {
    ffh::IoContext io;
    ffh::Input input;
    ffh::CodecContext video;
    ffh::CodecContext audio;
    ffh::Frame picture;
    ffh::Frame sound;
    ffh::Packet packet;
    ffh::Packet queuedPicture;           // a picture cut by the feeder (the demuxer owns `packet` meanwhile)
    bool decodesQueuedPictures = false;  // the video decoder is open for the feeder's pictures
    ffh::Swr swr;
    // The input the resampler was made for: a stream may change its sound midway (channels,
    // sample format or rate), and a resampler fed frames of another shape reads past them.
    int swrFormat = -1;
    int swrRate = 0;
    int swrChannels = 0;
    uint64_t swrMask = 0;
    std::vector<uint8_t> swrBuffer;
    int videoIndex = -1;
    int audioIndex = -1;
    bool audioStarted = false;
    PictureSelector selector;
    int64_t sequence = 0;
};

int FFmpegStreamDecode::readThunk(void* opaque, uint8_t* buf, int size) {
    auto* self = static_cast<FFmpegStreamDecode*>(opaque);
    if (!self->d_.running_) {
        return AVERROR_EOF;
    }
    // A picture is queued before the bytes that complete it: decoding what is queued before and
    // after each read hands every picture on as soon as its last byte has come.
    self->decodeQueuedPictures();
    const int n = self->d_.source_->read(buf, size);
    if (n > 0 && self->dump_) {
        std::fwrite(buf, 1, size_t(n), self->dump_);
    }
    self->decodeQueuedPictures();
    // FFmpeg 5.1 takes 0 as "try again"; the end of the stream must be said explicitly.
    return n > 0 ? n : AVERROR_EOF;
}

FFmpegStreamDecode::FFmpegStreamDecode(StreamDecoder& decoder) : d_(decoder) {}

FFmpegStreamDecode::End FFmpegStreamDecode::run() {
    const bool ts = d_.options_.kind == Kind::TransportStream;
    End end = End::Failed;
    {
        Run run;
        run.selector = PictureSelector(ts ? d_.options_.selectionMode : 0);
        run_ = &run;
        end = runDecoding(run);
        run_ = nullptr;
        // Leaving the scope frees the demuxer, the decoders and the I/O context.
    }
    if (dump_) {
        std::fclose(dump_);
        dump_ = nullptr;
    }
    return end;
}

FFmpegStreamDecode::End FFmpegStreamDecode::runDecoding(Run& run) {
    if (d_.options_.kind != Kind::TransportStream) {
        return runFramed(run);
    }
    if (!d_.options_.tsDumpPath.isEmpty()) {
        MEDIA_LOG("RTP_TS_DUMP saved");
        dump_ = std::fopen(d_.options_.tsDumpPath.toUtf8().constData(), "wb");
        if (!dump_) {
            MEDIA_LOG("fopen, ret: %p", static_cast<void*>(dump_));
        }
    }
    av_log_set_level(AV_LOG_VERBOSE);

    auto* ioBuffer = static_cast<uint8_t*>(av_mallocz(size_t(d_.options_.ioBufferSize)));
    if (!ioBuffer) {
        MEDIA_LOG("malloc, ret: %p", static_cast<void*>(ioBuffer));
        return End::Failed;
    }
    run.io.reset(avio_alloc_context(ioBuffer, d_.options_.ioBufferSize, 0, this,
                                    &FFmpegStreamDecode::readThunk, nullptr, nullptr));
    if (!run.io) {
        av_free(ioBuffer);
        MEDIA_LOG("avio_alloc_context, ret: %p", static_cast<void*>(run.io.get()));
        return End::Failed;
    }

    End end = End::Failed;
    if (!analyse(run, end)) {
        return end;
    }

    run.picture = ffh::makeFrame();
    run.sound = ffh::makeFrame();
    run.packet = ffh::makePacket();
    if (!run.picture || !run.sound || !run.packet) {
        MEDIA_LOG("av_frame_alloc, ret: %p", static_cast<void*>(nullptr));
        return End::Failed;
    }
    run.swrBuffer.resize(kSwrBufferBytes);
    if (d_.options_.videoPictures) {
        run.queuedPicture = ffh::makePacket();
        if (!run.queuedPicture) {
            return End::Failed;
        }
        // The demuxer need not gather video any more: the feeder's pictures are decoded instead.
        run.input->streams[run.videoIndex]->discard = AVDISCARD_ALL;
        run.decodesQueuedPictures = true;
        decodeQueuedPictures();
    }
    MEDIA_LOG("====================================");
    MEDIA_LOG("start av_read_frame");
    MEDIA_LOG("====================================");

    while (d_.running_) {
        const int ret = av_read_frame(run.input.get(), run.packet.get());
        if (ret < 0) {
            MEDIA_LOG("av_read_frame, ret: %d", ret);
            return d_.running_ ? End::StreamEnded : End::Signalled;
        }
        bool goOn = true;
        if (run.packet->stream_index == run.videoIndex) {
            if (!run.decodesQueuedPictures) {
                goOn = videoStep(run, run.packet.get());
            }
        } else if (run.packet->stream_index == run.audioIndex) {
            goOn = audioStep(run, run.packet.get());
        }
        av_packet_unref(run.packet.get());
        if (!goOn) {
            return End::Failed;
        }
    }
    MEDIA_LOG("decode thread stop signalled");
    return End::Signalled;
}

// The framed stream's packets are whole access units with their parameter sets in band: each
// goes to the decoder as one packet the moment it is read, so its picture comes out before the
// next one begins. There is nothing to analyse; the size comes from the first picture.
FFmpegStreamDecode::End FFmpegStreamDecode::runFramed(Run& run) {
    av_log_set_level(AV_LOG_ERROR);
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!codec) {
        MEDIA_LOG("avcodec_find_decoder, ret: %p", static_cast<const void*>(codec));
        return End::Failed;
    }
    run.video.reset(avcodec_alloc_context3(codec));
    if (!run.video) {
        return End::Failed;
    }
    run.video->flags |= AV_CODEC_FLAG_LOW_DELAY;
    run.video->thread_count = 1;
    run.video->thread_type = 0;
    int ret = avcodec_open2(run.video.get(), codec, nullptr);
    if (ret < 0) {
        MEDIA_LOG("avcodec_open2, ret: %d", ret);
        return End::Failed;
    }
    run.picture = ffh::makeFrame();
    run.packet = ffh::makePacket();
    if (!run.picture || !run.packet) {
        MEDIA_LOG("av_frame_alloc, ret: %p", static_cast<void*>(nullptr));
        return End::Failed;
    }
    // A stream that shows no picture in its first packets (about ten seconds of a phone's
    // screen, as long as the analysis of a raw stream once waited) is not a stream of pictures:
    // it ends instead of decoding junk for ever.
    constexpr int64_t kPacketsBeforeFirstPicture = 600;
    QByteArray body;
    while (d_.running_) {
        if (!d_.source_->readWhole(body)) {
            return d_.running_ ? End::StreamEnded : End::Signalled;
        }
        if (body.isEmpty()) {
            continue;
        }
        ret = av_new_packet(run.packet.get(), int(body.size()));
        if (ret < 0) {
            MEDIA_LOG("av_new_packet, ret: %d", ret);
            return End::Failed;
        }
        std::memcpy(run.packet->data, body.constData(), size_t(body.size()));
        // The body is let go when the next one replaces it: its buffer may still be shared with
        // the reading thread, and that release (the last reference's) stays in code the thread
        // checker sees, where QByteArray::clear() would do it inside the library.
        videoStep(run, run.packet.get());
        av_packet_unref(run.packet.get());
        if (d_.pictures_ == 0 && d_.videoPackets_ >= kPacketsBeforeFirstPicture) {
            MEDIA_LOG("width: %d, height: %d, invalid resolution, retry_analyze_cnt: %d", 0, 0,
                      int(d_.videoPackets_.load()));
            return End::Failed;
        }
    }
    MEDIA_LOG("decode thread stop signalled");
    return End::Signalled;
}

void FFmpegStreamDecode::decodeQueuedPictures() {
    Run* run = run_;
    if (!run || !run->decodesQueuedPictures) {
        return;  // no feeder's pictures, or still analysing: they wait in their queue
    }
    std::deque<QByteArray> pictures;
    d_.options_.videoPictures->withLock([&](std::deque<QByteArray>& queued) { pictures.swap(queued); });
    for (const QByteArray& picture : pictures) {
        if (!d_.running_) {
            return;
        }
        if (picture.isEmpty() || av_new_packet(run->queuedPicture.get(), int(picture.size())) < 0) {
            continue;
        }
        std::memcpy(run->queuedPicture->data, picture.constData(), size_t(picture.size()));
        videoStep(*run, run->queuedPicture.get());
        av_packet_unref(run->queuedPicture.get());
    }
}

// Transport stream only.
bool FFmpegStreamDecode::analyse(Run& run, End& end) {
    const AVInputFormat* format = av_find_input_format("mpegts");
    const int maxAttempts = kTsAnalysisAttempts;
    for (int attempt = 0;; ++attempt) {
        AVFormatContext* raw = avformat_alloc_context();
        if (!raw) {
            end = End::Failed;
            return false;
        }
        raw->pb = run.io.get();
        raw->flags |= AVFMT_FLAG_CUSTOM_IO;
        raw->probesize = kProbeSize;
        // The frame rate is not needed to draw; waiting for it would hold the first picture back.
        raw->fps_probe_size = 0;
        raw->max_ts_probe = 0;
        raw->max_analyze_duration = kAnalyseDuration;
        // Every PES of the phone's stream carries one whole access unit: hand it to the
        // decoder as it is, instead of letting a parser wait for the next one to begin.
        raw->flags |= AVFMT_FLAG_NOPARSE | AVFMT_FLAG_NOFILLIN;
        int ret = avformat_open_input(&raw, "", format, nullptr);
        if (ret < 0) {
            MEDIA_LOG("avformat_open_input, ret: %d", ret);
            end = d_.running_ ? End::Failed : End::Signalled;
            return false;
        }
        run.input.reset(raw);
        MEDIA_LOG("[timestamp] first rtp data demuxed");
        MEDIA_LOG("FFMPEG going to wait for  avformat_find_stream_info");
        // The demuxer may meet new streams at any time, so the analysis would read on to its
        // full duration; the streams present now are the ones the phone sends, and analysis may
        // stop as soon as they are known.
        raw->ctx_flags &= ~AVFMTCTX_NOHEADER;
        std::vector<AVDictionary*> streamOptions(raw->nb_streams, nullptr);
        for (auto& o : streamOptions) {
            av_dict_set(&o, "threads", "1", 0);
            av_dict_set(&o, "flags", "low_delay", 0);
        }
        ret = avformat_find_stream_info(raw, streamOptions.empty() ? nullptr : streamOptions.data());
        for (auto& o : streamOptions) {
            av_dict_free(&o);
        }
        if (ret < 0) {
            MEDIA_LOG("error: avformat_find_stream_info, 1st, ret: %d", ret);
            if (ret == AVERROR_STREAM_NOT_FOUND) {
                MEDIA_LOG("AVERROR_STREAM_NOT_FOUND");
            }
            end = d_.running_ ? End::Failed : End::Signalled;
            return false;
        }
        d_.source_->setStreamInfoFound(true);
        MEDIA_LOG("FFMPEG avformat_find_stream_info done");
        run.video.reset();
        run.audio.reset();
        run.videoIndex = run.audioIndex = -1;
        for (unsigned i = 0; i < raw->nb_streams; ++i) {
            AVStream* st = raw->streams[i];
            const AVCodecParameters* par = st->codecpar;
            MEDIA_LOG("codec_id: %d, codec_type: %d", int(par->codec_id), int(par->codec_type));
            const bool isVideo = par->codec_type == AVMEDIA_TYPE_VIDEO;
            const bool isAudio = par->codec_type == AVMEDIA_TYPE_AUDIO;
            if (!isVideo && !isAudio) {
                continue;
            }
            const AVCodec* codec = avcodec_find_decoder(par->codec_id);
            if (!codec) {
                MEDIA_LOG("avcodec_find_decoder, ret: %p", static_cast<const void*>(codec));
                end = End::Failed;
                return false;
            }
            ffh::CodecContext ctx(avcodec_alloc_context3(codec));
            if (!ctx || avcodec_parameters_to_context(ctx.get(), par) < 0) {
                end = End::Failed;
                return false;
            }
            if (isVideo) {
                ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
                ctx->thread_count = 1;
                ctx->thread_type = 0;
            }
            ret = avcodec_open2(ctx.get(), codec, nullptr);
            if (ret < 0) {
                MEDIA_LOG("avcodec_open2, ret: %d", ret);
                end = End::Failed;
                return false;
            }
            if (isVideo) {
                MEDIA_LOG("decoded video => width: %d, height: %d", ctx->width, ctx->height);
                run.video = std::move(ctx);
                run.videoIndex = int(i);
            } else {
                MEDIA_LOG("decoded audio => sample_fmt: %d, sample_rate: %d, channels: %d", ctx->sample_fmt,
                          ctx->sample_rate, ctx->ch_layout.nb_channels);
                run.audio = std::move(ctx);
                run.audioIndex = int(i);
            }
        }
        av_dump_format(raw, 0, "", 0);
        const int w = run.video ? run.video->width : 0;
        const int h = run.video ? run.video->height : 0;
        if (w > 0 && h > 0) {
            d_.width_ = w;
            d_.height_ = h;
            return true;
        }
        MEDIA_LOG("width: %d, height: %d, invalid resolution, retry_analyze_cnt: %d", w, h, attempt + 1);
        run.video.reset();
        run.audio.reset();
        run.input.reset();
        if (attempt + 1 >= maxAttempts) {
            MEDIA_LOG("Found video rendering error %d times", attempt + 1);
            end = End::GaveUp;
            return false;
        }
        if (!d_.running_) {
            end = End::Signalled;
            return false;
        }
    }
}

bool FFmpegStreamDecode::videoStep(Run& run, AVPacket* packet) {
    d_.delegate_->decoderWillSendVideoPacket(d_.videoPackets_);
    ++d_.videoPackets_;
    int ret = avcodec_send_packet(run.video.get(), packet);
    if (ret < 0 && ret != AVERROR(EAGAIN)) {
        // A damaged packet costs its picture, not the session: the selector waits for the next
        // I picture.
        ++d_.decodeErrors_;
        MEDIA_LOG("avcodec_send_packet, ret: %d (%s)", ret, qPrintable(avError(ret)));
    }
    bool produced = false;
    for (;;) {
        ret = avcodec_receive_frame(run.video.get(), run.picture.get());
        if (ret < 0) {
            if (ret != AVERROR(EAGAIN) && ret != AVERROR_EOF) {
                ++d_.decodeErrors_;
                MEDIA_LOG("avcodec_receive_frame, ret: %d", ret);
            }
            break;
        }
        produced = true;
        ++d_.pictures_;
        AVFrame* f = run.picture.get();
        if (d_.width_ != f->width || d_.height_ != f->height) {
            d_.width_ = f->width;
            d_.height_ = f->height;
        }
#if LIBAVUTIL_VERSION_MAJOR < 58
        const int cpn = f->coded_picture_number;
#else
        const int cpn = int(d_.pictures_);
#endif
        const bool draw = run.selector.decide(true, f->pict_type, cpn, 0);
        auto picture = std::make_shared<DecodedPicture>(ffh::pictureFrame(av_frame_clone(f)));
        picture->sequence = run.sequence++;
        picture->decodedAt = std::chrono::steady_clock::now();
        av_frame_unref(f);
        if (!picture->frame) {
            continue;
        }
        {
            std::lock_guard lock(d_.latestMutex_);
            d_.latest_ = picture;
        }
        if (draw) {
            if (d_.captureRequested_.exchange(false)) {
                const QImage image = FFmpegPictures::toRgbImage(picture->frame.get());
                if (!image.isNull()) {
                    d_.delegate_->decoderDidCapture(image);
                }
            }
            d_.delegate_->decoderDidProducePicture(picture);
        }
    }
    if (!produced) {
        run.selector.decide(false, PictureSelector::kTypeNone, 0, 0);
    }
    return true;
}

bool FFmpegStreamDecode::audioStep(Run& run, AVPacket* packet) {
    if (avcodec_send_packet(run.audio.get(), packet) < 0) {
        return true;  // the rest of the packet is dropped
    }
    AVCodecContext* ctx = run.audio.get();
    for (;;) {
        const int ret = avcodec_receive_frame(ctx, run.sound.get());
        if (ret < 0) {
            return true;
        }
        AVFrame* f = run.sound.get();
        const int channels = f->ch_layout.nb_channels;
        size_t appended = 0;
        if (f->format == AV_SAMPLE_FMT_S16) {
            appended = size_t(channels) * size_t(f->nb_samples) * 2;
            d_.delegate_->decoderDidDecodeAudio(f->data[0], appended);
        } else {
            const uint64_t mask = f->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? f->ch_layout.u.mask : 0;
            if (run.swr && (run.swrFormat != f->format || run.swrRate != f->sample_rate ||
                            run.swrChannels != channels || run.swrMask != mask)) {
                run.swr.reset();
            }
            if (!run.swr) {
                SwrContext* swr = nullptr;
                if (swr_alloc_set_opts2(&swr, &f->ch_layout, AV_SAMPLE_FMT_S16, f->sample_rate, &f->ch_layout,
                                        AVSampleFormat(f->format), f->sample_rate, 0, nullptr) < 0 ||
                    swr_init(swr) < 0) {
                    swr_free(&swr);
                    MEDIA_LOG("swr_convert, ret: %d", -1);
                    return false;
                }
                run.swr.reset(swr);
                run.swrFormat = f->format;
                run.swrRate = f->sample_rate;
                run.swrChannels = channels;
                run.swrMask = mask;
            }
            const int capacity = int(run.swrBuffer.size()) / std::max(1, channels * 2);
            uint8_t* out[1] = {run.swrBuffer.data()};
            const int converted = swr_convert(run.swr.get(), out, std::min(capacity, f->nb_samples),
                                              const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
            if (converted < 0) {
                MEDIA_LOG("swr_convert, ret: %d", converted);
                return false;
            }
            appended = size_t(channels) * size_t(converted) * 2;
            d_.delegate_->decoderDidDecodeAudio(run.swrBuffer.data(), appended);
        }
        if (!run.audioStarted) {
            run.audioStarted = true;
            MEDIA_LOG(
                "FLTP: bytes_per_sample: %d, data_size: %d, nb_samples: %d",
                av_get_bytes_per_sample(AVSampleFormat(f->format)),
                av_samples_get_buffer_size(nullptr, channels, f->nb_samples, AVSampleFormat(f->format), 1),
                f->nb_samples);
            MEDIA_LOG("S16 : bytes_per_sample: %d, data_size: %d, nb_samples: %d", 2, int(appended),
                      f->nb_samples);
            if (!d_.delegate_->decoderStartAudio(f->sample_rate, channels)) {
                MEDIA_LOG("init_au, ret: %d", -1);
                return false;
            }
        }
        av_frame_unref(f);
    }
}
