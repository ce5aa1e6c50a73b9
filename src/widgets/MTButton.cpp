#include "widgets/MTButton.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

#include "widgets/LoomWireMainWindow.h"
#include "widgets/SkinImage.h"

namespace {

// Numbers clicks: a press with a new time stamp is a new click, however many widgets and
// windows the same press is delivered to.
class ClickCounter : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) {
            const auto stamp = static_cast<QMouseEvent*>(event)->timestamp();
            if (!seen_ || stamp != lastStamp_) {
                seen_ = true;
                lastStamp_ = stamp;
                ++number_;
            }
        }
        return false;
    }
    int number() const { return number_; }

private:
    bool seen_ = false;
    quint64 lastStamp_ = 0;
    int number_ = 0;
};

ClickCounter* clickCounter() {
    static ClickCounter* counter = [] {
        auto* c = new ClickCounter;
        if (QCoreApplication* app = QCoreApplication::instance()) {
            c->setParent(app);
            app->installEventFilter(c);
        }
        return c;
    }();
    return counter;
}

QPointF positionOf(QEvent* event) {
    return static_cast<QMouseEvent*>(event)->position();
}

}  // namespace

int mouseEventNumber() {
    return clickCounter()->number();
}

// --- MTTrackingButton ----------------------------------------------------------------------

MTTrackingButton::MTTrackingButton(QWidget* parent) : QAbstractButton(parent) {
    setCell(std::make_unique<MTButtonCell>());
    clickCounter();
}

MTTrackingButton::~MTTrackingButton() = default;

void MTTrackingButton::setCell(std::unique_ptr<MTButtonCell> cell) {
    cell_ = std::move(cell);
    if (cell_) {
        cell_->setControlView(this);
        if (!isEnabled()) {
            cell_->setButtonState(MTButtonStateDisabled);
        }
    }
    update();
}

void MTTrackingButton::setEntered(bool entered) {
    entered_ = entered;
    updateButtonState();
}

void MTTrackingButton::setIsDown(bool down) {
    isDown_ = down;
    updateButtonState();
}

void MTTrackingButton::updateButtonState() {
    const int state =
        entered_ && isDown_ ? MTButtonStatePressed : (entered_ ? MTButtonStateOver : MTButtonStateNormal);
    if (cell_ && cell_->buttonState() == MTButtonStateDisabled) {
        return;  // a disabled control keeps its look until it is enabled again
    }
    buttonState_ = state;
    if (cell_) {
        cell_->setButtonState(state);
    }
    update();
}

void MTTrackingButton::setCellState(int state) {
    if (cell_) {
        cell_->setButtonState(state);
    }
    update();
}

QSize MTTrackingButton::sizeHint() const {
    return QSize(24, 24);
}

bool MTTrackingButton::event(QEvent* event) {
    // Pointer events are routed here whether or not the control is enabled: each handler
    // decides for itself, as the disabled rules differ between the controls.
    switch (event->type()) {
        case QEvent::Enter:
            onMouseEntered();
            return true;
        case QEvent::Leave:
            onMouseExited();
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                onMouseDown(positionOf(event));
                return true;
            }
            break;
        case QEvent::MouseMove:
            if (static_cast<QMouseEvent*>(event)->buttons() & Qt::LeftButton) {
                onMouseDragged(positionOf(event));
                return true;
            }
            break;
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                onMouseUp(positionOf(event));
                return true;
            }
            break;
        default:
            break;
    }
    return QAbstractButton::event(event);
}

void MTTrackingButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange && cell_) {
        cell_->setButtonState(isEnabled() ? MTButtonStateNormal : MTButtonStateDisabled);
        update();
    }
    QAbstractButton::changeEvent(event);
}

void MTTrackingButton::paintEvent(QPaintEvent*) {
    if (!cell_) {
        return;
    }
    QPainter painter(this);
    cell_->drawWithFrame(painter, QRectF(rect()));
}

void MTTrackingButton::onMouseEntered() {
    if (isEnabled() && cell_ && cell_->buttonState() != MTButtonStateSelected && !hoverBlocked()) {
        setEntered(true);
    }
}

void MTTrackingButton::onMouseExited() {
    if (rules_.exitClearsDown) {
        isDown_ = false;
    }
    if (isEnabled() && cell_ && cell_->buttonState() != MTButtonStateSelected) {
        setEntered(false);
    }
}

