#include "app/AppComposition.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QPointer>
#include <QTimer>
#include <thread>

#include "app/AppChildFactory.h"
#include "app/LoomWireMainController.h"
#include "app/LoomWireMainControllerServices.h"
#include "app/MTAppDelegate.h"
#include "connectivity/AppStartSender.h"
#include "connectivity/ConnectionInfo.h"
#include "connectivity/MTLConnectivityOperator.h"
#include "dashboard/LoomWireMainWindowController.h"
#include "deviceevents/IDCCommunicator.h"
#include "deviceevents/IDCDeviceEventMessages.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Settings.h"
#include "foundation/VynDeskLogger.h"
#include "mainchannel/MCCommunicator.h"
#include "screenshare/KeyboardCapturingWindow.h"
#include "screenshare/PTLController.h"
#include "screenshare/PTLInputChannels.h"
#include "screenshare/PTLWindowController.h"
#include "screenshare/PTLWindowHost.h"
#include "screenshare/PTLWindowNotifications.h"
#include "widgets/AuthenticationWindowController.h"

namespace {

// The phone takes Linux input (evdev) key codes; the X server's keycodes are those plus 8.
constexpr int kXKeycodeOffset = 8;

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

LoomWireUSBDeviceInfo infoOf(const USBDevice& d) {
    return {d.suid(), d.modelName(), d.serialNumber(), d.devicePath(), d.deviceId(), d.locationId()};
}

std::shared_ptr<ConnectionInfo> recordOf(const std::shared_ptr<MCConnectionRecord>& r) {
    return std::dynamic_pointer_cast<ConnectionInfo>(r);
}

std::shared_ptr<MCCommunicator> communicatorOf(LoomWireMainController* c) {
    if (!c || !c->mainChannel()) {
        return nullptr;
    }
    return std::dynamic_pointer_cast<MCCommunicator>(c->mainChannel()->channelOperator());
}

// ---- the device event channel of one session, as the session sees it ----

class SessionDeviceEvents : public PTLDeviceEventOperations,
                            public IDCCommunicatorDelegate,
                            public IDCMainControllerServices {
public:
    SessionDeviceEvents(PTLController* session, LoomWireMainController* controller)
        : session_(session), controller_(controller) {}

    void setChannel(const std::shared_ptr<IDCCommunicator>& channel) { channel_ = channel; }

    // PTLDeviceEventOperations.
    void sendScreenShareMessage() override {
        with([](IDCCommunicator& c) { c.sendScreenShareMessage(); });
    }
    void sendStateChange(const QString& s) override {
        with([&](IDCCommunicator& c) { c.sendStateChange(s); });
    }
    void deviceScreenOn() override {
        with([](IDCCommunicator& c) { c.deviceScreenOn(); });
    }
    void setIsEnableKeyEvent(bool on) override {
        with([&](IDCCommunicator& c) { c.setIsEnableKeyEvent(on); });
    }
    void sendKeyDown(quint64 code) override {
        with([&](IDCCommunicator& c) { c.sendKeyDown(int(code)); });
    }
    void sendKeyUp(quint64 code) override {
        with([&](IDCCommunicator& c) { c.sendKeyUp(int(code)); });
    }
    void sendWheelEvent(const QString& type, int x, int y) override {
        with([&](IDCCommunicator& c) { c.sendWheelEventXY(type, x, y); });
    }
    void sendMouseMiddleButtonDown() override {
        with([](IDCCommunicator& c) { c.sendMouseMiddleButtonDown(); });
    }
    void sendMouseMiddleButtonUp() override {
        with([](IDCCommunicator& c) { c.sendMouseMiddleButtonUp(); });
    }
    void sendDeviceRotateEventMessage(const QVariant& degree) override {
        with([&](IDCCommunicator& c) { c.sendDeviceRotateEventMessage(degree.toInt()); });
    }
    void postRequestUrl() override {
        with([](IDCCommunicator& c) { c.postRequestUrl(); });
    }
    void checkDeviceSupportTransferFolder() override {
        with([](IDCCommunicator& c) { c.checkDeviceSupportTransferFolder(); });
    }
    bool isDeviceSupportTransferFolder() const override {
        auto c = channel_.lock();
        return c && c->isDeviceSupportTransferFolder();
    }
    void sendLockKeyStateMessage(const QString& num, const QString& caps, const QString& scroll) override {
        with([&](IDCCommunicator& c) {
            c.sendLockKeyStateMessageWithNumLockCapsLockScrollLock(num, caps, scroll);
        });
    }
    void sendRemoveBlackScreenRequest(const QString& p) override {
        with([&](IDCCommunicator& c) { c.sendRemoveBlackScreenRequest(p); });
    }
    void sendFileShareFinishMessageWithInfo(const QString& info) override {
        with([&](IDCCommunicator& c) { c.sendFileShareFinishMessageWithInfo(info); });
    }
    void sendDragDropMessage() override {
        with([](IDCCommunicator& c) { c.sendDragDropMessage(); });
    }
    void sendResumeRequest() override {
        with([](IDCCommunicator& c) { c.sendResumeRequest(); });
    }
    void requestActionShowHideQuickPanel() override {
        with([](IDCCommunicator& c) { c.requestActionShowHideQuickPanel(); });
    }
    void sendOpenFileTransferHistoryMessage() override {
        with([](IDCCommunicator& c) { c.sendOpenFileTransferHistoryMessage(); });
    }
    void sendOpenFileTransferBrowserActionMessage() override {
        with([](IDCCommunicator& c) { c.sendOpenFileTransferBrowserActionMessage(); });
    }
    void sendIDCToOpenApp(const QString& app) override {
        with([&](IDCCommunicator& c) { c.sendIDCToOpenApp(app); });
    }
    void idcToAnswerOrRejectCall(const QString& a) override {
        with([&](IDCCommunicator& c) { c.idcToAnswerOrRejectCall(a); });
    }
    QSizeF resolution() const override {
        auto c = channel_.lock();
        return c ? c->resolution() : QSizeF();
    }

    // IDCCommunicatorDelegate: back to the session.
    void idcDidEnableScreenShareWithResultStatus(const QString& result, const QString& status) override {
        session_->idcDidEnableScreenShareWithResultStatus(result, status);
    }
    void idcDidChangePTLState(const QString& state) override { session_->idcDidChangePTLState(state); }
    void idcDidReceiveClipboardText(const QString& text) override {
        session_->idcDidReceiveClipboardText(text);
    }
    void idcDidReceiveFileShareStopMessage() override { session_->idcDidReceiveFileShareStopMessage(); }
    void idcDidReceivefileTransferCountMessage(const QString& n) override {
        session_->idcDidReceivefileTransferCountMessage(n);
    }
    void showImageIntoMessageBox(bool locked) override { session_->showImageIntoMessageBox(locked); }
    void idcDidReceivePauseRequest() override { session_->idcDidReceivePauseRequest(); }
    void idcDidReceiveResumeResponse() override { session_->idcDidReceiveResumeResponse(); }
    void idcDidReceiveResumeRequest() override { session_->idcDidReceiveResumeRequest(); }
    // The phone-screen window waits for the phone's "streaming" report ("Start_Vyn_Buffer").
    bool answersShowVynBuffer() const override { return true; }
    void idcDidReceiveDeviceEvent(const IDCMessage&) override { session_->idcDidReceiveDeviceEvent(); }
    void idcDidReceiveDeviceRotateChangedEvent(const IDCDeviceRotateChangedEventMessage& m) override {
        session_->idcDidReceiveDeviceRotateChangedEvent(m.degree);
    }

    // IDCMainControllerServices: bodies are encrypted once the main channel has paired.
    bool isAuthComplete() const override {
        auto c = communicatorOf(controller_);
        return c && c->isAuthenticationComplete();
    }

private:
    template <class F>
    void with(F f) {
        if (auto c = channel_.lock()) {
            f(*c);
        }
    }

    PTLController* session_;
    LoomWireMainController* controller_;
    std::weak_ptr<IDCCommunicator> channel_;
};

// ---- the EventShare channel while its tunnel cannot be opened ----

// Passes the session's input on to the channel that runs now, if any (dropped otherwise, as
// the channel drops what it cannot send).
class EventShareRelay : public PTLEventShareInput {
public:
    std::shared_ptr<PTLEventShareInput> to;
    void sendMouseDownInXY(int x, int y) override { pass(&PTLEventShareInput::sendMouseDownInXY, x, y); }
    void sendMouseUpInXY(int x, int y) override { pass(&PTLEventShareInput::sendMouseUpInXY, x, y); }
    void sendMouseMoveInXY(int x, int y) override { pass(&PTLEventShareInput::sendMouseMoveInXY, x, y); }
    void sendMouseWheelEventTypeXY(int t, int x, int y) override {
        pass(&PTLEventShareInput::sendMouseWheelEventTypeXY, t, x, y);
    }
    void sendHomeButtonDown() override { pass(&PTLEventShareInput::sendHomeButtonDown); }
    void sendHomeButtonUp() override { pass(&PTLEventShareInput::sendHomeButtonUp); }
    void sendBackButtonDown() override { pass(&PTLEventShareInput::sendBackButtonDown); }
    void sendBackButtonUp() override { pass(&PTLEventShareInput::sendBackButtonUp); }
    void sendMenuButtonDown() override { pass(&PTLEventShareInput::sendMenuButtonDown); }
    void sendMenuButtonUp() override { pass(&PTLEventShareInput::sendMenuButtonUp); }
    void sendSingleMouseDownZoomInXY(int x, int y) override {
        pass(&PTLEventShareInput::sendSingleMouseDownZoomInXY, x, y);
    }
    void sendDoubleMouseDownZoomInX0Y0X1Y1(int a, int b, int c, int d) override {
        pass(&PTLEventShareInput::sendDoubleMouseDownZoomInX0Y0X1Y1, a, b, c, d);
    }
    void sendDoubleMouseMoveZoomInX0Y0X1Y1(int a, int b, int c, int d) override {
        pass(&PTLEventShareInput::sendDoubleMouseMoveZoomInX0Y0X1Y1, a, b, c, d);
    }
    void sendDoubleMouseUpZoomInX0Y0X1Y1(int a, int b, int c, int d) override {
        pass(&PTLEventShareInput::sendDoubleMouseUpZoomInX0Y0X1Y1, a, b, c, d);
    }
    void sendSingleMouseUpZoomInXY(int x, int y) override {
        pass(&PTLEventShareInput::sendSingleMouseUpZoomInXY, x, y);
    }
    void sendMouseWheelZoomEventTypeXY(int t, int x, int y) override {
        pass(&PTLEventShareInput::sendMouseWheelZoomEventTypeXY, t, x, y);
    }

private:
    template <class... A>
    void pass(void (PTLEventShareInput::*f)(A...), A... a) {
        if (to) {
            (to.get()->*f)(a...);
        }
    }
};

// Over USB the daemon's tunnel to the phone's EventShare port listens at that same port number
// on 127.0.0.1. While another program holds that number the tunnel cannot be opened, and a
// channel made then would have nowhere to connect for the rest of the session: the picture
// shows, the pointer does nothing. This stands in for the channel until the tunnel opens: it
// asks the connection record again, with growing pauses, on a thread of its own (a refused
// request pauses its caller for a second, which the picture must not feel), then runs the real
// channel as its child and passes the input on to it. A channel whose connect request is
// refused at once is made again the same way.
class EventShareAwaitingTunnel : public MTOperator {
public:
    static constexpr int kPhonePort = PTLController::kEventSharePhonePort;

