#include "app/AppComposition.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTimer>

#include "app/AppAlert.h"
#include "app/AppChildFactory.h"
#include "app/ApplicationAdapters.h"
#include "app/DashboardComposition.h"
#include "app/KMSComposition.h"
#include "app/KeyboardComposition.h"
#include "app/LiveUpdateComposition.h"
#include "app/LoomWireMainController.h"
#include "app/LoomWireMainControllerServices.h"
#include "app/MTAppDelegate.h"
#include "app/MTProcesses.h"
#include "app/PhoneEventsComposition.h"
#include "app/ScreenShareDownloadComposition.h"
#include "app/SessionAdapters.h"
#include "app/TransferComposition.h"
#include "connectivity/AppStartSender.h"
#include "connectivity/ConnectionInfo.h"
#include "connectivity/InstanceHotspotManager.h"
#include "connectivity/MTLConnectivityOperator.h"
#include "dashboard/LoomWireMainWindowController.h"
#include "dashboard/MainMenuController.h"
#include "dashboard/MenuBarController.h"
#include "deviceevents/IDCCommunicator.h"
#include "foundation/FunctionKeyShortcutStore.h"
#include "foundation/Localized.h"
#include "foundation/NotificationCenter.h"
#include "foundation/ScanCode.h"
#include "foundation/Settings.h"
#include "foundation/ShortCutRecorderStore.h"
#include "foundation/VynDeskLogger.h"
#include "mainchannel/MCCommunicator.h"
#include "phoneevents/RemoteCallController.h"
#include "phoneevents/TLNotification.h"
#include "platform/TerminationSignals.h"
#include "platform/wifi/NetworkManagerWifi.h"
#include "screenshare/MouseCursorHelper.h"
#include "screenshare/PTLController.h"
#include "screenshare/PTLDisplayInfo.h"
#include "screenshare/PTLInputChannels.h"
#include "screenshare/PTLUtil.h"
#include "screenshare/PTLWindowController.h"
#include "screenshare/PTLWindowHost.h"
#include "screenshare/PTLWindowNotifications.h"
#include "screenshare/SkinContentView.h"
#include "transfer/DragDropView.h"
#include "transfer/PasteboardManager.h"
#include "widgets/MLPopupManager.h"

namespace {

std::shared_ptr<ConnectionInfo> recordOf(const std::shared_ptr<MCConnectionRecord>& r) {
    return std::dynamic_pointer_cast<ConnectionInfo>(r);
}

}  // namespace

using appcomposition::ConnectivityOperatorServices;
using appcomposition::DeviceEventDesktop;
using appcomposition::DeviceEventPopups;
using appcomposition::DeviceEventWindow;
using appcomposition::HotspotOfApplication;
using appcomposition::PhoneOfApplication;
using appcomposition::SessionChild;
using appcomposition::SessionDeviceEvents;

// ---- everything the composition holds ----

struct AppComposition::Impl : public QObject {
    Settings& settings;
    Options options;
    AppChildFactory factory{settings};
    LoomWireMainWindowController* mainWindow = nullptr;
    // The key paths' scan-code table reads the function keys again after each settings write.
    int functionKeyListener = -1;
    int lastState = 0;

    // The main channel's phone address for the notifications' icon addresses, and the phone's
    // calls for the call controller.
    struct PhoneEvents : MCPhoneEventServices {
        void setConnectionType(const QString& host) override { TLNotification::setConnectionType(host); }
        void setCallVersion(const QString& version) override {
            RemoteCallController::sharedInstance().setCallVersion(version);
        }
        void processCallStateMessage(const MCCallStateMessage& m) override {
            RemoteCallController::sharedInstance().processCallStateMessage(m);
        }
        void processCallForwardMessage(const MCCallForwardMessage& m) override {
            RemoteCallController::sharedInstance().processCallForwardMessage(m);
        }
    } phoneEvents;

