#include "widgets/MTCheckBox.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "foundation/VynDeskLogger.h"
#include "widgets/SkinImage.h"
#include "widgets/WidgetsServices.h"

// --- check box -----------------------------------------------------------------------------

void MTCheckBoxCell::setChecked(bool checked) {
    checked_ = checked;
    setCheckBoxImage();
}

void MTCheckBoxCell::setButtonState(int state) {
    buttonState_ = state;
    setCheckBoxImage();
}

QString MTCheckBoxCell::checkBoxImageSet() const {
    static const char* const kWords[] = {"", "over", "press", "dis"};
    return buttonState_ >= 0 && buttonState_ <= 3 ? QString::fromLatin1(kWords[buttonState_]) : QString();
}

QString MTCheckBoxCell::checkBoxImageName() const {
    if (buttonState_ < 0 || buttonState_ > 3) {
        return {};
    }
    // The pressed box shows the value it is about to take.
    const bool shownOn = buttonState_ == 2 ? !checked_ : checked_;
    return QStringLiteral("setting_check_button_%1%2%3")
        .arg(shownOn ? "on" : "off", buttonState_ == 0 ? "" : "_", checkBoxImageSet());
}

void MTCheckBoxCell::setCheckBoxImage() {
    const QString name = checkBoxImageName();
    setImage(name.isEmpty() ? QImage()
                            : SkinImage::named(name, controlView() ? controlView()->devicePixelRatioF() : 1));
}

QStringList MTCheckBoxCell::allImageNames() {
    QStringList names;
    MTCheckBoxCell cell;
    for (bool checked : {false, true}) {
        for (int state = 0; state <= 3; ++state) {
            cell.checked_ = checked;
            cell.buttonState_ = state;
            names << cell.checkBoxImageName();
        }
    }
    return names;
}

MTCheckBox::MTCheckBox(QWidget* parent) : QAbstractButton(parent) {
    cell_.setControlView(this);
    cell_.setCheckBoxImage();
}

QSize MTCheckBox::sizeHint() const {
    return QSize(20 + int(ButtonCell::measure(text(), ButtonCell::systemFont(13)).width()), 18);
}

void MTCheckBox::setChecked(bool checked) {
    checked_ = checked;
    cell_.setChecked(checked);
    if (delegate_) {
        delegate_->checkBoxDidClick(checked);
    }
    update();
}

void MTCheckBox::setCheckBoxState(int state) {
    checkBoxState_ = state;
    cell_.setButtonState(state);
    update();
}

bool MTCheckBox::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            // The platform's own tracking runs until the release; the box acts then.
            tracking_ = static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
            return true;
        case QEvent::MouseButtonRelease:
            if (tracking_) {
                tracking_ = false;
                if (isEnabled()) {
                    setCheckBoxState(2);
                    setChecked(!checked_);
                }
            }
            return true;
        case QEvent::MouseMove:
            return true;
        case QEvent::Enter:
            setCheckBoxState(1);
            return true;
        case QEvent::Leave:
            setCheckBoxState(0);
            return true;
        default:
            return QAbstractButton::event(event);
    }
}

void MTCheckBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    cell_.setTitle(text());
    cell_.drawWithFrame(painter, QRectF(rect()));
}

// --- radio cells and matrix ----------------------------------------------------------------

MTRadioButtonCell::MTRadioButtonCell() {
    setRadioButtonState(0);
}

std::pair<QString, QString> MTRadioButtonCell::radioImageSetWithState(int state) {
    switch (state) {
        case 0:
            return {QStringLiteral("radio_off"), QStringLiteral("radio_on")};
        case 1:
            return {QStringLiteral("radio_off_over"), QStringLiteral("radio_on_over")};
        case 2:
            return {QStringLiteral("radio_off_dis"), QStringLiteral("radio_on_dis")};
        default:
            return {};
    }
}

void MTRadioButtonCell::setRadioButtonState(int state) {
    radioButtonState_ = state;
    const auto [off, on] = radioImageSetWithState(state);
    const qreal ratio = controlView() ? controlView()->devicePixelRatioF() : 1.0;
    setImage(off.isEmpty() ? QImage() : SkinImage::named(off, ratio));
    setAlternateImage(on.isEmpty() ? QImage() : SkinImage::named(on, ratio));
}

