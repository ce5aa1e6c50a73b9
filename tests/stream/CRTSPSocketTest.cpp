// The RTSP sink client against a scripted phone on a real TCP connection: the capability
// exchange and its CSeqs, the values kept from M4, refusal of every oversize or malformed
// message, non-200 answers ending the attempt, the later requests and the RTP port choice.
#include <gtest/gtest.h>
#include <poll.h>

#include <QElapsedTimer>

#include "StreamTestSupport.h"
#include "stream/CRTSPSocket.h"

using namespace streamtest;

namespace {

// The phone's side: a listener, the accepted connection, and whole messages read back with the
// framer (the framing under test is the sink's; this side only needs to read answers).
class ScriptedPhone {
public:
    ScriptedPhone() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener_, 1);
        socklen_t len = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~ScriptedPhone() {
        for (int fd : {fd_, listener_}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    int port() const { return port_; }
    bool accept() {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) {
            return false;
        }
        fd_ = ::accept(listener_, nullptr, nullptr);
        return fd_ >= 0;
    }
    void write(const QByteArray& bytes) {
        ASSERT_EQ(::send(fd_, bytes.constData(), size_t(bytes.size()), 0), bytes.size());
    }
    // The next message the sink sent, or nullopt after `timeoutMs` (the sink is pumped meanwhile).
    std::optional<rtsp::RtspMessage> read(CRTSPSocket& sink, int timeoutMs = 3000) {
        std::optional<rtsp::RtspMessage> message;
        waitFor(
            [&] {
                if ((message = framer_.next())) {
                    return true;
                }
                pump(sink);
                pollfd p{fd_, POLLIN, 0};
                if (::poll(&p, 1, 0) > 0) {
                    char b[4096];
                    const ssize_t n = ::recv(fd_, b, sizeof b, 0);
                    if (n <= 0) {
                        return true;  // the sink closed the connection
                    }
                    framer_.feed(b, n);
                }
                return false;
            },
            timeoutMs);
        return message;
    }
    // Runs the sink's receive path on whatever it has been sent (the RTSP thread's job).
    static void pump(CRTSPSocket& sink) { pump(sink, 5); }
    // The same for bytes just written to the sink: waits up to 5 s for them to arrive first, as
    // a loaded machine may hand them over later than the short wait above.
    static void deliver(CRTSPSocket& sink) { pump(sink, 5000); }

private:
    static void pump(CRTSPSocket& sink, int firstWaitMs) {
        pollfd p{sink.fd(), short(POLLIN | (sink.connecting() ? POLLOUT : 0)), 0};
        for (int waitMs = firstWaitMs; ::poll(&p, 1, waitMs) > 0; waitMs = 5) {
            if (sink.connecting()) {
                sink.handleConnectEvent();
            } else if (!sink.handleReadable()) {
                return;
            } else if ((p.revents & POLLIN) == 0) {
                return;
            }
            p.events = POLLIN;
        }
    }

    int listener_ = -1;
    int fd_ = -1;
    int port_ = 0;
    rtsp::RtspFramer framer_;
};

QByteArray request(const QByteArray& method, int cseq, const QByteArray& body = {},
                   const QByteArray& extra = {}) {
    QByteArray m =
        method + " rtsp://localhost/wfd1.0 RTSP/1.0\r\nCSeq: " + QByteArray::number(cseq) + "\r\n" + extra;
    if (!body.isEmpty()) {
        m += "Content-Type: text/parameters\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    }
    return m + "\r\n" + body;
}

QByteArray answer(int cseq, int status = 200, const QByteArray& extra = {}) {
    return "RTSP/1.0 " + QByteArray::number(status) + (status == 200 ? " OK" : " Refused") +
           "\r\nCSeq: " + QByteArray::number(cseq) + "\r\n" + extra + "\r\n";
}

QByteArray m4Body(const QByteArray& video, const QByteArray& url = "rtsp://127.0.0.1/wfd1.0/streamid=0",
                  const QByteArray& lists =
                      "input_category_list=GENERIC;generic_cap_list=Keyboard, "
                      "SingleTouch;hidc_cap_list=none;",
                  int rtpPort = 19000) {
    return "wfd_video_formats: " + video +
           "\r\nwfd_audio_codecs: AAC 00000001 00\r\nwfd_presentation_url: " + url +
           " none\r\nwfd_client_rtp_ports: RTP/AVP/UDP;unicast " + QByteArray::number(rtpPort) +
           " 0 mode=play\r\nwfd_uibc_capability: " + lists + "port=6000\r\nwfd_uibc_setting: enable\r\n";
}

const QByteArray kVideo720 = "00 00 02 04 00000020 00000000 00000000 00 0000 0000 00 none none";

class CRTSPSocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        config_.rtpClientPort = freePortPair();
        config_.rtcpServerPort = 19001;
        sink_ = std::make_unique<CRTSPSocket>(config_);
        sink_->setUibcStatusHandler([this](std::shared_ptr<UIBC_Status> s) { uibc_.push_back(*s); });
        sink_->setStartResponseHandler([this](std::shared_ptr<Rtsp_Rsp> r) { started_.push_back(*r); });
        sink_->setStartRtpRtcpHandler([this] { ++rtpStarts_; });
        ASSERT_EQ(sink_->connect("127.0.0.1", phone_.port()), 0);
        ASSERT_TRUE(phone_.accept());
    }
    std::optional<rtsp::RtspMessage> read() { return phone_.read(*sink_); }

