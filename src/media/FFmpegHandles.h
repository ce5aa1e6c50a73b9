// Small owners of FFmpeg handles, so that every exit path of a decode thread frees what it
// made. Each deleter accepts null.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <memory>

#include "stream/decode/DecodedPicture.h"

namespace ffh {

struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct CodecContextDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct SwsDeleter {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct SwrDeleter {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
// The custom I/O context owns its buffer (FFmpeg may have replaced it with a bigger one).
struct IoContextDeleter {
    void operator()(AVIOContext* io) const {
        if (io) {
            av_freep(&io->buffer);
        }
        avio_context_free(&io);
    }
};
// An input opened with avformat_open_input; a context that never opened is freed plainly.
struct InputDeleter {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};

using Frame = std::unique_ptr<AVFrame, FrameDeleter>;
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;
using CodecContext = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using Sws = std::unique_ptr<SwsContext, SwsDeleter>;
using Swr = std::unique_ptr<SwrContext, SwrDeleter>;
using IoContext = std::unique_ptr<AVIOContext, IoContextDeleter>;
using Input = std::unique_ptr<AVFormatContext, InputDeleter>;

inline Frame makeFrame() {
    return Frame(av_frame_alloc());
}
inline Packet makePacket() {
    return Packet(av_packet_alloc());
}
// A decoded picture's frame, freed by av_frame_free when its last holder lets it go.
inline PictureFrame pictureFrame(AVFrame* frame) {
    return PictureFrame(frame, [](AVFrame* f) { av_frame_free(&f); });
}

}  // namespace ffh
