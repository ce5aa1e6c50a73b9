// Event queues: key and wheel messages go to the phone through their own
// queues, each message on its own `IDCEventSender`, so that a burst of input
// neither waits behind requests nor floods the phone with connections.
//
// | class                            | next message goes on          | drops                     |
// |----------------------------------|-------------------------------|---------------------------|
// | `IDCAsyncSingleEventQueue` (keys)| previous packet handed over   | nothing                   |
// | `IDCAsyncConstantSizeEventQueue` | previous written and closed   | all waiting but the newest|
// | `IDCOrdinaryEventQueue`          | previous written and closed   | nothing                   |
//
// A queue has at most one connection being set up at a time: the release that
// posts the next message keeps the posting flag set, so a message enqueued
// meanwhile waits its turn and keys reach the phone in the order typed.
// A message whose sender fails is lost; the queue goes on with the next one.
//
// Threads: main thread only.
#pragma once

#include "deviceevents/IDCTransport.h"
#include "foundation/MTFifoQueue.h"

class IDCEventQueue : public MTOperator, public IDCEventSenderDelegate {
    Q_OBJECT
public:
    IDCEventQueue(QString host, quint16 port, QString encryptKey, IDCCodecContext context,
                  IDCTimeouts timeouts = {});
    ~IDCEventQueue() override;

    void enqueueMessage(const std::shared_ptr<IDCMessage>& message);
    // Starts a sender for the oldest waiting message; false when none was started.
    bool postQueuedMessage();
    std::uint64_t waitingCount() const { return queue_.count(); }
    bool isPosting() const { return posting_; }

    // Only the sender that holds the posting flag releases it; a later failure of a sender that
    // already released it changes nothing.
    void idcEventSenderDidWrite(IDCEventSender* sender) override {
        if (sender == current_) {
            didWriteMessage();
        }
    }
    void idcEventSenderDidFinish(IDCEventSender* sender) override {
        if (sender == current_) {
            didTransferMessage();
        }
    }
    void childOperatorDidStopWithError(MTOperator* child, const OptionalError& error) override;

signals:
    // A sender failed; its message is lost. Emitted before the next message is posted.
    void messageFailed(const QString& className, const Error& error);

protected:
    void exeStart() override;
    void exeStop() override;

    virtual void didEnqueueMessage() {}
    virtual void didWriteMessage() {}
    virtual void didTransferMessage() {}
    virtual void didFailToSendMessage() {}

    // Clears the flag and posts the next message, keeping the flag while one is on its way.
    void releaseAndPostNext() { posting_ = postQueuedMessage(); }
    void postIfIdle();

    MTFifoQueue<IDCMessage> queue_;
    bool posting_ = false;
    const MTOperator* current_ = nullptr;  // the sender posted last, while it holds the flag

private:
    QString host_;
    quint16 port_;
    QString encryptKey_;
    IDCCodecContext context_;
    IDCTimeouts timeouts_;
};

// The keyboard queue: the next key goes once the previous key's packet is handed to its socket.
class IDCAsyncSingleEventQueue : public IDCEventQueue {
    Q_OBJECT
public:
    using IDCEventQueue::IDCEventQueue;
    QString className() const override { return QStringLiteral("IDCAsyncSingleEventQueue"); }

protected:
    void didEnqueueMessage() override { postIfIdle(); }
    void didWriteMessage() override { releaseAndPostNext(); }
    void didFailToSendMessage() override { releaseAndPostNext(); }
};

// The wheel queue: one message in flight, at most one waiting (the newest).
class IDCAsyncConstantSizeEventQueue : public IDCEventQueue {
    Q_OBJECT
public:
    using IDCEventQueue::IDCEventQueue;
    QString className() const override { return QStringLiteral("IDCAsyncConstantSizeEventQueue"); }

protected:
    void didEnqueueMessage() override;
    void didTransferMessage() override { releaseAndPostNext(); }
    void didFailToSendMessage() override { releaseAndPostNext(); }
};

// One message at a time, none dropped (part of the family; the channel does not create it).
class IDCOrdinaryEventQueue : public IDCEventQueue {
    Q_OBJECT
public:
    using IDCEventQueue::IDCEventQueue;
    QString className() const override { return QStringLiteral("IDCOrdinaryEventQueue"); }

protected:
    void didEnqueueMessage() override { postIfIdle(); }
    void didTransferMessage() override { releaseAndPostNext(); }
    void didFailToSendMessage() override { releaseAndPostNext(); }
};
