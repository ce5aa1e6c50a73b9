#include "dashboard/MainMenuController.h"

#include <QAction>
#include <QMenu>
#include <QMetaObject>
#include <QUrl>
#include <any>

#include "dashboard/DashboardText.h"
#include "dashboard/LoomWireMainWindowController.h"
#include "dashboard/MenuBarController.h"
#include "foundation/Localized.h"
#include "foundation/Settings.h"
#include "foundation/ShortCutRecorderStore.h"
#include "foundation/VynDeskLogger.h"

namespace {

const QString kDisplayName = QStringLiteral("Torvane Vyn");
const QString kLocalizable = QStringLiteral("Localizable");

// The support site's languages, in the order they are tried.
const char* const kLanguages[] = {
    "en_gb", "ar_ae", "bg",    "cs",      "zh_hk", "zh_cn", "zh_tw", "hr", "da",      "nl",    "en_us", "et",
    "fi",    "fr_ca", "fr_fr", "gd",      "de",    "el",    "he",    "hu", "id",      "it",    "ja",    "kk",
    "ko",    "lv",    "lt",    "mk",      "ms",    "no",    "fa",    "pl", "pt_latn", "pt_pt", "ro",    "ru",
    "sr",    "sk",    "sl",    "es_latn", "es_es", "sv",    "th",    "tr", "uk",      "uz",    "vi"};
static_assert(std::size(kLanguages) == 47);

int objectAsInt(const Notification& note) {
    if (const int* v = std::any_cast<int>(&note.object)) {
        return *v;
    }
    if (const bool* b = std::any_cast<bool>(&note.object)) {
        return *b ? 1 : 0;
    }
    return -1;
}

}  // namespace

MainMenuController::MainMenuController(DashboardServices services,
                                       LoomWireMainWindowController& mainWindowController, Settings& settings,
                                       QObject* parent, MenusBuilt menus)
    : QObject(parent),
      services_(completeServices(services)),
      mainWindowController_(mainWindowController),
      settings_(settings) {
    if (menus == MenusBuilt::Now) {
        // The menus hear the status item's first menu update ("UPDATE_WINDOWMENU").
        makeMenus();
        registerNotification();
    }
    menuBarController_ = std::make_unique<MenuBarController>(services_, mainWindowController_, settings_);
    if (menus == MenusBuilt::Now) {
        buildMenus();
    }
}

QMenuBar* MainMenuController::menuBar() {
    if (!menuBar_) {
        menuBar_ = std::make_unique<QMenuBar>();
    }
    return menuBar_.get();
}

void MainMenuController::buildMenus() {
    if (hasMenus_) {
        return;
    }
    if (!headMenu) {
        makeMenus();
        registerNotification();
    }
    hasMenus_ = true;
    setTitles();
    enableWindowMenuItems(false);
    minimizeMenuItem->setEnabled(false);
    services_.appCore->observeMainState([this](int) { updateConnectionMenu(); });
}

MainMenuController::~MainMenuController() {
    observers_.clear();
}

void MainMenuController::makeMenus() {
    auto item = [this](QMenu* menu, void (MainMenuController::*action)()) {
        QAction* a = menu->addAction(QString());
        if (action) {
            connect(a, &QAction::triggered, this, [this, action] { (this->*action)(); });
        }
        return a;
    };
    headMenu = menuBar()->addMenu(QString());
    aboutLoomWireMenuItem = item(headMenu, &MainMenuController::openAboutWindow);
    headMenu->addSeparator();
    preferencesMenuItem = item(headMenu, &MainMenuController::openPreferencesWindow);
    checkUpdateMenuItem = item(headMenu, &MainMenuController::didClickCheckUpdateBar);
    headMenu->addSeparator();
    quitLoomWireMenuItem = item(headMenu, &MainMenuController::quitLoomWire);

    connectMenu = menuBar()->addMenu(QString());
    scanConnectMenuItem = item(connectMenu, &MainMenuController::scanDevice);
    enablePhoneScreenSharingMenuItemAction =
        item(connectMenu, &MainMenuController::enablePhoneScreenSharingMenuItem);
    enableKeyboardAndMouseSharingMenuItemAction =
        item(connectMenu, &MainMenuController::enableKeyboardAndMouseSharingMenuItem);
    separatorMenuItem = connectMenu->addSeparator();
    browseDeviceMenuItem = item(connectMenu, nullptr);

    windowMenu = menuBar()->addMenu(QString());
    connect(windowMenu, &QMenu::aboutToShow, this, &MainMenuController::didClickOnWindowMenuItem);
    alwaysOnTopMenuItem = item(windowMenu, nullptr);
    alwaysOnTopMenuItem->setCheckable(true);
    minimizeMenuItem = item(windowMenu, &MainMenuController::minimizeSkinWindowOnMenuBar);
    maximizeMenuItemAction = item(windowMenu, &MainMenuController::maximizeMenuItem);
    rotateSkinWindowOnMenuBarAction = item(windowMenu, &MainMenuController::rotateSkinWindowOnMenuBar);
    captureMenuItemAction = item(windowMenu, &MainMenuController::captureMenuItem);
    enablePresentationModeMenuItemAction =
        item(windowMenu, &MainMenuController::enablePresentationModeMenuItem);

    helpMenu = menuBar()->addMenu(QString());
    faqMenuItem = item(helpMenu, &MainMenuController::didClickFAQMenuBar);
    helpPageMenuItem = item(helpMenu, &MainMenuController::openHelpPage);
}

