#include "app/DashboardComposition.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "app/AppAlert.h"
#include "app/AppChildFactory.h"
#include "app/LiveUpdateController.h"
#include "app/LoomWireFavourites.h"
#include "app/LoomWireMainController.h"
#include "app/LoomWireMainControllerServices.h"
#include "app/MTAppDelegate.h"
#include "app/SettingsComposition.h"
#include "connectivity/AppStartSender.h"
#include "connectivity/ConnectionInfo.h"
#include "connectivity/FirstLauchPortConnection.h"
#include "connectivity/InstanceHotspotManager.h"
#include "connectivity/MTLConnectivityOperator.h"
#include "connectivity/NetworkChangeWatcher.h"
#include "connectivity/TorvaneUSBDriverManager.h"
#include "connectivity/USBDeviceWatcher.h"
#include "connectivity/WLanDiscoverManager.h"
#include "connectivity/windows/MTHotspotPopUpWindowController.h"
#include "dashboard/DashboardContent.h"
#include "dashboard/DashboardView.h"
#include "dashboard/DashboardWindows.h"
#include "dashboard/FirstLaunchQRCode.h"
#include "dashboard/FirstLaunchViewController.h"
#include "dashboard/LoomWireMainWindowController.h"
#include "dashboard/MainMenuController.h"
#include "dashboard/MenuBarController.h"
#include "dashboard/WifiLayerSignal.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Settings.h"
#include "foundation/ShortCutRecorderStore.h"
#include "foundation/VynDeskLogger.h"
#include "kms/KMSIndicatorWindowController.h"
#include "mainchannel/MCCommunicator.h"
#include "phoneevents/LoomWirePlayMusicView.h"
#include "phoneevents/QtMusicPlayer.h"
#include "phoneevents/TLExpandableNotificationDBView.h"
#include "phoneevents/TLReplyMessageView.h"
#include "screenshare/PTLUtil.h"
#include "screenshare/PTLWindowController.h"
#include "screenshare/SkinContentView.h"
#include "transfer/DragDropView.h"
#include "widgets/AuthenticationWindowController.h"
#include "widgets/LoomWireMainWindow.h"
#include "widgets/WidgetsServices.h"

namespace {

// The address of this machine on the route to `peer` (what a datagram socket connected to it is
// bound to; nothing is sent), or empty.
QString localAddressTowards(const QString& peer) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(15000);
    if (inet_pton(AF_INET, peer.toLatin1().constData(), &to.sin_addr) != 1) {
        return {};
    }
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return {};
    }
    QString address;
    sockaddr_in local{};
    socklen_t length = sizeof local;
    char text[INET_ADDRSTRLEN] = {};
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0 &&
        inet_ntop(AF_INET, &local.sin_addr, text, sizeof text)) {
        address = QString::fromLatin1(text);
    }
    close(fd);
    return address;
}

// The application core as the dashboard sees it.
class AppCore : public DashboardAppCore {
public:
    explicit AppCore(LoomWireMainController& c) : c_(c) {}

    bool hasConnectionRecord() const override { return c_.connectionInfo() != nullptr; }
    int mainChannelState() const override {
        auto* channel = c_.mainChannel();
        return channel && channel->channelOperator() ? channel->channelOperator()->state() : 0;
    }
    void startWithConnectionInfo(std::shared_ptr<MCConnectionRecord> record) override {
        c_.startWithConnectionInfo(std::move(record));
    }
    // The stop hooks with no error; the children stop first, as in every stop.
    void exeGraceStop() override { c_.stopWithError(std::nullopt); }
    // The phone that left during the pass-key question is not taken for a new one.
    void ignoreDeviceAddEvent() override {
        if (auto* session = c_.sessionServices()) {
            session->ignoreDeviceAddEvent();
        }
    }
    bool isSleeping() const override { return c_.isSleeping(); }
    bool fileTransferDataStatusLock() const override { return c_.fileTransferDataStatusLock(); }
    void setFileTransferDataStatusLock(bool v) override { c_.setFileTransferDataStatusLock(v); }
    double uploadingFileTransferStatus() const override { return c_.uploadingFileTransferStatus(); }
    void setUploadingFileTransferStatus(double v) override { c_.setUploadingFileTransferStatus(v); }
    double downloadingFileTransferStatus() const override { return c_.downloadingFileTransferStatus(); }
    void setDownloadingFileTransferStatus(double v) override { c_.setDownloadingFileTransferStatus(v); }
    int mainState() const override { return c_.mainState(); }
    void setMainState(int s) override { c_.setMainState(s); }
    void observeMainState(std::function<void(int)> observer) override {
        observer(c_.mainState());
        QObject::connect(&c_, &LoomWireMainController::mainStateChanged, &c_, observer);
    }
    void switchMode() override { c_.switchMode(); }
    bool isKMSEnabled() const override { return c_.isKMSEnabled(); }
    bool isDisconnectPopup() const override { return c_.isDisconnectPopup(); }
    bool isChangeModePopUp() const override { return c_.isChangeModePopUp(); }
    LoomWireConnectionType connectionType() const override { return c_.connectionType(); }
    int ptlType() const override {
        return c_.connectionInfo() ? c_.connectionInfo()->value(QStringLiteral("ptlType")).toInt() : 0;
    }
    void terminateApp() override { c_.terminateApp(); }
    void popUpDidClosedWithSenderTag(int tag) override {
        auto* channel = c_.mainChannel();
        if (auto communicator =
                channel ? std::dynamic_pointer_cast<MCCommunicator>(channel->channelOperator()) : nullptr) {
            communicator->popUpDidClosedWithSenderTag(tag);
        }
    }
    void activateApplication() override {
        if (QWidget* w = QApplication::activeWindow()) {
            w->raise();
        }
    }

private:
    LoomWireMainController& c_;
};

