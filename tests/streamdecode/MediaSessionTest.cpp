// A whole Wi-Fi Display session against `phonesim wfd-source` (a child process) on 127.0.0.1:
// the RTSP exchange, the RTP/MPEG-TS stream, our decode thread and the drawing side, then a
// clean end: every picture of the source comes out in order at its size, the first-picture
// status is posted, sound is decoded, and stopping leaves no decode thread running.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include "StreamFixtures.h"
#include "phonesim/framed/FramedStreamSource.h"
#include "phonesim/wfd/WfdTestPattern.h"
#include "stream/PTLViewController.h"
#include "stream/StreamNotificationNames.h"
#include "stream/framed/TLNewPTLClientOperator.h"
#include "stream/render/VideoFramePresenter.h"
#include "stream/session/StreamMediaSession.h"
#include "stream/session/StreamRequestHandler.h"
#include "support/TestSupport.h"

namespace {

// A UDP port whose successor is free too (RTP and RTCP).
int freeUdpPortPair() {
    for (int attempt = 0; attempt < 50; ++attempt) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        const int port = ntohs(a.sin_port);
        const int next = ::socket(AF_INET, SOCK_DGRAM, 0);
        a.sin_port = htons(uint16_t(port + 1));
        const bool ok = port < 65000 && ::bind(next, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(next);
        ::close(fd);
        if (ok) {
            return port;
        }
    }
    return 0;
}

class Phone {
public:
    explicit Phone(QStringList args) {
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] {
            while (process_.canReadLine()) {
                lines_ << QString::fromUtf8(process_.readLine()).trimmed();
            }
        });
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(PHONESIM_PATH, QStringList{"wfd-source", "--port", "0", "--rtcp-port", "0"} + args);
    }
    ~Phone() {
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(2000);
        }
    }
    int port(const QString& prefix) {
        int port = 0;
        waitUntil([&] {
            for (const QString& l : lines_) {
                if (l.startsWith(prefix + " ")) {
                    port = l.section(' ', 1, 1).toInt();
                    return true;
                }
            }
            return false;
        });
        return port;
    }

private:
    QProcess process_;
    QStringList lines_;
};

TEST(MediaSession, WifiDisplaySessionDecodesEveryPictureAndEndsCleanly) {
    ensureTestApp();
    constexpr int kFrames = 60;
    Phone phone({"--frames", QString::number(kFrames)});
    const int rtspPort = phone.port("rtsp-port");
    const int rtcpPort = phone.port("rtcp-port");
    ASSERT_GT(rtspPort, 0);
    ASSERT_GT(rtcpPort, 0);

    VideoFramePresenter presenter(nullptr);
    StreamMediaSession media(&presenter);
    std::vector<int> counters;
    QSize size;
    QObject::connect(&presenter, &VideoFramePresenter::pictureDrawn, [&](const PicturePtr& p) {
        const AVFrame* f = p->frame.get();
        counters.push_back(phonesim::wfd::readFrameCounter(f->data[0], f->linesize[0], f->width));
        size = QSize(f->width, f->height);
    });
    std::vector<int> statuses;
    NotificationObserverSet observers;
    observers.add(StreamNotificationName::Status_Notification,
                  [&](const Notification& n) { statuses.push_back(n.objectAs<Rtsp_Status>()->status); });
    int stopStatus = -100;
    observers.add(StreamNotificationName::StopRTSP_Rsp,
                  [&](const Notification& n) { stopStatus = n.objectAs<Rtsp_Status>()->status; });

    PTLViewController controller;
    CRTSPSocket::Config config;
    config.rtpClientPort = freeUdpPortPair();
    config.rtcpServerPort = rtcpPort;
    controller.setRtspConfig(config);
    controller.setTransportStreamConsumer([&media](const uint8_t* data, size_t n, bool endsPicture) {
        media.pushTransportStream(data, n, endsPicture);
    });
    ASSERT_TRUE(media.startTransportStream());
    auto request = std::make_shared<Rtsp_Req>();
    request->rtsp_ipaddr = "127.0.0.1";
    request->rtsp_port = rtspPort;
    NotificationCenter::defaultCenter().post(StreamNotificationName::StartRTSP_Req, request);

    // The RTP port listens before PLAY: every picture comes, in order, from the first one. The
    // source does not say the length of its video PES packets, but it marks the last datagram of
    // each picture: its last picture is decoded too, though no picture begins after it.
    ASSERT_TRUE(waitUntil([&] { return !counters.empty() && counters.back() == kFrames - 1; }, 30000))
        << "pictures: " << counters.size() << " first " << (counters.empty() ? -1 : counters.front())
        << " last " << (counters.empty() ? -1 : counters.back());
    EXPECT_EQ(size, QSize(640, 480));
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.front(), 2);
    EXPECT_GT(media.audioFifo()->bytesAppended() + (media.audioRunning() ? 1u : 0u), 0u);

    // The source and the decoder stop first, and the picture still waiting in the mailbox is
    // drawn: the pictures drawn and the pictures skipped are then counted at one moment.
    NotificationCenter::defaultCenter().post(StreamNotificationName::StopRTSP_Req);
    ASSERT_TRUE(waitUntil([&] { return stopStatus != -100; }));
    EXPECT_EQ(stopStatus, 0);
    media.stop();
    EXPECT_FALSE(media.decodeRunning());
    presenter.presentPending();
    // Every picture decoded in order; the drawing side may have replaced an undrawn picture by
    // a newer one (counted as skipped), never shown one out of order.
    for (size_t i = 1; i < counters.size(); ++i) {
        EXPECT_GT(counters[i], counters[i - 1]) << "at " << i;
    }
    // Every picture from the first one on was drawn or skipped (the first one too may have been
    // replaced before it was drawn).
    EXPECT_EQ(counters.size() + presenter.mailbox().skipped(), size_t(counters.back() + 1));
    // How many were drawn rather than replaced depends on the machine's load; the first-picture
    // status needs four.
    EXPECT_GE(counters.size(), 4u);
    EXPECT_EQ(controller.liveThreadCount(), 0);
    // The stop was ours: no decode failure was reported.
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), -5), 0);
}

