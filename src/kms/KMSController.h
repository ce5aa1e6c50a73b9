// The operator that owns everything of keyboard and mouse sharing for one connection: the KMS
// channel (`KMSCommunicator`) and the pointer engine (`KMSScreenManager`); the file transfers in
// both directions hang off it too (their hooks come with the file-transfer work). It is the
// delegate of the channel and of the engine and turns their events into messages to the phone or
// into local actions.
//
// The main controller creates it when the phone enables keyboard/mouse sharing (in both modes:
// the channel also carries clipboard text while screen sharing runs) and switches the mode itself
// on and off with `enableScreenManager` as its main state enters or leaves 2.
//
// Threads: the main thread.
#pragma once

#include <functional>

#include <QHash>
#include <QSet>
#include <QSize>

#include "foundation/NotificationCenter.h"
#include "kms/HIDListener.h"
#include "kms/KMSCommunicator.h"
#include "kms/KMSFileSetDownloader.h"
#include "kms/KMSFileSetUploader.h"
#include "kms/KMSScreenManager.h"

// What the controller needs of the desktop and of higher subsystems; every member has an empty
// default, and the application provides them when it is composed.
class KMSControllerServices {
public:
    virtual ~KMSControllerServices() = default;
    // The desktop clipboard's text, and writing to it.
    virtual QString clipboardText() const { return {}; }
    virtual void writeClipboardText(const QString&) {}
    // `onChange` runs on the main thread at every change of the desktop clipboard until
    // `unwatchClipboard`.
    virtual void watchClipboard(std::function<void()> /*onChange*/) {}
    virtual void unwatchClipboard() {}
    // The window's and menus' buttons while a connection is working.
    virtual void onConnectionWorking(bool) {}
    // The sharing indicator.
    virtual void showIndicatorWindow() {}
    virtual void closeIndicatorWindow() {}
    virtual void indicatorDidChangePhoneDirection(const QString& /*"left" or "right"*/) {}
    virtual void showIndicatorWindowAfterEnteringPhone() {}
    virtual void showIndicatorWindowAfterLeavingPhone() {}
    // Whether a lock key (Caps Lock among them) is on, and turning Caps Lock off.
    virtual bool isAnyLockKeyOn() const { return false; }
    virtual void changeCapsLockStateToOff() {}
    // A key of the desktop's own (the hot-key store's key code and modifier mask: the
    // mode-change hot key or a reserved application key) was pressed while the keyboard was
    // held for the phone; the desktop's action for it. Called from the main loop, never from
    // inside the pointer engine's handling, so it may end the mode.
    virtual void performDesktopShortCut(int /*keyCode*/, quint32 /*modifier*/) {}
    // The mode cannot go on (no X11 session, the pointer could not be taken): tell the user.
    virtual void showModeNotice(const QString&) {}
    // The file transfers ended for a quit that waited for them.
    virtual void controllerSafeTerminate() {}
    // ---- file transfer ----
    // A transfer alert (its title and text), shown without waiting for the user.
    virtual void showTransferAlert(const QString& /*title*/, const QString& /*text*/) {}
    // "ShowFileTransferStopPopup" with its message.
    virtual void showFileTransferStopPopup(const QString&) {}
    // The capture folder ("PreferenceSettingsCapturedImagePath").
    virtual QString captureFolder() const { return {}; }
    // The transfers' popups and the folder choice; null: none.
    virtual TLTransferServices* transferServices() { return nullptr; }
    // A transfer to the phone, or from it, started (true) or ended (the main controller's flags),
    // and whether one runs.
    virtual void setTransferingFile(bool) {}
    virtual void setTransferingFileDownload(bool) {}
    virtual bool transferingFile() const { return false; }
    virtual bool transferingFileDownload() const { return false; }
    // The local files on the desktop clipboard, in its order; empty when it holds none.
    virtual QStringList clipboardFilePaths() const { return {}; }
    // The interrupted-transfer notice, unless it is open already.
    virtual void showFileTransferInterruptedPopup() {}
    // ---- a desktop drag carried onto the phone ----
    // Another application runs a drag on the desktop now.
    virtual bool isDesktopFileDragRunning() const { return false; }
    // The drag is held at `at` on the display edge (the pointer stays there): the drop target
    // that takes its release there goes under the pointer; `inward` points into the display.
    virtual void showDesktopDragCatcher(QPointF /*at*/, QPoint /*inward*/) {}
    // `done` gets the drag's files once it is dropped there, or none when it was not (cancelled,
    // never reached the target, no files); at once when no drag is over it.
    virtual void whenDesktopDragEnds(std::function<void(const QStringList&)> done) { done({}); }
    // The drag is over for the phone: the drop target goes.
    virtual void endDesktopDrag() {}
    // ---- drag out of the phone ----
    // Runs the desktop's drag of the phone's `fileCount` files from under the pointer; `done`
    // gets the folder an X Direct Save target chose (empty without one) and whether something
    // took the drop. Unset: no drag, as if it was cancelled.
    virtual void startDragOut(int /*fileCount*/, std::function<void(const QString&, bool)> done) {
        done(QString(), false);
    }
    // The left button went up on the desktop: the file-cursor window closes.
    virtual void closeFileCursorWindow() {}
};