// The application delegate: the device machinery once (the USB and network watchers, the
// device-change observer, then the delegate's own part).
class Delegate : public LoomWireMainDelegate {
public:
    Delegate(MTAppDelegate& d, LoomWireMainWindowController*& mwc) : d_(d), mwc_(mwc) {}
    ~Delegate() override {
        if (usbWatcher_) {
            usbWatcher_->removeUSBNotifier();
        }
        if (networkWatcher_) {
            networkWatcher_->RemoveNetworkChangeNotifier();
        }
    }
    void willBeStartDeviceNotify() override {
        if (!d_.isStartedScanDevice()) {
            observers_.add(QStringLiteral("DEVICE_CHANGED"), [this](const Notification& n) {
                if (mwc_) {
                    mwc_->deviceChanged(n.userInfo);
                }
            });
            usbWatcher_ = std::make_unique<USBDeviceWatcher>();
            QObject::connect(usbWatcher_.get(), &USBDeviceWatcher::deviceChanged, usbWatcher_.get(),
                             [](const QVariantMap& info) {
                                 NotificationCenter::defaultCenter().post(QStringLiteral("DEVICE_CHANGED"),
                                                                          {}, info);
                             });
            QObject::connect(usbWatcher_.get(), &USBDeviceWatcher::fileTransferBlock, usbWatcher_.get(), [] {
                NotificationCenter::defaultCenter().post(QStringLiteral("FILE_TRANSFER_BLOCK"));
            });
            if (!usbWatcher_->addUSBNotifier()) {
                VYN_LOG("The USB bus cannot be watched");
            }
            networkWatcher_ = std::make_unique<NetworkChangeWatcher>();
            QObject::connect(
                networkWatcher_.get(), &NetworkChangeWatcher::networkChanged, networkWatcher_.get(),
                [] { NotificationCenter::defaultCenter().post(QStringLiteral("NETWORK_CHANGED")); });
            networkWatcher_->CreateNetworkChangeNotifier();
        }
        d_.willBeStartDeviceNotify();
    }
    void terminateLoomWire() override { d_.terminate(); }

private:
    MTAppDelegate& d_;
    LoomWireMainWindowController*& mwc_;
    NotificationObserverSet observers_;
    std::unique_ptr<USBDeviceWatcher> usbWatcher_;
    std::unique_ptr<NetworkChangeWatcher> networkWatcher_;
};

LoomWireUSBDeviceInfo deviceInfo(const USBDevice& d) {
    return {d.suid(), d.modelName(), d.serialNumber(), d.devicePath(), d.deviceId(), d.locationId()};
}

// The USB connectivity operator, the connection record and the driver check, for the main
// window controller (DashboardConnectivity), the main controller (LoomWireConnectivityServices)
// and the operator itself (its delegate, forwarded to the main window controller).
class Connectivity : public DashboardConnectivity,
                     public LoomWireConnectivityServices,
                     public MTLConnectivityOperatorDelegate,
                     public MCConnectivityServices {
public:
    explicit Connectivity(LoomWireMainWindowController*& mwc)
        : op_(MTLConnectivityOperator::sharedInstance()), mwc_(mwc) {
        // The operator lives for the process: its notifications are carried while this
        // composition lasts, so that a later one carries each of them once.
        posting_ = QObject::connect(op_.get(), &MTLConnectivityOperator::notificationPosted, op_.get(),
                                    [](const QString& name, const QVariantMap& info) {
                                        NotificationCenter::defaultCenter().post(name, {}, info);
                                    });
    }
    ~Connectivity() override {
        QObject::disconnect(posting_);
        op_->setDelegate(nullptr);
    }
    MTLConnectivityOperator& op() { return *op_; }

    // ---- MCConnectivityServices (the main channel) ----
    bool isDeviceRemoved() const override { return op_->isDeviceRemoved(); }
    void stopSendingAppStart() override { op_->stopSendingAppStart(); }
    // The phone's answer to the hotspot request moves this computer onto its network.
    void parseInstanceHotspotInfo(const QString& ssid, const QString& password, const QString& mac) override {
        InstanceHotspotManager::sharedInstance().parseInstanceHotspotInfo(ssid, password, mac);
    }

    // ---- DashboardConnectivity ----
    bool isRunning() const override { return op_->isRunning(); }
    void stop() override { op_->stop(); }
    void start() override {
        op_->setDelegate(this);
        op_->start();
    }
    std::vector<LoomWireUSBDeviceInfo> devices() const override {
        std::vector<LoomWireUSBDeviceInfo> out;
        for (const auto& d : op_->devices()) {
            out.push_back(deviceInfo(*d));
        }
        return out;
    }
    void setIsRunConnect(const QString& suid, bool v) override {
        if (auto d = device(suid)) {
            d->setIsRunConnect(v);
        }
    }
    void connectAfterSleep() override { op_->connectAfterSleep(); }
    void restartConnLib() override { op_->restartConnLib(); }
    void preInitialize() override { op_->preInitialize(); }
    void checkDriver(std::function<void(bool)> done) override {
        TorvaneUSBDriverManager::checkDriver(dialogs_, std::move(done));
    }
    std::shared_ptr<MCConnectionRecord> makeConnectionRecord(LoomWireConnectionType type, const QString& suid,
                                                             const QString& peerIpAddress) override {
        if (type == LoomWireConnectionTypeWifi) {
            auto record = ConnectionInfo::wifiConnection(peerIpAddress);
            // The device event channel listens on our own address towards that phone.
            record->setValue(QStringLiteral("ourIpAddress"), localAddressTowards(peerIpAddress));
            return record;
        }
        auto d = device(suid);
        return d ? ConnectionInfo::usbConnection(d) : nullptr;
    }

    // ---- LoomWireConnectivityServices ----
    void openDevice(MCConnectionRecord& record) override {
        if (auto* info = dynamic_cast<ConnectionInfo*>(&record); info && info->usbDevice()) {
            op_->openDevice(info->usbDevice());
        }
    }
    void closeDevice(MCConnectionRecord& record) override {
        if (auto* info = dynamic_cast<ConnectionInfo*>(&record); info && info->usbDevice()) {
            op_->closeDevice(info->usbDevice());
        }
    }

    // ---- MTLConnectivityOperatorDelegate ----
    void connectivityOperatorStarted(MTLConnectivityOperator*) override {
        if (mwc_) {
            mwc_->connectivityOperatorStarted();
        }
    }
    void connectivityOperatorDidAddDevice(MTLConnectivityOperator*,
                                          const std::shared_ptr<USBDevice>& d) override {
        if (mwc_ && d) {
            mwc_->connectivityOperatorDidAddDevice(deviceInfo(*d));
        }
    }
    void connectivityOperatorDidRemoveDevice(MTLConnectivityOperator*,
                                             const std::shared_ptr<USBDevice>& d) override {
        if (mwc_ && d) {
            mwc_->connectivityOperatorDidRemoveDevice(deviceInfo(*d));
        }
    }

private:
    std::shared_ptr<USBDevice> device(const QString& suid) const {
        for (const auto& d : op_->devices()) {
            if (d->suid() == suid) {
                return d;
            }
        }
        return nullptr;
    }

    std::shared_ptr<MTLConnectivityOperator> op_;
    QMetaObject::Connection posting_;
    LoomWireMainWindowController*& mwc_;
    TorvaneUSBDriverDialogs dialogs_;
};

