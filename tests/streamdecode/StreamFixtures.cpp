#include "StreamFixtures.h"

#include <cmath>
#include <stdexcept>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

namespace fixtures {

namespace {

constexpr int kBits = 12;
constexpr int kBlock = 16;  // counter bit block, in luma pixels

// White, yellow, cyan, green, magenta, red, blue, black.
void rgbToYuv(uint32_t rgb, uint8_t& y, uint8_t& u, uint8_t& v) {
    const double r = (rgb >> 16) & 0xff, g = (rgb >> 8) & 0xff, b = rgb & 0xff;
    y = uint8_t(16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255.0 + 0.5);
    u = uint8_t(128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255.0 + 0.5);
    v = uint8_t(128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255.0 + 0.5);
}

void drawPattern(AVFrame* f, int counter, bool motion) {
    const int w = f->width, h = f->height;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t Y, U, V;
            rgbToYuv(kBarColours[(x * 8) / w], Y, U, V);
            f->data[0][y * f->linesize[0] + x] = Y;
            if ((x % 2) == 0 && (y % 2) == 0) {
                f->data[1][(y / 2) * f->linesize[1] + x / 2] = U;
                f->data[2][(y / 2) * f->linesize[2] + x / 2] = V;
            }
        }
    }
    if (motion) {
        // A texture that moves every picture, between a quarter and a half of the height.
        std::vector<double> cx(static_cast<size_t>(w));
        std::vector<double> cy(static_cast<size_t>(h));
        for (int x = 0; x < w; ++x) {
            cx[size_t(x)] = std::sin((x + 8.0 * counter) / 23.0);
        }
        for (int y = 0; y < h; ++y) {
            cy[size_t(y)] = std::cos((y + 5.0 * counter) / 17.0);
        }
        for (int y = h / 4; y < h / 2; ++y) {
            uint8_t* row = f->data[0] + y * f->linesize[0];
            for (int x = 0; x < w; ++x) {
                row[x] =
                    uint8_t(126 + 90 * cx[size_t(x)] * cy[size_t(y)] + ((x * 7 + y * 13 + counter * 31) & 7));
            }
        }
    }
    // The counter: kBits blocks along the top, white for 1 and black for 0, grey chroma.
    for (int bit = 0; bit < kBits; ++bit) {
        const uint8_t Y = (counter >> bit) & 1 ? 235 : 16;
        for (int y = 0; y < kBlock; ++y) {
            for (int x = bit * kBlock; x < (bit + 1) * kBlock; ++x) {
                f->data[0][y * f->linesize[0] + x] = Y;
                f->data[1][(y / 2) * f->linesize[1] + x / 2] = 128;
                f->data[2][(y / 2) * f->linesize[2] + x / 2] = 128;
            }
        }
    }
}

void check(int ret, const char* what) {
    if (ret < 0) {
        throw std::runtime_error(std::string(what) + " failed: " + std::to_string(ret));
    }
}

}  // namespace

const uint32_t kBarColours[8] = {0xFFFFFF, 0xFFFF00, 0x00FFFF, 0x00FF00,
                                 0xFF00FF, 0xFF0000, 0x0000FF, 0x000000};

std::vector<QByteArray> encodeH264(const Clip& clip) {
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) {
        throw std::runtime_error("libx264 not available");
    }
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->width = clip.width;
    c->height = clip.height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{1, clip.fps};
    c->framerate = AVRational{clip.fps, 1};
    c->gop_size = clip.keyint;
    c->max_b_frames = 0;
    c->thread_count = 1;
    av_opt_set(c->priv_data, "preset", "ultrafast", 0);
    av_opt_set(c->priv_data, "tune", "zerolatency", 0);
    const std::string params = "slices=" + std::to_string(clip.slices) + (clip.aud ? ":aud=1" : "") +
                               ":repeat-headers=1:qp=18:scenecut=0";
    av_opt_set(c->priv_data, "x264-params", params.c_str(), 0);
    check(avcodec_open2(c, codec, nullptr), "avcodec_open2");
    AVFrame* f = av_frame_alloc();
    f->width = clip.width;
    f->height = clip.height;
    f->format = AV_PIX_FMT_YUV420P;
    check(av_frame_get_buffer(f, 0), "av_frame_get_buffer");
    AVPacket* p = av_packet_alloc();
    std::vector<QByteArray> units;
    auto drain = [&] {
        while (avcodec_receive_packet(c, p) == 0) {
            units.emplace_back(reinterpret_cast<const char*>(p->data), p->size);
            av_packet_unref(p);
        }
    };
    for (int k = 0; k < clip.frames; ++k) {
        check(av_frame_make_writable(f), "av_frame_make_writable");
        drawPattern(f, k, clip.motion);
        f->pts = k;
        check(avcodec_send_frame(c, f), "avcodec_send_frame");
        drain();
    }
    avcodec_send_frame(c, nullptr);
    drain();
    av_packet_free(&p);
    av_frame_free(&f);
    avcodec_free_context(&c);
    return units;
}

namespace {
struct MemoryOut {
    QByteArray bytes;
};
int writeMemory(void* opaque, uint8_t* buf, int size) {
    static_cast<MemoryOut*>(opaque)->bytes.append(reinterpret_cast<const char*>(buf), size);
    return size;
}
}  // namespace

