// The main channel: one TCP connection to the phone's port 15000 carrying
// framed JSON messages. It pairs (elliptic-curve agreement, proofs, pass key),
// switches to AES-256-CBC payloads, exchanges terminal information, keeps the
// link alive with a heartbeat and a watchdog, and dispatches what the phone
// sends to the main controller and the other services.
//
// Threads: everything runs on the main thread: socket signals, timers, the
// dispatch and the requests. A request posted from another thread is handed
// to the main thread first, so frames leave in sid order. The forward of the
// phone's port is asked for on the forwards' workers (ForwardWaiter), and asked
// for again while it cannot be opened; the socket connects once it is there.
#pragma once

#include <QHash>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "foundation/ForwardWaiter.h"
#include "foundation/MTDeferredCall.h"
#include "foundation/MTOperator.h"
#include "foundation/PhoneUrl.h"
#include "mainchannel/MCFrameCodec.h"
#include "mainchannel/MCServices.h"

class CryptoppUtil;
class MCMessage;
class MCMessageClipboardData;
class MCListAppNotificationMessage;
class MCListNotificationMessage;
class MCAuthenticationResponseMessageFirstSEQ;
class MCAuthenticationResponseMessageSecondSEQ;
class MCThirdAuthenResponse;
class MCTerminalInfoResponseMessage;
class MCDisplayChangedNotificationMessage;
class MCInstanceHotspotStatus;
class MCCallStateMessage;
class MCVideoInfoMessage;
class MCVideoDashboardShareMessage;
class MCPhoneFetcher;
class MCHttpPhoneFetcher;

inline const QString MCWillDisconnectErrorDomain = QStringLiteral("MCCommunicator willDisconnectWithError");
inline const QString MCDisconnectedErrorDomain = QStringLiteral("Disconnected");
inline constexpr int MCDisconnectedErrorCode = 601;
// Failures this implementation adds: a frame above the size bound and pairing that never completes.
inline const QString MCCommunicatorErrorDomain = QStringLiteral("MCCommunicator");
enum MCCommunicatorErrorCode : int {
    MCCommunicatorErrorFrameTooLarge = 1,
    MCCommunicatorErrorPairingTimedOut = 2,
};

// Periods, counts and limits; the defaults are the protocol's. Tests shorten them.
struct MCCommunicatorConfig {
    int phonePort = 15000;
    int heartbeatIntervalMs = 5000;
    int watchdogTickMs = 100;
    int watchdogLimit = 2000;  // ticks without a heartbeat answer before "Disconnected" 601
    int reconnectDelayMs = 1000;
    int didStartDelayMs = 1000;
    int listAppDelayMs = 500;
    int mediaShareDelayMs = 500;
    int pairingTimeoutMs = 120000;  // connect to completed pairing, the pass-key answer included
    quint32 maxFrameLength = kMCMaxFrameLength;
    // What is read from the phone's HTTP server at most. A list line is about a hundred bytes,
    // so 1 MiB holds some ten thousand apps; icons are small images of a few KiB, so 64 MiB
    // holds a thousand icons of 64 KiB; one added app's icon gets the same 1 MiB as the list.
    qint64 appListMaxBytes = qint64(1) << 20;
    qint64 iconDataMaxBytes = qint64(64) << 20;
    qint64 appIconMaxBytes = qint64(1) << 20;
};

// Clipboard limits, in UTF-8 bytes.
inline constexpr qsizetype kMCClipboardHardLimit = 1048576;
inline constexpr qsizetype kMCClipboardSoftLimit = 133120;
inline constexpr int kMCClipboardMaxFiles = 1000;
inline constexpr int kMCClipboardMaxNameLength = 100;

class MCCommunicator : public MTOperator {
    Q_OBJECT
public:
    // The record is owned by the channel; services are not.
    MCCommunicator(std::shared_ptr<MCConnectionRecord> connectionInfo, MCServices services,
                   MCCommunicatorConfig config = {}, CryptoppUtil* crypto = nullptr);
    ~MCCommunicator() override;

    QString className() const override { return QStringLiteral("MCCommunicator"); }

    // ---- sending ----
    void postMessage(const std::shared_ptr<MCMessage>& message, qint64 tag = 0);
    // The whole frame of a message (sid, encryption), or empty when it cannot be encoded.
    QByteArray encodedDataWithMessage(MCMessage& message) const;
    quint32 sequenceNumber() const { return sequenceNumber_; }

