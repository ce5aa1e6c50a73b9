#include "app/LoomWireMainControllerServices.h"

#include "app/LoomWireCapsLock.h"
#include "app/LoomWireFavourites.h"
#include "app/LoomWireMainController.h"
#include "app/UserDefaultUtil.h"
#include "foundation/VynDeskLogger.h"
#include "mainchannel/MCCommunicator.h"

namespace {
constexpr quint16 kMainChannelPort = 15000;
}

LoomWireMainControllerServices::LoomWireMainControllerServices(LoomWireMainController& controller,
                                                               Settings& settings,
                                                               LoomWireMainWindowServices* mainWindow)
    : controller_(controller),
      settings_(settings),
      host_(controller, settings, mainWindow),
      requests_(host_) {
    phoneAppList = [this] {
        MCCommunicator* channel = host_.channel();
        return channel ? channel->listAppInfo() : QList<QVariantMap>();
    };
    probeFactory = [](const QString& address) {
        return LoomWirePinger::systemProbe(address, kMainChannelPort);
    };
    ignoreDeviceAddTimer_.setSingleShot(true);
    ignoreDeviceAddTimer_.setInterval(2000);
    connect(&ignoreDeviceAddTimer_, &QTimer::timeout, this, [this] { shouldIgnoreDeviceAddEvent_ = false; });
    connect(&controller_, &MTOperator::stateChanged, this, [this](int state) {
        if (state == MTOperator::Stopped) {
            connectionDidStop();
        }
    });
}

LoomWireMainControllerServices::~LoomWireMainControllerServices() = default;

void LoomWireMainControllerServices::connectionDidStop() {
    // The pinger and the favourites belong to the connection.
    pinger_.reset();
    listFavoriteApps_.clear();
    isDownloadedFavApps_ = false;
    isGotFavAppsCustomize_ = false;
}

// ---- favourites ----

std::optional<QList<QVariantMap>> LoomWireMainControllerServices::getFavourtieAppInfor() {
    if (!isDownloadedFavApps_) {
        if (MCCommunicator* channel = host_.channel()) {
            channel->downloadAppIcons();
        }
        return std::nullopt;
    }
    return phoneAppList ? phoneAppList() : QList<QVariantMap>();
}

void LoomWireMainControllerServices::setIsDownloadedFavApps(bool downloaded) {
    isDownloadedFavApps_ = downloaded;
    if (isDownloadedFavApps_ && isGotFavAppsCustomize_) {
        syncListFavoriteApp();
    }
}

void LoomWireMainControllerServices::setIsGotFavAppCustomize(bool got) {
    isGotFavAppsCustomize_ = got;
    if (isDownloadedFavApps_ && isGotFavAppsCustomize_) {
        syncListFavoriteApp();
    }
}

void LoomWireMainControllerServices::syncListFavoriteApp() {
    const QList<QVariantMap> phoneApps = phoneAppList ? phoneAppList() : QList<QVariantMap>();
    const auto& record = controller_.connectionInfo();
    const QString serial = record ? record->value(QStringLiteral("serialNumber")).toString() : QString();
    QList<QVariantMap> saved;
    for (const QVariant& entry :
         UserDefaultUtil(settings_).getListFavoritesAppByDeviceCode(serial).value_or(QVariantList())) {
        saved << entry.toMap();
    }
    const LoomWireFavourites::MergeResult merged = LoomWireFavourites::mergeFavorites(saved, phoneApps);
    listFavoriteApps_ = merged.favourites;
    if (!merged.musicApp.isEmpty() && setAppMusic) {
        setAppMusic(merged.musicApp);
    }
    if (reloadFavoriteApps) {
        reloadFavoriteApps(listFavoriteApps_);
    }
}

// ---- link quality ----

void LoomWireMainControllerServices::getPacketLostWithPeer(const QString& address) {
    pinger_.reset();
    pinger_ = std::make_unique<LoomWirePinger>(probeFactory(address), pingerConfig);
    pinger_->start();
}

// ---- windows and devices ----

void LoomWireMainControllerServices::changeWindowCount(bool add) {
    if (add) {
        ++windowCount_;
    } else if (windowCount_ >= 1) {
        --windowCount_;
    }
}

void LoomWireMainControllerServices::ignoreDeviceAddEvent() {
    shouldIgnoreDeviceAddEvent_ = true;
    ignoreDeviceAddTimer_.start();
}

void LoomWireMainControllerServices::changeCapsLockStateToOff() {
    LoomWireCapsLock::changeCapsLockStateToOff();
}

// ---- the main controller's favourites callbacks of the main channel ----

void LoomWireMainController::setIsDownloadedFavApps(bool downloaded) {
    isDownloadedFavApps_ = downloaded;
    if (sessionServices_) {
        sessionServices_->setIsDownloadedFavApps(downloaded);
    }
    if (isDownloadedFavApps_ && isGotFavAppsCustomize_) {
        syncListFavoriteApp();
    }
}

void LoomWireMainController::syncListFavoriteApp() {
    if (!sessionServices_) {
        return;
    }
    sessionServices_->syncListFavoriteApp();
    listFavoriteApps_.clear();
    for (const QVariantMap& entry : sessionServices_->getListFavoriteAppBySerialNumber()) {
        listFavoriteApps_ << entry;
    }
}
