#include "kms/KMSThreadedFileSocketOperator.h"

#include <QAbstractSocket>
#include <QTimer>
#include <deque>
#include <mutex>
#include <variant>
#include <vector>

#include "foundation/MTSocketBuffer.h"
#include "foundation/VynDeskLogger.h"
#include "kms/KMSMessages.h"
#include "kms/KMSPacketFramer.h"
#include "kms/KMSTcpSocketOperator.h"
#include "kms/KMSWriteTagTracker.h"

namespace {

constexpr std::size_t kNewsPerTurn = 64;

// What the connection holds of the phone's data before the main thread takes it: the messages
// read but not yet taken (counted in packet bytes). When the queue is full the connection stops
// reading; the data wait in the kernel and TCP slows the phone, until the main thread has taken
// the queue below half. A main thread that takes nothing (a question open to the user) thus costs
// this much memory, not the size of the phone's file.
constexpr std::size_t kQueueBytes = 4 * 1024 * 1024;

// Data that follow each other go to the main thread as one data message of up to this many bytes
// (an intake's worth): one hand-over, one write to the file and one progress step for many of the
// phone's messages. The bytes and their order are the phone's. The arrays go round (below), so
// their size costs no mapping and faulting in per message.
constexpr qsizetype kJoinedDataBytes = 256 * 1024;
// Data handed over in an array this much larger than they are move to an array of their own size
// first: the queue's bound counts the data, and a phone that sends a little data between other
// messages must not make every queued byte hold a whole array.
constexpr qsizetype kSparseFactor = 4;
// A data message with a payload of at least this many bytes has the rest of it read from the socket
// straight into the data array, with the next header behind it: for bulk data, one read per
// message into its place instead of a copy out of the intake, and a run of such messages stays on
// that path. Below it, a copy costs less than a read of its own.
constexpr qsizetype kStraightPayloadBytes = 4 * 1024;
// Packets to write below this size that are queued together go to the kernel in one write.
constexpr qsizetype kJoinWritesBelowBytes = 16 * 1024;
// Room for a joined message's data and the header a straight read takes behind them.
constexpr qsizetype kDataArrayBytes = kJoinedDataBytes + KMSMessage::kHeaderLength;

// Arrays for the data handed to the main thread, back once everyone is done with their bytes: a
// download goes round a few arrays whose pages are in place, instead of allocating, faulting in
// and freeing one per hand-over. An array still shared when its message goes (the file's writer
// thread is still writing it, or the main thread kept the data) waits here, lent, until its other
// holders have let go, and is taken again only then. Taken on the connection's thread, given back
// on whichever thread lets the message go.
class DataArrays {
public:
    QByteArray take() {
        {
            std::lock_guard lock(mutex_);
            if (!free_.empty()) {
                QByteArray array = std::move(free_.back());
                free_.pop_back();
                return array;
            }
            for (auto it = lent_.begin(); it != lent_.end(); ++it) {
                if (soleHolder(*it)) {
                    QByteArray array = std::move(*it);
                    lent_.erase(it);
                    array.resize(0);  // keeps its room
                    return array;
                }
            }
        }
        QByteArray array;
        array.reserve(kDataArrayBytes);
        return array;
    }
    void give(QByteArray&& array) {
        if (array.capacity() < kDataArrayBytes) {
            return;
        }
        const bool sole = soleHolder(array);
        if (sole) {
            array.resize(0);
        }
        std::lock_guard lock(mutex_);
        if (free_.size() + lent_.size() < kKept) {
            (sole ? free_ : lent_).push_back(std::move(array));
        }
    }

private:
    // Whether this is the array's last holder. The acquire pairs with the other holders' release
    // of it: their reads of the bytes (a write to the file) end before the bytes are written anew.
    static bool soleHolder(const QByteArray& array) {
        const auto* d = const_cast<QByteArray&>(array).data_ptr().d_ptr();
        return d && d->ref_.loadAcquire() == 1;
    }

    // 4 MiB: what the file's writer may have queued (2 MiB) and as much again on its way to it.
    static constexpr std::size_t kKept = 16;
    std::mutex mutex_;
    std::vector<QByteArray> free_;
    std::vector<QByteArray> lent_;  // shared when given back; free once their other holders let go
};

}  // namespace