// The session utility.
class Session : public DashboardSession {
public:
    void setShouldConnectAgain(bool v) override { PTLUtil::sharedInstance().setShouldConnectAgain(v); }
    void setIsVynShowing(bool v) override { PTLUtil::sharedInstance().setIsVynShowing(v); }
    void enableScreenSaver() override { PTLUtil::sharedInstance().enableScreenSaver(); }
    bool shouldReInitService() const override { return PTLUtil::sharedInstance().shouldReInitService(); }
    bool getDateDifference() override { return PTLUtil::sharedInstance().getDateDifference(); }
    void openMenuContent() override { PTLUtil::sharedInstance().openMenuContent(); }
};

// What the widget kit asks of the application: the notification centre, the window-frame
// records in the user defaults, the application menu and its forwarders to the status menu.
class Widgets : public WidgetsServices {
public:
    Widgets(Settings& settings, LoomWireMainController& controller, MainMenuController& menu)
        : settings_(settings), controller_(controller), menu_(menu) {}
    void postNotification(const QString& name, QObject* object) override {
        NotificationCenter::defaultCenter().post(name, object);
    }
    QString userDefaultString(const QString& key) override { return settings_.stringForKey(key); }
    QMenuBar* mainMenu() override { return menu_.menuBar(); }
    void updateMenuBarSpecialTitle(const QStringList* titles, bool enable) override {
        menu_.updateMenuBarSpecialTitle(titles, enable);
    }
    void updateMenuBar(const QStringList* titles, bool enable) override {
        menu_.updateMenuBar(titles ? *titles : QStringList(), enable);
    }
    bool hasConnectionRecord() override { return controller_.connectionInfo() != nullptr; }
    int mainState() override { return controller_.mainState(); }
    QString desiredMode() override { return controller_.getDesiredMode(); }

private:
    Settings& settings_;
    LoomWireMainController& controller_;
    MainMenuController& menu_;
};

// What the popups (leave the mode, change the mode, close the phone window) ask of the main
// controller: its mode, the mode change, and the flags that keep a second copy of a popup away.
// Without them a popup read a mode of its own (always none) and its OK changed nothing.
class PopupsOfMainController : public PopupServices {
public:
    explicit PopupsOfMainController(LoomWireMainController& controller) : controller_(controller) {}
    int mainState() override { return controller_.mainState(); }
    void setMainState(int state) override { controller_.setMainState(state); }
    void switchMode() override { controller_.switchMode(); }
    void closeIndicatorWindow() override {
        KMSIndicatorWindowController::sharedInstance().closeIndicatorWindow();
    }
    bool isDisconnectPopup() override { return controller_.isDisconnectPopup(); }
    void setIsDisconnectPopup(bool v) override { controller_.setIsDisconnectPopup(v); }
    bool isChangeModePopUp() override { return controller_.isChangeModePopUp(); }
    void setIsChangeModePopUp(bool v) override { controller_.setIsChangeModePopUp(v); }

private:
    LoomWireMainController& controller_;
};

