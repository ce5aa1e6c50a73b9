// One screen-sharing session with one connected phone. It follows the phone's screen-share
// state through its state machine and the device event channel, starts the stream client of
// the phone's type each time sharing becomes enabled, with its input back channel (UIBC for
// type-1 phones, EventShare for type-2 phones), sends the user's pointer, wheel, keys and side
// buttons over the channel that fits the phone, and hooks files, clipboard, media and pause
// into the session.
//
// The window, the main controller, the device event channel and the file module are reached
// through the seams of PTLServices.h; the stream code only through the
// stream notification bus. The device event channel's delegate calls are the `idc...` members.
//
// Threads: main thread only (hooks, notifications, callbacks, timers on the session's clock).
// The size probes of a download are asynchronous HTTP requests on the main thread.
#pragma once

#include <QHash>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QUrl>
#include <any>
#include <functional>
#include <memory>
#include <mutex>

#include "foundation/ForwardWaiter.h"
#include "foundation/MTOperator.h"
#include "foundation/NotificationCenter.h"
#include "foundation/PhoneUrl.h"
#include "screenshare/PTLClock.h"
#include "screenshare/PTLInputChannels.h"
#include "screenshare/PTLServices.h"
#include "screenshare/PTLStateController.h"

class MCConnectionRecord;
class StreamConnectionInfo;
class PTLClientOperator;
class KeyboardEventListener;
class QNetworkAccessManager;

class PTLControllerDelegate {
public:
    virtual ~PTLControllerDelegate() = default;
    virtual void ptlControllerDidReceiveMultiWork(PTLController*) {}
    virtual void ptlControllerDidReceiveSourceWork(PTLController*) {}
    virtual void controllerSafeTerminate() {}
};

// Names of the notifications the session and its neighbours exchange on the bus.
namespace PTLNotification {
inline const QString MouseXRatioKey = QStringLiteral("TLPTLMouseXRatioKey");
inline const QString MouseYRatioKey = QStringLiteral("TLPTLMouseYRatioKey");
}  // namespace PTLNotification

class PTLController : public MTOperator, public PTLStateControllerDelegate {
    Q_OBJECT
public:
    static constexpr int kEventSharePhonePort = 38300;
    // Scan codes named by the key handling.
    enum ScanCodes : int {
        kScanBackspace = 14,
        kScanQ = 16,
        kScanLeftControl = 29,
        kScanLeftShift = 42,
        kScanV = 47,
        kScanRightShift = 54,
        kScanF6 = 64,
        kScanRightControl = 97,
        kScanDelete = 111,
        kScanLeftMeta = 125,
        kScanFn = 464,
    };

    // `record`: the connection record's values ("ptlType", "modelName", "hasHardwareMenuKey",
    // "peerIpAddress"); `streamInfo`: the same record as the stream clients see it.
    PTLController(std::shared_ptr<MCConnectionRecord> record,
                  std::shared_ptr<StreamConnectionInfo> streamInfo, PTLSessionEnvironment environment);
    ~PTLController() override;

    QString className() const override { return QStringLiteral("PTLController"); }

    void setDelegate(PTLControllerDelegate* delegate) { delegate_ = delegate; }
    void setPtlSupportSelectionPopup(bool value) { ptlSupportSelectionPopup_ = value; }
    bool ptlSupportSelectionPopup() const { return ptlSupportSelectionPopup_; }
    // The stream client's start time-out (60 s; shorter in tests).
    void setStreamStartTimeout(double seconds) { streamStartTimeout_ = seconds; }
    // Replaces how input channels are made (tests record what is sent).
    void setInputChannelFactories(std::function<PTLUIBCChannel(const QString&, int)> uibc,
                                  std::function<PTLEventShareChannel(const QString&, int)> eventShare);

    // Operations other subsystems call.
    void outPTLWindow();
    // Stops the stream session and then calls `target` with a "ptlStopRtsp" notification whose
    // object is `object`. Nothing (and no call) without a stream client.
    void performStopRTSPObserverObject(std::function<void(const Notification&)> target, std::any object);
    bool isDownLoading() const;
    bool fileTransferStop();
    void sendQuickPanelAction();
    void openFileTransferSkinActionWithTag(int tag);
    void idcFileShareFinishMessageWithInfo(const QString& info);
    void pasteboardManagerDidChangeContent();
    void hideVideoWindow();
    void stopUIBCCommunicator();

