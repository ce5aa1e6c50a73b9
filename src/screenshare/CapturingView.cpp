#include "screenshare/CapturingView.h"

#include <QPainter>

#include "foundation/NotificationCenter.h"
#include "screenshare/PTLWindowNotifications.h"

CapturingView::CapturingView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    time_.setInterval(25);
    connect(&time_, &QTimer::timeout, this, &CapturingView::updateTime);
}

CapturingView* CapturingView::flashOver(QWidget* parent, const QRect& frame) {
    auto* flash = new CapturingView(parent);
    flash->setGeometry(frame);
    flash->setIsClicked(true);
    flash->animation();
    flash->show();
    flash->raise();
    connect(&flash->timer(), &QTimer::timeout, flash, [flash] {
        if (!flash->isClicked()) {
            flash->deleteLater();  // the flash has ended
        }
    });
    return flash;
}

void CapturingView::animation() {
    time_.start();
    lineWidth_ = 0;
    update();
}

void CapturingView::updateTime() {
    if (lineWidth_ >= 11) {
        time_.stop();
        isClicked_ = false;
        NotificationCenter::defaultCenter().post(PTLNote::STOP_ANIMATE);
    }
    ++lineWidth_;
    update();
}

void CapturingView::paintEvent(QPaintEvent*) {
    if (!isClicked_ || lineWidth_ <= 0) {
        return;
    }
    QPainter p(this);
    QPen pen(Qt::white);
    pen.setWidth(lineWidth_);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    // The stroke is centred on the outline, so half of it lies inside the view.
    p.drawRect(rect());
}
