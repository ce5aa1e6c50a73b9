// The resolution slider drawn into an image: the bar keeps its 5 x 84 size whatever the control's
// size, the knob is the "resolution_handle" image one point right of and seven below the plain
// slider's handle, and there are no tick marks.
#include <gtest/gtest.h>

#include <QPainter>
#include <QStyleOptionSlider>

#include "foundation/Bundle.h"
#include "settings/ResolutionSliderCell.h"
#include "support/TestSupport.h"

namespace {

inline const bool kWidgetsTestApp = tvtest::wantWidgets();

QImage render(ResolutionSliderCell& slider) {
    QImage image(slider.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    slider.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

bool isWhite(QRgb pixel) {
    return qRed(pixel) == 255 && qGreen(pixel) == 255 && qBlue(pixel) == 255;
}

TEST(ResolutionSliderTest, BarIsFiveByEightyFourWhateverTheSize) {
    ensureTestApp();
    for (const QSize size : {QSize(40, 120), QSize(60, 300)}) {
        SCOPED_TRACE(size.height());
        ResolutionSliderCell slider;
        slider.resize(size);
        const QImage image = render(slider);
        const QRectF bar = ResolutionSliderCell::barRect(QRectF(slider.rect()));
        EXPECT_EQ(bar, QRectF(6, 0, 5, 84));
        const QRectF knob = slider.knobRect();
        // Inside the bar, away from the knob and the rounded ends: black at 0.2 over white.
        for (int y = 10; y < 78; ++y) {
            if (y >= knob.top() - 1 && y <= knob.bottom() + 1) {
                continue;
            }
            const QRgb inside = image.pixel(8, y);
            EXPECT_NEAR(qRed(inside), 204, 2) << y;
            EXPECT_TRUE(isWhite(image.pixel(3, y))) << y;   // left of the bar
            EXPECT_TRUE(isWhite(image.pixel(13, y))) << y;  // right of the bar
        }
        // Below the bar's 84 points nothing is drawn (no ticks, no longer bar).
        for (int y = 86; y < size.height(); ++y) {
            if (y >= knob.top() - 1 && y <= knob.bottom() + 1) {
                continue;
            }
            EXPECT_TRUE(isWhite(image.pixel(8, y))) << y;
        }
        EXPECT_TRUE(ResolutionSliderCell::rectOfTickMarkAtIndex(1).isNull());
    }
}

TEST(ResolutionSliderTest, KnobIsTheHandleImageOffTheBaseHandle) {
    ensureTestApp();
    const QImage handle = Bundle::mainBundleEx().imageNamed(QStringLiteral("resolution_handle"));
    ASSERT_FALSE(handle.isNull());
    ResolutionSliderCell slider;
    slider.resize(40, 120);
    // The top and middle steps: at the bottom step the knob hangs partly below the control.
    for (int value : {3, 2}) {
        SCOPED_TRACE(value);
        slider.setValue(value);
        QStyleOptionSlider option;
        option.initFrom(&slider);
        option.orientation = Qt::Vertical;
        option.minimum = slider.minimum();
        option.maximum = slider.maximum();
        option.sliderPosition = value;
        option.sliderValue = value;
        option.upsideDown = true;
        const QRect base =
            slider.style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &slider);
        const QRectF knob = slider.knobRect();
        EXPECT_EQ(knob.topLeft(), QPointF(base.x() + 1, base.y() + 7));
        EXPECT_EQ(knob.size(), handle.deviceIndependentSize());
        // The knob's centre has the handle's colour (white disc), its ring the handle's blue.
        const QImage image = render(slider);
        const QPoint centre = knob.center().toPoint();
        EXPECT_TRUE(isWhite(image.pixel(centre)));
        const QRgb ring = image.pixel(centre.x(), int(knob.top()) + 1);
        EXPECT_GT(qBlue(ring), qRed(ring) + 40);
    }
}

}  // namespace
