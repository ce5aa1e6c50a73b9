// Skin-image backgrounds: a box from a nine-part skin ("<base>_01" .. "_08": corners and edges,
// a flat inner fill), a bar from a three-part skin or one stretched image, and the layer-backed
// drop box. The part rectangles are kept as the skins measure them, from the bottom left of the
// view (see ViewUtil.h's Flip), and flipped only when painting.
#pragma once

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <optional>

class LoomWireViewBase : public QWidget {
    Q_OBJECT
public:
    explicit LoomWireViewBase(QWidget* parent = nullptr);

    // Loads the eight parts of `base` and computes the part rectangles for the current size.
    void setBorderWithImageFileName(const QString& base);
    // Replaces the top row's three parts with "<base>_01" .. "_03"; the rectangles follow at the
    // next size change.
    void setHeaderImage(const QString& base);

    std::optional<QColor> backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(const QColor& colour);
    // What a view placed by an interface gets: grey 250.
    void awakeFromNib();

    // Part rectangles, bottom-left coordinates of the view.
    QRectF topFrame() const { return topFrame_; }
    QRectF leftFrame() const { return leftFrame_; }
    QRectF rightFrame() const { return rightFrame_; }
    QRectF botFrame() const { return botFrame_; }
    QRectF innerFrame() const { return innerFrame_; }

    // The controller put into the event chain between this view and its parent (not owned).
    void setViewController(QObject* controller) { viewController_ = controller; }
    QObject* viewController() const { return viewController_; }

    static QPointF findDeltaPointWithPreviousePoint(const QPointF& previous, const QPointF& next);

    // Computes the part rectangles of a nine-part skin for a view of `size`.
    struct Frames {
        QRectF top, left, right, bottom, inner;
    };
    static Frames framesFor(const QSizeF& size, const QImage (&parts)[8]);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // Paints the skin with `fill` as the inner colour (none: no fill).
    void paintSkin(QPainter& painter, const std::optional<QColor>& fill);
    void recomputeFrames();

    QImage parts_[8];  // top-left, top, top-right, left, right, bottom-left, bottom, bottom-right

private:
    QRectF topFrame_, leftFrame_, rightFrame_, botFrame_, innerFrame_;
    std::optional<QColor> backgroundColor_;
    QPointer<QObject> viewController_;
};

// A bar: start cap "_01", stretched centre "_02", end cap "_03" (or one image as the centre),
// drawn into the size the view had when the images were set.
class LoomWireSubViewBase : public QWidget {
    Q_OBJECT
public:
    // `inCode`: made in code (isBottom YES) rather than by an interface (NO).
    explicit LoomWireSubViewBase(QWidget* parent = nullptr, bool inCode = true);

    void setBackgroundWithImage(const QString& base, bool isVertical);
    void setBackgroundWithOneImage(const QString& name, bool isVertical);
    bool isBottom() const { return isBottom_; }
    void setIsBottom(bool bottom);
    QRectF selfFrame() const { return selfFrame_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage leftImg_, rightImg_, centerImg_;
    QRectF selfFrame_;
    bool isBottom_ = true;
    bool isVertical_ = false;
};

// The nine-part box of drop-down lists: fixed grey inner fill; its rectangles are computed only
// when the skin is set.
class DropBoxView : public LoomWireViewBase {
    Q_OBJECT
public:
    using LoomWireViewBase::LoomWireViewBase;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};
