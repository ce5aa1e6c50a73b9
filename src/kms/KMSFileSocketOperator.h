// The file connection of the keyboard/mouse channel (phone port 30831), as the channel sees it.
// The real operator (KMSThreadedFileSocketOperator) runs its socket on a thread of its own; tests
// plug in the stand-in below, which records what it is given. Whatever the implementation, its callbacks
// (start, messages read, write completions) may arrive on any thread: the communicator brings each one onto
// the main thread before it touches its state.
#pragma once

#include <QList>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "foundation/MTOperator.h"
#include "kms/KMSMessage.h"

class KMSFileSocketOperator;

class KMSFileSocketOperatorDelegate {
public:
    virtual ~KMSFileSocketOperatorDelegate() = default;
    virtual void kmsFileSocketOperatorDidReadMessage(KMSFileSocketOperator*,
                                                     const std::shared_ptr<KMSMessage>&) {}
    virtual void kmsFileSocketOperatorDidWriteMessageWithTag(KMSFileSocketOperator*, qint64 /*tag*/) {}
};

class KMSFileSocketOperator : public MTOperator {
    Q_OBJECT
public:
    void setDelegate(KMSFileSocketOperatorDelegate* delegate) { delegate_ = delegate; }
    KMSFileSocketOperatorDelegate* delegate() const { return delegate_; }
    // Writes one message (main thread); false when it was dropped.
    virtual bool postMessage(const KMSMessage& message, qint64 tag) = 0;
    // Writes frames already serialised one after the other (main thread): a block of file data
    // as many messages, with one completion of `tag` once all of them are written. False when it
    // was dropped.
    virtual bool postPackets(const QByteArray& packets, qint64 tag) = 0;
    virtual QString localHost() const = 0;
    // Held: no message read is handed on until it is let go, and the connection stops taking the
    // phone's data once its bounded queue is full (main thread).
    virtual void setIntakeHeld(bool /*held*/) {}

private:
    std::atomic<KMSFileSocketOperatorDelegate*> delegate_{nullptr};

protected:
    KMSFileSocketOperatorDelegate* currentDelegate() const { return delegate_.load(); }
};

using KMSFileSocketOperatorFactory =
    std::function<std::shared_ptr<KMSFileSocketOperator>(const QString& hostName, quint16 port)>;

// The stand-in: records posted messages; its start completes at once unless it is told to hold
// it (`setHoldsStart`), and tests drive its callbacks, from any thread, with the `deliver...` calls.
class KMSRecordingFileSocketOperator : public KMSFileSocketOperator {
    Q_OBJECT
public:
    struct Posted {
        QByteArray packet;
        qint64 tag;
    };
    KMSRecordingFileSocketOperator(QString hostName, quint16 port)
        : hostName_(std::move(hostName)), port_(port) {}
    QString className() const override { return QStringLiteral("KMSRecordingFileSocketOperator"); }

    bool postMessage(const KMSMessage& message, qint64 tag) override;
    // Recorded as one entry holding every frame.
    bool postPackets(const QByteArray& packets, qint64 tag) override;
    QString localHost() const override { return QStringLiteral("127.0.0.1"); }
    QString hostName() const { return hostName_; }
    quint16 port() const { return port_; }

    void setHoldsStart(bool holds) { holdsStart_ = holds; }
    QList<Posted> posted() const;
    // Completes a held start (any thread).
    void deliverStart() { didStart(); }
    void deliverMessage(const std::shared_ptr<KMSMessage>& message);
    void deliverWriteCompletion(qint64 tag);

protected:
    void exeStart() override;

private:
    const QString hostName_;
    const quint16 port_;
    std::atomic<bool> holdsStart_{false};
    mutable std::mutex mutex_;
    QList<Posted> posted_;
};
