#include "screenshare/PTLDisplayInfo.h"

#include "foundation/VynDeskLogger.h"

PTLDisplayInfo& PTLDisplayInfo::sharedInstance() {
    static PTLDisplayInfo instance;
    return instance;
}

void PTLDisplayInfo::setResulationWidthHeight(int width, int height) {
    std::lock_guard lock(mutex_);
    width_ = width;
    height_ = height;
}

int PTLDisplayInfo::getWidth() const {
    std::lock_guard lock(mutex_);
    return width_;
}

int PTLDisplayInfo::getHeight() const {
    std::lock_guard lock(mutex_);
    return height_;
}

void PTLDisplayInfo::setLastMousePoint(QPointF ratios) {
    std::lock_guard lock(mutex_);
    lastPoint_ = ratios;
}

QPointF PTLDisplayInfo::getLastMousePoint() const {
    std::lock_guard lock(mutex_);
    VYN_LOG("[Point] Last point was sent to Device {%d,%d}", int(lastPoint_.x() * width_),
            int(lastPoint_.y() * height_));
    return lastPoint_;
}
