#include "screenshare/PTLFullScreenGeometry.h"

#include <cmath>

namespace fullgeom {

QRectF fitRect(double W, double H, double mRatio, int degree, bool columnHidden) {
    if (mRatio <= 0) {
        return {};
    }
    if (degree == 0) {
        if (mRatio > 1.0 && H / W > 0.6) {
            const double h = (W - kSideColumn) / mRatio;
            return QRectF(0, (H - h) / 2, W - kSideColumn, h);
        }
        const double w = mRatio * H;
        return QRectF((W - w) / 2, -1, w, H + 2);
    }
    const double free = columnHidden ? W : W - kSideColumn;
    if (mRatio * free <= H) {
        const double h = mRatio * free;
        return QRectF(0, (H - h) / 2, free, h);
    }
    const double w = H / mRatio;
    return QRectF((W - w) / 2, 0, w, H);
}

QRectF innerFrame(const QSizeF& r) {
    return QRectF(1, 1, r.width() - 2, r.height() - 2);
}

std::vector<QRectF> barRects(const QRectF& c, double V, double W, double H, double mRatio, int degree,
                             bool rotating) {
    if (rotating) {
        return {QRectF(0, 0, V, H)};
    }
    const double right = c.x() + c.width() - 1;
    if (degree == 0 && mRatio < 1.0) {
        return {QRectF(0, 0, c.x() + 1, c.height() + 1), QRectF(right, 0, V - right + 1, c.height() + 1)};
    }
    return {QRectF(0, 0, c.x() + 1, H), QRectF(right, 0, W - right + 1, H),
            QRectF(0, c.y() + c.height() - 1, W, H - c.height() - c.y() + 1), QRectF(0, 0, W, c.y() + 1)};
}

SnapshotFrames snapshotFrames(const QRectF& M, double mRatio, int oldDegree, const QRectF& r) {
    const double W = M.width(), H = M.height();
    if (oldDegree == 1 || mRatio > 1.0) {
        return {QRectF(M.x(), M.y(), W - kSideColumn, H), QRectF(0, 0, W - kSideColumn, H)};
    }
    const double side = r.height();
    return {QRectF(M.x() + (W - side) / 2, M.y(), side, side), QRectF((W - side) / 2, 0, side, side)};
}

QRectF targetFrame(const QRectF& M, int newDegree) {
    const double W = M.width(), H = M.height();
    if (newDegree == 1) {
        return QRectF(M.x() + kSideColumn, M.y(), W - 2 * kSideColumn, H);
    }
    return QRectF(M.x() + (W - H) / 2, M.y(), H, H);
}

ColumnOrigins columnOrigins(double W, double H, bool supportsSideBySide) {
    ColumnOrigins o;
    o.x = std::trunc(W - 12 - 47);
    const double y0 = std::trunc(H - 13 - 47);
    const double n = supportsSideBySide ? y0 - 171 : y0 - 114;
    o.returnSize = {o.x, y0};
    o.rotate = {o.x, y0 - 57};
    o.capture = {o.x, y0 - 114};
    o.sideBySide = {o.x, y0 - 171};
    o.sendUrl = {o.x, n - 57};
    o.hotspot = {o.x, n - 114};
    o.hide = {o.x, 15};
    o.back = {o.x, 72};
    o.home = {o.x, 129};
    o.menu = {o.x, 186};
    return o;
}

}  // namespace fullgeom

namespace sidemenu {

QSizeF findSideButtonSize(const Ratios& k) {
    const float s = float(k.s);
    return QSizeF(k.wr * 28.0 * s, k.hr * 28.0 * s);
}

float findSpaceX(const Ratios& k) {
    return float(k.wr * 4.0);
}

float findSpaceY(const Ratios& k) {
    return float(k.hr * 4.0);
}

ContainerFrame sideMenuContainerFrame(const Ratios& k, const QRectF& v, bool rotated) {
    const QSizeF b = findSideButtonSize(k);
    const double sx = findSpaceX(k), sy = findSpaceY(k);
    const float cw = float(3 * (b.width() + sx) + sx);
    const float ch = float(b.height() + 2 * sy);
    const float m = float(k.s * k.hr);
    ContainerFrame out;
    if (!rotated) {
        out.frame = QRectF(float(v.x() + v.width() - cw), float(v.y() + v.height() - sy - m), cw, ch);
        out.rotation = 0;
    } else {
        out.frame = QRectF(float(v.x() + v.width() - sy - m), float(v.y() + cw + k.hr * k.s * 12.0), cw, ch);
        out.rotation = -90;
    }
    return out;
}

std::array<QRectF, 3> sideMenuButtonFrames(const Ratios& k) {
    const QSizeF b = findSideButtonSize(k);
    const double sx = findSpaceX(k), sy = findSpaceY(k);
    const float y = float(sy + 1);
    return {QRectF(float(sx), y, b.width(), b.height()),
            QRectF(float(b.width() + 2 * sx), y, b.width(), b.height()),
            QRectF(float(2 * b.width() + 3 * sx), y, b.width(), b.height())};
}

void cacheLcdEdges(LcdEdges& edges, int profileLeft, int profileTop) {
    if (edges.left == 0) {
        edges.left = profileLeft;
        edges.top = profileTop;
        ++edges.reads;
    }
}

QRectF toolbarButtonFrame(const Ratios& k, const LcdEdges& lcd, double W, double H, bool rotated) {
    const QSizeF b = findSideButtonSize(k);
    if (!rotated) {
        return QRectF((lcd.left + 14) * k.wr * k.s, H - (lcd.top + 1) * k.hr * k.s + 1.0, b.width(),
                      b.height());
    }
    return QRectF(W - (lcd.top + 1) * k.hr * k.s, H - (lcd.left + 14) * k.hr * k.s + 1.0, b.width(),
                  b.height());
}

bool pointInBottomButtons(const BottomButtons& b, const Ratios& k, const QPointF& p, bool rotated) {
    std::vector<QRectF> rects;
    auto down = [](const QRectF& r) { return r.translated(0, -r.height()); };
    if (!rotated) {
        if (b.hasHardwareKeys) {
            rects.insert(rects.end(), {b.menu, b.home, b.back});
        }
        const QPointF c = b.containerOrigin;
        rects.insert(rects.end(), {b.sideButtons[0].translated(c), b.sideButtons[2].translated(c),
                                   b.sideButtons[1].translated(c)});
        rects.push_back(b.toolBar);
    } else {
        if (b.hasHardwareKeys) {
            rects.insert(rects.end(), {down(b.menu), down(b.home), down(b.back)});
        }
        const QRectF& m = b.sideButtons[0];
        for (double step : {15.0, 50.0, 85.0}) {
            rects.emplace_back(b.containerOrigin.x() + m.x(),
                               b.containerOrigin.y() + m.y() - m.width() - step * k.s, m.width(), m.height());
        }
        rects.push_back(down(b.toolBar));
    }
    for (const QRectF& r : rects) {
        if (r.contains(p)) {
            return true;
        }
    }
    return false;
}

}  // namespace sidemenu
