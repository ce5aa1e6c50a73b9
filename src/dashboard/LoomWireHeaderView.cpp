#include "dashboard/LoomWireHeaderView.h"

#include <QMouseEvent>

#include "dashboard/LoomWireMainWindowController.h"
#include "widgets/LoomWireMainWindow.h"

LoomWireHeaderView::LoomWireHeaderView(QWidget* parent) : QWidget(parent) {}

void LoomWireHeaderView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    if (closeMoreDrop_) {
        closeMoreDrop_();
    }
    pressed_ = true;
    start_ = event->globalPosition().toPoint();
    startFrame_ = window()->geometry();
    event->accept();
}

void LoomWireHeaderView::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_ || !(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    if (auto* controller = LoomWireMainWindowController::sharedInstance()) {
        controller->setIsDashboardDragging(true);
    }
    const QPoint delta = findDeltaPointWithPreviousePointNewPoint(start_, event->globalPosition().toPoint());
    if (auto* host = qobject_cast<LoomWireMainWindow*>(window())) {
        host->moveWindowByDragWithDeltaPoint(delta, startFrame_);
    } else {
        window()->setGeometry(startFrame_.translated(delta));
    }
    event->accept();
}

void LoomWireHeaderView::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressed_ || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    pressed_ = false;
    if (auto* controller = LoomWireMainWindowController::sharedInstance()) {
        controller->setIsDashboardDragging(false);
    }
    if (auto* host = qobject_cast<LoomWireMainWindow*>(window())) {
        host->setGeometry(host->flexibleFrame(host->geometry()));
    }
    event->accept();
}
