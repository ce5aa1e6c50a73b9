// What the Wi-Fi connection components (the PIN check, the QR code and its listener, the phone
// hotspot) need of the levels above them, as narrow interfaces with empty defaults: the main
// window controller with its first-launch page, and the main controller. The application's
// composition forwards them to the real owners; tests plug in recording fakes.
//
// Threads: every call comes on the main thread.
#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <memory>

#include "mainchannel/MCServices.h"

// The main window controller and its first-launch view.
class FirstLaunchServices {
public:
    virtual ~FirstLaunchServices() = default;

    // PIN fields `editPinText`, `editSecondPinText`, the two connect buttons `btnPinConnect` and
    // `btnPinConnectInFindDevicePopUp`, the hint label `pinCodeDescription`.
    virtual QString editPinText() const { return {}; }
    virtual QString editSecondPinText() const { return {}; }
    virtual void setEditPinText(const QString&) {}
    virtual void setEditSecondPinText(const QString&) {}
    virtual bool btnPinConnectEnabled() const { return false; }
    virtual void setBtnPinConnectEnabled(bool) {}
    virtual bool btnPinConnectInFindDevicePopUpEnabled() const { return false; }
    virtual void setBtnPinConnectInFindDevicePopUpEnabled(bool) {}
    virtual void setPinCodeDescription(const QString& /*text*/, const QColor& /*colour*/) {}
    virtual void clearFirstResponder() {}

    // Node records ("NodeIpAddress", ...) of phones the main window knows.
    virtual QVariantMap recentlyDeviceInfo() const { return {}; }
    virtual QVariantList deviceLists() const { return {}; }
    // True while the dashboard, not the first-launch page, is the main window's content.
    virtual bool isDashBoardAppear() const { return false; }

    // Connect requests: {"ip": address}.
    virtual void willConnectByPinCode(const QVariantMap&) {}
    virtual void willConnectByQRImage(const QVariantMap&) {}

    // The QR area: the last pairing text drawn, the code's image view and its error image, and
    // the rest of the connection tab.
    virtual QString lastName() const { return {}; }
    virtual void setLastName(const QString&) {}
    virtual void setQrCodeImage(const QImage&) {}
    virtual void setQrCodeImageAlpha(double) {}
    virtual void setQrCodeErrorImageHidden(bool) {}
    virtual void enableOtherContentOfConnectionTab() {}
    virtual void dimOtherContentOfConnectionTab() {}
};

// The main controller and the main window as the phone hotspot uses them.
class HotspotServices {
public:
    virtual ~HotspotServices() = default;
    // 0 "ENABLE_INSTANCEHOTSPOT", 1 "ENABLE_INSTANCEHOTSPOT_OK", 2 "DISABLE_INSTANCEHOTSPOT".
    virtual void controlMobileHotspotWithCommand(int) {}
    virtual int mainState() const { return 0; }
    // The record of the current connection; null when there is none.
    virtual std::shared_ptr<MCConnectionRecord> connectionRecord() const { return nullptr; }
    // The phone-screen window is visible.
    virtual bool isPTLWindowVisible() const { return false; }
    virtual void hideMainWindow() {}
    // The localised host name when the system offers one, else the host name.
    virtual QString hostName() const;
    // The user defaults.
    virtual QVariant userDefault(const QString&) const { return {}; }
    virtual void setUserDefault(const QString&, const QVariant&) {}
    virtual void removeUserDefault(const QString&) {}
};