    // M1 to M5; the SETUP request the sink sends, or nullopt.
    std::optional<rtsp::RtspMessage> negotiate(const QByteArray& video = kVideo720) {
        phone_.write(request("OPTIONS", 1, {}, "Require: org.wfa.wfd1.0\r\n"));
        auto m1 = read();
        auto m2 = read();
        if (!m1 || !m2) {
            return std::nullopt;
        }
        phone_.write(answer(m2->cseq().value_or(-1)));
        phone_.write(request("GET_PARAMETER", 2, "wfd_video_formats\r\n"));
        if (!read()) {
            return std::nullopt;
        }
        phone_.write(request("SET_PARAMETER", 3,
                             m4Body(video, "rtsp://127.0.0.1/wfd1.0/streamid=0",
                                    "input_category_list=GENERIC;generic_cap_list=Keyboard, "
                                    "SingleTouch;hidc_cap_list=none;",
                                    config_.rtpClientPort)));
        if (!read()) {
            return std::nullopt;
        }
        phone_.write(request("SET_PARAMETER", 4, "wfd_trigger_method: SETUP\r\n"));
        if (!read()) {
            return std::nullopt;
        }
        return read();
    }

    CRTSPSocket::Config config_;
    ScriptedPhone phone_;
    std::unique_ptr<CRTSPSocket> sink_;
    std::vector<UIBC_Status> uibc_;
    std::vector<Rtsp_Rsp> started_;
    int rtpStarts_ = 0;
};

