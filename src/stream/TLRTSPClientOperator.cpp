#include "stream/TLRTSPClientOperator.h"

#include "foundation/VynDeskLogger.h"
#include "stream/PTLClientLog.h"
#include "stream/StreamRecords.h"

namespace {

// Values that belong to the class and are shared by all its instances (main thread only).
bool g_rtspStopped = false;
struct StopTargetRecord {
    TLRTSPClientOperator::StopTarget target;
    std::any object;
};
std::unique_ptr<StopTargetRecord> g_stopTarget;

constexpr const char* kClientLog = "ptllog.txt";

}  // namespace

// --- PTLClientOperator ------------------------------------------------------------------------

PTLClientOperator::PTLClientOperator(std::shared_ptr<StreamConnectionInfo> connectionInfo)
    : _connectionInfo(std::move(connectionInfo)) {}

QSizeF PTLClientOperator::screenSize() const {
    std::lock_guard lock(sizeMutex_);
    return _screenSize;
}

void PTLClientOperator::setScreenSize(const QSizeF& size) {
    std::lock_guard lock(sizeMutex_);
    _screenSize = size;
}

void PTLClientOperator::exeStart() {
    VYN_LOG("%s", "");
}

// --- TLRTSPClientOperator ---------------------------------------------------------------------

TLRTSPClientOperator::TLRTSPClientOperator(std::shared_ptr<StreamConnectionInfo> connectionInfo)
    : PTLClientOperator(std::move(connectionInfo)),
      startTimer_(this),
      forward_(new ForwardWaiter(
          kRtspPhonePort,
          [info = _connectionInfo] {
              // Over USB these open the two UDP forwards of the stream; on Wi-Fi they do nothing.
              info->bidirectionalUdpListeningInfoForPort(kRtpPhonePort, kRtpClientPort);
              info->bidirectionalUdpListeningInfoForPort(kRtcpPhonePort, kRtcpClientPort);
              return info->connectionInfoForPort(kRtspPhonePort);
          },
          _connectionInfo && _connectionInfo->forwardsWaitForDaemon(), this)) {
    if (_connectionInfo) {
        setScreenSize(QSizeF(_connectionInfo->widthRes(), _connectionInfo->heightRes()));
    }
    STREAM_LOG("%p", static_cast<void*>(this));
}

TLRTSPClientOperator::~TLRTSPClientOperator() {
    STREAM_LOG("%p", static_cast<void*>(this));
    observers_.clear();
    startTimer_.cancel();
    // The stop target belongs to the class: releasing any client clears it.
    g_stopTarget.reset();
}

Error TLRTSPClientOperator::connectionError() {
    return Error{PTLClientOperatorErrorDomain, 1, QStringLiteral("RTSP connection error occurred.")};
}

bool TLRTSPClientOperator::rtspStopped() {
    return g_rtspStopped;
}

void TLRTSPClientOperator::exeStart() {
    STREAM_LOG("%p", static_cast<void*>(this));
    setScreenSize(QSizeF(960, 540));
    registerNotifications();
    startTimer_.schedule(kStartDelaySeconds, [this] { startRTSP(); });
}

void TLRTSPClientOperator::startRTSP() {
    if (_connectionInfo) {
        forward_->start([this](const ServiceInfo& rtsp) { postStartRTSP(rtsp); });
    } else {
        postStartRTSP({});
    }
}

void TLRTSPClientOperator::postStartRTSP(const ServiceInfo& rtsp) {
    auto request = std::make_shared<Rtsp_Req>();
    request->rtsp_ipaddr = rtsp.ipAddress;
    request->rtsp_port = rtsp.port;
    STREAM_LOG("========================== POST StartRTSP_Req ================================= %p",
               static_cast<void*>(this));
    NotificationCenter::defaultCenter().post(StreamNotificationName::StartRTSP_Req, request);
}

void TLRTSPClientOperator::registerNotifications() {
    removeNotifications();
    namespace N = StreamNotificationName;
    observers_.add(N::StartRTSP_Rsp, [this](const Notification& n) { didReceiveStartRTSPResponse(n); });
    observers_.add(N::Status_Notification, [this](const Notification& n) { didReceiveRTSPStatus(n); });
    observers_.add(N::StopRTSP_Rsp, [this](const Notification& n) { didReceiveRTSPStatus(n); });
    for (const QString& name : {N::StartRTSP_Rsp, N::StopRTSP_Rsp, N::Status_Notification}) {
        observers_.add(name, [this](const Notification& n) { DefaultNotificationHandler(n); });
    }
}