    // The device event channel's delegate calls.
    void idcDidEnableScreenShareWithResultStatus(const QString& result, const QString& status);
    void idcDidChangePTLState(const QString& state);
    void idcDidReceiveClipboardText(const QString& text);
    void idcDidReceiveFileListShareWithFileInfos(const QList<PTLSharedFile>& files);
    void idcDidReceivefileTransferCountMessage(const QString& count);
    void idcDidReceiveMediaShare(const PTLSharedFile& file);
    void idcStartDragFile();
    void idcDidReceiveFileShareStopMessage();
    void showImageIntoMessageBox(bool lock);
    void showVynBuffer();
    void idcDidReceivePauseRequest();
    void idcDidReceiveResumeResponse();
    void idcDidReceiveResumeRequest();
    void idcDidReceiveDeviceRotateChangedEvent(const QVariant&) {}
    void idcDidReceiveDeviceEvent();

    // The raw key listener's delegate calls.
    void hidListenerKeyDownForKeyWithScanCode(int scanCode);
    void hidListenerKeyUpForKeyWithScanCode(int scanCode);
    // The keyboard event listener's delegate calls (the listener is never started).
    void keyboardEventListenerKeyDownForKeyWithScanCode(int scanCode);
    void keyboardEventListenerKeyUpForKeyWithScanCode(int scanCode);
    // The key filter: the scan code to send for a raw one, recording the modifier state.
    int getFilteredScanCodeForStateWith(bool pressed, int scanCode);
    void sendLockKeyState();

    // Readers.
    PTLStateController* ptlStateController() const { return stateController_.get(); }
    std::shared_ptr<PTLClientOperator> streamClient() const;
    MTOperator* uibcCommunicator() const { return uibc_.op.get(); }
    MTOperator* eventShareCommunicator() const { return eventShare_.op.get(); }
    MTOperator* deviceEventChannel() const { return idc_.op.get(); }
    int uibcPort() const { return uibcPort_; }
    qint64 sourceWorkingState() const { return sourceWorkingState_; }
    bool isSendCapslockStatus() const { return isSendCapslockStatus_; }
    bool isCtrlPressing() const { return ctrlPressed_; }
    bool isCmndPressing() const { return cmndPressed_; }
    bool isWheelUp() const { return wheelUp_; }
    QPointF clickPoint() const { return clickPoint_; }
    const QList<PTLSharedFile>& fileList() const { return fileList_; }
    QUrl dropDestination() const { return dropDestination_; }
    bool isTerminatePending() const { return terminatePending_; }
    PTLClock& clock() const { return *clock_; }

    // The point, in phone pixels, of ratios clamped to [0, 1] on a `size` screen.
    static QPoint scaledPoint(double xRatio, double yRatio, QSizeF size);

    // The session's steps, public for the window and tests.
    void sendPTLMouseMove(const QVariantMap& userInfo);
    void sendPTLMouseDown(const QVariantMap& userInfo);
    void sendPTLMouseUp(const QVariantMap& userInfo);
    void sendPTLMouseRightDown(const QVariantMap& userInfo);
    void sendPTLMouseRightUp(const QVariantMap& userInfo);
    void sendMouseDragStart();
    void sendPTLMouseScroll(const QString& direction, const QVariantMap& userInfo);
    void sendPTLZoomingStart(const QVariantMap& userInfo);
    void startSendMenuButton();
    void stopSendMenuButton();
    void startSendHomeButton();
    void stopSendHomeButton();
    void startSendBackButton();
    void stopSendBackButton();
    void invalidateButtonTimer();
    void sendDragDropMessageWithDestinationFolder(const QUrl& folder);
    void sendFilesWithUrls(const QList<QUrl>& urls);
    void unlockDevice();
    void clickScreen();

protected:
    void exeStart() override;
    void exeStop() override;
    void childOperatorDidStart(MTOperator* child) override;
    void childOperatorDidStopWithError(MTOperator* child, const OptionalError& error) override;

    // PTLStateControllerDelegate.
    void ptlStateControllerDidStartEnablingScreenShare(PTLStateController*) override;
    void ptlStateControllerDidEnableScreenShare(PTLStateController*) override;
    void ptlStateControllerDidDisableScreenShare(PTLStateController*) override;
    void ptlStateControllerShouldRequestEnableScreenShare(PTLStateController*) override;
    void ptlStateControllerShouldNotifyStateChangeToSource(PTLStateController*,
                                                           const QString& state) override;
    void ptlStateControllerDidReceiveMultiWorkScreenShare(PTLStateController*) override;
    void ptlStateControllerDidReceiveSoruceWorkScreenShare(PTLStateController*) override;

private:
    friend class PTLDownloadRun;

