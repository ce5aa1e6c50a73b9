#include "screenshare/NewToolBoxView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionSlider>

#include "foundation/Localized.h"
#include "foundation/Settings.h"
#include "screenshare/PTLWindowGeometry.h"
#include "widgets/SkinImage.h"

namespace {

QImage image(const QString& name, const QWidget* w) {
    return SkinImage::named(name, w ? w->devicePixelRatioF() : 1.0);
}

// A rectangle measured from the bottom left of a container `height` high, as a widget frame.
QRect placed(const QRectF& bottomLeft, double height) {
    return ptlgeom::flip(bottomLeft, height).toRect();
}

}  // namespace

// ---- an item ----

ItemToolBoxView::ItemToolBoxView(QWidget* parent) : QWidget(parent) {
    itemImageView_ = new QLabel(this);
    itemImageView_->setAttribute(Qt::WA_TransparentForMouseEvents);
    itemImageView_->setScaledContents(true);
    itemTextField_ = new QLabel(this);
    itemTextField_->setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_Hover);
}

QString ItemToolBoxView::imageNameFor(int type, bool selected, int state) {
    QString base;
    switch (type) {
        case AlwaysOnTop:
            base = selected ? QStringLiteral("popup_icon_top_disable_") : QStringLiteral("popup_icon_top_");
            break;
        case Rotate:
            base =
                selected ? QStringLiteral("popup_icon_rotate_land_") : QStringLiteral("popup_icon_rotate_");
            break;
        case WindowTransparency:
            base = QStringLiteral("popup_icon_opacity_");
            break;
        case Capture:
            base = QStringLiteral("popup_icon_capture_");
            break;
        case SideBySide:
            base = QStringLiteral("popup_icon_symmetric_screen_");
            break;
        default:
            return {};
    }
    switch (state) {
        case Normal:
        case Over:
            return base + QStringLiteral("nor");
        case Pressed:
            return base + QStringLiteral("press");
        case Selected:
            return base;
        case Disabled:
            return base + (type == Rotate ? QStringLiteral("disable") : QStringLiteral("nor"));
        default:
            return {};
    }
}

QColor ItemToolBoxView::backgroundColorFor(int state) {
    switch (state) {
        case Over:
            return QColor(213, 213, 213);
        case Pressed:
            return QColor(22, 107, 151);
        default:
            return QColor(250, 250, 250);
    }
}

QColor ItemToolBoxView::textColorFor(int state) {
    switch (state) {
        case Pressed:
        case Selected:
            return Qt::white;
        case Disabled:
            return QColor(128, 128, 128);
        default:
            return Qt::black;
    }
}

void ItemToolBoxView::setViewState(int state) {
    viewState_ = state;
    update();
}

void ItemToolBoxView::setIsSelected(bool on) {
    isSelected_ = on;
    update();
}

void ItemToolBoxView::updateState() {
    if (isDown_) {
        viewState_ = isMouseEnter_ ? Pressed : Normal;
    } else if (!isMouseEnter_) {
        viewState_ = Normal;
    } else {
        viewState_ = Over;
        if (delegate_) {
            delegate_->handleMouseEnteredEvent(this, toolBoxViewType_);
        }
    }
    update();
}

void ItemToolBoxView::mouseEntered() {
    if (viewState_ == Disabled) {
        return;
    }
    isMouseEnter_ = true;
    updateState();
}

void ItemToolBoxView::mouseExited() {
    if (viewState_ == Disabled) {
        return;
    }
    isMouseEnter_ = false;
    updateState();
}

void ItemToolBoxView::mouseDown() {
    if (viewState_ == Disabled) {
        return;
    }
    isDown_ = true;
    updateState();
}

void ItemToolBoxView::mouseUp(bool inside) {
    if (viewState_ == Disabled) {
        return;
    }
    isDown_ = false;
    // The pressed look ends with the release (no new "entered" for the pointer already inside).
    viewState_ = isMouseEnter_ ? Over : Normal;
    update();
    if (inside && isMouseEnter_ && delegate_) {
        delegate_->handleMouseUpEvent(this, toolBoxViewType_);
    }
}

void ItemToolBoxView::enterEvent(QEnterEvent*) {
    mouseEntered();
}

void ItemToolBoxView::leaveEvent(QEvent*) {
    mouseExited();
}

