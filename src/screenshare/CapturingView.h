// The white border that flashes over the mirror when a screenshot is taken: its line grows by
// one point per tick (0.025 s) up to 11 points, then the flash ends ("STOP_ANIMATE") and the
// view draws nothing.
//
// Threads: the main thread only.
#pragma once

#include <QTimer>
#include <QWidget>

class CapturingView : public QWidget {
    Q_OBJECT
public:
    explicit CapturingView(QWidget* parent = nullptr);
    // Starts a flash over `frame` of `parent`, on top of its other children; the view deletes
    // itself once the flash has ended.
    static CapturingView* flashOver(QWidget* parent, const QRect& frame);

    void animation();
    void updateTime();
    bool isClicked() const { return isClicked_; }
    void setIsClicked(bool on) { isClicked_ = on; }
    int lineWidth() const { return lineWidth_; }
    QTimer& timer() { return time_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int lineWidth_ = 0;
    QTimer time_;
    bool isClicked_ = false;
};
