// Tables that report clicks to their owners instead of selecting rows, the list and picture
// cells, the two-strip slider, and the small decoration views (arrows, lines, colour), the
// flipped and plain views, a movie view that ignores clicks, and a title bar that moves its
// window. Main thread only.
#pragma once

#include <QSlider>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QWidget>
#include <optional>

#include "widgets/TLTextView.h"

class MTTabelView;

class ExtendedTableViewDelegate {
public:
    virtual ~ExtendedTableViewDelegate() = default;
    // A click on a row was released over it.
    virtual void tableViewDidClickedRow(MTTabelView* table, int row) = 0;
};

// Rows are drawn by MTTextFieldCell from the table's last pointer points (over, down, up).
class MTTabelView : public QTableView {
    Q_OBJECT
public:
    explicit MTTabelView(QWidget* parent = nullptr);

    QPointF getMouseOverPoint() const { return mouseOverPoint_; }
    QPointF getMouseDownPoint() const { return mouseDownPoint_; }
    QPointF getMouseUpPoint() const { return mouseUpPoint_; }
    // Points inside this rectangle are not stored (empty at first).
    void setMouseInCellRect(const QRectF& rect) { mouseInCellRect_ = rect; }
    ExtendedTableViewDelegate* extendedDelegate() const { return extendedDelegate_; }
    void setExtendedDelegate(ExtendedTableViewDelegate* delegate) { extendedDelegate_ = delegate; }
    // The column under the last reported release (-1 when none).
    int clickedColumn() const { return clickedColumn_; }

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Stores `point` into `target` unless it lies in the exclusion rectangle; repaints.
    void store(QPointF& target, const QPointF& point);

    QPointF mouseOverPoint_{-1, -1};
    QPointF mouseDownPoint_{-1, -1};
    QPointF mouseUpPoint_{-1, -1};
    QRectF mouseInCellRect_;
    ExtendedTableViewDelegate* extendedDelegate_ = nullptr;
    int clickedColumn_ = -1;
};

// The item painter of MTTabelView: one MTTextFieldCell per cell.
class MTTextFieldCellDelegate : public QStyledItemDelegate {
public:
    explicit MTTextFieldCellDelegate(MTTabelView* table);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

private:
    MTTabelView* table_;
};

class CustomTableView;
class CustomTableViewDelegate {
public:
    virtual ~CustomTableViewDelegate() = default;
    // Treated as the click on `row`; the answer is not used.
    virtual bool tableViewShouldSelectRow(CustomTableView* table, int row) = 0;
};

// Hover-row tracking; clicks go to the delegate, the table never selects by itself.
class CustomTableView : public QTableView {
    Q_OBJECT
public:
    explicit CustomTableView(QWidget* parent = nullptr);

    bool mouseOverView() const { return mouseOverView_; }
    void setMouseOverView(bool over) { mouseOverView_ = over; }
    qint64 mouseOverRow() const { return mouseOverRow_; }
    void setMouseOverRow(qint64 row) { mouseOverRow_ = row; }
    qint64 lastOverRow() const { return lastOverRow_; }
    void setCustomDelegate(CustomTableViewDelegate* delegate) { delegate_ = delegate; }
    // How often a hover change asked for a repaint.
    int hoverRepaints() const { return hoverRepaints_; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool mouseOverView_ = false;
    qint64 mouseOverRow_ = -1;
    qint64 mouseOverColumn_ = 0;
    qint64 lastOverRow_ = -1;
    qint64 lastOverColumn_ = 0;
    int hoverRepaints_ = 0;
    CustomTableViewDelegate* delegate_ = nullptr;
};

// A list cell with an icon and a text.
class CustomCell {
public:
    bool isEven = false;
    bool isRollOver = false;
    QImage image;