void ItemToolBoxView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        mouseDown();
    }
}

void ItemToolBoxView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        mouseUp(rect().contains(event->position().toPoint()));
    }
}

void ItemToolBoxView::paintEvent(QPaintEvent*) {
    setToolTip(viewState_ == Disabled ? QString() : itemTextField_->text());
    QPainter p(this);
    p.fillRect(rect(), backgroundColorFor(viewState_));
    QPalette pal = itemTextField_->palette();
    pal.setColor(QPalette::WindowText, textColorFor(viewState_));
    itemTextField_->setPalette(pal);
    itemImageView_->setPixmap(QPixmap::fromImage(image(imageName(), this)));
}

// ---- the tool box ----

NewToolBoxView::NewToolBoxView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("NewToolBoxView"));
    static const char* const kLabels[5] = {"TLK_SIDEMENU_PIN", "TLK_SIDEMENU_ROTATION",
                                           "TLK_SIDEMENU_WINDOW_TRANSPARENCY", "TLK_SIDEMENU_CAPTURE",
                                           "TLK_OPT_ENABLE_PRESENTATION_MODE"};
    for (int t = 0; t < 5; ++t) {
        auto* item = new ItemToolBoxView(this);
        item->setToolBoxViewType(t);
        item->itemTextField()->setText(localized(kLabels[t]));
        items_[size_t(t)] = item;
    }
    updateWhenResize();
}

void NewToolBoxView::setToolBoxViewDelegate(ToolBoxViewDelegate* delegate) {
    for (auto* item : items_) {
        item->setToolBoxViewDelegate(delegate);
    }
}

void NewToolBoxView::updateRatioWhenResize(double r) {
    ratio_ = r;
    if (r > 1.0) {
        ratio_ = 1.0;
        item_x_ = 3.0;
        item_w_ = 256;
    } else if (r > 0.75) {
        item_x_ = 3.5;
        item_w_ = 255;
    } else {
        item_x_ = 4.0;
        item_w_ = 254;
    }
}

void NewToolBoxView::updateWhenResize() {
    withSideBySide_ = true;
    layoutItems({172, 131, 89, 47, 6}, 19);
}

void NewToolBoxView::updateWhenResizeNotSupportSideBySide() {
    withSideBySide_ = false;
    layoutItems({132, 90, 48, 6, -1}, 17);
}

void NewToolBoxView::layoutItems(const std::array<double, 5>& ys, double labelHeight) {
    const double r = ratio_;
    const double bottomCap = SkinImage::pointSize(image(QStringLiteral("ptl_drop_bg_nor_04"), this)).height();
    const double H = (backgroundHeight() + bottomCap) * r;
    const double W = (item_w_ + 2 * item_x_) * r;
    resize(int(std::ceil(W)), int(std::ceil(H)));
    QFont font = this->font();
    font.setPixelSize(std::max(1, int(14 * r)));
    for (int t = 0; t < 5; ++t) {
        ItemToolBoxView* item = items_[size_t(t)];
        if (ys[size_t(t)] < 0) {
            item->hide();
            continue;
        }
        item->show();
        item->setGeometry(placed(QRectF(item_x_ * r, ys[size_t(t)] * r, item_w_ * r, 40 * r), height()));
        const double ih = item->height();
        item->itemImageView()->setGeometry(placed(QRectF(10 * r, 5 * r, 30 * r, 30 * r), ih));
        item->itemTextField()->setGeometry(placed(QRectF(48 * r, 13 * r, 177 * r, labelHeight * r), ih));
        item->itemTextField()->setFont(font);
    }
    update();
}

void NewToolBoxView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const double r = ratio_;
    const double h = backgroundHeight();
    const double H = height();
    SkinImage::drawThreePartImage(p, placed(QRectF(0, H - h * r + 1, width(), h * r), H),
                                  image(QStringLiteral("ptl_drop_bg_nor_01"), this),
                                  image(QStringLiteral("ptl_drop_bg_nor_02"), this),
                                  image(QStringLiteral("ptl_drop_bg_nor_03"), this), false);
    const QImage cap = image(QStringLiteral("ptl_drop_bg_nor_04"), this);
    SkinImage::drawThreePartImage(p, placed(QRectF(0, 0, width(), SkinImage::pointSize(cap).height() * r), H),
                                  cap, image(QStringLiteral("ptl_drop_bg_nor_05"), this),
                                  image(QStringLiteral("ptl_drop_bg_nor_06"), this), false);
}

