#include "stream/CRTSPSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "stream/PTLClientLog.h"
#include "stream/StreamNotificationNames.h"
#include "stream/StreamSocket.h"

namespace {

constexpr const char* kUserAgent = "User-Agent: TVN-WDH/VND-RUVUR\r\n";
constexpr int kSendTimeoutMs = 1000;

struct Size {
    int w;
    int h;
};

// Resolutions of the Wi-Fi Display tables, by bit.
constexpr Size kCea[] = {{640, 480},   {720, 480},   {720, 480},   {720, 576},   {720, 576},  {1280, 720},
                         {1280, 720},  {1920, 1080}, {1920, 1080}, {1920, 1080}, {1280, 720}, {1280, 720},
                         {1920, 1080}, {1920, 1080}, {1920, 1080}, {1280, 720},  {1920, 1080}};
constexpr Size kVesaSizes[] = {{800, 600},  {1024, 768},  {1152, 864},  {1280, 768},  {1280, 800},
                               {1360, 768}, {1366, 768},  {1280, 1024}, {1400, 1050}, {1440, 900},
                               {1600, 900}, {1600, 1200}, {1680, 1024}, {1680, 1050}, {1920, 1200}};
constexpr Size kHhSizes[] = {{800, 480}, {854, 480}, {864, 480}, {640, 360}, {960, 540}, {848, 480}};

// A decimal number of at most 9 digits, nothing else.
bool toInt(const QByteArray& text, int* out) {
    if (text.isEmpty() || text.size() > 9) {
        return false;
    }
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        v = v * 10 + (c - '0');
    }
    *out = v;
    return true;
}

// The text after `key` up to the next ';' (or the end).
std::optional<QByteArray> listItem(const QByteArray& line, const char* key) {
    const qsizetype at = line.indexOf(key);
    if (at < 0) {
        return std::nullopt;
    }
    const qsizetype start = at + qsizetype(std::strlen(key));
    qsizetype end = line.indexOf(';', start);
    if (end < 0) {
        end = line.size();
    }
    return line.mid(start, end - start);
}

}  // namespace

CRTSPSocket::CRTSPSocket() : CRTSPSocket(Config{}) {}

CRTSPSocket::CRTSPSocket(Config config)
    : config_(config), rtpClientPort_(config.rtpClientPort), rtcpClientPort_(config.rtpClientPort + 1) {
    onUibcStatus_ = [](std::shared_ptr<UIBC_Status> s) {
        NotificationCenter::defaultCenter().postOnMainThread(StreamNotificationName::UIBC_Status, s);
    };
    onStartResponse_ = [](std::shared_ptr<Rtsp_Rsp> r) {
        NotificationCenter::defaultCenter().postOnMainThread(StreamNotificationName::StartRTSP_Rsp, r);
    };
    STREAM_LOG("m_stage: %d", 1);
}

CRTSPSocket::~CRTSPSocket() {
    close();
}

// --- connection -------------------------------------------------------------------------------

