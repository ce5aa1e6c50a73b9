// The full-screen mode's windows and views: the full-screen window that passes keys and clicks
// on, the dark background, the rotation window that shows the turning picture, and the quick
// panel at the screen's edge.
#include "screenshare/PTLFullScreenWindowController.h"

#include <QKeyEvent>
#include <QPainter>

#include "screenshare/CapturingView.h"
#include "screenshare/PTLFullScreenGeometry.h"
#include "screenshare/PTLWindowGeometry.h"
#include "screenshare/PTLWindowHelpers.h"
#include "screenshare/PTLWindowHost.h"
#include "screenshare/PTLWindowNotifications.h"
#include "widgets/MTButton.h"

using ptlwindow::post;

// ---- the window and its views ----

PTLFullScreenWindow::PTLFullScreenWindow(PTLFullScreenWindowController* owner)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), owner_(owner) {
    setObjectName(QStringLiteral("PTLFullScreenWindow"));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAutoFillBackground(false);
}

void PTLFullScreenWindow::keyPressEvent(QKeyEvent* event) {
    post(PTLNote::PTL_SEND_KEY_DOWN, std::any(static_cast<QWidget*>(this)),
         {{QStringLiteral("KeyDownScanCode"), int(event->nativeScanCode())}});
}

void PTLFullScreenWindow::keyReleaseEvent(QKeyEvent* event) {
    post(PTLNote::PTL_SEND_KEY_UP, std::any(static_cast<QWidget*>(this)),
         {{QStringLiteral("KeyUpScanCode"), int(event->nativeScanCode())}});
}

void PTLFullScreenWindow::mouseReleaseEvent(QMouseEvent* event) {
    QWidget::mouseReleaseEvent(event);
    // A release that no view took reaches the controller: it brings the hidden column back.
    if (owner_->isHide()) {
        owner_->shouldHideAllFullButtons(false);
        owner_->shouldOptimizeRect();
    }
}

PTLFullScreenBackgroundView::PTLFullScreenBackgroundView(PTLFullScreenWindowController* owner,
                                                         QWidget* parent)
    : QWidget(parent), owner_(owner) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PTLFullScreenBackgroundView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const double H = height();
    // The container's frame from the bottom left, as the bars are measured.
    const QRectF c = ptlgeom::flip(QRectF(owner_->controllView()->geometry()), H);
    const QRect M = owner_->mainDisplayRect();
    const double W = M.width() > 0 ? M.width() : width();
    const double MH = M.height() > 0 ? M.height() : H;
    for (const QRectF& bar : fullgeom::barRects(c, width(), W, MH, owner_->mRatio(),
                                                owner_->currentRotateDegree(), owner_->rotating())) {
        p.fillRect(ptlgeom::flip(bar, H), Qt::black);
    }
}

PTLFullScreenRotationWindow::PTLFullScreenRotationWindow()
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::X11BypassWindowManagerHint) {
    setObjectName(QStringLiteral("PTLFullScreenRotationWindow"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PTLFullScreenRotationWindow::setImage(const QImage& image, const QRectF& rect) {
    image_ = image;
    rect_ = rect;
    update();
}

void PTLFullScreenRotationWindow::setOpacity(double opacity) {
    opacity_ = opacity;
    update();
}

void PTLFullScreenRotationWindow::paintEvent(QPaintEvent*) {
    // No compositor is assumed: the fade is the snapshot painted over black at an opacity.
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (!image_.isNull()) {
        p.setOpacity(opacity_);
        p.drawImage(rect_, image_);
    }
}

QuickPanel::QuickPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("QuickPanel"));
    setAttribute(Qt::WA_Hover);
    quickPanelButton_ = new MTButton(this);
    auto cell = std::make_unique<MTDashBoardButtonCell>();
    cell->setDashBoardType(5);
    quickPanelButton_->setCell(std::move(cell));
    connect(quickPanelButton_, &MTButton::clicked, this, [] { ptlWindowHost().didClickQuickPanelButton(); });
    quickPanelButton_->hide();
}

void QuickPanel::setQuickButton(bool vertical) {
    isVertical_ = vertical;
    if (auto* cell = quickPanelButton_->cellAs<MTDashBoardButtonCell>()) {
        cell->setDashBoardType(vertical ? 6 : 5);
    }
    quickPanelButton_->update();
}

void QuickPanel::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    quickPanelButton_->show();
    update();
}

void QuickPanel::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    quickPanelButton_->hide();
    update();
}

void QuickPanel::resizeEvent(QResizeEvent*) {
    quickPanelButton_->setGeometry(rect());
}