QByteArray muxTransportStream(const Clip& clip, const std::vector<QByteArray>& units,
                              std::vector<int64_t>* unitEnds, bool withAudio, bool videoPesLength) {
    MemoryOut out;
    AVFormatContext* fmt = nullptr;
    check(avformat_alloc_output_context2(&fmt, nullptr, "mpegts", nullptr), "avformat_alloc_output_context2");
    const int ioSize = 188 * 7;
    auto* ioBuf = static_cast<uint8_t*>(av_malloc(ioSize));
    fmt->pb = avio_alloc_context(ioBuf, ioSize, 1, &out, nullptr, &writeMemory, nullptr);
    fmt->flags |= AVFMT_FLAG_FLUSH_PACKETS;
    AVStream* vs = avformat_new_stream(fmt, nullptr);
    vs->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    vs->codecpar->codec_id = AV_CODEC_ID_H264;
    vs->codecpar->width = clip.width;
    vs->codecpar->height = clip.height;
    vs->time_base = AVRational{1, 90000};

    AVCodecContext* aac = nullptr;
    AVStream* as = nullptr;
    if (withAudio) {
        const AVCodec* enc = avcodec_find_encoder(AV_CODEC_ID_AAC);
        aac = avcodec_alloc_context3(enc);
        aac->sample_rate = 48000;
        aac->sample_fmt = AV_SAMPLE_FMT_FLTP;
        av_channel_layout_default(&aac->ch_layout, 2);
        aac->bit_rate = 128000;
        aac->time_base = AVRational{1, 48000};
        check(avcodec_open2(aac, enc, nullptr), "aac open");
        as = avformat_new_stream(fmt, nullptr);
        avcodec_parameters_from_context(as->codecpar, aac);
        as->time_base = AVRational{1, 48000};
    }
    AVDictionary* opts = nullptr;
    // With `videoPesLength`, each picture's PES says its length, so a receiver can hand it on as
    // soon as it is whole; without, it says 0, as the phone's sources do.
    av_dict_set(&opts, "omit_video_pes_length", videoPesLength ? "0" : "1", 0);
    check(avformat_write_header(fmt, &opts), "avformat_write_header");
    av_dict_free(&opts);

    AVPacket* p = av_packet_alloc();
    AVFrame* af = nullptr;
    int64_t audioSamples = 0;
    if (aac) {
        af = av_frame_alloc();
        af->nb_samples = aac->frame_size;
        af->format = AV_SAMPLE_FMT_FLTP;
        av_channel_layout_copy(&af->ch_layout, &aac->ch_layout);
        check(av_frame_get_buffer(af, 0), "audio frame");
    }
    for (size_t k = 0; k < units.size(); ++k) {
        const int64_t pts90k = int64_t(k) * 90000 / clip.fps + 9000;
        if (aac) {
            // Sound up to this picture's time.
            const int64_t dueSamples = int64_t(k + 1) * 48000 / clip.fps;
            while (audioSamples < dueSamples) {
                av_frame_make_writable(af);
                for (int ch = 0; ch < 2; ++ch) {
                    auto* s = reinterpret_cast<float*>(af->data[ch]);
                    for (int i = 0; i < af->nb_samples; ++i) {
                        s[i] = 0.25f * float((audioSamples + i) % 96) / 96.0f;
                    }
                }
                af->pts = audioSamples;
                audioSamples += af->nb_samples;
                avcodec_send_frame(aac, af);
                while (avcodec_receive_packet(aac, p) == 0) {
                    p->stream_index = as->index;
                    av_packet_rescale_ts(p, AVRational{1, 48000}, as->time_base);
                    p->pts += as->time_base.den / 10;
                    p->dts += as->time_base.den / 10;
                    check(av_interleaved_write_frame(fmt, p), "write audio");
                }
            }
        }
        av_new_packet(p, int(units[k].size()));
        memcpy(p->data, units[k].constData(), size_t(units[k].size()));
        p->stream_index = vs->index;
        p->pts = p->dts = av_rescale_q(pts90k, AVRational{1, 90000}, vs->time_base);
        if (k % size_t(clip.keyint) == 0) {
            p->flags |= AV_PKT_FLAG_KEY;
        }
        check(av_write_frame(fmt, p), "write video");
        av_packet_unref(p);
        avio_flush(fmt->pb);
        if (unitEnds) {
            unitEnds->push_back(out.bytes.size());
        }
    }
    av_write_trailer(fmt);
    avio_flush(fmt->pb);
    av_packet_free(&p);
    av_frame_free(&af);
    avcodec_free_context(&aac);
    av_freep(&fmt->pb->buffer);
    avio_context_free(&fmt->pb);
    avformat_free_context(fmt);
    return out.bytes;
}

std::vector<QByteArray> rtpDatagrams(const QByteArray& ts, uint16_t firstSeq) {
    std::vector<QByteArray> out;
    uint16_t seq = firstSeq;
    for (qsizetype pos = 0; pos < ts.size(); pos += 188 * 7) {
        QByteArray d(12, '\0');
        d[0] = char(0x80);
        d[1] = char(33);
        d[2] = char(seq >> 8);
        d[3] = char(seq & 0xff);
        ++seq;
        d.append(ts.mid(pos, 188 * 7));
        out.push_back(d);
    }
    return out;
}

int readCounter(const AVFrame* frame) {
    int value = 0;
    for (int bit = 0; bit < kBits; ++bit) {
        const int x = bit * kBlock + kBlock / 2;
        const int y = kBlock / 2;
        if (frame->data[0][y * frame->linesize[0] + x] > 128) {
            value |= 1 << bit;
        }
    }
    return value;
}

}  // namespace fixtures
