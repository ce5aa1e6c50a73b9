#include "stream/PTLViewController.h"

#include <poll.h>

#include <QElapsedTimer>
#include <QMetaObject>
#include <QSysInfo>
#include <cstdlib>
#include <random>

#include "stream/PTLClientLog.h"

namespace {

constexpr int kSliceMs = 1000;         // run-loop slice of the socket threads
constexpr int kReportPeriodMs = 1000;  // one receiver report a second
constexpr int kTeardownWaitMs = 1000;  // how long the stop waits for the TEARDOWN answer
std::atomic<int> g_rtspThreadCount{0};

QByteArray hexGroups(const QByteArray& bytes) {
    QByteArray out;
    for (int i = 0; i < bytes.size(); ++i) {
        if (i > 0 && i % 4 == 0) {
            out += ' ';
        }
        out += QByteArray::number(uchar(bytes[i]), 16).rightJustified(2, '0');
    }
    return out;
}

}  // namespace

PTLViewController::PTLViewController(QObject* parent) : QObject(parent) {
    STREAM_LOG("PTLViewController Start");
    teardownTimer_ = new QTimer(this);
    teardownTimer_->setSingleShot(true);
    connect(teardownTimer_, &QTimer::timeout, this, [this] {
        STREAM_LOG("wait_rtsp_resp, ret: %d", -1);
        finishStop();
    });
    using namespace StreamNotificationName;
    observers_.add(StartRTSP_Req, [this](const Notification& n) {
        STREAM_LOG("name: %s", qPrintable(n.name));
        if (auto request = n.objectAs<Rtsp_Req>()) {
            startRtspSession(request);
        }
    });
    observers_.add(StopRTSP_Req, [this](const Notification& n) {
        STREAM_LOG("name: %s", qPrintable(n.name));
        stopRtspSession();
    });
    observers_.add(STOP_NEWPTL_VIDEO_CHANNEL, [this](const Notification& n) {
        STREAM_LOG("name: %s", qPrintable(n.name));
        CloseAllThreads();
    });
    observers_.add(notifyOpenMenuBar, [this](const Notification&) {
        STREAM_LOG("TI OpenMenubar called");
        emit openMenuBarRequested();
    });
    STREAM_LOG("PTLViewController END");
}

PTLViewController::~PTLViewController() {
    observers_.clear();
    CloseAllThreads();
    STREAM_LOG("dealloc called");
}