void STRadioButtonCell::setSettingRadioState(bool on) {
    radioState_ = on;
    if (QWidget* view = controlView()) {
        view->repaint();  // drawn at once, not at the next display cycle
    }
}

QString STRadioButtonCell::getImageName() const {
    return radioState_ ? QStringLiteral("setting_radio_on.png") : QStringLiteral("setting_radio_off.png");
}

void STRadioButtonCell::drawInteriorWithFrame(QPainter& painter, const QRectF& frame) {
    drawImage(painter, QRectF(0, 0, 16, 16), imageFor(painter, getImageName()));
    if (!radioTitle_.isEmpty()) {
        const QFont font = systemFont(12);
        const QSizeF size = measure(radioTitle_, font);
        drawText(painter,
                 QRectF(25, std::floor(frame.y() + frame.height() / 2 - size.height() / 2 - 3), size.width(),
                        size.height()),
                 radioTitle_, font, Qt::black, Qt::AlignLeft | Qt::AlignTop, false);
    }
    setControlToolTip(radioTitle_);
}

STRadioButton::STRadioButton(QWidget* parent) : QAbstractButton(parent) {
    cell_.setControlView(this);
}

void STRadioButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (cell_.radioTitle().isEmpty()) {
        cell_.setRadioTitle(text());
    }
    cell_.drawInteriorWithFrame(painter, QRectF(rect()));
}

MTMatrix::MTMatrix(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setAutoFillBackground(false);
}

void MTMatrix::addRow(const QString& title) {
    auto cell = std::make_unique<MTRadioButtonCell>();
    cell->setControlView(this);
    cell->setTitle(title);
    cell->setRadioButtonState(isEnabled() ? 0 : 2);
    cells_.push_back(std::move(cell));
    if (selected_ < 0) {
        selectCellAtRow(0);
    }
    updateGeometry();
    update();
}

MTRadioButtonCell* MTMatrix::cellAtRow(int row) const {
    return row >= 0 && row < rowCount() ? cells_[size_t(row)].get() : nullptr;
}

QRect MTMatrix::cellFrame(int row) const {
    return QRect(0, row * kRowHeight, width(), kRowHeight);
}

void MTMatrix::selectCellAtRow(int row) {
    if (row < 0 || row >= rowCount()) {
        return;
    }
    selected_ = row;
    for (int r = 0; r < rowCount(); ++r) {
        cells_[size_t(r)]->setHighlightedOn(r == row);
    }
    update();
}

QSize MTMatrix::sizeHint() const {
    return QSize(160, kRowHeight * std::max(1, rowCount()));
}

int MTMatrix::rowAt(const QPointF& position) const {
    if (position.x() < 0 || position.x() >= width() || position.y() < 0) {
        return -1;
    }
    const int row = int(position.y()) / kRowHeight;
    return row < rowCount() ? row : -1;
}

void MTMatrix::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        for (auto& cell : cells_) {
            cell->setRadioButtonState(isEnabled() ? 0 : 2);
        }
        update();
    }
    QWidget::changeEvent(event);
}

bool MTMatrix::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            if (!isEnabled()) {
                return true;
            }
            const int row = rowAt(static_cast<QMouseEvent*>(event)->position());
            if (row >= 0) {
                selectCellAtRow(row);
                emit action(row);
                cells_[size_t(row)]->setRadioButtonState(1);
                update();
            }
            return true;
        }
        case QEvent::MouseMove: {
            // Hover looks for the first two rows only, as their own tracking areas.
            const int row = rowAt(static_cast<QMouseEvent*>(event)->position());
            const int tracked = row == 0 || row == 1 ? row : -1;
            if (tracked != hoverRow_) {
                if (hoverRow_ >= 0 && isEnabled()) {
                    cells_[size_t(hoverRow_)]->setRadioButtonState(0);
                }
                if (tracked >= 0 && isEnabled()) {
                    cells_[size_t(tracked)]->setRadioButtonState(1);
                }
                hoverRow_ = tracked;
                update();
            }
            return true;
        }
        case QEvent::Leave:
            if (hoverRow_ >= 0 && isEnabled()) {
                cells_[size_t(hoverRow_)]->setRadioButtonState(0);
            }
            hoverRow_ = -1;
            update();
            return true;
        default:
            return QWidget::event(event);
    }
}

