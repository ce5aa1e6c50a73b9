// The dashboard's more menu and status labels as rules: which of the nine commands the menu
// holds for the connection, their titles, tool tips and enabling; the signal label's text; the
// battery popover's "BatteryInfo" values. The QMenu (MoreMenuController) draws what this says.
//
// Threads: any (plain values).
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <vector>
#include "dashboard/WifiSignalSource.h"

namespace MoreMenu {

enum class Command {
    EnableKMS,
    EnableHotspot,
    BrowseMyDevice,
    Separator1,
    Settings,
    IncomingFile,
    Information,
    Help,
    FaqsAndTips,
    Separator2,
    ScanForDevices,
};

struct Item {
    Command command;
    QString titleKey;  // "" for a separator
    QString toolTipKey;
    bool enabled = true;
};

struct Inputs {
    bool isUSB = true;
    int simState = 1;
    bool isStartAE = false;         // a call engine runs
    bool isHotspotWorking = false;  // the main controller's hotspot request is under way
    qint64 connectionType = 0;      // 3 keyboard/mouse sharing, 2 screen sharing
    int hotspotState = 0;           // the hotspot manager's state
    int deviceHotspotStatus = 0;    // the phone's hotspot
};

struct Menu {
    std::vector<Item> items;
    bool autoEnable = true;  // the menu's automatic enabling
};

// A title of 34 characters or more doubles as its button's tool tip.
QString toolTipForTitle(const QString& title);

// Builds the menu; `title` maps a key to its text (the localisation helper in the application).
Menu build(const Inputs& in, QString (*title)(const QString&));

// The signal label's key for a signal in dBm on Wi-Fi, or the USB text.
QString signalKey(bool isWifi, int rssiDbm);

// "BatteryInfo" user info.
QVariantMap batteryInfo(const QString& deviceName, int percent, const QString& connectionTypeText,
                        bool isWifi, int wifiSignalQuality);

}  // namespace MoreMenu

// The desktop's current Wi-Fi signal in dBm. The desktop's network service reports a quality in
// percent; percentToDbm is the one place that turns it into dBm.