    explicit EventShareAwaitingTunnel(std::shared_ptr<ConnectionInfo> record)
        : record_(std::move(record)), relay_(std::make_shared<EventShareRelay>()) {
        retry_.setSingleShot(true);
        QObject::connect(&retry_, &QTimer::timeout, this, [this] { ask(); });
    }
    ~EventShareAwaitingTunnel() override { join(); }
    QString className() const override { return QStringLiteral("EventShareAwaitingTunnel"); }
    std::shared_ptr<PTLEventShareInput> sender() const { return relay_; }

    static bool usable(const ServiceInfo& where) { return where.port > 0 && where.port <= 0xFFFF; }

    // Main thread.
    void childOperatorDidStopWithError(MTOperator* child, const OptionalError& error) override {
        const bool ours = channel_.op && child == channel_.op.get();
        if (ours) {
            channel_ = {};
            relay_->to = nullptr;
        }
        MTOperator::childOperatorDidStopWithError(child, error);
        if (ours && state() == SettingUp) {
            VYN_LOG("EventShare: the connection to %s was refused", qPrintable(where_.ipAddress));
            schedule();
        }
    }

protected:
    void exeStart() override {
        delay_ = 1;
        schedule();
    }
    void exeStop() override {
        retry_.stop();
        join();
        relay_->to = nullptr;
        if (auto op = std::move(channel_.op)) {
            op->stop();
        }
        channel_ = {};
        MTOperator::exeStop();
    }

private:
    void schedule() {
        VYN_LOG("EventShare: no tunnel to phone port %d yet; asking again in %d s", kPhonePort, delay_);
        retry_.start(delay_ * 1000);
        delay_ = std::min(delay_ * 2, 8);
    }
    void ask() {
        join();
        asking_ = std::thread([this, record = record_] {
            const ServiceInfo where = record->connectionInfoForPort(kPhonePort);
            QMetaObject::invokeMethod(
                this, [this, where] { answered(where); }, Qt::QueuedConnection);
        });
    }
    void answered(const ServiceInfo& where) {
        join();
        if (state() != SettingUp) {
            return;
        }
        if (!usable(where)) {
            schedule();
            return;
        }
        where_ = where;
        VYN_LOG("EventShare: tunnel to phone port %d open at %s:%d", kPhonePort, qPrintable(where.ipAddress),
                where.port);
        channel_ = makeEventShareChannel(where.ipAddress, where.port);
        relay_->to = channel_.sender;
        startChildOperator(channel_.op);
    }
    void join() {
        if (asking_.joinable()) {
            asking_.join();
        }
    }

