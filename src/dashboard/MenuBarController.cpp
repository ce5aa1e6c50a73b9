#include "dashboard/MenuBarController.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include "connectivity/MTLConnectivityOperator.h"
#include "dashboard/DashboardText.h"
#include "dashboard/LoomWireMainWindowController.h"
#include "foundation/Bundle.h"
#include "foundation/ForwardWaiter.h"
#include "foundation/Localized.h"
#include "foundation/MTOperator.h"
#include "foundation/Settings.h"
#include "foundation/VynDeskLogger.h"
#include "stream/StreamRecords.h"

namespace {

MenuBarController* gShared = nullptr;

const QString kTable = QStringLiteral("MenuBarController");
const QString kLocalizable = QStringLiteral("Localizable");

QString openTitle() {
    return localized(QStringLiteral("WP7_EBOOK_KOBO_PREVIEW_PAGE_DOWNLOADED_OPEN"), QStringLiteral("Open"),
                     kLocalizable);
}

// How the user starts the USB service: it runs as the user's own systemd unit.
QString usbServiceMissingText(const QString& address) {
    return DashboardText::format(
        localized(QStringLiteral("TLK_TRAY_USB_SERVICE_NOT_RUNNING"),
                  QStringLiteral("The USB service is not running (nothing answers at %@). Start "
                                 "it with: systemctl --user start tl_conn_service2"),
                  kTable),
        {address});
}

// Which port the user frees: the phone's channel waits for it and comes up by itself then.
QString portHeldText(int port) {
    return DashboardText::format(
        localized(QStringLiteral("TLK_TRAY_PORT_HELD"),
                  QStringLiteral("Port %@ is held by another program: the phone's connection "
                                 "waits until that program frees it."),
                  kTable),
        {QString::number(port)});
}

QVariantMap dockIconShown() {
    return {{QStringLiteral("usbStatus"), true}, {QStringLiteral("actionStatus"), true}};
}

}  // namespace

MenuBarController* MenuBarController::sharedInstance() {
    return gShared;
}

MenuBarController::MenuBarController(DashboardServices services,
                                     LoomWireMainWindowController& mainWindowController, Settings& settings,
                                     QObject* parent)
    : QObject(parent),
      services_(completeServices(services)),
      mainWindowController_(mainWindowController),
      settings_(settings),
      subMenu_(std::make_unique<QMenu>()) {
    if (gShared == nullptr) {
        gShared = this;
    }
    updateToolTip();
    connect(&statusItem_, &QSystemTrayIcon::activated, this, &MenuBarController::onActivated);
    registerNotifications();
    // The initial call of the observer builds the menu once.
    services_.appCore->observeMainState([this](int mode) { onMainState(mode); });
    checkFirewallState();
    tryingcount_ = 0;
    isTrying_ = 2;
}

MenuBarController::~MenuBarController() {
    observers_.clear();
    terminatePopUp();
    if (services_.appCore->barMenu() == ownMenu_.get()) {
        services_.appCore->setBarMenu(nullptr);
    }
    if (gShared == this) {
        gShared = nullptr;
    }
}

