#include "screenshare/PTLRotateWindowController.h"

#include <QPainter>

PTLRotateWindowController& PTLRotateWindowController::sharedInstance() {
    static PTLRotateWindowController* instance = new PTLRotateWindowController;
    return *instance;
}

PTLRotateWindowController::PTLRotateWindowController()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setObjectName(QStringLiteral("PTLRotateWindow"));
    connect(&anim_, &QVariantAnimation::finished, this, [this] {
        switch (step_) {
        case 0:
            if (afterFadeIn_) {
                afterFadeIn_();
            }
            animateRotateAndFrame();
            break;
        case 1:
            if (afterTurn_) {
                afterTurn_();
            }
            animateFadeOut();
            break;
        default:
            closeWindow();
            break;
        }
    });
}

void PTLRotateWindowController::startWithImage(const QImage& image, double angle, const QRect& from, const QRect& to,
                                               std::function<void()> afterFadeIn, std::function<void()> afterTurn,
                                               std::function<void()> done) {
    anim_.stop();
    image_ = image;
    targetAngle_ = angle;
    from_ = from;
    target_ = to;
    afterFadeIn_ = std::move(afterFadeIn);
    afterTurn_ = std::move(afterTurn);
    done_ = std::move(done);
    running_ = true;
    angle_ = 0;
    // The window covers both frames, so the turning snapshot never leaves it; it is not kept
    // on the screen, as the animation may pass over its edges.
    setGeometry(from.united(to).adjusted(-from.height(), -from.height(), from.height(), from.height()));
    show();
    raise();
    animateFadeIn();
}

void PTLRotateWindowController::animateFadeIn() {
    step_ = 0;
    QObject::disconnect(valueConnection_);
    anim_.setStartValue(0.0);
    anim_.setEndValue(1.0);
    anim_.setDuration(int(100 * scale_));
    valueConnection_ = connect(&anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        opacity_ = v.toDouble();
        update();
    });
    anim_.start();
}

void PTLRotateWindowController::animateRotateAndFrame() {
    step_ = 1;
    QObject::disconnect(valueConnection_);
    anim_.setStartValue(0.0);
    anim_.setEndValue(1.0);
    anim_.setDuration(int(400 * scale_));
    anim_.setEasingCurve(QEasingCurve::InQuad);
    valueConnection_ = connect(&anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        const double t = v.toDouble();
        angle_ = targetAngle_ * t;
        update();
    });
    anim_.start();
}

void PTLRotateWindowController::animateFadeOut() {
    step_ = 2;
    QObject::disconnect(valueConnection_);
    anim_.setEasingCurve(QEasingCurve::Linear);
    anim_.setStartValue(1.0);
    anim_.setEndValue(0.0);
    anim_.setDuration(int(250 * scale_));
    valueConnection_ = connect(&anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        opacity_ = v.toDouble();
        update();
    });
    anim_.start();
}

void PTLRotateWindowController::closeWindow() {
    image_ = QImage();
    hide();
    running_ = false;
    auto done = std::move(done_);
    afterFadeIn_ = nullptr;
    afterTurn_ = nullptr;
    if (done) {
        done();
    }
}

void PTLRotateWindowController::paintEvent(QPaintEvent*) {
    if (image_.isNull()) {
        return;
    }
    QPainter p(this);
    p.setOpacity(opacity_);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The snapshot's centre travels from the start frame's centre to the target's.
    const double t = targetAngle_ != 0 ? angle_ / targetAngle_ : 0;
    const QPointF c0 = QRectF(from_).center() - QPointF(geometry().topLeft());
    const QPointF c1 = QRectF(target_).center() - QPointF(geometry().topLeft());
    p.translate(c0 + (c1 - c0) * t);
    // The design turns counter-clockwise for positive angles (y up); Qt turns clockwise.
    p.rotate(-angle_);
    p.drawImage(QRectF(-from_.width() / 2.0, -from_.height() / 2.0, from_.width(), from_.height()), image_);
}
