// Skin images by name, through the application bundle, and the three-part drawing that the
// skins use (start cap, stretched centre, end cap).
#pragma once

#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QString>

namespace SkinImage {

// The image of `name` from the main bundle; with a device pixel ratio above 1 its "@2x" twin
// when the bundle has one (its devicePixelRatio is then 2). A null image when the name is
// unknown: the caller draws nothing.
QImage named(const QString& name, qreal devicePixelRatio = 1.0);

// The size of an image in points (pixels over its device pixel ratio).
QSizeF pointSize(const QImage& image);

// Draws a three-part image into `rect`: horizontal caps at their own width (full height) and
// the centre stretched between them; vertical caps at their own height (full width), the start
// cap on top. Null parts are skipped.
void drawThreePartImage(QPainter& painter, const QRectF& rect, const QImage& start, const QImage& centre,
                        const QImage& end, bool vertical);

}  // namespace SkinImage
