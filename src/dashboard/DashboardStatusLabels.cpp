#include "dashboard/DashboardStatusLabels.h"

#include <QGuiApplication>
#include <QScreen>

namespace {
constexpr double kSignalRefreshSeconds = 0.3;
}

DashboardStatusLabels::PopoverEdge DashboardStatusLabels::popoverEdge(const QRect& windowFrame,
                                                                      const QRect& screen) {
    if (windowFrame.top() - screen.top() >= kPopoverRoom) {
        return PopoverEdge::Above;
    }
    return windowFrame.left() - screen.left() < kPopoverLeftLimit ? PopoverEdge::Right : PopoverEdge::Left;
}

QPoint DashboardStatusLabels::popoverOrigin(PopoverEdge edge, const QRect& anchor, const QSize& popover) {
    const QPoint c = anchor.center();
    switch (edge) {
        case PopoverEdge::Above:
            return {c.x() - popover.width() / 2, anchor.top() - popover.height()};
        case PopoverEdge::Right:
            return {anchor.right() + 1, c.y() - popover.height() / 2};
        case PopoverEdge::Left:
            break;
    }
    return {anchor.left() - popover.width(), c.y() - popover.height() / 2};
}

DashboardStatusLabels::DashboardStatusLabels(DashBoardViewController& dashboard, LoomWireTimer& timer,
                                             const WifiSignalSource& signal, QWidget* anchor)
    : dashboard_(dashboard), timer_(timer), signal_(signal), anchor_(anchor) {}

DashboardStatusLabels::~DashboardStatusLabels() {
    invalidateTimer();
}

void DashboardStatusLabels::cursorUpdate(int area, bool pressed, const QString& deviceName) {
    invalidateTimer();
    if (area == 2) {
        ShowPopOver(deviceName);
    } else if (area == 3) {
        if (pressed) {
            HiddenWifiSignal();
        } else {
            triggerShowTimer();
        }
    } else if (area != 0 && area != 1) {
        HiddenPopOver();
        HiddenWifiSignal();
    }
}

void DashboardStatusLabels::ShowPopOver(const QString& deviceName) {
    if (isPopOverShown()) {
        return;
    }
    if (!popover_) {
        popover_ =
            std::make_unique<BatteryPopOverViewController>(nullptr, Qt::Popup | Qt::FramelessWindowHint);
    }
    if (anchor_) {
        const QWidget* window = anchor_->window();
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QRect area = screen ? screen->geometry() : QRect();
        const QRect anchor(anchor_->mapToGlobal(QPoint(0, 0)), anchor_->size());
        popover_->move(popoverOrigin(popoverEdge(window->geometry(), area), anchor, popover_->size()));
    }
    popover_->show();
    dashboard_.postBatteryInfo(deviceName);
}

void DashboardStatusLabels::HiddenPopOver() {
    if (isPopOverShown()) {
        popover_->hide();
    }
}

void DashboardStatusLabels::ShowWifiSignal() {
    if (!signalLabel_) {
        signalLabel_ = std::make_unique<QLabel>(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
        signalLabel_->setTextFormat(Qt::PlainText);
        signalLabel_->setAlignment(Qt::AlignCenter);
        signalLabel_->setStyleSheet(
            QStringLiteral("background: white; border: 1px solid grey; border-radius: 3px;"));
    }
    signalLabel_->setText(dashboard_.signalText(signal_.rssiValue()));
    signalLabel_->resize(signalLabel_->sizeHint().width() + 18, 33);
    if (anchor_) {
        signalLabel_->move(anchor_->mapToGlobal(QPoint(0, anchor_->height())));
    }
    signalLabel_->show();
}

void DashboardStatusLabels::HiddenWifiSignal() {
    if (signalLabel_) {
        signalLabel_->hide();
        signalLabel_.reset();
    }
}

void DashboardStatusLabels::triggerShowTimer() {
    invalidateTimer();
    showTimer_ = timer_.after(kSignalRefreshSeconds, [this] {
        showTimer_ = 0;
        ShowWifiSignal();
        triggerShowTimer();
    });
}

void DashboardStatusLabels::invalidateTimer() {
    if (showTimer_ != 0) {
        timer_.cancel(showTimer_);
        showTimer_ = 0;
    }
}
