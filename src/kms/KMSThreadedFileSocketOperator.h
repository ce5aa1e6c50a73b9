// The file connection of the keyboard/mouse channel (phone port 30831) on a thread of its own, so
// that file data never waits behind the main thread's work and the main thread never waits on it.
//
// The socket, its framer and its write-tag tracker live on the connection's thread and are touched
// there alone. Everything that changes what the channel sees (the connection coming up, a broken
// connection or a refused length, every message read, every write completion) is queued to the
// operator's own thread, the main thread, and acted on there: the state changes, and the delegate
// is called, on the main thread only. A run's queued events carry its number, so nothing of an
// earlier run reaches a later one.
//
// Packets to write and news from the socket cross between the threads through a mailbox of the
// run, in order. A side wakes the other only when its queue was empty, and the woken side takes
// what is queued at once (the main thread a bounded share per turn of its loop, coming back for
// the rest): a burst of small file messages costs one wake-up each way, not one per message,
// while every posted write still gets its own completion. The socket keeps no buffer of its own:
// it is read into the framer's intake, what it holds in one read, and the packets are cut out of
// it there, except that a large data message's payload is read from the kernel straight into its
// data array. The phone's data messages are not handed over one by one: their payloads gather in
// one data message per read (of at most 256 KiB, joined to the one the main thread has not taken
// yet when they fit), the bytes in order, so a download costs the main thread one step per read,
// not one per message.
//
// Memory is bounded: the framer's intake, the few data arrays kept for reuse and the queue of
// messages read but not yet taken have a size in bytes; at a full queue the
// connection stops reading (TCP slows the phone) until the main thread has taken it below half.
// While the intake is held (`setIntakeHeld`) the main thread takes no message, so the phone waits
// instead of the memory growing.
//
// The connect is bounded (`connectTimeoutMs`, 0: none); a header that announces fewer than 4 bytes
// stops the operator with an error; a packet the parser refuses is dropped and reading goes on.
//
// Threads: created, started, stopped and posted to on the main thread.
#pragma once

#include <QThread>
#include <memory>

#include "kms/KMSFileSocketOperator.h"

class KMSFileSocketWorker;
struct KMSFileSocketMailbox;

class KMSThreadedFileSocketOperator : public KMSFileSocketOperator {
    Q_OBJECT
public:
    KMSThreadedFileSocketOperator(QString hostName, quint16 port, int connectTimeoutMs = 0);
    ~KMSThreadedFileSocketOperator() override;
    QString className() const override { return QStringLiteral("KMSThreadedFileSocketOperator"); }

    // Serialises the message and hands it to the connection's thread; false (and no completion
    // later) when it was dropped: the operator is not started or the message does not serialise.
    bool postMessage(const KMSMessage& message, qint64 tag) override;
    bool postPackets(const QByteArray& packets, qint64 tag) override;
    QString localHost() const override;
    void setIntakeHeld(bool held) override;
    // Whether the connection stopped reading at a full queue (main thread).
    bool isReadingPaused() const;
    // The packet bytes read and not yet taken by the main thread (diagnostics and tests).
    std::size_t queuedReadBytes() const;
    QString hostName() const { return hostName_; }
    quint16 port() const { return port_; }
    // The connection's thread while a run is on (tests check where the socket lives).
    QThread* socketThread() const { return thread_.get(); }

protected:
    void exeStart() override;
    void exeStop() override;

private:
    friend class KMSFileSocketWorker;
    // Called by the worker on the connection's thread when the run's news queue stops being empty.
    void wakeForNews(quint64 run, const std::shared_ptr<KMSFileSocketMailbox>& mailbox);
    // The main thread's side: acts on every piece of news queued so far, in order.
    void takeNews(quint64 run, const std::shared_ptr<KMSFileSocketMailbox>& mailbox);
    void endThread();

    const QString hostName_;
    const quint16 port_;
    const int connectTimeoutMs_;
    std::unique_ptr<QThread> thread_;
    KMSFileSocketWorker* worker_ = nullptr;          // lives on thread_; deleted there when it ends
    std::shared_ptr<KMSFileSocketMailbox> mailbox_;  // this run's; shared with its worker
    quint64 run_ = 0;                                // main thread only
    QString localHost_;                              // main thread only
    bool intakeHeld_ = false;                        // main thread only
};
