#include "dashboard/DashboardContent.h"

#include "foundation/NotificationCenter.h"
#include "foundation/Settings.h"
#include "foundation/VynDeskLogger.h"

namespace {
const QString kConnected = QStringLiteral("MenuBarShowConnectedPopupNotification");
const QString kCloseWithError = QStringLiteral("closeDashBoardWithError");
}  // namespace

DashboardContent::DashboardContent(DashBoardCore& core, Settings& settings, LoomWireTimer& timer)
    : core_(core), settings_(settings), timer_(timer) {
    observers_.add(kConnected, [this](const Notification& n) { changeViewWithNotification(n.userInfo); });
    observers_.add(kCloseWithError, [this](const Notification&) { closeDashBoardByError(); });
}

DashboardContent::~DashboardContent() {
    observers_.clear();
    if (dashboard_ && changed_) {
        changed_(nullptr);
    }
    cancelTimers();
}

void DashboardContent::cancelTimers() {
    for (LoomWireTimer::Id* id : {&modeTimer_, &sleepTimer_}) {
        if (*id != 0) {
            timer_.cancel(*id);
            *id = 0;
        }
    }
}

void DashboardContent::changeViewWithNotification(const QVariantMap& userInfo) {
    deviceName_ = userInfo.value(QStringLiteral("MenuBarDeviceNameKey")).toString();
    if (!dashboard_) {
        actions_ = std::make_unique<DashboardActions>(core_, settings_, timer_);
        dashboard_ = std::make_unique<DashBoardViewController>(core_, *actions_);
        dashboard_->registerNotification();
        picker_ = std::make_unique<FavouritesAppWindowController>(pickerDelegate_);
        dashboard_->setPickerVisible([this] { return picker_ && picker_->isVisible(); });
        actions_->setAddFavouriteHandler([this] {
            picker_->checkDoneLoad();
            picker_->addFavouritesAppIntoDashBoard(dashboard_->icons());
        });
        if (initialFrame_) {
            dashboard_->setWindowFrame(initialFrame_());
        }
        dashboard_->setCanResize(canResize_);
    }
    announceHotspot();
    cancelTimers();
    sleepTimer_ = timer_.after(2.0, [this] {
        sleepTimer_ = 0;
        enablePtlAfterSleeping();
    });
    // The start mode is the connection's first mode: a switch the user (or the phone) made in
    // the meantime stands, and is not undone two seconds after the connection.
    modeSwitchesAtConnection_ = core_.modeSwitches();
    modeTimer_ = timer_.after(2.0, [this] {
        modeTimer_ = 0;
        if (core_.modeSwitches() != modeSwitchesAtConnection_) {
            VYN_LOG("The start mode is not applied: the mode was switched since the connection came up");
            return;
        }
        setLoomWireMode();
    });
    const QString serial = userInfo.value(QStringLiteral("RegistryDeviceCode")).toString();
    actions_->setSerialNumber(serial);

    const QRect saved = settings_.value(kDashboardFrameKey).toRect();
    const QRect current(0, 0, DashboardGeometry::kDashboardWidth, dashboard_->windowFrame().height());
    dashboard_->sizes() =
        DashboardGeometry::SizeBook(current.height(), DashboardGeometry::kMinSizeOnConnection);

    if (const auto stored = FavouriteStore(settings_).load(serial); stored && !stored->isEmpty()) {
        dashboard_->setIsLoaded(true);
        dashboard_->setIcons(*stored);
        dashboard_->canRunApp(true);
    } else {
        dashboard_->setIcons(core_.defaultFavoriteApps());
        dashboard_->canRunApp(false);
    }

    const QRect frame = DashboardGeometry::restoredDashboardFrame(
        saved, dashboard_->windowFrame(), settings_.boolForKey(QStringLiteral("OPENED_MUSIC")));
    if (!saved.isEmpty()) {
        dashboard_->setWindowFrame(frame);
        settings_.setValue(kDashboardFrameKey, frame);
    }
    if (changed_) {
        changed_(dashboard_.get());
    }
}

void DashboardContent::PickerDelegate::addFavoriteApps(const QVariantList& apps) {
    if (c_.dashboard_) {
        c_.dashboard_->addFavoriteApps(apps);
    }
}

QVariantList DashboardContent::PickerDelegate::getOldFavoriteApps() {
    return c_.dashboard_ ? c_.dashboard_->icons() : QVariantList();
}

void DashboardContent::setLoomWireMode() {
    const int state = DashboardGeometry::loomWireModeState(
        settings_.integerForKey(QStringLiteral("LOOMWIRE_MODE")), core_.usbConnectedStatus(),
        settings_.boolForKey(QStringLiteral("StartAtLogIn")), core_.isLunchFromApplication(),
        core_.isPTLWindowVisible());
    if (state >= 0) {
        core_.setMainState(state);
    }
}

void DashboardContent::announceHotspot() {
    if (core_.hotspotConnectionType() == 1) {
        const int state = core_.hotspotState();
        if (state == 3) {
            NotificationCenter::defaultCenter().post(QStringLiteral("EnableHotspot"));
        } else if (state == 0) {
            NotificationCenter::defaultCenter().post(QStringLiteral("DisableHotspot"));
        }
    }
    if (core_.isPTLClient()) {
        core_.handlePTLWindowState();
    }
}

void DashboardContent::enablePtlAfterSleeping() {
    if (dashboard_ && core_.isPtlAfterSleeping() && core_.connectionTypeText() == kConnectionTypeUSB) {
        core_.setIsPtlAfterSleeping(false);
        dashboard_->actionPhoneMirroring();
    }
}

void DashboardContent::closeDashBoardByError() {
    cancelTimers();
    if (dashboard_ && changed_) {
        changed_(nullptr);
    }
    picker_.reset();
    dashboard_.reset();
    actions_.reset();
}

void DashboardContent::actionPhoneMirroring() {
    if (dashboard_) {
        dashboard_->actionPhoneMirroring();
    }
}

void DashboardContent::changeMode() {
    if (actions_) {
        actions_->changeMode();
    }
}

void DashboardContent::scanMyDevices() {
    if (actions_) {
        actions_->scanForDevicesClick();
    }
}

void DashboardContent::showSettingWC() {
    core_.showSettingWC();
}