    std::shared_ptr<ConnectionInfo> record_;
    std::shared_ptr<EventShareRelay> relay_;
    PTLEventShareChannel channel_;
    ServiceInfo where_;
    QTimer retry_;
    int delay_ = 1;
    std::thread asking_;
};

// ---- the session as the main controller drives it ----

class SessionChild : public LoomWirePTLController, public PTLControllerDelegate {
public:
    SessionChild(std::shared_ptr<PTLController> session, LoomWireMainController& controller)
        : session_(std::move(session)), controller_(controller) {
        session_->setDelegate(this);
    }
    ~SessionChild() override { session_->setDelegate(nullptr); }

    std::shared_ptr<MTOperator> controllerOperator() const override { return session_; }
    void setPtlSupportSelectionPopup(bool v) override { session_->setPtlSupportSelectionPopup(v); }
    void outPTLWindow() override { session_->outPTLWindow(); }
    bool fileTransferStop() override { return session_->fileTransferStop(); }
    bool isDownLoading() const override { return session_->isDownLoading(); }
    void performStopRTSP(std::function<void()> completion) override {
        if (!session_->streamClient()) {
            completion();
            return;
        }
        session_->performStopRTSPObserverObject([completion](const Notification&) { completion(); }, {});
    }

    void ptlControllerDidReceiveMultiWork(PTLController*) override {
        controller_.ptlControllerDidReceiveMultiWork();
    }
    void controllerSafeTerminate() override { controller_.controllerSafeTerminate(); }

private:
    std::shared_ptr<PTLController> session_;
    LoomWireMainController& controller_;
};

}  // namespace

