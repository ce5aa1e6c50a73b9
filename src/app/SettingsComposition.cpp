#include "app/SettingsComposition.h"

#include <QDesktopServices>

#include "app/LaunchServices.h"
#include "app/LiveUpdateController.h"
#include "app/LoomWireMainController.h"
#include "foundation/NotificationCenter.h"
#include "platform/AutostartEntry.h"
#include "screenshare/PTLUtil.h"
#include "screenshare/ResolutionWindowController.h"
#include "settings/NewSettingWindowController.h"
#include "settings/ResolutionSliderCell.h"

AppSettingsServices::AppSettingsServices(LoomWireMainController* mainController,
                                         std::function<void(bool)> countWindow, Settings& settings)
    : mainController_(mainController), countWindow_(std::move(countWindow)), settings_(settings) {}

std::optional<QString> AppSettingsServices::setStartAtLogin(bool on) {
    StartAtLoginController& loginItem = StartAtLoginController::sharedInstance();
    loginItem.setStartAtLogin(on);
    if (loginItem.startAtLogin() == on) {
        return std::nullopt;
    }
    const QString program = StartAtLoginController::appURL();
    if (on && StartAtLoginController::isInBuildTree(program)) {
        return QStringLiteral("%1 runs from its build folder").arg(program);
    }
    return on ? QStringLiteral("%1 could not be written").arg(AutostartEntry::entryPath())
              : QStringLiteral("%1 could not be removed").arg(AutostartEntry::entryPath());
}

void AppSettingsServices::updateReceivedNotification() {
    if (mainController_) {
        mainController_->updateReceivedNotification();
    }
}

void AppSettingsServices::disableScreenSaver() {
    PTLUtil::sharedInstance().disableScreenSaver();
}

void AppSettingsServices::enableScreenSaver() {
    PTLUtil::sharedInstance().enableScreenSaver();
}

void AppSettingsServices::changeWindowCount(bool up) {
    if (countWindow_) {
        countWindow_(up);
    }
}

void AppSettingsServices::windowClosed() {
    NotificationCenter::defaultCenter().post(
        QStringLiteral("dockerIconActionStatus"), {},
        {{QStringLiteral("usbStatus"), true}, {QStringLiteral("actionStatus"), false}});
}

void AppSettingsServices::checkUpdateForInformationPopUp(std::function<void(UpdateCheck)> answer) {
    LiveUpdateController::sharedInstance().checkUpdateForInformationPopUp(
        [answer = std::move(answer)](bool newer) {
            if (newer) {
                answer(UpdateCheck::Newer);
                return;
            }
            answer(LiveUpdateController::sharedInstance().lastInformationCheckFailed() ? UpdateCheck::Failed
                                                                                       : UpdateCheck::Latest);
        });
}

void AppSettingsServices::showCheckingUpdatePopup() {
    LiveUpdateHost::instance().showCheckingPopup();
}

void AppSettingsServices::closePopup() {
    LiveUpdateHost::instance().closeCheckingPopup();
}

void AppSettingsServices::showLatestUpdatePopup() {
    LiveUpdateController::sharedInstance().showLatestUpdatePopup();
}

void AppSettingsServices::showUpdateOfferPopup() {
    LiveUpdateController::sharedInstance().setIsUpdateInMTAbout(true);
    LiveUpdateController::sharedInstance().showUpdatePopup();
}

void AppSettingsServices::openUrl(const QUrl& url) {
    QDesktopServices::openUrl(url);
}

QWidget* AppSettingsServices::showResolutionWindow(QWidget* host) {
    auto* window = new ResolutionWindowController(settings_, host, new ResolutionSliderCell);
    // The settings window forgets a closed child; nothing else would free it.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->showWindow();
    return window;
}

SettingsComposition::SettingsComposition(Settings& settings, std::unique_ptr<SettingsServices> services)
    : settings_(settings), services_(std::move(services)) {}

SettingsComposition::~SettingsComposition() = default;

void SettingsComposition::showSettingWC() {
    if (!controller_) {
        controller_ = std::make_unique<NewSettingWindowController>(settings_, *services_);
    }
    controller_->showWindow();
}
