// The Wi-Fi connectivity's PIN checker (PinCodeChecker) on the first-launch view: the checker
// reads and changes the PIN controls through this adapter, and connects through the main window
// controller. The view drives it as its FirstLaunchPinChecker.
//
// Threads: main thread.
#pragma once

#include "connectivity/PinCodeChecker.h"
#include "connectivity/WifiConnectServices.h"
#include "dashboard/DashboardServices.h"

class FirstLaunchPinCodeChecker : public FirstLaunchPinChecker, public FirstLaunchServices {
public:
    FirstLaunchPinCodeChecker(FirstLaunchViewController& view, LoomWireMainWindowController& controller,
                              FirstLaunchActions& actions,
                              LocalInterfaces& interfaces = LocalInterfaces::system());

    // ---- FirstLaunchPinChecker ----
    void checkPinCodePerTimer() override { checker_.checkPinCodePerTimer(); }
    void pinFieldsDidChange() override { checker_.pinFieldsDidChange(); }
    void decodePin() override { checker_.decodePin(); }
    PinCodeChecker& checker() { return checker_; }

    // ---- FirstLaunchServices ----
    QString editPinText() const override;
    QString editSecondPinText() const override;
    void setEditPinText(const QString& text) override;
    void setEditSecondPinText(const QString& text) override;
    bool btnPinConnectEnabled() const override;
    void setBtnPinConnectEnabled(bool enabled) override;
    bool btnPinConnectInFindDevicePopUpEnabled() const override;
    void setBtnPinConnectInFindDevicePopUpEnabled(bool enabled) override;
    void setPinCodeDescription(const QString& text, const QColor& colour) override;
    void clearFirstResponder() override;
    QVariantMap recentlyDeviceInfo() const override;
    QVariantList deviceLists() const override;
    bool isDashBoardAppear() const override;
    void willConnectByPinCode(const QVariantMap& info) override;
    void willConnectByQRImage(const QVariantMap& info) override;
    void enableOtherContentOfConnectionTab() override;
    void dimOtherContentOfConnectionTab() override;

private:
    FirstLaunchViewController& view_;
    LoomWireMainWindowController& controller_;
    FirstLaunchActions& actions_;
    PinCodeChecker checker_;
};
