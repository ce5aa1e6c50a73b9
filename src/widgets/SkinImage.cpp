#include "widgets/SkinImage.h"

#include "foundation/Bundle.h"

QImage SkinImage::named(const QString& name, qreal devicePixelRatio) {
    Bundle& bundle = Bundle::mainBundleEx();
    if (devicePixelRatio > 1.0) {
        const int dot = name.endsWith(QLatin1String(".png")) ? int(name.size()) - 4 : int(name.size());
        QImage image = bundle.imageNamed(name.left(dot) + QStringLiteral("@2x"));
        if (!image.isNull()) {
            image.setDevicePixelRatio(2.0);
            return image;
        }
    }
    return bundle.imageNamed(name);
}

QSizeF SkinImage::pointSize(const QImage& image) {
    return image.isNull() ? QSizeF() : QSizeF(image.size()) / image.devicePixelRatio();
}

void SkinImage::drawThreePartImage(QPainter& painter, const QRectF& rect, const QImage& start,
                                   const QImage& centre, const QImage& end, bool vertical) {
    // Caps keep their own length even when the rectangle is shorter than both together (they
    // then overlap, the end cap on top); only the centre stretches.
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    const double first =
        start.isNull() ? 0 : (vertical ? pointSize(start).height() : pointSize(start).width());
    const double last = end.isNull() ? 0 : (vertical ? pointSize(end).height() : pointSize(end).width());
    const double length = vertical ? rect.height() : rect.width();
    auto part = [&](double offset, double size) {
        return vertical ? QRectF(rect.x(), rect.y() + offset, rect.width(), size)
                        : QRectF(rect.x() + offset, rect.y(), size, rect.height());
    };
    if (!centre.isNull() && length - first - last > 0) {
        painter.drawImage(part(first, length - first - last), centre);
    }
    if (!start.isNull()) {
        painter.drawImage(part(0, first), start);
    }
    if (!end.isNull()) {
        painter.drawImage(part(length - last, last), end);
    }
    painter.restore();
}
