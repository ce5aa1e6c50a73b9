#include "widgets/LoomWireViewBase.h"

#include <QPainter>
#include <QResizeEvent>

#include "widgets/SkinImage.h"
#include "widgets/ViewUtil.h"

namespace {

QSizeF sizeOf(const QImage& image) {
    return SkinImage::pointSize(image);
}

}  // namespace

LoomWireViewBase::LoomWireViewBase(QWidget* parent) : QWidget(parent) {}

void LoomWireViewBase::awakeFromNib() {
    setBackgroundColor(QColor::fromRgbF(250 / 255.0, 250 / 255.0, 250 / 255.0));
}

void LoomWireViewBase::setBackgroundColor(const QColor& colour) {
    backgroundColor_ = colour;
    update();
}

void LoomWireViewBase::setBorderWithImageFileName(const QString& base) {
    const qreal ratio = devicePixelRatioF();
    for (int i = 0; i < 8; ++i) {
        parts_[i] = SkinImage::named(QString::asprintf("%s_%02d", qPrintable(base), i + 1), ratio);
    }
    recomputeFrames();
    update();
}

void LoomWireViewBase::setHeaderImage(const QString& base) {
    const qreal ratio = devicePixelRatioF();
    for (int i = 0; i < 3; ++i) {
        parts_[i] = SkinImage::named(QString::asprintf("%s_%02d", qPrintable(base), i + 1), ratio);
    }
    update();
}

LoomWireViewBase::Frames LoomWireViewBase::framesFor(const QSizeF& size, const QImage (&parts)[8]) {
    const double W = size.width();
    const double H = size.height();
    const QSizeF tl = sizeOf(parts[0]), t = sizeOf(parts[1]), tr = sizeOf(parts[2]), l = sizeOf(parts[3]),
                 r = sizeOf(parts[4]), bl = sizeOf(parts[5]), b = sizeOf(parts[6]), br = sizeOf(parts[7]);
    Frames f;
    f.top = QRectF(0, H - t.height(), W, t.height());
    f.left = QRectF(0, bl.height(), l.width(), H - tl.height() - bl.height());
    f.right = QRectF(W - r.width(), br.height(), r.width(), H - tr.height() - br.height());
    f.bottom = QRectF(0, 0, W, b.height());
    f.inner = QRectF(bl.width(), bl.height(), W - 2 * br.width(), H - 2 * b.height());
    return f;
}

void LoomWireViewBase::recomputeFrames() {
    const Frames f = framesFor(QSizeF(size()), parts_);
    topFrame_ = f.top;
    leftFrame_ = f.left;
    rightFrame_ = f.right;
    botFrame_ = f.bottom;
    innerFrame_ = f.inner;
}

void LoomWireViewBase::resizeEvent(QResizeEvent* event) {
    recomputeFrames();
    QWidget::resizeEvent(event);
}

QPointF LoomWireViewBase::findDeltaPointWithPreviousePoint(const QPointF& previous, const QPointF& next) {
    return next - previous;
}

void LoomWireViewBase::paintSkin(QPainter& painter, const std::optional<QColor>& fill) {
    const double H = height();
    if (fill && !innerFrame_.isEmpty()) {
        painter.fillRect(Flip::rect(innerFrame_, H), *fill);
    }
    // The corners belong to the top and bottom rows; the edges run between them.
    SkinImage::drawThreePartImage(painter, Flip::rect(topFrame_, H), parts_[0], parts_[1], parts_[2], false);
    SkinImage::drawThreePartImage(painter, Flip::rect(leftFrame_, H), {}, parts_[3], {}, true);
    SkinImage::drawThreePartImage(painter, Flip::rect(rightFrame_, H), {}, parts_[4], {}, true);
    SkinImage::drawThreePartImage(painter, Flip::rect(botFrame_, H), parts_[5], parts_[6], parts_[7], false);
}

void LoomWireViewBase::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A view made in code has no background colour until one is set: its inside stays clear.
    paintSkin(painter, backgroundColor_);
}

void DropBoxView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);  // the rectangles stay where the skin put them
}

void DropBoxView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintSkin(painter, QColor::fromRgbF(250 / 255.0, 250 / 255.0, 250 / 255.0));
}

LoomWireSubViewBase::LoomWireSubViewBase(QWidget* parent, bool inCode) : QWidget(parent), isBottom_(inCode) {}

void LoomWireSubViewBase::setBackgroundWithImage(const QString& base, bool isVertical) {
    const qreal ratio = devicePixelRatioF();
    leftImg_ = SkinImage::named(base + QStringLiteral("_01"), ratio);
    centerImg_ = SkinImage::named(base + QStringLiteral("_02"), ratio);
    rightImg_ = SkinImage::named(base + QStringLiteral("_03"), ratio);
    isVertical_ = isVertical;
    selfFrame_ = QRectF(0, 0, width(), height());
    update();
}

void LoomWireSubViewBase::setBackgroundWithOneImage(const QString& name, bool isVertical) {
    leftImg_ = QImage();
    rightImg_ = QImage();
    centerImg_ = SkinImage::named(name, devicePixelRatioF());
    isVertical_ = isVertical;
    selfFrame_ = QRectF(0, 0, width(), height());
    update();
}

void LoomWireSubViewBase::setIsBottom(bool bottom) {
    isBottom_ = bottom;
    update();
}

void LoomWireSubViewBase::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF target = Flip::rect(selfFrame_, height());
    if (isBottom_) {
        SkinImage::drawThreePartImage(painter, target, leftImg_, centerImg_, rightImg_, isVertical_);
    } else {
        SkinImage::drawThreePartImage(painter, target, centerImg_, centerImg_, centerImg_, isVertical_);
    }
}
