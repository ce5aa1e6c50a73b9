// The file connection on its own thread against a QTcpServer on 127.0.0.1 (port 0): whatever the
// socket's thread sees reaches the delegate and the operator's state on the main thread only, in
// order, and a broken, refused or malformed connection stops the operator with an error.
#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <functional>

#include "kms/KMSMessages.h"
#include "kms/KMSPacketFramer.h"
#include "kms/KMSTcpSocketOperator.h"
#include "kms/KMSThreadedFileSocketOperator.h"
#include "support/TestSupport.h"

namespace {

bool onMainThread() {
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

class RecordingParent : public MTOperatorParent {
public:
    void childOperatorDidStart(MTOperator*) override {
        ++starts;
        mainThreadOnly = mainThreadOnly && onMainThread();
    }
    void childOperatorDidStopWithError(MTOperator*, const OptionalError& e) override {
        ++stops;
        error = e;
        mainThreadOnly = mainThreadOnly && onMainThread();
    }
    void reset() {
        starts = stops = 0;
        error.reset();
    }
    int starts = 0;
    int stops = 0;
    OptionalError error;
    bool mainThreadOnly = true;
};

class RecordingFileDelegate : public KMSFileSocketOperatorDelegate {
public:
    void kmsFileSocketOperatorDidReadMessage(KMSFileSocketOperator*,
                                             const std::shared_ptr<KMSMessage>& m) override {
        messages.append(m);
        mainThreadOnly = mainThreadOnly && onMainThread();
    }
    void kmsFileSocketOperatorDidWriteMessageWithTag(KMSFileSocketOperator*, qint64 tag) override {
        tags.append(tag);
        mainThreadOnly = mainThreadOnly && onMainThread();
    }
    QList<std::shared_ptr<KMSMessage>> messages;
    QList<qint64> tags;
    bool mainThreadOnly = true;
};

class ThreadedFileSocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureTestApp();
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            peer = server.nextPendingConnection();
            QObject::connect(peer, &QTcpSocket::readyRead, [this] { received.append(peer->readAll()); });
        });
    }
    void TearDown() override {
        if (op) {
            op->stop();
        }
    }
    void make(quint16 port, int connectTimeoutMs = 0) {
        op = MTOperator::create<KMSThreadedFileSocketOperator>(QStringLiteral("127.0.0.1"), port,
                                                               connectTimeoutMs);
        op->setDelegate(&delegate);
        op->setParentOperator(&parent);
        op->start();
    }
    void startConnected() {
        make(server.serverPort());
        ASSERT_TRUE(waitFor([&] { return op->state() == MTOperator::Started && peer; }));
    }

    QTcpServer server;
    QTcpSocket* peer = nullptr;
    QByteArray received;
    RecordingParent parent;
    RecordingFileDelegate delegate;
    std::shared_ptr<KMSThreadedFileSocketOperator> op;
};

TEST_F(ThreadedFileSocketTest, StartsOnMainThreadWithSocketOnItsOwnThread) {
    startConnected();
    EXPECT_EQ(parent.starts, 1);
    EXPECT_TRUE(parent.mainThreadOnly);
    ASSERT_NE(op->socketThread(), nullptr);
    EXPECT_NE(op->socketThread(), QCoreApplication::instance()->thread());
    EXPECT_EQ(op->localHost(), QStringLiteral("127.0.0.1"));
}

TEST_F(ThreadedFileSocketTest, PacketsCutAnywhereArriveWholeAndInOrderOnMainThread) {
    startConnected();
    KMSDisplayResolutionMessage resolution;
    resolution.width = 1080;
    resolution.height = 2340;
    KMSClipboardBufferMessage buffer;
    buffer.segment = QByteArray(700, 'c');
    const QByteArray stream = resolution.data() + KMSHeartBeatMessage().data() + buffer.data();
    // Cut inside the first header, inside the second packet and at the end of the third.
    peer->write(stream.left(2));
    peer->flush();
    ASSERT_TRUE(waitFor([&] { return peer->bytesToWrite() == 0; }));
    peer->write(stream.mid(2, 15));
    peer->flush();
    peer->write(stream.mid(17));
    ASSERT_TRUE(waitFor([&] { return delegate.messages.size() == 3; }));
    EXPECT_EQ(delegate.messages[0]->messageType(), KMSTypeDisplayResolution);
    EXPECT_EQ(static_cast<KMSDisplayResolutionMessage&>(*delegate.messages[0]).height, 2340);
    EXPECT_EQ(delegate.messages[1]->messageType(), KMSTypeHeartBeat);
    EXPECT_EQ(static_cast<KMSSegmentMessage&>(*delegate.messages[2]).segment, buffer.segment);
    EXPECT_TRUE(delegate.mainThreadOnly);
}