void TLRTSPClientOperator::removeNotifications() {
    observers_.clear();
}

void TLRTSPClientOperator::didReceiveStartRTSPResponse(const Notification& n) {
    const auto rsp = n.objectAs<Rtsp_Rsp>();
    if (!rsp) {
        return;
    }
    if (rsp->status == kRtspStatusOk && (rsp->resolution_width != 0 || rsp->resolution_height != 0)) {
        setScreenSize(QSizeF(rsp->resolution_width, rsp->resolution_height));
        STREAM_LOG("RTSP Response Success. Got screen size: %d x %d", rsp->resolution_width,
                   rsp->resolution_height);
    }
    processRTSPStatus(rsp->status);
}

void TLRTSPClientOperator::didReceiveRTSPStatus(const Notification& n) {
    if (const auto status = n.objectAs<Rtsp_Status>()) {
        processRTSPStatus(status->status);
    }
}

void TLRTSPClientOperator::processRTSPStatus(int status) {
    const int s = state();
    if (status == kRtspStatusOk || status == kRtspStatusFirstPicture) {
        if (s == SettingUp) {
            didStart();
        }
        return;
    }
    if (s == SettingUp || s == Started) {
        stopWithError(connectionError());
    } else {
        stopWithError(std::nullopt);
    }
}

void TLRTSPClientOperator::DefaultNotificationHandler(const Notification& n) {
    namespace N = StreamNotificationName;
    PTL_LOG(1, kClientLog, "name: %s", qPrintable(n.name));
    if (n.name == N::StartRTSP_Rsp) {
        if (const auto rsp = n.objectAs<Rtsp_Rsp>()) {
            if (rsp->status == kRtspStatusOk) {
                PTL_LOG(1, kClientLog, "uibc: %s | %s | %s, port: %d, enable: %d, resolution: %d x %d",
                        qPrintable(rsp->uibc_input_category_list), qPrintable(rsp->uibc_generic_cap_list),
                        qPrintable(rsp->uibc_hidc_cap_list), rsp->uibc_port, rsp->uibc_enable,
                        rsp->resolution_width, rsp->resolution_height);
            }
            PTL_LOG(1, kClientLog, "rtspRsp->status: %d", rsp->status);
        }
        g_rtspStopped = false;
    } else if (n.name == N::StopRTSP_Rsp) {
        if (const auto status = n.objectAs<Rtsp_Status>()) {
            PTL_LOG(1, kClientLog, "rtspStatus->status: %d", status->status);
        }
        g_rtspStopped = true;
        if (g_stopTarget && g_stopTarget->target) {
            // The target stays registered; it may be told again by a later stop answer.
            const Notification stopped{QStringLiteral("ptlStopRtsp"), g_stopTarget->object, {}};
            g_stopTarget->target(stopped);
        }
    } else if (n.name == N::Status_Notification) {
        if (const auto status = n.objectAs<Rtsp_Status>()) {
            PTL_LOG(1, kClientLog, "rtspStatus->status: %d", status->status);
        }
    }
}

void TLRTSPClientOperator::stopRTSP() {
    if (g_rtspStopped) {
        return;  // a stop answer came and no start answer since
    }
    NotificationCenter::defaultCenter().post(StreamNotificationName::StopRTSP_Req, this);
    STREAM_LOG("========================== POST StopRTSP_Req ================================= %p",
               static_cast<void*>(this));
    NotificationCenter::defaultCenter().post(StreamNotificationName::notifyOpenMenuBar);
}

void TLRTSPClientOperator::exeStop() {
    STREAM_LOG("%p start", static_cast<void*>(this));
    startTimer_.cancel();
    forward_->stop();
    stopRTSP();
    removeNotifications();
    STREAM_LOG("%p end", static_cast<void*>(this));
}

void TLRTSPClientOperator::performStopRTSPObserverObject(StopTarget target, std::any object) {
    g_stopTarget = std::make_unique<StopTargetRecord>(StopTargetRecord{std::move(target), std::move(object)});
    stopRTSP();
}