// The stream requests of a running Wi-Fi Display session: PLAY right after the start and a
// second PAUSE are ignored without an answer; PAUSE and PLAY are answered 0 by the phone's
// RTSP server; captures are answered as the window's rotation says; without a session a PAUSE
// answers -4.
TEST(MediaSession, StreamRequestsAndCaptures) {
    ensureTestApp();
    Phone phone({"--frames", "0"});
    const int rtspPort = phone.port("rtsp-port");
    const int rtcpPort = phone.port("rtcp-port");
    ASSERT_GT(rtspPort, 0);

    VideoFramePresenter presenter(nullptr);
    StreamMediaSession media(&presenter);
    PTLViewController controller;
    StreamRequestHandler::RequestTargets parts;
    parts.controller = &controller;
    parts.media = &media;
    parts.presenter = &presenter;
    parts.isVerticalDisplay = [] { return false; };
    StreamRequestHandler handler(parts);

    namespace N = StreamNotificationName;
    std::vector<std::pair<QString, int>> answers;
    std::vector<QSize> captures;
    NotificationObserverSet observers;
    for (const QString& name : {N::SendRTSP_PLAY_Rsp, N::SendRTSP_PAUSE_Rsp, N::SendRTSP_TEARDOWN_Rsp}) {
        observers.add(name, [&answers, name](const Notification& n) {
            answers.emplace_back(name, n.objectAs<Rtsp_Status>()->status);
        });
    }
    observers.add(QStringLiteral("CaptureSCR_Rsp"), [&](const Notification& n) {
        captures.push_back(n.objectAs<CaptureSCR_Rsp>()->image.size());
    });
    auto post = [](const QString& name, std::any object = {}) {
        NotificationCenter::defaultCenter().post(name, std::move(object));
    };
    // Requests are answered in order: the answer to `name` posted after index `from` is the
    // barrier that shows an ignored request before it got no answer.
    auto waitForAnswer = [&](const QString& name, size_t from) {
        return waitUntil([&] {
            for (size_t i = from; i < answers.size(); ++i) {
                if (answers[i].first == name) {
                    return true;
                }
            }
            return false;
        });
    };

    // No session yet: a PAUSE has no thread to go to.
    post(N::SendRTSP_PAUSE_Req);
    ASSERT_TRUE(waitUntil([&] { return answers.size() == 1; }));
    EXPECT_EQ(answers.back(), std::make_pair(N::SendRTSP_PAUSE_Rsp, -4));
    post(N::SendRTSP_PLAY_Req);
    ASSERT_TRUE(waitUntil([&] { return answers.size() == 2; }));

    CRTSPSocket::Config config;
    config.rtpClientPort = freeUdpPortPair();
    config.rtcpServerPort = rtcpPort;
    controller.setRtspConfig(config);
    controller.setTransportStreamConsumer([&media](const uint8_t* data, size_t n, bool endsPicture) {
        media.pushTransportStream(data, n, endsPicture);
    });
    ASSERT_TRUE(media.startTransportStream());
    int pictures = 0;
    QObject::connect(&presenter, &VideoFramePresenter::pictureDrawn, [&](const PicturePtr&) { ++pictures; });
    auto request = std::make_shared<Rtsp_Req>();
    request->rtsp_ipaddr = "127.0.0.1";
    request->rtsp_port = rtspPort;
    post(N::StartRTSP_Req, request);
    ASSERT_TRUE(waitUntil([&] { return pictures >= 5; }, 30000));

    // Playing already (the status the session start left): ignored. The PAUSE after it is the
    // sentinel: once its answer came, an answer to the PLAY would have come before it.
    post(N::SendRTSP_PLAY_Req);
    post(N::SendRTSP_PAUSE_Req);
    ASSERT_TRUE(waitForAnswer(N::SendRTSP_PAUSE_Rsp, 2));
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers.back(), std::make_pair(N::SendRTSP_PAUSE_Rsp, 0));
    EXPECT_EQ(handler.currentStreamingStatus(), StreamRequestHandler::kPaused);
    // Paused already: the second PAUSE is ignored; the PLAY after it is the sentinel.
    post(N::SendRTSP_PAUSE_Req);
    post(N::SendRTSP_PLAY_Req);
    ASSERT_TRUE(waitForAnswer(N::SendRTSP_PLAY_Rsp, 3));
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers.back(), std::make_pair(N::SendRTSP_PLAY_Rsp, 0));
    EXPECT_EQ(handler.currentStreamingStatus(), StreamRequestHandler::kPlaying);

    // Captures: as drawn at rotation 1, turned by -90 degrees at rotation 0.
    const int before = pictures;
    post(QStringLiteral("CaptureSCR_Req"));
    ASSERT_TRUE(waitUntil([&] { return captures.size() == 1; }, 10000));
    EXPECT_EQ(captures[0], QSize(640, 480));
    EXPECT_TRUE(waitUntil([&] { return pictures > before; }));  // served by a picture after the request
    post(QStringLiteral("WindowRotation_Notification"), 0);
    post(QStringLiteral("CaptureSCR_Req"));
    ASSERT_TRUE(waitUntil([&] { return captures.size() == 2; }, 10000));
    EXPECT_EQ(captures[1], QSize(480, 640));

    post(N::StopRTSP_Req);
    ASSERT_TRUE(waitUntil([&] { return controller.liveThreadCount() == 0; }));
    media.stop();
}

