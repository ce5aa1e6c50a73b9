// What the phone-screen window asks of the parts of the application above it (the main
// controller, the main window controller, the session utility, the full-screen window, the call
// controller, the shortcut store, the quick input window and the drop view). The composition
// root fills it by forwarding to the real owners; every body here is empty (the session utility
// calls go to `PTLUtil`), so a window without services still runs, and tests plug in recording
// fakes.
//
// Threads: every call on the main thread.
#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <optional>

// The parts of the session's connection record that the window reads.
struct PTLConnectionInfo {
    bool isTabletMode = false;
    QString orientationType;  // "V" or "H" (tablets)
    double screenRatio = 0;   // phone width / height, as the record reports it
    bool hasHardwareKeys = false;
    bool hasHardwareMenuKey = false;
    bool isSupportTraybar = false;
    bool isSupportSymmetric = false;
    int ptlType = 0;  // 1 Wi-Fi Display stream, 2 framed stream
};

class PTLWindowHost {
public:
    virtual ~PTLWindowHost() = default;

    // Main controller.
    virtual std::optional<PTLConnectionInfo> mConnectionInfo() { return std::nullopt; }
    virtual void setMainState(int /*state*/) {}
    virtual int mainState() { return 0; }
    virtual void updatePhoneMirroringButtonState(bool /*on*/) {}
    virtual void ptlScreenLoadingAnimation(bool /*on*/) {}
    virtual void setRecentlyShowedWindow(const QRect& /*frame*/) {}
    virtual void freeRecentlyShowedWindow() {}
    // Visible frame of the screen of the most recently shown window (Qt coordinates); empty
    // when there is none.
    virtual QRect recentlyScreenVisibleFrame() { return {}; }
    virtual void setIsHorizontalOrientation(bool) {}
    virtual bool isOffHooked() { return false; }
    virtual void setIsOffHooked(bool) {}
    virtual bool isStartedPTLMode() { return false; }
    virtual void setIsStartedPTLMode(bool) {}
    virtual void startPTLController() {}
    virtual void setBufferStatus(bool) {}
    virtual void setInfoStatus(bool) {}
    virtual bool isTabletMode() { return false; }
    virtual void switchMode() {}
    virtual void postRequestMessageOpeningApp() {}
    virtual bool isExitPopupShown() { return false; }
    virtual void showBarMenuOpenItem() {}
    virtual void shouldDisableRotateMenuItem(bool) {}

    // Main window controller.
    virtual void changeTrayIconNormal() {}
    virtual void setStartCloseTime(double /*seconds*/) {}
    virtual void closeUsbDisconnectUi() {}
    virtual std::optional<QString> devicePlatformVersion() { return std::nullopt; }
    virtual bool checkVXHExecutionCount() { return false; }
    virtual bool isAllowUpdateCursor() { return true; }
    virtual bool showMoreDrop() { return false; }
    virtual void closeMoreDrop() {}

    // Session utility (display-sleep inhibit and session flags): by default the session's
    // `PTLUtil`.
    virtual void setIsVynShowing(bool on);
    virtual void enableScreenSaver();
    virtual void disableScreenSaver();
    virtual void setIsMinimized(bool on);
    virtual bool isMinimized();
    virtual void setIsEnteringFullScreen(bool on);
    virtual bool isEnteringFullScreen();
    virtual void setConnectionStatus(int status);
    virtual void changeModeToOpenGL();

    // Call controller.
    virtual void setSupportCallWithPresentationMode(bool) {}
    virtual void setIsPTLSourceWorking(bool) {}

    // Full-screen window: by default the module's own full-screen mode
    // (`PTLFullScreenWindowController`), or nothing while it has not been created.
    virtual bool fullScreenActiveAndVisible();
    virtual bool fullScreenHidesControls();
    virtual void fullScreenShowControls();
    virtual void fullScreenClose();
    virtual void fullScreenSetButtonsEnabled(bool enabled);
    virtual void fullScreenSetPresentation(bool on);
    virtual void fullScreenRotateWhenAuto(bool enableButton);
    virtual bool fullScreenIsKeyWindow();
    // The phone-screen window has finished turning: the second half of a full-screen rotation.
    virtual void fullScreenDidRotate();
    virtual void fullScreenShowWindow();

    // The bubble windows that stay above the full-screen window (incoming call, notification
    // popup): their frames in global coordinates, and bringing the shown ones to the front.
    virtual QList<QRect> bubblePopupFrames() { return {}; }
    virtual void raiseBubblePopups() {}
    // The quick panel's button: asks the phone for its quick panel.
    virtual void didClickQuickPanelButton() {}

    // Shortcut store: whether a Qt key with these Qt modifiers is an application shortcut (the
    // hot-key store, over the user's settings), and the mode-change shortcut's text.
    virtual bool isRegisteredShortCut(int key, int modifiers);
    virtual QString currentShortCutString() { return {}; }

    // Quick input window: by default the phone-screen window's own; the text goes out through
    // the main controller.
    virtual bool quickInputIsTyping();
    virtual void quickInputClearText();
    virtual void postQuickInputMsgWithStr(const QString& /*text*/) {}

    // Drop view: files are being dragged over the mirror.
    virtual bool dragDropIsDragging() { return false; }
    virtual void showAlreadyFileTransferPopup() {}

    // File drags out of the phone: the session's answer when the drop is unusable.
    virtual void idcFileShareFinishMessageWithInfo(const QString&) {}
    virtual void setIsTransferor(bool) {}
    virtual void setTransferingFileDownload(bool) {}
};

// The services in force (never null: an empty instance until one is installed).
PTLWindowHost& ptlWindowHost();
void setPTLWindowHost(PTLWindowHost* services);