// One run's traffic between the threads, each direction in the order it was queued.
struct KMSFileSocketMailbox {
    struct Outgoing {
        QByteArray packet;
        qint64 tag;
    };
    struct Connected {
        QString localHost;
    };
    struct Failed {
        OptionalError error;
    };
    struct WroteTag {
        qint64 tag;
        std::size_t count = 1;  // completions of that tag in a row, told as one piece of news
    };
    struct Read {
        std::shared_ptr<KMSMessage> message;
        std::size_t bytes;      // the packets' length, as counted in `queuedBytes`
        bool joinable = false;  // a plain data message that later data may be appended to
    };
    using News = std::variant<Connected, Failed, Read, WroteTag>;

    std::mutex mutex;
    std::vector<Outgoing> outgoing;  // main thread -> connection's thread
    std::deque<News> news;           // connection's thread -> main thread
    std::size_t queuedBytes = 0;     // of the messages in `news`
    bool readingPaused = false;      // the connection stopped reading at a full queue
};

// The socket's side of the operator: it lives on the connection's thread, and everything it owns
// is touched there alone. It tells the operator what happened through the run's mailbox.
class KMSFileSocketWorker : public QObject {
public:
    KMSFileSocketWorker(KMSThreadedFileSocketOperator* owner, quint64 run,
                        std::shared_ptr<KMSFileSocketMailbox> mailbox, QString hostName, quint16 port,
                        int connectTimeoutMs)
        : owner_(owner),
          run_(run),
          mailbox_(std::move(mailbox)),
          hostName_(std::move(hostName)),
          port_(port),
          connectTimeoutMs_(connectTimeoutMs) {}
    ~KMSFileSocketWorker() override {
        // Detached first: the end of the thread causes no further news.
        if (socket_) {
            socket_->disconnect(this);
            socket_->abort();
        }
    }

    void open() {
        // A TCP socket of its own kind, not a QTcpSocket: without a read buffer of the socket's
        // own, a read takes the bytes from the kernel straight to where they go (the intake, or a
        // payload's place in a data array), and a write the kernel takes at once is not copied
        // into a write buffer first.
        socket_ = new QAbstractSocket(QAbstractSocket::TcpSocket, this);
        connectTimer_ = new QTimer(this);
        connectTimer_->setSingleShot(true);
        connect(connectTimer_, &QTimer::timeout, this, [this] {
            fail(Error{KMSSocketOperatorErrorDomain, KMSSocketOperatorErrorConnectTimedOut,
                       QStringLiteral("The phone did not accept the file connection in time.")});
        });
        connect(socket_, &QAbstractSocket::connected, this, [this] { onConnected(); });
        connect(socket_, &QAbstractSocket::readyRead, this, [this] { onReadyRead(); });
        connect(socket_, &QAbstractSocket::bytesWritten, this,
                [this](qint64 count) { onBytesWritten(count); });
        connect(socket_, &QAbstractSocket::errorOccurred, this, [this] { failWithSocketError(); });
        // A close by the phone reports its error first; what is left is a close without one.
        connect(socket_, &QAbstractSocket::disconnected, this, [this] { fail(std::nullopt); });
        if (connectTimeoutMs_ > 0) {
            connectTimer_->start(connectTimeoutMs_);
        }
        socket_->connectToHost(hostName_, port_, QIODevice::ReadWrite | QIODevice::Unbuffered);
    }

    // Writes every packet queued so far. The socket keeps no buffer of its own while the kernel
    // takes what it is given, so small packets queued together are joined first and go to the
    // kernel in one write, not one each; a large one goes as it is, without a copy.
    void takeOutgoing() {
        std::vector<KMSFileSocketMailbox::Outgoing> outgoing;
        {
            std::lock_guard lock(mailbox_->mutex);
            outgoing.swap(mailbox_->outgoing);
        }
        QByteArray joined;
        std::vector<TaggedBytes> joinedTags;
        const auto writeJoined = [&] {
            if (!joinedTags.empty()) {
                write(joinedTags.size() == 1 ? outgoing[joinedTags.front().index].packet : joined,
                      joinedTags);
                joined.clear();
                joinedTags.clear();
            }
        };
        for (std::size_t i = 0; i < outgoing.size(); ++i) {
            const auto& out = outgoing[i];
            if (out.packet.size() >= kJoinWritesBelowBytes) {
                writeJoined();
                write(out.packet, {{out.packet.size(), out.tag, i}});
                continue;
            }
            joined += out.packet;
            joinedTags.push_back({out.packet.size(), out.tag, i});
        }
        writeJoined();
    }

