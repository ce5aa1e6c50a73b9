// The rotation animation: a frameless window above the others shows a snapshot of the
// phone-screen window, fades it in (0.1 s), turns it by ±90 degrees while moving it to the
// target frame (0.4 s), and fades it out (0.25 s). The snapshot is painted with its angle and
// opacity (no compositor is needed). The steps follow each other through the animations' ends.
//
// Threads: the main thread only.
#pragma once

#include <QImage>
#include <QRect>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>

class PTLRotateWindowController : public QWidget {
    Q_OBJECT
public:
    static PTLRotateWindowController& sharedInstance();

    // `afterFadeIn` runs when the fade-in ends (the real window is hidden then); `afterTurn` when
    // the turn ends; `done` when the window has closed.
    void startWithImage(const QImage& image, double angle, const QRect& from, const QRect& to,
                        std::function<void()> afterFadeIn, std::function<void()> afterTurn,
                        std::function<void()> done);
    int animationStep() const { return step_; }
    bool running() const { return running_; }
    // Animation speed factor for tests (1 = the design's durations).
    void setDurationScale(double scale) { scale_ = scale; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    PTLRotateWindowController();
    void animateFadeIn();
    void animateRotateAndFrame();
    void animateFadeOut();
    void closeWindow();

    QImage image_;
    double targetAngle_ = 0;
    QRect from_, target_;
    double angle_ = 0;
    double opacity_ = 0;
    int step_ = 0;
    bool running_ = false;
    double scale_ = 1.0;
    QVariantAnimation anim_;
    QMetaObject::Connection valueConnection_;
    std::function<void()> afterFadeIn_, afterTurn_, done_;
};
