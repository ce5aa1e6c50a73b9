// The stream clients the screen-sharing session runs as child operators. PTLClientOperator
// holds the connection record and the stream's screen size; TLRTSPClientOperator is the
// Wi-Fi Display client: it holds no socket, asks the stream controller to start and stop the
// stream on the stream notification bus, and turns its answers into the operator life cycle.
//
// Threads: main thread only (operator hooks, the delayed start, the bus answers). The stream's
// forwards are asked for on the forwards' workers (ForwardWaiter), again until the RTSP port's
// opens; the start request is posted then.
#pragma once

#include <QSizeF>
#include <any>
#include <functional>
#include <memory>
#include <mutex>

#include "foundation/ForwardWaiter.h"
#include "foundation/MTDeferredCall.h"
#include "foundation/MTOperator.h"
#include "foundation/StreamConnectionInfo.h"
#include "stream/StreamNotificationNames.h"

inline const QString PTLClientOperatorErrorDomain = QStringLiteral("PTLClientOperatorErrorDomain");

class PTLClientOperator : public MTOperator {
    Q_OBJECT
public:
    QSizeF screenSize() const;

protected:
    explicit PTLClientOperator(std::shared_ptr<StreamConnectionInfo> connectionInfo);
    void exeStart() override;
    void setScreenSize(const QSizeF& size);

    std::shared_ptr<StreamConnectionInfo> _connectionInfo;

private:
    mutable std::mutex sizeMutex_;
    QSizeF _screenSize;
};

class TLRTSPClientOperator : public PTLClientOperator {
    Q_OBJECT
public:
    // Phone ports of the Wi-Fi Display stream.
    static constexpr int kRtspPhonePort = 7236;
    static constexpr int kRtpPhonePort = 19000;
    static constexpr int kRtpClientPort = 18000;
    static constexpr int kRtcpPhonePort = 19001;
    static constexpr int kRtcpClientPort = 18001;
    static constexpr double kStartDelaySeconds = 1.0;

    // The stop target: called with a "ptlStopRtsp" notification whose object is the one given.
    using StopTarget = std::function<void(const Notification&)>;

    explicit TLRTSPClientOperator(std::shared_ptr<StreamConnectionInfo> connectionInfo);
    ~TLRTSPClientOperator() override;

    QString className() const override { return QStringLiteral("TLRTSPClientOperator"); }

    void startRTSP();
    void stopRTSP();
    void registerNotifications();
    void removeNotifications();
    void processRTSPStatus(int status);
    // Stops the RTSP session and has `target` called once the stream controller confirmed it.
    void performStopRTSPObserverObject(StopTarget target, std::any object);

    static Error connectionError();
    // The class-wide flag: a stop answer came and no start answer since.
    static bool rtspStopped();

protected:
    void exeStart() override;
    void exeStop() override;

private:
    void didReceiveStartRTSPResponse(const Notification& n);
    void didReceiveRTSPStatus(const Notification& n);
    void DefaultNotificationHandler(const Notification& n);

    void postStartRTSP(const ServiceInfo& rtsp);

    MTDeferredCall startTimer_;
    ForwardWaiter* forward_;  // child: the RTSP port's forward, with the two UDP forwards
    NotificationObserverSet observers_;
};