int CRTSPSocket::connect(const char* ipaddr, int port) {
    STREAM_LOG("ipaddr: %s, port: %d", ipaddr, port);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    if (port <= 0 || port > 65535 || ::inet_pton(AF_INET, ipaddr, &addr.sin_addr) != 1) {
        STREAM_LOG("invalid address: %s:%d", ipaddr, port);
        return -1;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    STREAM_LOG("socket, ret: %d", fd);
    if (fd < 0) {
        return -1;
    }
    if (!streamsocket::applyStreamOptions(fd)) {
        ::close(fd);
        return -1;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    const int ret = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    const long socketError = ret == 0 ? 0 : errno;
    STREAM_LOG("connect, socketError: %ld", ret == 0 || socketError == EINPROGRESS ? 0L : socketError);
    if (ret != 0 && socketError != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    connecting_ = ret != 0;
    {
        std::lock_guard lock(mutex_);
        ipaddr_ = QByteArray(ipaddr);
    }
    rtspPort_ = port;
    fd_ = fd;
    return 0;
}

bool CRTSPSocket::handleConnectEvent() {
    connecting_ = false;
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err == 0) {
        STREAM_LOG("connect success");
        return true;
    }
    if (err == ECONNREFUSED) {
        STREAM_LOG("connect error: %d (ECONNREFUSED)", err);
    } else if (err == ETIMEDOUT) {
        STREAM_LOG("connect error: %d (ETIMEDOUT)", err);
    } else {
        STREAM_LOG("connect error: %d (unknown)", err);
    }
    return false;
}

bool CRTSPSocket::handleReadable() {
    char buffer[kReadChunk];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        return true;
    }
    if (n <= 0) {
        return false;  // closed by the phone, or reset
    }
    if (firstData_) {
        firstData_ = false;
        STREAM_LOG("First Rtsp data received");
    }
    process_rtsp_recv(buffer, int(n));
    return !failed_;
}

void CRTSPSocket::close() {
    closeRtpPair();
    const int fd = fd_.exchange(-1);
    if (fd < 0) {
        return;
    }
    ::close(fd);
    {
        std::lock_guard lock(mutex_);
        // Anyone still waiting for an answer learns at once that none will come.
        for (Answer* a : {&teardownAnswer_, &playAnswer_, &pauseAnswer_}) {
            if (*a == Answer::Pending) {
                *a = Answer::Refused;
            }
        }
    }
    answerCv_.notify_all();
    STREAM_LOG("rtsp socket closed");
}

// --- receiving --------------------------------------------------------------------------------

void CRTSPSocket::fail(const char* reason) {
    STREAM_LOG("rtsp attempt ended: %s (stage %d)", reason, stage_.load());
    failed_ = true;
}

void CRTSPSocket::process_rtsp_recv(const char* data, int length) {
    if (failed_) {
        return;
    }
    framer_.feed(data, length);
    while (auto message = framer_.next()) {
        PTL_LOG(1, nullptr, "\nrtsp_recv:\n%s\n", message->raw.constData());
        if (message->isResponse) {
            process_rtsp_response(*message);
        } else {
            process_rtsp_request(*message);
        }
        if (failed_) {
            return;
        }
    }
    if (framer_.error() != rtsp::ParseError::None) {
        STREAM_LOG("rtsp message refused: %s", rtsp::parseErrorText(framer_.error()));
        fail("malformed or oversize message");
    }
}

void CRTSPSocket::setStage(int stage) {
    stage_ = stage;
    STREAM_LOG("m_stage: %d", stage);
}

void CRTSPSocket::refuseRequest(int cseq, const char* what) {
    STREAM_LOG("refused: %s", what);
    send(QByteArray("RTSP/1.0 400 Bad Request\r\nCSeq: ") + QByteArray::number(cseq) + "\r\n\r\n");
    if (stage_ < 7) {
        fail(what);
    }
}

int CRTSPSocket::sendPlainAnswer(int cseq) {
    return send(QByteArray("RTSP/1.0 200 OK\r\nCSeq: ") + QByteArray::number(cseq) + "\r\n\r\n");
}

QByteArray CRTSPSocket::m3Body(int videoFrameSkipping, int rtpPort, int uibcPort) {
    QByteArray body;
    body += "wfd_audio_codecs: LPCM 00000003 00, AAC 0000000F 00\r\n";
    body += QByteArray("wfd_video_formats: 02 00 01 04 0001DEFF 157C7FFF 00000FFF 00 0000 0000 ") +
            QByteArray::number(videoFrameSkipping).rightJustified(2, '0') + " none none\r\n";
    body += "wfd_client_rtp_ports: RTP/AVP/UDP;unicast " + QByteArray::number(rtpPort) + " 0 mode=play\r\n";
    body +=
        "wfd_uibc_capability: input_category_list=GENERIC;generic_cap_list=Keyboard, "
        "SingleTouch;hidc_cap_list=none;port=" +
        QByteArray::number(uibcPort) + "\r\n";
    body += "\r\n";
    return body;
}

void CRTSPSocket::process_rtsp_request(const rtsp::RtspMessage& m) {
    const int cseq = m.cseq().value_or(0);
    STREAM_LOG("command: %s", m.method.constData());
    if (m.method == "OPTIONS") {
        QByteArray answer = "RTSP/1.0 200 OK\r\nCSeq: " + QByteArray::number(cseq) +
                            "\r\nDate: Fri Jan  2 16:19:00 1970\r\n"
                            "Public: org.wfa.wfd1.0, GET_PARAMETER, SET_PARAMETER\r\n\r\n";
        if (send(answer) < 0) {
            return;
        }
        setStage(2);
        const int m2 = cseq + 1;
        {
            std::lock_guard lock(mutex_);
            pending_[m2] = Kind::M2;
        }
        send("OPTIONS rtsp://" + m_ipaddr() + ":" + QByteArray::number(rtspPort_) +
             " RTSP/1.0\r\nCSeq: " + QByteArray::number(m2) + "\r\n" + kUserAgent + "\r\n");
    } else if (m.method == "GET_PARAMETER") {
        if (m.header("Session")) {
            sendPlainAnswer(cseq);  // keep-alive
            return;
        }
        int uibcPort;
        {
            std::lock_guard lock(mutex_);
            uibcPort = uibcPort_;
        }
        const QByteArray body = m3Body(config_.videoFrameSkipping, rtpClientPort_, uibcPort);
        const QByteArray answer =
            "RTSP/1.0 200 OK\r\nCSeq: " + QByteArray::number(cseq) +
            "\r\nContent-Type: text/parameters\r\nContent-Length: " + QByteArray::number(body.size()) +
            "\r\n\r\n" + body;
        if (send(answer) >= 0) {
            setStage(4);
        }
    } else if (m.method == "SET_PARAMETER") {
        process_rtsp_request_set_parameter(m, cseq);
    }
    // any other method: no answer
}

void CRTSPSocket::process_rtsp_request_set_parameter(const rtsp::RtspMessage& m, int cseq) {
    if (const auto playback = m.parameter("wfd_vnd_tvn_control_playback")) {
        const auto w = rtsp::words(*playback);
        const QByteArray value = w.empty() ? QByteArray() : w.front();
        if (value.size() > kMaxParameterLength) {
            refuseRequest(cseq, "wfd_vnd_tvn_control_playback too long");
            return;
        }
        {
            std::lock_guard lock(mutex_);
            controlPlayback_ = value;
        }
        STREAM_LOG("wfd_vnd_tvn_control_playback: %s", value.constData());
        sendPlainAnswer(cseq);
        return;
    }
    if (const auto rotation = m.parameter("wfd_vnd_tvn_sink_display_rotation")) {
        const auto w = rtsp::words(*rotation);
        int value = 0;
        if (!w.empty() && !toInt(w.front(), &value)) {
            refuseRequest(cseq, "wfd_vnd_tvn_sink_display_rotation not a number");
            return;
        }
        {
            std::lock_guard lock(mutex_);
            rotation_ = value;
        }
        STREAM_LOG("m_rotation: %d", value);
        sendPlainAnswer(cseq);
        return;
    }
    const auto uibcSetting = m.parameter("wfd_uibc_setting");
    const int enable = uibcSetting && rtsp::words(*uibcSetting).size() > 0 &&
                               rtsp::words(*uibcSetting).front().compare("enable", Qt::CaseInsensitive) == 0
                           ? 1
                           : 0;

    if (m.hasParameter("wfd_audio_codecs")) {  // M4
        // Every value is checked against its bound before any is kept.
        QByteArray url;
        if (const auto p = m.parameter("wfd_presentation_url")) {
            const auto w = rtsp::words(*p);
            if (!w.empty()) {
                url = w.front();
            }
            if (url.size() > kMaxUrlLength) {
                refuseRequest(cseq, "wfd_presentation_url too long");
                return;
            }
        }
        int proposedPort = 0;
        if (const auto p = m.parameter("wfd_client_rtp_ports")) {
            const auto w = rtsp::words(*p);
            int port = 0;
            if (w.size() > 1 && toInt(w[1], &port) && port > 0 && port < 65535) {
                proposedPort = port;
            } else {
                refuseRequest(cseq, "wfd_client_rtp_ports without a valid port");
                return;
            }
        }
        const auto uibcCapability = m.parameter("wfd_uibc_capability");
        int uibcPort = 0;
        {
            const qsizetype at = uibcCapability ? uibcCapability->indexOf("port=") : -1;
            if (at < 0) {
                STREAM_LOG("port= not found");
                return;  // not answered
            }
            QByteArray digits;
            for (qsizetype i = at + 5;
                 i < uibcCapability->size() && std::isdigit(uchar(uibcCapability->at(i))); ++i) {
                digits += uibcCapability->at(i);
            }
            if (!toInt(digits, &uibcPort) || uibcPort > 65535) {
                refuseRequest(cseq, "UIBC port not a port number");
                return;
            }
        }
        QByteArray video[13];
        bool haveVideo = false;
        if (const auto p = m.parameter("wfd_video_formats")) {
            haveVideo = true;
            const QList<QByteArray> w = p->split(' ');
            for (int i = 0; i < 13 && i < w.size(); ++i) {
                if (w[i].size() > kMaxVideoWordLength) {
                    refuseRequest(cseq, "wfd_video_formats word too long");
                    return;
                }
                video[i] = w[i];
            }
        }
        QByteArray lists[3];
        bool haveLists[3] = {false, false, false};
        if (uibcCapability) {
            const char* keys[3] = {"input_category_list=", "generic_cap_list=", "hidc_cap_list="};
            for (int i = 0; i < 3; ++i) {
                if (const auto item = listItem(*uibcCapability, keys[i])) {
                    if (item->size() > kMaxUibcListLength) {
                        refuseRequest(cseq, "UIBC capability list too long");
                        return;
                    }
                    lists[i] = *item;
                    haveLists[i] = true;
                }
            }
        }

        if (uibcSetting) {
            std::lock_guard lock(mutex_);
            uibcEnable_ = enable;
        }
        if (proposedPort > 0) {
            const int port = bindRtpPair(proposedPort, true);
            rtpClientPort_ = port;
            rtcpClientPort_ = port + 1;
            STREAM_LOG("[DynamicPort] Using RTP client port = %d, RTCP client port = %d", port, port + 1);
        }
        {
            std::lock_guard lock(mutex_);
            if (m.hasParameter("wfd_presentation_url")) {
                presentationUrl_ = url;
            }
            uibcPort_ = uibcPort;
            if (haveVideo) {
                for (int i = 0; i < 13; ++i) {
                    videoFormats_[i] = video[i];
                }
            }
            QByteArray* targets[3] = {&uibcInputCategoryList_, &uibcGenericCapList_, &uibcHidcCapList_};
            for (int i = 0; i < 3; ++i) {
                if (haveLists[i]) {
                    *targets[i] = lists[i];
                }
            }
        }
        if (sendPlainAnswer(cseq) >= 0) {
            setStage(5);
        }
        return;
    }

    bool answered = false;
    if (uibcSetting) {
        {
            std::lock_guard lock(mutex_);
            uibcEnable_ = enable;
        }
        if (onUibcStatus_) {
            onUibcStatus_(uibcStatusLocked());
        }
        if (sendPlainAnswer(cseq) < 0) {
            return;
        }
        answered = true;
    }
    if (const auto trigger = m.parameter("wfd_trigger_method")) {
        if (!answered && sendPlainAnswer(cseq) < 0) {
            return;
        }
        const auto w = rtsp::words(*trigger);
        if (!w.empty() && w.front() == "SETUP") {
            setStage(6);
            const int setup = cseq + 1;
            QByteArray url;
            {
                std::lock_guard lock(mutex_);
                url = presentationUrl_;
                pending_[setup] = Kind::Setup;
            }
            if (url.isEmpty()) {
                fail("SETUP triggered without a presentation URL");
                return;
            }
            if (rtpFd_.load() < 0 || rtcpFd_.load() < 0) {
                // No port came with the phone's parameters: the ports announced are the
                // configured ones; bind them now, before the phone may send to them.
                bindRtpPair(rtpClientPort_, false);
            }
            send("SETUP " + url + " RTSP/1.0\r\nCSeq: " + QByteArray::number(setup) + "\r\n" + kUserAgent +
                 "Transport: RTP/AVP;unicast;client_port=" + QByteArray::number(rtpClientPort_) + "-" +
                 QByteArray::number(rtcpClientPort_) + "\r\n\r\n");
        }
    }
    // a SET_PARAMETER with none of these items gets no answer
}

std::shared_ptr<UIBC_Status> CRTSPSocket::uibcStatusLocked() const {
    std::lock_guard lock(mutex_);
    auto s = std::make_shared<UIBC_Status>();
    s->uibc_input_category_list = QString::fromUtf8(uibcInputCategoryList_);
    s->uibc_generic_cap_list = QString::fromUtf8(uibcGenericCapList_);
    s->uibc_hidc_cap_list = QString::fromUtf8(uibcHidcCapList_);
    s->uibc_port = uibcPort_;
    s->uibc_enable = uibcEnable_;
    return s;
}

void CRTSPSocket::setAnswer(int cseq, Answer answer) {
    {
        std::lock_guard lock(mutex_);
        Answer* slot = cseq == kCSeqTeardown ? &teardownAnswer_
                       : cseq == kCSeqPlay   ? &playAnswer_
                       : cseq == kCSeqPause  ? &pauseAnswer_
                                             : nullptr;
        if (slot == nullptr) {
            return;
        }
        *slot = answer;
    }
    answerCv_.notify_all();
    if (onLaterAnswer_) {
        onLaterAnswer_(cseq, answer == Answer::Ok);
    }
}

void CRTSPSocket::process_rtsp_response(const rtsp::RtspMessage& m) {
    const auto cseqValue = m.cseq();
    if (!cseqValue) {
        STREAM_LOG("answer without CSeq ignored");
        return;
    }
    const int cseq = *cseqValue;
    Kind kind;
    {
        std::lock_guard lock(mutex_);
        const auto it = pending_.find(cseq);
        if (it == pending_.end()) {
            STREAM_LOG("answer to no pending request, CSeq: %d", cseq);
            return;
        }
        kind = it->second;
        pending_.erase(it);
    }
    const bool ok = m.statusCode == 200;
    switch (kind) {
        case Kind::M2:
            if (!ok) {
                fail("OPTIONS (M2) refused");
                return;
            }
            if (stage_ == 2) {
                setStage(3);
            }
            break;
        case Kind::Setup:
            if (!ok) {
                fail("SETUP refused");
                return;
            }
            if (stage_ == 6) {
                handleSetupAnswer(m, cseq);
            }
            break;
        case Kind::Play7:
            if (!ok) {
                fail("PLAY (M7) refused");
            }
            break;
        case Kind::Teardown:
            if (ok && m.raw.contains("Connection: close")) {
                STREAM_LOG("TEARDOWN response received");
                setAnswer(cseq, Answer::Ok);
            } else if (!ok) {
                setAnswer(cseq, Answer::Refused);
            }
            break;
        case Kind::Play:
            if (ok && m.raw.contains("Range: npt=")) {
                STREAM_LOG("PLAY response received");
                setAnswer(cseq, Answer::Ok);
            } else if (!ok) {
                setAnswer(cseq, Answer::Refused);
            }
            break;
        case Kind::Pause:
            if (ok) {
                STREAM_LOG("PAUSE response received");
            }
            setAnswer(cseq, ok ? Answer::Ok : Answer::Refused);
            break;
        case Kind::Idr:
            if (!ok) {
                STREAM_LOG("IDR request refused, status: %d", m.statusCode);
            }
            break;
    }
}

void CRTSPSocket::handleSetupAnswer(const rtsp::RtspMessage& m, int cseq) {
    const auto session = m.header("Session");
    if (!session || session->isEmpty()) {
        fail("SETUP answer without a session");
        return;
    }
    const QByteArray sessionId = session->split(';').front().trimmed();
    if (sessionId.isEmpty() || sessionId.size() > kMaxSessionIdLength) {
        fail("SETUP answer with an empty or oversize session identifier");
        return;
    }
    const auto transport = m.header("Transport");
    if (!transport || !transport->contains("client_port=")) {
        fail("SETUP answer without client_port");
        return;
    }
    auto rsp = std::make_shared<Rtsp_Rsp>();
    {
        std::lock_guard lock(mutex_);
        sessionId_ = sessionId;
        if (rtspStarted_) {
            STREAM_LOG("rtsp is already started");
            return;
        }
    }
    auto uibc = uibcStatusLocked();
    if (onUibcStatus_) {
        onUibcStatus_(uibc);
    }
    rsp->uibc_input_category_list = uibc->uibc_input_category_list;
    rsp->uibc_generic_cap_list = uibc->uibc_generic_cap_list;
    rsp->uibc_hidc_cap_list = uibc->uibc_hidc_cap_list;
    rsp->uibc_port = uibc->uibc_port;
    rsp->uibc_enable = uibc->uibc_enable;
    QByteArray url;
    {
        std::lock_guard lock(mutex_);
        // CEA, then VESA, then HH: each mask with a bit set overwrites the resolution.
        const int maskIndex[3] = {4, 5, 6};
        for (int table = 0; table < 3; ++table) {
            get_resolution(videoFormats_[maskIndex[table]], table, &rsp->resolution_width,
                           &rsp->resolution_height);
        }
        resolutionWidth_ = rsp->resolution_width;
        resolutionHeight_ = rsp->resolution_height;
        rtspStarted_ = true;
        url = presentationUrl_;
        pending_[cseq + 1] = Kind::Play7;
    }
    rsp->status = kRtspStatusOk;
    if (onStartResponse_) {
        onStartResponse_(rsp);
    }
    STREAM_LOG("post notifyStartRtpRtcpThread");
    if (onStartRtpRtcp_) {
        onStartRtpRtcp_();
    }
    setStage(7);
    send("PLAY " + url + " RTSP/1.0\r\nCSeq: " + QByteArray::number(cseq + 1) + "\r\n" + kUserAgent +
         "Session: " + sessionId + "\r\n\r\n");
}

// --- sending ----------------------------------------------------------------------------------

int CRTSPSocket::send(const QByteArray& bytes) {
    PTL_LOG(1, nullptr, "\nrtsp_send:\n%s", bytes.constData());
    const int fd = fd_.load();
    if (fd < 0) {
        STREAM_LOG("m_cfsocket: %d, error", fd);
        return -1;
    }
    std::lock_guard lock(sendMutex_);
    const int ret = streamsocket::sendAll(fd, bytes.constData(), int(bytes.size()), kSendTimeoutMs);
    STREAM_LOG("send, ret: %d", ret);
    return ret;
}

int CRTSPSocket::sendLaterRequest(const char* method, int cseq, Kind kind) {
    QByteArray url;
    QByteArray session;
    {
        std::lock_guard lock(mutex_);
        url = presentationUrl_;
        session = sessionId_;
        pending_[cseq] = kind;
        if (kind == Kind::Teardown) {
            teardownAnswer_ = Answer::Pending;
        } else if (kind == Kind::Play) {
            playAnswer_ = Answer::Pending;
        } else if (kind == Kind::Pause) {
            pauseAnswer_ = Answer::Pending;
        }
    }
    const int ret = send(QByteArray(method) + " " + url + " RTSP/1.0\r\nCSeq: " + QByteArray::number(cseq) +
                         "\r\n" + kUserAgent + "Session: " + session + "\r\n\r\n");
    if (ret < 0) {
        STREAM_LOG("error: send, ret: %d", ret);
    }
    return ret;
}

int CRTSPSocket::send_rtsp_teardown() {
    return sendLaterRequest("TEARDOWN", kCSeqTeardown, Kind::Teardown);
}

int CRTSPSocket::send_rtsp_play() {
    return sendLaterRequest("PLAY", kCSeqPlay, Kind::Play);
}

int CRTSPSocket::send_rtsp_pause() {
    return sendLaterRequest("PAUSE", kCSeqPause, Kind::Pause);
}

int CRTSPSocket::send_rtsp_wfd_idr_request() {
    // The IDR counter skips the fixed CSeqs of TEARDOWN, PLAY and PAUSE, so that an IDR answer
    // is never taken for one of theirs.
    int seq = idrSeq_.fetch_add(1);
    if (seq >= kCSeqTeardown && seq <= kCSeqPause) {
        seq = kCSeqPause + 1;
        idrSeq_ = seq + 1;
    }
    QByteArray url;
    QByteArray session;
    {
        std::lock_guard lock(mutex_);
        url = presentationUrl_;
        session = sessionId_;
        pending_[seq] = Kind::Idr;
    }
    const QByteArray body = "wfd_idr_request\r\n";
    const int ret = send("SET_PARAMETER " + url + " RTSP/1.0\r\nCSeq: " + QByteArray::number(seq) + "\r\n" +
                         kUserAgent + "Session: " + session +
                         "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    if (ret < 0) {
        STREAM_LOG("error: send, ret: %d", ret);
    }
    return ret;
}

int CRTSPSocket::wait_rtsp_resp(int cseq, int seconds) {
    if (seconds < 1) {
        return -1;
    }
    std::unique_lock lock(mutex_);
    const Answer* slot = cseq == kCSeqTeardown ? &teardownAnswer_
                         : cseq == kCSeqPlay   ? &playAnswer_
                         : cseq == kCSeqPause  ? &pauseAnswer_
                                               : nullptr;
    const bool done = answerCv_.wait_for(lock, std::chrono::seconds(seconds), [slot] {
        return slot != nullptr && (*slot == Answer::Ok || *slot == Answer::Refused);
    });
    return done && *slot == Answer::Ok ? 0 : -1;
}

// --- values -----------------------------------------------------------------------------------

QByteArray CRTSPSocket::m_ipaddr() const {
    std::lock_guard lock(mutex_);
    return ipaddr_;
}
QByteArray CRTSPSocket::m_presentation_url() const {
    std::lock_guard lock(mutex_);
    return presentationUrl_;
}
QByteArray CRTSPSocket::m_session_id() const {
    std::lock_guard lock(mutex_);
    return sessionId_;
}
int CRTSPSocket::m_uibc_port() const {
    std::lock_guard lock(mutex_);
    return uibcPort_;
}
int CRTSPSocket::m_uibc_enable() const {
    std::lock_guard lock(mutex_);
    return uibcEnable_;
}
int CRTSPSocket::m_resolution_width() const {
    std::lock_guard lock(mutex_);
    return resolutionWidth_;
}
int CRTSPSocket::m_resolution_height() const {
    std::lock_guard lock(mutex_);
    return resolutionHeight_;
}
int CRTSPSocket::m_rotation() const {
    std::lock_guard lock(mutex_);
    return rotation_;
}
QByteArray CRTSPSocket::m_control_playback() const {
    std::lock_guard lock(mutex_);
    return controlPlayback_;
}
bool CRTSPSocket::m_fRtspStarted() const {
    std::lock_guard lock(mutex_);
    return rtspStarted_;
}

// --- helpers ----------------------------------------------------------------------------------

bool CRTSPSocket::get_resolution(const QByteArray& maskHex, int table, int* width, int* height) {
    if (maskHex.isEmpty() || maskHex.size() > 8) {
        return false;
    }
    bool ok = false;
    const uint mask = maskHex.toUInt(&ok, 16);
    if (!ok || mask == 0) {
        return false;
    }
    const int bit = __builtin_ctz(mask);
    Size s{};
    if (table == 0 && bit < int(std::size(kCea))) {
        s = kCea[bit];
    } else if (table == 1 && bit / 2 < int(std::size(kVesaSizes))) {
        s = kVesaSizes[bit / 2];
    } else if (table == 2 && bit / 2 < int(std::size(kHhSizes))) {
        s = kHhSizes[bit / 2];
    } else {
        return false;
    }
    *width = s.w;
    *height = s.h;
    return true;
}

int CRTSPSocket::bindToPort(int port) {
    return streamsocket::probeUdpPort(port);
}

int CRTSPSocket::getAvailableRTPPort(int port, int* rtpFd, int* rtcpFd, uint32_t address) {
    return streamsocket::pickRtpPair(port, rtpFd, rtcpFd, address);
}

int CRTSPSocket::bindRtpPair(int port, bool search) {
    closeRtpPair();
    int rtp = -1;
    int rtcp = -1;
    int chosen = port;
    if (search) {
        chosen = streamsocket::pickRtpPair(port, &rtp, &rtcp,
                                           streamsocket::SenderFilter(m_ipaddr()).bindAddress());
    } else if (port > 0 && port < 65535) {
        streamsocket::openRtpPair(port, &rtp, &rtcp, streamsocket::SenderFilter(m_ipaddr()).bindAddress());
    }
    rtpFd_ = rtp;
    rtcpFd_ = rtcp;
    return chosen;
}

void CRTSPSocket::closeRtpPair() {
    for (std::atomic<int>* held : {&rtpFd_, &rtcpFd_}) {
        const int fd = held->exchange(-1);
        if (fd >= 0) {
            ::close(fd);
        }
    }
}