// A whole framed-stream session: phonesim's framed source, the framed client, the media session
// and the drawing side; the first-picture status comes after the 4th picture, every picture is
// drawn in order (or counted as skipped), and when the client stops the decode thread ends by
// itself without a failure report.
TEST(MediaSession, FramedSessionFromPhoneToDrawingAndEnd) {
    ensureTestApp();
    fixtures::Clip clip{320, 240, 45, 1, 60, 30, true};
    phonesim::FramedStreamSource::Options options;
    options.fps = 60;
    phonesim::FramedStreamSource source(fixtures::encodeH264(clip), options);
    ASSERT_TRUE(source.start());

    VideoFramePresenter presenter(nullptr);
    StreamMediaSession media(&presenter);
    std::vector<int> counters;
    QObject::connect(&presenter, &VideoFramePresenter::pictureDrawn,
                     [&](const PicturePtr& p) { counters.push_back(fixtures::readCounter(p->frame.get())); });
    std::vector<int> statuses;
    QObject::connect(&media, &StreamMediaSession::statusNotification, [&](int s) { statuses.push_back(s); });
    std::vector<int> ends;
    QObject::connect(&media, &StreamMediaSession::decodeEnded, [&](int e) { ends.push_back(e); });

    auto client =
        MTOperator::create<TLNewPTLClientOperator>(std::make_shared<fixtures::LocalPhone>(source.port()));
    client->setPlaysSound(false);
    client->setStartDecodeHandler([&](TLNewPTLClientOperator* c) { media.startFramed(c->videoQueue()); });
    client->start();
    ASSERT_TRUE(waitUntil([&] { return !counters.empty() && counters.back() >= clip.frames - 2; }));

    client->stop();  // the queue goes away: the framed decode thread ends by itself
    ASSERT_TRUE(waitUntil([&] { return !ends.empty(); }, 5000));
    EXPECT_EQ(ends[0], int(StreamDecoder::End::StreamEnded));
    EXPECT_FALSE(media.decodeRunning());
    // Nothing decodes any more: the picture still waiting is drawn, then pictures drawn and
    // skipped are counted at one moment. Every picture from the first on was drawn in order
    // or skipped (the first one too may have been replaced before it was drawn).
    presenter.presentPending();
    for (size_t i = 1; i < counters.size(); ++i) {
        EXPECT_GT(counters[i], counters[i - 1]);
    }
    EXPECT_EQ(counters.size() + presenter.mailbox().skipped(), size_t(counters.back() + 1));
    // The first-picture status follows the 4th picture drawn, and a framed stream ends silently.
    // On a loaded machine the presenter may have skipped all but a few of the pictures: then
    // there was no 4th one and no status.
    ASSERT_EQ(statuses.size(), counters.size() >= 4 ? 1u : 0u) << counters.size() << " pictures drawn";
    if (!statuses.empty()) {
        EXPECT_EQ(statuses[0], 2);
    }
    media.stop();
    source.stop();
}

