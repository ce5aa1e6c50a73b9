#include "app/PhoneEventsComposition.h"

#include <QDesktopServices>
#include <QUrl>
#include <QVBoxLayout>

#include "app/LoomWireMainController.h"
#include "app/LoomWireMainControllerServices.h"
#include "dashboard/DashboardView.h"
#include "dashboard/DashboardWindows.h"
#include "foundation/VynDeskLogger.h"
#include "mainchannel/MCCommunicator.h"
#include "phoneevents/BPNotificationsWindowController.h"
#include "phoneevents/TLNotification.h"
#include "phoneevents/TLNotificationManager.h"
#include "screenshare/PTLWindowController.h"

namespace {

// The connected phone and the requests that go to it, as the notifications ask for them.
class MainOfNotifications : public PhoneEventsMainController {
public:
    explicit MainOfNotifications(LoomWireMainController& c) : c_(c) {}

    void setManager(TLNotificationManager* m) { manager_ = m; }

    QString serialNumber() const override {
        return c_.connectionInfo() ? c_.connectionInfo()->value(QStringLiteral("serialNumber")).toString()
                                   : QString();
    }
    int mainState() const override { return c_.mainState(); }
    void launchAppRequestWithMessage(const QString& notiInfo) override {
        auto* channel = c_.mainChannel();
        if (auto communicator =
                channel ? std::dynamic_pointer_cast<MCCommunicator>(channel->channelOperator()) : nullptr) {
            communicator->launchAppRequestWithMessage(notiInfo);
        }
    }
    void sendReplyMessage(const QString& text, int index) override {
        if (auto* session = c_.sessionServices()) {
            session->requests().sendReplyMessageAndIDMessage(text, index);
        }
    }
    void addBlockApp(const QVariantMap& entry) override {
        if (manager_) {
            manager_->addBlockNotifyApp(entry);
        }
    }
    ServiceInfo connectionInfoForPort(int port) override {
        return c_.connectionInfo() ? c_.connectionInfo()->connectionInfoForPort(port) : ServiceInfo{};
    }

private:
    LoomWireMainController& c_;
    TLNotificationManager* manager_ = nullptr;
};

// The desktop beside the bubble: addresses open in the browser, files in the file manager.
class WindowsOfNotifications : public PhoneEventsWindows {
public:
    void openPath(const QString& path) override { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }
    void openUrl(const QString& url) override { QDesktopServices::openUrl(QUrl(url)); }
};

}  // namespace

class PhoneEventsComposition::Impl {
public:
    Impl(Settings& s, LoomWireMainController& c) : settings(s), controller(c), main(c) {}

    Settings& settings;
    LoomWireMainController& controller;
    MainOfNotifications main;
    WindowsOfNotifications windows;
    std::unique_ptr<TLNotificationManager> manager;
    // Made when a notification is first shown: most runs show none, and the window's three views
    // would otherwise be built before the status item.
    std::unique_ptr<BPNotificationsWindowController> bubble;

    PhoneEventsServices services() { return PhoneEventsServices{&main, &windows, nullptr}; }

    BPNotificationsWindowController& theBubble() {
        if (!bubble) {
            bubble = std::make_unique<BPNotificationsWindowController>(services());
        }
        return *bubble;
    }

    void connected() {
        manager = std::make_unique<TLNotificationManager>(settings, services());
        main.setManager(manager.get());
        manager->setListBlockNotificationApps(
            TLNotificationManager::loadBlockedAppsList(settings, main.serialNumber()));
        auto record = controller.connectionInfo();
        if (record && record->connectionType() == LoomWireConnectionTypeUSB) {
            // Held weakly: the forward must not keep the record of an ended connection alive.
            std::weak_ptr<MCConnectionRecord> weak = record;
            TLNotification::setPortForward([weak](int port) {
                auto r = weak.lock();
                return r ? r->connectionInfoForPort(port) : ServiceInfo{};
            });
        } else {
            TLNotification::setPortForward(nullptr);
        }
    }

    void disconnected() {
        if (bubble && bubble->isShowingWindow()) {
            bubble->terminateBubblePopup();
        }
        TLNotification::setPortForward(nullptr);
        main.setManager(nullptr);
        manager.reset();
    }
};

PhoneEventsComposition::PhoneEventsComposition(Settings& settings, LoomWireMainController& controller)
    : d_(std::make_unique<Impl>(settings, controller)) {}

PhoneEventsComposition::~PhoneEventsComposition() {
    TLNotification::setPortForward(nullptr);
    d_->main.setManager(nullptr);
}

void PhoneEventsComposition::mainStateChanged(int previous, int state) {
    if (previous == LoomWireMainStateNone && state != LoomWireMainStateNone) {
        d_->connected();
    } else if (previous != LoomWireMainStateNone && state == LoomWireMainStateNone) {
        d_->disconnected();
    }
}

bool PhoneEventsComposition::hasBubble() const {
    return d_->bubble != nullptr;
}

TLNotificationManager* PhoneEventsComposition::notifyManager() const {
    return d_->manager.get();
}

BPNotificationsWindowController& PhoneEventsComposition::bubble() const {
    return d_->theBubble();
}

PhoneEventsServices PhoneEventsComposition::services() const {
    return d_->services();
}

namespace appcomposition {

MusicPanelOfDashboard::~MusicPanelOfDashboard() {
    delete panel_.data();
}

void MusicPanelOfDashboard::makeIn(QWidget* host) {
    if (!player_) {
        // Debian's Qt tries its GStreamer backend first, which fails without a sound server;
        // its FFmpeg backend plays to the default device, or to none. The choice holds from
        // the process's first media object, which none made before this is; a user's own choice
        // stays.
        if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND")) {
            qputenv("QT_MEDIA_BACKEND", "ffmpeg");
        }
        player_ = std::make_unique<MediaMusicPlayer>();
    }
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    panel_ = new LoomWirePlayMusicView(*player_, settings_, this, host);
    panel_->setDelegate(this);
    layout->addWidget(panel_);
    // The phone's track goes with the dashboard that showed it.
    QObject::connect(panel_, &QObject::destroyed, panel_, [p = player_.get()] {
        p->pause();
        p->removeCurrentItem();
    });
}

void MusicPanelOfDashboard::setupPlayMusicView(bool open) {
    DashboardView* view = windows_ ? windows_->dashboardView() : nullptr;
    if (!view) {
        return;
    }
    if (open) {
        view->setupPlayMusicView(true);
    } else if (view->isOpenMusicPlayer() && panel_) {
        // Hiding an open panel is the panel's own close (which takes it from the dashboard).
        panel_->didClickCloseBtn();
    }
}

void MusicPanelOfDashboard::removeOwnSubView() {
    if (DashboardView* view = windows_ ? windows_->dashboardView() : nullptr) {
        view->setupPlayMusicView(false);
    }
}

int MusicPanelOfDashboard::mainState() const {
    return c_.mainState();
}

void MusicPanelOfDashboard::setMainState(int s) {
    c_.setMainState(s);
}

int MusicPanelOfDashboard::ptlWindowState() const {
    return PTLWindowController::hasInstance() ? PTLWindowController::sharedInstance()->state() : 0;
}

void MusicPanelOfDashboard::launchAppWithPackageName(const QVariantMap& entry) {
    if (auto* session = c_.sessionServices()) {
        session->requests().launchAppWithPackageName(entry);
    }
}

void MusicPanelOfDashboard::controlPlayMusic(const QString& word) {
    c_.controlPlayMusic(word);
}

}  // namespace appcomposition