    // The main thread took the queue below half: reading goes on with what the socket holds.
    void resumeReading() { onReadyRead(); }

private:
    // A packet's length and tag in a write of several, and where it was in the queue taken.
    struct TaggedBytes {
        qsizetype size;
        qint64 tag;
        std::size_t index;
    };

    // Writes `bytes`, the packets of `tags` one after the other.
    void write(const QByteArray& bytes, const std::vector<TaggedBytes>& tags) {
        if (failed_ || socket_->state() != QAbstractSocket::ConnectedState) {
            return;
        }
        // The bytes the kernel takes at once are written without a bytesWritten signal (only
        // those the socket had to keep for later are told): they count as written here.
        const qint64 keptBefore = socket_->bytesToWrite();
        if (socket_->write(bytes) != bytes.size()) {
            failWithSocketError();  // a failed write on a socket without a buffer tells nothing itself
            return;
        }
        for (const auto& t : tags) {
            tracker_.track(t.size, t.tag);
        }
        const qint64 writtenNow = bytes.size() - (socket_->bytesToWrite() - keptBefore);
        if (writtenNow > 0) {
            onBytesWritten(writtenNow);
        }
    }

    void tell(KMSFileSocketMailbox::News news) {
        bool wake = false;
        {
            std::lock_guard lock(mailbox_->mutex);
            wake = mailbox_->news.empty();
            if (const auto* read = std::get_if<KMSFileSocketMailbox::Read>(&news)) {
                mailbox_->queuedBytes += read->bytes;
            }
            mailbox_->news.push_back(std::move(news));
        }
        if (wake) {
            owner_->wakeForNews(run_, mailbox_);
        }
    }

    void onConnected() {
        connectTimer_->stop();
        socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        MTSocketBuffer::applyRule(int(socket_->socketDescriptor()), MTSocketKind::Connected,
                                  QStringLiteral("KMS file %1:%2").arg(hostName_).arg(port_));
        tell(KMSFileSocketMailbox::Connected{socket_->localAddress().toString()});
        onReadyRead();
    }

    // True (and marked paused) when the main thread has not yet taken a full queue.
    bool queueFull() {
        std::lock_guard lock(mailbox_->mutex);
        mailbox_->readingPaused = mailbox_->queuedBytes >= kQueueBytes;
        return mailbox_->readingPaused;
    }

    void onReadyRead() {
        // What the socket holds goes into the framer's intake in one read, and the packets are cut
        // out of it where they lie: a burst of the phone's small data messages costs one read. A
        // large data message's payload is read instead straight into the data array, one read per
        // message. All the whole packets of a read are cut before the queue is looked at again, so
        // a pause never strands a whole packet in the intake: what is left there is part of one,
        // which the next read completes. The queue may thus pass its bound by at most one intake.
        while (!failed_) {
            if (queueFull()) {
                handOverData();
                return;  // the kernel's buffer fills
            }
            const qint64 n = framer_.payloadLeft() > 0 ? framer_.readPayload(*socket_, data_->segment)
                                                       : framer_.fill(*socket_);
            if (n < 0) {
                // The phone closed the connection, or it broke: the data of whole messages still
                // go first, the part of one that was read does not.
                dropStraightPayload();
                handOverData();
                failWithSocketError();
                return;
            }
            if (!cutPackets() || n == 0) {
                break;
            }
        }
        // The data of this read go now: nothing waits for a later one (but a payload read halfway
        // goes with the read that ends it).
        handOverData();
    }

    // Cuts every whole packet out of the intake, and begins the straight read of a large data
    // payload that is not whole yet; false when the stream broke.
    bool cutPackets() {
        QByteArrayView packet;
        for (;;) {
            switch (framer_.next(&packet)) {
                case KMSPacketFramer::Status::NeedMore:
                    beginStraightPayload();
                    return true;
                case KMSPacketFramer::Status::BadLength:
                    handOverData();
                    VYN_LOG("<KMSThreadedFileSocketOperator> [%s-%d] packet length below 4",
                            qPrintable(hostName_), port_);
                    fail(Error{KMSSocketOperatorErrorDomain, KMSSocketOperatorErrorBadLength,
                               QStringLiteral("The phone sent a packet length below its header.")});
                    return false;
                case KMSPacketFramer::Status::Packet:
                    break;
            }
            if (quint8(packet[1]) == KMSTypeFileStatus) {
                addData(packet);
                continue;
            }
            handOverData();  // what came before it goes first
            auto message = KMSMessage::kmsMessageWithData(packet.toByteArray());
            if (!message) {
                VYN_LOG("KMS FILE READ: refused packet type 0x%02x length %d", unsigned(uchar(packet[1])),
                        int(packet.size()));
                continue;
            }
            if (message->shouldLogMessage()) {
                VYN_LOG("KMS FILE READ: %s", qPrintable(message->description()));
            }
            tell(KMSFileSocketMailbox::Read{std::move(message), std::size_t(packet.size())});
        }
    }

