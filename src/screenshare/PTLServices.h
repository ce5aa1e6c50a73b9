// What the screen-sharing session needs of the rest of the application, as narrow interfaces
// declared here (the lower module). The device event channel, the main controller, the main
// window and menus, the clipboard watcher and key listener, the set transfers and popups, the
// call record and the settings implement them when the application is composed; tests plug in
// recording fakes. Every method has an empty default. All calls come on the main thread.
#pragma once

#include <QByteArray>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <memory>

#include "foundation/MTOperator.h"

class PTLController;
class PTLWindowServices;
class MCConnectionRecord;
class MCUserDefaults;

// Phone states as the device event channel carries them (numbers 3 to 6).
inline const QString IDCPTLStateSinkWork = QStringLiteral("IDCPTLStateSinkWork");
inline const QString IDCPTLStateIdle = QStringLiteral("IDCPTLStateIdle");
inline const QString IDCPTLStateSrcWork = QStringLiteral("IDCPTLStateSrcWork");
inline const QString IDCPTLStateMultiWork = QStringLiteral("IDCPTLStateMultiWork");

// The phone's answer to an enable request: results and source statuses.
inline const QString ScreenShareEnabledWfdRequestCancel =
    QStringLiteral("ScreenShareEnabledWfdRequestCancel");
inline const QString ScreenShareEnabledWfdRequestError = QStringLiteral("ScreenShareEnabledWfdRequestError");
inline const QString ScreenShareEnabledWfdRequestUnknown =
    QStringLiteral("ScreenShareEnabledWfdRequestUnknown");
inline const QString ScreenShareEnabledWfdRequestComplete =
    QStringLiteral("ScreenShareEnabledWfdRequestComplete");
inline const QString ScreenShareEnabledStatusNotConnected =
    QStringLiteral("ScreenShareEnabledStatusNotConnected");
inline const QString ScreenShareEnabledStatusConnecting =
    QStringLiteral("ScreenShareEnabledStatusConnecting");
inline const QString ScreenShareEnabledStatusConnected = QStringLiteral("ScreenShareEnabledStatusConnected");
inline const QString ScreenShareEnabledStatusDisconnecting =
    QStringLiteral("ScreenShareEnabledStatusDisconnecting");
inline const QString ScreenShareEnabledStatusFailed = QStringLiteral("ScreenShareEnabledStatusFailed");
inline const QString ScreenShareEnabledStatusPaused = QStringLiteral("ScreenShareEnabledStatusPaused");

// Wheel event types of the device event channel.
inline const QString IDCMouseEventScrollUp = QStringLiteral("IDCMouseEventScrollUp");
inline const QString IDCMouseEventScrollDown = QStringLiteral("IDCMouseEventScrollDown");
inline const QString IDCMouseEventScrollLeft = QStringLiteral("IDCMouseEventScrollLeft");
inline const QString IDCMouseEventScrollRight = QStringLiteral("IDCMouseEventScrollRight");

// One file the phone shares (the device event channel's file record).
struct PTLSharedFile {
    QString fileName;     // "/"-separated; a last component "loom|wire" marks an empty folder
    qint64 fileSize = 0;  // 0: not announced
    QString httpUrl;      // where the phone serves it
};

// The operations of the device event channel that the session calls. The channel's delegate
// calls arrive as the session's own `idc...` members.
class PTLDeviceEventOperations {
public:
    virtual ~PTLDeviceEventOperations() = default;
    virtual void sendScreenShareMessage() {}
    virtual void sendStateChange(const QString& /*state*/) {}
    virtual void deviceScreenOn() {}
    virtual void setIsEnableKeyEvent(bool) {}
    virtual void sendKeyDown(quint64 /*scanCode*/) {}
    virtual void sendKeyUp(quint64 /*scanCode*/) {}
    virtual void sendWheelEvent(const QString& /*type*/, int /*x*/, int /*y*/) {}
    virtual void sendMouseMiddleButtonDown() {}
    virtual void sendMouseMiddleButtonUp() {}
    virtual void sendDeviceRotateEventMessage(const QVariant& /*degree*/) {}
    virtual void postRequestUrl() {}
    virtual void checkDeviceSupportTransferFolder() {}
    virtual bool isDeviceSupportTransferFolder() const { return false; }
    virtual void sendLockKeyStateMessage(const QString& /*numLock*/, const QString& /*capsLock*/,
                                         const QString& /*scrollLock*/) {}
    virtual void sendRemoveBlackScreenRequest(const QString&) {}
    virtual void sendFileShareFinishMessageWithInfo(const QString&) {}
    virtual void sendFileShareWithFiles(const QList<PTLSharedFile>&) {}
    virtual void sendDragDropMessage() {}
    virtual void sendResumeRequest() {}
    virtual void requestActionShowHideQuickPanel() {}
    virtual void sendOpenFileTransferHistoryMessage() {}
    virtual void sendOpenFileTransferBrowserActionMessage() {}
    virtual void sendIDCToOpenApp(const QString&) {}
    virtual void idcToAnswerOrRejectCall(const QString&) {}
    // "INSTANCE_HOTSPOT": sub command, command type, action and info.
    virtual void sendIDCMobileHotspot(const QString&, const QString&, const QString&, const QString&) {}
    // The phone's screen resolution from its connect message.
    virtual QSizeF resolution() const { return {}; }
};

