#include "widgets/MTTabelView.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionSlider>

#include "foundation/VynDeskLogger.h"
#include "widgets/ButtonCell.h"
#include "widgets/SkinImage.h"
#include "widgets/WidgetsServices.h"

namespace {

QColor rgb(int r, int g, int b) {
    return QColor::fromRgbF(r / 255.0, g / 255.0, b / 255.0);
}

}  // namespace

// --- MTTabelView ---------------------------------------------------------------------------

MTTabelView::MTTabelView(QWidget* parent) : QTableView(parent) {
    setSelectionMode(QAbstractItemView::NoSelection);
    setMouseTracking(true);
    setItemDelegate(new MTTextFieldCellDelegate(this));
}

void MTTabelView::store(QPointF& target, const QPointF& point) {
    if (!mouseInCellRect_.contains(point)) {
        target = point;
        viewport()->update();
    }
}

void MTTabelView::mouseMoveEvent(QMouseEvent* event) {
    store(mouseOverPoint_, event->position());
    QTableView::mouseMoveEvent(event);
}

void MTTabelView::leaveEvent(QEvent* event) {
    store(mouseOverPoint_, viewport()->mapFromGlobal(QCursor::pos()));
    QTableView::leaveEvent(event);
}

void MTTabelView::mousePressEvent(QMouseEvent* event) {
    store(mouseDownPoint_, event->position());
    VYN_LOG("mouse down");
    event->accept();  // not passed on: the table never selects rows itself
}

void MTTabelView::mouseDoubleClickEvent(QMouseEvent* event) {
    mousePressEvent(event);
}

void MTTabelView::mouseReleaseEvent(QMouseEvent* event) {
    store(mouseUpPoint_, event->position());
    const QModelIndex index = indexAt(event->position().toPoint());
    clickedColumn_ = index.isValid() ? index.column() : -1;
    if (index.isValid() && extendedDelegate_) {
        extendedDelegate_->tableViewDidClickedRow(this, index.row());
    }
    event->accept();
}

MTTextFieldCellDelegate::MTTextFieldCellDelegate(MTTabelView* table)
    : QStyledItemDelegate(table), table_(table) {}

void MTTextFieldCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    MTTextFieldCell cell;
    cell.drawInteriorWithFrame(*painter, QRectF(option.rect), index.data(Qt::DisplayRole).toString(),
                               table_->getMouseOverPoint(), table_->getMouseDownPoint(),
                               table_->getMouseUpPoint());
}

// --- CustomTableView -----------------------------------------------------------------------

CustomTableView::CustomTableView(QWidget* parent) : QTableView(parent) {
    setSelectionMode(QAbstractItemView::NoSelection);
    setMouseTracking(true);
}

void CustomTableView::enterEvent(QEnterEvent* event) {
    mouseOverView_ = true;
    lastOverRow_ = -1;
    QTableView::enterEvent(event);
}

void CustomTableView::leaveEvent(QEvent* event) {
    mouseOverView_ = false;
    viewport()->update();
    QTableView::leaveEvent(event);
}

void CustomTableView::mouseMoveEvent(QMouseEvent* event) {
    mouseOverRow_ = rowAt(int(event->position().y()));
    if (mouseOverRow_ != lastOverRow_) {
        lastOverRow_ = mouseOverRow_;
        lastOverColumn_ = mouseOverColumn_;
        ++hoverRepaints_;
        viewport()->update();
    }
    event->accept();
}

void CustomTableView::mousePressEvent(QMouseEvent* event) {
    WidgetsServices::instance().checkMouseLocalToCloseMoreDrop();
    const int row = rowAt(int(event->position().y()));
    if (row >= 0 && delegate_) {
        delegate_->tableViewShouldSelectRow(this, row);
    }
    event->accept();
}

void CustomTableView::mouseDoubleClickEvent(QMouseEvent* event) {
    mousePressEvent(event);
}

void CustomTableView::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}

// --- cells ---------------------------------------------------------------------------------

QRectF CustomCell::imageRectForBounds(const QRectF& b) {
    return QRectF(b.x() + 5, b.y() + 5, 21, 21);
}

QRectF CustomCell::titleRectForBounds(const QRectF& b, double titleHeight) {
    return QRectF(b.x() + 31, b.y() + 5, b.width() - (b.x() + 31), titleHeight);
}

void CustomCell::draw(QPainter& painter, const QRectF& frame, const QString& title) const {
    if (!isEven) {
        painter.fillRect(frame, rgb(223, 232, 240));
    }
    if (isRollOver) {
        painter.fillRect(frame, rgb(201, 234, 250));
    }
    const QRectF imageRect = imageRectForBounds(frame);
    if (!image.isNull()) {
        painter.drawImage(imageRect, image);
    } else {
        painter.fillRect(imageRect, QColor(Qt::gray));
    }
    if (!title.isEmpty()) {
        const QFont font = ButtonCell::systemFont(13);
        const QRectF rect = titleRectForBounds(frame, ButtonCell::measure(title, font).height());
        ButtonCell::drawText(painter, rect, title, font, Qt::black, Qt::AlignLeft | Qt::AlignTop, true);
    }
}

