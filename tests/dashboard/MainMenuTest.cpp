// The application menu: items shown and enabled by mode, sharing titles, the keyboard/mouse
// item's round trip, the language code and the FAQ address.
#include "DashboardTestSupport.h"
#include "dashboard/MainMenuController.h"
#include "dashboard/MenuBarController.h"

namespace {

class MainMenuTest : public DashboardFixture {
protected:
    void SetUp() override {
        DashboardFixture::SetUp();
        mwc = makeController();
    }
    std::unique_ptr<MainMenuController> makeMenu() {
        return std::make_unique<MainMenuController>(services, *mwc, *settings);
    }
    std::unique_ptr<LoomWireMainWindowController> mwc;
};

TEST_F(MainMenuTest, ItemsAreShownAndEnabledByMode) {
    struct {
        const char* name;
        int mode;
        LoomWireConnectionType type;
        int ptl;
        int menuType;
        bool connect, window, browse, ptlItem, windowItems;
    } const cases[] = {
        {"none", 0, LoomWireConnectionTypeNone, 1, 0, false, false, false, true, false},
        {"screen sharing", 1, LoomWireConnectionTypeUSB, 1, 2, true, true, false, true, true},
        {"keyboard and mouse", 2, LoomWireConnectionTypeUSB, 1, 3, true, true, false, true, false},
        {"connected over USB", 3, LoomWireConnectionTypeUSB, 1, 1, true, true, true, true, false},
        {"connected, no screen sharing", 3, LoomWireConnectionTypeUSB, 0, 1, true, true, true, false, false},
        {"connected over Wi-Fi", 3, LoomWireConnectionTypeWifi, 1, 1, true, true, false, true, false},
        {"unknown mode", 7, LoomWireConnectionTypeUSB, 1, 4, false, false, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        core = FakeAppCore{};
        core.type = c.type;
        core.ptl = c.ptl;
        auto menu = makeMenu();  // mode 0 first
        core.setMainState(c.mode);
        EXPECT_EQ(menu->connectionType(), c.menuType);
        EXPECT_EQ(mwc->connectionType(), c.menuType);
        EXPECT_EQ(menu->connectMenu->menuAction()->isVisible(), c.connect);
        EXPECT_EQ(menu->windowMenu->menuAction()->isVisible(), c.window);
        EXPECT_EQ(menu->browseDeviceMenuItem->isVisible(), c.browse);
        EXPECT_EQ(menu->separatorMenuItem->isVisible(), c.browse);
        EXPECT_EQ(menu->enablePhoneScreenSharingMenuItemAction->isVisible(), c.ptlItem);
        for (QAction* a : {menu->alwaysOnTopMenuItem, menu->minimizeMenuItem, menu->maximizeMenuItemAction,
                           menu->rotateSkinWindowOnMenuBarAction, menu->captureMenuItemAction,
                           menu->enablePresentationModeMenuItemAction}) {
            EXPECT_EQ(a->isEnabled(), c.windowItems) << a->text().toStdString();
        }
    }
}

TEST_F(MainMenuTest, TitlesComeFromTheStringTables) {
    auto menu = makeMenu();
    EXPECT_EQ(menu->headMenu->title(), "Torvane Vyn");
    EXPECT_EQ(menu->aboutLoomWireMenuItem->text(), "About Torvane Vyn");
    EXPECT_EQ(menu->quitLoomWireMenuItem->text(), "Quit Torvane Vyn");
    EXPECT_EQ(menu->preferencesMenuItem->text(), "Preferences");
    EXPECT_EQ(menu->checkUpdateMenuItem->text(), "Check for updates...");
    EXPECT_EQ(menu->faqMenuItem->text(), "FAQ website");
    EXPECT_EQ(menu->helpMenu->title(), "Help");
    EXPECT_EQ(menu->connectMenu->title(), "Connect");
    EXPECT_EQ(menu->windowMenu->title(), "Window");
    EXPECT_EQ(menu->menuBar()->actions().size(), 4);
}

TEST_F(MainMenuTest, SharingItemsAreRetitledByTheStatusMenuType) {
    auto menu = makeMenu();
    QAction* kms = menu->enableKeyboardAndMouseSharingMenuItemAction;
    QAction* ptl = menu->enablePhoneScreenSharingMenuItemAction;
    struct {
        int type;
        bool kmsEnabled;
        const char* kmsTitle;
        const char* ptlTitle;
    } const cases[] = {
        {3, true, "Turn off keyboard and mouse sharing", "Turn on phone screen mirroring"},
        {3, false, "Turn on keyboard and mouse sharing", "Turn on phone screen mirroring"},
        {2, true, "Turn on keyboard and mouse sharing", "Turn off phone screen mirroring"},
        {0, true, "Turn on keyboard and mouse sharing", "Turn off phone screen mirroring"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        core.kmsEnabled = c.kmsEnabled;
        NotificationCenter::defaultCenter().post("UPDATE_WINDOWMENU", c.type);
        EXPECT_EQ(kms->text(), c.kmsTitle);
        EXPECT_EQ(ptl->text(), c.ptlTitle);
    }
    NotificationCenter::defaultCenter().post("UPDATE_PRESENTATIONSMODE_STATE", 1);
    EXPECT_EQ(menu->enablePresentationModeMenuItemAction->text(), "Turn off presentation mode");
    NotificationCenter::defaultCenter().post("UPDATE_PRESENTATIONSMODE_STATE", 0);
    EXPECT_EQ(menu->enablePresentationModeMenuItemAction->text(), "Turn on presentation mode");
    // The presentation item follows the window's state after its own action.
    menu->enablePresentationModeMenuItem();
    EXPECT_EQ(menu->enablePresentationModeMenuItemAction->text(), "Turn off presentation mode");
}

TEST_F(MainMenuTest, KeyboardItemGoesFromConnectedToSharingAndBack) {
    auto menu = makeMenu();
    core.setMainState(3);
    menu->enableKeyboardAndMouseSharingMenuItemAction->trigger();
    EXPECT_EQ(core.state, 2);
    NotificationLog log({"CLOSE_CHANGE_MODE_POPUP", "CLOSE_DISCONNECT_POPUP"});
    core.changeModePopup = true;
    menu->enableKeyboardAndMouseSharingMenuItemAction->trigger();
    EXPECT_EQ(core.state, 3);
    EXPECT_EQ(log.count("CLOSE_CHANGE_MODE_POPUP"), 1);
    EXPECT_EQ(log.count("CLOSE_DISCONNECT_POPUP"), 0);
    // From screen sharing the item asks the main window to change mode.
    core.setMainState(1);
    menu->enableKeyboardAndMouseSharingMenuItemAction->trigger();
    EXPECT_EQ(views.modeChanges, 1);
    EXPECT_EQ(core.state, 1);
}

TEST_F(MainMenuTest, ScreenSharingItemClosesTheDisconnectPopupOrStartsMirroring) {
    auto menu = makeMenu();
    NotificationLog log({"CLOSE_DISCONNECT_POPUP"});
    core.setMainState(3);
    menu->enablePhoneScreenSharingMenuItemAction->trigger();
    EXPECT_EQ(views.mirroring, 1);
    core.disconnectPopup = true;
    menu->enablePhoneScreenSharingMenuItemAction->trigger();
    EXPECT_EQ(log.count("CLOSE_DISCONNECT_POPUP"), 1);
    EXPECT_EQ(core.state, 3);
    EXPECT_EQ(views.mirroring, 1);
}

TEST_F(MainMenuTest, WindowItemsForwardToThePhoneWindow) {
    auto menu = makeMenu();
    core.setMainState(1);  // the window items work while the phone screen is shown
    menu->rotateSkinWindowOnMenuBarAction->trigger();
    session.fullScreen = true;
    menu->rotateSkinWindowOnMenuBarAction->trigger();
    EXPECT_EQ(session.rotations, 1);
    EXPECT_EQ(session.fullRotations, 1);
    menu->checkUpdateMenuItem->trigger();
    EXPECT_TRUE(mwc->isUpdateButtonPressedFromMenu());
    EXPECT_EQ(popups.checkingUpdate, 1);
    EXPECT_EQ(system.updateChecks, 1);
    NotificationLog log({"dockerIconActionStatus"});
    menu->aboutLoomWireMenuItem->trigger();
    EXPECT_EQ(log.count("dockerIconActionStatus"), 1);
    EXPECT_EQ(settings->integerForKey("IS_DOCK_VIEW_HIDE"), 1);
    EXPECT_EQ(views.abouts, 1);
    menu->quitLoomWireMenuItem->trigger();
    EXPECT_EQ(core.terminations, 1);
}

TEST_F(MainMenuTest, LanguageCodesOfTheSupportSite) {
    struct {
        const char* locale;
        const char* code;
    } const cases[] = {{"de_DE", "de"},    {"en_GB", "en_gb"}, {"pt_BR", "pt_latn"},
                       {"he_IL", "iw"},    {"nb_NO", "no"},    {"es_MX", "es_mx"},
                       {"fr_FR", "fr_fr"}, {"en_US", "en_us"}, {"zh_CN", "zh_cn"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(MainMenuController::findLanguagesCode(QLocale(c.locale)), c.code);
    }
}

TEST_F(MainMenuTest, FaqItemOpensTheSupportAddress) {
    EXPECT_EQ(MainMenuController::faqAddress("https://support.example", QLocale("de_DE")),
              "https://support.example/csweb/auth/gosupport.do?serviceCd=qvyn&targetUrl=/faq/searchFaq.do"
              "&chnlCd=WEB&_common_country=DE&_common_lang=de&category1_id=qvynb10800");
    const QLocale previous;
    QLocale::setDefault(QLocale("pt_BR"));
    auto menu = makeMenu();
    menu->faqMenuItem->trigger();
    QLocale::setDefault(previous);
    ASSERT_EQ(system.opened.size(), 1u);
    EXPECT_EQ(system.opened.front().toString(),
              system.supportBaseAddress() +
                  "/csweb/auth/gosupport.do?serviceCd=qvyn&targetUrl=/faq/searchFaq.do&chnlCd=WEB"
                  "&_common_country=BR&_common_lang=pt_latn&category1_id=qvynb10800");
}

TEST_F(MainMenuTest, TheStatusItemIsMadeOnceByTheApplicationMenu) {
    auto menu = makeMenu();
    EXPECT_EQ(MenuBarController::sharedInstance(), menu->menuBarController());
    EXPECT_EQ(core.barMenu(), menu->menuBarController()->barMenu());
}

}  // namespace
