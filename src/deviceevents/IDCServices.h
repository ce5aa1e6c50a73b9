// What the device event channel needs of the rest of the application, as
// narrow interfaces declared here. The screen-sharing session, the main
// controller, the phone-screen window, the popups and the desktop implement
// them when the application is composed; tests plug in recording fakes. Every
// method has an empty default. All calls come on the main thread.
#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include "mainchannel/MCServices.h"

class IDCMessage;
class IDCDragStartMessage;
class IDCDeviceRotateChangedEventMessage;
struct IDCFileInfo;

// The screen-sharing controller, as the channel's only delegate.
class IDCCommunicatorDelegate {
public:
    virtual ~IDCCommunicatorDelegate() = default;
    virtual void idcDidEnableScreenShareWithResultStatus(const QString& /*result*/,
                                                         const QString& /*status*/) {}
    virtual void idcDidReceiveDeviceEvent(const IDCMessage&) {}
    virtual void idcDidReceiveDeviceNotificationEvent(const IDCMessage&) {}
    virtual void idcDidReceiveClipboardText(const QString&) {}
    virtual void idcDidReceiveFileListShareWithFileInfos(const QList<IDCFileInfo>&) {}
    virtual void idcDidReceiveMediaShare(const IDCFileInfo&) {}
    virtual void idcDidChangePTLState(const QString& /*state*/) {}
    virtual void idcStartDragFile(const IDCDragStartMessage&) {}
    virtual void idcDidReceiveDeviceRotateChangedEvent(const IDCDeviceRotateChangedEventMessage&) {}
    virtual void idcDidReceiveFileShareStopMessage() {}
    virtual void idcDidReceiveMissedCallAndMessageEvent(const IDCMessage&) {}
    virtual void idcDeviceNotificationIMGEvent(const IDCMessage&) {}
    virtual void showImageIntoMessageBox(bool /*locked*/) {}
    virtual void idcDidReceivefileTransferCountMessage(const QString& /*fileCount*/) {}
    // Whether the delegate offers the desktop-mode buffer ("Start_Vyn_Buffer" is posted only then).
    virtual bool answersShowVynBuffer() const { return false; }
    virtual void idcDidReceivePauseRequest() {}
    virtual void idcDidReceiveResumeResponse() {}
    virtual void idcDidReceiveResumeRequest() {}
    // Whether the delegate takes sink-state changes (otherwise they are dropped).
    virtual bool answersDidChangePTLState() const { return true; }
};

// The main controller's flags that the channel reads and writes.
class IDCMainControllerServices {
public:
    virtual ~IDCMainControllerServices() = default;
    // The main channel has finished its authentication: bodies are encrypted from then on.
    virtual bool isAuthComplete() const { return false; }
    virtual bool isPermission() const { return false; }
    virtual void setIsPermission(bool) {}
    virtual bool isTransferor() const { return false; }
    virtual void setIsTransferor(bool) {}
    virtual bool transferingFile() const { return false; }
    virtual bool transferingFileDownload() const { return false; }
    virtual void setTransferingFileDownload(bool) {}
    virtual void setFileListFound(bool) {}
};

// The phone-screen window.
class IDCPhoneWindowServices {
public:
    virtual ~IDCPhoneWindowServices() = default;
    // 0 disconnected, 1 connecting, 2 connected, 3 sharing disabled or phone in use, 4 call forwarding.
    virtual int state() const { return 0; }
    virtual void didShowTipFileTranfer() {}
    // Sets the source-working view's state and redraws it.
    virtual void setSourceWorkingState(int) {}
    virtual void closeSkinWindow() {}
};

// The popups.
class IDCPopupServices {
public:
    virtual ~IDCPopupServices() = default;
    virtual void showCloseWhenChangeResolutionPopUp() {}
    // A modal alert at the modal-panel level, run shortly after the call: window title and
    // informative text, empty message text.
    virtual void runAlertLater(const QString& /*title*/, const QString& /*informativeText*/) {}
};

// The desktop: the default browser.
class IDCDesktopServices {
public:
    virtual ~IDCDesktopServices() = default;
    // The address as the phone gave it (http or https only).
    virtual void openUrlInDefaultBrowser(const QString& /*address*/) {}
};

// Every service the channel uses; null members are not called.
struct IDCServices {
    IDCCommunicatorDelegate* delegate = nullptr;
    IDCMainControllerServices* mainController = nullptr;
    IDCPhoneWindowServices* window = nullptr;
    IDCPopupServices* popups = nullptr;
    IDCDesktopServices* desktop = nullptr;
    MCSystemInfo* systemInfo = nullptr;      // null: the built-in one
    MCUserDefaults* userDefaults = nullptr;  // null: an in-memory store of the channel
};
