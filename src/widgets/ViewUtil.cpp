#include "widgets/ViewUtil.h"

#include <QAction>
#include <QApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QWidget>
#include <cmath>

#include "foundation/Localized.h"
#include "foundation/VynDeskLogger.h"
#include "widgets/MTButton.h"
#include "widgets/WidgetsServices.h"

namespace {

struct Edges {
    double left, right, top, bottom;
};

Edges edges(const QRectF& r) {
    return {r.x(), r.x() + r.width(), r.y(), r.y() + r.height()};
}

bool near(double a, double b) {
    return std::fabs(a - b) < 10.0;
}

// Exactly the edges in `moved` differ; every other edge is equal (exact) or within 10.
template <bool Exact>
bool onlyMoved(const QRectF& a, const QRectF& b, bool l, bool r, bool t, bool bo) {
    const Edges ea = edges(a);
    const Edges eb = edges(b);
    const double av[] = {ea.left, ea.right, ea.top, ea.bottom};
    const double bv[] = {eb.left, eb.right, eb.top, eb.bottom};
    const bool moved[] = {l, r, t, bo};
    for (int i = 0; i < 4; ++i) {
        if (moved[i]) {
            if (av[i] == bv[i]) {
                return false;
            }
        } else if (Exact ? av[i] != bv[i] : !near(av[i], bv[i])) {
            return false;
        }
    }
    return true;
}

double primaryHeight() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().height() : 0.0;
}

// Every item of every top-level submenu of the application menu.
template <typename F>
void forEachMenuItem(F&& f) {
    QMenuBar* bar = WidgetsServices::instance().mainMenu();
    if (!bar) {
        return;
    }
    for (QAction* top : bar->actions()) {
        if (QMenu* menu = top->menu()) {
            for (QAction* item : menu->actions()) {
                if (!item->isSeparator()) {
                    f(item);
                }
            }
        }
    }
}

void enableButton(QWidget* button, bool enable) {
    if (button) {
        button->setEnabled(enable);
    }
}

}  // namespace

bool NSRectIsEqual(const QRectF& a, const QRectF& b) {
    return a.x() == b.x() && a.y() == b.y() && a.width() == b.width() && a.height() == b.height();
}

bool NSRectIsApproximatelyEqual(const QRectF& a, const QRectF& b) {
    const Edges ea = edges(a);
    const Edges eb = edges(b);
    return near(ea.left, eb.left) && near(ea.right, eb.right) && near(ea.top, eb.top) &&
           near(ea.bottom, eb.bottom);
}

bool NSRectIsLeftFrameMoved(const QRectF& a, const QRectF& b) {
    return onlyMoved<true>(a, b, true, false, false, false);
}
bool NSRectIsRightFrameMoved(const QRectF& a, const QRectF& b) {
    return onlyMoved<true>(a, b, false, true, false, false);
}
bool NSRectIsTopFrameMoved(const QRectF& a, const QRectF& b) {
    return onlyMoved<true>(a, b, false, false, true, false);
}
bool NSRectIsBottomFrameMoved(const QRectF& a, const QRectF& b) {
    return onlyMoved<true>(a, b, false, false, false, true);
}
bool NSRectIsLeftFrameApproximatelyMoved(const QRectF& a, const QRectF& b) {
    return onlyMoved<false>(a, b, true, false, false, false);
}
bool NSRectIsRightFrameApproximatelyMoved(const QRectF& a, const QRectF& b) {
    return onlyMoved<false>(a, b, false, true, false, false);
}
bool NSRectIsTopFrameApproximatelyMoved(const QRectF& a, const QRectF& b) {
    return onlyMoved<false>(a, b, false, false, true, false);
}
bool NSRectIsBottomFrameApproximatelyMoved(const QRectF& a, const QRectF& b) {
    return onlyMoved<false>(a, b, false, false, false, true);
}
bool NSRectIsTopLeftFrameApproximatelyMoved(const QRectF& a, const QRectF& b) {
    return onlyMoved<false>(a, b, true, false, true, false);
}
bool NSRectIsTopRightFrameApproximatelyMoved(const QRectF& a, const QRectF& b) {
    return onlyMoved<false>(a, b, false, true, true, false);
}
bool NSRectIsBottomLeftFrameApproximatelyMoved(const QRectF& a, const QRectF& b) {
    return onlyMoved<false>(a, b, true, false, false, true);
}
bool NSRectIsBottomRightFrameApproximatelyMoved(const QRectF& a, const QRectF& b) {
    return onlyMoved<false>(a, b, false, true, false, true);
}

double NSXRatioInRect(const QPointF& point, const QRectF& rect) {
    return rect.width() == 0 ? 0.0 : (point.x() - rect.x()) / rect.width();
}

double NSYRatioInRect(const QPointF& point, const QRectF& rect) {
    return rect.height() == 0 ? 0.0 : (point.y() - rect.y()) / rect.height();
}

QPointF screenPointFromGlobalPoint(const QPointF& point) {
    return Flip::point(point, primaryHeight());
}