    PTLWindowServices* window() const;
    PTLDeviceEventOperations* idc() const { return idc_.operations.get(); }
    int ptlType() const;
    bool isH() const;
    bool isEnabled() const;
    QSizeF streamScreenSize() const;
    QSizeF pointerScreenSize() const;
    void registerNotifications();
    void didReceiveStreamStatus(const Notification& n);
    void didReceiveUIBCStatus(const Notification& n);
    void startUIBCCommunicator();
    void openUIBCCommunicatorAt(const ServiceInfo& where);
    void playSharedMedia(const QUrl& target);
    void startEventShareCommunicator();
    void stopStreamClient();
    void updateKeyEventSwitch();
    void sendKeyToPhone(bool down, int scanCode);
    void releasePointerAt(QPoint p, bool right);
    void menuTick();
    void runGestureSteps(std::vector<std::function<void()>> steps);
    void startDownloadWithDestination(const QUrl& folder);
    void startPTLFileSetDownloaderWithFileListAndDes(const QList<PTLSharedFile>& files,
                                                     const QString& destination);
    void endDownloadAttempt(bool tellPhone);
    void ptlSafeTerminate();

    std::shared_ptr<MCConnectionRecord> record_;
    std::shared_ptr<StreamConnectionInfo> streamInfo_;
    PTLSessionEnvironment env_;
    PTLClock* clock_;
    PTLControllerDelegate* delegate_ = nullptr;
    bool ptlSupportSelectionPopup_ = false;
    double streamStartTimeout_ = 60.0;
    std::function<PTLUIBCChannel(const QString&, int)> makeUIBC_;
    std::function<PTLEventShareChannel(const QString&, int)> makeEventShare_;

    std::shared_ptr<PTLStateController> stateController_;
    PTLDeviceEventChannel idc_;
    mutable std::mutex clientMutex_;
    std::shared_ptr<PTLClientOperator> client_;
    PTLUIBCChannel uibc_;
    int uibcPort_ = 0;
    // Over USB the forward of the announced UIBC port, asked for away from the main thread.
    std::unique_ptr<ForwardWaiter> uibcForward_;
    // The addresses of media the phone shares, waiting for their forward over USB.
    PhoneUrlWaiter mediaUrls_;
    PTLEventShareChannel eventShare_;
    std::shared_ptr<KeyboardEventListener> keyboardListener_;
    qint64 sourceWorkingState_ = 0;
    NotificationObserverSet observers_;
    NotificationObserverSet channelObservers_;

    // Input.
    bool leftDownOutstanding_ = false;
    bool rightDownOutstanding_ = false;
    PTLClock::TimerId menuTimer_ = 0, homeTimer_ = 0, backTimer_ = 0;
    bool homeDown_ = false;
    bool longPress_ = false;
    int longPressCount_ = 0;
    bool ctrlPressed_ = false, cmndPressed_ = false, shiftPressed_ = false;
    bool cmndPhysical_ = false, fnPhysical_ = false;
    bool pasteKeyUpSent_ = false;
    // Raw scan code -> the code sent down for it, until its up was sent: a key released after
    // the window stopped being the one typed in still goes up on the phone.
    QHash<int, int> keysSentDown_;
    bool wheelUp_ = false;
    bool isSendCapslockStatus_ = false;

    // Hooks.
    QList<PTLSharedFile> fileList_;
    QUrl dropDestination_;
    std::shared_ptr<PTLDownloadPopup> downloadPopup_;
    int defaultFileCount_ = 0;
    std::shared_ptr<PTLFileSetTransfer> downloader_;
    int downloaderFileCount_ = 0;  // the records the running download was given
    std::shared_ptr<PTLFileSetTransfer> uploader_;
    bool downloading_ = false;
    bool terminatePending_ = false;
    QPointF clickPoint_;
    std::unique_ptr<class PTLDownloadRun> downloadRun_;
    // Every delayed step of the session (gestures, media, the safe terminate), withdrawn at stop.
    std::vector<PTLClock::TimerId> gestureTimers_;
};
