// The question offered when a phone is attached by USB while another connection runs: switch
// the current Wi-Fi connection of the same phone to USB, or leave the current phone for the new
// one. OK prepares the switch (settings "SwitchToUSBDevice" and "CurrentDeviceInfo", the main
// controller's switch flags) and ends the current connection; the connectivity operator then
// connects the USB phone. A singleton window. Main thread only.
#pragma once

#include <QLabel>

#include "widgets/LoomWireMainWindow.h"
#include "widgets/MTButton.h"

class ScanForOtherDevicesWindowController : public TLWindow {
    Q_OBJECT
public:
    // The one window, created on first use.
    static ScanForOtherDevicesWindowController& sharedInstance();

    explicit ScanForOtherDevicesWindowController(QWidget* parent = nullptr);

    const QString& usbDeviceName() const { return usbDeviceName_; }
    void setUsbDeviceName(const QString& name) { usbDeviceName_ = name; }
    const QString& serialNumber() const { return serialNumber_; }
    void setSerialNumber(const QString& serial) { serialNumber_ = serial; }
    const QString& modelName() const { return modelName_; }
    void setModelName(const QString& model) { modelName_ = model; }
    quint32 locationId() const { return locationId_; }
    void setLocationId(quint32 id) { locationId_ = id; }
    bool isShowWindow() const { return isShowWindow_; }

    QLabel* inforTextField() const { return inforTextField_; }
    MTButton* okButton() const { return okButton_; }
    MTButton* cancelButton() const { return cancelButton_; }
    MTButton* closeButton() const { return closeButton_; }

    // Whether the USB phone is the phone of the current Wi-Fi connection.
    bool isSamePhoneOverWifi() const;
    // The question for the current connection and the USB phone.
    QString questionText() const;

    // Leaves the full-screen phone window first, sets the question and shows the window.
    void showWindow();
    void didClickOkButton();
    void didClickCloseButton();
    void didClickCancelButton();
    void closePopup();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QString usbDeviceName_;
    QString serialNumber_;
    QString modelName_;
    quint32 locationId_ = 0;
    bool isShowWindow_ = false;
    QLabel* inforTextField_;
    MTButton* okButton_;
    MTButton* cancelButton_;
    MTButton* closeButton_;
};
