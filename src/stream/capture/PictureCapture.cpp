#include "stream/capture/PictureCapture.h"

#include <QPainter>
#include <QTransform>

namespace PictureCapture {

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

QImage rotateImage(const QImage& image, double angle, bool verticalDisplay) {
    const double w = image.width();
    const double h = image.height();
    QImage out(image.height(), image.width(), QImage::Format_RGB888);
    out.fill(Qt::black);
    QPainter painter(&out);
    QTransform t;
    t.translate(h / 2, w / 2);
    if (verticalDisplay && w > 0) {
        t.scale(h / w, h / w);
    }
    t.rotate(angle);
    t.translate(-w / 2, -h / 2);
    painter.setTransform(t);
    painter.drawImage(QRectF(0, 0, w, h), image);
    painter.end();
    return out;
}

QImage captureForRotation(const QImage& image, int protocolKind, int rotation, bool verticalDisplay) {
    if (protocolKind != 2) {
        return rotation == 0 ? rotateImage(image, -90, verticalDisplay) : image.copy();
    }
    if (rotation == 1) {
        return rotateImage(image, verticalDisplay ? 0 : 90, verticalDisplay);
    }
    return image.copy();
}

}  // namespace PictureCapture