TEST_F(CRTSPSocketTest, NegotiatesWithTheRightCSeqsAndKeepsTheAgreedValues) {
    phone_.write(request("OPTIONS", 1, {}, "Require: org.wfa.wfd1.0\r\n"));
    auto m1 = read();
    ASSERT_TRUE(m1);
    EXPECT_EQ(m1->statusCode, 200);
    EXPECT_EQ(m1->cseq(), 1);
    EXPECT_EQ(m1->header("Public"), QByteArray("org.wfa.wfd1.0, GET_PARAMETER, SET_PARAMETER"));
    auto m2 = read();
    ASSERT_TRUE(m2);
    EXPECT_EQ(m2->method, "OPTIONS");
    EXPECT_EQ(m2->cseq(), 2);
    EXPECT_EQ(m2->uri, "rtsp://127.0.0.1:" + QByteArray::number(phone_.port()));
    EXPECT_EQ(sink_->m_stage(), 2);
    phone_.write(answer(2));

    phone_.write(request("GET_PARAMETER", 2, "wfd_video_formats\r\nwfd_audio_codecs\r\n"));
    auto m3 = read();
    ASSERT_TRUE(m3);
    EXPECT_EQ(sink_->m_stage(), 4);
    const QByteArray body = CRTSPSocket::m3Body(0, config_.rtpClientPort, 5000);
    EXPECT_EQ(m3->body, body);
    EXPECT_EQ(m3->header("Content-Length"), QByteArray::number(body.size()));
    EXPECT_TRUE(body.endsWith("port=5000\r\n\r\n"));
    EXPECT_TRUE(body.contains(" 0000 0000 00 none none\r\n"));

    // M4 and M5 glued into one write: both are answered, in order.
    const QByteArray m4 = request("SET_PARAMETER", 3,
                                  m4Body("00 00 02 04 00000020 00000000 00000100 00 0000 0000 00 none none",
                                         "rtsp://127.0.0.1/wfd1.0/streamid=0",
                                         "input_category_list=GENERIC;generic_cap_list=Keyboard, "
                                         "SingleTouch;hidc_cap_list=none;",
                                         config_.rtpClientPort));
    phone_.write(m4 + request("SET_PARAMETER", 7, "wfd_trigger_method: SETUP\r\n"));
    auto a4 = read();
    auto a5 = read();
    ASSERT_TRUE(a4 && a5);
    EXPECT_EQ(a4->cseq(), 3);
    EXPECT_EQ(a5->cseq(), 7);
    EXPECT_EQ(sink_->m_rtp_client_port(), config_.rtpClientPort);
    EXPECT_EQ(sink_->m_rtcp_client_port(), config_.rtpClientPort + 1);
    EXPECT_EQ(sink_->m_uibc_port(), 6000);
    EXPECT_EQ(sink_->m_presentation_url(), "rtsp://127.0.0.1/wfd1.0/streamid=0");

    auto setup = read();
    ASSERT_TRUE(setup);
    EXPECT_EQ(setup->method, "SETUP");
    EXPECT_EQ(setup->cseq(), 8);  // the M5's CSeq + 1
    EXPECT_EQ(setup->header("Transport"),
              "RTP/AVP;unicast;client_port=" + QByteArray::number(config_.rtpClientPort) + "-" +
                  QByteArray::number(config_.rtpClientPort + 1));
    EXPECT_EQ(sink_->m_stage(), 6);

    phone_.write(
        answer(8, 200, "Session: 6B8B4567;timeout=30\r\nTransport: RTP/AVP/UDP;unicast;client_port=1-2\r\n"));
    auto play = read();
    ASSERT_TRUE(play);
    EXPECT_EQ(play->method, "PLAY");
    EXPECT_EQ(play->cseq(), 9);
    EXPECT_EQ(play->header("Session"), QByteArray("6B8B4567"));
    EXPECT_EQ(sink_->m_stage(), 7);
    ASSERT_EQ(started_.size(), 1u);
    // CEA bit 5 gives 1280 x 720, and the HH mask's bit 8 then overwrites it with 960 x 540.
    EXPECT_EQ(started_[0].resolution_width, 960);
    EXPECT_EQ(started_[0].resolution_height, 540);
    EXPECT_EQ(started_[0].status, 0);
    ASSERT_EQ(uibc_.size(), 1u);
    EXPECT_EQ(uibc_[0].uibc_enable, 1);
    EXPECT_EQ(uibc_[0].uibc_input_category_list, "GENERIC");
    EXPECT_EQ(uibc_[0].uibc_generic_cap_list, "Keyboard, SingleTouch");
    EXPECT_EQ(uibc_[0].uibc_hidc_cap_list, "none");
    EXPECT_EQ(rtpStarts_, 1);

    // A second SETUP answer changes nothing.
    phone_.write(answer(8, 200, "Session: 6B8B4567\r\nTransport: client_port=1-2\r\n"));
    ScriptedPhone::deliver(*sink_);
    EXPECT_EQ(started_.size(), 1u);
    EXPECT_FALSE(sink_->failed());
}

TEST_F(CRTSPSocketTest, FrameSkippingSettingShowsInTheCapabilities) {
    for (auto [setting, text] : {std::pair{0, "00"}, std::pair{11, "11"}}) {
        EXPECT_TRUE(CRTSPSocket::m3Body(setting, 18000, 5000)
                        .contains(QByteArray(" 0000 0000 ") + text + " none none\r\n"));
    }
}

TEST_F(CRTSPSocketTest, LaterRequestsAreAnsweredAndARefusalEndsTheWaitAtOnce) {
    ASSERT_TRUE(negotiate());
    phone_.write(answer(5, 200, "Session: 1234\r\nTransport: client_port=1-2\r\n"));
    ASSERT_TRUE(read());  // PLAY (M7)

    EXPECT_GT(sink_->send_rtsp_teardown(), 0);
    auto teardown = read();
    ASSERT_TRUE(teardown);
    EXPECT_EQ(teardown->method, "TEARDOWN");
    EXPECT_EQ(teardown->cseq(), 100);
    EXPECT_EQ(teardown->header("Session"), QByteArray("1234"));
    phone_.write(answer(100, 200, "Connection: close\r\n"));
    ScriptedPhone::deliver(*sink_);
    EXPECT_EQ(sink_->wait_rtsp_resp(100, 1), 0);

    EXPECT_GT(sink_->send_rtsp_play(), 0);
    ASSERT_TRUE(read());
    phone_.write(answer(101, 454));
    ScriptedPhone::deliver(*sink_);
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(sink_->wait_rtsp_resp(101, 5), -1);
    EXPECT_LT(t.elapsed(), 4000);  // refused: no waiting out the time
    EXPECT_FALSE(sink_->failed());
}