QRectF screenRectFromGlobalRect(const QRectF& rect) {
    return QRectF(screenPointFromGlobalPoint(QPointF(rect.x(), rect.y() + rect.height())), rect.size());
}

QRectF floorRect(const QRectF& rect) {
    auto f = [](double v) { return double(std::floor(float(v))); };
    return QRectF(f(rect.x()), f(rect.y()), f(rect.width()), f(rect.height()));
}

QRectF ScreenConversion::convertedFrame(const QScreen* screen) {
    return screen ? screenRectFromGlobalRect(QRectF(screen->geometry())) : QRectF();
}

QRectF ScreenConversion::originToCenterFrame(const QPointF& centre, const QSizeF& size) {
    return QRectF(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height());
}

QRectF ScreenConversion::centerFrame(const QSizeF& size) {
    QScreen* screen = nullptr;
    if (QWidget* active = QApplication::activeWindow()) {
        screen = active->screen();
    }
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    const QRectF frame = convertedFrame(screen);
    const QPointF centre(frame.x() + frame.width() / 2, frame.y() + frame.height() / 2 + 100);
    return originToCenterFrame(centre, size);
}

QSizeF ViewUtil::findStringSize(const QString& string, float size, bool bold) {
    QFont font(bold ? QStringLiteral("Lucida Grande Bold") : QStringLiteral("Lucida Grande"));
    font.setPointSizeF(size);
    font.setBold(bold);
    return QFontMetricsF(font).size(Qt::TextSingleLine, string);
}

void ViewUtil::resizeControlWidth(QWidget* control, const QString& string, double maxWidth, bool isBold) {
    if (!control) {
        return;
    }
    const double width = findStringSize(string, float(control->font().pointSizeF()), isBold).width();
    control->resize(int(std::ceil(std::min(width, maxWidth))), control->height());
}

QRectF ViewUtil::moveWindowWithDeltaPoint(const QRectF& rect, const QPointF& delta) {
    return rect.translated(delta);
}

void ViewUtil::switchEnableMainmenuSpecialTitle(const QStringList* titles, bool isEnable) {
    forEachMenuItem([&](QAction* item) {
        if (!titles || titles->contains(item->text())) {
            item->setEnabled(isEnable);
        }
    });
    WidgetsServices::instance().updateMenuBarSpecialTitle(titles, isEnable);
}

void ViewUtil::switchEnableMainmenuWithoutSpecialTitle(const QStringList* titles, bool isEnable) {
    if (titles) {
        for (const QString& title : *titles) {
            forEachMenuItem([&](QAction* item) {
                if (item->text() != title) {
                    item->setEnabled(isEnable);
                }
            });
        }
    }
    WidgetsServices::instance().updateMenuBar(titles, isEnable);
}

void ViewUtil::OnFileTransferworking(bool working) {
    const QStringList titles = {localized("TLK_KEYBOARD_SHARING_MODE"), localized("TLK_SCREEN_SHARING_MODE")};
    switchEnableMainmenuSpecialTitle(&titles, !working);
}

void ViewUtil::OnAlertPopupWorking(bool working) {
    forEachMenuItem([&](QAction* item) {
        if (!item->text().isEmpty()) {
            item->setEnabled(!working);
        }
    });
}

void ViewUtil::OnConnectionWorking(bool working) {
    WidgetsServices& services = WidgetsServices::instance();
    const bool enable = !working;
    if (services.isLoomWireExitPopup() || services.isConnectionModeExitPopup()) {
        return;
    }
    if (services.isTranferWorkingPopup()) {
        enableButton(services.captureButton(), enable);
        return;
    }
    if (!services.hasConnectionRecord()) {
        const QStringList quit = {localized("TLK_QUIT_LOOMWIRE")};
        switchEnableMainmenuWithoutSpecialTitle(&quit, enable);
    }
    enableButton(services.modeButton(), enable);
    enableButton(services.rotateButton(), enable);
    enableButton(services.captureButton(), enable);
    enableButton(services.pinButton(), enable);
    if (QWidget* sideBySide = services.sidebysideButton()) {
        if (services.isSupportSymmetric()) {
            sideBySide->setEnabled(true);
        } else {
            sideBySide->hide();
        }
    }
    if (enable && services.alwaysOnTop()) {
        if (auto* pin = qobject_cast<MTTrackingButton*>(services.pinButton())) {
            pin->setCellState(MTButtonStateSelected);
        }
    }
    if (enable && services.isOffHooked()) {
        enableButton(services.captureButton(), false);
        enableButton(services.modeButton(), false);
        enableButton(services.fullCaptureButton(), false);
        const QStringList items = {localized("TLK_KEYBOARD_SHARING_MODE"),
                                   localized("TLK_SCREEN_SHARING_MODE"), localized("TLK_SIDEMENU_ROTATION")};
        switchEnableMainmenuSpecialTitle(&items, false);
    }
    if (services.simState() == 0 || services.mainState() == 2) {
        const QStringList items = {QStringLiteral("Instance Mobile Hotspot"),
                                   QStringLiteral("Disable Mobile Hotspot")};
        switchEnableMainmenuSpecialTitle(&items, false);
    }
    if (services.desiredMode() == QLatin1String("KMS")) {
        const QStringList items = {localized("TLK_SIDEMENU_PIN"), localized("TLK_SIDEMENU_ROTATION")};
        switchEnableMainmenuSpecialTitle(&items, false);
    }
    if (services.mainState() == 2) {
        const QStringList items = {QStringLiteral("Share Url")};
        switchEnableMainmenuSpecialTitle(&items, false);
    }
}

