// What the widget kit needs of the rest of the application, as one narrow interface declared
// here (the lower module). The application core, the phone-screen window, the main window and
// the popup manager implement it when the application is composed; tests plug in recording
// fakes. Every method has an empty default. All calls come on the main thread.
#pragma once

#include <QRect>
#include <QString>
#include <QStringList>
#include <QUrl>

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