TEST_F(CRTSPSocketTest, PhoneRequestsDuringTheStreamAreHandledByTheirItems) {
    ASSERT_TRUE(negotiate());
    phone_.write(answer(5, 200, "Session: 1234\r\nTransport: client_port=1-2\r\n"));
    ASSERT_TRUE(read());  // PLAY (M7)
    uibc_.clear();

    phone_.write(request("GET_PARAMETER", 20, {}, "Session: 1234\r\n"));  // keep-alive
    auto keepAlive = read();
    ASSERT_TRUE(keepAlive);
    EXPECT_EQ(keepAlive->cseq(), 20);
    EXPECT_TRUE(keepAlive->body.isEmpty());

    phone_.write(request("SET_PARAMETER", 21, "wfd_vnd_tvn_sink_display_rotation: 3\r\n"));
    ASSERT_TRUE(read());
    EXPECT_EQ(sink_->m_rotation(), 3);

    phone_.write(request("SET_PARAMETER", 22, "wfd_vnd_tvn_control_playback: pause\r\n"));
    ASSERT_TRUE(read());
    EXPECT_EQ(sink_->m_control_playback(), "pause");

    phone_.write(request("SET_PARAMETER", 23, "wfd_uibc_setting: disable\r\n"));
    auto uibcAnswer = read();
    ASSERT_TRUE(uibcAnswer);
    EXPECT_EQ(uibcAnswer->cseq(), 23);
    ASSERT_EQ(uibc_.size(), 1u);
    EXPECT_EQ(uibc_[0].uibc_enable, 0);
    EXPECT_EQ(uibc_[0].uibc_port, 6000);

    // Neither of these is answered: a parameter the sink does not know, an unknown method.
    phone_.write(request("SET_PARAMETER", 24, "wfd_standby\r\n"));
    phone_.write(request("DESCRIBE", 25));
    phone_.write(request("GET_PARAMETER", 26, {}, "Session: 1234\r\n"));
    auto next = read();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->cseq(), 26);
    EXPECT_FALSE(sink_->failed());
}

TEST_F(CRTSPSocketTest, CapabilitiesWithoutAUibcPortAreNotAnswered) {
    phone_.write(request("OPTIONS", 1));
    ASSERT_TRUE(read());
    ASSERT_TRUE(read());
    phone_.write(answer(2));
    phone_.write(request("GET_PARAMETER", 2, "wfd_video_formats\r\n"));
    ASSERT_TRUE(read());
    QByteArray m4 = m4Body(kVideo720);
    m4.replace("port=6000", "");
    phone_.write(request("SET_PARAMETER", 3, m4));
    phone_.write(request("GET_PARAMETER", 9, {}, "Session: x\r\n"));
    auto next = read();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->cseq(), 9);  // the M4 got no answer
    EXPECT_EQ(sink_->m_stage(), 4);
    EXPECT_FALSE(sink_->failed());
}

TEST_F(CRTSPSocketTest, IdrRequestsNeverTakeTheCSeqsOfTheFixedRequests) {
    ASSERT_TRUE(negotiate());
    std::vector<int> seen;
    for (int i = 0; i < 104; ++i) {
        ASSERT_GT(sink_->send_rtsp_wfd_idr_request(), 0);
        auto m = read();
        ASSERT_TRUE(m);
        EXPECT_EQ(m->parameter("wfd_idr_request"), std::nullopt);  // a body line without a colon
        EXPECT_TRUE(m->body == "wfd_idr_request\r\n");
        seen.push_back(m->cseq().value_or(-1));
    }
    EXPECT_EQ(seen.front(), 1);
    EXPECT_EQ(seen[98], 99);
    EXPECT_EQ(seen[99], 103);
    // The answer to the IDR request with CSeq 103 is not taken for a PAUSE answer.
    phone_.write(answer(103));
    ScriptedPhone::deliver(*sink_);
    EXPECT_EQ(sink_->wait_rtsp_resp(102, 1), -1);
}