// The device event channel of one session: the operator the session starts as a child, and its
// operations (alive as long as the operator).
struct PTLDeviceEventChannel {
    std::shared_ptr<MTOperator> op;
    std::shared_ptr<PTLDeviceEventOperations> operations;
};

// A set transfer of the file module, run as a child of the session.
class PTLFileSetTransfer : public MTOperator {
public:
    virtual void stopFileTransfer() = 0;
};

// The download popup of the file module.
class PTLDownloadPopup {
public:
    virtual ~PTLDownloadPopup() = default;
    virtual bool isOpen() const { return false; }
    virtual void close() {}
    virtual bool isCancelDowload() const { return false; }
    virtual void setIsCancelDowload(bool) {}
};

// Which window has the keyboard.
enum class PTLKeyWindow { None, PhoneScreen, FullScreen, TLWindow, Other };

// The main controller, the main window, menus and the application around the session.
class PTLMainControllerServices {
public:
    virtual ~PTLMainControllerServices() = default;
    virtual int mainState() const { return 0; }
    virtual void setMainState(int) {}
    virtual void setIsTransferor(bool) {}
    virtual void updatePhoneMirroringButtonState(bool) {}
    virtual void setIsPermission(bool) {}
    virtual bool isOpenFileBrowser() const { return false; }
    virtual int skinActionTag() const { return 0; }
    virtual void setIsOpenFileBrowser(bool) {}
    virtual bool fileListFound() const { return false; }
    virtual void setFileListFound(bool) {}
    virtual void setTransferingFileDownload(bool) {}
    virtual void setIsPressedCtrl(bool) {}
    virtual void setIsPressedCmnd(bool) {}
    virtual void gracefullyStopWithTimeout(double /*seconds*/) {}
    virtual void didUseFunctionWithType(const QString&) {}
    // The main channel's clipboard messages.
    virtual void shouldSendClipboardWithText(const QString&) {}
    virtual void shouldSendClipboardWithHtmlText(const QString&) {}
    virtual void shouldSendClipboardWithFile(const QList<QUrl>&) {}
    // `LoomWireMainWindowController`.
    virtual int usbConnectedStatus() const { return 0; }
    virtual void setIsLunchFromApplication(bool) {}
    virtual bool threadOpen() const { return false; }
    virtual void setThreadOpen(bool) {}
    virtual double startCloseTime() const { return 0; }
    // `ViewUtil::OnConnectionWorking:`.
    virtual void onConnectionWorking(bool) {}
    // The application.
    virtual bool isApplicationActive() const { return true; }
    virtual void activateApplication() {}
    virtual PTLKeyWindow keyWindow() const { return PTLKeyWindow::PhoneScreen; }
    // Control and Command held now, as the keyboard reports them.
    virtual bool isControlHeld() const { return false; }
    virtual bool isCommandHeld() const { return false; }
    virtual bool isCapsLockOn() const { return false; }
    virtual void requestUserAttention() {}
    // The full-screen window: by default the module's own full-screen mode.
    virtual bool isFullScreenVisible() const;
    // Leaves full screen, then runs `then` (at once when the mode is off).
    virtual void leaveFullScreenThen(std::function<void()> then);
    virtual void fullScreenAcceptMouseMoved();
    // Plays a media address in the application's own player.
    virtual void playMedia(const QUrl&) {}
    // A modal alert (title, informative text), shown 0.1 s later by its owner.
    virtual void showAlert(const QString& /*title*/, const QString& /*informative*/) {}
};

