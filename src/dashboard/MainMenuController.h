// The application menu: four menus (the application's own, Connect, Window, Help) with their
// localised titles, shown and enabled by the connection mode, whose items forward to the
// controllers that do the work. There is no global menu bar here: the menus live in a QMenuBar
// that a window hosts (the phone-screen window is the natural host). It also creates the one
// status item (MenuBarController) and builds the support FAQ address. The application makes the
// status item first and builds the menus once its icon is shown (MenusBuilt::Later, then
// buildMenus()): until then the calls that change the menus have nothing to change, and the
// menus start from the mode as it is when they are built.
//
// Threads: main thread.
#pragma once

#include <QLocale>
#include <QMenuBar>
#include <QObject>
#include <QStringList>
#include <memory>

#include "dashboard/DashboardServices.h"
#include "foundation/NotificationCenter.h"

class LoomWireMainWindowController;
class MenuBarController;
class QAction;
class QMenu;
class Settings;

class MainMenuController : public QObject {
    Q_OBJECT
public:
    enum class MenusBuilt { Now, Later };
    MainMenuController(DashboardServices services, LoomWireMainWindowController& mainWindowController,
                       Settings& settings, QObject* parent = nullptr, MenusBuilt menus = MenusBuilt::Now);
    ~MainMenuController() override;

    // The language part of the support addresses for `locale` (a pure function).
    static QString findLanguagesCode(const QLocale& locale = QLocale());
    // The FAQ page's address on the support site at `base`.
    static QString faqAddress(const QString& base, const QLocale& locale = QLocale());
    // The menu connection type of a main-controller mode.
    static int menuConnectionType(int mainState);

    // Made on first use (the menus' build): a menu bar asks the style for its icons and the
    // desktop for a global menu, and the status item's icon would wait for both.
    QMenuBar* menuBar();
    // Builds the menus, their titles and their observers, once (made with MenusBuilt::Later).
    void buildMenus();
    bool hasMenus() const { return hasMenus_; }
    MenuBarController* menuBarController() const { return menuBarController_.get(); }
    int connectionType() const { return connectionType_; }

    void updateConnectionMenu();
    void setConnectMenuWithConnectionType(int type);
    void enableWindowMenuItems(bool enable);
    void shouldDisableRotateMenuItem(bool disable);
    void changeSkinAlwaysOnTopState(int state);
    void updateMenuBar(const QStringList& titles, bool enable);
    void updateMenuBarSpecialTitle(const QStringList* titles, bool enable);
    void updateMenuWithConnectionType(int type);
    void updatePresentationsModeState(int on);

    // ---- item actions ----
    void openPreferencesWindow();
    void quitLoomWire();
    void openHelpPage();
    void scanDevice();
    void enablePhoneScreenSharingMenuItem();
    void enableKeyboardAndMouseSharingMenuItem();
    void minimizeSkinWindowOnMenuBar();
    void maximizeMenuItem();
    void rotateSkinWindowOnMenuBar();
    void captureMenuItem();
    void enablePresentationModeMenuItem();
    void didClickOnWindowMenuItem();
    void didClickAboutLoomWireOnMenuBar();
    void openAboutWindow();
    void didClickFAQMenuBar();
    void didClickCheckUpdateBar();

    // The menus and items, by their outlet names.
    QMenu* headMenu = nullptr;
    QAction* aboutLoomWireMenuItem = nullptr;
    QAction* preferencesMenuItem = nullptr;
    QAction* checkUpdateMenuItem = nullptr;
    QAction* quitLoomWireMenuItem = nullptr;
    QMenu* connectMenu = nullptr;
    QAction* scanConnectMenuItem = nullptr;
    QAction* enablePhoneScreenSharingMenuItemAction = nullptr;
    QAction* enableKeyboardAndMouseSharingMenuItemAction = nullptr;
    QAction* separatorMenuItem = nullptr;
    QAction* browseDeviceMenuItem = nullptr;
    QMenu* windowMenu = nullptr;
    QAction* alwaysOnTopMenuItem = nullptr;
    QAction* minimizeMenuItem = nullptr;
    QAction* maximizeMenuItemAction = nullptr;
    QAction* rotateSkinWindowOnMenuBarAction = nullptr;
    QAction* captureMenuItemAction = nullptr;
    QAction* enablePresentationModeMenuItemAction = nullptr;
    QMenu* helpMenu = nullptr;
    QAction* faqMenuItem = nullptr;
    QAction* helpPageMenuItem = nullptr;

private:
    void makeMenus();
    void setTitles();
    void registerNotification();

    DashboardServices services_;
    LoomWireMainWindowController& mainWindowController_;
    Settings& settings_;
    std::unique_ptr<QMenuBar> menuBar_;
    int connectionType_ = 0;
    bool hasMenus_ = false;
    NotificationObserverSet observers_;
    std::unique_ptr<MenuBarController> menuBarController_;
};