    // The phone-screen window, for the main controller and the main window controller.
    struct Session : LoomWireSessionServices {
        static PTLWindowController* window() {
            return PTLWindowController::hasInstance() ? PTLWindowController::sharedInstance() : nullptr;
        }
        void setConnectionStatus(int status) override {
            PTLUtil::sharedInstance().setConnectionStatus(status);
        }
        void enableScreenSaver() override { PTLUtil::sharedInstance().enableScreenSaver(); }
        void saveFrameOnStorage() override { PTLUtil::sharedInstance().saveFrameOnStorage(); }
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
    } session;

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
        bool fileListFound() const override { return d.fileListFound; }
        void setFileListFound(bool found) override { d.fileListFound = found; }
        // The desktop's clipboard goes to the phone on the main channel, as the session's
        // clipboard watcher hears of it.
        void shouldSendClipboardWithText(const QString& text) override {
            if (auto channel = appcomposition::communicatorOf(d.controller)) {
                channel->shouldSendClipboardWithText(text);
            }
        }
        void shouldSendClipboardWithHtmlText(const QString& html) override {
            if (auto channel = appcomposition::communicatorOf(d.controller)) {
                channel->shouldSendClipboardWithHtmlText(html);
            }
        }
        void shouldSendClipboardWithFile(const QList<QUrl>& urls) override {
            auto channel = appcomposition::communicatorOf(d.controller);
            if (!channel) {
                return;
            }
            QStringList paths;
            for (const QUrl& url : urls) {
                if (url.isLocalFile()) {
                    paths << url.toLocalFile();
                }
            }
            channel->shouldSendClipboardWithFile(paths);
        }
        // The session's alerts (a download refused, too little space, folders the phone cannot
        // take): the shared alert, once the session's call has returned, with the keys' texts.
        void showAlert(const QString& title, const QString& informative) override {
            const QString shownTitle = localized(title);
            const QString text = localized(informative);
            if (AppAlert::logsInsteadOfShowing()) {
                AppAlert::show(shownTitle, text);
                return;
            }
            QTimer::singleShot(100, qApp, [shownTitle, text] {
                MLPopupManager::sharedInstance().showAlertMessage(shownTitle, text);
            });
        }
        // The raw keyboard's keys count only while the phone-screen window is the active one.
        bool isApplicationActive() const override { return KeyboardComposition::isApplicationActive(); }
        PTLKeyWindow keyWindow() const override { return KeyboardComposition::keyWindow(); }
        bool isControlHeld() const override { return KeyboardComposition::isControlHeld(); }
        bool isCommandHeld() const override { return KeyboardComposition::isCommandHeld(); }
    } sessionMain{*this};

    // The raw keyboard: the session hears every key and sends those typed into its window. The
    // desktop clipboard: the session hears of its changes and writes the phone's text into it.
    struct Keys : PTLTransferServices {
        Impl& d;
        explicit Keys(Impl& impl) : d(impl) {}
        void addHIDListenerDelegate(PTLController* s) override {
            if (d.keyboard) {
                d.keyboard->addSession(s);
            }
        }
        void removeHIDListenerDelegate(PTLController* s) override {
            if (d.keyboard) {
                d.keyboard->removeSession(s);
            }
        }

        struct ClipboardListener : PasteboardManagerDelegate {
            PTLController* session = nullptr;
            void pasteboardManagerDidChangeContent(PasteboardManager*) override {
                session->pasteboardManagerDidChangeContent();
            }
        };
        void addPasteboardDelegate(PTLController* s) override {
            if (!clipboardListener) {
                clipboardListener = std::make_unique<ClipboardListener>();
            }
            clipboardListener->session = s;
            PasteboardManager::sharedInstance().addDelegate(clipboardListener.get());
        }
        void removePasteboardDelegate(PTLController* s) override {
            if (clipboardListener && clipboardListener->session == s) {
                PasteboardManager::sharedInstance().removeDelegate(clipboardListener.get());
                clipboardListener->session = nullptr;
            }
        }
        QStringList pasteboardTypes() const override {
            const QMimeData* data = clipboardData();
            return data ? data->formats() : QStringList();
        }
        QList<QUrl> pasteboardFileUrls() const override {
            const QMimeData* data = clipboardData();
            return data ? data->urls() : QList<QUrl>();
        }
        QString pasteboardHtml() const override {
            const QMimeData* data = clipboardData();
            return data ? data->html() : QString();
        }
        QString pasteboardText() const override { return PasteboardManager::sharedInstance().text(); }
        void writeText(const QString& text) override { PasteboardManager::sharedInstance().writeText(text); }
        static const QMimeData* clipboardData() {
            return qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                       ? QGuiApplication::clipboard()->mimeData()
                       : nullptr;
        }
        // One session runs at a time.
        std::unique_ptr<ClipboardListener> clipboardListener;
        // The files the phone announced, fetched over HTTP from the running session's phone.
        std::shared_ptr<PTLFileSetTransfer> createFileSetDownloader(const QList<PTLSharedFile>& files,
                                                                    const QString& destination,
                                                                    bool supportSelectionPopup) override {
            return makeScreenShareDownload(files, destination, supportSelectionPopup, d.sessionRecord.lock(),
                                           d.transfers ? &d.transfers->screenShareDialogs() : nullptr);
        }
        std::shared_ptr<PTLDownloadPopup> showFileDownloadConnectingPopup(PTLController*) override {
            return TransferComposition::showFileDownloadConnectingPopup();
        }
    } keys{*this};

    // The drop targets of the phone window and the dashboard: the files go to the phone at the
    // drop, through the keyboard/mouse file channel (or, while screen sharing runs, the upload
    // the options give for it).
    struct DropTargets : DragDropServices {
        Impl& d;
        explicit DropTargets(Impl& impl) : d(impl) {}
        bool transferingFile() const override { return d.controller && d.controller->transferingFile(); }
        bool transferingFileDownload() const override {
            return d.controller && d.controller->transferingFileDownload();
        }
        bool isInteruptPopup() const override { return TransferPopupServices::instance().isInteruptPopup(); }
        void showFileTransferInterruptedPopup() override {
            showInterruptedTransferNotice(d.dashboard ? d.dashboard->mainWindow() : nullptr);
        }
        bool sideBySideEnable() const override {
            return PTLWindowController::hasInstance() &&
                   PTLWindowController::sharedInstance()->sideBySideEnable();
        }
        // The phone's pointer shape and its last point, where the drag starts on the phone.
        int phoneCursorType() const override { return MouseCursorHelper::sharedInstance().getCursorType(); }
        QPointF lastMousePointRatio() const override {
            return PTLDisplayInfo::sharedInstance().getLastMousePoint();
        }
        void sendFileToPTL(const QStringList& paths, qint64 fileOperation, qint64 dragDropId) override {
            if (d.controller && d.controller->isStartedPTLMode() && d.options.screenShareUpload) {
                d.options.screenShareUpload(paths);
                return;
            }
            send(paths, fileOperation, dragDropId, QStringLiteral("PTL"));
        }
        void sendFileToDashBoard(const QStringList& paths) override {
            send(paths, 3, -2, QStringLiteral("DashBoard"));
        }
        // The drag over the phone window, as the named notifications the modes observe.
        void sendDragEnterMessage() override { post(QStringLiteral("SendDragEnterMessage")); }
        void sendDragPullMessage() override { post(PTLNote::SendDragPullMessage); }
        void mouseLeftDown(const QPointF& ratio) override { post(QStringLiteral("MOUSE_LEFT_DOWN"), ratio); }
        void moveFileDrag(const QPointF& ratio) override { post(QStringLiteral("MOVE_FILE_DRAG"), ratio); }
        void mouseMove(const QPointF& ratio) override { post(PTLNote::TLPTLMouseMoveNotification, ratio); }
        void moveFileDrop(const QPointF& ratio) override { post(QStringLiteral("MOVE_FILE_DROP"), ratio); }
        static void post(const QString& name, std::optional<QPointF> ratio = std::nullopt) {
            QVariantMap info;
            if (ratio) {
                info = {{PTLNote::kMouseXRatioKey, ratio->x()}, {PTLNote::kMouseYRatioKey, ratio->y()}};
            }
            NotificationCenter::defaultCenter().post(name, {}, info);
        }
        void send(const QStringList& paths, qint64 fileOperation, qint64 dragDropId, const QString& sender) {
            auto* kms = d.controller ? d.controller->kmsController() : nullptr;
            if (!kms) {
                VYN_LOG("Dropped files not sent: no file channel to the phone");
                return;
            }
            kms->startFileSend(paths, fileOperation, dragDropId, sender);
        }
        // The phone window's mirrored screen takes the drops; the window is made on first use
        // and may be made again after it was destroyed.
        void attachTo(PTLWindowController* window) {
            QWidget* screen = window && window->skinContentView()
                                  ? window->skinContentView()->mouseCapturingView()
                                  : nullptr;
            if (!phoneWindowTarget) {
                phoneWindowTarget = std::make_unique<DragDropView>(this);
            }
            if (screen && phoneWindowTarget->view() != screen) {
                phoneWindowTarget->attachTo(screen);
            }
        }
        std::unique_ptr<DragDropView> phoneWindowTarget;
    } dropTargets{*this};

    // The main channel's clipboard messages from the phone.
    struct ChannelClipboard : MCTransferServices {
        void writeText(const QString& text) override { PasteboardManager::sharedInstance().writeText(text); }
        void writeHTMLToClipboard(const QString& html) override {
            PasteboardManager::sharedInstance().writeHTMLToClipboard(html);
        }
    } channelClipboard;

    // The window asks the main controller for its modes.
    struct WindowHost : PTLWindowHost {
        Impl& d;
        explicit WindowHost(Impl& impl) : d(impl) {}
        void setMainState(int s) override { d.controller->setMainState(s); }
        int mainState() override { return d.controller->mainState(); }
        bool isRegisteredShortCut(int key, int modifiers) override {
            return ShortCutRecorderStore::isRegisteredQtShortCut(key, Qt::KeyboardModifiers(modifiers),
                                                                 d.settings);
        }
        void switchMode() override { d.controller->switchMode(); }
        bool isStartedPTLMode() override { return d.controller->isStartedPTLMode(); }
        void startPTLController() override { d.controller->startPTLController(); }
        void setStartCloseTime(double s) override {
            if (d.mainWindow) {
                d.mainWindow->setStartCloseTime(s);
            }
        }
        // The mirrored screen's input leaves the pointer alone while files are dragged over it.
        bool dragDropIsDragging() override {
            return d.dropTargets.phoneWindowTarget && d.dropTargets.phoneWindowTarget->isDragging();
        }
        void showAlreadyFileTransferPopup() override {
            if (d.dropTargets.phoneWindowTarget) {
                d.dropTargets.phoneWindowTarget->showAlreadyFileTransferPopup();
            }
        }
    } windowHost{*this};

    // The computer's one Wi-Fi layer: the hotspot, the first-launch page and the QR code use it.
    std::unique_ptr<NetworkManagerWifi> ownWifi;
    WifiInterface* wifi = nullptr;
    std::unique_ptr<DashboardComposition> dashboard;
    PhoneOfApplication phone;
    LoomWireServices services;
    std::shared_ptr<LoomWireMainController> controllerOwner;
    LoomWireMainController* controller = nullptr;
    std::unique_ptr<MTAppDelegate> delegate;
    TerminationSignals termination;
    std::unique_ptr<LoomWireMainControllerServices> sessionServices;
    std::unique_ptr<ConnectivityOperatorServices> connectivityServices;
    std::unique_ptr<HotspotOfApplication> hotspot;
    DeviceEventWindow deviceEventWindow;
    DeviceEventPopups deviceEventPopups;
    DeviceEventDesktop deviceEventDesktop;
    std::unique_ptr<PhoneEventsComposition> notifications;
    std::unique_ptr<TransferComposition> transfers;
    // The update check's windows, its host while the composition lives.
    LiveUpdateComposition liveUpdate;
    std::unique_ptr<KeyboardComposition> keyboard;
    bool shutDown = false;
    bool finishedLaunching = false;
    // The screen-sharing session's: the record of its connection, and whether the phone's file
    // list has arrived.
    std::weak_ptr<MCConnectionRecord> sessionRecord;
    bool fileListFound = false;

    Impl(Settings& s, Options o) : settings(s), options(o) {}

    // What every session's device event channel is given besides its own delegate and main
    // controller view: the windows, the desktop, and the application's system information and
    // user defaults (the user's key and slider settings, the capture folder).
    IDCServices deviceEventServices() {
        IDCServices s;
        s.window = &deviceEventWindow;
        s.popups = &deviceEventPopups;
        s.desktop = &deviceEventDesktop;
        s.systemInfo = factory.channelServices().systemInfo;
        s.userDefaults = factory.channelServices().userDefaults;
        return s;
    }

    std::unique_ptr<LoomWirePTLController> makeSession(const std::shared_ptr<MCConnectionRecord>& record,
                                                       LoomWireMainController& main) {
        auto info = recordOf(record);
        if (!info) {
            VYN_LOG("Screen sharing needs the connectivity module's connection record");
            return nullptr;
        }
        sessionRecord = record;
        PTLSessionEnvironment env;
        env.mainController = &sessionMain;
        env.transfer = &keys;
        env.window = [this] {
            auto* window = PTLWindowController::sharedInstance();
            dropTargets.attachTo(window);
            return static_cast<PTLWindowServices*>(window);
        };
        env.destroyWindow = [] { PTLWindowController::destroyInstance(); };
        env.createDeviceEventChannel = [this, record, &main](PTLController* session) {
            auto events = std::make_shared<SessionDeviceEvents>(session, &main, &fileListFound);
            IDCServices services = deviceEventServices();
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
        return std::make_unique<SessionChild>(session, main);
    }

    void onMainState(int state) {
        const int previous = lastState;
        lastState = state;
        notifications->mainStateChanged(previous, state);
    }
    // A connection just came up without a mode: ask for screen sharing, as "Open" would. Told by
    // the connection itself: the state it enters is also the one the phone-screen window's close
    // paths set (the connect-by-USB view's OK among them), phone or no phone.
    void onConnectionStart() {
        if (!options.mirrorOnConnect) {
            return;
        }
        QTimer::singleShot(0, controller, [c = controller] {
            if (c->mainState() == LoomWireMainStateConnected && !c->isStartedPTLMode()) {
                VYN_LOG("A phone connected: screen sharing is asked for");
                c->setMainState(LoomWireMainStatePTL);
            }
        });
    }

    // The part of the launch after the status item is shown.
    void finishLaunching() {
        if (finishedLaunching || shutDown || delegate->isTerminated()) {
            return;
        }
        finishedLaunching = true;
        dashboard->buildMenuBar();
        dashboard->firstLaunchViewDidLoad();
        // What the launch changed is written now, in one write, with the icon on the screen.
        settings.releaseWrites();
    }

    void compose();
    void shutdown();
};