struct RefusalCase {
    const char* name;
    int step;  // 0: instead of M1, 4: instead of M4, 6: as the SETUP answer, 2: as the M2 answer
    QByteArray bytes;
    bool answered400;
};

// Test names in listings: the case name, not its bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class CRTSPSocketRefusalTest : public CRTSPSocketTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(CRTSPSocketRefusalTest, EndsTheAttemptCleanly) {
    const auto& c = GetParam();
    if (c.step >= 2) {
        phone_.write(request("OPTIONS", 1));
        ASSERT_TRUE(read());
        auto m2 = read();
        ASSERT_TRUE(m2);
        if (c.step == 2) {
            phone_.write(c.bytes);
        } else {
            phone_.write(answer(2));
        }
    }
    if (c.step >= 4) {
        phone_.write(request("GET_PARAMETER", 2, "wfd_video_formats\r\n"));
        ASSERT_TRUE(read());
        if (c.step == 4) {
            phone_.write(c.bytes);
        } else {
            phone_.write(request("SET_PARAMETER", 3, m4Body(kVideo720)));
            ASSERT_TRUE(read());
            phone_.write(request("SET_PARAMETER", 4, "wfd_trigger_method: SETUP\r\n"));
            ASSERT_TRUE(read());
            ASSERT_TRUE(read());  // SETUP
            phone_.write(c.bytes);
        }
    }
    if (c.step == 0) {
        phone_.write(c.bytes);
    }
    auto reply = read();
    if (c.answered400) {
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->statusCode, 400);
    } else {
        EXPECT_FALSE(reply);
    }
    EXPECT_TRUE(sink_->failed());
    EXPECT_TRUE(started_.empty());
    EXPECT_FALSE(sink_->handleReadable() && !sink_->failed());
}

