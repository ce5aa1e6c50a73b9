// The dashboard's hover hosts: the battery popover over the title (the phone events' battery
// popover, fed by "BatteryInfo") and the signal label over the
// connection icon, refreshed every 0.3 s while the pointer stays there.
//
// Threads: main thread.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "dashboard/DashBoardViewController.h"
#include "phoneevents/BatteryPopOverViewController.h"

class DashboardStatusLabels {
public:
    // Where the battery popover opens beside the title: above it while the main window's top
    // leaves 140 points of its screen above it; otherwise to the right of it when the window is
    // within 184 points of the screen's left edge, else to its left.
    enum class PopoverEdge { Above, Right, Left };
    static constexpr int kPopoverRoom = 140;
    static constexpr int kPopoverLeftLimit = 184;
    static PopoverEdge popoverEdge(const QRect& windowFrame, const QRect& screen);
    // The popover's top-left for `edge`, touching `anchor` (screen coordinates) and centred on it.
    static QPoint popoverOrigin(PopoverEdge edge, const QRect& anchor, const QSize& popover);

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
    BatteryPopOverViewController* popover() const { return popover_.get(); }

private:
    void triggerShowTimer();
    void invalidateTimer();

    DashBoardViewController& dashboard_;
    LoomWireTimer& timer_;
    const WifiSignalSource& signal_;
    QPointer<QWidget> anchor_;
    std::unique_ptr<BatteryPopOverViewController> popover_;
    std::unique_ptr<QLabel> signalLabel_;
    LoomWireTimer::Id showTimer_ = 0;
};