// ---- everything the composition holds ----

struct AppComposition::Impl : public QObject {
    AppChildFactory& factory;
    Settings& settings;
    Options options;
    LoomWireMainController* controller = nullptr;
    MTAppDelegate* delegate = nullptr;
    // The main window controller: its own (attach) or the application's (attachSession).
    std::unique_ptr<LoomWireMainWindowController> ownWindow;
    LoomWireMainWindowController* mainWindow = nullptr;
    std::shared_ptr<MTLConnectivityOperator> connectivity;
    NotificationObserverSet observers;
    QPointer<PTLController> keyTarget;
    int lastState = 0;

    // The connectivity operator and the record, for the main window controller.
    struct Connectivity : DashboardConnectivity,
                          MTLConnectivityOperatorDelegate,
                          LoomWireConnectivityServices {
        Impl& d;
        explicit Connectivity(Impl& impl) : d(impl) {}
        bool isRunning() const override { return d.connectivity && d.connectivity->isRunning(); }
        void stop() override {
            if (d.connectivity && d.connectivity->state() != MTOperator::Stopped) {
                d.connectivity->stop();
            }
        }
        void start() override {
            d.connectivity->setDelegate(this);
            d.connectivity->start();
        }
        std::vector<LoomWireUSBDeviceInfo> devices() const override {
            std::vector<LoomWireUSBDeviceInfo> out;
            for (const auto& dev : d.connectivity->devices()) {
                out.push_back(infoOf(*dev));
            }
            return out;
        }
        std::shared_ptr<USBDevice> device(const QString& suid) const {
            for (const auto& dev : d.connectivity->devices()) {
                if (dev->suid() == suid) {
                    return dev;
                }
            }
            return nullptr;
        }
        void setIsRunConnect(const QString& suid, bool on) override {
            if (auto dev = device(suid)) {
                dev->setIsRunConnect(on);
            }
        }
        void connectAfterSleep() override { d.connectivity->connectAfterSleep(); }
        void restartConnLib() override { d.connectivity->restartConnLib(); }
        std::shared_ptr<MCConnectionRecord> makeConnectionRecord(LoomWireConnectionType type,
                                                                 const QString& suid,
                                                                 const QString& ip) override {
            if (type == LoomWireConnectionTypeUSB) {
                auto dev = device(suid);
                return dev ? ConnectionInfo::usbConnection(dev) : nullptr;
            }
            auto record = ConnectionInfo::wifiConnection(ip);
            // The device event channel listens on our own address towards that phone.
            record->setValue("ourIpAddress", localAddressTowards(ip));
            return record;
        }
        // MTLConnectivityOperatorDelegate.
        void connectivityOperatorStarted(MTLConnectivityOperator*) override {
            d.mainWindow->connectivityOperatorStarted();
        }
        void connectivityOperatorDidAddDevice(MTLConnectivityOperator*,
                                              const std::shared_ptr<USBDevice>& dev) override {
            d.mainWindow->connectivityOperatorDidAddDevice(infoOf(*dev));
        }
        void connectivityOperatorDidRemoveDevice(MTLConnectivityOperator*,
                                                 const std::shared_ptr<USBDevice>& dev) override {
            d.mainWindow->connectivityOperatorDidRemoveDevice(infoOf(*dev));
        }
        // LoomWireConnectivityServices (the main controller).
        void openDevice(MCConnectionRecord& r) override {
            if (auto* info = dynamic_cast<ConnectionInfo*>(&r); info && info->usbDevice()) {
                d.connectivity->openDevice(info->usbDevice());
            }
        }
        void closeDevice(MCConnectionRecord& r) override {
            if (auto* info = dynamic_cast<ConnectionInfo*>(&r); info && info->usbDevice()) {
                d.connectivity->closeDevice(info->usbDevice());
            }
        }
    } connectivityAdapter{*this};