QRectF ViewUtil::dockFrameFor(const QRect& screen, const QRect& available) {
    // The panel is the widest strip the available area leaves free on one side.
    struct Strip {
        QRectF rect;
        double area;
    };
    const Strip strips[] = {
        {QRectF(screen.x(), available.bottom() + 1, screen.width(), screen.bottom() - available.bottom()), 0},
        {QRectF(screen.x(), screen.y(), screen.width(), available.y() - screen.y()), 0},
        {QRectF(screen.x(), screen.y(), available.x() - screen.x(), screen.height()), 0},
        {QRectF(available.right() + 1, screen.y(), screen.right() - available.right(), screen.height()), 0},
    };
    QRectF best;
    for (const Strip& s : strips) {
        if (s.rect.width() > 0 && s.rect.height() > 0 &&
            s.rect.width() * s.rect.height() > best.width() * best.height()) {
            best = s.rect;
        }
    }
    if (best.isEmpty()) {
        return QRectF();
    }
    if (best.width() >= best.height()) {
        best.setHeight(best.height() * 1.5);
        best.moveTop(0);
    } else {
        best.setWidth(best.width() * 1.5);
    }
    return best;
}

QRectF ViewUtil::getDockFrame() {
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRectF frame = dockFrameFor(screen->geometry(), screen->availableGeometry());
        if (!frame.isEmpty()) {
            return frame;
        }
    }
    return QRectF();
}

bool ViewUtil::pointIntercectsDockFrame(const QPointF& point, const QRectF& dock) {
    double x = point.x();
    double y = point.y();
    if (int(x) == 0) {
        x = 1.0;
    }
    if (int(y) == 0) {
        y = 1.0;
    }
    if (int(x) == int(dock.width())) {
        x = dock.width() - 1.0;
    }
    // The mouse-in-rectangle test: left and top edges inside, right and bottom outside.
    const bool inside = x >= dock.left() && x < dock.right() && y >= dock.top() && y < dock.bottom();
    VYN_LOG("Dock zone if point %s lies within %s - %s",
            qPrintable(QStringLiteral("{%1, %2}").arg(point.x()).arg(point.y())),
            qPrintable(QStringLiteral("{{%1, %2}, {%3, %4}}")
                           .arg(dock.x())
                           .arg(dock.y())
                           .arg(dock.width())
                           .arg(dock.height())),
            inside ? "YSE" : "NO");
    return inside;
}

bool ViewUtil::pointIntercectsWithDock(const QPointF& point) {
    return pointIntercectsDockFrame(point, getDockFrame());
}

double DynamicFontSizeGenerator::getScaledValue(double value, double oldMin, double oldMax, double newMin,
                                                double newMax) {
    if (oldMax == oldMin) {
        return newMin;
    }
    const double scaled = newMin + (newMax - newMin) * (value - oldMin) / (oldMax - oldMin);
    return std::clamp(scaled, std::min(newMin, newMax), std::max(newMin, newMax));
}

double DynamicFontSizeGenerator::dynamicFontSize(double windowWidth, double screenWidth, double screenPoints,
                                                 double screenMillimetres, double minFontSize,
                                                 double maxFontSize, double L, double R, double coeff) {
    double share = screenWidth > 0 ? 100.0 * windowWidth / screenWidth : L;
    share = std::min(R, std::max(L, share));
    const double size =
        R == L ? minFontSize
               : (std::pow(share, coeff) - L) * (maxFontSize - minFontSize) / (R - L) + minFontSize;
    double density = screenMillimetres > 0 ? screenPoints / screenMillimetres * double(25.4f) : 67.5;
    density = std::clamp(density, 67.5, 147.5);
    return getScaledValue(density, 67.5, 147.5, 0.7, 1.56) * size;
}

QFont DynamicFontSizeGenerator::setDynamicFont(int weight, double minFontSize, double maxFontSize, double L,
                                               double R, double coeff) {
    const QRect window = WidgetsServices::instance().phoneWindowFrame();
    QScreen* screen = QGuiApplication::screenAt(window.center());
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    const double screenWidth = screen ? screen->geometry().width() : 0.0;
    const double millimetres = screen ? screen->physicalSize().width() : 0.0;
    QFont font(QStringLiteral("Apple SD Gothic Neo"));
    // The 0..15 weight scale onto Qt's 100..900.
    font.setWeight(QFont::Weight(std::clamp(100 + weight * 800 / 15, 100, 900)));
    font.setPointSizeF(dynamicFontSize(window.width(), screenWidth, screenWidth, millimetres, minFontSize,
                                       maxFontSize, L, R, coeff));
    return font;
}