// The music panel of the connected phone's dashboard: made inside each new dashboard's music
// host, it plays through the one desktop player (made with the first panel), and asks the
// dashboard's view, the main controller and the phone-screen window what it needs. Its control
// words go to the main controller, which has no message for them.
class MusicPanelOfDashboard : public MusicPanelHost, public LoomWirePlayMusicViewDelegate {
public:
    MusicPanelOfDashboard(Settings& settings, LoomWireMainController& c, DashboardWindows*& windows)
        : settings_(settings), c_(c), windows_(windows) {}
    ~MusicPanelOfDashboard() override { delete panel_.data(); }

    void makeIn(QWidget* host) {
        if (!player_) {
            // Debian's Qt tries its GStreamer backend first, which fails without a sound server;
            // its FFmpeg backend plays to the default device, or to none. The choice holds from
            // the process's first media object, which this is; a user's own choice stays.
            if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND")) {
                qputenv("QT_MEDIA_BACKEND", "ffmpeg");
            }
            player_ = std::make_unique<QtMusicPlayer>();
        }
        auto* layout = new QVBoxLayout(host);
        layout->setContentsMargins(0, 0, 0, 0);
        panel_ = new LoomWirePlayMusicView(*player_, settings_, this, host);
        panel_->setDelegate(this);
        layout->addWidget(panel_);
        // The phone's track goes with the dashboard that showed it.
        QObject::connect(panel_, &QObject::destroyed, player_.get(), [p = player_.get()] {
            p->pause();
            p->removeCurrentItem();
        });
    }
    LoomWirePlayMusicView* panel() const { return panel_; }
    QtMusicPlayer* player() const { return player_.get(); }

    // ---- MusicPanelHost ----
    void setupPlayMusicView(bool open) override {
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
    void removeOwnSubView() override {
        if (DashboardView* view = windows_ ? windows_->dashboardView() : nullptr) {
            view->setupPlayMusicView(false);
        }
    }
    int mainState() const override { return c_.mainState(); }
    void setMainState(int s) override { c_.setMainState(s); }
    int ptlWindowState() const override {
        return PTLWindowController::hasInstance() ? PTLWindowController::sharedInstance()->state() : 0;
    }
    void launchAppWithPackageName(const QVariantMap& entry) override {
        if (auto* session = c_.sessionServices()) {
            session->requests().launchAppWithPackageName(entry);
        }
    }

    // ---- LoomWirePlayMusicViewDelegate ----
    void controlPlayMusic(const QString& word) override { c_.controlPlayMusic(word); }

private:
    Settings& settings_;
    LoomWireMainController& c_;
    DashboardWindows*& windows_;
    std::unique_ptr<QtMusicPlayer> player_;
    QPointer<LoomWirePlayMusicView> panel_;
};

// The application core as the dashboard itself sees it (its other calls keep their do-nothing
// answers until their subsystems are composed).
class DashCore : public DashBoardCore {
public:
    DashCore(LoomWireMainController& c, LoomWireMainWindowController*& mwc, MusicPanelOfDashboard& music)
        : c_(c), mwc_(mwc), music_(music) {}
    // ---- the music panel ----
    void setMusicSession(int session) override {
        if (auto* p = music_.panel()) {
            p->setMusicSession(session);
        }
    }
    void setMusicState(int state) override {
        if (auto* p = music_.panel()) {
            p->setMusicState(state);
        }
    }
    void setMusicCurrentTime(qint64 seconds) override {
        if (auto* p = music_.panel()) {
            p->setCurrentTime(double(seconds));
        }
    }
    void setMusicData(const QVariantMap& data) override {
        if (auto* p = music_.panel()) {
            p->setupWithData(data);
        }
    }
    void closeMusicPanel() override { music_.setupPlayMusicView(false); }

    // The dashboard's settings button.
    void showSettingWC() override {
        if (openSettings) {
            openSettings();
        }
    }
    std::function<void()> openSettings;
    int mainState() const override { return c_.mainState(); }
    void setMainState(int s) override { c_.setMainState(s); }
    void switchMode() override { c_.switchMode(); }
    int modeSwitches() const override { return c_.modeSwitches(); }
    bool isChangeModePopUp() const override { return c_.isChangeModePopUp(); }
    bool isDisconnectPopup() const override { return c_.isDisconnectPopup(); }
    void handlePTLWindowState() override { c_.handlePTLWindowState(); }
    QVariantList defaultFavoriteApps() const override {
        QVariantList out;
        for (const QVariantMap& entry : LoomWireFavourites::defaultFavoriteApps()) {
            out << entry;
        }
        return out;
    }
    int usbConnectedStatus() const override { return mwc_ ? mwc_->usbConnectedStatus() : 0; }
    bool isLoadedIcon() const override { return mwc_ && mwc_->isLoadedIcon(); }
    QString connectionTypeText() const override {
        return c_.connectionType() == LoomWireConnectionTypeWifi ? kConnectionTypeWifi : kConnectionTypeUSB;
    }
    bool isPtlAfterSleeping() const override { return c_.isPtlAfterSleeping(); }
    void setIsPtlAfterSleeping(bool v) override { c_.setIsPtlAfterSleeping(v); }
    void setIsHotspotWorking(bool v) override { c_.setIsHotspotWorking(v); }
    bool isHotspotWorking() const override { return c_.isHotspotWorking(); }
    int deviceHotspotStatus() const override { return c_.deviceHotspotStatus(); }
    int hotspotState() const override { return InstanceHotspotManager::sharedInstance().hotspotState(); }
    void hotspotStart() override { InstanceHotspotManager::sharedInstance().start(); }
    void hotspotStop() override { InstanceHotspotManager::sharedInstance().stop(); }
    void resetStatusHotspot() override { InstanceHotspotManager::sharedInstance().resetStatusHotspot(); }
    void setHotspotConnectionType(int type) override {
        InstanceHotspotManager::sharedInstance().setConnectionType(type);
    }
    void setHotspotState(int state) override {
        InstanceHotspotManager::sharedInstance().setHotspotState(state);
    }
    // On a Wi-Fi connection the hotspot item asks first (the connection breaks when the
    // computer changes network).
    void showHotspotPopup() override {
        if (!hotspotQuestion_) {
            hotspotQuestion_ = new MTHotspotPopUpWindowController(&InstanceHotspotManager::sharedInstance());
            hotspotQuestion_->setAttribute(Qt::WA_DeleteOnClose);
        }
        hotspotQuestion_->showWindow();
    }
    int hotspotConnectionType() const override {
        return InstanceHotspotManager::sharedInstance().connectionType();
    }
    bool isPTLClient() const override { return InstanceHotspotManager::sharedInstance().isPTLClient(); }

