// The dashboard window's size and pointer arithmetic, without pixels: the resize areas under the
// pointer, the frame a drag on an edge gives, the window height and minimum height as sub-views
// come and go below the dashboard, the frame restored on connection and the start mode.
//
// Coordinates are Qt's (y grows downwards): the top edge is y, the bottom edge y + height. A
// drag on the bottom edge keeps the top; a drag on the top edge keeps the bottom.
//
// Threads: any (plain values).
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace DashboardGeometry {
inline constexpr int kDashboardWidth = 360;
inline constexpr int kMinSizeOnConnection = 145;

// -1 nowhere, 0 bottom edge, 1 top edge, 2 title, 3 connection icon (tested in the order 1, 0,
// 2, 3). `titleRect` and `iconRect` are in the same view coordinates as `point`.
int resizeAreaWithPoint(const QPoint& point, const QSize& viewSize, const QRect& titleRect,
                        const QRect& iconRect);

// The frame after a drag of `delta` (screen pixels, y down) on `area`; never lower than
// `minHeight`. x and width never change.
QRect frameWithResizeArea(int area, const QRect& frame, const QPoint& delta, int minHeight);

// True when a press on `area` moves the window rather than resizing it.
bool areaMovesWindow(int area);

// The window height and minimum height as sub-views are added below the dashboard.
class SizeBook {
public:
    SizeBook(int windowHeight, int minSize) : height_(windowHeight), minSize_(minSize) {}

    void addOwnSubView(double viewHeight);
    void removeOwnSubView(double viewHeight);
    void resizeMusicViewWhenRemoveDragDrop(double viewHeight);
    // The drop zone's show/hide toggle: by its height less 20 from hidden, less 110 from shown.
    void resizeDragDropSubView(double viewHeight);
    void updateSubView(double oldHeight, double newHeight);

    int height() const { return height_; }
    // The height a drag or a frame change gave the window; the minimum stays.
    void setHeight(int h) { height_ = h; }
    int minSize() const { return minSize_; }
    bool isShowDragDropView() const { return isShowDragDropView_; }
    void setIsShowDragDropView(bool v) { isShowDragDropView_ = v; }

private:
    void change(int delta);
    int height_;
    int minSize_;
    bool isShowDragDropView_ = true;
};

// The dashboard frame restored on connection: the saved frame (lower by 100 when the music panel
// was open) replaces the current size when it is taller; the origin stays. An empty saved frame
// leaves `current` as it is.
QRect restoredDashboardFrame(const QRect& saved, const QRect& current, bool openedMusic);

// The main state the start mode asks for 2.0 s after the dashboard appears, or -1 for none.
int loomWireModeState(int loomWireMode, int usbConnectedStatus, bool startAtLogIn, bool launchFromApplication,
                      bool ptlWindowVisible);
}  // namespace DashboardGeometry
