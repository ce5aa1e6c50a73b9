// The Wi-Fi Display sink's RTSP client. The phone (the source) runs the RTSP server; the desktop
// connects, answers the phone's M1, M3, M4 and M5, sends M2, SETUP (M6) and PLAY (M7), and later
// TEARDOWN, PLAY, PAUSE and IDR requests.
//
// Received bytes go through the bounded framer (rtsp::RtspFramer), so split and glued reads give
// the same messages; every value taken from the phone's text has a bound, and input beyond a
// bound is refused with a log line (an answer "400 Bad Request" where the refused message is a
// request) and ends the attempt. A non-200 answer to one of the desktop's set-up requests ends the
// attempt at once.
//
// Threads: connect(), handleConnectEvent(), handleReadable() and the receive path run on the
// RTSP thread. The desktop's later requests and wait_rtsp_resp() may be called from any thread;
// sends are serialised so that whole messages never interleave, and the session values are
// read under the same lock they are written under.
#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "stream/RtspMessage.h"
#include "stream/StreamRecords.h"
#include "stream/StreamSocket.h"

class CRTSPSocket {
public:
    // Bounds of the values kept from the phone's text.
    static constexpr int kMaxSessionIdLength = 19;
    static constexpr int kMaxUrlLength = 127;
    static constexpr int kMaxUibcListLength = 127;
    static constexpr int kMaxVideoWordLength = 9;
    static constexpr int kMaxParameterLength = 127;
    static constexpr int kReadChunk = 1024;
    static constexpr int kPortTries = streamsocket::kRtpPairTries;

    // Fixed CSeqs of the desktop's later requests.
    static constexpr int kCSeqTeardown = 100;
    static constexpr int kCSeqPlay = 101;
    static constexpr int kCSeqPause = 102;

    struct Config {
        int rtpClientPort = 18000;    // the desktop's RTP port until the phone's M4
        int rtcpServerPort = 19001;   // the phone's RTCP port
        int videoFrameSkipping = 0;   // setting "VideoFrameSkipping"
        int wfdIdrRepeatTime = 1000;  // setting "WfdIdrRepeatTime", milliseconds
    };

    // Posts to the main thread: "UIBC_Status" and "StartRTSP_Rsp" records. The default posts
    // them on the stream notification bus.
    using UibcStatusHandler = std::function<void(std::shared_ptr<UIBC_Status>)>;
    using StartResponseHandler = std::function<void(std::shared_ptr<Rtsp_Rsp>)>;

    explicit CRTSPSocket(Config config);
    CRTSPSocket();
    ~CRTSPSocket();
    CRTSPSocket(const CRTSPSocket&) = delete;
    CRTSPSocket& operator=(const CRTSPSocket&) = delete;

    // --- connection (RTSP thread) ---
    // Starts a non-blocking TCP connect; 0, or -1 on an immediate failure.
    int connect(const char* ipaddr, int port);
    int fd() const { return fd_.load(); }
    bool connecting() const { return connecting_; }
    // The socket became writable while connecting: logs the outcome; false when it failed.
    bool handleConnectEvent();
    // Reads once and handles every complete message; false when the connection ended or the
    // attempt was refused.
    bool handleReadable();
    // Owner's thread, after the RTSP thread has been joined.
    void close();

    // --- receive path (RTSP thread; public so that tests can drive it without a socket) ---
    void process_rtsp_recv(const char* data, int length);
    // The attempt ended: a refused message, a non-200 answer to a set-up request.
    bool failed() const { return failed_.load(); }

    // --- the desktop's requests (any thread) ---
    int send(const QByteArray& bytes);
    int send_rtsp_teardown();
    int send_rtsp_play();
    int send_rtsp_pause();
    int send_rtsp_wfd_idr_request();
    // 0 once the answer to CSeq 100, 101 or 102 has arrived, -1 after `seconds` (or at once when
    // the phone refused the request, or seconds < 1).
    int wait_rtsp_resp(int cseq, int seconds);

    // The RTP and RTCP sockets, bound on the RTSP thread when the ports are chosen and before
    // SETUP announces them, so that the phone's first datagrams after PLAY are never refused;
    // the receive threads take them over (-1 when none is held; the caller then binds itself).
    int takeRtpSocket() { return rtpFd_.exchange(-1); }
    int takeRtcpSocket() { return rtcpFd_.exchange(-1); }

    // Called on the RTSP thread after the SETUP answer (the controller starts the RTP group).
    void setStartRtpRtcpHandler(std::function<void()> handler) { onStartRtpRtcp_ = std::move(handler); }
    // Called on the RTSP thread when the answer to CSeq 100, 101 or 102 arrives.
    void setLaterAnswerHandler(std::function<void(int cseq, bool ok)> handler) {
        onLaterAnswer_ = std::move(handler);
    }
    void setUibcStatusHandler(UibcStatusHandler handler) { onUibcStatus_ = std::move(handler); }
    void setStartResponseHandler(StartResponseHandler handler) { onStartResponse_ = std::move(handler); }