    // Launch requests, the battery level and the notification list go to the phone through the
    // session's requests; without a connection they answer nothing.
    void launchAppWithPackageName(const QVariantMap& entry) override {
        if (auto* session = c_.sessionServices()) {
            session->requests().launchAppWithPackageName(entry);
        }
    }
    int getBatteryPercent() const override {
        auto* session = c_.sessionServices();
        return session ? session->requests().getBatteryPercent() : 0;
    }
    void clearAllNotification() override {
        if (auto* session = c_.sessionServices()) {
            session->requests().clearAllNotification();
        }
    }
    void postLaunchAppMessage(const QString& notiInfo) override {
        auto* channel = c_.mainChannel();
        if (auto communicator =
                channel ? std::dynamic_pointer_cast<MCCommunicator>(channel->channelOperator()) : nullptr) {
            communicator->launchAppRequestWithMessage(notiInfo);
        }
    }
    // The phone's app list for the picker; empty until its icons have arrived.
    QVariantList getFavourtieAppInfor() override {
        QVariantList out;
        if (auto* session = c_.sessionServices()) {
            for (const QVariantMap& app : session->getFavourtieAppInfor().value_or(QList<QVariantMap>())) {
                out << app;
            }
        }
        return out;
    }

private:
    LoomWireMainController& c_;
    LoomWireMainWindowController*& mwc_;
    MusicPanelOfDashboard& music_;
    QPointer<MTHotspotPopUpWindowController> hotspotQuestion_;
};

// The pass key shown to the user, who confirms it matches the phone's: the popups module's
// window, which refuses by itself when left unanswered.
class PassKeyPopup : public DashboardPopups, public AuthenticationWindowControllerDelegate {
public:
    ~PassKeyPopup() override { closeAuthenticationPopup(); }
    void showAuthenticationPopup(const QString& key, const QString& name,
                                 std::function<void(int)> answer) override {
        closeAuthenticationPopup();
        onClose_ = std::move(answer);
        window_ = new AuthenticationWindowController();
        window_->setPassKey(key);
        window_->setDeviceName(name);
        window_->setDelegate(this);
        window_->showWindow();
    }
    void popUpDidCloseWithTag(int tag) override {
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
    void closeAuthenticationPopup() override {
        onClose_ = nullptr;
        if (window_) {
            window_->setDelegate(nullptr);
            window_->closeWithoutResult();
        }
    }

private:
    QPointer<AuthenticationWindowController> window_;
    std::function<void(int)> onClose_;
};

// The popups of the main window controller: the information windows' own, with the pass-key
// question asked by the pass-key window (or what a test gives in its place).
class Popups : public DashboardPopups {
public:
    Popups(DashboardPopups& windows, DashboardPopups& passKey, std::function<void()> openSettings)
        : windows_(windows), passKey_(passKey), openSettings_(std::move(openSettings)) {}
    void showAuthenticationPopup(const QString& key, const QString& name,
                                 std::function<void(int)> onClose) override {
        passKey_.showAuthenticationPopup(key, name, std::move(onClose));
    }
    void closeAuthenticationPopup() override { passKey_.closeAuthenticationPopup(); }
    // The status item's Preferences opens the settings window.
    void showPreferencePopup() override { openSettings_(); }
    void showHelpPopup() override { windows_.showHelpPopup(); }
    void showCheckingUpdatePopup() override { windows_.showCheckingUpdatePopup(); }
    void showAboutVynDesk() override { windows_.showAboutVynDesk(); }
    // The status item's lost-connection notice closes the sharing indicator.
    void closeKMSIndicatorWindow() override {
        KMSIndicatorWindowController::sharedInstance().closeIndicatorWindow();
        windows_.closeKMSIndicatorWindow();
    }
    bool isIncomingCallShowing() const override { return windows_.isIncomingCallShowing(); }
    void terminateIncomingCallBubble() override { windows_.terminateIncomingCallBubble(); }

private:
    DashboardPopups& windows_;
    DashboardPopups& passKey_;
    std::function<void()> openSettings_;
};

// The application menu's Preferences reaches the settings window through the views.
class Windows : public DashboardWindows {
public:
    Windows(Settings& settings, std::function<void()> openSettings)
        : DashboardWindows(settings), openSettings_(std::move(openSettings)) {}
    void showSettingWC() override { openSettings_(); }

private:
    std::function<void()> openSettings_;
};

// The update check and the browser.
class System : public DashboardSystem {
public:
    System(LoomWireMainWindowController*& mwc, Settings& settings) : mwc_(mwc), settings_(settings) {}
    bool isRegisteredShortCut(int qtKey, Qt::KeyboardModifiers modifiers) const override {
        return ShortCutRecorderStore::isRegisteredQtShortCut(qtKey, modifiers, settings_);
    }
    // Only a check the user asked for in the application menu reports a failure or "up to date";
    // the automatic ones (the status item's Open among them) clear the mark before they start.
    void checkLiveUpdate() override {
        LiveUpdateController::sharedInstance().checkLiveUpdate(mwc_ && mwc_->isUpdateButtonPressedFromMenu());
    }
    void openUrl(const QUrl& url) override { QDesktopServices::openUrl(url); }

private:
    LoomWireMainWindowController*& mwc_;
    Settings& settings_;
};

}  // namespace