    // A data message's payload, copied from the intake onto the data being gathered (a data
    // message with no data adds nothing).
    void addData(QByteArrayView packet) {
        const QByteArrayView payload = packet.sliced(KMSMessage::kHeaderLength);
        if (payload.isEmpty()) {
            return;
        }
        makeRoomForData(payload.size());
        data_->segment.append(payload);
        dataBytes_ += std::size_t(packet.size());
    }

    // A large data message not yet whole: the rest of its payload is read from the socket straight
    // behind the data gathered, and the message counts in the queue from now on.
    void beginStraightPayload() {
        KMSPacketFramer::Pending pending;
        if (!framer_.pending(&pending) || pending.type != KMSTypeFileStatus ||
            pending.length - KMSMessage::kHeaderLength < kStraightPayloadBytes) {
            return;
        }
        makeRoomForData(pending.length - KMSMessage::kHeaderLength);
        straightFrom_ = data_->segment.size();
        straightPacket_ = std::size_t(pending.length);
        framer_.beginPayload(data_->segment);
        dataBytes_ += straightPacket_;
    }

    void dropStraightPayload() {
        if (framer_.payloadLeft() == 0) {
            return;
        }
        data_->segment.resize(straightFrom_);
        dataBytes_ -= straightPacket_;
        framer_.reset();
    }

    // Data being gathered with room for `bytes` more: the data so far go first when they would
    // not fit.
    void makeRoomForData(qsizetype bytes) {
        if (data_ && data_->segment.size() + bytes <= kJoinedDataBytes) {
            return;
        }
        handOverData();
        data_ = std::shared_ptr<KMSFileTransmissionStatusMessage>(
            new KMSFileTransmissionStatusMessage, [arrays = arrays_](KMSFileTransmissionStatusMessage* m) {
                arrays->give(std::move(m->segment));
                delete m;
            });
        data_->segment = arrays_->take();
    }

    // The data gathered so far, to the main thread: joined to the data it has not taken yet when
    // they fit together, or as a data message of their own that later data may join. Not while a
    // payload is read straight into them: they go with the read that ends it.
    void handOverData() {
        if (!data_ || data_->segment.isEmpty() || framer_.payloadLeft() > 0) {
            return;
        }
        auto message = std::move(data_);
        const std::size_t bytes = std::exchange(dataBytes_, 0);
        {
            std::lock_guard lock(mailbox_->mutex);
            auto* last = mailbox_->news.empty()
                             ? nullptr
                             : std::get_if<KMSFileSocketMailbox::Read>(&mailbox_->news.back());
            if (last && last->joinable) {
                auto& segment = static_cast<KMSSegmentMessage&>(*last->message).segment;
                if (segment.size() + message->segment.size() <= kJoinedDataBytes) {
                    segment.append(message->segment);
                    last->bytes += bytes;
                    mailbox_->queuedBytes += bytes;
                    return;
                }
            }
        }
        if (message->segment.size() * kSparseFactor < message->segment.capacity()) {
            QByteArray own(message->segment.constData(), message->segment.size());
            arrays_->give(std::move(message->segment));
            message->segment = std::move(own);
        }
        tell(KMSFileSocketMailbox::Read{std::move(message), bytes, true});
    }

    // A write of the kernel completes a whole window of small file messages at once: their
    // completions go to the main thread as one piece of news per tag in a row, under one lock and
    // with at most one wake-up, not one each.
    void onBytesWritten(qint64 count) {
        const auto tags = tracker_.bytesWritten(count);
        if (tags.empty()) {
            return;
        }
        bool wake = false;
        {
            std::lock_guard lock(mailbox_->mutex);
            wake = mailbox_->news.empty();
            for (qint64 tag : tags) {
                auto* last = mailbox_->news.empty()
                                 ? nullptr
                                 : std::get_if<KMSFileSocketMailbox::WroteTag>(&mailbox_->news.back());
                if (last && last->tag == tag) {
                    ++last->count;
                } else {
                    mailbox_->news.push_back(KMSFileSocketMailbox::WroteTag{tag});
                }
            }
        }
        if (wake) {
            owner_->wakeForNews(run_, mailbox_);
        }
    }

