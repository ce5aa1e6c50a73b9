// The battery popover's content: the connected phone's name, its battery level as a text and a
// gauge image, whether it charges over USB, and the kind and quality of the connection. It asks
// for nothing itself: each "BatteryInfo" notification (the dashboard posts one as it opens the
// popover) refreshes every field.
//
// Threads: main thread (the notification is posted and delivered there).
#pragma once

#include <QLabel>
#include <QVariantMap>
#include <QWidget>

#include "foundation/NotificationCenter.h"

class BatteryPopOverViewController : public QWidget {
    Q_OBJECT
public:
    static inline const QString kBatteryInfo = QStringLiteral("BatteryInfo");
    static inline const QString kConnectionTypeUSB = QStringLiteral("LoomWireConnectionTypeUSB");
    static constexpr int kNameWidthLimit = 154;

    explicit BatteryPopOverViewController(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    // Fills the popover from "BatteryInfo" user info: "DeviceName", "Percent", "ConnectionType",
    // "WifiQuality".
    void ShowInfo(const QVariantMap& userInfo);
    // The gauge image of a percent ("bubble_popup_ic_battery01" for 0, "..._02" to "..._08"),
    // empty outside 0..100.
    static QString batteryImageName(int percent);

    QLabel* deviceName() const { return deviceName_; }
    QLabel* pinPercent() const { return pinPercent_; }
    QLabel* connectionType() const { return connectionType_; }
    QLabel* fullyTextLabel() const { return fullyTextLabel_; }
    QLabel* batteryIc() const { return batteryIc_; }
    QLabel* batteryCharging() const { return batteryCharging_; }
    QWidget* imageViewPercent() const { return imageViewPercent_; }
    QString batteryImage() const { return batteryImage_; }
    QString chargingImage() const { return chargingImage_; }

private:
    NotificationObserverSet observers_;
    QLabel* deviceName_;
    QLabel* pinPercent_;
    QLabel* connectionType_;
    QLabel* fullyTextLabel_;
    QWidget* imageViewPercent_;
    QLabel* batteryIc_;
    QLabel* batteryCharging_;
    QString batteryImage_;
    QString chargingImage_;
};