class DashboardComposition::Impl : public LoomWireMainWindowServices, public MCMainWindowServices {
public:
    Impl(Settings& settings, AppChildFactory& factory, WifiInterface& wifi, DashboardPopups* passKey,
         quint16 qrPort)
        : settings_(settings),
          factory_(factory),
          wifi_(wifi),
          wifiSignal_(wifi),
          qrListener_(nullptr, qrPort),
          connectivity_(mwc_),
          passKey_(passKey ? passKey : &ownPassKey_) {}

    // ---- the application core's calls ----
    int usbConnectedStatus() const override { return mwc_ ? mwc_->usbConnectedStatus() : 0; }
    void willClosePopAuthenticationPopupIfExist() override {
        if (mwc_) {
            mwc_->willClosePopAuthenticationPopupIfExist();
        }
    }
    void setIsReturnFromSleep(bool v) override {
        if (mwc_) {
            mwc_->setIsReturnFromSleep(v);
        }
    }
    void enableWindowMenuItems(bool enable) override {
        if (menu_) {
            menu_->enableWindowMenuItems(enable);
        }
    }
    void setIsLoadedIcon(bool v) override {
        if (mwc_) {
            mwc_->setIsLoadedIcon(v);
        }
    }
    void closeDashBoardByError() override {
        if (content_) {
            content_->closeDashBoardByError();
        }
    }
    void showUSBDisconnectUI() override {
        if (windows_) {
            windows_->showUSBDisconnectUI();
        }
    }
    // The desktop's form of the Dock icon's critical request: every window of the application
    // is marked urgent until the user brings it forward.
    void requestUserAttention() override { QApplication::alert(nullptr, 0); }
    // The phone's music road, through the dashboard's actions to its music panel. Without the
    // phone's screen the album image does not open the phone's music app.
    void setPlayMusicView(const QVariant& value, const QString& name, bool srcWfdSupport) override {
        if (!content_ || !content_->actions()) {
            return;
        }
        if (name == QLatin1String("MusicSessionState") && !srcWfdSupport && music_ && music_->panel()) {
            music_->panel()->removeAlbumImageAction();
        }
        content_->actions()->setPlayMusicView(value, name);
    }

    // ---- the main channel's calls ----
    void showAuthenticationPopUpWithPassKeyAndDeviceName(const QString& passKey,
                                                         const QString& name) override {
        if (mwc_) {
            mwc_->showAuthenticationPopUpWithPassKeyAndDeviceName(passKey, name);
        }
    }
    bool connectComplete() const override { return mwc_ && mwc_->connectComplete(); }
    void setConnectComplete(bool v) override {
        if (mwc_) {
            mwc_->setConnectComplete(v);
        }
    }
    bool isLoadedIcon() const override { return mwc_ && mwc_->isLoadedIcon(); }
    void setDevicePlatformVersion(const QString& v) override {
        if (mwc_) {
            mwc_->setDevicePlatformVersion(v);
        }
    }
    void checkPlatformVersion(const QString& v) override {
        if (mwc_) {
            mwc_->checkPlatformVersion(v);
        }
    }

    Settings& settings_;
    AppChildFactory& factory_;
    WifiInterface& wifi_;
    // The first-launch page's and the dashboard's view of the Wi-Fi layer.
    WifiLayerSignal wifiSignal_;
    FirstLauchPortConnection qrListener_;
    LoomWireMainWindowController* mwc_ = nullptr;
    Connectivity connectivity_;
    std::unique_ptr<AppCore> appCore_;
    std::unique_ptr<Delegate> delegate_;
    Session session_;
    std::unique_ptr<LoomWireMainWindowController> mwcOwner_;
    std::unique_ptr<MainMenuController> menuOwner_;
    MainMenuController* menu_ = nullptr;
    std::unique_ptr<Widgets> widgets_;
    std::unique_ptr<PopupsOfMainController> popupServices_;
    // The first-launch view and the information windows.
    std::unique_ptr<DashboardWindows> windows_;
    // Seen by the music panel's host (the dashboard's view it sits in).
    DashboardWindows* windowsView_ = nullptr;
    std::unique_ptr<MusicPanelOfDashboard> music_;
    // Handed to the windows when they are made (the notification list's replies go through it).
    PhoneEventsServices phoneEvents_;
    DragDropServices* dropTargets_ = nullptr;
    // The main window: it stays hidden; the keys it gets go to the phone.
    std::unique_ptr<LoomWireMainWindow> window_;
    // The dashboard: the main window's content while a phone is connected.
    std::unique_ptr<DashCore> dashCore_;
    std::unique_ptr<DashboardContent> content_;
    PassKeyPopup ownPassKey_;
    DashboardPopups* passKey_;
    std::unique_ptr<Popups> popups_;
    System system_{mwc_, settings_};
    // Wi-Fi discovery, kept beside the main window controller; nothing starts it.
    std::unique_ptr<WLanDiscoverManager> discovery_;
    // The QR code of the first-launch page: shown, and its listener armed, while no phone is
    // connected.
    std::unique_ptr<FirstLaunchQRCode> qrCode_;
    // Made first and ended first (the destructor): it calls the services above.
    std::unique_ptr<SettingsComposition> settingsWindow_;
    LoomWireMainController* mainController_ = nullptr;
    DashboardServices services_;
};

