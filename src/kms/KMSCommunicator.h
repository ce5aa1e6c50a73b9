// The keyboard/mouse channel to the phone. It owns the main TCP connection (phone port 30830),
// the file connection (30831), on Wi-Fi a UDP socket for pointer messages (30829) and the
// key-exchange handler in the client role. It completes its start on USB when the main connection
// is up and the phone has confirmed; on Wi-Fi when both connections are up and the key exchange
// has finished, whichever comes last. It sends a heartbeat every second once started, unwraps
// encrypted messages, reassembles the segment streams and dispatches what the phone sends to its
// delegate or as notifications (`notificationPosted`).
//
// Bounds the channel keeps: the connects and the whole setting up are bounded; on Wi-Fi a phone
// that sends nothing at all (not even its heartbeat) for `silenceTimeoutMs` stops the channel with
// an error, so a half-open connection is noticed and the owner decides what follows.
//
// Threads: everything runs on the main thread. The file connection's callbacks may come from its
// own thread; each one (its start, every message, every write completion) is queued to the main
// thread before it touches any state, so the dispatch, the queues and the senders are touched by
// the main thread alone and no lock is held while a delegate runs. The sending operations and
// the slots are main-thread calls.
#pragma once

#include <QUdpSocket>
#include <deque>

#include "foundation/MTFifoQueue.h"
#include "foundation/MTOperator.h"
#include "foundation/NotificationCenter.h"
#include "keyexchange/SecurityHandler.h"
#include "kms/KMSDataCommonMessage.h"
#include "kms/KMSFileSocketOperator.h"
#include "kms/KMSMessages.h"
#include "kms/KMSServices.h"
#include "kms/KMSTcpSocketOperator.h"
#include "kms/MTBufferSender.h"

class ScreenLockMonitor;

inline const QString KMSCommunicatorErrorDomain = QStringLiteral("KMSCommunicatorErrorDomain");
enum KMSCommunicatorErrorCode : int {
    KMSCommunicatorErrorPhoneSilent = 1,
};

// Write tags of the protocol; the communicator adds a generation above the low byte so that a
// completion of a replaced sender or an earlier start is never taken for a current one.
enum KMSWriteTag : qint64 {
    KMSWriteTagNone = 0,
    KMSWriteTagRequest = 10,
    KMSWriteTagResponse = 11,
    KMSWriteTagClipboard = 12,
    KMSWriteTagFile = 13,
    KMSWriteTagMouse = 14,
};

// Ports, periods and bounds; the defaults are the protocol's. Tests change them.
struct KMSCommunicatorConfig {
    quint16 mainPort = 30830;
    quint16 filePort = 30831;
    quint16 udpPort = 30829;
    QString hostOverride;  // empty: the connection record's address
    int heartbeatIntervalMs = 1000;
    int connectTimeoutMs = 10000;
    int setupTimeoutMs = 30000;
    int silenceTimeoutMs = 15000;                    // Wi-Fi only; 0: off
    KMSFileSocketOperatorFactory fileSocketFactory;  // null: the real one, on its own thread
};