    // The main controller and the application, for the main window controller.
    struct Core : DashboardAppCore {
        Impl& d;
        explicit Core(Impl& impl) : d(impl) {}
        bool hasConnectionRecord() const override { return d.controller->connectionInfo() != nullptr; }
        int mainChannelState() const override {
            auto* channel = d.controller->mainChannel();
            return channel ? channel->channelOperator()->state() : 0;
        }
        void startWithConnectionInfo(std::shared_ptr<MCConnectionRecord> r) override {
            d.controller->startWithConnectionInfo(std::move(r));
        }
        void exeGraceStop() override {
            if (d.controller->state() != MTOperator::Stopped) {
                d.controller->stop();
            }
        }
        bool isSleeping() const override { return d.controller->isSleeping(); }
        int mainState() const override { return d.controller->mainState(); }
        void setMainState(int s) override { d.controller->setMainState(s); }
        void observeMainState(std::function<void(int)> observer) override {
            observer(d.controller->mainState());
            QObject::connect(d.controller, &LoomWireMainController::mainStateChanged, d.controller,
                             [observer](int s) { observer(s); });
        }
        void switchMode() override { d.controller->switchMode(); }
        bool isKMSEnabled() const override { return d.controller->isKMSEnabled(); }
        LoomWireConnectionType connectionType() const override { return d.controller->connectionType(); }
        void terminateApp() override { d.controller->terminateApp(); }
        void popUpDidClosedWithSenderTag(int tag) override {
            if (auto c = communicatorOf(d.controller)) {
                c->popUpDidClosedWithSenderTag(tag);
            }
        }
    } core{*this};

    // The phone-screen window, for the main controller and the main window controller.
    struct Session : LoomWireSessionServices, DashboardSession {
        static PTLWindowController* window() {
            return PTLWindowController::hasInstance() ? PTLWindowController::sharedInstance() : nullptr;
        }
        int ptlWindowState() const override { return window() ? window()->state() : 0; }
        bool ptlWindowIsDidLoad() const override { return window() && window()->isDidLoad(); }
        void bringPTLWindowToFront() override {
            if (auto* w = window()) {
                w->showWindow();
            }
        }
        void visiablePTLWindow() override {
            if (auto* w = window()) {
                w->visiablePTLWindowNotification();
                w->showWindow();
            }
        }
        void invisiablePTLWindowNotification() override {
            if (auto* w = window()) {
                w->invisiablePTLWindowNotification();
            }
        }
        void closePTLWindow() override {
            if (auto* w = window()) {
                w->closePTLwindow();
            }
        }
        void openMenuContent() override { PTLWindowController::sharedInstance()->showWindow(); }
        void ptlAutoRotation(bool isHorizontal) override {
            if (auto* w = window()) {
                w->ptlAutoRotation(isHorizontal);
            }
        }
        bool isPTLWindowVisible() const override { return window() && window()->isWindowVisible(); }
        void closeSkinWindow() override {
            if (auto* w = window()) {
                w->closeSkinWindow();
            }
        }
    } session;

    // The main channel's pass-key popup goes to the main window controller.
    struct ChannelWindow : MCMainWindowServices {
        Impl& d;
        explicit ChannelWindow(Impl& impl) : d(impl) {}
        void showAuthenticationPopUpWithPassKeyAndDeviceName(const QString& key,
                                                             const QString& name) override {
            d.mainWindow->showAuthenticationPopUpWithPassKeyAndDeviceName(key, name);
        }
        void willClosePopAuthenticationPopupIfExist() override {
            d.mainWindow->willClosePopAuthenticationPopupIfExist();
        }
        bool connectComplete() const override { return d.mainWindow->connectComplete(); }
        void setConnectComplete(bool v) override { d.mainWindow->setConnectComplete(v); }
        void setDevicePlatformVersion(const QString& v) override {
            d.mainWindow->setDevicePlatformVersion(v);
        }
        void checkPlatformVersion(const QString& v) override { d.mainWindow->checkPlatformVersion(v); }
    } channelWindow{*this};