DashboardComposition::DashboardComposition(Settings& settings, AppChildFactory& factory, WifiInterface& wifi,
                                           DashboardPopups* passKey, quint16 qrPort)
    : impl_(std::make_unique<Impl>(settings, factory, wifi, passKey, qrPort)) {
    factory.channelServices().mainWindow = impl_.get();
    factory.channelServices().connectivity = &impl_->connectivity_;
}

DashboardComposition::~DashboardComposition() {
    // The settings window first: its services call into what goes below.
    impl_->settingsWindow_.reset();
    impl_->factory_.channelServices().mainWindow = nullptr;
    impl_->factory_.channelServices().connectivity = nullptr;
    // The QR code and its listener go with the first-launch view they draw into.
    impl_->qrCode_.reset();
    // The dashboard's view goes with the dashboard, before the windows that hold it.
    if (impl_->content_) {
        impl_->content_->closeDashBoardByError();
        impl_->windows_->setDashboardContent(nullptr);
    }
    impl_->content_.reset();
    impl_->windowsView_ = nullptr;
    impl_->windows_.reset();
    impl_->music_.reset();
    // The connectivity operator and the app-start sender live in statics of their own; they end
    // here, while the log they write to still exists, not among the process's exit handlers.
    impl_->connectivity_.op().stop();
    AppStartSender::destroyInstance();
    WidgetsServices::setInstance(nullptr);
    impl_->widgets_.reset();
    PopupServices::setInstance(nullptr);
    impl_->popupServices_.reset();
    LoomWireMainWindowController::setSharedInstance(nullptr);
    impl_->window_.reset();
    impl_->menuOwner_.reset();
    impl_->mwc_ = nullptr;
    impl_->mwcOwner_.reset();
}

const DashboardServices& DashboardComposition::services() const {
    return impl_->services_;
}

WLanDiscoverManager* DashboardComposition::discovery() const {
    return impl_->discovery_.get();
}

FirstLaunchViewController* DashboardComposition::firstLaunchController() const {
    return impl_->windows_ ? impl_->windows_->firstLaunchController() : nullptr;
}

FirstLauchPortConnection& DashboardComposition::qrListener() const {
    return impl_->qrListener_;
}

LoomWireMainWindowServices* DashboardComposition::mainWindowServices() {
    return impl_.get();
}

LoomWireConnectivityServices* DashboardComposition::connectivityServices() {
    return &impl_->connectivity_;
}

