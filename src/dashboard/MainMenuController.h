// The application menu: four menus (the application's own, Connect, Window, Help) with their
// localised titles, shown and enabled by the connection mode, whose items forward to the
// controllers that do the work. There is no global menu bar here: the menus live in a QMenuBar
// that a window hosts (the phone-screen window is the natural host). It also creates the one
// status item (MenuBarController) and builds the support FAQ address.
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
    MainMenuController(DashboardServices services, LoomWireMainWindowController& mainWindowController,
                       Settings& settings, QObject* parent = nullptr);
    ~MainMenuController() override;

    // The language part of the support addresses for `locale` (a pure function).
    static QString findLanguagesCode(const QLocale& locale = QLocale());
    // The FAQ page's address on the support site at `base`.
    static QString faqAddress(const QString& base, const QLocale& locale = QLocale());
    // The menu connection type of a main-controller mode.
    static int menuConnectionType(int mainState);

    QMenuBar* menuBar() { return &menuBar_; }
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
    QMenu* headMenu;
    QAction* aboutLoomWireMenuItem;
    QAction* preferencesMenuItem;
    QAction* checkUpdateMenuItem;
    QAction* quitLoomWireMenuItem;
    QMenu* connectMenu;
    QAction* scanConnectMenuItem;
    QAction* enablePhoneScreenSharingMenuItemAction;
    QAction* enableKeyboardAndMouseSharingMenuItemAction;
    QAction* separatorMenuItem;
    QAction* browseDeviceMenuItem;
    QMenu* windowMenu;
    QAction* alwaysOnTopMenuItem;
    QAction* minimizeMenuItem;
    QAction* maximizeMenuItemAction;
    QAction* rotateSkinWindowOnMenuBarAction;
    QAction* captureMenuItemAction;
    QAction* enablePresentationModeMenuItemAction;
    QMenu* helpMenu;
    QAction* faqMenuItem;
    QAction* helpPageMenuItem;

private:
    void buildMenus();
    void setTitles();
    void registerNotification();

    DashboardServices services_;
    LoomWireMainWindowController& mainWindowController_;
    Settings& settings_;
    QMenuBar menuBar_;
    int connectionType_ = 0;
    NotificationObserverSet observers_;
    std::unique_ptr<MenuBarController> menuBarController_;
};
