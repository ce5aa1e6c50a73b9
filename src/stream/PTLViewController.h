// The sink side of the phone's screen stream: owns the RTSP, RTP, RTCP, RTCP-report and decode
// threads of a Wi-Fi Display session, the RTP statistics and the receiver reports.
//
// It holds no reference to the screen-sharing session: the stream client drives it with
// "StartRTSP_Req" and "StopRTSP_Req" on the stream notification bus, and it answers with
// "StartRTSP_Rsp", "StopRTSP_Rsp", "Status_Notification" and "RTCP_Ind".
//
// Threads: the object lives on the main thread; its public operations and every bus handler run
// there. Each stream thread runs a poll loop that a wake-up descriptor interrupts, so closing the
// threads clears the run flags, wakes every thread and joins it: no thread is left running and
// no socket is closed under a thread that still uses it. The run flags and the statistics are
// shared between threads and are atomic or locked.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "stream/CRTPSocket.h"
#include "stream/CRTSPSocket.h"
#include "stream/RtpStatistics.h"
#include "stream/StreamNotificationNames.h"
#include "stream/StreamRecords.h"
#include "stream/StreamThread.h"

class PTLViewController : public QObject {
    Q_OBJECT
public:
    // Hands the decode thread's transport-stream bytes on, in order (the demuxer's input), in
    // runs of whole RTP payloads; `endsPicture` when the run ends with the datagram that carries
    // the RTP marker bit (the last of a picture).
    using TransportStreamConsumer = std::function<void(const uint8_t* data, size_t length, bool endsPicture)>;

    explicit PTLViewController(QObject* parent = nullptr);
    ~PTLViewController() override;

    // Settings of the RTSP client of the next session (ports, "VideoFrameSkipping",
    // "WfdIdrRepeatTime").
    void setRtspConfig(const CRTSPSocket::Config& config) { rtspConfig_ = config; }
    void setTransportStreamConsumer(TransportStreamConsumer consumer);

    // The bus handlers, public so that the composition can call them directly too.
    void startRtspSession(const std::shared_ptr<Rtsp_Req>& request);  // "StartRTSP_Req"
    void stopRtspSession();                                           // "StopRTSP_Req"
    void CloseAllThreads();

    // State, for the session and for tests (main thread).
    bool rtspThreadRunning() const { return m_rtspThreadRunning.load(); }
    bool rtpThreadRunning() const { return m_rtpThreadRunning.load(); }
    bool rtcpThreadRunning() const { return m_rtcpThreadRunning.load(); }
    bool rtcpRrThreadRunning() const { return m_rtcpRrThreadRunning.load(); }
    bool decodeThreadRunning() const { return m_decodeThreadRunning.load(); }
    // Threads started and not yet joined; sockets open.
    int liveThreadCount() const;
    int openSocketCount() const;
    bool stopPending() const { return stopPending_; }
    // How long the last CloseAllThreads blocked its caller, in microseconds.
    qint64 lastCloseDurationMicros() const { return lastCloseMicros_; }
    CRTSPSocket* rtspSocket() const { return m_rtspSocket.get(); }
    RtpStatistics& statistics() { return stats_; }
    uint64_t datagramsReceived() const;
    uint32_t rrSsrc() const { return m_rr_ssrc.load(); }
    rtp::ReceiverReportFigures lastReportFigures() const;

    // One receiver report to the phone (report thread); false when it could not be sent.
    bool rtcp_send_receiver_report(const QByteArray& ipaddr, int port);
    // Sends an IDR request when sequence gaps were seen since the last check; the send result,
    // or 0.
    int rtsp_notify_seqnum_drop_count();

signals:
    // "notifyOpenMenuBar": the status menu's open item should show.
    void openMenuBarRequested();

private:
    void RtspThread(std::shared_ptr<Rtsp_Req> request);
    void RtpThread();
    void RtcpThread();
    void RtcpRrThread();
    void DecodeThread();

    void startRtpGroup();      // "notifyStartRtpRtcpThread"
    void startDecodeThread();  // "notifyStartDecodeThread"
    void PostInMainRtspThreadStopped();
    void PostInMainDecodeThreadStopped();
    void finishStop();
    void postOnMain(std::function<void()> fn);

    CRTSPSocket::Config rtspConfig_;
    TransportStreamConsumer tsConsumer_;

    std::unique_ptr<CRTSPSocket> m_rtspSocket;
    std::unique_ptr<CRTPSocket> m_rtpSocket;
    std::unique_ptr<CRTCPSocket> m_rtcpSocket;
    std::shared_ptr<RtpDatagramQueue> decodeQueue_;

    StreamThread m_rtspThread;
    StreamThread m_rtpThread;
    StreamThread m_rtcpThread;
    StreamThread m_rtcpRrThread;
    StreamThread m_decodeThread;

    std::atomic<bool> m_rtspThreadRunning{false};
    std::atomic<bool> m_rtpThreadRunning{false};
    std::atomic<bool> m_rtcpThreadRunning{false};
    std::atomic<bool> m_rtcpRrThreadRunning{false};
    std::atomic<bool> m_decodeThreadRunning{false};
    std::atomic<bool> isAlreadyProcessingRtp{false};
    std::atomic<bool> m_fFirstFrameRendered{false};
    std::atomic<uint32_t> m_rr_ssrc{0};

    RtpStatistics stats_;
    mutable std::mutex reportMutex_;
    rtp::ReceiverReportFigures lastReport_;

    bool stopPending_ = false;
    int pendingStopStatus_ = 0;
    QTimer* teardownTimer_ = nullptr;
    qint64 lastCloseMicros_ = 0;
    NotificationObserverSet observers_;
};