    // ---- pairing ----
    void postAuthenticationMessage_01();
    void postAuthenticationMessage_02();
    void postAuthenticationMessage_03();
    void popUpDidClosedWithSenderTag(int tag);
    void checkConfirmedOnBothSide();
    // Whether the user confirms the pass key on this computer before pairing completes.
    bool isPassKeyConfirmedOnPC() const;
    bool isAuthenticationComplete() const { return isAuthenticationComplete_.load(); }
    // The encryption switch: it changes once, from false to true, and never back.
    void setIsAuthenticationComplete(bool value) {
        if (value) {
            isAuthenticationComplete_ = true;
        }
    }
    bool isUserConfirmOnPC() const { return isUserConfirmOnPC_; }
    bool isUserConfirmOnMobile() const { return isUserConfirmOnMobile_; }
    bool isMessageEncrypted() const { return isMessageEncrypted_; }

    // ---- start, heartbeat, farewell ----
    void postTerminalInfo();
    void postConnectCheckMessage();
    void postFinishApp();
    int recvMsgCnt() const { return recvMsgCnt_.load(); }

    // ---- requests ----
    void enablePTL();
    void enablePTLMulti();
    void disablePTL();
    void enableKMS();
    void launchAppRequestWithPackage(const QVariantMap& app);
    void launchAppRequestWithMessage(const QString& notiInfo);
    void postRemoveNotificationMessageWithPackageName(const QVariantMap& notification);
    void postClearAllNotificationMessage();
    void postOpeningAppMessage();
    void postQuickInputMessage(const QString& text);
    void postToggleContinuePlayVideoMessageWithParam(const QString& param);
    void requestDashboardVideoShare();
    void enableMobileHotspot();
    void enableMobileHotspot_OK();
    void disableMobileHotspot();
    void requestInstanceHotspotInfo();  // the "REQUEST_INSTANCEHOTSPOT_INFO" notification
    void sendCloseWindowMessage();      // the "ClosePTLWindow" notification
    void postRequestListAppMessage();
    void sendCallForwardingAction(const std::shared_ptr<MCMessage>& message);
    void replyToSetPTLModeRequest() {}
    void postURLShareMessage(const QString&) {}
    void launchMusicApp();
    void postSupportMusic(const QString& control = QString());
    void sendAudioPathChange();
    void sendMidLaunchAppMessage(const std::shared_ptr<MCMessage>& message) { postMessage(message); }

    // ---- clipboard (desktop to phone) ----
    void shouldSendClipboardWithText(const QString& text);
    void shouldSendClipboardWithHtmlText(const QString& html);
    void shouldSendClipboardWithFile(const QStringList& paths);
    std::shared_ptr<MCMessageClipboardData> getClipboardSharedMessageWithTypeIsHtml(const QString& text,
                                                                                    bool isHtml);
    static QString trancateTextToMaxToMaxSizeOf(const QString& text, qsizetype maxBytes);
    QStringList getFilteredUrls(const QStringList& paths);

    // ---- app list ----
    void processInfoData(const QString& text);
    void processAppIconData(const QByteArray& data);
    void downloadAppIcons();
    const QList<QVariantMap>& listAppInfo() const { return listAppInfo_; }
    quint64 iconsSize() const { return iconsSize_; }

    // ---- media share ----
    // The address and position (seconds) of a media-share text, or nothing.
    static std::optional<std::pair<QString, double>> parseMediaShare(const QString& param);

    // ---- helpers ----
    // Compares dotted version texts field by field as numbers; a missing field is 0.
    static int compareVersions(const QString& a, const QString& b);
    static bool isNewDnDSupported(const QString& apkVersion);
    static QString sinkOSVersionFrom(const QString& systemText);
    int batteryPercent() const { return batteryPercent_; }
    bool isSupportAudioPathChange() const { return isSupportAudioPathChange_; }
    MCConnectionRecord* connectionInfo() const { return connectionInfo_.get(); }
    MCConnectionRecord* saveConnectionInfo() const { return saveConnectionInfo_; }
    // The phone's host for addresses: the peer address on Wi-Fi, else 127.0.0.1.
    QString phoneHost() const;

signals:
    // Named notifications the channel posts: "GetKMSDragDropIDFromMain", "SetSelectionPopup",
    // "DOWNLOADED_ICON".
    void notificationPosted(const QString& name, const QVariantMap& userInfo);

protected:
    void exeStart() override;
    void exeStop() override;
    void exeGraceStop() override;
    void didStart() override;

private:
    // The fuzz target of the receive handlers hands them decoded messages without a socket.
    friend struct MCCommunicatorFuzzAccess;

    void createSocket();
    void attachSocket();
    void detachSocket();
    void releaseSocket();
    void connectSocket();
    void restartMCSocket();
    void onConnected();
    void onReadyRead();
    void onBytesWritten();
    void onSocketError(QAbstractSocket::SocketError error);
    void onSocketClosed();
    void closeMark();
    void applyBufferSizes();
    void dropConnectionAfterRefusal();