void AppComposition::Impl::compose() {
    factory.setPTLMaker([this](const std::shared_ptr<MCConnectionRecord>& record,
                               LoomWireMainController& main) { return makeSession(record, main); });
    factory.setKMSMaker(makeKMSChild);
    ScanCode::reloadFunctionKeys(settings);
    functionKeyListener =
        FunctionKeyShortcutStore::addReloadListener([this] { ScanCode::reloadFunctionKeys(settings); });
    if (options.wifi) {
        wifi = options.wifi;
    } else {
        ownWifi = std::make_unique<NetworkManagerWifi>();
        wifi = ownWifi.get();
    }
    // The main window controller, the status item and USB connectivity; they take the main
    // channel's calls into the main window and device connectivity.
    dashboard = std::make_unique<DashboardComposition>(settings, factory, *wifi, options.passKeyPopup,
                                                       options.qrListenerPort);
    factory.channelServices().session = &PTLUtil::sharedInstance();
    factory.channelServices().phoneEvents = &phoneEvents;
    factory.channelServices().transfer = &channelClipboard;
    dashboard->setDropTargetServices(&dropTargets);
    // The clipboard watcher runs for the whole run; each mode's controller listens while it runs.
    PasteboardManager::sharedInstance().start();
    services.mainWindow = dashboard->mainWindowServices();
    services.connectivity = dashboard->connectivityServices();
    services.session = &session;
    services.phone = &phone;
    phone.setDashboard(dashboard.get());
    controllerOwner = MTOperator::create<LoomWireMainController>(factory, services, settings);
    controller = controllerOwner.get();
    LoomWireMainController::setSharedInstance(controller);
    keyboard = std::make_unique<KeyboardComposition>(*controller);
    // The requests to the phone (the hotspot's among them), the favourites and the window count
    // of the running connection.
    sessionServices = std::make_unique<LoomWireMainControllerServices>(*controller, settings,
                                                                       dashboard->mainWindowServices());
    controller->setSessionServices(sessionServices.get());
    delegate = std::make_unique<MTAppDelegate>(*controller, services, settings);
    notifications = std::make_unique<PhoneEventsComposition>(settings, *controller);
    transfers = std::make_unique<TransferComposition>(*controller, notifications.get());
    dashboard->setPhoneEventsServices(notifications->services());

    connectivityServices = std::make_unique<ConnectivityOperatorServices>(settings, *controller);
    MTLConnectivityOperator::sharedInstance()->setServices(connectivityServices.get());
    hotspot = std::make_unique<HotspotOfApplication>(settings, *controller, *dashboard);
    InstanceHotspotManager::sharedInstance().setServices(hotspot.get());
    InstanceHotspotManager::sharedInstance().setWifi(wifi);

    QObject::connect(delegate.get(), &MTAppDelegate::terminated, this, [this] {
        shutdown();
        QCoreApplication::exit(0);
    });
    QObject::connect(&termination, &TerminationSignals::terminationRequested, delegate.get(),
                     [d = delegate.get()](int) {
                         if (d->isTerminated()) {
                             // Ended already: only the alert of a refused launch keeps the loop
                             // turning, and the signal ends the wait for it.
                             QCoreApplication::exit(0);
                             return;
                         }
                         d->terminate();
                     });
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, delegate.get(),
                     [d = delegate.get()](Qt::ApplicationState s) {
                         if (s == Qt::ApplicationActive) {
                             d->applicationWillBecomeActive();
                         } else if (s == Qt::ApplicationInactive) {
                             d->applicationDidResignActive();
                         }
                     });
}

