// The phone-screen window's geometry as plain functions: the video rectangle, the default and
// restored frames, screen changes, the overflow move, the quick-input origin, the tips layout and
// the skin ratios.
//
// These functions measure as the window's design does, with the origin at the bottom left and y
// growing upwards (screens in one global space whose y = 0 is the bottom of the primary screen).
// Qt measures from the top left; `flip` converts a rectangle between the two, given the height
// of what it lies in (the view, or the primary screen for global rectangles). It is the one place
// where the conversion happens.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <functional>
#include <vector>

namespace ptlgeom {

// Bottom-left <-> top-left: the same formula both ways.
QRectF flip(const QRectF& r, double containerHeight);
QPointF flip(const QPointF& p, double containerHeight);

// The largest 16:9 rectangle centred in a W x H view (bottom-left coordinates).
QRectF videoRect(double W, double H);

// Minimum window size for a screen whose visible width is `visibleWidth`.
QSizeF minimumSize(double visibleWidth);

// The default frame on a visible frame: content 0.8 of the width or height at 16:9, centred;
// the frame's height adds the title bar.
QRectF defaultFrame(const QRectF& visible, double titlebarHeight);
// The default content size alone (W, H).
QSizeF defaultContentSize(const QRectF& visible);

// The user interface ratio the phone is told: window width over visible width, percent.
double uiRatio(double frameWidth, double visibleWidth);

// A screen change: what to do with the window.
struct ScreenChange {
    bool resized = false;  // the frame was reset to the default size
    QRectF frame;          // the window's frame afterwards
    QSizeF minSize;        // the new minimum size
};
// `frame` the window's frame, `screen` its screen's frame, `visible` that screen's visible
// frame. The right and top edges are tested against the visible frame's own edges, so a display
// offset from the origin is judged correctly.
ScreenChange screenChanged(const QRectF& frame, const QRectF& screen, const QRectF& visible,
                           double titlebarHeight);

// After leaving full screen: the frame moved down so its top is 1 below the menu bar.
QRectF afterFullScreenExit(const QRectF& frame, double screenHeight, double menuBarHeight);

// The move that brings a frame back onto the screen holding its centre; `screenAt` answers
// the visible frame of that screen (the last screen's when none holds it).
QPointF overflowDelta(const QRectF& frame, const QRectF& screenVisible, double viewRatio, bool landscape);
// A frame limited to the visible height (keeping its aspect) and moved onto its screen.
QRectF properFrame(QRectF frame, const QRectF& recentVisible,
                   const std::function<QRectF(const QPointF&)>& screenVisibleAt, double viewRatio,
                   bool landscape);

// Where the quick input window opens beside the window: `view` the skin view in screen
// coordinates, `quick` the quick window's size, `screenWidth` the width of its screen's frame.
QPointF quickInputOrigin(const QRectF& view, const QSizeF& quick, double screenWidth, bool landscape);

// `frame` moved the least that puts it inside `visible` (both in one coordinate system, either
// origin). A frame larger than `visible` keeps its size and lines up with the left and top
// (top-left origin) edges, where a window's title bar and close button are.
QRectF keepInside(const QRectF& frame, const QRectF& visible);

// Ratios of the skin view to its design size; a zero design size gives 1 (never a division by 0).
struct SkinRatios {
    double widthRatio = 1, heightRatio = 1, ratio = 1;
    double left = 0, right = 0, top = 0, bottom = 0;  // margin ratios
};
SkinRatios skinRatios(const QSizeF& viewSize, const QSizeF& initSize, double skinSizeRatio);
// The connecting overlay's drawing rectangle (bottom-left, in the view).
QRectF connectingDrawRect(double W, double H, bool rotated, const SkinRatios& r);

// The tips overlay: frames of its parts in the overlay's own coordinates (bottom-left).
struct TipFrames {
    QRectF image, icon, title, content, step, close;
    double titleFont = 16, contentFont = 13, stepFont = 14;
};
TipFrames tipFrames(const QRectF& B, const QRectF& T, double r, bool landscape);

// The toolbar layout with a margin: frames in a box of `box` size (design 63 x 233).
struct ToolbarFrames {
    QRectF capture, captureLine, rotate, rotateLine, pin, pinLine, mode;
};
ToolbarFrames toolbarFrames(const QSizeF& box, bool withMargin);

}  // namespace ptlgeom
