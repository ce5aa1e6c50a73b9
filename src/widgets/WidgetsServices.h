// What the widget kit needs of the rest of the application, as one narrow interface declared
// here (the lower module). The application core, the phone-screen window, the main window and
// the popup manager implement it when the application is composed; tests plug in recording
// fakes. Every method has an empty default. All calls come on the main thread.
#pragma once

#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <Qt>
#include <memory>

class QMenuBar;
class QWidget;

class WidgetsServices {
public:
    virtual ~WidgetsServices() = default;

    // The installed implementation; a do-nothing one until the application sets its own.
    static WidgetsServices& instance();
    // Installs `services` (not owned); nullptr restores the do-nothing one.
    static void setInstance(WidgetsServices* services);

    // Named notifications of the kit ("CLICKCHECKBOX", "cancelOperation"), for the application's notification
    // centre.
    virtual void postNotification(const QString& /*name*/, QObject* /*object*/ = nullptr) {}

    // A user-defaults text ("NSWindow Frame %@" records of the main window class).
    virtual QString userDefaultString(const QString& /*key*/) { return {}; }

    // Opens a web link in the user's browser. Only http and https links ever reach it.
    virtual void openUrl(const QUrl& url);

    // The application menu (hosted by the phone-screen window on Linux), or nullptr.
    virtual QMenuBar* mainMenu() { return nullptr; }
    // The application-menu controller's forwarders to the status-bar menu.
    virtual void updateMenuBarSpecialTitle(const QStringList* /*titles*/, bool /*enable*/) {}
    virtual void updateMenuBar(const QStringList* /*titles*/, bool /*enable*/) {}

    // The main controller's popup flags and state.
    virtual bool isLoomWireExitPopup() { return false; }
    virtual bool isConnectionModeExitPopup() { return false; }
    virtual bool isTranferWorkingPopup() { return false; }
    virtual bool hasConnectionRecord() { return false; }
    virtual bool isOffHooked() { return false; }
    virtual int mainState() { return 0; }
    virtual QString desiredMode() { return {}; }
    virtual int simState() { return 0; }

    // The phone-screen window: its frame and toolbar buttons (any may be nullptr).
    virtual QRect phoneWindowFrame() { return {}; }
    virtual QWidget* modeButton() { return nullptr; }
    virtual QWidget* rotateButton() { return nullptr; }
    virtual QWidget* captureButton() { return nullptr; }
    virtual QWidget* pinButton() { return nullptr; }
    virtual QWidget* sidebysideButton() { return nullptr; }
    virtual QWidget* fullCaptureButton() { return nullptr; }
    virtual bool isSupportSymmetric() { return false; }
    virtual bool alwaysOnTop() { return false; }

    // The popup manager's licence windows.
    virtual void showLicenseInfoPopup() {}
    virtual void showOpenSourcePopup() {}

    // The main window controller: closes its more drop-down when the pointer is outside it.
    virtual void checkMouseLocalToCloseMoreDrop() {}
    // The dashboard's more menu stops tracking (main window event routing).
    virtual void cancelMoreMenuTracking() {}
};

// What the popups need of the subsystems above them (the main controller, the main window and
// its about/help/licence windows, the settings window, the phone-screen window and its full
// screen, the keyboard/mouse indicator, the hot-key store), as one narrow interface declared
// here so that the popup module stays below them. The composition implements it by forwarding
// to the real owners; tests plug in recording fakes. Every method has a default: the popup
// flags are kept here until an owner answers them, the rest does nothing. Main thread only.

// Window levels as the popups use them. On X11 every level above the normal one is a window
// that stays on top of the others.
enum class PopupWindowLevel { Normal, Floating, PopUpMenu, ModalPanel, ScreenSaver };

// A licence window of the main window subsystem (the licence agreement or the open-source
// notice), kept by the popup manager once made.
class PopupLicenseWindow {
public:
    virtual ~PopupLicenseWindow() = default;
    // The window, or nullptr once it is gone.
    virtual QWidget* window() const = 0;
    virtual void displayLicenseInfo() = 0;
    virtual void displayOpenSOurce() = 0;
};

class PopupServices {
public:
    virtual ~PopupServices() = default;

    // The installed implementation; a default one until the application sets its own.
    static PopupServices& instance();
    // Installs `services` (not owned); nullptr restores the default one.
    static void setInstance(PopupServices* services);