class KMSCommunicator : public MTOperator,
                        public KMSTcpSocketOperatorDelegate,
                        public KMSFileSocketOperatorDelegate,
                        public MTBufferSenderDelegate,
                        public MTBufferReceiverDelegate {
    Q_OBJECT
public:
    static constexpr int kMaxMouseInFlight = 3;
    static constexpr int kMaxWrappedPlaintext = 1450;
    static constexpr int kFileDataMessageBytes = 1024;  // the phone's data message size
    static constexpr int kMaxWrappedOverhead = 64;      // a record's header and MAC, rounded up
    // Clipboard pieces written in one turn of the loop at most: a pointer move waits behind no
    // more than these (4 KiB), and the pieces do not pay a turn each.
    static constexpr int kClipboardPiecesPerTurn = 8;

    KMSCommunicator(std::shared_ptr<MCConnectionRecord> connectionInfo, KMSServices services = {},
                    KMSCommunicatorConfig config = {});
    ~KMSCommunicator() override;
    QString className() const override { return QStringLiteral("KMSCommunicator"); }

    void setDelegate(KMSCommunicatorDelegate* delegate) { services_.delegate = delegate; }
    KMSCommunicatorDelegate* delegate() const { return services_.delegate; }
    SecurityHandler& securityHandler() { return securityHandler_; }
    bool isSupportTransferFolder() const { return isSupportTransferFolder_; }
    void setIsSupportTransferFolder(bool on) { isSupportTransferFolder_ = on; }
    static bool isSupportTransferFolderKMS(const KMSFeatureListResponseMessage& response);
    bool isWifi() const;
    QString hostName() const;

    // ---- for tests and diagnostics ----
    KMSTcpSocketOperator* mainSocketOperator() const { return mainSocket_.get(); }
    KMSFileSocketOperator* fileSocketOperator() const { return fileSocket_.get(); }
    int mouseInFlightCount() const { return mouseInFlight_; }
    quint64 mouseQueueCount() const { return mouseQueue_ ? mouseQueue_->count() : 0; }
    quint32 nextRequestId() const { return requestId_; }
    // Where the last protected message on the main connection spent its time before it left:
    // when it had been wrapped and when its write returned (steady clock, ns).
    struct SendStamps {
        qint64 wrappedNs = 0;
        qint64 writtenNs = 0;
    };
    const SendStamps& lastProtectedSendStamps() const { return sendStamps_; }

    // ---- posting ----
    // Drops the message unless started; `securely` wraps it on Wi-Fi. False when dropped.
    bool postMessage(const KMSMessage& message, bool securely = false, qint64 tag = KMSWriteTagNone);
    bool postFileTransferMessage(const KMSMessage& message, bool securely, qint64 tag);
    // Plain, on the main connection, whether or not the channel has started (hello, ack, confirm).
    bool postMessageAnyway(const KMSMessage& message);
    // A piece of the clipboard text, wrapped on Wi-Fi, handed to the kernel at once when it can be.
    bool postClipboardPiece(const KMSClipboardBufferMessage& piece, qint64 tag);
    bool postUdpMessage(const KMSMessage& message, qint64 tag = KMSWriteTagNone);
    // The wrapped form, or null when the handler refuses it (no key yet, too long).
    std::shared_ptr<KMSEncryptedMessage> encryptMessage(const KMSMessage& message);

    // ---- pointer (phone pixels) ----
    void sendMouseMessageWithTypeXY(const QString& eventType, quint32 x, quint32 y);
    void sendMouseMoveToXY(quint32 x, quint32 y) { sendMouseMessageWithTypeXY(KMSMouseEventTypeMove, x, y); }
    void sendMouseMoveWithFileToXY(quint32 x, quint32 y) {
        sendMouseMessageWithTypeXY(KMSMouseEventTypeMoveFileDrag, x, y);
    }
    void sendMouseLeftUpWithFileInXY(quint32 x, quint32 y) {
        sendMouseMessageWithTypeXY(KMSMouseEventTypeFileDrop, x, y);
    }
    void sendMouseLeftDownInXY(quint32 x, quint32 y) {
        sendMouseMessageWithTypeXY(KMSMouseEventTypeLeftDown, x, y);
    }
    void sendMouseLeftUpInXY(quint32 x, quint32 y) {
        sendMouseMessageWithTypeXY(KMSMouseEventTypeLeftUp, x, y);
    }
    void sendMouseRightDownInXY(quint32 x, quint32 y) {
        sendMouseMessageWithTypeXY(KMSMouseEventTypeRightDown, x, y);
    }
    void sendMouseRightUpInXY(quint32 x, quint32 y) {
        sendMouseMessageWithTypeXY(KMSMouseEventTypeRightUp, x, y);
    }
    void sendMouseScrollUpInXY(quint32 x, quint32 y) {
        sendMouseMessageWithTypeXY(KMSMouseEventTypeScrollUp, x, y);
    }
    void sendMouseScrollDownInXY(quint32 x, quint32 y) {
        sendMouseMessageWithTypeXY(KMSMouseEventTypeScrollDown, x, y);
    }
    void sendMouseScrollLeftInXY(quint32 x, quint32 y) {
        sendMouseMessageWithTypeXY(KMSMouseEventTypeScrollLeft, x, y);
    }
    void sendMouseScrollRightInXY(quint32 x, quint32 y) {
        sendMouseMessageWithTypeXY(KMSMouseEventTypeScrollRight, x, y);
    }
    void sendPendingMouseMessages();

    // ---- keys and focus ----
    void sendKeyboardWithActionEncodeKeyCode(const QString& action, const QString& encode, quint32 keyCode);
    void sendKeyboardDownWithScancode(qint64 scanCode);
    void sendKeyboardUpWithScancode(qint64 scanCode);
    void sendKeyUpMessageWithScanCode(qint32 scanCode) { sendKeyboardUpWithScancode(scanCode); }
    void sendMouseRightDown();
    void sendMouseRightUp();
    void sendMouseMiddleDown();
    void sendMouseMiddleUp();
    void sendLockEventToDevice();
    void sendFocusIn();
    void sendFocusOut();

    // ---- data-common and clipboard ----
    void sendDataCommonRequestMessage(std::shared_ptr<KMSDataCommonMessage> message);
    void sendDataCommonResponseMessage(std::shared_ptr<KMSDataCommonMessage> message);
    void requestTerminalInfo();
    void requestFeatureList();
    void enableScreenManager(bool on);
    void postKeyboardStateMessageNumLockScrollLock(bool capsLock, bool numLock, bool scrollLock);
    void sendClipboardWithText(const QString& text);

    // ---- file transfer ----
    // The file messages of an upload, on the file connection; false when the message could not be
    // posted (the channel or its file connection is not up), so that the upload ends with an error.
    bool sendWillStartFileTransfer(const KMSFileInfo& info);
    // Any length: sent as data messages of `kFileDataMessageBytes`, in one write with one
    // completion.
    bool sendFileData(const QByteArray& data);
    bool sendDidEndFileTransfer(const KMSFileInfo& info);
    bool sendDidFailFileTransfer();
    void sendDidCancelFileTransfer();
    void sendFileTransmissionSendCanceledMessage();
    void replyFileTransferRequestWithIdShouldProceed(qint64 transferId, bool proceed);
    void sendDragDropFileTransferNotificationWithIdShouldProceed(qint64 transferId, bool proceed);
    void sendFileTransferRequestErrorWithIdFileOperationDdIDErrorCode(qint64 transferId, qint64 fileOperation,
                                                                      qint64 ddID, qint64 errorCode);
    void sendFileTransferRequestWithIdKmsFileInfosFileOperationDdIDErrorCode(qint64 transferId,
                                                                             const KMSFileInfoList& infos,
                                                                             qint64 fileOperation,
                                                                             qint64 ddID, qint64 errorCode);
    void sendFileTransferRequestWithIdKmsFileInfosKmsEmptyFoldersFileOperationDdIDErrorCode(
        qint64 transferId, const KMSFileInfoList& infos, const KMSFileInfoList& emptyFolders,
        qint64 fileOperation, qint64 ddID, qint64 errorCode);
    void cancelOneFileNotificationFileName(qint64 transferId, const QString& fileName);
    void cancelAllFilesNotification(qint64 transferId);
    void sendMeNextFileNotificationFileName(qint64 transferId, const QString& path);
    static KMSFileInfoList getDefaultKMSFileInfos(bool empty);

    // ---- delegates of the children ----
    void kmsTcpSocketOperatorDidReadMessage(KMSTcpSocketOperator*,
                                            const std::shared_ptr<KMSMessage>&) override;
    void kmsTcpSocketOperatorDidWriteMessageWithTag(KMSTcpSocketOperator*, qint64 tag) override;
    void kmsFileSocketOperatorDidReadMessage(KMSFileSocketOperator*,
                                             const std::shared_ptr<KMSMessage>&) override;
    void kmsFileSocketOperatorDidWriteMessageWithTag(KMSFileSocketOperator*, qint64 tag) override;
    void bufferSenderShouldSendData(MTBufferSender* sender, const QByteArray& piece) override;
    void bufferSenderDidFinish(MTBufferSender* sender) override;
    void bufferReceiverFinsihed(MTBufferReceiver* receiver) override;
    void bufferReceiverOverflowed(MTBufferReceiver* receiver) override;
    void bufferReceiverUnderflowed(MTBufferReceiver* receiver) override;
    void childOperatorDidStart(MTOperator* child) override;

    // The dispatch of one received message (main thread).
    void didReadMessage(const std::shared_ptr<KMSMessage>& message);

public slots:
    // Notifications the channel observes, one slot each.
    void sendPTLKeyDownWithScanCode(qint64 scanCode) {
        sendKeyboardDownWithScancode(scanCode);
    }  // "PTL_SEND_KEY_DOWN_WITH_SCANCODE"
    void sendPTLKeyUpWithScanCode(qint64 scanCode) {
        sendKeyboardUpWithScancode(scanCode);
    }  // "PTL_SEND_KEY_UP_WITH_SCANCODE"
    // "PTL_SEND_KEY_UP": the event's key already mapped to the phone's scan code; only the mode
    // hot keys act ("PTL_SEND_KEY_DOWN" sends nothing and has no slot).
    void sendPTLKeyUpOnKMS(qint64 scanCode, bool isModifier);
    void focusOutVirtual() { sendFocusOut(); }  // "FOCUS_OUT_VIRTUAL"
    void screenIsLocked();                      // the desktop's screen-locked notification
    void macLockingFound();                     // "MAC_LOCKING_FOUND"
    void sendDummyEventForResume();             // "sendDummyEventForResume"

signals:
    // Named notifications the channel posts: "Start_UIBC_Again", "Start_Vyn_Buffer" ("desktopMode"),
    // "GETKMSFileListShare" ("kmsFileList": the message's dictionary), "UpdateMouseCursor"
    // ("cursorType", "nightMode"), "ENABLE_PTL", "ENABLE_KMS".
    void notificationPosted(const QString& name, const QVariantMap& userInfo);

protected:
    void exeStart() override;
    void exeStop() override;

private:
    struct Stream {
        bool isResponse = false;
        std::deque<std::shared_ptr<KMSDataCommonMessage>> queue;
        std::shared_ptr<MTInMemoryBufferSender> sender;
        qint64 generation = 0;
    };

    // The notifications of the key paths and the desktop's screen lock, observed while started
    // or starting.
    void observeKeyNotifications();
    void checkAndSetToStart();
    void sendKeyExchangeHello();
    void handleKeyExchange(const KMSSecurityKeyExchangeMessage& message);
    void heartbeatTick();
    void noteActivity();
    void dispatch(const std::shared_ptr<KMSMessage>& message, int depth);
    void openReassembly(std::shared_ptr<MTInMemoryBufferReceiver>& slot, quint64 length);
    void appendReassembly(const std::shared_ptr<MTInMemoryBufferReceiver>& slot, const QByteArray& bytes);
    void closeReassembly(std::shared_ptr<MTInMemoryBufferReceiver>& slot);
    void didReadCommonRequest(const std::shared_ptr<KMSDataCommonMessage>& message);
    void didReadCommonResponse(const std::shared_ptr<KMSDataCommonMessage>& message);
    std::shared_ptr<KMSDataCommonMessage> decodeCommonText(const QByteArray& text, bool dropFeatureList);
    // Writes on the main connection: untagged messages during the call where they can be.
    bool postOnMainConnection(const KMSMessage& message, qint64 tag);
    void handleWriteTag(qint64 tag);
    // Sends clipboard pieces while each is written at once, at most a turn's worth (main thread).
    void continueClipboard();
    void enqueue(Stream& stream, std::shared_ptr<KMSDataCommonMessage> message);
    void startNext(Stream& stream);
    void finishStreamMessage(Stream& stream);
    Stream* streamOf(MTBufferSender* sender);
    void releaseLater(std::shared_ptr<MTOperator> op);
    void sendMouseButtonAsKey(const char* settingKey, bool down);
    qint64 taggedWith(qint64 base, qint64 generation) const { return base | (generation << 8); }
    MCSystemInfo& systemInfo() const;
    void post(const QString& name, const QVariantMap& userInfo = {});

    std::shared_ptr<MCConnectionRecord> connectionInfo_;
    KMSServices services_;
    KMSCommunicatorConfig config_;
    SecurityHandler securityHandler_;
    std::shared_ptr<KMSTcpSocketOperator> mainSocket_;
    std::shared_ptr<KMSFileSocketOperator> fileSocket_;
    std::unique_ptr<QUdpSocket> udpSocket_;
    QTimer heartbeatTimer_;
    QTimer silenceTimer_;
    bool confirmConnected_ = false;
    bool isSupportTransferFolder_ = false;

    std::shared_ptr<MTInMemoryBufferReceiver> requestReassembly_;
    std::shared_ptr<MTInMemoryBufferReceiver> responseReassembly_;
    std::shared_ptr<MTInMemoryBufferReceiver> clipboardReassembly_;

    std::unique_ptr<MTFifoQueue<KMSMouseMessage>> mouseQueue_;
    int mouseInFlight_ = 0;
    Stream requestStream_;
    Stream responseStream_;
    std::shared_ptr<MTInMemoryBufferSender> clipboardSender_;
    qint64 clipboardGeneration_ = 0;
    bool clipboardTurn_ = false;          // continueClipboard is running
    bool clipboardPieceWritten_ = false;  // the piece it posted last has been written
    qint64 senderGeneration_ = 0;         // numbers every sender, so a replaced one is told apart
    qint64 startGeneration_ = 0;
    NotificationObserverSet keyObservers_;
    std::unique_ptr<ScreenLockMonitor> screenLock_;
    quint32 requestId_ = 1;
    SendStamps sendStamps_;
    std::unique_ptr<MCSystemInfo> ownSystemInfo_;
};
