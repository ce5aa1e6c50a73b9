#include "screenshare/PTLWindowGeometry.h"

#include <algorithm>
#include <cmath>

namespace ptlgeom {

QRectF flip(const QRectF& r, double containerHeight) {
    return QRectF(r.x(), containerHeight - r.y() - r.height(), r.width(), r.height());
}

QPointF flip(const QPointF& p, double containerHeight) {
    return QPointF(p.x(), containerHeight - p.y());
}

QRectF videoRect(double W, double H) {
    const double c = std::ceil(W * 0.5625);
    double w = W, h = H;
    if (c > H) {
        w = std::ceil(H * 1.7777777777777777);
        h = H;
    } else if (c < H) {
        w = W;
        h = c;
    }
    const double x = std::ceil((W - w) * 0.5);
    const double y = std::ceil((H - h) * 0.5);
    return QRectF(x, y, w, h);
}

QSizeF minimumSize(double visibleWidth) {
    return QSizeF(0.2 * visibleWidth, 0.2 * 0.5625 * visibleWidth + 22);
}

QSizeF defaultContentSize(const QRectF& visible) {
    const double w = visible.width(), h = visible.height();
    const float h8 = float(0.8 * h);
    const float wide = float(16.0 / 9.0 * h8);
    double W, H;
    if (0.8 * w > wide) {
        H = h8;
        W = 16.0 / 9.0 * H;
    } else {
        W = 0.8 * w;
        H = 0.5625 * W;
    }
    return QSizeF(W, H);
}

QRectF defaultFrame(const QRectF& visible, double titlebarHeight) {
    const QSizeF s = defaultContentSize(visible);
    return QRectF(visible.x() + (visible.width() - s.width()) / 2,
                  visible.y() + (visible.height() - s.height()) / 2, s.width(), s.height() + titlebarHeight);
}

double uiRatio(double frameWidth, double visibleWidth) {
    if (visibleWidth <= 0) {
        return 0;
    }
    return double(float(frameWidth / visibleWidth) * 100.0f);
}

ScreenChange screenChanged(const QRectF& frame, const QRectF& screen, const QRectF& visible,
                           double titlebarHeight) {
    ScreenChange out;
    out.frame = frame;
    out.minSize = minimumSize(visible.width());
    const bool rightInside = frame.x() + frame.width() <= visible.x() + visible.width();
    const bool topInside = frame.y() + frame.height() <= visible.y() + visible.height();
    if (rightInside && topInside) {
        return out;
    }
    out.minSize = minimumSize(screen.width());
    out.resized = true;
    const QSizeF s = defaultContentSize(visible);
    const double dx = (visible.width() - s.width()) / 2;
    const double dy = (visible.height() - s.height()) / 2;
    double x = frame.x() + dx;
    if (!(x + s.width() < visible.x() + visible.width())) {
        x = visible.x() + dx;
    }
    double y = frame.y() + dy;
    if (!(y + s.height() < visible.y() + visible.height() + titlebarHeight)) {
        y = visible.y() + dy;
    }
    out.frame = QRectF(x, y, s.width(), s.height() + titlebarHeight);
    return out;
}

QRectF afterFullScreenExit(const QRectF& frame, double screenHeight, double menuBarHeight) {
    const double over = frame.y() + frame.height() + menuBarHeight;
    if (over <= screenHeight) {
        return frame;
    }
    QRectF f = frame;
    f.moveTop(frame.y() - (over - screenHeight + 1.0));
    return f;
}

QPointF overflowDelta(const QRectF& frame, const QRectF& S, double viewRatio, bool landscape) {
    const double cx = frame.x() + frame.width() * 0.5;
    const double cy = frame.y() + frame.height() * 0.5;
    const double ew = landscape ? frame.width() * viewRatio : frame.width();
    const double eh = landscape ? frame.height() : frame.height() * viewRatio;
    const double left = cx - ew / 2, right = cx + ew / 2, bottom = cy - eh / 2, top = cy + eh / 2;
    double dx = 0, dy = 0;
    if (S.x() > left) {
        dx = S.x() - left;
    }
    if (right > S.x() + S.width()) {
        dx = S.x() + S.width() - right;
    }
    if (S.y() > bottom) {
        dy = S.y() - bottom;
    }
    if (top > S.y() + S.height()) {
        dy = S.y() + S.height() - top;
    }
    return QPointF(double(float(dx)), double(float(dy)));
}

QRectF properFrame(QRectF F, const QRectF& V, const std::function<QRectF(const QPointF&)>& screenVisibleAt,
                   double viewRatio, bool landscape) {
    if (F.height() > V.height() && F.height() > 0) {
        // Shrunk to the visible height with its shape kept: a square would lose the 16:9 shape.
        const double scale = V.height() / F.height();
        F.setWidth(F.width() * scale);
        F.setHeight(V.height());
    }
    const QPointF c(F.x() + F.width() * 0.5, F.y() + F.height() * 0.5);
    const QPointF d = overflowDelta(F, screenVisibleAt(c), viewRatio, landscape);
    F.translate(d);
    return F;
}

QPointF quickInputOrigin(const QRectF& R, const QSizeF& q, double SW, bool landscape) {
    if (!landscape) {
        const double y = R.y() + R.height() - q.height() - 3.0;
        const double x =
            SW > R.x() + R.width() + q.width() + 10.0 ? R.x() + R.width() + 5.0 : R.x() - q.width() - 5.0;
        return QPointF(x, y);
    }
    const double y = R.y() + R.width() - q.height() - 4.0;
    const double x = SW > R.x() + q.width() + 10.0 ? R.x() + 5.0 : R.x() - q.width() - R.height();
    return QPointF(x, y);
}

QRectF keepInside(const QRectF& frame, const QRectF& visible) {
    if (visible.isEmpty()) {
        return frame;
    }
    // The far edge first, then the near one: a frame too large ends up at the near edge.
    const double x = std::max(visible.left(), std::min(frame.x(), visible.right() - frame.width()));
    const double y = std::max(visible.top(), std::min(frame.y(), visible.bottom() - frame.height()));
    return QRectF(QPointF(x, y), frame.size());
}

SkinRatios skinRatios(const QSizeF& view, const QSizeF& init, double skinSizeRatio) {
    SkinRatios r;
    r.widthRatio = init.width() > 0 ? view.width() / init.width() : 1.0;
    r.heightRatio = init.height() > 0 ? view.height() / init.height() : 1.0;
    r.ratio = r.heightRatio;
    r.left = r.right = r.widthRatio * (skinSizeRatio * 8.0);
    r.top = r.heightRatio * (skinSizeRatio * 4.0);
    r.bottom = r.heightRatio * (skinSizeRatio * 12.0);
    return r;
}

QRectF connectingDrawRect(double W, double H, bool rotated, const SkinRatios& r) {
    if (!rotated) {
        return QRectF(0, 0, W, H);
    }
    return QRectF(r.bottom, r.left, W - r.bottom - r.top, H - r.left - r.right);
}

TipFrames tipFrames(const QRectF& B, const QRectF& T, double r, bool landscape) {
    TipFrames f;
    f.titleFont = 16 * r;
    f.contentFont = 13 * r;
    f.stepFont = 14 * r;
    const double top = B.y() + B.height();
    if (!landscape) {
        f.image = QRectF(T.x() + 32 * r, T.y() + 47 * r, T.width() - 64 * r, T.height() - 223 * r);
        f.icon = QRectF(B.x() + 32 * r, top - 58 * r, 20 * r, 20 * r);
        f.title = QRectF(B.x() + 60 * r, top - 58 * r, B.width() - 92 * r, 20 * r);
        f.content = QRectF(B.x() + 32 * r, top - 168 * r, B.width() - 64 * r, 100 * r);
        f.step = QRectF(B.x() + 32 * r, top - 178 * r, B.width() - 64 * r, 40 * r);
        f.close = QRectF(B.width() - 41 * r, B.y() + 17 * r, 30 * r, 30 * r);
    } else {
        f.image = QRectF(T.x() + 20 * r, T.y() + 100 * r, T.width() - 100 * r, T.height() - 200 * r);
        f.icon = QRectF(B.width() - 32 * r, top - 58 * r, 20 * r, 20 * r);
        f.title = QRectF(B.width() - 32 * r, top - 66 * r, B.height() - 92 * r, 20 * r);
        f.content = QRectF(B.width() - 78 * r, top - 40 * r, B.height() - 64 * r, 40 * r);
        f.step = QRectF(B.width() - 80 * r, top - 40 * r, B.height() - 64 * r, 20 * r);
        f.close = QRectF(17 * r, 17 * r, 30 * r, 30 * r);
    }
    return f;
}

ToolbarFrames toolbarFrames(const QSizeF& box, bool withMargin) {
    const double sx = box.width() / 63.0, sy = box.height() / 233.0;
    const double m = withMargin ? 40 : 0;
    auto s = [&](double x, double y, double w, double h) { return QRectF(x * sx, y * sy, w * sx, h * sy); };
    ToolbarFrames f;
    f.capture = s(11, 17 + m, 40, 40);
    f.captureLine = s(3, 64, 56, 2);
    f.rotate = s(11, 73 + m, 40, 40);
    f.rotateLine = s(3, 117, 56, 2);
    f.pin = s(11, 126 + m, 40, 40);
    f.pinLine = s(3, 175, 56, 2);
    f.mode = s(11, 184 + m, 40, 40);
    return f;
}

}  // namespace ptlgeom