    // Received messages: one handler per message class, looked up by the message's class name in a
    // table built once from the registry (MCCommunicatorReceived.cpp).
    using ReceivedHandler = std::function<void(MCCommunicator&, const std::shared_ptr<MCMessage>&)>;
    static const QHash<QString, ReceivedHandler>& receivedMessageHandlers();
    void didReadMessage(const std::shared_ptr<MCMessage>& message);
    void processAuthenticationMessage_SEQ01(
        const std::shared_ptr<MCAuthenticationResponseMessageFirstSEQ>& answer);
    void processAuthenticationMessage_SEQ02(
        const std::shared_ptr<MCAuthenticationResponseMessageSecondSEQ>& answer);
    void processAuthenticationMessage_SEQ03(const std::shared_ptr<MCThirdAuthenResponse>& answer);
    void completePairing();
    void applyTerminalInfo(const std::shared_ptr<MCTerminalInfoResponseMessage>& info);
    void processDisplayChanged(const std::shared_ptr<MCDisplayChangedNotificationMessage>& message);
    void processListApp(const std::shared_ptr<MCListAppNotificationMessage>& message);
    void processListNotification(const std::shared_ptr<MCListNotificationMessage>& message);
    void processHotspotStatus(const std::shared_ptr<MCInstanceHotspotStatus>& status);
    void processCallState(const std::shared_ptr<MCCallStateMessage>& message);
    void processVideoInfo(const std::shared_ptr<MCVideoInfoMessage>& message);
    void processClipboardMessage(const std::shared_ptr<MCMessageClipboardData>& message);
    void processClipboardContentWithMessage(const std::shared_ptr<MCMessageClipboardData>& message);
    void processOpeningApp(const QString& text);
    void playDashboardVideoShare(const std::shared_ptr<MCVideoDashboardShareMessage>& message);
    void connectionCheckThread();
    void stopAliveCheck();
    void watchdogTick();
    void loadIcons();
    MCPhoneFetcher& fetcher();
    // The address the phone names, its "ipaddr" placeholder replaced by the phone's host, when
    // it may be opened (foundation/PhoneUrl.h), or nothing; over USB it leads to the forward of
    // its port, asked for away from the main thread: `then` may run later, from the event loop.
    void withPhoneAddress(const QString& text, PhoneUrlWaiter::Done then);
    void sendClipboard(const std::shared_ptr<MCMessageClipboardData>& message);

    QString macAddressText() const;
    QVariant defaultsValue(const QString& key) const;
    void setDefaultsValue(const QString& key, const QVariant& value);
    void removeDefaultsValue(const QString& key);
    MCSystemInfo& systemInfo() const;

    std::shared_ptr<MCConnectionRecord> connectionInfo_;
    MCConnectionRecord* saveConnectionInfo_ = nullptr;
    MCServices services_;
    MCCommunicatorConfig config_;
    CryptoppUtil* crypto_;
    std::unique_ptr<MCSystemInfo> builtInSystemInfo_;
    std::unique_ptr<MCUserDefaults> builtInDefaults_;

    QPointer<QTcpSocket> socket_;
    ForwardWaiter* forward_;     // child: the forward of config_.phonePort
    PhoneUrlWaiter* phoneUrls_;  // child: the addresses the phone names, waiting for their forward
    QString currentAddr_;
    int currentPort_ = 0;
    std::unique_ptr<MCFrameReader> reader_;
    quint32 sequenceNumber_ = 1;
    bool didConnected_ = false;
    bool socketWasConnected_ = false;
    bool closeHandled_ = false;
    std::optional<Error> lastSocketError_;
    bool farewellPending_ = false;

    std::atomic<bool> isAuthenticationComplete_{false};
    bool isUserConfirmOnPC_ = false;
    bool isUserConfirmOnMobile_ = false;
    bool isMessageEncrypted_ = false;
    bool observingNotifications_ = false;

    std::atomic<int> recvMsgCnt_{0};
    QTimer* heartbeatTimer_;
    QTimer* watchdogTimer_;

    int batteryPercent_ = 0;
    bool isSupportAudioPathChange_ = false;
    QList<QVariantMap> listAppInfo_;
    quint64 iconsSize_ = 0;
    QString iconURL_;
    int downloadIconCount_ = 0;
    QByteArray responseData_;
    bool isFileCountMax_ = false;
    std::unique_ptr<MCHttpPhoneFetcher> builtInFetcher_;

    MTDeferredCall reconnectCall_;
    MTDeferredCall didStartCall_;
    MTDeferredCall listAppCall_;
    MTDeferredCall mediaShareCall_;
    MTDeferredCall pairingTimeout_;
};
