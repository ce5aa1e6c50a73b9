#include "dashboard/DashboardStatusLabels.h"

namespace {
constexpr double kSignalRefreshSeconds = 0.3;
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
        popover_ = std::make_unique<QWidget>(nullptr, Qt::Popup | Qt::FramelessWindowHint);
        popover_->setObjectName(QStringLiteral("batteryPopover"));
        popover_->resize(200, 120);
    }
    if (anchor_) {
        // Centred under the title.
        const QPoint at = anchor_->mapToGlobal(QPoint(0, anchor_->height()));
        popover_->move(at.x() - popover_->width() / 2, at.y());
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
