// The geometry of keyboard and mouse sharing. Each desktop display is a `KMSActualScreen`; once
// the phone's display size is known, each display gets two `KMSVirtualScreen`s standing for the
// phone, one against its left edge and one against its right edge, with the display's height and
// the phone's aspect ratio. The pointer engine asks them where a pointer pushed past a display
// edge enters the phone, and where it comes back.
//
// Coordinates: display and virtual-screen frames are global desktop coordinates with the origin
// at the top left and y growing downward (Qt's screen geometry); positions inside a virtual screen
// are phone pixels from the top left of the phone's screen.
//
// Threads: the main thread (the pointer engine's).
#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <memory>

class KMSActualScreen;

// The one conversion between a rectangle measured from the bottom left of a reference height
// (y growing upward) and the same rectangle from the top left (y growing downward). It is its
// own inverse.
QRectF kmsFlippedRect(const QRectF& rect, qreal referenceHeight);

class KMSVirtualScreen {
public:
    enum RelativePosition : int { Left = 0, Right = 1 };

    KMSVirtualScreen(const std::shared_ptr<const KMSActualScreen>& actualScreen, QSizeF virtualScreenSize,
                     int relativePosition);

    int relativePosition() const { return relativePosition_; }
    std::shared_ptr<const KMSActualScreen> actualScreen() const { return actualScreen_.lock(); }
    QSizeF virtualScreenSize() const { return size_; }
    QRectF frame() const { return frame_; }

    // Places the frame against the display's current frame.
    void recalculate();
    // The one-point-wide strip of the virtual screen that touches its display.
    QRectF boundaryRect() const;
    // The position clamped into the phone's pixels: [0, W-1] x [0, H-1].
    QPointF insidePoint(QPointF point) const;
    // The display a virtual-screen position `point` has left the phone for over the inner edge,
    // and where on it (`location`, written only when given); null while the pointer stays.
    std::shared_ptr<const KMSActualScreen> actualScreenForPoint(QPointF point, QPointF* location) const;
    QString relativePositionString() const;
    QString description() const;

private:
    std::weak_ptr<const KMSActualScreen> actualScreen_;
    QRectF actualFrame_;
    QString actualName_;
    QSizeF size_;
    int relativePosition_;
    QRectF frame_;
};

class KMSActualScreen : public std::enable_shared_from_this<KMSActualScreen> {
public:
    // `name` tells displays apart (the screen's name); `frame` is its global top-left frame.
    static std::shared_ptr<KMSActualScreen> create(const QString& name, QRectF frame);

    QString name() const { return name_; }
    QRectF frame() const { return frame_; }
    // A display whose geometry changed keeps its object; its virtual screens follow.
    void setFrame(QRectF frame);
    QSizeF virtualScreenSize() const { return virtualScreenSize_; }
    void setVirtualScreenSize(QSizeF size);
    const std::shared_ptr<KMSVirtualScreen>& leftVirtualScreen() const { return left_; }
    const std::shared_ptr<KMSVirtualScreen>& rightVirtualScreen() const { return right_; }

    void recalculate();
    // x in [left, right), y in (top, bottom]: the top row belongs to the display above.
    bool containsLocation(QPointF location) const;
    // The virtual screen a position `location` pushed past this display's left or right edge
    // enters, and its entry point in phone pixels (written only when given); null otherwise.
    std::shared_ptr<KMSVirtualScreen> virtualScreenForLocation(QPointF location, QPointF* entry) const;
    QString description() const;

private:
    KMSActualScreen(const QString& name, QRectF frame) : name_(name), frame_(frame) {}
    void placeVirtualScreen(std::shared_ptr<KMSVirtualScreen>& slot, int position);

    QString name_;
    QRectF frame_;
    QSizeF virtualScreenSize_{0, 0};
    std::shared_ptr<KMSVirtualScreen> left_;
    std::shared_ptr<KMSVirtualScreen> right_;
};

QString kmsRectText(const QRectF& rect);