void AppComposition::Impl::shutdown() {
    if (shutDown) {
        return;
    }
    shutDown = true;
    settings.releaseWrites();
    MTProcesses::setReopenHandler(nullptr);
    MTProcesses::stopListeningForReopen();
    if (dashboard) {
        if (auto* connectivity = dashboard->connectivityServices()) {
            connectivity->stop();
        }
    }
    // The app-start sender logs as it goes: it goes while the log is still there.
    AppStartSender::destroyInstance();
    if (PTLWindowController::hasInstance()) {
        PTLWindowController::destroyInstance();
    }
}

AppComposition::AppComposition(Settings& settings, Options options)
    : d_(std::make_unique<Impl>(settings, options)) {
    d_->compose();
}

AppComposition::~AppComposition() {
    Impl& d = *d_;
    FunctionKeyShortcutStore::removeReloadListener(d.functionKeyListener);
    d.shutdown();
    releaseOperatorsLeftInTheEventQueue();
    setPTLWindowHost(nullptr);
    PTLUtil::sharedInstance().setMainController(nullptr);
    PTLUtil::sharedInstance().setWindow(nullptr);
    InstanceHotspotManager::sharedInstance().setServices(nullptr);
    InstanceHotspotManager::sharedInstance().setWifi(nullptr);
    MTLConnectivityOperator::sharedInstance()->setServices(nullptr);
    d.factory.channelServices().session = nullptr;
    d.factory.channelServices().phoneEvents = nullptr;
    d.factory.channelServices().transfer = nullptr;
    PasteboardManager::sharedInstance().stop();
    d.factory.setPTLMaker(nullptr);
    d.factory.setKMSMaker(nullptr);
    // The delegate and the main window go before the main controller they call.
    d.delegate.reset();
    d.controller->setSessionServices(nullptr);
    d.sessionServices.reset();
    d.notifications.reset();
    d.phone.setDashboard(nullptr);
    d.dashboard.reset();
    d.keyboard.reset();
    LoomWireMainController::setSharedInstance(nullptr);
    d.controllerOwner.reset();
    releaseOperatorsLeftInTheEventQueue();
}

