// The resolution window's slider: an upright bar of fixed size (5 x 84, whatever the control's
// size) and the "resolution_handle" image as its knob, one point right of and seven below where
// the plain slider puts its handle. No tick marks. The resolution window takes it in place of
// its plain slider when the application is composed.
//
// Threads: the main thread.
#pragma once

#include <QImage>

#include "widgets/MTTabelView.h"

class ResolutionSliderCell : public ResolutionSlider {
    Q_OBJECT
public:
    explicit ResolutionSliderCell(QWidget* parent = nullptr);

    // The bar drawn inside `rect`: x + 6, y, 5 wide, 84 high.
    static QRectF barRect(const QRectF& rect);
    // The knob's rectangle: the plain slider's handle rectangle moved by (+1, +7), with the size
    // of the knob image.
    QRectF knobRect() const;
    static QRectF rectOfTickMarkAtIndex(int) { return {}; }

    void drawBarInside(QPainter& painter, const QRectF& rect) const;
    void drawKnob(QPainter& painter) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage knob_;
};