QByteArray withUrl(int length) {
    return request("SET_PARAMETER", 3, m4Body(kVideo720, "rtsp://" + QByteArray(length - 7, 'u')));
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, CRTSPSocketRefusalTest,
    ::testing::Values(
        RefusalCase{"message_over_4096", 0, request("SET_PARAMETER", 1, QByteArray(5000, 'x')), false},
        RefusalCase{"head_over_50_lines", 0, request("OPTIONS", 1, {}, QByteArray("X: y\r\n").repeated(60)),
                    false},
        RefusalCase{"method_over_49", 0, QByteArray(50, 'M') + " * RTSP/1.0\r\nCSeq: 1\r\n\r\n", false},
        RefusalCase{"m2_refused", 2, answer(2, 401), false},
        RefusalCase{"url_over_127", 4, withUrl(128), true},
        RefusalCase{"video_word_over_9", 4,
                    request("SET_PARAMETER", 3,
                            m4Body("00 00 02 04 0000000020 00000000 00000000 00 0000 0000 00 none none")),
                    true},
        RefusalCase{"uibc_list_over_127", 4,
                    request("SET_PARAMETER", 3,
                            m4Body(kVideo720, "rtsp://a",
                                   "input_category_list=" + QByteArray(128, 'G') + ";generic_cap_list=x;")),
                    true},
        RefusalCase{"rtp_port_not_a_number", 4,
                    request("SET_PARAMETER", 3, m4Body(kVideo720).replace("unicast 19000 0", "unicast 7x 0")),
                    true},
        RefusalCase{"setup_refused", 6, answer(5, 406), false},
        RefusalCase{"setup_without_session", 6, answer(5, 200, "Transport: client_port=1-2\r\n"), false},
        RefusalCase{"session_id_over_19", 6,
                    answer(5, 200, "Session: " + QByteArray(20, '7') + "\r\nTransport: client_port=1-2\r\n"),
                    false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CRTSPSocketTest, ValuesExactlyAtTheirBoundsAreKept) {
    phone_.write(request("OPTIONS", 1));
    ASSERT_TRUE(read());
    ASSERT_TRUE(read());
    phone_.write(answer(2));
    phone_.write(request("GET_PARAMETER", 2, "wfd_video_formats\r\n"));
    ASSERT_TRUE(read());
    const QByteArray url = "rtsp://" + QByteArray(120, 'u');
    ASSERT_EQ(url.size(), 127);
    phone_.write(request("SET_PARAMETER", 3, m4Body(kVideo720, url)));
    auto a4 = read();
    ASSERT_TRUE(a4);
    EXPECT_EQ(a4->statusCode, 200);
    phone_.write(request("SET_PARAMETER", 4, "wfd_trigger_method: SETUP\r\n"));
    ASSERT_TRUE(read());
    ASSERT_TRUE(read());
    phone_.write(
        answer(5, 200, "Session: " + QByteArray(19, '7') + ";timeout=30\r\nTransport: client_port=1-2\r\n"));
    auto play = read();
    ASSERT_TRUE(play);
    EXPECT_EQ(play->uri, url);
    EXPECT_EQ(sink_->m_session_id(), QByteArray(19, '7'));
    EXPECT_FALSE(sink_->failed());
}

TEST(RtpPortChoice, SkipsAPairWhoseSecondPortIsTaken) {
    // Four free ports p..p+3; p+1 taken: the pair chosen is p+2, p+3.
    int p = 0;
    for (int i = 0; i < 20 && p == 0; ++i) {
        const int c = freePortPair();
        if (CRTSPSocket::bindToPort(c + 2) == 0 && CRTSPSocket::bindToPort(c + 3) == 0) {
            p = c;
        }
    }
    ASSERT_GT(p, 0);
    const int held = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(uint16_t(p + 1));
    ASSERT_EQ(::bind(held, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    int rtp = -1;
    int rtcp = -1;
    EXPECT_EQ(CRTSPSocket::getAvailableRTPPort(p, &rtp, &rtcp), p + 2);
    // The pair chosen stays bound until it is handed over: no one else can take it meanwhile.
    ASSERT_GE(rtp, 0);
    ASSERT_GE(rtcp, 0);
    EXPECT_NE(CRTSPSocket::bindToPort(p + 2), 0);
    EXPECT_NE(CRTSPSocket::bindToPort(p + 3), 0);
    ::close(rtp);
    ::close(rtcp);
    ::close(held);
    EXPECT_EQ(CRTSPSocket::getAvailableRTPPort(p, &rtp, &rtcp), p);
    ::close(rtp);
    ::close(rtcp);
}

// The phone may start sending as soon as PLAY is answered, before the RTP thread has taken the
// socket over: a burst of a second's video sent to the chosen port before anyone reads is kept
// whole (the system's default buffer holds about a hundred such datagrams).
TEST(RtpPortChoice, ChosenPortKeepsABurstSentBeforeAnyoneReads) {
    int rtp = -1;
    int rtcp = -1;
    const int port = CRTSPSocket::getAvailableRTPPort(freePortPair(), &rtp, &rtcp);
    ASSERT_GT(port, 0);
    const int phone = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(uint16_t(port));
    constexpr int kDatagrams = 400;
    const QByteArray datagram(12 + 7 * 188, 'v');
    for (int i = 0; i < kDatagrams; ++i) {
        ASSERT_EQ(::sendto(phone, datagram.constData(), size_t(datagram.size()), 0,
                           reinterpret_cast<const sockaddr*>(&to), sizeof to),
                  datagram.size());
    }
    int received = 0;
    char buffer[2048];
    pollfd p{rtp, POLLIN, 0};
    for (; received < kDatagrams; ++received) {
        if (::poll(&p, 1, tvtest::kWaitMs) <= 0 || ::recv(rtp, buffer, sizeof buffer, MSG_DONTWAIT) <= 0) {
            break;
        }
    }
    EXPECT_EQ(received, kDatagrams);
    ::close(phone);
    ::close(rtp);
    ::close(rtcp);
}

TEST(Resolution, MasksSelectTheirTableEntry) {
    struct {
        const char* mask;
        int table;
        bool found;
        int w, h;
    } cases[] = {
        {"00000001", 0, true, 640, 480}, {"00000020", 0, true, 1280, 720}, {"00010000", 0, true, 1920, 1080},
        {"00020000", 0, false, 0, 0},    {"00000003", 1, true, 800, 600},  {"20000000", 1, true, 1920, 1200},
        {"00000100", 2, true, 960, 540}, {"00000800", 2, true, 848, 480},  {"00001000", 2, false, 0, 0},
        {"00000000", 0, false, 0, 0},    {"zz", 0, false, 0, 0},           {"000000001", 0, false, 0, 0}};
    for (const auto& c : cases) {
        int w = 0;
        int h = 0;
        EXPECT_EQ(CRTSPSocket::get_resolution(c.mask, c.table, &w, &h), c.found) << c.mask;
        EXPECT_EQ(w, c.w) << c.mask;
        EXPECT_EQ(h, c.h) << c.mask;
    }
}

}  // namespace