namespace {

// Waits for the first exposure of the tray's window of the icon, then calls its function once
// (or at its bound: the tray may drop the window, or never show it).
class IconShownWatch : public QObject {
public:
    IconShownWatch(QWindow* window, std::function<void()> then, QObject* owner)
        : QObject(owner), then_(std::move(then)) {
        window->installEventFilter(this);
        QTimer::singleShot(MenuBarController::kIconShownBoundMs, this, [this] { fire(); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
            // After the window has taken the exposure: the icon is drawn first.
            QMetaObject::invokeMethod(
                this, [this] { fire(); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    void fire() {
        if (!then_) {
            return;
        }
        auto then = std::move(then_);
        then_ = nullptr;
        deleteLater();
        then();
    }

    std::function<void()> then_;
};

}  // namespace

void MenuBarController::whenIconShown(std::function<void()> then) {
    // A tray that embeds windows gets a widget of Qt's own for the icon (made by show()); a tray
    // that draws the icon itself gets none.
    QWindow* iconWindow = nullptr;
    if (statusItem_.isVisible()) {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QLatin1String("QSystemTrayIconSys") && w->windowHandle() &&
                !w->windowHandle()->isExposed()) {
                iconWindow = w->windowHandle();
            }
        }
    }
    if (iconWindow) {
        new IconShownWatch(iconWindow, std::move(then), this);
    } else {
        QTimer::singleShot(0, this, std::move(then));
    }
}

QMenu* MenuBarController::barMenu() const {
    return services_.appCore->barMenu();
}

// Handlers may be posted from any thread; they run here on the main thread.
void MenuBarController::registerNotifications() {
    auto onMain = [this](std::function<void(const Notification&)> fn) {
        return [this, fn = std::move(fn)](const Notification& note) {
            QMetaObject::invokeMethod(
                this, [fn, note] { fn(note); }, Qt::AutoConnection);
        };
    };
    observers_.add(MenuBarNotification::MenuBarTryingPopup, onMain([this](const Notification&) {
                       VYN_LOG("Connection Try Count = %d", tryingcount_);
                   }));
    observers_.add(DashboardNotification::MenuBarShowConnectedPopup,
                   onMain([this](const Notification& n) { showConnectedPopupWithNotification(n.userInfo); }));
    observers_.add(DashboardNotification::MenuBarShowDisconnectedPopup, onMain([this](const Notification& n) {
                       showDisconnectedPopupWithNotification(n.userInfo);
                   }));
    observers_.add(MenuBarNotification::RTCP_Ind, [this](const Notification& n) {
        // Read the record on the poster's thread; only the figure crosses to the main thread.
        auto ind = n.objectAs<Rtcp_Ind>();
        if (!ind) {
            return;
        }
        const int fractionLost = ind->rr_fraction_lost;
        QMetaObject::invokeMethod(
            this, [this, fractionLost] { showWeakendConnection(fractionLost); }, Qt::AutoConnection);
    });
    observers_.add(DashboardNotification::UpdateMenuForShortCut,
                   onMain([this](const Notification&) { updateMenuForShortCutChange(); }));
    observers_.add(
        MenuBarNotification::EnableHotspot, onMain([this](const Notification&) {
            delays_.after(kHotspotNoticeDelay, [this] {
                showPopUpWithString(localized(QStringLiteral("TLK_ENABLE_SUCCESS_HOTSPOT_MODIFY")));
            });
        }));
    observers_.add(
        MenuBarNotification::DisableHotspot, onMain([this](const Notification&) {
            delays_.after(kHotspotNoticeDelay, [this] {
                showPopUpWithString(localized(QStringLiteral("TLK_DISABLE_SUCCESS_HOTSPOT_MODIFY")));
            });
        }));
    observers_.add(DashboardNotification::TRAYICON_MESSAGE_CHANGE, onMain([this](const Notification&) {
                       changeBarMenuImage(QStringLiteral("tray_icon_message"));
                       mainWindowController_.setIsMessageIconTrayMenuReady(true);
                   }));
    observers_.add(DashboardNotification::TRAYICON_NORMAL_CHANGE, onMain([this](const Notification&) {
                       changeBarMenuImage(QStringLiteral("tray_icon_normal"));
                       mainWindowController_.setIsMessageIconTrayMenuReady(false);
                   }));
    observers_.add(MTLConnectivityUSBServiceStatusNotification, onMain([this](const Notification& n) {
                       setUSBServiceStatus(n.userInfo.value(QStringLiteral("running")).toBool(),
                                           n.userInfo.value(QStringLiteral("address")).toString());
                   }));
    observers_.add(ForwardPortHeldNotification, onMain([this](const Notification& n) {
                       setForwardPortHeld(n.userInfo.value(QStringLiteral("port")).toInt(),
                                          n.userInfo.value(QStringLiteral("held")).toBool());
                   }));
    observers_.add(MenuBarNotification::ENABLE_STATTUS_ITEM, onMain([this](const Notification&) {
                       enabled_ = true;
                       if (QMenu* menu = barMenu()) {
                           menu->setEnabled(true);
                       }
                   }));
    observers_.add(MenuBarNotification::DISABLE_STATTUS_ITEM, onMain([this](const Notification&) {
                       enabled_ = false;
                       if (QMenu* menu = barMenu()) {
                           menu->setEnabled(false);
                       }
                   }));
}

void MenuBarController::setUSBServiceStatus(bool running, const QString& address) {
    const QString missingAt = running ? QString() : address;
    if (missingAt == usbServiceMissingAt_) {
        return;
    }
    usbServiceMissingAt_ = missingAt;
    updateToolTip();
    setUpBarMenuWithConnectionType(connectionType_);
    if (!running) {
        showPopUpWithString(usbServiceMissingText(address));
    } else if (attachedWindow_ && attachedWindow_->text() == usbServiceMissingText(address)) {
        terminatePopUp();  // its news is out of date
    }
}

void MenuBarController::setForwardPortHeld(int port, bool held) {
    if (port <= 0 || heldPorts_.contains(port) == held) {
        return;
    }
    if (held) {
        heldPorts_.append(port);
    } else {
        heldPorts_.removeAll(port);
    }
    updateToolTip();
    setUpBarMenuWithConnectionType(connectionType_);
    if (held) {
        showPopUpWithString(portHeldText(port));
    } else if (attachedWindow_ && attachedWindow_->text() == portHeldText(port)) {
        terminatePopUp();  // its news is out of date
    }
}

void MenuBarController::updateToolTip() {
    QString tip = QStringLiteral("Torvane Vyn");
    if (!usbServiceMissingAt_.isEmpty()) {
        tip += QStringLiteral("\n") + usbServiceMissingText(usbServiceMissingAt_);
    }
    for (int port : heldPorts_) {
        tip += QStringLiteral("\n") + portHeldText(port);
    }
    statusItem_.setToolTip(tip);
}

void MenuBarController::onMainState(int mode) {
    switch (mode) {
        case 0:
            setUpBarMenuWithConnectionType(TypeNone);
            // No mode, but the phone may still be connected: a screen-sharing session that
            // ends (its window closed) leaves no mode while the connection stays, and the icon
            // follows the connection, not the mode.
            if (services_.appCore->hasConnectionRecord() &&
                services_.appCore->mainChannelState() == MTOperator::Started &&
                usbServiceMissingAt_.isEmpty()) {
                changeBarMenuImage(findImageWithConnectionType(TypeConnected));
            }
            break;
        case 1:
            setUpBarMenuWithConnectionType(TypePTL);
            break;
        case 2:
        case 3:
            setUpBarMenuWithConnectionType(TypeConnected);
            break;
        default:
            break;
    }
}

void MenuBarController::updateMenuForShortCutChange() {
    switch (services_.appCore->mainState()) {
        case 0:
            setUpBarMenuWithConnectionType(TypeNone);
            break;
        case 1:
            setUpBarMenuWithConnectionType(TypePTL);
            break;
        case 2:
            setUpBarMenuWithConnectionType(TypeConnected);
            break;
        default:
            break;
    }
}

void MenuBarController::onActivated(QSystemTrayIcon::ActivationReason reason) {
    if (!enabled_) {
        return;
    }
    QMenu* menu = barMenu();
    if (menu == nullptr || menu->isVisible()) {
        return;
    }
    // The right button's menu is shown by the tray itself (context menu); the others here.
    if (reason == QSystemTrayIcon::Context && statusItem_.contextMenu() == menu) {
        return;
    }
    menu->popup(QCursor::pos());
}

// ---- icon and menu ----

QString MenuBarController::findImageWithConnectionType(int type) {
    switch (type) {
        case TypePTL:
        case TypeConnected:
            return QStringLiteral("tray_icon_normal");
        case TypeFirewall:
            return QStringLiteral("tray_icon_error");
        default:
            return QStringLiteral("tray_icon_disconnect");
    }
}

QIcon MenuBarController::iconNamed(const QString& name) {
    QIcon icon;
    for (const QString& variant : {name, name + QStringLiteral("@2x")}) {
        QImage image = Bundle::mainBundleEx().imageNamed(variant);
        if (image.isNull()) {
            image.load(QStringLiteral(":/bundle/images/%1.png").arg(variant));
        }
        if (!image.isNull()) {
            icon.addPixmap(QPixmap::fromImage(image));
        }
    }
    return icon;
}

void MenuBarController::changeBarMenuImage(const QString& name) {
    iconName_ = name;
    statusItem_.setIcon(iconNamed(name));
}

QAction* MenuBarController::addItem(QMenu* menu, const QString& name, const QString& title,
                                    void (MenuBarController::*slot)()) {
    QAction* action = menu->addAction(title);
    action->setObjectName(name);
    connect(action, &QAction::triggered, this, [this, slot] { (this->*slot)(); });
    return action;
}

void MenuBarController::setUpBarMenuWithConnectionType(int type) {
    connectionType_ = type;
    changeBarMenuImage(usbServiceMissingAt_.isEmpty() ? findImageWithConnectionType(type)
                                                      : QStringLiteral("tray_icon_error"));
    QMenu* menu = barMenu();
    if (menu == nullptr) {
        ownMenu_ = std::make_unique<QMenu>();
        ownMenu_->setTitle(QString());
        ownMenu_->setProperty(kSkipDockCheckMarker, true);
        connect(ownMenu_.get(), &QMenu::aboutToShow, this, [this] {
            // Shown once laid out and mapped: the tests and the benchmark wait for this.
            QMetaObject::invokeMethod(
                this, [this] { emit menuShown(); }, Qt::QueuedConnection);
        });
        menu = ownMenu_.get();
        services_.appCore->setBarMenu(menu);
    }
    NotificationCenter::defaultCenter().post(DashboardNotification::UPDATE_WINDOWMENU, type);
    menu->clear();
    if (!usbServiceMissingAt_.isEmpty()) {
        // Information, not an action: the item says what is wrong and what to type.
        QAction* status = menu->addAction(localized(
            QStringLiteral("TLK_TRAY_MENU_USB_SERVICE_NOT_RUNNING"),
            QStringLiteral("USB service not running: systemctl --user start tl_conn_service2"), kTable));
        status->setObjectName(QStringLiteral("USBServiceStatus"));
        status->setToolTip(usbServiceMissingText(usbServiceMissingAt_));
        status->setEnabled(false);
        menu->addSeparator();
    }
    for (int port : heldPorts_) {
        // Information too: which port to free.
        QAction* held = menu->addAction(portHeldText(port));
        held->setObjectName(QStringLiteral("ForwardPortHeld"));
        held->setEnabled(false);
    }
    if (!heldPorts_.isEmpty()) {
        menu->addSeparator();
    }
    if (type == TypeFirewall && isFirewallOn_) {
        addItem(menu, QStringLiteral("ResolveError"), localized(QStringLiteral("TLK_RESOLVE_ERROR")),
                &MenuBarController::showPreferenceSecurity);
    } else {
        if (type == TypeNone) {
            addItem(menu, QStringLiteral("Open"), openTitle(), &MenuBarController::openPTLWindow);
            stopReloadTimer();
        } else if (type == TypeConnected) {
            addItem(menu, QStringLiteral("Open"), openTitle(), &MenuBarController::openPTLWindow);
        }
        menu->addSeparator();
        addItem(
            menu, QStringLiteral("Preferences"),
            localized(QStringLiteral("PC_VYN_BODY_PREFERENCES"), QStringLiteral("Preferences"), kLocalizable),
            &MenuBarController::openPreferences);
    }
    menu->addSeparator();
    addItem(menu, QStringLiteral("Exit"),
            localized(QStringLiteral("WP7_FST_EXIT"), QStringLiteral("Exit"), kLocalizable),
            &MenuBarController::terminateLoomWire);
    statusItem_.setContextMenu(menu);
}

// ---- firewall ----

bool MenuBarController::isBlockedByFireWall() {
    isFirewallOn_ = services_.system->isBlockedByFireWall();
    return isFirewallOn_;
}

void MenuBarController::checkFirewallState() {
    if (isBlockedByFireWall()) {
        showPopUpWithString(localized(QStringLiteral("TLK_TRAY_TOOLTIP_FIREWALL")));
        setUpBarMenuWithConnectionType(TypeFirewall);
    }
}

void MenuBarController::showPreferenceSecurity() {
    VYN_LOG("Resolve error: this system has no per-application firewall settings to open");
}

// ---- notices ----

void MenuBarController::showPopUpWithString(const QString& text) {
    terminatePopUp();
    auto* notice = new MenuBarNotice(text);
    const QScreen* screen = services_.appCore->recentlyScreen();
    if (screen == nullptr) {
        const auto screens = QGuiApplication::screens();
        screen = screens.isEmpty() ? nullptr : screens.first();
    }
    notice->showAt(notice->anchorOn(screen));
    attachedWindow_ = notice;
    noticeTimer_ = delays_.after(kNoticeSeconds, [this, notice] {
        if (attachedWindow_ == notice) {
            noticeTimer_ = 0;
            terminatePopUp();
        }
    });
}

void MenuBarController::terminatePopUp() {
    if (noticeTimer_ != 0) {
        delays_.cancel(noticeTimer_);
        noticeTimer_ = 0;
    }
    if (attachedWindow_) {
        attachedWindow_->hide();
        attachedWindow_->close();  // deletes itself
    }
    attachedWindow_ = nullptr;
}

void MenuBarController::showConnectedPopupWithNotification(const QVariantMap& userInfo) {
    const QString name = userInfo.value(QStringLiteral("MenuBarDeviceNameKey")).toString();
    isConnected_ = true;
    isTrying_ = 1;
    tryingcount_ = 0;
    isWiFi_ = userInfo.value(QStringLiteral("MenuBarConnectionMethodKey")).toString() ==
              QStringLiteral("MenuBarConnectionMethodWifi");
    QString text;
    if (isWiFi_) {
        const QString first =
            DashboardText::format(localized(QStringLiteral("TLK_TRAY_TOOLTIP_WIFI")), {name});
        text = DashboardText::format(QStringLiteral("%@\n %@"),
                                     {first, localized(QStringLiteral("TLK_TRAY_TOOLTIP_WIFI_DESCRIPTION"))});
    } else {
        text = DashboardText::format(localized(QStringLiteral("TLK_TRAY_TOOLTIP_USB"),
                                               QStringLiteral("Connected to %@ via USB."), kTable),
                                     {name});
    }
    if (isBlockedByFireWall()) {
        showPopUpWithString(localized(QStringLiteral("TLK_TRAY_TOOLTIP_FIREWALL")));
        delays_.after(kNoticeSeconds, [this, text] { showPopUpWithString(text); });
    } else {
        showPopUpWithString(text);
    }
}

void MenuBarController::showDisconnectedPopupWithNotification(const QVariantMap& userInfo) {
    isConnected_ = false;
    isWiFi_ = false;
    tryingcount_ = 0;
    isTrying_ = 0;
    const QString name = userInfo.value(QStringLiteral("MenuBarDeviceNameKey")).toString();
    if (name.isEmpty()) {
        return;
    }
    const bool lost = userInfo.contains(QStringLiteral("MenuBarErrorKey"));
    const QString text = lost ? localized(QStringLiteral("TLK_TRAY_TOOLTIP_DISCONNECT"),
                                          QStringLiteral("Connection to %@ has been lost."), kTable)
                              : localized(QStringLiteral("TLK_DEVICE_CONNECTION_CLOSE"),
                                          QStringLiteral("Connection to %@ will be closed."), kTable);
    const QString filled = DashboardText::format(text, {name});
    delays_.after(kDisconnectedNoticeDelay, [this, filled] { showPopUpWithString(filled); });
    services_.popups->closeKMSIndicatorWindow();
    if (services_.popups->isIncomingCallShowing()) {
        services_.popups->terminateIncomingCallBubble();
    }
}

void MenuBarController::showWeakendConnection(int fractionLost) {
    if (isConnected_ && isWiFi_ && fractionLost >= kWeakLinkFractionLost) {
        showPopUpWithString(localized(QStringLiteral("TLK_TRAY_TOOLTIP_WIFI_WEEK")));
    }
}

// ---- menu actions ----

void MenuBarController::openPTLWindow() {
    if (services_.session->getDateDifference()) {
        mainWindowController_.setIsUpdateButtonPressedFromMenu(false);
        services_.system->checkLiveUpdate();
        VYN_LOG("Running version %s, stored version %s", qPrintable(QCoreApplication::applicationVersion()),
                qPrintable(settings_.stringForKey(QStringLiteral("currentVersion"))));
        settings_.remove(QStringLiteral("currentVersion"));
    }
    // No phone on the cable, or one whose connection waits for a port that another program
    // holds: the connect-by-USB view says which (the phone-screen window would be empty).
    const bool waitsForHeldPort =
        services_.appCore->mainState() == 0 && !ForwardWaiter::heldPorts().isEmpty();
    if (mainWindowController_.usbConnectedStatus() == 0 || waitsForHeldPort) {
        services_.views->showUSBDisconnectUI();
        NotificationCenter::defaultCenter().post(DashboardNotification::dockerIconActionStatus, {},
                                                 dockIconShown());
        return;
    }
    if (mainWindowController_.threadOpen()) {
        VYN_LOG("Thread already open");
        return;
    }
    VYN_LOG("#### Open app window from Open Menu ####");
    services_.session->openMenuContent();
}

void MenuBarController::openPreferences() {
    NotificationCenter::defaultCenter().post(DashboardNotification::dockerIconActionStatus, {},
                                             dockIconShown());
    const QString key = QStringLiteral("IS_DOCK_VIEW_HIDE");
    settings_.setValue(key, settings_.integerForKey(key) + 1);
    services_.popups->showPreferencePopup();
}

void MenuBarController::openHelpPage() {
    services_.popups->showHelpPopup();
}

void MenuBarController::terminateLoomWire() {
    stopReloadTimer();
    mainWindowController_.disRegistryNotifications();
    services_.appCore->terminateApp();
}

void MenuBarController::stopReloadTimer() {
    if (timer_) {
        timer_->stop();
        timer_ = nullptr;
    }
}

void MenuBarController::reloadMenuBar() {
    // Nothing starts the reload timer; without it there is nothing to reload.
    if (timer_ == nullptr) {
        return;
    }
    ++loopTime_;
}

// ---- enabling helpers ----

void MenuBarController::updateMenuBarEnable(const QStringList& titles, bool enable) {
    QMenu* menu = barMenu();
    if (menu == nullptr) {
        return;
    }
    for (QAction* item : menu->actions()) {
        if (!titles.contains(item->text())) {
            item->setEnabled(enable);
        }
        if (QMenu* sub = item->menu()) {
            for (QAction* subItem : sub->actions()) {
                if (!titles.contains(subItem->text())) {
                    subItem->setEnabled(enable);
                }
            }
        }
    }
}

void MenuBarController::updateMenuBarEnableSpecialTitle(const QStringList* titles, bool enable) {
    QMenu* menu = barMenu();
    if (menu == nullptr) {
        return;
    }
    for (QAction* item : menu->actions()) {
        if (titles == nullptr) {
            item->setEnabled(enable);
            continue;
        }
        if (titles->contains(item->text())) {
            item->setEnabled(enable);
        }
        if (QMenu* sub = item->menu()) {
            for (QAction* subItem : sub->actions()) {
                if (titles->contains(subItem->text())) {
                    subItem->setEnabled(enable);
                }
            }
        }
    }
}