TEST_F(ThreadedFileSocketTest, PostedMessagesReachPeerAndCompleteWithTheirTagsInOrder) {
    startConnected();
    KMSFileTransmissionStatusMessage data;
    data.segment = QByteArray(60000, 'f');
    ASSERT_TRUE(op->postMessage(KMSHeartBeatMessage(), 7));
    ASSERT_TRUE(op->postMessage(data, 8));
    ASSERT_TRUE(op->postMessage(KMSHeartBeatMessage(), 9));
    const QByteArray expected = KMSHeartBeatMessage().data() + data.data() + KMSHeartBeatMessage().data();
    ASSERT_TRUE(waitFor([&] { return received.size() >= expected.size() && delegate.tags.size() == 3; }));
    EXPECT_EQ(received, expected);
    EXPECT_EQ(delegate.tags, (QList<qint64>{7, 8, 9}));
    EXPECT_TRUE(delegate.mainThreadOnly);
}

// Bursts in both directions at once, the writes paced as the uploader paces them (each completion
// posts the next message from inside the callback): nothing is lost, doubled or reordered.
TEST_F(ThreadedFileSocketTest, BurstsBothWaysKeepEveryMessageAndCompletionInOrder) {
    constexpr int kCount = 3000;
    constexpr int kWindow = 64;
    startConnected();
    auto numbered = [](int i) {
        KMSFileTransmissionStatusMessage m;
        m.segment = QByteArray::number(i).rightJustified(8, '0') + QByteArray(1000, char('a' + i % 26));
        return m;
    };
    int posted = 0;
    auto postNext = [&] {
        if (posted < kCount) {
            EXPECT_TRUE(op->postMessage(numbered(posted), posted));
            ++posted;
        }
    };
    struct PacingDelegate : RecordingFileDelegate {
        std::function<void()> onTag;
        void kmsFileSocketOperatorDidWriteMessageWithTag(KMSFileSocketOperator* o, qint64 tag) override {
            RecordingFileDelegate::kmsFileSocketOperatorDidWriteMessageWithTag(o, tag);
            onTag();
        }
    } pacing;
    pacing.onTag = postNext;
    op->setDelegate(&pacing);
    QByteArray incoming;
    for (int i = 0; i < kCount; ++i) {
        incoming += numbered(i).data();
    }
    peer->write(incoming);
    for (int i = 0; i < kWindow; ++i) {
        postNext();
    }
    QByteArray expected;
    QList<qint64> tags;
    for (int i = 0; i < kCount; ++i) {
        expected += numbered(i).data();
        tags << i;
    }
    // The data messages read may come joined into fewer: their bytes, in order, are what counts.
    QByteArray sentData;
    for (int i = 0; i < kCount; ++i) {
        sentData += numbered(i).segment;
    }
    auto readData = [&] {
        QByteArray all;
        for (const auto& m : pacing.messages) {
            all += static_cast<KMSSegmentMessage&>(*m).segment;
        }
        return all;
    };
    ASSERT_TRUE(waitFor([&] {
        return readData().size() >= sentData.size() && pacing.tags.size() == kCount &&
               received.size() >= expected.size();
    })) << pacing.messages.size()
        << " read, " << pacing.tags.size() << " written";
    EXPECT_EQ(received, expected);
    EXPECT_EQ(pacing.tags, tags);
    EXPECT_EQ(readData(), sentData);
    for (const auto& m : pacing.messages) {
        ASSERT_EQ(m->messageType(), KMSTypeFileStatus);
    }
    EXPECT_TRUE(pacing.mainThreadOnly);
}

TEST_F(ThreadedFileSocketTest, PostingRefusedWhenNotStartedOrTooLong) {
    make(server.serverPort());
    EXPECT_FALSE(op->postMessage(KMSHeartBeatMessage(), 1));  // still setting up
    ASSERT_TRUE(waitFor([&] { return op->state() == MTOperator::Started; }));
    KMSFileTransmissionStatusMessage tooLong;
    tooLong.segment = QByteArray(KMSMessage::kMaxPacketLength, 'x');
    EXPECT_FALSE(op->postMessage(tooLong, 2));
    op->stop();
    EXPECT_FALSE(op->postMessage(KMSHeartBeatMessage(), 3));
}

