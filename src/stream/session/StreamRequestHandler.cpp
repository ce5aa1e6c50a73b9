#include "stream/session/StreamRequestHandler.h"

#include "foundation/VynDeskLogger.h"
#include "stream/PTLViewController.h"
#include "stream/StreamRecords.h"
#include "stream/render/VideoFramePresenter.h"
#include "stream/session/StreamMediaSession.h"

namespace {

constexpr int kAnswerWaitSeconds = 1;

int intOf(const Notification& n, int fallback) {
    if (const int* v = std::any_cast<int>(&n.object)) {
        return *v;
    }
    if (auto p = n.objectAs<int>()) {
        return *p;
    }
    return fallback;
}

}  // namespace

StreamRequestHandler::StreamRequestHandler(RequestTargets targets) : targets_(std::move(targets)) {
    namespace N = StreamNotificationName;
    observers_.add(N::SendRTSP_PLAY_Req, [this](const Notification&) { play(); });
    observers_.add(N::SendRTSP_PAUSE_Req, [this](const Notification&) { pause(); });
    observers_.add(N::SendRTSP_TEARDOWN_Req, [this](const Notification&) { teardown(); });
    observers_.add(QStringLiteral("CaptureSCR_Req"), [this](const Notification&) { capture(); });
    observers_.add(QStringLiteral("UpdateVideoDecodeMode"), [this](const Notification& n) {
        if (targets_.presenter) {
            targets_.presenter->setVideoDecodeMode(intOf(n, 1));
        }
    });
    observers_.add(QStringLiteral("WindowRotation_Notification"),
                   [this](const Notification& n) { setRotation(intOf(n, 1)); });
}

StreamRequestHandler::~StreamRequestHandler() = default;

bool StreamRequestHandler::threadsRunning() const {
    const bool rtsp = targets_.controller && targets_.controller->rtspThreadRunning();
    const bool decode = targets_.media && targets_.media->decodeRunning();
    return rtsp || decode;
}

void StreamRequestHandler::answer(const QString& name, int status) {
    auto record = std::make_shared<Rtsp_Status>();
    record->status = status;
    NotificationCenter::defaultCenter().postOnMainThread(name, record);
}

void StreamRequestHandler::play() {
    const int current = status_;
    if (current == kPlayRequested || current == kPlaying) {
        VYN_LOG("Already requested for Play or Playing, skipping it.!!!!!!!!!!!!!");
        return;
    }
    status_ = kPlayRequested;
    int status = kRtspStatusNoThread;
    CRTSPSocket* rtsp = targets_.controller ? targets_.controller->rtspSocket() : nullptr;
    if (threadsRunning()) {
        if (!rtsp || rtsp->send_rtsp_play() < 0) {
            status = kRtspStatusRequestFailed;
            VYN_LOG("Failed to send RTSP PLAY request");
        } else {
            const int ret = rtsp->wait_rtsp_resp(CRTSPSocket::kCSeqPlay, kAnswerWaitSeconds);
            VYN_LOG("wait_rtsp_resp, ret: %d", ret);
            if (ret < 0) {
                status = kRtspStatusRequestFailed;
                VYN_LOG("RTSP PLAY request PTL_RTSP_STATUS_ERROR");
            } else {
                status = kRtspStatusOk;
                status_ = kPlaying;
                VYN_LOG("RTSP PLAY request PTL_RTSP_STATUS_SUCCESS");
            }
        }
    }
    answer(StreamNotificationName::SendRTSP_PLAY_Rsp, status);
}

void StreamRequestHandler::pause() {
    const int current = status_;
    if (current == kPauseRequested || current == kPaused) {
        VYN_LOG("Already requested for Pause or Paused, skipping it.!!!!!!!!!!!!!");
        return;
    }
    status_ = kPauseRequested;
    int status = kRtspStatusNoThread;
    CRTSPSocket* rtsp = targets_.controller ? targets_.controller->rtspSocket() : nullptr;
    if (threadsRunning()) {
        if (!rtsp || rtsp->send_rtsp_pause() < 0) {
            VYN_LOG("Failed to send RTSP PAUSE request");
            status = kRtspStatusRequestFailed;
        } else {
            const int ret = rtsp->wait_rtsp_resp(CRTSPSocket::kCSeqPause, kAnswerWaitSeconds);
            VYN_LOG("wait_rtsp_resp, ret: %d", ret);
            if (ret < 0) {
                status = kRtspStatusRequestFailed;
                VYN_LOG("RTSP pause request PTL_RTSP_STATUS_ERROR");
            } else {
                status = kRtspStatusOk;
                status_ = kPaused;
                VYN_LOG("RTSP pause request PTL_RTSP_STATUS_SUCCESS");
            }
        }
    }
    answer(StreamNotificationName::SendRTSP_PAUSE_Rsp, status);
}

void StreamRequestHandler::teardown() {
    status_ = kTeardownRequested;
    int status = kRtspStatusNoThread;
    CRTSPSocket* rtsp = targets_.controller ? targets_.controller->rtspSocket() : nullptr;
    if (threadsRunning()) {
        if (!rtsp || rtsp->send_rtsp_teardown() < 0) {
            status = kRtspStatusRequestFailed;
        } else {
            const int ret = rtsp->wait_rtsp_resp(CRTSPSocket::kCSeqTeardown, kAnswerWaitSeconds);
            VYN_LOG("wait_rtsp_resp, ret: %d", ret);
            if (ret < 0) {
                status = kRtspStatusRequestFailed;
            } else {
                status = kRtspStatusOk;
                status_ = kTornDown;
            }
        }
    }
    answer(StreamNotificationName::SendRTSP_TEARDOWN_Rsp, status);
}

void StreamRequestHandler::capture() {
    if (!targets_.media) {
        return;
    }
    targets_.media->setVerticalDisplay(targets_.isVerticalDisplay());
    targets_.media->requestCapture(targets_.protocolKind());
}

void StreamRequestHandler::setRotation(int rotation) {
    VYN_LOG("RCD degree: %d m_current_rotation %d", rotation, int(rotation_));
    rotation_ = rotation;
    if (targets_.media) {
        targets_.media->setRotation(rotation);
    }
    if (targets_.presenter) {
        targets_.presenter->setRotation(rotation);
    }
}
