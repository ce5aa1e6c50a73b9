// The full-screen mode's geometry and the skin's side-menu geometry as plain functions.
//
// Like PTLWindowGeometry.h these measure with the origin at the bottom left and y upwards, in the
// full-screen window's coordinates (its lower-left corner at (0, 0)) or, for screen frames, in
// bottom-left screen coordinates. Callers convert with `ptlgeom::flip` once, where a widget is
// placed.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <array>
#include <vector>

namespace fullgeom {

// Width kept free at the right edge for the side buttons.
inline constexpr double kSideColumn = 70.0;

// The frame of the container that takes the lent views, for a W x H display, the video view's
// width-to-height ratio `mRatio` as the phone's portrait picture has it, the degree (0 upright,
// 1 turned a quarter) and whether the side column is hidden. Nothing is rounded.
QRectF fitRect(double W, double H, double mRatio, int degree, bool columnHidden);

// The frame the lent views get inside a container of size `r` (container coordinates): one point
// in from every edge. In degree 1 the turned views keep the container's shape here; the turn is
// drawn by the views themselves.
QRectF innerFrame(const QSizeF& r);

// The black bars drawn round the container frame `c` on a V x Hv background for display size
// (W, H): each reaches one point into the container so no seam shows.
std::vector<QRectF> barRects(const QRectF& c, double V, double W, double H, double mRatio, int degree,
                             bool rotating);

// The snapshot window of a rotation: its frame on the screen frame M and the crop of the
// snapshot (the full-screen window's coordinates), for the degree being left and the fit `r` in
// that degree.
struct SnapshotFrames {
    QRectF window;
    QRectF crop;
};
SnapshotFrames snapshotFrames(const QRectF& M, double mRatio, int oldDegree, const QRectF& r);

// The snapshot window's frame at the end of a rotation into `newDegree`.
QRectF targetFrame(const QRectF& M, int newDegree);

// The side column's button origins (window coordinates) on a W x H display.
struct ColumnOrigins {
    double x = 0;
    QPointF returnSize, rotate, capture, sideBySide, sendUrl, hotspot, hide, back, home, menu;
};
ColumnOrigins columnOrigins(double W, double H, bool supportsSideBySide);

}  // namespace fullgeom

// The skin's side menu (minimise, maximise, close), its tool-bar button and the test for a point
// on one of the skin's buttons, where the skin's images put them. Nothing in the window's own
// layout uses these yet.
namespace sidemenu {

struct Ratios {
    double wr = 1, hr = 1, s = 1;  // width ratio, height ratio, skin size ratio
};

QSizeF findSideButtonSize(const Ratios& k);
float findSpaceX(const Ratios& k);
float findSpaceY(const Ratios& k);

// The container's frame and rotation (degrees) for the video view's frame `v`.
struct ContainerFrame {
    QRectF frame;
    double rotation = 0;
};
ContainerFrame sideMenuContainerFrame(const Ratios& k, const QRectF& v, bool rotated);

// The three buttons' frames inside the container: minimise, maximise, close.
std::array<QRectF, 3> sideMenuButtonFrames(const Ratios& k);

// The skin's "LCD" edges, read while `left` is 0 (a skin whose "left" is 0 is read every time).
struct LcdEdges {
    int left = 0;
    int top = 0;
    int reads = 0;
};
void cacheLcdEdges(LcdEdges& edges, int profileLeft, int profileTop);

// The tool-bar button's frame on a W x H view.
QRectF toolbarButtonFrame(const Ratios& k, const LcdEdges& lcd, double W, double H, bool rotated);

// The frames `pointInBottomButtons` tests (view coordinates), in order.
struct BottomButtons {
    bool hasHardwareKeys = false;
    QRectF menu, home, back;
    QPointF containerOrigin;
    std::array<QRectF, 3> sideButtons;  // minimise, maximise, close inside the container
    QRectF toolBar;
};
bool pointInBottomButtons(const BottomButtons& b, const Ratios& k, const QPointF& p, bool rotated);

}  // namespace sidemenu
