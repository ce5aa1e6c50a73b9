#include "dashboard/DashboardWindows.h"

#include <QDesktopServices>
#include <QLabel>
#include <QVBoxLayout>

#include "dashboard/FirstLaunchPinCodeChecker.h"
#include "dashboard/FirstLaunchViewController.h"
#include "dashboard/NetworkManagerWifiSignal.h"
#include "foundation/VynDeskLogger.h"
#include "widgets/LoomWireViewBase.h"

DashboardWindows::DashboardWindows(Settings& settings)
    : settings_(settings),
      wifi_(std::make_unique<NetworkManagerWifiSignal>()),
      info_(std::make_unique<InformationWindows>(settings, *this)) {}

DashboardWindows::~DashboardWindows() {
    firstLaunch_.reset();
    info_.reset();
}

void DashboardWindows::loadFirstLaunchView(LoomWireMainWindowController& controller, QWidget* window) {
    if (firstLaunch_) {
        return;
    }
    FirstLaunchViewServices services;
    services.mainWindowController = &controller;
    services.timer = timer_;
    services.settings = &settings_;
    services.actions = this;
    services.wifiSignal = wifi_.get();
    services.wifiPower = wifi_.get();
    services.makePinChecker = makePinChecker_;
    if (!services.makePinChecker) {
        services.makePinChecker = [this, &controller](FirstLaunchViewController& view) {
            return std::make_unique<FirstLaunchPinCodeChecker>(view, controller, *this);
        };
    }
    firstLaunch_ = std::make_unique<FirstLaunchViewController>(std::move(services));
    if (window != nullptr) {
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(firstLaunch_->view());
        window->resize(firstLaunch_->view()->size());
    }
    firstLaunch_->awakeFromNib();
}

void DashboardWindows::setFirstLaunchState(int state) {
    if (firstLaunch_) {
        firstLaunch_->setFirstLaunchState(state);
    }
}

void DashboardWindows::setDeviceNameViaConnectLabel(const QString& text) {
    if (firstLaunch_) {
        firstLaunch_->deviceNameViaConnectLabel()->setText(text);
    }
}

void DashboardWindows::showAboutUI() {
    info_->showAboutUI();
}

void DashboardWindows::showHelpPopup() {
    info_->showHelpPopup();
}

void DashboardWindows::showAboutVynDesk() {
    info_->showAboutVynDesk();
}

void DashboardWindows::openInformationClick() {
    info_->showAboutPopup();
}

void DashboardWindows::openHelpClick() {
    info_->showHelpPopup();
}

void DashboardWindows::openUrl(const QUrl& url) {
    // Only web addresses leave for the browser.
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) {
        VYN_LOG("Not opened (not a web address): %s", qPrintable(url.toDisplayString()));
        return;
    }
    if (!QDesktopServices::openUrl(url)) {
        VYN_LOG("No browser opened %s", qPrintable(url.toDisplayString()));
    }
}

void DashboardWindows::activateApplication() {}

int DashboardWindows::changeWindowCount(bool up) {
    return windowCounter_ ? windowCounter_(up) : InformationWindowsHost::changeWindowCount(up);
}

void DashboardWindows::checkUpdateForInformationPopUp(std::function<void(bool)> answer) {
    if (updateCheck_) {
        updateCheck_(std::move(answer));
    } else {
        answer(false);
    }
}

void DashboardWindows::showCheckingUpdatePopup() {
    if (updatePopups_.showChecking) {
        updatePopups_.showChecking();
    }
}

void DashboardWindows::showLatestUpdatePopup() {
    if (updatePopups_.showLatest) {
        updatePopups_.showLatest();
    }
}

void DashboardWindows::showLiveUpdatePopup() {
    if (updatePopups_.showOffer) {
        updatePopups_.showOffer();
    }
}

void DashboardWindows::setIsUpdateInMTAbout(bool v) {
    if (updatePopups_.setIsUpdateInMTAbout) {
        updatePopups_.setIsUpdateInMTAbout(v);
    }
}
