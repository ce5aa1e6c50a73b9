// The input surface over the mirrored screen: a transparent widget lying exactly over the video
// view that turns pointer, wheel and pinch input into notifications on the default centre, each
// pointer position given as ratios of the surface's size from the phone screen's top-left corner
// ("TLPTLMouseXRatioKey", "TLPTLMouseYRatioKey"). It never talks to the phone itself.
//
// When the mirror is shown turned a quarter (the picture's top-left corner at the surface's
// top-right), positions take the same turn, so the ratios stay the phone's.
//
// Threads: the main thread only.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>
#include <functional>

#include "foundation/NotificationCenter.h"

class QNativeGestureEvent;

class MouseCapturingView : public QWidget {
    Q_OBJECT
public:
    // What the surface reads of the skin view and the session.
    class Host {
    public:
        virtual ~Host() = default;
        virtual bool isShowTip() const { return false; }
        virtual bool mouseRightClickStatus() const { return false; }
        virtual void setMouseRightClickStatus(bool) {}
        // The mirror is shown turned a quarter.
        virtual bool turned() const { return false; }
        // The phone's stream type (2: the framed stream, whose wheel clicks have own names).
        virtual int ptlType() const { return 0; }
    };

    explicit MouseCapturingView(QWidget* parent = nullptr);
    ~MouseCapturingView() override;

    void setHost(Host* host) { host_ = host; }
    // Seconds since 1970; replaceable so tests can step the move throttle.
    void setClock(std::function<double()> clock) { clock_ = std::move(clock); }

    // Installs the pointer tracking: moves and leaving are reported only from now on.
    void startCapturingMouse();
    bool isCapturing() const { return capturing_; }

    // The ratios of a point in the surface's own (Qt, top-left) coordinates.
    QPointF mouseLocationRatio(const QPointF& p) const;
    static bool isMovingOutSideOfView(const QPointF& ratio);
    bool shouldSentMouseMove();
    static double get_pseudo_deltaY(double d, double r1, double r2) { return (d + r2) * (r1 / r2) - r1; }

    // Continuous scroll: deltas added to the sums, whole steps of 9 posted. Wheel clicks: one
    // notification per axis. Momentum events post nothing.
    void scrollWheel(int d1, int d2, bool continuous, bool momentum, const QPointF& ratio);
    // Pinch phases: 0 began, 1 changed, 2 ended.
    void magnify(int phase, double deltaZ, const QPointF& ratio);

    bool disableMode() const { return disableMode_; }
    void setDisableMode(bool on);
    bool bDragStart() const { return bDragStart_; }
    void setBDragStart(bool on) { bDragStart_ = on; }
    bool isStart() const { return isStart_; }
    void setIsStart(bool on) { isStart_ = on; }
    QString countItem() const { return countItem_; }
    int scrollDeltaXSum() const { return scrollDeltaXSum_; }
    int scrollDeltaYSum() const { return scrollDeltaYSum_; }
    const QImage& dragImage() const { return dragImage_; }

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void post(const QString& name, const QPointF& ratio);
    void postPlain(const QString& name, const QVariantMap& info = {});
    void leftDown(const QPointF& ratio);
    void leftUp(const QPointF& ratio);
    void rightDown(const QPointF& ratio);
    void rightUp(const QPointF& ratio);
    void sendEventRightMouseUp(const QPointF& ratio);
    void dragged(const QPointF& local, const QPointF& ratio);
    void clearQuickInput();
    bool filesOverMirror() const;  // G1
    void getNumberOfDragItem(const QString& count);
    void updateMouseCursor(int type, bool night);

    Host* host_ = nullptr;
    Host defaultHost_;
    std::function<double()> clock_;
    bool capturing_ = false;
    int scrollDeltaXSum_ = 0;
    int scrollDeltaYSum_ = 0;
    QImage dragImage_;
    bool bDragStart_ = false;
    bool disableMode_ = false;
    bool isTransfer_ = false;
    QString countItem_;
    bool isStart_ = false;
    double startTime_ = 0;
    bool isDragInView_ = false;
    bool isSentDragPull_ = false;
    double zoom_ = 0;
    NotificationObserverSet observers_;
};