// An operator released from inside its own stop goes at the next turn of the event loop. At the
// end the loop no longer turns, and the application object would release it only when it is
// itself destroyed, after everything the operator calls on its way out (the composition's
// services) is gone: release those now, while what they call is still there.
void AppComposition::releaseOperatorsLeftInTheEventQueue() {
    if (QCoreApplication::instance()) {
        QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
    }
}

bool AppComposition::launch() {
    Impl& d = *d_;
    // The settings the launch writes wait for the icon (finishLaunching()): writing flushes the
    // file and its lock to the disk, and on a busy disk the tray would wait for the main thread.
    d.settings.holdWrites();
    if (!d.delegate->applicationWillFinishLaunching() || !d.delegate->applicationDidFinishLaunching()) {
        d.settings.releaseWrites();
        return false;
    }
    d.dashboard->compose(*d.controller, *d.delegate);
    d.mainWindow = d.dashboard->mainWindowController();
    setPTLWindowHost(&d.windowHost);
    // The status item's Open shows the phone-screen window through the session utility, which
    // asks the main controller for its mode and the window for its state.
    PTLUtil::sharedInstance().setMainController(&d.sessionMain);
    PTLUtil::sharedInstance().setWindow(
        [] { return static_cast<PTLWindowServices*>(PTLWindowController::sharedInstance()); });
    QObject::connect(d.controller, &LoomWireMainController::mainStateChanged, &d,
                     [&d](int s) { d.onMainState(s); });
    QObject::connect(d.controller, &LoomWireMainController::connectionDidStart, &d,
                     [&d] { d.onConnectionStart(); });
    // A second launch shows this copy's window as the status item's Open does, and brings a
    // minimised or covered one forward.
    MTProcesses::setReopenHandler([] {
        if (MenuBarController* bar = MenuBarController::sharedInstance()) {
            bar->openPTLWindow();
        }
        QTimer::singleShot(0, [] {
            QWidget* w = PTLWindowController::hasInstance() ? PTLWindowController::sharedInstance()->window()
                                                            : nullptr;
            if (w && w->isVisible()) {
                w->showNormal();
                w->raise();
                w->activateWindow();
            }
        });
    });
    // The status item is up, its menu with it. The application menu and the first-launch view,
    // whose load starts the connection road (and, once, the device machinery), are built once
    // the tray shows the icon: built before, they would hold the tray and the X server up (on a
    // busy machine they share the processor with it), and the person would see the icon later.
    // A quit asked for before then (Exit, a signal) ends the launch there.
    d.dashboard->mainMenuController()->menuBarController()->whenIconShown([&d] { d.finishLaunching(); });
    return true;
}