    // --- values (any thread) ---
    int m_stage() const { return stage_.load(); }
    int m_rtp_client_port() const { return rtpClientPort_.load(); }
    int m_rtcp_client_port() const { return rtcpClientPort_.load(); }
    int m_rtcp_server_port() const { return config_.rtcpServerPort; }
    int m_rtsp_wfd_idr_repeat_time() const { return config_.wfdIdrRepeatTime; }
    QByteArray m_ipaddr() const;
    int m_rtsp_port() const { return rtspPort_; }
    QByteArray m_presentation_url() const;
    QByteArray m_session_id() const;
    int m_uibc_port() const;
    int m_uibc_enable() const;
    int m_resolution_width() const;
    int m_resolution_height() const;
    int m_rotation() const;
    QByteArray m_control_playback() const;
    bool m_fRtspStarted() const;
    int nextIdrSequenceNumber() const { return idrSeq_.load(); }

    // --- helpers ---
    // Resolution of the lowest set bit of a hexadecimal mask in the CEA (0), VESA (1) or HH (2)
    // table; false when no bit of the table's range is set (or the text is not a mask).
    static bool get_resolution(const QByteArray& maskHex, int table, int* width, int* height);
    // The stream's port picking (streamsocket::pickRtpPair, streamsocket::probeUdpPort) under
    // the sink's own names, which its callers use.
    static int getAvailableRTPPort(int port, int* rtpFd, int* rtcpFd,
                                   uint32_t bindAddress = htonl(INADDR_ANY));
    static int bindToPort(int port);

    static QByteArray m3Body(int videoFrameSkipping, int rtpPort, int uibcPort);

private:
    enum class Answer { None, Pending, Ok, Refused };
    enum class Kind { M2, Setup, Play7, Teardown, Play, Pause, Idr };

    void process_rtsp_request(const rtsp::RtspMessage& m);
    void process_rtsp_request_set_parameter(const rtsp::RtspMessage& m, int cseq);
    void process_rtsp_response(const rtsp::RtspMessage& m);
    void handleSetupAnswer(const rtsp::RtspMessage& m, int cseq);
    void fail(const char* reason);
    // Answers a request that broke a bound with "400 Bad Request"; ends the attempt while the
    // session is being set up.
    void refuseRequest(int cseq, const char* what);
    int sendPlainAnswer(int cseq);
    int sendLaterRequest(const char* method, int cseq, Kind kind);
    void setStage(int stage);
    // Holds the bound pair of `port` (searching from it when `search`), closing any held before.
    int bindRtpPair(int port, bool search);
    void closeRtpPair();
    void setAnswer(int cseq, Answer answer);
    std::shared_ptr<UIBC_Status> uibcStatusLocked() const;

    Config config_;
    std::atomic<int> fd_{-1};
    bool connecting_ = false;
    bool firstData_ = true;
    rtsp::RtspFramer framer_;
    std::atomic<bool> failed_{false};
    std::atomic<int> stage_{1};
    std::atomic<int> rtpClientPort_;
    std::atomic<int> rtcpClientPort_;
    std::atomic<int> rtpFd_{-1};
    std::atomic<int> rtcpFd_{-1};
    std::atomic<int> idrSeq_{1};
    int rtspPort_ = 0;
    std::mutex sendMutex_;

    // Session values: written on the RTSP thread, read anywhere.
    mutable std::mutex mutex_;
    std::condition_variable answerCv_;
    QByteArray ipaddr_;
    QByteArray presentationUrl_;
    QByteArray sessionId_;
    QByteArray uibcInputCategoryList_;
    QByteArray uibcGenericCapList_;
    QByteArray uibcHidcCapList_;
    int uibcPort_ = 5000;
    int uibcEnable_ = 0;
    QByteArray videoFormats_[13];
    int resolutionWidth_ = 0;
    int resolutionHeight_ = 0;
    int rotation_ = 0;
    QByteArray controlPlayback_;
    bool rtspStarted_ = false;
    Answer teardownAnswer_ = Answer::None;
    Answer playAnswer_ = Answer::None;
    Answer pauseAnswer_ = Answer::None;
    std::map<int, Kind> pending_;  // CSeq of each request awaiting its answer

    std::function<void()> onStartRtpRtcp_;
    std::function<void(int, bool)> onLaterAnswer_;
    UibcStatusHandler onUibcStatus_;
    StartResponseHandler onStartResponse_;
};