// ---- the transparency drop-down ----

TransparencySliderView::TransparencySliderView(QWidget* parent) : QSlider(Qt::Vertical, parent) {}

void TransparencySliderView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const double s = s_;
    const QRectF c = rect();
    const double x = (c.width() - 13 * s) / 2 + 4 * s;
    const double span = std::max(1, maximum() - minimum());
    const double empty = 1.0 - (value() - minimum()) / span;
    const QRectF bar(x, 0, 4 * s, c.height());
    const QRectF top(bar.x(), bar.y(), bar.width(), empty * c.height());
    const QRectF rest(bar.x(), top.bottom(), bar.width(), bar.height() - top.height());
    SkinImage::drawThreePartImage(p, top, image(QStringLiteral("ptl_trans_bar_01"), this),
                                  image(QStringLiteral("ptl_trans_bar_02"), this),
                                  image(QStringLiteral("ptl_trans_bar_03"), this), true);
    SkinImage::drawThreePartImage(p, rest, image(QStringLiteral("ptl_trans_bar_fill_01"), this),
                                  image(QStringLiteral("ptl_trans_bar_fill_02"), this),
                                  image(QStringLiteral("ptl_trans_bar_fill_03"), this), true);
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    const QRect k = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
    const double side = 17 * s;
    p.drawImage(QRectF(k.x() + (k.width() - 14 * s) / 2, k.center().y() - side / 2, side, side),
                image(QStringLiteral("ptl_trans_bar_handle_nor"), this));
}

WinTransparencyView::WinTransparencyView(QWidget* target, Settings& settings, QWidget* parent)
    : QWidget(parent), target_(target), settings_(settings) {
    setObjectName(QStringLiteral("WinTransparencyView"));
    sliderView_ = new TransparencySliderView(this);
    percentTransparency_ = new QLabel(this);
    percentTransparency_->setAlignment(Qt::AlignCenter);
    percentTransparency_->setFrameStyle(QFrame::NoFrame);
    connect(sliderView_, &QSlider::valueChanged, this, &WinTransparencyView::updateSliderView);
}

void WinTransparencyView::placeControls(int value, bool moving) {
    const double s = s_;
    resize(int(std::ceil(30 * s)), int(std::ceil(96 * s)));
    const double V = width(), H = height();
    sliderView_->setScale(s);
    sliderView_->setGeometry(placed(QRectF(6 * s, 20 * s, 18 * s, 72 * s), H));
    sliderView_->setMinimum(15);
    sliderView_->setMaximum(100);
    sliderView_->setTracking(true);
    QFont font = percentTransparency_->font();
    const double size = value == 100 ? (moving ? 8 : 9) : 10;
    font.setPixelSize(std::max(1, int(size * s)));
    percentTransparency_->setFont(font);
    percentTransparency_->setText(QStringLiteral("%1%").arg(value));
    percentTransparency_->setGeometry(value == 100 ? placed(QRectF(0, 2 * s, V - 3 * s, 13 * s), H)
                                                   : placed(QRectF(2 * s, 2 * s, V - 5 * s, 13 * s), H));
}

void WinTransparencyView::initSliderView(double s) {
    s_ = s;
    const QString key = QStringLiteral("TRANSPARENCY_VALUE");
    const int value = settings_.contains(key) ? settings_.value(key).toInt() : 100;
    {
        const QSignalBlocker quiet(sliderView_);
        sliderView_->setMinimum(15);
        sliderView_->setMaximum(100);
        sliderView_->setValue(value);
    }
    placeControls(sliderView_->value(), false);
}

void WinTransparencyView::updateSliderView() {
    const int value = sliderView_->value();
    placeControls(value, true);
    if (target_) {
        target_->setWindowOpacity(value / 100.0);
    }
    settings_.setValue(QStringLiteral("TRANSPARENCY_VALUE"), QString::number(value));
}

void WinTransparencyView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    SkinImage::drawThreePartImage(p, QRectF(rect()), image(QStringLiteral("ptl_trans_drop_bg_nor_01"), this),
                                  image(QStringLiteral("ptl_trans_drop_bg_nor_02"), this),
                                  image(QStringLiteral("ptl_trans_drop_bg_nor_03"), this), false);
}