bool AppComposition::hasFinishedLaunching() const {
    return d_->finishedLaunching;
}

void AppComposition::shutdown() {
    d_->shutdown();
}

LoomWireMainController& AppComposition::mainController() const {
    return *d_->controller;
}

MTAppDelegate& AppComposition::delegate() const {
    return *d_->delegate;
}

PhoneEventsComposition& AppComposition::notifications() const {
    return *d_->notifications;
}

DashboardComposition& AppComposition::dashboard() const {
    return *d_->dashboard;
}

LoomWireMainWindowController* AppComposition::mainWindowController() const {
    return d_->mainWindow;
}

AppComposition::ComposedServices AppComposition::composedServices() const {
    ComposedServices out;
    out.mainController = d_->services;
    out.mainChannel = d_->factory.servicesOfChannel(*d_->controller);
    out.mainWindow = d_->dashboard->services();
    out.connectivityOperator = d_->connectivityServices.get();
    out.hotspot = d_->hotspot.get();
    out.hotspotWifi = d_->wifi;
    out.sessionServices = d_->sessionServices.get();
    out.deviceEvents = d_->deviceEventServices();
    out.notifications = d_->notifications->services();
    out.dashboardNotifications = d_->dashboard->phoneEventsServices();
    out.screenShareMain = &d_->sessionMain;
    return out;
}
