// The device event channel of one screen-sharing session. It listens for the
// phone's connections, sends the connect request to the phone's port 7246,
// learns from the reply where to post, keeps the phone's side alive with an
// alive check every 8.9 s, posts the session's commands (keys and wheel through
// their own queues), and hands what the phone sends to its delegate, the
// screen-sharing controller.
//
// Addresses come from the connection record: the connect request goes to
// `connectionInfoForPort(7246)` (over USB the forward the main channel set up),
// messages to `connectionInfoForPort(<the reply's port>)`. The listener binds
// 127.0.0.1 over USB (where the daemon delivers the phone's 38001) or the desktop's
// own address on Wi-Fi, never every interface, and serves only the phone's
// address, with a bounded number of receivers at once.
//
// Notifications the channel posts come out of `notificationPosted`; those it
// observes are public slots of the same names.
//
// Threads: main thread only. The alive check is a main-thread timer. The forwards are asked for
// on the forwards' workers (ForwardWaiter) and their answers come back to the main thread.
#pragma once

#include <QSizeF>
#include <QTcpServer>
#include <deque>
#include <functional>
#include <memory>

#include "deviceevents/IDCEventQueue.h"
#include "deviceevents/IDCServices.h"
#include "deviceevents/IDCShareMessages.h"
#include "deviceevents/IDCTransport.h"
#include "foundation/ForwardWaiter.h"

class IDCLoomWireConnectMessage;

// Periods, ports and limits; the defaults are the protocol's. Tests change them.
struct IDCCommunicatorConfig {
    int listenPort = 38001;  // 0: any free port (the connect request carries the real one)
    int phonePort = 7246;
    int aliveIntervalMs = 8900;
    int maxReceivers = 16;
    IDCTimeouts timeouts;
    int disconnectRetryMs = 100;  // pause before the graceful stop sends its disconnect again
};

// The alive check's clock: a main-thread timer by default; tests inject their own.
class IDCAliveTimer {
public:
    virtual ~IDCAliveTimer() = default;
    virtual void start(int intervalMs, std::function<void()> tick) = 0;
    virtual void stop() = 0;
};

inline constexpr int kIDCMaxDragItems = 1000;
inline constexpr int kIDCSingleListLimit = 100;
// Bounds of a file list split over several messages, which is kept until its announced count is
// reached. The count is the phone's word and a part may carry no named entry at all, so without
// bounds a list would grow without end. A transfer holds at most a thousand items, and a folder's
// files are listed one by one: ten thousand entries leave room for folders of ten files an item.
// The phone splits lists at a hundred entries a part, so such a list takes a hundred parts; twice
// that allows smaller parts and keeps the raw text held under 13 MiB (a part is at most one
// 64 KiB body). A list that would pass either bound is dropped until the next announcement.
inline constexpr int kIDCMaxSplitListEntries = 10000;
inline constexpr int kIDCMaxSplitListParts = 200;

