#include "dashboard/MoreMenuBuilder.h"

#include <algorithm>

namespace MoreMenu {

QString toolTipForTitle(const QString& title) {
    return title.size() >= 34 ? title : QString();
}

Menu build(const Inputs& in, QString (*title)(const QString&)) {
    Menu menu;
    QString kmsKey = QStringLiteral("TLK_KMS_ENABLE");
    if (in.connectionType == 3) {
        kmsKey = QStringLiteral("TLK_KMS_DISABLE");
    }
    // With both the manager and the phone busy the title stays the enable text it was given at
    // load, so only these two cases show the disable text.
    const QString hotspotKey = (in.hotspotState == 3 || in.deviceHotspotStatus == 1)
                                   ? QStringLiteral("TLK_INSTANT_HOTSPOT_DISABLE")
                                   : QStringLiteral("TLK_INSTANT_HOTSPOT_ENABLE");
    auto item = [&](Command c, const QString& key) {
        Item it{c, key, QString(), true};
        return it;
    };
    menu.items = {
        item(Command::EnableKMS, kmsKey),
        item(Command::EnableHotspot, hotspotKey),
        item(Command::BrowseMyDevice, QStringLiteral("TLK_OPEN_DEVICE_MEMORY")),
        item(Command::Separator1, QString()),
        item(Command::Settings, QStringLiteral("TLK_SETTINGS")),
        item(Command::IncomingFile, QStringLiteral("TLK_OPT_FILE_TRANSFER_HISTORY_ABB")),
        item(Command::Information, QStringLiteral("TLK_LOOMWIRE_INFO")),
        item(Command::Help, QStringLiteral("TLK_MENU_HELP")),
        item(Command::FaqsAndTips, QStringLiteral("TLK_MORE_FAQ_AND_TIPS")),
        item(Command::Separator2, QString()),
        item(Command::ScanForDevices, QStringLiteral("TLK_SCAN_FOR_DEVICES")),
    };
    for (int i : {0, 1}) {
        const QString text = title ? title(menu.items[i].titleKey) : menu.items[i].titleKey;
        menu.items[i].toolTipKey = toolTipForTitle(text);
    }
    auto remove = [&](Command c) {
        menu.items.erase(std::remove_if(menu.items.begin(), menu.items.end(),
                                        [c](const Item& it) { return it.command == c; }),
                         menu.items.end());
    };
    auto hotspot = [&]() -> Item* {
        for (Item& it : menu.items) {
            if (it.command == Command::EnableHotspot) {
                return &it;
            }
        }
        return nullptr;
    };
    if (!in.isUSB) {
        if (in.isStartAE) {
            menu.autoEnable = false;
            hotspot()->enabled = false;
        }
        remove(Command::BrowseMyDevice);
        if (in.simState == 0) {
            remove(Command::EnableHotspot);
        }
    } else if (in.simState == 0) {
        remove(Command::EnableHotspot);
    } else if (in.simState == 1 && in.isHotspotWorking) {
        menu.autoEnable = false;
        hotspot()->enabled = false;
    }
    return menu;
}

QString signalKey(bool isWifi, int rssi) {
    if (!isWifi) {
        return QStringLiteral("TLK_TOOLTIP_CONNECTION_USB");
    }
    if (rssi <= -111) {
        return QStringLiteral("TLK_WIFI_SIGNAL_STRENGTH_WEAK");
    }
    if (rssi <= -101) {
        return QStringLiteral("TLK_WIFI_SIGNAL_STRENGTH_FAIR");
    }
    if (rssi <= -71) {
        return QStringLiteral("TLK_WIFI_SIGNAL_STRENGTH_GOOD");
    }
    if (rssi <= -56) {
        return QStringLiteral("TLK_WIFI_SIGNAL_STRENGTH_STRONG");
    }
    return QStringLiteral("TLK_WIFI_SIGNAL_STRENGTH_VERY_STRONG");
}

QVariantMap batteryInfo(const QString& deviceName, int percent, const QString& connectionTypeText,
                        bool isWifi, int wifiSignalQuality) {
    QString quality = QStringLiteral("1");
    if (isWifi) {
        quality = wifiSignalQuality == 2   ? QStringLiteral("2")
                  : wifiSignalQuality == 0 ? QStringLiteral("0")
                                           : QStringLiteral("1");
    }
    return {{QStringLiteral("DeviceName"), deviceName},
            {QStringLiteral("Percent"), QString::number(percent)},
            {QStringLiteral("ConnectionType"), connectionTypeText},
            {QStringLiteral("WifiQuality"), quality}};
}

}  // namespace MoreMenu

int WifiSignalSource::percentToDbm(int percent) {
    return std::clamp(percent, 0, 100) / 2 - 100;
}
