#include "stream/decode/StreamDecoder.h"

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

#include "foundation/VynDeskLogger.h"
#include "stream/decode/PictureConversion.h"
#include "stream/decode/PictureSelector.h"

extern "C" {
#include <libavutil/opt.h>
}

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

struct StreamDecoder::Run {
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

StreamDecoder::StreamDecoder(std::unique_ptr<StreamByteSource> source, Options options, Delegate* delegate)
    : source_(std::move(source)), options_(std::move(options)), delegate_(delegate) {
    static Delegate nobody;
    if (!delegate_) {
        delegate_ = &nobody;
    }
}

StreamDecoder::~StreamDecoder() {
    stop();
}

void StreamDecoder::start() {
    if (thread_.joinable()) {
        return;
    }
    running_ = true;
    ended_ = false;
    thread_ = std::thread([this] { threadBody(); });
}

void StreamDecoder::stop() {
    running_ = false;
    if (source_) {
        source_->cancel();
    }
    if (thread_.joinable()) {
        thread_.join();
    }
}

PicturePtr StreamDecoder::latestPicture() const {
    std::lock_guard lock(latestMutex_);
    return latest_;
}

int StreamDecoder::readThunk(void* opaque, uint8_t* buf, int size) {
    auto* self = static_cast<StreamDecoder*>(opaque);
    if (!self->running_) {
        return AVERROR_EOF;
    }
    // A picture is queued before the bytes that complete it: decoding what is queued before and
    // after each read hands every picture on as soon as its last byte has come.
    self->decodeQueuedPictures();
    const int n = self->source_->read(buf, size);
    if (n > 0 && self->dump_) {
        std::fwrite(buf, 1, size_t(n), self->dump_);
    }
    self->decodeQueuedPictures();
    // FFmpeg 5.1 takes 0 as "try again"; the end of the stream must be said explicitly.
    return n > 0 ? n : AVERROR_EOF;
}

void StreamDecoder::threadBody() {
    const bool ts = options_.kind == Kind::TransportStream;
    pthread_setname_np(pthread_self(), ts ? "PTL_THREAD" : "DecodeNewPTL");
    VYN_LOG("==> decode thread %s", ts ? "PTL_THREAD" : "com.torvane.DecodeNewPTLThread");
    End end = End::Failed;
    {
        Run run;
        run.selector = PictureSelector(ts ? options_.selectionMode : 0);
        run_ = &run;
        end = runDecoding(run);
        run_ = nullptr;
        // Leaving the scope frees the demuxer, the decoders and the I/O context.
    }
    if (dump_) {
        std::fclose(dump_);
        dump_ = nullptr;
    }
    ended_ = true;
    VYN_LOG("<== decode thread ended (%d)", int(end));
    delegate_->decoderDidEnd(end);
}

StreamDecoder::End StreamDecoder::runDecoding(Run& run) {
    if (options_.kind != Kind::TransportStream) {
        return runFramed(run);
    }
    if (!options_.tsDumpPath.isEmpty()) {
        VYN_LOG("RTP_TS_DUMP saved");
        dump_ = std::fopen(options_.tsDumpPath.toUtf8().constData(), "wb");
        if (!dump_) {
            VYN_LOG("fopen, ret: %p", static_cast<void*>(dump_));
        }
    }
    av_log_set_level(AV_LOG_VERBOSE);

    auto* ioBuffer = static_cast<uint8_t*>(av_mallocz(size_t(options_.ioBufferSize)));
    if (!ioBuffer) {
        VYN_LOG("malloc, ret: %p", static_cast<void*>(ioBuffer));
        return End::Failed;
    }
    run.io.reset(avio_alloc_context(ioBuffer, options_.ioBufferSize, 0, this, &StreamDecoder::readThunk,
                                    nullptr, nullptr));
    if (!run.io) {
        av_free(ioBuffer);
        VYN_LOG("avio_alloc_context, ret: %p", static_cast<void*>(run.io.get()));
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
        VYN_LOG("av_frame_alloc, ret: %p", static_cast<void*>(nullptr));
        return End::Failed;
    }
    run.swrBuffer.resize(kSwrBufferBytes);
    if (options_.videoPictures) {
        run.queuedPicture = ffh::makePacket();
        if (!run.queuedPicture) {
            return End::Failed;
        }
        // The demuxer need not gather video any more: the feeder's pictures are decoded instead.
        run.input->streams[run.videoIndex]->discard = AVDISCARD_ALL;
        run.decodesQueuedPictures = true;
        decodeQueuedPictures();
    }
    VYN_LOG("====================================");
    VYN_LOG("start av_read_frame");
    VYN_LOG("====================================");

    while (running_) {
        const int ret = av_read_frame(run.input.get(), run.packet.get());
        if (ret < 0) {
            VYN_LOG("av_read_frame, ret: %d", ret);
            return running_ ? End::StreamEnded : End::Signalled;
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
    VYN_LOG("decode thread stop signalled");
    return End::Signalled;
}

// The framed stream's packets are whole access units with their parameter sets in band: each
// goes to the decoder as one packet the moment it is read, so its picture comes out before the
// next one begins. There is nothing to analyse; the size comes from the first picture.
StreamDecoder::End StreamDecoder::runFramed(Run& run) {
    av_log_set_level(AV_LOG_ERROR);
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!codec) {
        VYN_LOG("avcodec_find_decoder, ret: %p", static_cast<const void*>(codec));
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
        VYN_LOG("avcodec_open2, ret: %d", ret);
        return End::Failed;
    }
    run.picture = ffh::makeFrame();
    run.packet = ffh::makePacket();
    if (!run.picture || !run.packet) {
        VYN_LOG("av_frame_alloc, ret: %p", static_cast<void*>(nullptr));
        return End::Failed;
    }
    // A stream that shows no picture in its first packets (about ten seconds of a phone's
    // screen, as long as the analysis of a raw stream once waited) is not a stream of pictures:
    // it ends instead of decoding junk for ever.
    constexpr int64_t kPacketsBeforeFirstPicture = 600;
    QByteArray body;
    while (running_) {
        if (!source_->readWhole(body)) {
            return running_ ? End::StreamEnded : End::Signalled;
        }
        if (body.isEmpty()) {
            continue;
        }
        ret = av_new_packet(run.packet.get(), int(body.size()));
        if (ret < 0) {
            VYN_LOG("av_new_packet, ret: %d", ret);
            return End::Failed;
        }
        std::memcpy(run.packet->data, body.constData(), size_t(body.size()));
        // The body is let go when the next one replaces it: its buffer may still be shared with
        // the reading thread, and that release (the last reference's) stays in code the thread
        // checker sees, where QByteArray::clear() would do it inside the library.
        videoStep(run, run.packet.get());
        av_packet_unref(run.packet.get());
        if (pictures_ == 0 && videoPackets_ >= kPacketsBeforeFirstPicture) {
            VYN_LOG("width: %d, height: %d, invalid resolution, retry_analyze_cnt: %d", 0, 0,
                    int(videoPackets_.load()));
            return End::Failed;
        }
    }
    VYN_LOG("decode thread stop signalled");
    return End::Signalled;
}

void StreamDecoder::decodeQueuedPictures() {
    Run* run = run_;
    if (!run || !run->decodesQueuedPictures) {
        return;  // no feeder's pictures, or still analysing: they wait in their queue
    }
    std::deque<QByteArray> pictures;
    options_.videoPictures->withLock([&](std::deque<QByteArray>& queued) { pictures.swap(queued); });
    for (const QByteArray& picture : pictures) {
        if (!running_) {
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
bool StreamDecoder::analyse(Run& run, End& end) {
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
            VYN_LOG("avformat_open_input, ret: %d", ret);
            end = running_ ? End::Failed : End::Signalled;
            return false;
        }
        run.input.reset(raw);
        VYN_LOG("[timestamp] first rtp data demuxed");
        VYN_LOG("FFMPEG going to wait for  avformat_find_stream_info");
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
            VYN_LOG("error: avformat_find_stream_info, 1st, ret: %d", ret);
            if (ret == AVERROR_STREAM_NOT_FOUND) {
                VYN_LOG("AVERROR_STREAM_NOT_FOUND");
            }
            end = running_ ? End::Failed : End::Signalled;
            return false;
        }
        source_->setStreamInfoFound(true);
        VYN_LOG("FFMPEG avformat_find_stream_info done");
        run.video.reset();
        run.audio.reset();
        run.videoIndex = run.audioIndex = -1;
        for (unsigned i = 0; i < raw->nb_streams; ++i) {
            AVStream* st = raw->streams[i];
            const AVCodecParameters* par = st->codecpar;
            VYN_LOG("codec_id: %d, codec_type: %d", int(par->codec_id), int(par->codec_type));
            const bool isVideo = par->codec_type == AVMEDIA_TYPE_VIDEO;
            const bool isAudio = par->codec_type == AVMEDIA_TYPE_AUDIO;
            if (!isVideo && !isAudio) {
                continue;
            }
            const AVCodec* codec = avcodec_find_decoder(par->codec_id);
            if (!codec) {
                VYN_LOG("avcodec_find_decoder, ret: %p", static_cast<const void*>(codec));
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
                VYN_LOG("avcodec_open2, ret: %d", ret);
                end = End::Failed;
                return false;
            }
            if (isVideo) {
                VYN_LOG("decoded video => width: %d, height: %d", ctx->width, ctx->height);
                run.video = std::move(ctx);
                run.videoIndex = int(i);
            } else {
                VYN_LOG("decoded audio => sample_fmt: %d, sample_rate: %d, channels: %d", ctx->sample_fmt,
                        ctx->sample_rate, ctx->ch_layout.nb_channels);
                run.audio = std::move(ctx);
                run.audioIndex = int(i);
            }
        }
        av_dump_format(raw, 0, "", 0);
        const int w = run.video ? run.video->width : 0;
        const int h = run.video ? run.video->height : 0;
        if (w > 0 && h > 0) {
            width_ = w;
            height_ = h;
            return true;
        }
        VYN_LOG("width: %d, height: %d, invalid resolution, retry_analyze_cnt: %d", w, h, attempt + 1);
        run.video.reset();
        run.audio.reset();
        run.input.reset();
        if (attempt + 1 >= maxAttempts) {
            VYN_LOG("Found video rendering error %d times", attempt + 1);
            end = End::GaveUp;
            return false;
        }
        if (!running_) {
            end = End::Signalled;
            return false;
        }
    }
}

bool StreamDecoder::videoStep(Run& run, AVPacket* packet) {
    delegate_->decoderWillSendVideoPacket(videoPackets_);
    ++videoPackets_;
    int ret = avcodec_send_packet(run.video.get(), packet);
    if (ret < 0 && ret != AVERROR(EAGAIN)) {
        // A damaged packet costs its picture, not the session: the selector waits for the next
        // I picture.
        ++decodeErrors_;
        VYN_LOG("avcodec_send_packet, ret: %d (%s)", ret, qPrintable(avError(ret)));
    }
    bool produced = false;
    for (;;) {
        ret = avcodec_receive_frame(run.video.get(), run.picture.get());
        if (ret < 0) {
            if (ret != AVERROR(EAGAIN) && ret != AVERROR_EOF) {
                ++decodeErrors_;
                VYN_LOG("avcodec_receive_frame, ret: %d", ret);
            }
            break;
        }
        produced = true;
        ++pictures_;
        AVFrame* f = run.picture.get();
        if (width_ != f->width || height_ != f->height) {
            width_ = f->width;
            height_ = f->height;
        }
#if LIBAVUTIL_VERSION_MAJOR < 58
        const int cpn = f->coded_picture_number;
#else
        const int cpn = int(pictures_);
#endif
        const bool draw = run.selector.decide(true, f->pict_type, cpn, 0);
        auto picture = std::make_shared<DecodedPicture>();
        picture->frame.reset(av_frame_clone(f));
        picture->sequence = run.sequence++;
        picture->decodedAt = std::chrono::steady_clock::now();
        av_frame_unref(f);
        if (!picture->frame) {
            continue;
        }
        {
            std::lock_guard lock(latestMutex_);
            latest_ = picture;
        }
        if (draw) {
            if (captureRequested_.exchange(false)) {
                const QImage image = PictureConversion::toRgbImage(picture->frame.get());
                if (!image.isNull()) {
                    delegate_->decoderDidCapture(image);
                }
            }
            delegate_->decoderDidProducePicture(picture);
        }
    }
    if (!produced) {
        run.selector.decide(false, PictureSelector::kTypeNone, 0, 0);
    }
    return true;
}

bool StreamDecoder::audioStep(Run& run, AVPacket* packet) {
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
            delegate_->decoderDidDecodeAudio(f->data[0], appended);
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
                    VYN_LOG("swr_convert, ret: %d", -1);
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
                VYN_LOG("swr_convert, ret: %d", converted);
                return false;
            }
            appended = size_t(channels) * size_t(converted) * 2;
            delegate_->decoderDidDecodeAudio(run.swrBuffer.data(), appended);
        }
        if (!run.audioStarted) {
            run.audioStarted = true;
            VYN_LOG(
                "FLTP: bytes_per_sample: %d, data_size: %d, nb_samples: %d",
                av_get_bytes_per_sample(AVSampleFormat(f->format)),
                av_samples_get_buffer_size(nullptr, channels, f->nb_samples, AVSampleFormat(f->format), 1),
                f->nb_samples);
            VYN_LOG("S16 : bytes_per_sample: %d, data_size: %d, nb_samples: %d", 2, int(appended),
                    f->nb_samples);
            if (!delegate_->decoderStartAudio(f->sample_rate, channels)) {
                VYN_LOG("init_au, ret: %d", -1);
                return false;
            }
        }
        av_frame_unref(f);
    }
}