struct KMSControllerConfig {
    KMSCommunicatorConfig communicator;
    KMSServices channelServices;  // the delegate is the controller itself
    KMSScreenManagerConfig screenManager;
};

class KMSController : public MTOperator,
                      public KMSCommunicatorDelegate,
                      public KMSScreenManagerDelegate,
                      public KMSFileSetUploaderDelegate,
                      public TLFileUploadPopupDelegate,
                      public HIDListenerDelegate {
    Q_OBJECT
public:
    KMSController(std::shared_ptr<MCConnectionRecord> connectionInfo,
                  KMSControllerServices* services = nullptr, KMSControllerConfig config = {});
    ~KMSController() override;
    QString className() const override { return QStringLiteral("KMSController"); }

    void enableScreenManager(bool on);
    void sendKeyUpMesWithScanCode(qint32 scanCode);
    // Stops the running download (else upload); false when none runs.
    bool fileTransferStop();
    bool isDownLoading() const { return bool(downloader_); }
    KMSFileSetUploader* uploader() const { return uploader_.get(); }
    KMSFileSetDownloader* downloader() const { return downloader_.get(); }

    // Offers files to the phone (a drop into the virtual screen, operation 2 and id -3; on the
    // dashboard, 3 and -2; the phone window and a paste, the notification's values): the
    // "SEND_FILE_NOTIFICATION" with `sender`, then the "InitFileTransfer" request with the
    // selection's records. Only what is offered here may be sent when the phone accepts. False
    // when nothing was offered.
    bool startFileSend(const QStringList& paths, qint64 fileOperation, qint64 dragDropId,
                       const QString& sender);
    void kmsSafeTerminate();

    bool kmsSupportSelectionPopup() const { return kmsSupportSelectionPopup_; }
    void setKmsSupportSelectionPopup(bool on) { kmsSupportSelectionPopup_ = on; }
    double mouseSpeed() const { return mouseSpeed_; }
    bool shouldSendClipboard() const { return shouldSendClipboard_; }
    bool isSentKeyboardState() const { return isSentKeyboardState_; }
    quint64 currentUploadTransferId() const { return currentUploadTransferId_; }
    KMSCommunicator* kmsCommunicator() const { return kmsCommunicator_.get(); }
    KMSScreenManager* screenManager() const { return screenManager_.get(); }

    // The desktop clipboard changed.
    void pasteboardManagerDidChangeContent();
    // The user pasted on the phone ("GetKMSDragDropIDFromMain" with the phone's "DragDropID"):
    // the files on the desktop clipboard are offered to it, unless a transfer runs.
    void sendInitFileTransferRequestwithDDID(qint64 dragDropId);

    // ---- the channel ----
    bool answersDisplayResolution() const override { return true; }
    void kmsCommunicatorDidGetDisplayResolutionWithWidthHeight(KMSCommunicator*, int width,
                                                               int height) override;
    void kmsCommunicatorDidReceiveClipboardText(KMSCommunicator*, const QString& text) override;
    void kmsCommunicatorDidReceiveMouseSpeedChangedNotification(KMSCommunicator*,
                                                                const QVariant& number) override;
    void kmsCommunicatorDidReceiveFileTransferRequest(
        KMSCommunicator*, const std::shared_ptr<KMSInitFileTransferRequestMessage>& request) override;
    void kmsCommunicatorDidReceiveFileTransferResponse(
        KMSCommunicator*, const std::shared_ptr<KMSInitFileTransferResponseMessage>& response) override;
    void kmsComunicatorDidReceiveSendFileBrowserListMessage(
        KMSCommunicator*, const std::shared_ptr<KMSSendFileBrowserListNotificationMessage>& message) override;
    void kmsCommunicatorWillStartFileTransfer(KMSCommunicator*) override;
    void kmsCommunicatorDidReceiveFileData(KMSCommunicator*, const QByteArray& data) override;
    void kmsCommunicatorDidEndFileTransfer(KMSCommunicator*) override;
    void kmsCommunicatorDidFailFileTransfer(KMSCommunicator*) override;
    void kmsCommunicatorDidCancelFileTransfer(KMSCommunicator*) override;
    void kmsCommunicatorDidCancelFileTransferByDevice(KMSCommunicator*) override;
    void kmsCommunicatorCanSendMoreFileData(KMSCommunicator*) override;
    void kmsCommunicatorDidReceiveDragReadyNotification(
        KMSCommunicator*, const std::shared_ptr<KMSDragReadyNotificationMessage>&) override;
    void kmsCommunicatorDidReceiveDragStartNotification(
        KMSCommunicator*, const std::shared_ptr<KMSDragStartNotificationMessage>& message) override;

    // ---- the drag out of the phone ----
    // 0 idle, 1 the phone has a drag ready, 2 dropped on the desktop before the file list came,
    // 3 the file list came, 4 the files are on their way, 5 desktop files were released on the
    // phone.
    int fileTransferState() const { return fileTransferState_; }
    // Files dragged on the desktop were released on the phone: they are offered to it (unless a
    // transfer runs, or they hold a folder the phone cannot take here).
    void sendFileWithFileURLs(const QStringList& paths);
    // The pointer is back on the desktop with the left button held (the first drag there after
    // leaving the phone): a drag of the phone's files, when it has one, goes on on the desktop.
    void screenManagerLeftMouseDragInPCScreen(KMSScreenManager*);
    // The drag reached a desktop folder (`folder`; empty: none) or ended without one.
    void dropDestinationDirectory(const QString& folder, bool dropped);

    // ---- the uploader ----
    bool fileSetUploaderWillStartNewFile(KMSFileSetUploader*, const KMSFileInfo& info) override;
    bool fileSetUploaderSendFileData(KMSFileSetUploader*, const QByteArray& data) override;
    bool fileSetUploaderDidEndFile(KMSFileSetUploader*, const KMSFileInfo& info) override;
    void fileSetUploaderDidCancel(KMSFileSetUploader*) override;
    // The upload popup's cancel and its progress question.
    void fileTransferPopupControllerDidCancelByUser() override;
    QVariantMap transferFileInfo() override;

    // ---- the pointer engine ----
    void screenManagerActivatedVirtualScreen(KMSScreenManager*, const KMSVirtualScreen& screen) override;
    void screenManagerDeactivatedVirtualScreen(KMSScreenManager*, const KMSVirtualScreen& screen) override;
    void screenManagerMouseDidMoveInVirtualScreenPosition(KMSScreenManager*, const KMSVirtualScreen&,
                                                          QPointF position) override;
    void screenManagerLeftMouseButtonDownInVirtualScreenPosition(KMSScreenManager*, const KMSVirtualScreen&,
                                                                 QPointF position) override;
    void screenManagerLeftMouseButtonUpInVirtualScreenPosition(KMSScreenManager*, const KMSVirtualScreen&,
                                                               QPointF position) override;
    void screenManagerRightMouseButtonDownInVirtualScreenPosition(KMSScreenManager*, const KMSVirtualScreen&,
                                                                  QPointF) override;
    void screenManagerRightMouseButtonUpInVirtualScreenPosition(KMSScreenManager*, const KMSVirtualScreen&,
                                                                QPointF) override;
    void screenManagerOtherMouseButtonDownInVirtualScreenPosition(KMSScreenManager*, const KMSVirtualScreen&,
                                                                  QPointF) override;
    void screenManagerOtherMouseButtonUpInVirtualScreenPosition(KMSScreenManager*, const KMSVirtualScreen&,
                                                                QPointF) override;
    void screenManagerMouseScrollUpInVirtualScreenPosition(KMSScreenManager*, const KMSVirtualScreen&,
                                                           QPointF position) override;
    void screenManagerMouseScrollDownInVirtualScreenPosition(KMSScreenManager*, const KMSVirtualScreen&,
                                                             QPointF position) override;
    void screenManagerKeyDownInVirtualScreenScanCode(KMSScreenManager*, const KMSVirtualScreen*,
                                                     qint32 scanCode) override;
    void screenManagerKeyUpInVirtualScreenScanCode(KMSScreenManager*, const KMSVirtualScreen*,
                                                   qint32 scanCode) override;
    void screenManagerDesktopShortCutInVirtualScreen(KMSScreenManager*, int keyCode,
                                                     quint32 modifier) override;
    bool screenManagerShouldFollowDesktopDrag(KMSScreenManager*, const KMSVirtualScreen& screen,
                                              QPointF location) override;

    // The raw keyboard while the mode is on: the modifiers while the pointer is on the phone, and
    // Caps Lock once the keyboard-lock state has gone (the engine's own key path sends the other
    // keys).
    void hidListenerKeyDownForKeyWithScanCode(HIDListener*, int scanCode) override;
    void hidListenerKeyUpForKeyWithScanCode(HIDListener*, int scanCode) override;

    void childOperatorDidStart(MTOperator* child) override;
    void childOperatorDidStopWithError(MTOperator* child, const OptionalError& error) override;

protected:
    void exeStart() override;
    void exeStop() override;

private:
    bool mayForwardKey(qint32 scanCode) const;
    // While the mode is on: Caps Lock once the keyboard-lock state went, the modifiers while the
    // pointer is on the phone.
    bool rawKeyGoesToPhone(qint32 scanCode) const;
    // Sends the ups of the raw keyboard's keys still down on the phone.
    void releaseRawKeysOnPhone();
    // The pointer over the phone window ("KMSSendMouseMove", "MOUSE_LEFT_DOWN", "MOVE_FILE_DRAG",
    // "MOVE_FILE_DROP", "KMSMouseEventTypeScroll...": ratios of the phone's screen) as phone
    // pixels on the channel.
    void observePhoneWindowPointer();
    void sendPhoneWindowPointer(const QVariantMap& userInfo, void (KMSCommunicator::*send)(quint32, quint32));
    // Sets the destination, works out folder mode and starts the set (or releases it).
    void startTransferFileWhenDroped(const QString& folder);
    // The capture folder, made first when only it is missing.
    QString captureFolderForDownload() const;
    // Refuses the phone's set before it starts, telling the user why.
    void refuseDownload(const Error& error);
    void startDownloader();  // starts `downloader_` with its intake tied to the file connection
    void fileTransferChildDidStop(MTOperator* child, const OptionalError& error);
    void releaseTransferLater(std::shared_ptr<MTOperator> op);
    void startDraggingFile();
    void leftMouseUpInPCScreen(const QString& folder);
    void cancelDownloader();
    void desktopDragDidEndOnPhone(const QStringList& files, QPointF position);
    void simulateEscKeyUpToCancelDrag();
    void postSendMeNextFileMessageWhenDragDrop();

    std::shared_ptr<MCConnectionRecord> connectionInfo_;
    KMSControllerServices ownServices_;
    KMSControllerServices* services_;
    KMSControllerConfig config_;
    std::shared_ptr<KMSCommunicator> kmsCommunicator_;
    std::shared_ptr<KMSScreenManager> screenManager_;
    double mouseSpeed_ = 1.5;
    bool shouldSendClipboard_ = false;
    bool isSentKeyboardState_ = false;
    // The raw keyboard's keys sent down and not yet up.
    QSet<qint32> rawKeysDownOnPhone_;
    bool isTerminate_ = false;
    bool kmsSupportSelectionPopup_ = false;
    quint64 currentUploadTransferId_ = 1;
    // The phone display's size in pixels, as the channel last reported it.
    QSize displaySize_;
    NotificationObserverSet observers_;

    // ---- file transfer ----
    void startUploaderWhenTheFileConnectionIsUp();
    std::shared_ptr<KMSFileSetUploader> uploader_;
    TLFileUploadPopup* uploadPopup_ = nullptr;  // told the upload's end, then forgotten
    std::shared_ptr<KMSFileSetDownloader> downloader_;
    // What each offer put before the phone, by transfer id: the only paths it may ask for.
    QHash<qint64, QSet<QString>> offeredUploads_;
    bool draggedFileShare_ = false;
    int fileTransferState_ = 0;
    bool isStartedDragView_ = false;
    bool desktopFileDrag_ = false;  // another application's drag is on the phone
    QString dropFolder_;
    int dragFileCount_ = 0;
    bool isTransferFolder_ = false;
    QStringList filesDownloadInTransferFolder_;  // relative to the destination, one per file
};