void DashboardComposition::compose(LoomWireMainController& mainController, MTAppDelegate& delegate) {
    Impl& d = *impl_;
    d.appCore_ = std::make_unique<AppCore>(mainController);
    d.delegate_ = std::make_unique<Delegate>(delegate, d.mwc_);
    DashboardServices services;
    services.appCore = d.appCore_.get();
    services.session = &d.session_;
    services.connectivity = &d.connectivity_;
    services.delegate = d.delegate_.get();
    d.settingsWindow_ = std::make_unique<SettingsComposition>(
        d.settings_, std::make_unique<AppSettingsServices>(
                         &mainController,
                         [&mainController](bool up) {
                             if (auto* session = mainController.sessionServices()) {
                                 session->changeWindowCount(up);
                             }
                         },
                         d.settings_));
    auto openSettings = [&d] { d.settingsWindow_->showSettingWC(); };
    d.windows_ = std::make_unique<Windows>(d.settings_, openSettings);
    d.windowsView_ = d.windows_.get();
    d.music_ = std::make_unique<MusicPanelOfDashboard>(d.settings_, mainController, d.windowsView_);
    d.windows_->setMusicPanelMaker([music = d.music_.get()](QWidget* host) { music->makeIn(host); });
    d.windows_->setDropZoneMaker([&d](QWidget* host) {
        // The area fills the host under its show/hide button.
        auto* area = new DragDropDashBoardView(d.dropTargets_, host);
        auto* layout = new QVBoxLayout(host);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(area);
        area->lower();
    });
    d.windows_->setWifi(&d.wifiSignal_, &d.wifiSignal_);
    d.windows_->setPhoneEventsServices(d.phoneEvents_);
    services.views = d.windows_.get();
    d.mainController_ = &mainController;
    d.popups_ = std::make_unique<Popups>(*d.windows_, *d.passKey_, openSettings);
    services.popups = d.popups_.get();
    services.system = &d.system_;
    services = completeServices(services);
    d.services_ = services;
    d.windows_->setTimer(services.timer);
    d.windows_->setWindowCounter([&mainController, own = std::make_shared<int>(0)](bool up) {
        if (auto* session = mainController.sessionServices()) {
            session->changeWindowCount(up);
            return session->windowCount();
        }
        *own = up ? *own + 1 : std::max(0, *own - 1);
        return *own;
    });
    d.windows_->setUpdateCheck([](std::function<void(bool)> answer) {
        LiveUpdateController::sharedInstance().checkUpdateForInformationPopUp(std::move(answer));
    });
    d.windows_->setUpdatePopups(
        {[] { LiveUpdateHost::instance().showCheckingPopup(); },
         [] { LiveUpdateController::sharedInstance().showLatestUpdatePopup(); },
         [] { LiveUpdateController::sharedInstance().showUpdatePopup(); },
         [](bool v) { LiveUpdateController::sharedInstance().setIsUpdateInMTAbout(v); }});
    d.windows_->setUsbDisconnectView([] {
        PTLWindowController* window = PTLWindowController::sharedInstance();
        window->skinContentView()->showNoUsbDisconnectedView();
        window->showWindow();
    });
    d.mwcOwner_ = std::make_unique<LoomWireMainWindowController>(services, d.settings_);
    d.mwc_ = d.mwcOwner_.get();
    d.mwc_->setIsLunchFromApplication(1);
    d.discovery_ = std::make_unique<WLanDiscoverManager>();
    LoomWireMainWindowController::setSharedInstance(d.mwc_);
    d.menuOwner_ = std::make_unique<MainMenuController>(services, *d.mwc_, d.settings_);
    d.menu_ = d.menuOwner_.get();
    d.widgets_ = std::make_unique<Widgets>(d.settings_, mainController, *d.menu_);
    WidgetsServices::setInstance(d.widgets_.get());
    d.popupServices_ = std::make_unique<PopupsOfMainController>(mainController);
    PopupServices::setInstance(d.popupServices_.get());
    d.window_ = std::make_unique<LoomWireMainWindow>();
    d.window_->setWindowTitle(QStringLiteral("Torvane Vyn"));
    d.mwc_->attachWindow(d.window_.get());
    d.windows_->setWindow(d.window_.get());
    d.dashCore_ = std::make_unique<DashCore>(mainController, d.mwc_, *d.music_);
    d.dashCore_->openSettings = openSettings;
    d.content_ = std::make_unique<DashboardContent>(*d.dashCore_, d.settings_, *services.timer);
    d.windows_->setDashboardContent(d.content_.get());
    // At quit the status item's menu-reload timer is let go; nothing starts it, so this finds it
    // stopped and the reload does nothing.
    QObject::connect(&delegate, &MTAppDelegate::terminated, d.menu_, [menu = d.menu_] {
        MenuBarController* bar = menu->menuBarController();
        bar->setLoopTime(0);
        if (QTimer* timer = bar->timer()) {
            timer->stop();
        }
        bar->setTimer(nullptr);
        bar->reloadMenuBar();
    });
    d.menu_->menuBarController()->statusItem().show();
}

void DashboardComposition::firstLaunchViewDidLoad() {
    Impl& d = *impl_;
    if (!d.mwc_ || !d.windows_) {
        return;
    }
    d.windows_->loadFirstLaunchView(*d.mwc_, d.window_.get());
    FirstLaunchViewController* view = d.windows_->firstLaunchController();
    if (!view || d.qrCode_ || !d.mainController_) {
        return;
    }
    d.qrCode_ = std::make_unique<FirstLaunchQRCode>(*view, *d.mwc_, d.wifi_, d.qrListener_);
    auto follow = [&d](int state) {
        if (!d.qrCode_) {
            return;
        }
        if (state == LoomWireMainStateNone) {
            d.qrCode_->show();
        } else {
            d.qrCode_->hide();
        }
    };
    follow(d.mainController_->mainState());
    QObject::connect(d.mainController_, &LoomWireMainController::mainStateChanged, &d.qrListener_, follow);
}

LoomWireMainWindowController* DashboardComposition::mainWindowController() const {
    return impl_->mwc_;
}

MainMenuController* DashboardComposition::mainMenuController() const {
    return impl_->menu_;
}

DashboardContent* DashboardComposition::dashboardContent() const {
    return impl_->content_.get();
}

void DashboardComposition::setDropTargetServices(DragDropServices* services) {
    impl_->dropTargets_ = services;
}

void DashboardComposition::setPhoneEventsServices(PhoneEventsServices services) {
    impl_->phoneEvents_ = services;
    if (impl_->windows_) {
        impl_->windows_->setPhoneEventsServices(services);
    }
}

const PhoneEventsServices& DashboardComposition::phoneEventsServices() const {
    return impl_->windows_ ? impl_->windows_->phoneEventsServices() : impl_->phoneEvents_;
}

QWidget* DashboardComposition::mainWindow() const {
    return impl_->window_.get();
}

LoomWirePlayMusicView* DashboardComposition::musicPanel() const {
    return impl_->music_ ? impl_->music_->panel() : nullptr;
}

QtMusicPlayer* DashboardComposition::musicPlayer() const {
    return impl_->music_ ? impl_->music_->player() : nullptr;
}

SettingsComposition* DashboardComposition::settingsComposition() const {
    return impl_->settingsWindow_.get();
}

void DashboardComposition::setExpandableViewState(int state) {
    TLExpandableNotificationDBView::setExpandableViewState(state);
    DashboardView* view = impl_->windows_ ? impl_->windows_->dashboardView() : nullptr;
    if (auto* reply =
            view ? dynamic_cast<TLReplyMessageView*>(view->notifications()->expandedView()) : nullptr) {
        reply->updateViewWithState();
    }
}