void PTLViewController::postOnMain(std::function<void()> fn) {
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

void PTLViewController::setTransportStreamConsumer(TransportStreamConsumer consumer) {
    tsConsumer_ = std::move(consumer);
}

int PTLViewController::liveThreadCount() const {
    int n = 0;
    for (const StreamThread* t :
         {&m_rtspThread, &m_rtpThread, &m_rtcpThread, &m_rtcpRrThread, &m_decodeThread}) {
        n += t->running() ? 1 : 0;
    }
    return n;
}

int PTLViewController::openSocketCount() const {
    return (m_rtspSocket && m_rtspSocket->fd() >= 0 ? 1 : 0) +
           (m_rtpSocket && m_rtpSocket->fd() >= 0 ? 1 : 0) +
           (m_rtcpSocket && m_rtcpSocket->fd() >= 0 ? 1 : 0);
}

uint64_t PTLViewController::datagramsReceived() const {
    return m_rtpSocket ? m_rtpSocket->datagramsReceived() : 0;
}

rtp::ReceiverReportFigures PTLViewController::lastReportFigures() const {
    std::lock_guard lock(reportMutex_);
    return lastReport_;
}

// --- starting ---------------------------------------------------------------------------------

void PTLViewController::startRtspSession(const std::shared_ptr<Rtsp_Req>& request) {
    STREAM_LOG("rtsp_ipaddr: %s, rtsp_port: %d", qPrintable(request->rtsp_ipaddr), request->rtsp_port);
    if (stopPending_) {
        finishStop();
    }
    if (liveThreadCount() > 0) {
        STREAM_LOG("threads of an earlier session still run, closing them first");
        CloseAllThreads();
    }
    m_rtspSocket = std::make_unique<CRTSPSocket>(rtspConfig_);
    m_rtspSocket->setStartRtpRtcpHandler([this] { postOnMain([this] { startRtpGroup(); }); });
    m_rtspSocket->setLaterAnswerHandler([this](int cseq, bool) {
        if (cseq == CRTSPSocket::kCSeqTeardown) {
            postOnMain([this] {
                if (stopPending_) {
                    STREAM_LOG("wait_rtsp_resp, ret: %d", 0);
                    finishStop();
                }
            });
        }
    });
    // The flag is set before the thread starts, so that any end of the thread that the stop
    // did not cause, an immediate connect failure included, is reported to the session.
    m_rtspThreadRunning = true;
    m_rtspThread.start("RtspThread", [this, request] { RtspThread(request); });
}

void PTLViewController::RtspThread(std::shared_ptr<Rtsp_Req> request) {
    const int count = ++g_rtspThreadCount;
    STREAM_LOG("==> %d", count);
    CRTSPSocket* socket = m_rtspSocket.get();
    if (socket->connect(request->rtsp_ipaddr.toUtf8().constData(), request->rtsp_port) < 0) {
        STREAM_LOG("<== failed to connect remote address");
        postOnMain([this] { PostInMainRtspThreadStopped(); });
        --g_rtspThreadCount;
        return;
    }
    STREAM_LOG("==> run loop started");
    pollfd fds[2] = {{socket->fd(), POLLIN, 0}, {m_rtspThread.wakeFd(), POLLIN, 0}};
    while (m_rtspThreadRunning) {
        fds[0].events = short(POLLIN | (socket->connecting() ? POLLOUT : 0));
        const int ready = ::poll(fds, 2, kSliceMs);
        if (!m_rtspThreadRunning) {
            STREAM_LOG("thread stop signalled");
            break;
        }
        if (ready <= 0) {
            continue;
        }
        if (fds[1].revents != 0) {
            m_rtspThread.clearWake();
        }
        const short ev = fds[0].revents;
        if (socket->connecting() && (ev & (POLLOUT | POLLERR | POLLHUP)) != 0) {
            if (!socket->handleConnectEvent()) {
                STREAM_LOG("rtsp socket closed (by remote peer or unknown reason)");
                break;
            }
            continue;
        }
        if ((ev & (POLLIN | POLLERR | POLLHUP)) != 0 && !socket->handleReadable()) {
            STREAM_LOG("rtsp socket closed (by remote peer or unknown reason)");
            break;
        }
    }
    STREAM_LOG("<== run loop ended");
    postOnMain([this] { PostInMainRtspThreadStopped(); });
    STREAM_LOG("<== %d", count);
    --g_rtspThreadCount;
}

void PTLViewController::startRtpGroup() {
    if (m_rtpThreadRunning) {
        STREAM_LOG("rtp thread is already started");
        return;
    }
    if (isAlreadyProcessingRtp.exchange(true)) {
        STREAM_LOG("[RTPThread] Lock isAlreadyProcessingRtp = YES, ignoring case");
        return;
    }
    if (!m_rtspSocket || !m_rtspThreadRunning) {
        return;  // the session ended before its set-up answer was handled here
    }
    STREAM_LOG("[RTPThread] Lock isAlreadyProcessingRtp NO");
    // Sockets are made here and opened by their threads; they are closed only after those
    // threads have been joined.
    m_rtpSocket = std::make_unique<CRTPSocket>();
    m_rtpSocket->setDatagramObserver([this](const uint8_t* d, size_t n) { stats_.setHeaderNow(d, n); });
    m_rtpSocket->setFirstDatagramHandler([this] { postOnMain([this] { startDecodeThread(); }); });
    m_rtcpSocket = std::make_unique<CRTCPSocket>();
    m_rtpThreadRunning = true;
    m_rtcpThreadRunning = true;
    m_rtcpRrThreadRunning = true;
    m_rtpThread.start("RtpThread", [this] { RtpThread(); });
    m_rtcpThread.start("RtcpThread", [this] { RtcpThread(); });
    m_rtcpRrThread.start("RtcpRrThread", [this] { RtcpRrThread(); });
    STREAM_LOG("[RTPThread] Lock End");
}

void PTLViewController::RtpThread() {
    STREAM_LOG("==>");
    const int port = m_rtspSocket->m_rtp_client_port();
    stats_.restartForNewRtpThread();
    // The RTSP thread bound the port before announcing it; without that socket, bind here.
    const int bound = m_rtspSocket->takeRtpSocket();
    m_rtpSocket->setSenderFilter(streamsocket::SenderFilter(m_rtspSocket->m_ipaddr()));
    if ((bound >= 0 ? m_rtpSocket->adopt(bound, port) : m_rtpSocket->listen(port)) < 0) {
        STREAM_LOG("<== failed to open(listen) rtp port, port: %d", port);
        m_rtpThreadRunning = false;
        return;
    }
    STREAM_LOG("==> run loop started");
    pollfd fds[2] = {{m_rtpSocket->fd(), POLLIN, 0}, {m_rtpThread.wakeFd(), POLLIN, 0}};
    while (m_rtpThreadRunning) {
        const int ready = ::poll(fds, 2, kSliceMs);
        if (!m_rtpThreadRunning) {
            STREAM_LOG("thread stop signalled");
            break;
        }
        if (ready <= 0) {
            continue;
        }
        if (fds[1].revents != 0) {
            m_rtpThread.clearWake();
        }
        if (fds[0].revents != 0 && m_rtpSocket->readAvailable() < 0) {
            STREAM_LOG("rtp socket closed (by remote peer or unknown reason)");
            break;
        }
    }
    STREAM_LOG("<== run loop ended");
    m_rtpThreadRunning = false;
    STREAM_LOG("<==");
}

void PTLViewController::RtcpThread() {
    STREAM_LOG("==>");
    const int port = m_rtspSocket->m_rtcp_client_port();
    const int bound = m_rtspSocket->takeRtcpSocket();
    m_rtcpSocket->setSenderFilter(streamsocket::SenderFilter(m_rtspSocket->m_ipaddr()));
    if ((bound >= 0 ? m_rtcpSocket->adopt(bound) : m_rtcpSocket->listen(port)) < 0) {
        STREAM_LOG("<== failed to open(listen) rtcp client port, port: %d", port);
        m_rtcpThreadRunning = false;
        return;
    }
    STREAM_LOG("==> run loop started");
    pollfd fds[2] = {{m_rtcpSocket->fd(), POLLIN, 0}, {m_rtcpThread.wakeFd(), POLLIN, 0}};
    while (m_rtcpThreadRunning) {
        const int ready = ::poll(fds, 2, kSliceMs);
        if (!m_rtcpThreadRunning) {
            STREAM_LOG("thread stop signalled");
            break;
        }
        if (ready <= 0) {
            continue;
        }
        if (fds[1].revents != 0) {
            m_rtcpThread.clearWake();
        }
        if (fds[0].revents != 0 && m_rtcpSocket->drain() < 0) {
            STREAM_LOG("rtcp socket closed (by remote peer or unknown reason)");
            break;
        }
    }
    STREAM_LOG("<== run loop ended");
    m_rtcpThreadRunning = false;
    STREAM_LOG("<==");
}

void PTLViewController::RtcpRrThread() {
    STREAM_LOG("==>");
    {
        std::random_device rd;
        m_rr_ssrc = uint32_t(rd());
    }
    STREAM_LOG("==> run loop started");
    const int repeat = m_rtspSocket->m_rtsp_wfd_idr_repeat_time();
    while (m_rtcpRrThreadRunning) {
        // Reports start with the first datagram of the stream.
        if (m_rtcpSocket->fd() < 0 || !stats_.rtpReceived()) {
            m_rtcpRrThread.sleepFor(std::chrono::milliseconds(10));
            continue;
        }
        if (m_rtcpRrThread.sleepFor(std::chrono::milliseconds(kReportPeriodMs)) || !m_rtcpRrThreadRunning) {
            if (!m_rtcpRrThreadRunning) {
                break;
            }
        }
        m_rtcpRrThread.clearWake();
        if (!m_rtcpRrThreadRunning) {
            break;
        }
        if (!rtcp_send_receiver_report(m_rtspSocket->m_ipaddr(), m_rtspSocket->m_rtcp_server_port())) {
            STREAM_LOG("send_receiver_report, fRet: %d", 0);
            break;
        }
        // The check follows a report when the repeat time divides the report period; a repeat
        // time of 0 or less turns it off.
        if (repeat > 0 && kReportPeriodMs % repeat == 0) {
            rtsp_notify_seqnum_drop_count();
        }
    }
    if (!m_rtcpRrThreadRunning) {
        STREAM_LOG("thread stop signalled");
    }
    STREAM_LOG("<== run loop ended");
    m_rtcpRrThreadRunning = false;
    STREAM_LOG("<==");
}

int PTLViewController::rtsp_notify_seqnum_drop_count() {
    int ret = 0;
    if (stats_.takeSeqnumDropCount() >= 1 && m_rtspSocket) {
        ret = m_rtspSocket->send_rtsp_wfd_idr_request();
    }
    return ret;
}

bool PTLViewController::rtcp_send_receiver_report(const QByteArray& ipaddr, int port) {
    QByteArray cname = QSysInfo::machineHostName().toUtf8();
    const rtp::ReceiverReportFigures f = stats_.makeReport();
    {
        std::lock_guard lock(reportMutex_);
        lastReport_ = f;
    }
    auto ind = std::make_shared<Rtcp_Ind>();
    ind->rr_fraction_lost = f.fraction_lost;
    ind->rr_packet_lost = f.packet_lost;
    NotificationCenter::defaultCenter().post(StreamNotificationName::RTCP_Ind, ind);

    const auto header = stats_.lastHeader();
    const std::array<uint8_t, 4> source{header[8], header[9], header[10], header[11]};
    const QByteArray packet = rtp::buildReceiverReport(m_rr_ssrc.load(), source, f, cname);
    if (f.fraction_lost != 0) {
        const RtcpSource s = stats_.source();
        STREAM_LOG(
            "extended_max: %d, expected: %d, received: %d, packet_lost: %d, expected_interval: %d, "
            "received_interval: %d, lost_interval: %d, fraction_lost: %d",
            f.extended_max, f.expected, int(s.received), f.packet_lost, f.expected_interval,
            f.received_interval, f.lost_interval, int(f.fraction_lost));
        PTL_LOG(1, nullptr, "\n%s", hexGroups(packet).constData());
    }
    if (!m_rtcpSocket ||
        m_rtcpSocket->send(ipaddr.constData(), port, reinterpret_cast<const uint8_t*>(packet.constData()),
                           size_t(packet.size())) == -1) {
        PTL_LOG(1, nullptr, "########### Failed to send data ##########");
        return false;
    }
    return true;
}

void PTLViewController::startDecodeThread() {
    if (m_decodeThreadRunning) {
        STREAM_LOG("decode thread is already started");
        return;
    }
    if (!m_rtpSocket || !m_rtpThreadRunning) {
        return;  // the stream was closed before this request was handled
    }
    decodeQueue_ = m_rtpSocket->queue();
    m_decodeThreadRunning = true;
    m_decodeThread.start("PTL_THREAD", [this] { DecodeThread(); });
}

void PTLViewController::DecodeThread() {
    STREAM_LOG("==>");
    // The thread reads the transport stream in runs of whole payloads (4 KiB at most, after
    // their real RTP header), each run ending at a picture's marked datagram, and hands it on.
    std::vector<uint8_t> buffer(4096);
    const auto queue = decodeQueue_;
    const auto keepRunning = [this] {
        return m_decodeThreadRunning && m_rtpThreadRunning && m_rtspThreadRunning;
    };
    while (m_decodeThreadRunning) {
        bool endsPicture = false;
        const int n =
            queue->readTransportStream(buffer.data(), int(buffer.size()), false, keepRunning, &endsPicture);
        if (n <= 0) {
            break;
        }
        if (tsConsumer_) {
            tsConsumer_(buffer.data(), size_t(n), endsPicture);
        }
    }
    if (!m_decodeThreadRunning) {
        STREAM_LOG("decode thread stop signalled");
    }
    postOnMain([this] { PostInMainDecodeThreadStopped(); });
    STREAM_LOG("<==");
}

// --- ending -----------------------------------------------------------------------------------

void PTLViewController::CloseAllThreads() {
    QElapsedTimer timer;
    timer.start();
    m_decodeThreadRunning = false;
    m_rtspThreadRunning = false;
    m_rtpThreadRunning = false;
    m_rtcpThreadRunning = false;
    m_rtcpRrThreadRunning = false;
    m_fFirstFrameRendered = false;
    isAlreadyProcessingRtp = false;
    // Tell every thread at once, then join them in the order that keeps each socket alive until
    // the last thread that uses it has ended.
    for (StreamThread* t : {&m_decodeThread, &m_rtpThread, &m_rtcpRrThread, &m_rtcpThread, &m_rtspThread}) {
        t->wake();
    }
    if (decodeQueue_) {
        decodeQueue_->close();
    }
    m_decodeThread.join();
    decodeQueue_.reset();
    STREAM_LOG("CloseDecodeThread");
    m_rtpThread.join();
    m_rtpSocket.reset();
    stats_.restartForNewRtpThread();
    m_rtcpRrThread.join();
    m_rtcpThread.join();
    m_rtcpSocket.reset();
    STREAM_LOG("CloseRtpRtcpThread end");
    m_rtspThread.join();
    m_rtspSocket.reset();
    lastCloseMicros_ = timer.nsecsElapsed() / 1000;
    STREAM_LOG("CloseAllThreads done in %lld us", static_cast<long long>(lastCloseMicros_));
}

void PTLViewController::stopRtspSession() {
    if (stopPending_) {
        return;  // the first request's answer is on its way
    }
    pendingStopStatus_ = (m_rtspThreadRunning || m_decodeThreadRunning) ? kRtspStatusOk : kRtspStatusNoThread;
    // The TEARDOWN answer is awaited without blocking the main thread: the answer, the phone
    // closing the connection, or the 1 s time-out finishes the stop.
    if (m_rtspSocket && m_rtspThreadRunning && m_rtspSocket->send_rtsp_teardown() > 0) {
        stopPending_ = true;
        teardownTimer_->start(kTeardownWaitMs);
        return;
    }
    stopPending_ = true;
    finishStop();
}

void PTLViewController::finishStop() {
    if (!stopPending_) {
        return;
    }
    stopPending_ = false;
    teardownTimer_->stop();
    auto status = std::make_shared<Rtsp_Status>();
    status->status = pendingStopStatus_;
    CloseAllThreads();
    NotificationCenter::defaultCenter().postOnMainThread(StreamNotificationName::StopRTSP_Rsp, status);
}

void PTLViewController::PostInMainRtspThreadStopped() {
    PTL_LOG(0, "applog.txt", "m_rtspThreadRunning: %d", int(m_rtspThreadRunning.load()));
    if (stopPending_) {
        finishStop();  // the phone closed the connection after the TEARDOWN
        return;
    }
    if (m_rtspThreadRunning) {
        CloseAllThreads();
        auto rsp = std::make_shared<Rtsp_Rsp>();
        rsp->status = kRtspStatusConnectionEnded;
        NotificationCenter::defaultCenter().post(StreamNotificationName::StartRTSP_Rsp, rsp);
    }
}

void PTLViewController::PostInMainDecodeThreadStopped() {
    PTL_LOG(0, "applog.txt", "m_decodeThreadRunning: %d", int(m_decodeThreadRunning.load()));
    if (m_decodeThreadRunning && !stopPending_) {
        CloseAllThreads();
        auto status = std::make_shared<Rtsp_Status>();
        status->status = kRtspStatusDecodeEnded;
        NotificationCenter::defaultCenter().post(StreamNotificationName::Status_Notification, status);
    }
}