    // The pass key shown to the user, who confirms it matches the phone's: the popups module's
    // window, which refuses by itself when left unanswered.
    struct PassKeyPopup : DashboardPopups, AuthenticationWindowControllerDelegate {
        QPointer<AuthenticationWindowController> window;
        std::function<void(int)> onClose;
        ~PassKeyPopup() override { closeAuthenticationPopup(); }
        void showAuthenticationPopup(const QString& key, const QString& name,
                                     std::function<void(int)> answer) override {
            closeAuthenticationPopup();
            onClose = std::move(answer);
            window = new AuthenticationWindowController();
            window->setPassKey(key);
            window->setDeviceName(name);
            window->setDelegate(this);
            window->showWindow();
        }
        void popUpDidCloseWithTag(int tag) override {
            if (auto f = std::move(onClose)) {
                onClose = nullptr;
                f(tag);
            }
        }
        bool isShowing() const { return window && !window->isAnswered(); }
        void closeAuthenticationPopup() override {
            onClose = nullptr;
            if (window) {
                window->setDelegate(nullptr);
                window->closeWithoutResult();
            }
        }
    } passKeyPopup;

    // The main channel's calls into the main window, as another composition answers them, with
    // the pass-key question taken by the window above (the running application's main window
    // controller has no popup of its own for it).
    struct PassKeyChannelWindow : MCMainWindowServices {
        Impl& d;
        MCMainWindowServices* inner = nullptr;
        explicit PassKeyChannelWindow(Impl& impl) : d(impl) {}
        void showAuthenticationPopUpWithPassKeyAndDeviceName(const QString& key,
                                                             const QString& name) override {
            // The pass key is shown to the user only; it never goes to the log.
            VYN_LOG("Pairing: asking the user to confirm the pass key shown on %s", qPrintable(name));
            d.passKeyPopup.showAuthenticationPopup(key, name, [&d = d](int tag) {
                if (d.mainWindow) {
                    d.mainWindow->popUpDidCloseWithTag(tag);
                }
            });
        }
        void willClosePopAuthenticationPopupIfExist() override {
            if (d.passKeyPopup.isShowing()) {
                // The phone that left is not taken for a new one while the question closes.
                if (auto* s = d.controller ? d.controller->sessionServices() : nullptr) {
                    s->ignoreDeviceAddEvent();
                }
            }
            d.passKeyPopup.closeAuthenticationPopup();
        }
        bool connectComplete() const override { return inner && inner->connectComplete(); }
        void setConnectComplete(bool v) override { call(&MCMainWindowServices::setConnectComplete, v); }
        void setHasDeviceNode(bool v) override { call(&MCMainWindowServices::setHasDeviceNode, v); }
        void setWindowIgnoresMouseEvents(bool v) override {
            call(&MCMainWindowServices::setWindowIgnoresMouseEvents, v);
        }
        bool isLoadedIcon() const override { return inner && inner->isLoadedIcon(); }
        void setDevicePlatformVersion(const QString& v) override {
            call(&MCMainWindowServices::setDevicePlatformVersion, v);
        }
        void checkPlatformVersion(const QString& v) override {
            call(&MCMainWindowServices::checkPlatformVersion, v);
        }
        void checkAppIsOnListAll(const QVariantMap& m) override {
            call(&MCMainWindowServices::checkAppIsOnListAll, m);
        }
        void checkThisOpeningAppIsOnDashBoard(const QVariantMap& m) override {
            call(&MCMainWindowServices::checkThisOpeningAppIsOnDashBoard, m);
        }
        void checkNumberAppOnDashBoard() override {
            if (inner) {
                inner->checkNumberAppOnDashBoard();
            }
        }
        void addFavoriteAppEntry(const QVariantMap& m) override {
            call(&MCMainWindowServices::addFavoriteAppEntry, m);
        }
        void removeAppEntry(const QString& p) override { call(&MCMainWindowServices::removeAppEntry, p); }
        void storeUserCustomize() override {
            if (inner) {
                inner->storeUserCustomize();
            }
        }

    private:
        template <class A>
        void call(void (MCMainWindowServices::*f)(A), A a) {
            if (inner) {
                (inner->*f)(a);
            }
        }
        template <class A>
        void call(void (MCMainWindowServices::*f)(const A&), const A& a) {
            if (inner) {
                (inner->*f)(a);
            }
        }
    } passKeyChannelWindow{*this};