    static QRectF imageRectForBounds(const QRectF& bounds);
    static QRectF titleRectForBounds(const QRectF& bounds, double titleHeight);
    void draw(QPainter& painter, const QRectF& frame, const QString& title) const;
};

// A round picture: the image clipped to a 36-point circle at the cell's origin.
struct TLImageViewCell {
    static void draw(QPainter& painter, const QRectF& frame, const QImage& image);
};

// Holds a state for subclasses that choose their image by it.
class GTImageCell {
public:
    virtual ~GTImageCell() = default;
    int imageState() const { return imageState_; }
    void setImageState(int state) { imageState_ = state; }
    virtual void setup() {}

private:
    int imageState_ = 0;
};

// The volume slider: the bar as two rounded strips, blue and grey, split at the knob.
class LoomWireSliderViewBase : public QSlider {
    Q_OBJECT
public:
    explicit LoomWireSliderViewBase(Qt::Orientation orientation, QWidget* parent = nullptr);
    void setKnobThicknessSize(int size) { knobSize_ = size; }
    // The bar and knob rectangles the drawing uses.
    QRectF barRect() const;
    QRectF knobRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int knobSize_ = 0;
};

// The resolution window's slider: a standard slider.
class ResolutionSlider : public QSlider {
    Q_OBJECT
public:
    using QSlider::QSlider;
};

// The bubble popup's arrows: one image stretched to the view's height.
class ArrowView : public QWidget {
    Q_OBJECT
public:
    ArrowView(const QString& imageName, QWidget* parent);
    QRectF lastFrame() const { return frame_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString imageName_;
    QRectF frame_;
};

class RightArrowView : public ArrowView {
    Q_OBJECT
public:
    explicit RightArrowView(QWidget* parent = nullptr) : ArrowView("bubble_popup_bg_07", parent) {}
};
class LeftArrowView : public ArrowView {
    Q_OBJECT
public:
    explicit LeftArrowView(QWidget* parent = nullptr) : ArrowView("bubble_popup_bg_06", parent) {}
};
class BottomArrowView : public ArrowView {
    Q_OBJECT
public:
    explicit BottomArrowView(QWidget* parent = nullptr) : ArrowView("bubble_popup_bg_10", parent) {}
};

// One-colour separators.
class FilledView : public QWidget {
    Q_OBJECT
public:
    FilledView(const QColor& colour, QWidget* parent);
    QColor bgColor() const { return colour_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor colour_;
};

class ItemLineView : public FilledView {
    Q_OBJECT
public:
    explicit ItemLineView(QWidget* parent = nullptr) : FilledView(QColor(200, 200, 200), parent) {}
};
class HorizontalLineView : public FilledView {
    Q_OBJECT
public:
    explicit HorizontalLineView(QWidget* parent = nullptr) : FilledView(QColor(200, 200, 200), parent) {}
};
class SeparatorView : public FilledView {
    Q_OBJECT
public:
    explicit SeparatorView(QWidget* parent = nullptr) : FilledView(QColor(250, 250, 250), parent) {}
};
class LineSeperatorView : public FilledView {
    Q_OBJECT
public:
    explicit LineSeperatorView(QWidget* parent = nullptr) : FilledView(QColor(Qt::gray), parent) {}
};

class ColorChangeView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    std::optional<QColor> bgColor() const { return bgColor_; }
    void setBgColor(const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QColor> bgColor_;
};

// Qt views are already measured from the top left; kept as the base of the guide list.
class FlippedView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    bool isFlipped() const { return true; }
};

class MTView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
};

// A movie view whose clicks neither start nor stop the movie.
class QTMovieViewCustom : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// A bar that moves its window while dragged, from where the press began.
class TLTitleViewBar : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    void moveWindowByDragWithDeltaPointOriginalWindowFrame(const QPoint& delta,
                                                           const QRect& originalWindowFrame);
    static QPointF findDeltaPointWithPreviousePoint(const QPointF& previous, const QPointF& next);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool dragging_ = false;
    QPointF start_;
    QRect startFrame_;
};