    void failWithSocketError() {
        fail(Error{KMSSocketOperatorErrorDomain, int(socket_->error()), socket_->errorString()});
    }

    void fail(const OptionalError& error) {
        if (failed_) {
            return;
        }
        failed_ = true;
        connectTimer_->stop();
        if (error) {
            VYN_LOG("<KMSThreadedFileSocketOperator> [%s-%d] %s", qPrintable(hostName_), port_,
                    qPrintable(error->description));
        }
        tell(KMSFileSocketMailbox::Failed{error});
    }

    KMSThreadedFileSocketOperator* const owner_;  // outlives this: it joins the thread first
    const quint64 run_;
    const std::shared_ptr<KMSFileSocketMailbox> mailbox_;
    const QString hostName_;
    const quint16 port_;
    const int connectTimeoutMs_;
    QAbstractSocket* socket_ = nullptr;  // child: deleted with the worker, on its thread
    QTimer* connectTimer_ = nullptr;
    KMSPacketFramer framer_;
    std::shared_ptr<KMSFileTransmissionStatusMessage> data_;  // gathered, not yet handed over
    const std::shared_ptr<DataArrays> arrays_ = std::make_shared<DataArrays>();  // outlives the messages
    std::size_t dataBytes_ = 0;                                                  // their packet bytes
    qsizetype straightFrom_ = 0;      // where the payload read straight begins in the data gathered
    std::size_t straightPacket_ = 0;  // that payload's packet length
    KMSWriteTagTracker tracker_;
    bool failed_ = false;
};

KMSThreadedFileSocketOperator::KMSThreadedFileSocketOperator(QString hostName, quint16 port,
                                                             int connectTimeoutMs)
    : hostName_(std::move(hostName)), port_(port), connectTimeoutMs_(connectTimeoutMs) {}

KMSThreadedFileSocketOperator::~KMSThreadedFileSocketOperator() {
    endThread();
}

void KMSThreadedFileSocketOperator::exeStart() {
    VYN_LOG("<%s> [%s-%d] exe start =========================", qPrintable(className()),
            qPrintable(hostName_), port_);
    endThread();
    ++run_;
    localHost_.clear();
    intakeHeld_ = false;
    thread_ = std::make_unique<QThread>();
    thread_->setObjectName(QStringLiteral("KMS file %1").arg(port_));
    mailbox_ = std::make_shared<KMSFileSocketMailbox>();
    worker_ = new KMSFileSocketWorker(this, run_, mailbox_, hostName_, port_, connectTimeoutMs_);
    worker_->moveToThread(thread_.get());
    // The worker and its socket go on their own thread, as the thread ends.
    connect(thread_.get(), &QThread::finished, worker_, &QObject::deleteLater);
    thread_->start();
    QMetaObject::invokeMethod(
        worker_, [worker = worker_] { worker->open(); }, Qt::QueuedConnection);
}

void KMSThreadedFileSocketOperator::exeStop() {
    VYN_LOG("<%s> [%s-%d] exe stop =========================", qPrintable(className()), qPrintable(hostName_),
            port_);
    endThread();
}

void KMSThreadedFileSocketOperator::endThread() {
    // Events of this run still queued to the main thread are told apart by their run number.
    ++run_;
    if (!thread_) {
        return;
    }
    thread_->quit();
    thread_->wait();
    thread_.reset();
    worker_ = nullptr;
    mailbox_.reset();
}

bool KMSThreadedFileSocketOperator::postMessage(const KMSMessage& message, qint64 tag) {
    if (state() != Started || !worker_) {
        VYN_LOG("<%s> [%s-%d] not operating!!", qPrintable(className()), qPrintable(hostName_), port_);
        return false;
    }
    const QByteArray packet = message.dataToWrite("KMS FILE WRITE");
    return !packet.isEmpty() && postPackets(packet, tag);
}