// How the connection ends, and the error the parent is told, on the main thread.
TEST_F(ThreadedFileSocketTest, EndsStopTheOperatorWithTheirError) {
    struct Case {
        const char* name;
        std::function<void()> act;
        std::optional<int> code;  // nullopt: any error code
    };
    // Each case runs on a fresh connection.
    const std::vector<Case> cases = {
        {"length below 4", [&] { peer->write(QByteArray::fromHex("0300000201")); },
         int(KMSSocketOperatorErrorBadLength)},
        {"closed by the phone mid-message",
         [&] {
             peer->write(KMSHeartBeatMessage().data().left(3));
             peer->flush();
             peer->disconnectFromHost();
         },
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        parent.reset();
        peer = nullptr;
        startConnected();
        c.act();
        ASSERT_TRUE(waitFor([&] { return parent.stops == 1; }));
        ASSERT_TRUE(parent.error.has_value());
        EXPECT_EQ(parent.error->domain, KMSSocketOperatorErrorDomain);
        if (c.code) {
            EXPECT_EQ(parent.error->code, *c.code);
        }
        EXPECT_EQ(op->state(), MTOperator::Stopped);
        EXPECT_TRUE(delegate.messages.isEmpty());
        EXPECT_TRUE(parent.mainThreadOnly);
        op.reset();
    }
}

TEST_F(ThreadedFileSocketTest, RefusedConnectionStopsWithError) {
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    make(port, 5000);
    ASSERT_TRUE(waitFor([&] { return parent.stops == 1; }));
    ASSERT_TRUE(parent.error.has_value());
    EXPECT_EQ(parent.error->code, int(QAbstractSocket::ConnectionRefusedError));
    EXPECT_EQ(parent.starts, 0);
}

TEST_F(ThreadedFileSocketTest, RestartedOperatorTakesANewConnectionAndIgnoresTheOld) {
    startConnected();
    QTcpSocket* first = peer;
    op->stop();
    peer = nullptr;
    op->start();
    ASSERT_TRUE(waitFor([&] { return op->state() == MTOperator::Started && peer; }));
    EXPECT_NE(peer, first);
    first->write(KMSHeartBeatMessage().data());  // the old connection is gone; nothing of it counts
    KMSDisplayResolutionMessage resolution;
    resolution.width = 5;
    peer->write(resolution.data());
    ASSERT_TRUE(waitFor([&] { return !delegate.messages.isEmpty(); }));
    EXPECT_EQ(delegate.messages[0]->messageType(), KMSTypeDisplayResolution);
    EXPECT_EQ(parent.starts, 2);
}

}  // namespace

// Data messages the main thread has not taken yet go to it joined, never across another message
// and never past the joined size; the bytes stay the phone's, in order.
TEST_F(ThreadedFileSocketTest, DataWaitingForTheMainThreadIsHandedOverJoinedInOrder) {
    startConnected();
    op->setIntakeHeld(true);  // nothing is taken: everything read waits in the queue
    auto data = [](int i, int size) {
        KMSFileTransmissionStatusMessage m;
        m.segment = QByteArray(size, char('a' + i % 26));
        return m.data();
    };
    QByteArray stream;
    QByteArray firstRun, secondRun;
    for (int i = 0; i < 300; ++i) {  // 300 KiB: more than one joined message holds
        stream += data(i, 1024);
        firstRun += QByteArray(1024, char('a' + i % 26));
    }
    stream += KMSFileTransmissionEndMessage().data();
    for (int i = 0; i < 3; ++i) {
        stream += data(i, 100);
        secondRun += QByteArray(100, char('a' + i % 26));
    }
    peer->write(stream);
    ASSERT_TRUE(waitFor([&] { return op->queuedReadBytes() == std::size_t(stream.size()); }));
    op->setIntakeHeld(false);
    ASSERT_TRUE(waitFor([&] {
        return !delegate.messages.isEmpty() && delegate.messages.back()->messageType() == KMSTypeFileStatus &&
               op->queuedReadBytes() == 0;
    }));
    // Data, the end, data: each run joined into messages of at most the joined size, any two
    // neighbours together above it (else they would be one), their bytes the phone's in order.
    QList<QByteArray> runs{{}};
    QList<int> counts{0};
    for (const auto& m : delegate.messages) {
        if (m->messageType() == KMSTypeFileEnd) {
            runs << QByteArray();
            counts << 0;
            continue;
        }
        ASSERT_EQ(m->messageType(), KMSTypeFileStatus);
        const QByteArray& segment = static_cast<KMSSegmentMessage&>(*m).segment;
        EXPECT_LE(segment.size(), 256 * 1024);
        runs.back() += segment;
        ++counts.back();
    }
    ASSERT_EQ(runs.size(), 2);
    EXPECT_EQ(runs[0], firstRun);
    EXPECT_EQ(runs[1], secondRun);
    EXPECT_LE(counts[0], 4) << "300 data messages were not joined";
    EXPECT_EQ(counts[1], 1);
    EXPECT_EQ(op->queuedReadBytes(), 0u);
}

