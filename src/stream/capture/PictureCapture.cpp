#include "stream/capture/PictureCapture.h"

#include <QPainter>
#include <QTransform>

namespace PictureCapture {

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
