#include "dashboard/DashboardActions.h"

#include "dashboard/FavouriteList.h"
#include "foundation/Settings.h"
#include "foundation/VynDeskLogger.h"

namespace {
const QString kShowChangeModePopup = QStringLiteral("SHOW_CHANGE_MODE_POPUP");
const QString kScanningOtherDevices = QStringLiteral("SCANNING_OTHER_DEVICES");
const QString kScanForOtherDevices = QStringLiteral("ScanForOtherDevices");
const QString kDeviceWillBeIgnore = QStringLiteral("DEVICE_WILL_BE_IGNORE");
const QString kStartAtLogIn = QStringLiteral("StartAtLogIn");
const QString kExecutionCount = QStringLiteral("VXH_EXECUTION_COUNT");
constexpr double kMirroringGuardSeconds = 3.0;
constexpr int kLastCountedStart = 21;
}  // namespace

DashboardActions::DashboardActions(DashBoardCore& core, Settings& settings, LoomWireTimer& timer)
    : core_(core), settings_(settings), delays_(timer) {}

void DashboardActions::handleSelectedFavouriteAppWithPackage(const QVariantMap& entry) {
    core_.changeTrayIconNormal();
    switch (selectedApp_) {
        case 0:
            // Screen sharing takes a while to come up or go down: a second click meanwhile would
            // undo the first.
            if (!canClickPTL_) {
                return;
            }
            canClickPTL_ = false;
            core_.handlePTLWindowState();
            delays_.after(kMirroringGuardSeconds, [this] { canClickPTL_ = true; });
            break;
        case 1:
            if (addFavourite_) {
                addFavourite_();
            }
            break;
        case 2:
            core_.launchAppWithPackageName(entry);
            break;
        case 5:
            core_.runFileTransferSelectedWithTag(0);
            break;
        default:
            break;
    }
}

void DashboardActions::changeMode() {
    if (!settings_.boolForKey(kShowChangeModePopup)) {
        core_.switchMode();
        return;
    }
    if (core_.isChangeModePopUp() || core_.isDisconnectPopup()) {
        return;
    }
    core_.showChangeModePopup();
}

void DashboardActions::enableKMSClick() {
    showMoreDrop_ = false;
    const int state = core_.mainState();
    if (state == 1) {
        changeMode();
    } else if (state == 2) {
        core_.setMainState(3);
        NotificationCenter::defaultCenter().post(DashboardNotification::FOCUS_OUT_VIRTUAL);
        if (core_.isChangeModePopUp()) {
            NotificationCenter::defaultCenter().post(QStringLiteral("CLOSE_CHANGE_MODE_POPUP"));
        }
    } else {
        core_.setMainState(2);
    }
    kmsButtonState_ = 0;
}

void DashboardActions::enableHotspotClick() {
    showMoreDrop_ = false;
    VYN_LOG("hotspot state %d", core_.hotspotState());
    if (core_.connectionTypeText() == kConnectionTypeUSB) {
        core_.setIsHotspotWorking(true);
        const int state = core_.hotspotState();
        if (state == 3) {
            core_.hotspotStop();
        } else if (state == 0) {
            const int device = core_.deviceHotspotStatus();
            if (device == 1) {
                core_.resetStatusHotspot();
            } else if (device == 0) {
                core_.hotspotStart();
            }
        }
    } else {
        core_.showHotspotPopup();
    }
}

void DashboardActions::scanForDevicesClick() {
    showMoreDrop_ = false;
    core_.setHotspotConnectionType(2);
    core_.setHotspotState(0);
    if (core_.connectionTypeText() == kConnectionTypeWifi) {
        settings_.setValue(kScanningOtherDevices, true);
    }
    settings_.setValue(kScanForOtherDevices, true);
    settings_.setValue(kDeviceWillBeIgnore, core_.peerMacAddress());
    settings_.synchronize();
    core_.gracefullyStopWithTimeout(1.0);
}

bool DashboardActions::storeUserCustomize(const QVariantList& icons) {
    return FavouriteStore(settings_).store(serialNumber_, icons);
}

void DashboardActions::setPlayMusicView(const QVariant& value, const QString& name) {
    if (name == QLatin1String("MusicSessionState")) {
        core_.setMusicSession(value.toInt());
    } else if (name == QLatin1String("MusicPlaybackState")) {
        core_.setMusicState(value.toInt());
    } else if (name == QLatin1String("MusicPositionInfo")) {
        const qint64 ms = value.toLongLong();
        if (ms > 0) {
            core_.setMusicCurrentTime(ms / 1000);
        }
    } else if (name == QLatin1String("LoomWireMusicData")) {
        const QVariantMap data = value.toMap();
        const auto uri = data.find(QStringLiteral("MusicCurUri"));
        if (uri != data.end() && uri->toString().isEmpty()) {
            core_.closeMusicPanel();
        } else if (!data.isEmpty()) {
            core_.setMusicData(data);
        }
    }
}

bool DashboardActions::checkVXHExecutionCount() {
    if (!settings_.boolForKey(kStartAtLogIn)) {
        return false;
    }
    if (!settings_.hasUserValue(kExecutionCount)) {
        settings_.setValue(kExecutionCount, 1);
        settings_.synchronize();
        return false;
    }
    const int count = settings_.integerForKey(kExecutionCount);
    if (count >= kLastCountedStart) {
        return false;
    }
    const int next = count + 1;
    settings_.setValue(kExecutionCount, next);
    settings_.synchronize();
    return next == 2 || next == 10 || next == 20;
}