void MTMatrix::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    for (int row = 0; row < rowCount(); ++row) {
        cells_[size_t(row)]->drawInteriorWithFrame(painter, QRectF(cellFrame(row)));
    }
}

// --- switch --------------------------------------------------------------------------------

MTSwitch::MTSwitch(QWidget* parent) : QAbstractButton(parent) {}

void MTSwitch::setIsWiFi(bool wifi) {
    isWiFi_ = wifi;
    x_ = wifi ? width() - 13.0 : 13.0;
}

void MTSwitch::refreshStateToWiFi(bool wifi) {
    setIsWiFi(wifi);
    update();
}

bool MTSwitch::isTimePassedToSwitchMode() {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (toggledTime_ && toggledTime_->msecsTo(now) < 1000) {
        return false;
    }
    toggledTime_ = now;
    return true;
}

QString MTSwitch::knobImageName() const {
    return isEnabled() ? QStringLiteral("switch_on") : QStringLiteral("switch_off");
}

void MTSwitch::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        isDisabled_ = !isEnabled();
        update();
    }
    QAbstractButton::changeEvent(event);
}

void MTSwitch::mouseDown(double p) {
    VYN_LOG("Mouse Downed");
    if (isDisabled_) {
        VYN_LOG("Disabled return");
        return;
    }
    VYN_LOG("isWifi is %d, location.x is %f", int(isWiFi_), p);
    const double w = width();
    if (isWiFi_) {
        if (p >= 0 && p < w / 2) {
            refreshStateToWiFi(false);
        } else if (p >= w - 26 && p <= w) {
            isDraggingMode_ = true;
            VYN_LOG("Start Dragging");
        }
    } else {
        if (p >= w / 2 && p < w) {
            refreshStateToWiFi(true);
        } else if (p >= 0 && p <= 26) {
            isDraggingMode_ = true;
            VYN_LOG("Start Dragging");
        }
    }
}

void MTSwitch::mouseDragged(double p) {
    if (isDisabled_) {
        return;
    }
    toggledTime_.reset();
    if (isDraggingMode_) {
        const double knob = std::clamp(p, 13.0, std::max(13.0, width() - 13.0));
        if (knob != x_) {
            x_ = knob;
            update();
        }
    }
}

void MTSwitch::mouseUp(double p) {
    if (isDisabled_) {
        VYN_LOG("mouseUp returned");
        return;
    }
    if (isDraggingMode_) {
        isDraggingMode_ = false;
        refreshStateToWiFi(p >= width() / 2.0);
    }
}

bool MTSwitch::event(QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            mouseDown(static_cast<QMouseEvent*>(event)->position().x());
            return true;
        case QEvent::MouseMove:
            if (static_cast<QMouseEvent*>(event)->buttons() & Qt::LeftButton) {
                mouseDragged(static_cast<QMouseEvent*>(event)->position().x());
            }
            return true;
        case QEvent::MouseButtonRelease:
            mouseUp(static_cast<QMouseEvent*>(event)->position().x());
            return true;
        default:
            return QAbstractButton::event(event);
    }
}

void MTSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const qreal ratio = devicePixelRatioF();
    // The track: the button's own image, or the kit's switch track.
    const QImage track = SkinImage::named("switch_bg", ratio);
    ButtonCell::drawImage(painter, QRectF(rect()), track);
    const QImage knob = SkinImage::named(knobImageName(), ratio);
    const QSizeF size = SkinImage::pointSize(knob);
    const double left = x_ == 0 ? 0 : x_ - 13;
    ButtonCell::drawImage(painter, QRectF(left, 0, size.width(), size.height()), knob,
                          QPainter::CompositionMode_SourceAtop);
}

void SelectCheckBoxView::mouseReleaseEvent(QMouseEvent* event) {
    WidgetsServices::instance().postNotification(QStringLiteral("CLICKCHECKBOX"));
    emit clickCheckBox();
    event->accept();
}