void MainMenuController::setTitles() {
    connectMenu->setTitle(localized(QStringLiteral("TLK_CONNECT")));
    alwaysOnTopMenuItem->setText(localized(QStringLiteral("TLK_SIDEMENU_PIN")));
    rotateSkinWindowOnMenuBarAction->setText(localized(QStringLiteral("TLK_SIDEMENU_ROTATION")));
    windowMenu->setTitle(localized(QStringLiteral("TLK_MAC_WINDOW")));
    minimizeMenuItem->setText(localized(QStringLiteral("TLK_BUTTON_MINIMIZE")));
    scanConnectMenuItem->setText(localized(QStringLiteral("TLK_SCAN_FOR_DEVICES")));
    maximizeMenuItemAction->setText(localized(QStringLiteral("TLK_MAXIMIZE")));
    captureMenuItemAction->setText(localized(QStringLiteral("TLK_SIDEMENU_CAPTURE")));
    enablePresentationModeMenuItemAction->setText(
        localized(QStringLiteral("TLK_OPT_ENABLE_PRESENTATION_MODE")));
    browseDeviceMenuItem->setText(localized(QStringLiteral("TLK_OPEN_DEVICE_MEMORY")));
    // Retitled by the first menu update.
    enableKeyboardAndMouseSharingMenuItemAction->setText(QStringLiteral("dsadsa"));
    headMenu->setTitle(kDisplayName);

    aboutLoomWireMenuItem->setText(DashboardText::format(
        localized(QStringLiteral("PC_VYN_BODY_ABOUT_PS"), QStringLiteral("About %s"), kLocalizable),
        {kDisplayName}));
    quitLoomWireMenuItem->setText(DashboardText::format(
        localized(QStringLiteral("PC_VYN_BODY_QUIT_PS"), QStringLiteral("Quit %s"), kLocalizable),
        {kDisplayName}));
    preferencesMenuItem->setText(
        localized(QStringLiteral("PC_VYN_BODY_PREFERENCES"), QStringLiteral("Preferences"), kLocalizable));
    checkUpdateMenuItem->setText(localized(QStringLiteral("PC_VYN_BODY_CHECK_FOR_UPDATES"),
                                           QStringLiteral("Check for updates..."), kLocalizable));
    faqMenuItem->setText(
        localized(QStringLiteral("PC_VYN_BODY_FAQ_WEBSITE"), QStringLiteral("FAQ website"), kLocalizable));
    // The helper's text of "TLK_HELP" is itself a key of this menu's own table.
    const QString help = localized(localized(QStringLiteral("TLK_HELP")), QStringLiteral("Help"),
                                   QStringLiteral("MainMenuController"));
    helpMenu->setTitle(help);
    helpPageMenuItem->setText(help);
}

void MainMenuController::registerNotification() {
    auto onMain = [this](std::function<void(const Notification&)> fn) {
        return [this, fn = std::move(fn)](const Notification& note) {
            QMetaObject::invokeMethod(
                this, [fn, note] { fn(note); }, Qt::AutoConnection);
        };
    };
    observers_.add(DashboardNotification::UpdateMenuForShortCut,
                   onMain([this](const Notification&) { updateConnectionMenu(); }));
    observers_.add(DashboardNotification::UPDATE_WINDOWMENU,
                   onMain([this](const Notification& n) { updateMenuWithConnectionType(objectAsInt(n)); }));
    observers_.add(DashboardNotification::UPDATE_PRESENTATIONSMODE_STATE,
                   onMain([this](const Notification& n) { updatePresentationsModeState(objectAsInt(n)); }));
}

// ---- connection type and menus ----

int MainMenuController::menuConnectionType(int mainState) {
    switch (mainState) {
        case 0:
            return 0;
        case 1:
            return 2;
        case 2:
            return 3;
        case 3:
            return 1;
        default:
            return 4;
    }
}

void MainMenuController::updateConnectionMenu() {
    if (!headMenu) {
        return;
    }
    connectionType_ = menuConnectionType(services_.appCore->mainState());
    if (connectionType_ == 3) {
        enableWindowMenuItems(false);
    }
    mainWindowController_.setConnectionType(connectionType_);
    setConnectMenuWithConnectionType(connectionType_);
}

