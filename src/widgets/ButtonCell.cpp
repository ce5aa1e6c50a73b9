#include "widgets/ButtonCell.h"

#include <QFontMetricsF>
#include <QPaintDevice>

#include "widgets/SkinImage.h"

std::optional<QColor> ButtonCell::titleColor() const {
    if (title_.isEmpty()) {
        return QColor(Qt::black);
    }
    return titleColor_;
}

void ButtonCell::drawWithFrame(QPainter& painter, const QRectF& frame) {
    drawBezelWithFrame(painter, frame);
    drawInteriorWithFrame(painter, frame);
}

void ButtonCell::drawInteriorWithFrame(QPainter& painter, const QRectF& frame) {
    QRectF textRect = frame;
    const QImage& shown = on_ && !alternateImage_.isNull() ? alternateImage_ : image_;
    if (!shown.isNull()) {
        const QSizeF size = SkinImage::pointSize(shown);
        drawImage(
            painter,
            QRectF(frame.x(), frame.y() + (frame.height() - size.height()) / 2, size.width(), size.height()),
            shown);
        textRect.setLeft(frame.x() + size.width() + 4);
    }
    if (!title_.isEmpty()) {
        const QColor colour = isEnabled() ? titleColor().value_or(QColor(Qt::black)) : QColor(Qt::gray);
        drawText(painter, textRect, title_, systemFont(13), colour,
                 shown.isNull() ? Qt::AlignCenter : (Qt::AlignLeft | Qt::AlignVCenter), true);
    }
}

void ButtonCell::setControlToolTip(const QString& text) {
    if (controlView_) {
        controlView_->QWidget::setToolTip(text);
    }
}

void ButtonCell::setControlCursor(Qt::CursorShape shape) {
    if (controlView_ && controlView_->cursor().shape() != shape) {
        controlView_->setCursor(shape);
    }
}

QFont ButtonCell::systemFont(int size, bool bold) {
    QFont font;
    font.setPixelSize(size);
    font.setBold(bold);
    return font;
}

QSizeF ButtonCell::measure(const QString& text, const QFont& font) {
    return QFontMetricsF(font).size(Qt::TextSingleLine, text);
}

QImage ButtonCell::imageFor(QPainter& painter, const QString& name) {
    if (name.isEmpty()) {
        return {};
    }
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    return SkinImage::named(name, ratio);
}

void ButtonCell::drawImage(QPainter& painter, const QRectF& rect, const QImage& image,
                           QPainter::CompositionMode mode) {
    if (image.isNull() || rect.isEmpty()) {
        return;
    }
    painter.save();
    painter.setCompositionMode(mode);
    painter.setOpacity(1.0);
    painter.drawImage(rect, image);
    painter.restore();
}

void ButtonCell::drawText(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font,
                          const QColor& colour, Qt::Alignment alignment, bool elide) {
    if (text.isEmpty()) {
        return;
    }
    painter.save();
    painter.setFont(font);
    painter.setPen(colour);
    const QString shown = elide ? QFontMetricsF(font).elidedText(text, Qt::ElideRight, rect.width()) : text;
    painter.drawText(rect, int(alignment) | Qt::TextSingleLine, shown);
    painter.restore();
}
