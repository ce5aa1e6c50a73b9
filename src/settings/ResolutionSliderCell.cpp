#include "settings/ResolutionSliderCell.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionSlider>

#include "foundation/Bundle.h"

ResolutionSliderCell::ResolutionSliderCell(QWidget* parent)
    : ResolutionSlider(Qt::Vertical, parent),
      knob_(Bundle::mainBundleEx().imageNamed(QStringLiteral("resolution_handle"))) {
    setRange(1, 3);
    setTickPosition(QSlider::NoTicks);
}

QRectF ResolutionSliderCell::barRect(const QRectF& rect) {
    return {rect.x() + 6, rect.y(), 5, 84};
}

QRectF ResolutionSliderCell::knobRect() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect base = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    return {QPointF(base.x() + 1, base.y() + 7), QSizeF(knob_.deviceIndependentSize())};
}

void ResolutionSliderCell::drawBarInside(QPainter& painter, const QRectF& rect) const {
    QPainterPath path;
    path.addRoundedRect(barRect(rect), 4.5, 4.5);
    painter.fillPath(path, QColor(0, 0, 0, 51));
}

void ResolutionSliderCell::drawKnob(QPainter& painter) const {
    painter.drawImage(knobRect(), knob_);
}

void ResolutionSliderCell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    drawBarInside(painter, QRectF(rect()));
    drawKnob(painter);
}