// The connection stops reading at a full queue while the phone's last packets lie read ahead in
// its intake, or one is half read straight into a data array, or they are still in the socket,
// and the phone sends nothing after them: once the main thread takes the queue, every byte and the
// end message behind them arrive, once and in order. Small data go through the intake, large ones
// straight, and the largest fill a data array to its end.
TEST_F(ThreadedFileSocketTest, APauseAtAFullQueueLosesNothingReadAhead) {
    for (const int payload : {1024, 16384, KMSMessage::kMaxPayloadLength}) {
        SCOPED_TRACE(payload);
        startConnected();
        op->setIntakeHeld(true);
        QByteArray stream, expected;
        for (int i = 0; expected.size() < 6 * 1024 * 1024; ++i) {  // 6 MiB: past the queue's bound
            KMSFileTransmissionStatusMessage m;
            m.segment = QByteArray(payload, char('a' + i % 26));
            stream += m.data();
            expected += m.segment;
        }
        stream += KMSFileTransmissionEndMessage().data();
        peer->write(stream);
        ASSERT_TRUE(waitFor([&] { return op->isReadingPaused(); }));
        op->setIntakeHeld(false);
        ASSERT_TRUE(waitFor([&] {
            return !delegate.messages.isEmpty() && delegate.messages.back()->messageType() == KMSTypeFileEnd;
        }));
        QByteArray got;
        int ends = 0;
        for (const auto& m : delegate.messages) {
            if (m->messageType() == KMSTypeFileStatus) {
                got += static_cast<KMSSegmentMessage&>(*m).segment;
            } else {
                ends += m->messageType() == KMSTypeFileEnd;
            }
        }
        EXPECT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected);
        EXPECT_EQ(ends, 1);
        EXPECT_EQ(op->queuedReadBytes(), 0u);
        EXPECT_FALSE(op->isReadingPaused());
        op->stop();
        peer = nullptr;
        delegate.messages.clear();
    }
}

// The phone closes the connection with a large data message half sent: the data of the whole
// messages before it still reach the main thread, the half does not, and the operator stops with
// the close as its error.
TEST_F(ThreadedFileSocketTest, ACloseInsideALargeDataMessageKeepsTheWholeOnesBeforeIt) {
    startConnected();
    QByteArray stream, expected;
    for (int i = 0; i < 3; ++i) {
        KMSFileTransmissionStatusMessage m;
        m.segment = QByteArray(16384, char('a' + i));
        stream += m.data();
        expected += m.segment;
    }
    KMSFileTransmissionStatusMessage half;
    half.segment = QByteArray(16384, 'z');
    stream += half.data().left(KMSMessage::kHeaderLength + 8000);
    peer->write(stream);
    peer->disconnectFromHost();
    ASSERT_TRUE(waitFor([&] { return op->state() == MTOperator::Stopped; }));
    QByteArray got;
    for (const auto& m : delegate.messages) {
        ASSERT_EQ(m->messageType(), KMSTypeFileStatus);
        got += static_cast<KMSSegmentMessage&>(*m).segment;
    }
    EXPECT_TRUE(got == expected) << got.size() << " bytes of data";
    ASSERT_TRUE(parent.error.has_value());
    EXPECT_EQ(parent.error->code, int(QAbstractSocket::RemoteHostClosedError));
    EXPECT_TRUE(delegate.mainThreadOnly);
}

// A little data between other messages, waiting for the main thread: each piece is held in an
// array of about its own size, not in one as large as a joined message, so the queue's bound on
// the bytes read also bounds the memory they hold.
TEST_F(ThreadedFileSocketTest, LittleDataBetweenOtherMessagesHoldsLittleMemory) {
    startConnected();
    op->setIntakeHeld(true);
    QByteArray stream, expected;
    for (int i = 0; i < 200; ++i) {
        KMSFileTransmissionStatusMessage m;
        m.segment = QByteArray(1, char('a' + i % 26));
        stream += m.data() + KMSFileTransmissionEndMessage().data();
        expected += m.segment;
    }
    peer->write(stream);
    ASSERT_TRUE(waitFor([&] { return op->queuedReadBytes() == std::size_t(stream.size()); }));
    op->setIntakeHeld(false);
    ASSERT_TRUE(waitFor([&] { return delegate.messages.size() == 400; }));
    QByteArray got;
    for (const auto& m : delegate.messages) {
        if (m->messageType() == KMSTypeFileStatus) {
            const QByteArray& segment = static_cast<KMSSegmentMessage&>(*m).segment;
            EXPECT_LT(segment.capacity(), 4096) << "a byte of data holds a whole array";
            got += segment;
        }
    }
    EXPECT_EQ(got, expected);
}