void MTTrackingButton::onMouseDown(const QPointF&) {
    if (isEnabled()) {
        setIsDown(true);
    }
}

void MTTrackingButton::onMouseDragged(const QPointF& position) {
    if (isDown_ && isEnabled() && cell_ && cell_->buttonState() != MTButtonStateSelected) {
        setEntered(QRectF(rect()).contains(position));
    }
}

void MTTrackingButton::onMouseUp(const QPointF& position) {
    if (!isEnabled()) {
        return;
    }
    const bool inside = QRectF(rect()).contains(position);
    if (isDown_) {
        setIsDown(false);
    }
    if (inside && (!rules_.actionNeedsEntered || entered_)) {
        sendAction();
    }
}

// --- MTButton ------------------------------------------------------------------------------

MTButton::MTButton(QWidget* parent) : MTTrackingButton(parent) {
    setRules({.exitClearsDown = true, .actionNeedsEntered = true});
}

void MTButton::setToolTip(const QString& text) {
    if (text == toolTip_) {
        QWidget::setToolTip(text);
    } else {
        toolTip_ = text;
    }
}

void MTButton::recordMouseUpEventNumber(int n) {
    if (n == eventNumber_ + 1) {
        shownMenu_ = true;
    } else {
        eventNumber_ = n;
        shownMenu_ = false;
    }
}

void MTButton::onMouseEntered() {
    if (isEnabled() && cell() && cell()->buttonState() != MTButtonStateSelected && !hoverBlocked()) {
        setToolTip(toolTip_);
        setEntered(true);
    }
}

void MTButton::onMouseExited() {
    if (isEnabled() && cell() && cell()->buttonState() != MTButtonStateSelected) {
        QWidget::setToolTip(QString());
    }
    MTTrackingButton::onMouseExited();
}

void MTButton::onMouseUp(const QPointF& position) {
    if (!isEnabled()) {
        return;
    }
    recordMouseUpEventNumber(mouseEventNumber());
    MTTrackingButton::onMouseUp(position);
}

bool MTButton::hoverBlocked() const {
    const auto* host = qobject_cast<const LoomWireMainWindow*>(window());
    return host && host->isDisable();
}

void MTButton::hideEvent(QHideEvent* event) {
    // Hidden, the pointer can no longer be over it.
    setEnteredQuietly(false);
    MTTrackingButton::hideEvent(event);
}

// --- the other tracking controls -----------------------------------------------------------

MTSettingButton::MTSettingButton(QWidget* parent) : MTTrackingButton(parent) {
    setRules({.exitClearsDown = true, .actionNeedsEntered = true});
}

MTButtonOnlyForTip::MTButtonOnlyForTip(QWidget* parent) : MTTrackingButton(parent) {
    setRules({.exitClearsDown = false, .actionNeedsEntered = false});
}

DownUpButton::DownUpButton(QWidget* parent) : MTTrackingButton(parent) {
    setCell(std::make_unique<DownUpButtonCell>());
    setRules({.exitClearsDown = false, .actionNeedsEntered = false});
}

bool DownUpButton::event(QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            emit downAction();
        }
    } else if (event->type() == QEvent::MouseButtonRelease) {
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            emit upAction();
        }
    }
    return MTTrackingButton::event(event);
}

// --- plain buttons -------------------------------------------------------------------------

void DashBoardButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    option.initFrom(this);
    option.text = text();
    option.icon = icon();
    option.iconSize = iconSize();
    if (isDown()) {
        option.state |= QStyle::State_Sunken;
    }
    painter.drawControl(QStyle::CE_PushButton, option);
}

void CustomButton::mousePressEvent(QMouseEvent* event) {
    isPress_ = true;
    update();
    event->accept();
}

void CustomButton::mouseReleaseEvent(QMouseEvent* event) {
    isPress_ = false;
    update();
    event->accept();
}

void CustomButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (isPress_) {
        const qreal ratio = devicePixelRatioF();
        SkinImage::drawThreePartImage(painter, QRectF(rect()), SkinImage::named("btn_bg_press_02.png", ratio),
                                      SkinImage::named("btn_bg_press_01.png", ratio),
                                      SkinImage::named("btn_bg_press_02.png", ratio), false);
    }
    ButtonCell::drawText(painter, QRectF(rect()), text(), ButtonCell::systemFont(13), Qt::black,
                         Qt::AlignCenter, true);
}
