// Fakes of the Wi-Fi connection tests: the first-launch page and main window controller as a
// recording table, this computer's addresses as a table, a Wi-Fi device with a fixed network.
#pragma once

#include <QCoreApplication>
#include <QTest>
#include <functional>
#include <vector>

#include "connectivity/WifiConnectServices.h"
#include "platform/wifi/LocalInterfaces.h"
#include "platform/wifi/WifiInterface.h"
#include "support/TestSupport.h"

// Turns the event loop until everything queued before this call has run (a sentinel).
inline void drainEvents() {
    bool reached = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { reached = true; }, Qt::QueuedConnection);
    waitUntil([&] { return reached; });
}

class FakeFirstLaunch : public FirstLaunchServices {
public:
    QString editPinText() const override { return pin1; }
    QString editSecondPinText() const override { return pin2; }
    void setEditPinText(const QString& t) override { pin1 = t; }
    void setEditSecondPinText(const QString& t) override { pin2 = t; }
    bool btnPinConnectEnabled() const override { return button1; }
    void setBtnPinConnectEnabled(bool on) override {
        button1 = on;
        ++buttonChanges;
    }
    bool btnPinConnectInFindDevicePopUpEnabled() const override { return button2; }
    void setBtnPinConnectInFindDevicePopUpEnabled(bool on) override {
        button2 = on;
        ++buttonChanges;
    }
    void setPinCodeDescription(const QString& text, const QColor& colour) override {
        description = text;
        descriptionColour = colour;
    }
    void clearFirstResponder() override { ++firstResponderCleared; }
    QVariantMap recentlyDeviceInfo() const override { return recent; }
    QVariantList deviceLists() const override { return devices; }
    bool isDashBoardAppear() const override { return dashboard; }
    void willConnectByPinCode(const QVariantMap& m) override {
        pinConnects.push_back(m.value("ip").toString());
    }
    void willConnectByQRImage(const QVariantMap& m) override {
        qrConnects.push_back(m.value("ip").toString());
    }
    QString lastName() const override { return last; }
    void setLastName(const QString& t) override { last = t; }
    void setQrCodeImage(const QImage& image) override {
        qrImage = image;
        ++redraws;
    }
    void setQrCodeImageAlpha(double a) override { alpha = a; }
    void setQrCodeErrorImageHidden(bool h) override { errorHidden = h; }
    void enableOtherContentOfConnectionTab() override { ++enables; }
    void dimOtherContentOfConnectionTab() override { ++dims; }

    QString pin1, pin2;
    bool button1 = false, button2 = false;
    int buttonChanges = 0;
    QString description;
    QColor descriptionColour;
    int firstResponderCleared = 0;
    QVariantMap recent;
    QVariantList devices;
    bool dashboard = false;
    std::vector<QString> pinConnects, qrConnects;
    QString last;
    QImage qrImage;
    int redraws = 0;
    double alpha = -1;
    bool errorHidden = false;
    int enables = 0, dims = 0;
};

class TableInterfaces : public LocalInterfaces {
public:
    QList<LocalInterfaceAddress> addresses() const override { return rows; }

    // An up, running, non-loopback IPv4 address.
    static LocalInterfaceAddress v4(const QString& name, const QString& ip, int prefix, const QString& mac,
                                    bool loopback = false) {
        LocalInterfaceAddress a;
        a.interfaceName = name;
        a.address = QHostAddress(ip);
        a.prefixLength = prefix;
        a.macAddress = mac;
        a.isUp = a.isRunning = true;
        a.isLoopback = loopback;
        return a;
    }
    QList<LocalInterfaceAddress> rows;
};

// A Wi-Fi device that is on `ssid` (none when empty); the asynchronous parts are not used here.
class FixedWifi : public WifiInterface {
public:
    bool isAvailable() override { return true; }
    bool isPowered() override { return true; }
    bool setPowered(bool) override { return true; }
    QString currentSsid() override { return ssid; }
    QString activeProfileUuid() override { return {}; }
    void scanForSsid(const QString&, Done done) override { done(false); }
    void joinNetwork(const QString&, const QByteArray&, Done done) override { done(false); }
    void activateProfile(const QString&, Done done) override { done(false); }
    QString ssid;
};
