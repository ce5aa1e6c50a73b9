// What the keyboard/mouse channel needs of the rest of the application, as narrow interfaces
// declared here. The KMS controller, the screen-sharing session's display record and window, and
// the desktop implement them when the application is composed; tests plug in recording fakes.
// Every method has an empty default. All calls come on the main thread.
#pragma once

#include <QString>
#include <QVariant>
#include <memory>

#include "mainchannel/MCServices.h"

class KMSCommunicator;
class KMSInitFileTransferRequestMessage;
class KMSInitFileTransferResponseMessage;
class KMSDragReadyNotificationMessage;
class KMSDragStartNotificationMessage;
class KMSSendFileBrowserListNotificationMessage;

// The KMS controller, as the channel's delegate.
class KMSCommunicatorDelegate {
public:
    virtual ~KMSCommunicatorDelegate() = default;
    // Whether the delegate takes the binary display resolution (it is recorded only then).
    virtual bool answersDisplayResolution() const { return false; }
    virtual void kmsCommunicatorDidGetDisplayResolutionWithWidthHeight(KMSCommunicator*, int /*width*/,
                                                                       int /*height*/) {}
    virtual void kmsCommunicatorDidReceiveClipboardText(KMSCommunicator*, const QString&) {}
    virtual void kmsCommunicatorDidReceiveFileTransferRequest(
        KMSCommunicator*, const std::shared_ptr<KMSInitFileTransferRequestMessage>&) {}
    virtual void kmsCommunicatorDidReceiveFileTransferResponse(
        KMSCommunicator*, const std::shared_ptr<KMSInitFileTransferResponseMessage>&) {}
    virtual void kmsCommunicatorWillStartFileTransfer(KMSCommunicator*) {}
    virtual void kmsCommunicatorDidReceiveFileData(KMSCommunicator*, const QByteArray&) {}
    virtual void kmsCommunicatorDidEndFileTransfer(KMSCommunicator*) {}
    virtual void kmsCommunicatorDidFailFileTransfer(KMSCommunicator*) {}
    virtual void kmsCommunicatorDidCancelFileTransfer(KMSCommunicator*) {}
    virtual void kmsCommunicatorDidCancelFileTransferByDevice(KMSCommunicator*) {}
    virtual void kmsCommunicatorDidReceiveDragReadyNotification(
        KMSCommunicator*, const std::shared_ptr<KMSDragReadyNotificationMessage>&) {}
    virtual void kmsCommunicatorDidReceiveDragStartNotification(
        KMSCommunicator*, const std::shared_ptr<KMSDragStartNotificationMessage>&) {}
    virtual void kmsComunicatorDidReceiveSendFileBrowserListMessage(
        KMSCommunicator*, const std::shared_ptr<KMSSendFileBrowserListNotificationMessage>&) {}
    virtual void kmsCommunicatorDidReceiveMouseSpeedChangedNotification(KMSCommunicator*, const QVariant&) {}
    virtual void kmsCommunicatorCanSendMoreFileData(KMSCommunicator*) {}
};

// The screen-sharing side: the phone's display record, the window's buttons, the full-screen mode.
class KMSSessionServices {
public:
    virtual ~KMSSessionServices() = default;
    // The phone display's size in pixels (the process-wide display record).
    virtual void setResulationWidthHeight(int, int) {}
    // True while a connection or a transfer is in progress (the window's and menus' buttons).
    virtual void onConnectionWorking(bool) {}
    // The full-screen mode is active and its buttons are hidden.
    virtual bool fullScreenButtonsHidden() const { return false; }
    // Shows the full-screen buttons and fits their layout.
    virtual void showFullScreenButtons() {}
    // The application is active, its key window is the phone-screen window, and it is not minimised.
    virtual bool phoneWindowIsKeyAndShown() const { return false; }
    // The phone's scan code of a window's key event as the windows post it ("KeyUpScanCode"); 0
    // when it has none.
    virtual qint64 scanCodeOfKeyEvent(const QVariant&) const { return 0; }
};

// Every service the channel uses; null members are not called.
struct KMSServices {
    KMSCommunicatorDelegate* delegate = nullptr;
    KMSSessionServices* session = nullptr;
    MCSystemInfo* systemInfo = nullptr;      // null: the built-in one
    MCUserDefaults* userDefaults = nullptr;  // null: right and middle buttons read as scan code 0
};