void MainMenuController::setConnectMenuWithConnectionType(int type) {
    if (!headMenu) {
        return;
    }
    // The mode-change hot key: the default is stored the first time none is, so that the key
    // paths, which read only what is stored, know it.
    if (settings_.stringForKey(QLatin1String(ShortCutRecorderStore::kMenuApplyKey)).isEmpty()) {
        ShortCutRecorderStore::getDefaultShortCut(false, settings_);
    }
    enableWindowMenuItems(type == 2);
    QAction* connectItem = connectMenu->menuAction();
    QAction* windowItem = windowMenu->menuAction();
    switch (type) {
        case 2:
        case 3:
            connectItem->setVisible(true);
            windowItem->setVisible(true);
            break;
        case 1:
            connectItem->setVisible(true);
            windowItem->setVisible(true);
            if (services_.appCore->connectionType() == LoomWireConnectionTypeUSB) {
                browseDeviceMenuItem->setVisible(true);
                separatorMenuItem->setVisible(true);
            }
            enablePhoneScreenSharingMenuItemAction->setVisible(services_.appCore->ptlType() != 0);
            break;
        case 0:
            connectItem->setVisible(false);
            windowItem->setVisible(false);
            browseDeviceMenuItem->setVisible(false);
            separatorMenuItem->setVisible(false);
            break;
        default:
            break;
    }
}

void MainMenuController::enableWindowMenuItems(bool enable) {
    if (!headMenu) {
        return;
    }
    for (QAction* a :
         {alwaysOnTopMenuItem, minimizeMenuItem, maximizeMenuItemAction, rotateSkinWindowOnMenuBarAction,
          captureMenuItemAction, enablePresentationModeMenuItemAction}) {
        a->setEnabled(enable);
    }
}

void MainMenuController::shouldDisableRotateMenuItem(bool disable) {
    if (!headMenu) {
        return;
    }
    rotateSkinWindowOnMenuBarAction->setEnabled(!disable);
}

void MainMenuController::changeSkinAlwaysOnTopState(int state) {
    if (!headMenu) {
        return;
    }
    alwaysOnTopMenuItem->setChecked(state != 0);
}

void MainMenuController::updateMenuBar(const QStringList& titles, bool enable) {
    menuBarController_->updateMenuBarEnable(titles, enable);
}

void MainMenuController::updateMenuBarSpecialTitle(const QStringList* titles, bool enable) {
    menuBarController_->updateMenuBarEnableSpecialTitle(titles, enable);
}

void MainMenuController::updateMenuWithConnectionType(int type) {
    if (!headMenu) {
        return;
    }
    if (type == 3) {
        enableKeyboardAndMouseSharingMenuItemAction->setText(
            localized(services_.appCore->isKMSEnabled() ? QStringLiteral("TLK_KMS_DISABLE")
                                                        : QStringLiteral("TLK_KMS_ENABLE")));
        enablePhoneScreenSharingMenuItemAction->setText(localized(QStringLiteral("TLK_PTL_ENABLE")));
    } else if (type == 2) {
        enablePhoneScreenSharingMenuItemAction->setText(localized(QStringLiteral("TLK_PTL_DISABLE")));
        enableKeyboardAndMouseSharingMenuItemAction->setText(localized(QStringLiteral("TLK_KMS_ENABLE")));
    } else {
        enableKeyboardAndMouseSharingMenuItemAction->setText(localized(QStringLiteral("TLK_KMS_ENABLE")));
    }
}

void MainMenuController::updatePresentationsModeState(int on) {
    if (!headMenu) {
        return;
    }
    enablePresentationModeMenuItemAction->setText(
        localized(on == 1 ? QStringLiteral("TLK_OPT_DISABLE_PRESENTATION_MODE")
                          : QStringLiteral("TLK_OPT_ENABLE_PRESENTATION_MODE")));
}

// ---- item actions ----

void MainMenuController::openPreferencesWindow() {
    services_.views->showSettingWC();
}

void MainMenuController::quitLoomWire() {
    menuBarController_->terminateLoomWire();
}

void MainMenuController::openHelpPage() {
    menuBarController_->openHelpPage();
}

void MainMenuController::scanDevice() {
    services_.views->scanMyDevices();
}

void MainMenuController::enablePhoneScreenSharingMenuItem() {
    DashboardAppCore& core = *services_.appCore;
    if (core.isDisconnectPopup() && core.mainState() != 2) {
        NotificationCenter::defaultCenter().post(DashboardNotification::CLOSE_DISCONNECT_POPUP);
        core.setMainState(3);
        return;
    }
    services_.views->actionPhoneMirroring();
}