// The session cuts the transport stream's pictures where the phone ends them: each picture,
// split over several datagrams, is decoded and drawn as soon as its last datagram has come (the
// one with the marker bit, or the one that reaches the PES length). The last picture sent is
// drawn though no picture begins after it (a demuxer that waits for the next start would hold
// it), with and without sound between the pictures.
TEST(MediaSession, TransportStreamPictureIsDrawnAtItsLastDatagram) {
    ensureTestApp();
    constexpr int kTs = 188;
    struct Case {
        const char* name;
        bool withAudio;
        bool marker;
        bool pesLength;
    };
    for (const Case& c :
         {Case{"marker, pictures only", false, true, false}, Case{"marker, with sound", true, true, false},
          Case{"PES length, with sound", true, false, true}}) {
        SCOPED_TRACE(c.name);
        // The last picture is an I picture: many datagrams.
        const fixtures::Clip clip{640, 480, 25, 1, 30, 24, true, true};
        const auto units = fixtures::encodeH264(clip);
        std::vector<int64_t> ends;
        const QByteArray ts = fixtures::muxTransportStream(clip, units, &ends, c.withAudio, c.pesLength);
        ASSERT_EQ(ends.size(), units.size());

        VideoFramePresenter presenter(nullptr);
        StreamMediaSession media(&presenter);
        std::vector<int> counters;
        QObject::connect(&presenter, &VideoFramePresenter::pictureDrawn, [&](const PicturePtr& p) {
            counters.push_back(fixtures::readCounter(p->frame.get()));
        });
        ASSERT_TRUE(media.startTransportStream());

        // Datagrams of up to 7 packets, a picture's last one ending with it and marked.
        qsizetype at = 0;
        size_t next = 0;
        int lastPictureDatagrams = 0;
        while (at < ts.size()) {
            qsizetype end = std::min<qsizetype>(ts.size(), at + 7 * kTs);
            bool marker = false;
            if (next < ends.size()) {
                const qsizetype pictureEnd = (ends[next] + kTs - 1) / kTs * kTs;
                if (pictureEnd <= end) {
                    end = pictureEnd;
                    marker = true;
                }
            }
            if (next + 1 == ends.size()) {
                ++lastPictureDatagrams;
            }
            media.pushTransportStream(reinterpret_cast<const uint8_t*>(ts.constData() + at), size_t(end - at),
                                      marker && c.marker);
            next += marker ? 1 : 0;
            at = end;
        }
        ASSERT_EQ(next, units.size());
        ASSERT_GT(lastPictureDatagrams, 2);

        ASSERT_TRUE(waitUntil([&] { return !counters.empty() && counters.back() == clip.frames - 1; }))
            << "pictures: " << counters.size() << " last " << (counters.empty() ? -1 : counters.back());
        for (size_t i = 1; i < counters.size(); ++i) {
            EXPECT_GT(counters[i], counters[i - 1]) << "at " << i;
        }
        media.stop();
        EXPECT_FALSE(media.decodeRunning());
    }
}

// A transport stream the decode thread cannot use ends the thread by itself, and the session
// hears it as the failure status -5 on the bus instead of waiting forever.
TEST(MediaSession, UnusableTransportStreamIsReportedAsTheFailureStatus) {
    ensureTestApp();
    VideoFramePresenter presenter(nullptr);
    StreamMediaSession media(&presenter);
    std::vector<int> statuses;
    NotificationObserverSet observers;
    observers.add(StreamNotificationName::Status_Notification,
                  [&](const Notification& n) { statuses.push_back(n.objectAs<Rtsp_Status>()->status); });
    ASSERT_TRUE(media.startTransportStream());
    // Enough for all eleven analyses of a live stream that never shows a picture size.
    QByteArray junk(4 * 1024 * 1024, '\0');
    for (qsizetype i = 0; i < junk.size(); ++i) {
        junk[i] = char((i * 2654435761u) >> 13);
    }
    for (qsizetype pos = 0; pos < junk.size(); pos += 1316) {
        const qsizetype n = std::min<qsizetype>(1316, junk.size() - pos);
        media.pushTransportStream(reinterpret_cast<const uint8_t*>(junk.constData() + pos), size_t(n));
    }
    ASSERT_TRUE(waitUntil([&] { return !statuses.empty(); }, 20000));
    EXPECT_EQ(statuses, std::vector<int>{-5});
    EXPECT_FALSE(media.decodeRunning());
    media.stop();
}

}  // namespace