bool KMSThreadedFileSocketOperator::postPackets(const QByteArray& packets, qint64 tag) {
    if (state() != Started || !worker_) {
        VYN_LOG("<%s> [%s-%d] not operating!!", qPrintable(className()), qPrintable(hostName_), port_);
        return false;
    }
    if (packets.isEmpty()) {
        return false;
    }
    bool wake = false;
    {
        std::lock_guard lock(mailbox_->mutex);
        wake = mailbox_->outgoing.empty();
        mailbox_->outgoing.push_back({packets, tag});
    }
    if (wake) {
        QMetaObject::invokeMethod(
            worker_, [worker = worker_] { worker->takeOutgoing(); }, Qt::QueuedConnection);
    }
    return true;
}

QString KMSThreadedFileSocketOperator::localHost() const {
    return localHost_;
}

// ---- news from the connection's thread, acted on in the main thread ----

void KMSThreadedFileSocketOperator::wakeForNews(quint64 run,
                                                const std::shared_ptr<KMSFileSocketMailbox>& mailbox) {
    QMetaObject::invokeMethod(
        this, [this, run, mailbox] { takeNews(run, mailbox); }, Qt::QueuedConnection);
}

void KMSThreadedFileSocketOperator::takeNews(quint64 run,
                                             const std::shared_ptr<KMSFileSocketMailbox>& mailbox) {
    // A bounded share per turn of the main thread's loop, so that a fast phone never holds the
    // main thread (and what else it serves) for long; the rest follows on the next turn. One at
    // a time: a delegate call may hold the intake, and what is behind it then stays queued.
    for (std::size_t taken = 0; taken < kNewsPerTurn; ++taken) {
        // A delegate call may stop or restart the operator: the rest of this run's news is then
        // of no concern.
        if (run != run_) {
            return;
        }
        KMSFileSocketMailbox::News item;
        bool resume = false;
        {
            std::lock_guard lock(mailbox->mutex);
            if (mailbox->news.empty()) {
                return;  // the worker wakes this side when it queues again
            }
            auto* read = std::get_if<KMSFileSocketMailbox::Read>(&mailbox->news.front());
            if (read && intakeHeld_) {
                return;  // taken again when the intake is let go
            }
            if (read) {
                mailbox->queuedBytes -= read->bytes;
            }
            item = std::move(mailbox->news.front());
            mailbox->news.pop_front();
            if (mailbox->readingPaused && mailbox->queuedBytes < kQueueBytes / 2) {
                mailbox->readingPaused = false;
                resume = true;
            }
        }
        if (resume && worker_) {
            QMetaObject::invokeMethod(
                worker_, [worker = worker_] { worker->resumeReading(); }, Qt::QueuedConnection);
        }
        if (auto* connected = std::get_if<KMSFileSocketMailbox::Connected>(&item)) {
            if (state() == SettingUp) {
                localHost_ = connected->localHost;
                didStart();
            }
        } else if (auto* failed = std::get_if<KMSFileSocketMailbox::Failed>(&item)) {
            if (state() != SettingUp && state() != Started) {
                return;
            }
            if (failed->error) {
                stopWithError(failed->error);
            } else {
                stop();
            }
        } else if (state() != Started) {
            continue;
        } else if (auto* wrote = std::get_if<KMSFileSocketMailbox::WroteTag>(&item)) {
            // Each completion on its own, as the writes were posted; one may stop the run.
            for (std::size_t i = 0; i < wrote->count && run == run_ && state() == Started; ++i) {
                if (auto* delegate = currentDelegate()) {
                    delegate->kmsFileSocketOperatorDidWriteMessageWithTag(this, wrote->tag);
                }
            }
        } else if (auto* delegate = currentDelegate()) {
            delegate->kmsFileSocketOperatorDidReadMessage(this,
                                                          std::get<KMSFileSocketMailbox::Read>(item).message);
        }
    }
    // The worker wakes this side only when it finds the queue empty: it may not be, so this side
    // comes back for the rest itself (queued behind anything posted meanwhile).
    wakeForNews(run, mailbox);
}

void KMSThreadedFileSocketOperator::setIntakeHeld(bool held) {
    if (intakeHeld_ == held) {
        return;
    }
    intakeHeld_ = held;
    if (!held && mailbox_) {
        wakeForNews(run_, mailbox_);
    }
}

bool KMSThreadedFileSocketOperator::isReadingPaused() const {
    if (!mailbox_) {
        return false;
    }
    std::lock_guard lock(mailbox_->mutex);
    return mailbox_->readingPaused;
}

std::size_t KMSThreadedFileSocketOperator::queuedReadBytes() const {
    if (!mailbox_) {
        return 0;
    }
    std::lock_guard lock(mailbox_->mutex);
    return mailbox_->queuedBytes;
}