void TLImageViewCell::draw(QPainter& painter, const QRectF& frame, const QImage& image) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    // Corner radii of 20 on a 36-point square are limited to half the side: a circle.
    const QRectF square(frame.topLeft(), QSizeF(36, 36));
    clip.addRoundedRect(square, 18, 18);
    painter.setClipPath(clip);
    if (!image.isNull()) {
        painter.drawImage(square, image);
    }
    painter.restore();
}

// --- slider --------------------------------------------------------------------------------

LoomWireSliderViewBase::LoomWireSliderViewBase(Qt::Orientation orientation, QWidget* parent)
    : QSlider(orientation, parent) {}

QRectF LoomWireSliderViewBase::barRect() const {
    return QRectF(rect());
}

QRectF LoomWireSliderViewBase::knobRect() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return QRectF(style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this));
}

void LoomWireSliderViewBase::paintEvent(QPaintEvent*) {
    // The whole bar is redrawn as the knob moves.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF R = barRect();
    const QRectF K = knobRect();
    const QColor blue = rgb(91, 190, 251);
    const QColor grey = rgb(183, 183, 183);
    auto strip = [&](const QRectF& r, const QColor& colour) {
        if (r.width() <= 0 || r.height() <= 0) {
            return;
        }
        QPainterPath path;
        path.addRoundedRect(r, 3.5, 3.5);
        painter.fillPath(path, colour);
    };
    if (orientation() == Qt::Vertical) {
        const double kh = K.height();
        const double top = R.y() + 0.4 * kh;
        const double x = K.x() + K.width() / 2 - 2;
        strip(QRectF(x, top, 4, R.height() - 0.6 * kh), blue);
        // From the top to the knob's centre: grey above the knob, blue below it.
        strip(QRectF(x, top, 4, K.y() + kh / 2 - top), grey);
    } else {
        // Mirrors the vertical rule: blue up to the knob's centre, grey after it.
        const double kw = K.width();
        const double left = R.x() + 0.4 * kw;
        const double y = R.y() + R.height() / 2 - 2;
        strip(QRectF(left, y, R.width() - 0.8 * kw, 4), grey);
        strip(QRectF(left, y, K.x() + kw / 2 - left, 4), blue);
    }
    QStyleOptionSlider option;
    initStyleOption(&option);
    option.subControls = QStyle::SC_SliderHandle;
    style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);
}

// --- decoration views ----------------------------------------------------------------------

ArrowView::ArrowView(const QString& imageName, QWidget* parent) : QWidget(parent), imageName_(imageName) {}

void ArrowView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QImage image = SkinImage::named(imageName_, devicePixelRatioF());
    frame_ = QRectF(0, 0, SkinImage::pointSize(image).width(), height());
    SkinImage::drawThreePartImage(painter, frame_, {}, image, {}, false);
}

FilledView::FilledView(const QColor& colour, QWidget* parent) : QWidget(parent), colour_(colour) {}

void FilledView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), colour_);
}

void ColorChangeView::setBgColor(const QColor& colour) {
    bgColor_ = colour;
    update();
}

void ColorChangeView::paintEvent(QPaintEvent*) {
    if (bgColor_) {
        QPainter painter(this);
        painter.fillRect(rect(), *bgColor_);
    }
}

void QTMovieViewCustom::mousePressEvent(QMouseEvent* event) {
    event->accept();
}

void QTMovieViewCustom::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}

void TLTitleViewBar::moveWindowByDragWithDeltaPointOriginalWindowFrame(const QPoint& delta,
                                                                       const QRect& originalWindowFrame) {
    window()->move(originalWindowFrame.topLeft() + delta);
}

QPointF TLTitleViewBar::findDeltaPointWithPreviousePoint(const QPointF& previous, const QPointF& next) {
    return next - previous;
}

void TLTitleViewBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    dragging_ = true;
    start_ = event->globalPosition();
    startFrame_ = window()->frameGeometry();
    event->accept();
}

void TLTitleViewBar::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) {
        return;
    }
    // Always from where the press began, so coalesced moves lose nothing.
    const QPointF delta = findDeltaPointWithPreviousePoint(start_, event->globalPosition());
    moveWindowByDragWithDeltaPointOriginalWindowFrame(delta.toPoint(), startFrame_);
}

void TLTitleViewBar::mouseReleaseEvent(QMouseEvent* event) {
    dragging_ = false;
    event->accept();
}
