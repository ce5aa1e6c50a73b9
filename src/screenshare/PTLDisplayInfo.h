// The phone display's size in pixels (0 until the main channel or the keyboard/mouse channel
// reports it) and the last pointer point sent to the phone, as ratios of the mirrored screen.
// One instance per process.
//
// Threads: any; the fields are read and written under the instance's lock.
#pragma once

#include <QPointF>
#include <mutex>

class PTLDisplayInfo {
public:
    static PTLDisplayInfo& sharedInstance();

    void setResulationWidthHeight(int width, int height);
    int getWidth() const;
    int getHeight() const;
    int width() const { return getWidth(); }
    int height() const { return getHeight(); }
    void setLastMousePoint(QPointF ratios);
    QPointF getLastMousePoint() const;

private:
    mutable std::mutex mutex_;
    int width_ = 0;
    int height_ = 0;
    QPointF lastPoint_;
};
