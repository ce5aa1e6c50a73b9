#include "phoneevents/TLBubblePopupView.h"

#include <QPainter>

#include "widgets/SkinImage.h"

TLBubblePopupView::TLBubblePopupView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
}

TLBubblePopupView::Layout TLBubblePopupView::layoutFor(const QSizeF& size,
                                                       const std::array<QSizeF, 8>& parts) {
    const double w = size.width();
    const double h = size.height();
    const QSizeF &p01 = parts[0], &p02 = parts[1], &p04 = parts[3], &p05 = parts[4];
    const QSizeF &p06 = parts[5], &p07 = parts[6], &p08 = parts[7];
    // The skin is laid out from the bottom edge up (the plate starts one bottom strip up and
    // overlaps the top strip by a point); turned here to the widget's top-left origin.
    auto fromBottom = [h](double x, double y, double width, double height) {
        return QRectF(x, h - y - height, width, height);
    };
    Layout l;
    l.plate = fromBottom(p06.width(), p06.height(), w - 2 * p08.width(), h - 2 * p07.height() + 1);
    l.top = fromBottom(0, h - p02.height(), w, p02.height());
    const double leftHeight = h - p01.height() - p06.height() + 1;
    l.left = fromBottom(0, p06.height(), p04.width(), leftHeight);
    const double rightHeight = h - parts[2].height() - p08.height() + 1;
    l.right = fromBottom(w - p05.width(), p08.height(), p05.width(), rightHeight);
    l.bottom = fromBottom(0, 0, w, p07.height());
    return l;
}

void TLBubblePopupView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    std::array<QImage, 8> images;
    std::array<QSizeF, 8> sizes;
    for (int i = 0; i < 8; ++i) {
        const QString piece = QLatin1String(kSkinBase) + QStringLiteral("_%1").arg(i + 1, 2, 10, QChar('0'));
        images[i] = SkinImage::named(piece, devicePixelRatioF());
        sizes[i] = SkinImage::pointSize(images[i]);
    }
    const Layout l = layoutFor(QSizeF(size()), sizes);
    painter.fillRect(l.plate, QColor::fromRgbF(250 / 255.0f, 250 / 255.0f, 250 / 255.0f, 1.0f));
    SkinImage::drawThreePartImage(painter, l.top, images[0], images[1], images[2], false);
    painter.drawImage(l.left, images[3]);
    painter.drawImage(l.right, images[4]);
    SkinImage::drawThreePartImage(painter, l.bottom, images[5], images[6], images[7], false);
}

TLBubblePopupMainWindow::TLBubblePopupMainWindow(QWidget* parent)
    : QWidget(parent,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
}

void TLBubblePopupMainWindow::makeKeyWindow() {
    if (windowFlags() & Qt::WindowDoesNotAcceptFocus) {
        setWindowFlag(Qt::WindowDoesNotAcceptFocus, false);
    }
    show();
    raise();
    activateWindow();
}