    // The main controller's side of the session.
    struct SessionMain : PTLMainControllerServices {
        Impl& d;
        explicit SessionMain(Impl& impl) : d(impl) {}
        int mainState() const override { return d.controller->mainState(); }
        void setMainState(int s) override { d.controller->setMainState(s); }
        void gracefullyStopWithTimeout(double s) override { d.controller->gracefullyStopWithTimeout(s); }
        int usbConnectedStatus() const override {
            return d.mainWindow ? d.mainWindow->usbConnectedStatus() : 0;
        }
        bool threadOpen() const override { return d.mainWindow && d.mainWindow->threadOpen(); }
        void setThreadOpen(bool v) override {
            if (d.mainWindow) {
                d.mainWindow->setThreadOpen(v);
            }
        }
        double startCloseTime() const override { return d.mainWindow ? d.mainWindow->startCloseTime() : 0; }
    } sessionMain{*this};

    // The raw key listener: the phone-screen window's keys go to the session that listens.
    struct Keys : PTLTransferServices {
        Impl& d;
        explicit Keys(Impl& impl) : d(impl) {}
        void addHIDListenerDelegate(PTLController* s) override { d.keyTarget = s; }
        void removeHIDListenerDelegate(PTLController* s) override {
            if (d.keyTarget == s) {
                d.keyTarget = nullptr;
            }
        }
    } keys{*this};

    // The window asks the main controller for its modes.
    struct WindowHost : PTLWindowHost {
        Impl& d;
        explicit WindowHost(Impl& impl) : d(impl) {}
        void setMainState(int s) override { d.controller->setMainState(s); }
        int mainState() override { return d.controller->mainState(); }
        void switchMode() override { d.controller->switchMode(); }
        bool isStartedPTLMode() override { return d.controller->isStartedPTLMode(); }
        void startPTLController() override { d.controller->startPTLController(); }
        void setStartCloseTime(double s) override {
            if (d.mainWindow) {
                d.mainWindow->setStartCloseTime(s);
            }
        }
    } windowHost{*this};

    struct Delegate : LoomWireMainDelegate {
        Impl& d;
        explicit Delegate(Impl& impl) : d(impl) {}
        void willBeStartDeviceNotify() override { d.delegate->willBeStartDeviceNotify(); }
        void terminateLoomWire() override { d.delegate->terminate(); }
    } mainDelegate{*this};

    Impl(AppChildFactory& f, Settings& s, Options o) : factory(f), settings(s), options(o) {}

    std::unique_ptr<LoomWirePTLController> makeSession(const std::shared_ptr<MCConnectionRecord>& record,
                                                       LoomWireMainController& main) {
        auto info = recordOf(record);
        if (!info) {
            VYN_LOG("Screen sharing needs the connectivity module's connection record");
            return nullptr;
        }
        PTLSessionEnvironment env;
        env.mainController = &sessionMain;
        env.transfer = &keys;
        env.window = [] { return static_cast<PTLWindowServices*>(PTLWindowController::sharedInstance()); };
        env.destroyWindow = [] { PTLWindowController::destroyInstance(); };
        env.createDeviceEventChannel = [this, record, &main](PTLController* session) {
            auto events = std::make_shared<SessionDeviceEvents>(session, &main);
            IDCServices services;
            services.delegate = events.get();
            services.mainController = events.get();
            auto channel = MTOperator::create<IDCCommunicator>(record, services);
            events->setChannel(channel);
            // The channel's named notifications go to the application's centre.
            QObject::connect(channel.get(), &IDCCommunicator::notificationPosted, channel.get(),
                             [](const QString& name, const QVariantMap& userInfo) {
                                 NotificationCenter::defaultCenter().post(name, {}, userInfo);
                             });
            // The operations keep the delegate alive as long as the session holds the channel.
            return PTLDeviceEventChannel{channel, events};
        };
        auto session = MTOperator::create<PTLController>(
            record, std::static_pointer_cast<StreamConnectionInfo>(info), std::move(env));
        // The EventShare channel waits for its tunnel when the record could not open one.
        session->setInputChannelFactories(makeUIBCChannel, [info](const QString& host, int port) {
            if (EventShareAwaitingTunnel::usable({host, port})) {
                return makeEventShareChannel(host, port);
            }
            auto waiting = MTOperator::create<EventShareAwaitingTunnel>(info);
            return PTLEventShareChannel{waiting, waiting->sender()};
        });
        return std::make_unique<SessionChild>(session, main);
    }

    void onMainState(int state) {
        const int previous = lastState;
        lastState = state;
        // A connection just came up without a mode: ask for screen sharing, as "Open" would.
        if (options.mirrorOnConnect && previous == LoomWireMainStateNone &&
            state == LoomWireMainStateConnected) {
            QTimer::singleShot(0, controller, [c = controller] {
                if (c->mainState() == LoomWireMainStateConnected && !c->isStartedPTLMode()) {
                    VYN_LOG("A phone connected: screen sharing is asked for");
                    c->setMainState(LoomWireMainStatePTL);
                }
            });
        }
    }

