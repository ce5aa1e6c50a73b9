#include "dashboard/DashboardWindows.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "dashboard/AftNotice.h"
#include "dashboard/DashboardContent.h"
#include "dashboard/DashboardView.h"
#include "dashboard/FirstLaunchPinCodeChecker.h"
#include "dashboard/FirstLaunchViewController.h"
#include "foundation/Settings.h"
#include "foundation/VynDeskLogger.h"
#include "widgets/LoomWireMainWindow.h"
#include "widgets/LoomWireViewBase.h"

namespace {
WifiSignalSource noSignal;
WifiPowerSwitch noPower;
}  // namespace

DashboardWindows::DashboardWindows(Settings& settings)
    : settings_(settings),
      wifiSignal_(&noSignal),
      wifiPower_(&noPower),
      info_(std::make_unique<InformationWindows>(settings, *this)) {}

void DashboardWindows::setWifi(WifiSignalSource* signal, WifiPowerSwitch* power) {
    wifiSignal_ = signal ? signal : &noSignal;
    wifiPower_ = power ? power : &noPower;
}

DashboardWindows::~DashboardWindows() {
    if (content_) {
        content_->setDashboardChanged({});
        content_->setInitialFrame({});
        content_->setCanResize({});
    }
    delete dashboardView_.data();
    delete aftNotice_.data();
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
    services.wifiSignal = wifiSignal_;
    services.wifiPower = wifiPower_;
    services.makePinChecker = makePinChecker_;
    if (!services.makePinChecker) {
        services.makePinChecker = [this, &controller](FirstLaunchViewController& view) {
            return std::make_unique<FirstLaunchPinCodeChecker>(view, controller, *this);
        };
    }
    firstLaunch_ = std::make_unique<FirstLaunchViewController>(std::move(services));
    if (window != nullptr) {
        window_ = window;
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(firstLaunch_->view());
        window->resize(firstLaunch_->view()->size());
    }
    firstLaunch_->awakeFromNib();
    // Its own top-level window: the main window stays hidden, and the notice must be seen.
    aftNotice_ = AftNotice::showIfDue(settings_, nullptr);
}

void DashboardWindows::setDashboardContent(DashboardContent* content) {
    if (content_) {
        content_->setDashboardChanged({});
        content_->setInitialFrame({});
        content_->setCanResize({});
    }
    delete dashboardView_.data();
    content_ = content;
    if (!content_) {
        return;
    }
    content_->setInitialFrame([this] {
        const QPoint origin = window_ ? window_->pos() : QPoint();
        return QRect(origin, QSize(DashboardGeometry::kDashboardWidth, DashboardView::kDefaultHeight));
    });
    content_->setDashboardChanged(
        [this](DashBoardViewController* dashboard) { changeViewController(dashboard); });
    content_->setCanResize([this](int heightDelta) {
        auto* window = qobject_cast<LoomWireMainWindow*>(window_.data());
        return window == nullptr || window->canResize(heightDelta);
    });
}

void DashboardWindows::changeViewController(DashBoardViewController* dashboard) {
    if (dashboard == nullptr) {
        // Back to the first-launch view.
        delete dashboardView_.data();
        if (firstLaunch_) {
            firstLaunch_->view()->show();
        }
        if (window_) {
            window_->hide();
        }
        return;
    }
    if (!dashboardView_) {
        auto* view = new DashboardView(*dashboard, window_);
        dashboardView_ = view;
        view->notifications()->setPhoneEventsServices(phoneEvents_);
        if (makeMusicPanel_) {
            makeMusicPanel_(view->playMusicView());
        }
        if (makeDropZone_) {
            makeDropZone_(view->dragdropNewView());
        }
        if (timer_) {
            view->setStatusLabels(*timer_, *wifiSignal_);
        }
        view->setDragEnded([this, view](const QRect& frame) {
            settings_.setValue(QStringLiteral("OPENED_MUSIC"), view->isOpenMusicPlayer());
            settings_.setValue(DashboardContent::kDashboardFrameKey, frame);
        });
        if (settings_.boolForKey(QStringLiteral("SHOW_FILE_SHARING_FIELD"))) {
            QTimer::singleShot(50, view, &DashboardView::addDragDropViewToDashboard);
        }
        if (firstLaunch_) {
            firstLaunch_->view()->hide();
        }
        if (window_) {
            if (window_->layout()) {
                window_->layout()->addWidget(view);
            }
            const QRect frame = dashboard->windowFrame();
            window_->setGeometry(QRect(window_->pos(), frame.size()));
            dashboard->setWindowFrame(window_->geometry());
            // The first dashboard after installation opens at the top right of the main screen.
            if (settings_.boolForKey(QStringLiteral("TheFirstOpenDashboard"))) {
                if (QScreen* screen = QGuiApplication::primaryScreen()) {
                    const QRect area = screen->geometry();
                    window_->move(area.right() + 1 - window_->width(), area.top());
                    dashboard->setWindowFrame(window_->geometry());
                }
                settings_.setValue(QStringLiteral("TheFirstOpenDashboard"), false);
            }
        }
    }
    if (content_) {
        dashboardView_->setDeviceName(content_->deviceName());
    }
    // The main window stays hidden whatever its content.
    if (window_) {
        window_->hide();
    }
}

bool DashboardWindows::isDashboardShowing() const {
    return content_ && content_->isDashboardShowing();
}

void DashboardWindows::showSettingWC() {
    if (content_) {
        content_->showSettingWC();
    }
}

void DashboardWindows::scanMyDevices() {
    if (content_) {
        content_->scanMyDevices();
    }
}

void DashboardWindows::changeMode() {
    if (content_) {
        content_->changeMode();
    }
}

void DashboardWindows::actionPhoneMirroring() {
    if (content_) {
        content_->actionPhoneMirroring();
    }
}

void DashboardWindows::showUSBDisconnectUI() {
    if (showUsbDisconnectView_) {
        showUsbDisconnectView_();
    }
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