void MainMenuController::enableKeyboardAndMouseSharingMenuItem() {
    DashboardAppCore& core = *services_.appCore;
    switch (core.mainState()) {
        case 1:
            services_.views->changeMode();
            break;
        case 2:
            core.setMainState(3);
            if (core.isChangeModePopUp()) {
                NotificationCenter::defaultCenter().post(DashboardNotification::CLOSE_CHANGE_MODE_POPUP);
            }
            if (core.isDisconnectPopup()) {
                NotificationCenter::defaultCenter().post(DashboardNotification::CLOSE_DISCONNECT_POPUP);
            }
            break;
        default:
            core.setMainState(2);
            break;
    }
}

void MainMenuController::minimizeSkinWindowOnMenuBar() {
    services_.session->minimizeSkinWindow();
}

void MainMenuController::maximizeMenuItem() {
    services_.session->maximizeSkinWindow();
}

void MainMenuController::rotateSkinWindowOnMenuBar() {
    if (services_.session->isFullScreenWindowVisible()) {
        services_.session->clickFullRotate();
    } else {
        services_.session->rotateSkinWindow();
    }
}

void MainMenuController::captureMenuItem() {
    services_.session->didClickCaptureButton();
}

void MainMenuController::enablePresentationModeMenuItem() {
    services_.session->didClickSideBySideButton();
    updatePresentationsModeState(services_.session->sideBySideEnable() ? 1 : 0);
}

void MainMenuController::didClickOnWindowMenuItem() {
    QAction* kms = enableKeyboardAndMouseSharingMenuItemAction;
    kms->setText(localized(QStringLiteral("TLK_KMS_ENABLE")));
    if (mainWindowController_.connectionType() == 3) {
        kms->setText(localized(QStringLiteral("TLK_KMS_DISABLE")));
        kms->setToolTip(localized(QStringLiteral("TLK_KMS_DISABLE")));
    } else if (mainWindowController_.connectionType() == 2) {
        kms->setText(localized(QStringLiteral("TLK_KMS_ENABLE")));
        kms->setToolTip(localized(QStringLiteral("TLK_KMS_ENABLE")));
    }
}

void MainMenuController::didClickAboutLoomWireOnMenuBar() {
    services_.popups->showAboutVynDesk();
}

void MainMenuController::openAboutWindow() {
    const QString key = QStringLiteral("IS_DOCK_VIEW_HIDE");
    const int hidden = settings_.integerForKey(key);
    NotificationCenter::defaultCenter().post(
        DashboardNotification::dockerIconActionStatus, {},
        {{QStringLiteral("usbStatus"), 1}, {QStringLiteral("actionStatus"), 1}});
    settings_.setValue(key, static_cast<qint32>(hidden + 1));
    services_.views->showAboutUI();
}

void MainMenuController::didClickFAQMenuBar() {
    services_.system->openUrl(QUrl(faqAddress(services_.system->supportBaseAddress())));
}

void MainMenuController::didClickCheckUpdateBar() {
    VYN_LOG("=== updateBtnClicked ====");
    mainWindowController_.setIsUpdateButtonPressedFromMenu(true);
    services_.popups->showCheckingUpdatePopup();
    services_.system->checkLiveUpdate();
}

// ---- addresses ----

QString MainMenuController::findLanguagesCode(const QLocale& locale) {
    QString language = QLocale::languageToCode(locale.language()).toLower();
    if (language == QLatin1String("nb")) {
        language = QStringLiteral("no");
    }
    const QString country = QLocale::territoryToCode(locale.territory()).toUpper();
    const QString tag = language + QLatin1Char('_') + country;
    QString result = tag;
    for (const char* entry : kLanguages) {
        const QLatin1String e(entry);
        if (e == tag) {
            result = tag;
            break;
        }
        if (e == language) {
            result = language;
            break;
        }
    }
    result = result.toLower();
    if (result == QLatin1String("pt_br")) {
        return QStringLiteral("pt_latn");
    }
    if (result == QLatin1String("es_br")) {
        return QStringLiteral("es_latn");
    }
    if (result == QLatin1String("zh_mo")) {
        return QStringLiteral("zh_cn");
    }
    if (result == QLatin1String("he")) {
        return QStringLiteral("iw");
    }
    return result;
}

QString MainMenuController::faqAddress(const QString& base, const QLocale& locale) {
    const QString country = QLocale::territoryToCode(locale.territory()).toUpper();
    return base + QStringLiteral("/csweb/auth/gosupport.do") + QStringLiteral("?") +
           QStringLiteral("serviceCd=qvyn") + QStringLiteral("&targetUrl=/faq/searchFaq.do") +
           QStringLiteral("&chnlCd=WEB") + QStringLiteral("&_common_country=") + country +
           QStringLiteral("&_common_lang=") + findLanguagesCode(locale) +
           QStringLiteral("&category1_id=qvynb10800");
}
