#include "media/FFmpegPictures.h"

namespace FFmpegPictures {

QImage toRgbImage(const AVFrame* frame) {
    if (!frame || frame->width <= 0 || frame->height <= 0) {
        return {};
    }
    ffh::Sws sws(sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                frame->height, AV_PIX_FMT_RGB24, SWS_FAST_BILINEAR, nullptr, nullptr,
                                nullptr));
    if (!sws) {
        return {};
    }
    QImage image(frame->width, frame->height, QImage::Format_RGB888);
    uint8_t* dst[4] = {image.bits(), nullptr, nullptr, nullptr};
    int dstStride[4] = {int(image.bytesPerLine()), 0, 0, 0};
    const int rows = sws_scale(sws.get(), frame->data, frame->linesize, 0, frame->height, dst, dstStride);
    if (rows <= 0) {
        return {};
    }
    return image;
}

bool ScaleContext::scale(const AVFrame* frame, QImage& into) {
    if (!frame || frame->width <= 0 || frame->height <= 0 || into.isNull()) {
        return false;
    }
    // The cached context is kept while the picture's and the image's sizes stay the same.
    sws_.reset(sws_getCachedContext(sws_.release(), frame->width, frame->height, AVPixelFormat(frame->format),
                                    into.width(), into.height(), AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr,
                                    nullptr, nullptr));
    if (!sws_) {
        return false;
    }
    uint8_t* dst[4] = {into.bits(), nullptr, nullptr, nullptr};
    int dstStride[4] = {int(into.bytesPerLine()), 0, 0, 0};
    return sws_scale(sws_.get(), frame->data, frame->linesize, 0, frame->height, dst, dstStride) > 0;
}

}  // namespace FFmpegPictures