class IDCCommunicator : public MTOperator,
                        public IDCRequestorDelegate,
                        public IDCEventSenderDelegate,
                        public IDCReceiverDelegate {
    Q_OBJECT
public:
    IDCCommunicator(std::shared_ptr<MCConnectionRecord> connectionInfo, IDCServices services,
                    IDCCommunicatorConfig config = {}, CryptoppUtil* crypto = nullptr);
    ~IDCCommunicator() override;

    QString className() const override { return QStringLiteral("IDCCommunicator"); }

    void setDelegate(IDCCommunicatorDelegate* delegate) { services_.delegate = delegate; }
    IDCCommunicatorDelegate* delegate() const { return services_.delegate; }
    void setAliveTimer(std::unique_ptr<IDCAliveTimer> timer);

    // ---- state ----
    QSizeF resolution() const { return resolution_; }
    quint16 serverPort() const { return server_ ? server_->serverPort() : 0; }
    QString postingHost() const { return postingHost_; }
    int postingPort() const { return postingPort_; }
    bool isPosting() const { return isPosting_; }
    std::size_t postingQueueCount() const { return postingQueue_.size(); }
    int receiverCount() const;
    bool isEnableKeyEvent() const { return isEnableKeyEvent_; }
    void setIsEnableKeyEvent(bool on) { isEnableKeyEvent_ = on; }
    bool isDeviceSupportTransferFolder() const { return isDeviceSupportTransferFolder_; }
    bool isAcceptCallByPC() const { return isAcceptCallByPC_; }
    int numberFiles() const { return numberFiles_; }
    void setNumberFiles(int n) { numberFiles_ = n; }
    bool isDowloadWithdDragDrop() const { return isDowloadWithdDragDrop_; }
    IDCAsyncSingleEventQueue* keyboardQueue() const { return keyboardQueue_.get(); }
    IDCAsyncConstantSizeEventQueue* wheelQueue() const { return wheelQueue_.get(); }

    // ---- posting ----
    void postMessage(const std::shared_ptr<IDCMessage>& message);
    void postMessageInHighPriority(const std::shared_ptr<IDCMessage>& message);
    void postQueuedMessageIfAvailable();
    void postAliveCheckMessage();
    std::shared_ptr<IDCLoomWireConnectMessage> connectMessage() const;

    // ---- received messages ----
    void didReadMessage(const std::shared_ptr<IDCMessage>& message);
    void handleUrlLink(const QString& url);
    QString getRootFilePath(const QString& text) const;
    QStringList getListOfFullPathFiles(const QString& text) const;
    static QString getStringFromListFullPath(const QStringList& list);

    // ---- commands ----
    void sendScreenShareMessage();
    void sendStateChange(const QString& state);
    void deviceScreenOn();
    void sendIDCServerListenEvent();
    void sendKeyDown(int scanCode);
    void sendKeyUp(int scanCode);
    void requestActionShowHideQuickPanel();
    void sendWheelEventXY(const QString& wheelType, int x, int y);
    void sendLockKeyStateMessageWithNumLockCapsLockScrollLock(const QString& num, const QString& caps,
                                                              const QString& scroll);
    void sendRemoveBlackScreenRequest(const QString& param);
    void sendResumeRequest();
    void sendPauseResponse();
    void sendIDCToOpenApp(const QString& appName);
    void checkDeviceSupportTransferFolder();
    void sendFileShareWithIDCFileInfos(const QList<IDCFileInfo>& infos);
    void sendFileShareFinishMessageWithInfo(const QString& info);
    void sendFileShareStopMessage();
    void sendDragDropMessage();
    void sendOpenFileTransferBrowserActionMessage();
    void sendOpenFileTransferHistoryMessage();
    void sendIDCMobileHotspot(const std::shared_ptr<IDCMessage>& message);
    void idcToAnswerOrRejectCall(const QString& action);
    void checkSupportCallForward();
    void idcCallForwardStartToDeviceWithSinkIPAndSourceIPAndSRTPKeyAndCodec(const QString& sinkIP,
                                                                            const QString& sourceIP,
                                                                            const QString& srtpKey,
                                                                            const QString& codec);
    void sendIDCCallForwardStop();
    void sendIDCRejectCallWithMessageToNumber(const QString& text, const QString& number);
    void sendDeviceCallAppEvent(const QString& name);
    void sendDeviceLauncheAppEventWithTypeParam(const QString& type, const QString& param);
    void sendClipboardWithText(const QString& text);
    void sendDisconnect();

    // ---- delegates of the children ----
    void idcRequestorDidReceiveResponse(IDCRequestor* requestor,
                                        const std::shared_ptr<IDCMessage>& reply) override;
    void idcEventSenderDidFinish(IDCEventSender* sender) override;
    void idcReceiverDidReceiveMessage(IDCReceiver*, const std::shared_ptr<IDCMessage>& message) override;
    void childOperatorDidStopWithError(MTOperator* child, const OptionalError& error) override;

public slots:
    // Notifications the channel observes, one message each.
    void screenCaptureEnd() { sendScreenCaptureEnd(); }
    void sendDragPullMessage();
    void sendDragEnterMessage();
    void sendClipboardRequestMessage();
    void sendMouseMiddleButtonDown();
    void sendMouseMiddleButtonUp();
    void sendDeviceRotateEventMessage(int degree);
    void postRequestUrl();
    void sendScreenCaptureEnd();
    // "GETKMSFileListShare": the "Info" text of a file list relayed by the keyboard/mouse channel.
    // Posted on that channel's thread: connect it queued, so the list is handled on the main thread.
    void handleKMSFileListShare(const QString& info);

signals:
    // Named notifications the channel posts: "Start_Vyn_Buffer", "PTLChangeToSourceWorkingNotification",
    // "ALREADY_FILE_TRANSFERRING_POPUP", "DRAGSTART", "TLPTLDropDestinationDecided".
    void notificationPosted(const QString& name, const QVariantMap& userInfo);
    // The phone's screen size changed (the "resolution" key).
    void resolutionChanged(const QSizeF& resolution);

protected:
    void exeStart() override;
    void exeStop() override;
    void exeGraceStop() override;

private:
    // The listener and the connect request, once the phone's port can be reached at `phone`.
    void startWithPhoneAt(const ServiceInfo& phone);
    void processConnectMessage(const IDCLoomWireConnectMessage& reply);
    // The phone's port for our messages is reachable at `posting`: the queues start.
    void startPostingTo(const ServiceInfo& posting, const QString& encryptKey);
    void onNewConnection();
    // A sender or requestor to the phone at host:port, reporting to this channel; not yet started.
    template <class Outgoing>
    std::shared_ptr<Outgoing> makeOutgoing(std::shared_ptr<IDCMessage> message, const QString& host, int port,
                                           const QString& encryptKey);
    bool isPhoneAddress(const QHostAddress& peer) const;
    void forcePost(const std::shared_ptr<IDCMessage>& message);
    void sendDisconnectNow();
    void resetBookkeeping();
    // Whether one more part of `entries` entries keeps a split list within its bounds; when not,
    // the list is dropped and its later parts ignored.
    bool splitListTakesPart(qsizetype entries);
    void handleFileList(const IDCFileListShareMessage& message);
    void deliverFileList(const QList<IDCFileInfo>& infos);
    void postDropDestination();
    void handleDragStart(const std::shared_ptr<IDCMessage>& message);
    QString phoneFileServerPrefix() const;
    QVariant defaultsValue(const QString& key) const;
    MCSystemInfo& systemInfo() const;
    IDCCodecContext codecContext() const;

    std::shared_ptr<MCConnectionRecord> connectionInfo_;
    IDCServices services_;
    IDCCommunicatorConfig config_;
    CryptoppUtil* crypto_;
    std::unique_ptr<MCSystemInfo> builtInSystemInfo_;
    std::unique_ptr<MCUserDefaults> builtInDefaults_;
    std::unique_ptr<IDCAliveTimer> aliveTimer_;
    ForwardWaiter* forward_;  // child: the forward of config_.phonePort (and 38001 over USB)
    // The forward of the port the phone's connect reply names for our messages.
    std::unique_ptr<ForwardWaiter> postingForward_;

    QTcpServer* server_ = nullptr;
    QString postingHost_;
    int postingPort_ = 0;
    QString encryptKey_;
    std::deque<std::shared_ptr<IDCMessage>> postingQueue_;
    bool isPosting_ = false;
    QSizeF resolution_;
    const MTOperator* connectRequestor_ = nullptr;
    const MTOperator* disconnectSender_ = nullptr;
    std::shared_ptr<IDCAsyncSingleEventQueue> keyboardQueue_;
    std::shared_ptr<IDCAsyncConstantSizeEventQueue> wheelQueue_;
    MTDeferredCall stopCall_;
    MTDeferredCall disconnectRetry_;
    bool disconnectSentOnce_ = false;
    bool disconnectDelivered_ = false;

    bool isEnableKeyEvent_ = true;
    bool isDeviceSupportTransferFolder_ = false;
    bool isAcceptCallByPC_ = false;
    bool observingScreenCaptureEnd_ = true;

    // File-list bookkeeping.
    int numberFiles_ = 0;
    int tempCount_ = 0;
    QStringList listFullPath_;
    QList<IDCFileInfo> allFileInfo_;
    bool isReadFirst_ = false;
    bool isDirectoryTransfer_ = false;
    bool isReceiveAllFiles_ = false;
    bool isDowloadWithdDragDrop_ = false;
    bool dragStarted_ = false;
    QString deviceRootPath_;
};