// The clipboard watcher, the raw key listener, the popups, the call record and the file module.
class PTLTransferServices {
public:
    virtual ~PTLTransferServices() = default;
    virtual void addPasteboardDelegate(PTLController*) {}
    virtual void removePasteboardDelegate(PTLController*) {}
    virtual void addHIDListenerDelegate(PTLController*) {}
    virtual void removeHIDListenerDelegate(PTLController*) {}
    // The general pasteboard.
    virtual QStringList pasteboardTypes() const { return {}; }
    virtual QList<QUrl> pasteboardFileUrls() const { return {}; }
    virtual QString pasteboardHtml() const { return {}; }
    virtual QString pasteboardText() const { return {}; }
    virtual void writeText(const QString&) {}
    virtual std::shared_ptr<PTLDownloadPopup> showFileDownloadConnectingPopup(PTLController*) {
        return nullptr;
    }
    // The set downloader for the records into `destination`, or null.
    virtual std::shared_ptr<PTLFileSetTransfer> createFileSetDownloader(const QList<PTLSharedFile>& /*files*/,
                                                                        const QString& /*destination*/,
                                                                        bool /*supportSelectionPopup*/) {
        return nullptr;
    }
    // The uploader, and the records it offers for the URLs.
    virtual std::shared_ptr<PTLFileSetTransfer> createFileSetUploader() { return nullptr; }
    virtual QList<PTLSharedFile> addFileURLs(const QList<QUrl>&, bool /*containsFolder*/) { return {}; }
    // The call record of the session.
    virtual void createCallInfo() {}
    virtual void releaseCallInfo() {}
    // Free bytes of the volume holding `path`; -1 when it cannot be read.
    virtual qint64 availableBytes(const QString& path) const;
};

// Everything the session reaches, given at creation. Null members are left alone.
struct PTLSessionEnvironment {
    // Creates the device event channel of `session` (whose `idc...` members it calls).
    std::function<PTLDeviceEventChannel(PTLController* session)> createDeviceEventChannel;
    PTLMainControllerServices* mainController = nullptr;
    PTLTransferServices* transfer = nullptr;
    MCUserDefaults* defaults = nullptr;
    // A setting of the application bundle ("YUV_Dump_Mode"); invalid when absent.
    std::function<QVariant(const QString&)> bundleValue;
    // The current phone-screen window (a new one after each `destroyWindow`).
    std::function<PTLWindowServices*()> window;
    // `PTLWindowController::destroyInstance`.
    std::function<void()> destroyWindow;
    class PTLClock* clock = nullptr;  // the system clock when null
};

// What the screen-sharing session asks of the phone-screen window (`PTLWindowController`, its
// skin view and input surface). The window module implements it; the session drives the window
// only through these calls, on the main thread. Every method has an empty default so a test
// double overrides only what it records.
class MCConnectionRecord;
class PTLClientOperator;

// States of the phone-screen window.
enum PTLWindowState : int {
    PTLWindowStateDisconnected = 0,
    PTLWindowStateConnecting = 1,
    PTLWindowStateConnected = 2,
    PTLWindowStateSourceWorking = 3,  // screen sharing disabled, or the phone in use
    PTLWindowStateCallForwarding = 4,
};

class PTLWindowServices {
public:
    virtual ~PTLWindowServices() = default;

    // The window.
    virtual int state() const { return PTLWindowStateDisconnected; }
    virtual void setState(int /*state*/) {}
    virtual void setConnectionInfo(const std::shared_ptr<MCConnectionRecord>& /*record*/) {}
    virtual bool isWindowVisible() const { return false; }
    virtual bool isDidLoad() const { return false; }
    virtual void showWindowWithReposition() {}
    // Shows the window without placing it again (opening the application window).
    virtual void showWindow() {}
    // Orders the window out (hidden, not closed).
    virtual void orderOut() {}
    virtual bool sideBySideEnable() const { return false; }
    virtual void setSideBySideEnable(bool /*enable*/) {}
    virtual void didClickSideBySideButton() {}
    virtual void setSourceWorkingSate(int /*state*/) {}
    virtual void updateToolItemsWithSourceWorkingSate(bool /*sourceWorking*/) {}
    virtual void willCloseQuickInputIfExist() {}
    virtual void didCloseTip() {}
    // The window closes as if the user closed it.
    virtual void ptlWindowCloseFromUser() {}
    // 0, 90, 180 or 270.
    virtual int currentRotateDegree() const { return 0; }
    // Leaving screen-sharing mode: a minimised window has its content view hidden, is
    // de-minimised and made invisible, and its content view is shown again; any other window is
    // made invisible.
    virtual void makeInvisible() {}

    // The skin view.
    virtual void setToolBarButtonEnabled(bool /*enabled*/, const QString& /*toolTip*/) {}
    virtual void hideButtonInSourceWorkingState() {}
    virtual void showButton() {}
    // Hides the mirrored-screen view (the phone uses its own screen).
    virtual void hideMirrorView() {}
    virtual void showPauseView() {}
    virtual void hidePauseView() {}
    // The input surface: a drag of items out of the phone screen has started.
    virtual void setDragStart(bool /*started*/) {}

    // Each new stream client, right after it is created and before it starts: the window feeds
    // its decoder and view from it.
    virtual void didCreateStreamClient(const std::shared_ptr<PTLClientOperator>& /*client*/) {}
};