    void onKey(const Notification& n, bool down) {
        if (!keyTarget) {
            return;
        }
        const auto key =
            n.userInfo.value(down ? QStringLiteral("KeyDownScanCode") : QStringLiteral("KeyUpScanCode"))
                .value<PTLKeyEvent>();
        if (key.nativeScanCode <= quint32(kXKeycodeOffset) || key.autoRepeat) {
            return;
        }
        const int scanCode = int(key.nativeScanCode) - kXKeycodeOffset;
        // Without the keyboard/mouse channel in this build, the keys go to the phone as scan
        // codes over the session's device event channel.
        NotificationCenter::defaultCenter().post(down ? QStringLiteral("TLPTLKeyDownEventNotification")
                                                      : QStringLiteral("TLPTLKeyUpEventNotification"),
                                                 {},
                                                 {{QStringLiteral("TLPTLNotificationEventKey"), scanCode}});
    }
};

AppComposition::AppComposition(AppChildFactory& factory, Settings& settings, Options options)
    : d_(std::make_unique<Impl>(factory, settings, options)) {
    Impl& d = *d_;
    factory.setPTLMaker([&d](const std::shared_ptr<MCConnectionRecord>& record,
                             LoomWireMainController& main) { return d.makeSession(record, main); });
    d.connectivity = MTLConnectivityOperator::sharedInstance();
    MCServices& channel = factory.channelServices();
    channel.connectivity = d.connectivity.get();
    channel.mainWindow = &d.channelWindow;
}

AppComposition::~AppComposition() {
    MCServices& channel = d_->factory.channelServices();
    if (channel.mainWindow == &d_->passKeyChannelWindow || channel.mainWindow == &d_->channelWindow) {
        channel.mainWindow = nullptr;
    }
    setPTLWindowHost(nullptr);
    LoomWireMainWindowController::setSharedInstance(nullptr);
}

LoomWireServices AppComposition::services() {
    LoomWireServices s;
    s.connectivity = &d_->connectivityAdapter;
    s.session = &d_->session;
    return s;
}

void AppComposition::attach(LoomWireMainController& controller, MTAppDelegate& delegate) {
    Impl& d = *d_;
    d.controller = &controller;
    d.delegate = &delegate;
    DashboardServices services;
    services.appCore = &d.core;
    services.connectivity = &d.connectivityAdapter;
    services.session = &d.session;
    services.popups = d.options.popups ? d.options.popups : &d.passKeyPopup;
    services.delegate = &d.mainDelegate;
    d.ownWindow = std::make_unique<LoomWireMainWindowController>(services, d.settings);
    d.mainWindow = d.ownWindow.get();
    LoomWireMainWindowController::setSharedInstance(d.mainWindow);
    attachSessionParts();
}

void AppComposition::attachSession(LoomWireMainController& controller, MTAppDelegate& delegate,
                                   LoomWireMainWindowController& window) {
    Impl& d = *d_;
    d.controller = &controller;
    d.delegate = &delegate;
    d.mainWindow = &window;
    // The pass-key question of the main channel comes here; the rest goes on as it went.
    MCServices& channel = d.factory.channelServices();
    if (channel.mainWindow != &d.passKeyChannelWindow) {
        d.passKeyChannelWindow.inner = channel.mainWindow;
        channel.mainWindow = &d.passKeyChannelWindow;
    }
    attachSessionParts();
}

void AppComposition::attachSessionParts() {
    Impl& d = *d_;
    LoomWireMainController& controller = *d.controller;
    setPTLWindowHost(&d.windowHost);
    QObject::connect(&controller, &LoomWireMainController::mainStateChanged, &d,
                     [&d](int s) { d.onMainState(s); });
    d.observers.add(PTLNote::PTL_SEND_KEY_DOWN, [&d](const Notification& n) { d.onKey(n, true); });
    d.observers.add(PTLNote::PTL_SEND_KEY_UP, [&d](const Notification& n) { d.onKey(n, false); });
}

void AppComposition::startDevices() {
    d_->mainWindow->willConnectDevice();
}

void AppComposition::connectWifi(const QString& ip) {
    d_->mainWindow->willConnectByPinCode({{QStringLiteral("ip"), ip}});
}

void AppComposition::shutdown() {
    Impl& d = *d_;
    d.observers.clear();
    d.connectivityAdapter.stop();
    // The app-start sender logs as it goes: it goes while the log is still there.
    AppStartSender::destroyInstance();
    if (PTLWindowController::hasInstance()) {
        PTLWindowController::destroyInstance();
    }
}

LoomWireMainWindowController* AppComposition::mainWindowController() const {
    return d_->mainWindow;
}