    // ---- the main controller ----
    // The origin (top left, global coordinates) that centres a window of `size` on the
    // controller's reference point: the centre of the recently shown window, or the primary
    // screen's centre when there is none.
    virtual QPoint getCenterOrigin(const QSize& size);
    virtual PopupWindowLevel getRecentlyShowedWindowLevel() { return PopupWindowLevel::Normal; }
    virtual int mainState() { return mainState_; }
    virtual void setMainState(int state) { mainState_ = state; }
    virtual void controllerSafeTerminate() {}
    virtual void switchMode() {}
    // The connected phone's display name and Wi-Fi MAC address, when there is a connection.
    virtual bool hasConnectionRecord() { return false; }
    virtual QString userFriendlyDisplayName() { return {}; }
    virtual QString peerMacAddress() { return {}; }

    // The popup flags of the main controller. The widget kit's WidgetsServices reads the same
    // flags (isLoomWireExitPopup, isConnectionModeExitPopup, isTranferWorkingPopup): the
    // composition answers both from one place.
    virtual bool isLoomWireExitPopup() { return isLoomWireExitPopup_; }
    virtual void setIsLoomWireExitPopup(bool v) { isLoomWireExitPopup_ = v; }
    virtual bool isConnectionModeExitPopup() { return isConnectionModeExitPopup_; }
    virtual void setIsConnectionModeExitPopup(bool v) { isConnectionModeExitPopup_ = v; }
    virtual bool isDisconnectPopup() { return isDisconnectPopup_; }
    virtual void setIsDisconnectPopup(bool v) { isDisconnectPopup_ = v; }
    virtual bool isChangeModePopUp() { return isChangeModePopUp_; }
    virtual void setIsChangeModePopUp(bool v) { isChangeModePopUp_ = v; }
    virtual bool isTranferWorkingPopup() { return false; }

    // ---- the main window subsystem ----
    virtual void showSettingWC() {}
    virtual void setCanClickPTL(bool) {}
    // Makes a licence window (nullptr when the subsystem is not part of this build).
    virtual std::unique_ptr<PopupLicenseWindow> makeLicenseInfoWindow() { return nullptr; }
    // Brings the application to the front, ignoring other applications.
    virtual void activateIgnoringOtherApps();

    // ---- the phone-screen window ----
    // Whether the full-screen phone window is visible, and the hook that returns it to its
    // framed window (`clickReturnSize:`), which the screen-sharing window registers.
    virtual bool isFullScreenWindowVisible() { return false; }
    virtual bool activateFullScreen() { return false; }
    virtual void clickReturnSize() {}
    // The screen of the full-screen phone window (nullptr: none).
    virtual QWidget* fullScreenWindow() { return nullptr; }
    // The main window and the phone-screen window, for stacking popups above them.
    virtual QWidget* mainWindow() { return nullptr; }
    virtual QWidget* phoneWindow() { return nullptr; }

    // ---- device switching ----
    // The current main-channel connection: its type (0 none, 1 USB, 2 Wi-Fi) and the phone's
    // serial number as the record holds it (hashed on Wi-Fi connections).
    virtual int currentConnectionType() { return 0; }
    virtual QString currentSerialNumber() { return {}; }
    virtual void closeDashboardWindow() {}
    virtual void setIsSwitchToUSB(bool) {}
    // 1 the same phone over USB, 2 another phone, 0 not from Wi-Fi.
    virtual void setChangeConnectionType(int) {}
    virtual void gracefullyStopMainController(double /*seconds*/) {}

    // ---- keyboard/mouse sharing ----
    virtual void closeIndicatorWindow() {}

    // ---- the hot-key store ----
    // Whether the key is the mode-change hot key or a reserved application key (the hot-key
    // store, over the user's settings).
    virtual bool isRegisteredShortCut(int key, Qt::KeyboardModifiers modifiers);

    // ---- the user defaults ----
    virtual QVariant userDefault(const QString& key);
    virtual void setUserDefault(const QString& key, const QVariant& value);
    virtual void removeUserDefault(const QString& key);
    virtual void synchronizeUserDefaults();

private:
    int mainState_ = 0;
    bool isLoomWireExitPopup_ = false;
    bool isConnectionModeExitPopup_ = false;
    bool isDisconnectPopup_ = false;
    bool isChangeModePopUp_ = false;
};
