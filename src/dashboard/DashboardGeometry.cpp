#include "dashboard/DashboardGeometry.h"

#include <algorithm>
#include <cmath>

namespace DashboardGeometry {

int resizeAreaWithPoint(const QPoint& point, const QSize& viewSize, const QRect& titleRect,
                        const QRect& iconRect) {
    // The grips span the card's width inside its 8-point shadow margin.
    const QRect top(8, 0, 344, 4);
    const QRect bottom(8, viewSize.height() - 18, 344, 10);
    if (top.contains(point)) {
        return 1;
    }
    if (bottom.contains(point)) {
        return 0;
    }
    if (titleRect.contains(point)) {
        return 2;
    }
    if (iconRect.contains(point)) {
        return 3;
    }
    return -1;
}

QRect frameWithResizeArea(int area, const QRect& frame, const QPoint& delta, int minHeight) {
    QRect out = frame;
    if (area == 0) {
        // The bottom edge follows the pointer; the top stays.
        out.setHeight(std::max(minHeight, frame.height() + delta.y()));
    } else if (area == 1) {
        // The top edge follows the pointer; the bottom stays, also when the minimum stops it.
        const int h = frame.height() - delta.y();
        if (minHeight > h) {
            out.setTop(frame.bottom() + 1 - minHeight);
            out.setHeight(minHeight);
        } else {
            out.setTop(frame.top() + delta.y());
            out.setHeight(h);
        }
    }
    return out;
}

bool areaMovesWindow(int area) {
    return area == 2 || area == -1;
}

void SizeBook::change(int delta) {
    height_ += delta;
    minSize_ += delta;
}

void SizeBook::addOwnSubView(double viewHeight) {
    change(static_cast<int>(std::trunc(viewHeight)));
}

void SizeBook::removeOwnSubView(double viewHeight) {
    change(-static_cast<int>(std::trunc(viewHeight)));
}

void SizeBook::resizeMusicViewWhenRemoveDragDrop(double viewHeight) {
    change(static_cast<int>(std::trunc(viewHeight - 100)));
}

void SizeBook::resizeDragDropSubView(double viewHeight) {
    if (!isShowDragDropView_) {
        change(static_cast<int>(std::trunc(viewHeight - 20)));
        isShowDragDropView_ = true;
    } else {
        change(static_cast<int>(std::trunc(viewHeight - 110)));
        isShowDragDropView_ = false;
    }
}

void SizeBook::updateSubView(double oldHeight, double newHeight) {
    change(static_cast<int>(std::trunc(newHeight - oldHeight)));
}

QRect restoredDashboardFrame(const QRect& saved, const QRect& current, bool openedMusic) {
    if (saved.isEmpty()) {
        return current;
    }
    QRect out = current;
    const int savedHeight = saved.height() - (openedMusic ? 100 : 0);
    if (savedHeight > current.height()) {
        out.setSize(QSize(saved.width(), savedHeight));
    }
    return out;
}

int loomWireModeState(int loomWireMode, int usbConnectedStatus, bool startAtLogIn, bool launchFromApplication,
                      bool ptlWindowVisible) {
    if (loomWireMode == 1 && usbConnectedStatus == 1) {
        if (!startAtLogIn && !launchFromApplication) {
            return ptlWindowVisible ? 1 : 0;
        }
        return 1;
    }
    if (loomWireMode == 2) {
        return 2;
    }
    return -1;
}

}  // namespace DashboardGeometry
