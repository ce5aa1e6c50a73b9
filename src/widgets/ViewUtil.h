// Window, screen and geometry helpers shared by the windows: frame comparisons, ratios, the one
// conversion between bottom-left (screen) and top-left (global, Qt) coordinates, centring, text
// measuring, the application menu's enabling by title and the busy states that block the mode
// and connection controls, the desktop's panel ("Dock") frame, and the dynamic font size of the
// phone window's pause view. Main thread only; no state.
#pragma once

#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QStringList>

class QScreen;
class QWidget;

// --- Coordinates ------------------------------------------------------------------------------
// Screen coordinates: origin at the bottom left of the primary screen, y upwards. Global (and
// Qt) coordinates: origin at the top left, y downwards. Everything that is specified in
// bottom-left numbers converts through these, and nothing else flips y.
namespace Flip {
// A rectangle measured from the bottom of a container of height `height` <-> from its top.
inline QRectF rect(const QRectF& r, double height) {
    return QRectF(r.x(), height - r.y() - r.height(), r.width(), r.height());
}
inline QPointF point(const QPointF& p, double height) {
    return QPointF(p.x(), height - p.y());
}
}  // namespace Flip

// Frame comparisons. Edges: left = x, right = x + w, top = y, bottom = y + h; "within 10" means
// an absolute difference strictly below 10.
bool NSRectIsEqual(const QRectF& a, const QRectF& b);
bool NSRectIsApproximatelyEqual(const QRectF& a, const QRectF& b);
bool NSRectIsLeftFrameMoved(const QRectF& a, const QRectF& b);
bool NSRectIsRightFrameMoved(const QRectF& a, const QRectF& b);
bool NSRectIsTopFrameMoved(const QRectF& a, const QRectF& b);
bool NSRectIsBottomFrameMoved(const QRectF& a, const QRectF& b);
bool NSRectIsLeftFrameApproximatelyMoved(const QRectF& a, const QRectF& b);
bool NSRectIsRightFrameApproximatelyMoved(const QRectF& a, const QRectF& b);
bool NSRectIsTopFrameApproximatelyMoved(const QRectF& a, const QRectF& b);
bool NSRectIsBottomFrameApproximatelyMoved(const QRectF& a, const QRectF& b);
bool NSRectIsTopLeftFrameApproximatelyMoved(const QRectF& a, const QRectF& b);
bool NSRectIsTopRightFrameApproximatelyMoved(const QRectF& a, const QRectF& b);
bool NSRectIsBottomLeftFrameApproximatelyMoved(const QRectF& a, const QRectF& b);
bool NSRectIsBottomRightFrameApproximatelyMoved(const QRectF& a, const QRectF& b);

// (point.x - x) / w and (point.y - y) / h; 0 for an empty width or height.
double NSXRatioInRect(const QPointF& point, const QRectF& rect);
double NSYRatioInRect(const QPointF& point, const QRectF& rect);

// (x, H - y) with H the primary screen's height (0 without a screen).
QPointF screenPointFromGlobalPoint(const QPointF& point);
// Origin screenPointFromGlobalPoint(x, y + h), size kept.
QRectF screenRectFromGlobalRect(const QRectF& rect);
// Each of x, y, w, h through single precision, rounded down.
QRectF floorRect(const QRectF& rect);

// Screen geometry in bottom-left coordinates: a screen's frame, and frames centred on a point.
namespace ScreenConversion {
QRectF convertedFrame(const QScreen* screen);
QRectF originToCenterFrame(const QPointF& centre, const QSizeF& size);
// A rectangle of `size` centred on a point 100 above the centre of the screen of the active
// window (the primary screen when none), in bottom-left screen coordinates.
QRectF centerFrame(const QSizeF& size);
}  // namespace ScreenConversion

class ViewUtil {
public:
    // The size of `string` in "Lucida Grande" (bold: "Lucida Grande Bold") at `size` points.
    static QSizeF findStringSize(const QString& string, float size, bool bold);
    // Sets the control's width to min(text width at its font size, maxWidth).
    static void resizeControlWidth(QWidget* control, const QString& string, double maxWidth, bool isBold);
    static QRectF moveWindowWithDeltaPoint(const QRectF& rect, const QPointF& delta);

    // Application-menu items by title (submenus of the top-level items, one level deep); then the
    // same titles and flag go to the status-bar menu through the application-menu controller.
    static void switchEnableMainmenuSpecialTitle(const QStringList* titles, bool isEnable);
    static void switchEnableMainmenuWithoutSpecialTitle(const QStringList* titles, bool isEnable);

    static void OnFileTransferworking(bool working);
    static void OnAlertPopupWorking(bool working);
    static void OnConnectionWorking(bool working);

    // The desktop panel's frame in global coordinates with a margin, or an empty rectangle: on
    // Linux the largest strip between a screen's geometry and its available geometry.
    static QRectF getDockFrame();
    static QRectF dockFrameFor(const QRect& screenGeometry, const QRect& availableGeometry);
    static bool pointIntercectsWithDock(const QPointF& point);
    static bool pointIntercectsDockFrame(const QPointF& point, const QRectF& dock);
};

class DynamicFontSizeGenerator {
public:
    static double getScaledValue(double value, double oldMin, double oldMax, double newMin, double newMax);
    // The pause-view font: weight on the 0..15 scale; the phone window's share of its screen.
    static QFont setDynamicFont(int weight, double minFontSize, double maxFontSize, double L, double R,
                                double coeff);
    // The size rule itself: window and screen widths in points, the screen's width in points and
    // millimetres for the density.
    static double dynamicFontSize(double windowWidth, double screenWidth, double screenPoints,
                                  double screenMillimetres, double minFontSize, double maxFontSize, double L,
                                  double R, double coeff);
};
