// The dashboard's hover hosts: the battery popover over the title (a frameless widget whose
// content comes from the battery panel, fed by "BatteryInfo") and the signal label over the
// connection icon, refreshed every 0.3 s while the pointer stays there.
//
// Threads: main thread.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "dashboard/DashBoardViewController.h"

class DashboardStatusLabels {
public:
    DashboardStatusLabels(DashBoardViewController& dashboard, LoomWireTimer& timer,
                          const WifiSignalSource& signal, QWidget* anchor);
    ~DashboardStatusLabels();

    // The pointer is over `area` (DashboardGeometry::resizeAreaWithPoint); `pressed` while a
    // button is down.
    void cursorUpdate(int area, bool pressed, const QString& deviceName);

    void ShowPopOver(const QString& deviceName);
    void HiddenPopOver();
    void ShowWifiSignal();
    void HiddenWifiSignal();
    bool isPopOverShown() const { return popover_ && popover_->isVisible(); }
    QLabel* signalLabel() const { return signalLabel_.get(); }
    QWidget* popover() const { return popover_.get(); }

private:
    void triggerShowTimer();
    void invalidateTimer();

    DashBoardViewController& dashboard_;
    LoomWireTimer& timer_;
    const WifiSignalSource& signal_;
    QPointer<QWidget> anchor_;
    std::unique_ptr<QWidget> popover_;
    std::unique_ptr<QLabel> signalLabel_;
    LoomWireTimer::Id showTimer_ = 0;
};
