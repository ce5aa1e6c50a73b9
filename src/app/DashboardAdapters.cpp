#include "app/DashboardAdapters.h"

#include <QApplication>
#include <QDesktopServices>
#include <QTimer>

#include "app/AppAlert.h"
#include "app/LiveUpdateController.h"
#include "app/LoomWireFavourites.h"
#include "app/LoomWireMainController.h"
#include "app/LoomWireMainControllerServices.h"
#include "app/PhoneEventsComposition.h"
#include "connectivity/InstanceHotspotManager.h"
#include "connectivity/windows/MTHotspotPopUpWindowController.h"
#include "dashboard/LoomWireMainWindowController.h"
#include "foundation/ShortCutRecorderStore.h"
#include "kms/KMSIndicatorWindowController.h"
#include "mainchannel/MCCommunicator.h"
#include "phoneevents/LoomWirePlayMusicView.h"

namespace appcomposition {

int DashboardAppCoreOfApplication::mainChannelState() const {
    auto* channel = c_.mainChannel();
    return channel && channel->channelOperator() ? channel->channelOperator()->state() : 0;
}

void DashboardAppCoreOfApplication::ignoreDeviceAddEvent() {
    if (auto* session = c_.sessionServices()) {
        session->ignoreDeviceAddEvent();
    }
}

void DashboardAppCoreOfApplication::observeMainState(std::function<void(int)> observer) {
    observer(c_.mainState());
    QObject::connect(&c_, &LoomWireMainController::mainStateChanged, &c_, observer);
}

int DashboardAppCoreOfApplication::ptlType() const {
    return c_.connectionInfo() ? c_.connectionInfo()->value(QStringLiteral("ptlType")).toInt() : 0;
}

void DashboardAppCoreOfApplication::popUpDidClosedWithSenderTag(int tag) {
    auto* channel = c_.mainChannel();
    if (auto communicator =
            channel ? std::dynamic_pointer_cast<MCCommunicator>(channel->channelOperator()) : nullptr) {
        communicator->popUpDidClosedWithSenderTag(tag);
    }
}

void DashboardAppCoreOfApplication::activateApplication() {
    if (QWidget* w = QApplication::activeWindow()) {
        w->raise();
    }
}

void DashBoardCoreOfApplication::setMusicSession(int session) {
    if (auto* p = music_.panel()) {
        p->setMusicSession(session);
    }
}

void DashBoardCoreOfApplication::setMusicState(int state) {
    if (auto* p = music_.panel()) {
        p->setMusicState(state);
    }
}

void DashBoardCoreOfApplication::setMusicCurrentTime(qint64 seconds) {
    if (auto* p = music_.panel()) {
        p->setCurrentTime(double(seconds));
    }
}

void DashBoardCoreOfApplication::setMusicData(const QVariantMap& data) {
    if (auto* p = music_.panel()) {
        p->setupWithData(data);
    }
}

void DashBoardCoreOfApplication::showSettingWC() {
    if (openSettings) {
        openSettings();
    }
}

QVariantList DashBoardCoreOfApplication::defaultFavoriteApps() const {
    QVariantList out;
    for (const QVariantMap& entry : LoomWireFavourites::defaultFavoriteApps()) {
        out << entry;
    }
    return out;
}

QString DashBoardCoreOfApplication::connectionTypeText() const {
    return c_.connectionType() == LoomWireConnectionTypeWifi ? kConnectionTypeWifi : kConnectionTypeUSB;
}

void DashBoardCoreOfApplication::showHotspotPopup() {
    if (!hotspotQuestion_) {
        hotspotQuestion_ = new MTHotspotPopUpWindowController(&InstanceHotspotManager::sharedInstance());
        hotspotQuestion_->setAttribute(Qt::WA_DeleteOnClose);
    }
    hotspotQuestion_->showWindow();
}

void DashBoardCoreOfApplication::launchAppWithPackageName(const QVariantMap& entry) {
    if (auto* session = c_.sessionServices()) {
        session->requests().launchAppWithPackageName(entry);
    }
}

int DashBoardCoreOfApplication::getBatteryPercent() const {
    auto* session = c_.sessionServices();
    return session ? session->requests().getBatteryPercent() : 0;
}

void DashBoardCoreOfApplication::clearAllNotification() {
    if (auto* session = c_.sessionServices()) {
        session->requests().clearAllNotification();
    }
}

void DashBoardCoreOfApplication::postLaunchAppMessage(const QString& notiInfo) {
    auto* channel = c_.mainChannel();
    if (auto communicator =
            channel ? std::dynamic_pointer_cast<MCCommunicator>(channel->channelOperator()) : nullptr) {
        communicator->launchAppRequestWithMessage(notiInfo);
    }
}

QVariantList DashBoardCoreOfApplication::getFavourtieAppInfor() {
    QVariantList out;
    if (auto* session = c_.sessionServices()) {
        for (const QVariantMap& app : session->getFavourtieAppInfor().value_or(QList<QVariantMap>())) {
            out << app;
        }
    }
    return out;
}

PassKeyPopup::~PassKeyPopup() {
    closeAuthenticationPopup();
}

void PassKeyPopup::showAuthenticationPopup(const QString& key, const QString& name,
                                           std::function<void(int)> answer) {
    closeAuthenticationPopup();
    onClose_ = std::move(answer);
    window_ = new AuthenticationWindowController();
    window_->setPassKey(key);
    window_->setDeviceName(name);
    window_->setDelegate(this);
    window_->showWindow();
}

void PassKeyPopup::popUpDidCloseWithTag(int tag) {
    if (auto f = std::move(onClose_)) {
        onClose_ = nullptr;
        f(tag);
        // Cancel, Escape, the close icon and the answer time all refuse; the connection then
        // ends without a word of its own, so the user is told what happened and what to do.
        if (tag != 1) {
            QTimer::singleShot(0, [] {
                AppAlert::show(QStringLiteral("Pairing with the phone was refused."),
                               QStringLiteral("The pass key was not confirmed, so the phone was not "
                                              "connected. To try again, unplug the phone and plug it in "
                                              "again (on Wi-Fi: connect with its PIN again), then "
                                              "confirm the pass key with OK."));
            });
        }
    }
}

void PassKeyPopup::closeAuthenticationPopup() {
    onClose_ = nullptr;
    if (window_) {
        window_->setDelegate(nullptr);
        window_->closeWithoutResult();
    }
}

void DashboardPopupsOfApplication::closeKMSIndicatorWindow() {
    KMSIndicatorWindowController::sharedInstance().closeIndicatorWindow();
    windows_.closeKMSIndicatorWindow();
}

bool DashboardSystemOfApplication::isRegisteredShortCut(int qtKey, Qt::KeyboardModifiers modifiers) const {
    return ShortCutRecorderStore::isRegisteredQtShortCut(qtKey, modifiers, settings_);
}

void DashboardSystemOfApplication::checkLiveUpdate() {
    LiveUpdateController::sharedInstance().checkLiveUpdate(mwc_ && mwc_->isUpdateButtonPressedFromMenu());
}

void DashboardSystemOfApplication::openUrl(const QUrl& url) {
    QDesktopServices::openUrl(url);
}

}  // namespace appcomposition
