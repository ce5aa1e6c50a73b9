#include "deviceevents/IDCEventQueue.h"

#include "foundation/VynDeskLogger.h"

IDCEventQueue::IDCEventQueue(QString host, quint16 port, QString encryptKey, IDCCodecContext context,
                             IDCTimeouts timeouts)
    : host_(std::move(host)),
      port_(port),
      encryptKey_(std::move(encryptKey)),
      context_(std::move(context)),
      timeouts_(timeouts) {}

IDCEventQueue::~IDCEventQueue() = default;

void IDCEventQueue::exeStart() {
    posting_ = false;
    didStart();
    // Messages enqueued while setting up go now.
    if (queue_.count() > 0) {
        postIfIdle();
    }
}

void IDCEventQueue::exeStop() {
    while (queue_.count() > 0) {
        queue_.dequeue();
    }
    posting_ = false;
    current_ = nullptr;
}

void IDCEventQueue::enqueueMessage(const std::shared_ptr<IDCMessage>& message) {
    queue_.enqueue(message);
    didEnqueueMessage();
}

void IDCEventQueue::postIfIdle() {
    if (!posting_) {
        posting_ = true;
        posting_ = postQueuedMessage();
    }
}

bool IDCEventQueue::postQueuedMessage() {
    current_ = nullptr;
    if (state() != Started || queue_.count() == 0) {
        return false;
    }
    auto message = queue_.dequeue();
    auto sender = MTOperator::create<IDCEventSender>(message, host_, port_, encryptKey_, context_, timeouts_);
    sender->setDelegate(this);
    current_ = sender.get();
    startChildOperator(sender);
    return true;
}

void IDCEventQueue::childOperatorDidStopWithError(MTOperator* child, const OptionalError& error) {
    if (error && state() == Started) {
        auto* sender = qobject_cast<IDCEventSender*>(child);
        const QString name = sender ? sender->message()->className() : QString();
        VYN_LOG("Failed to send IDC Message %s due to an error %s", qPrintable(name),
                qPrintable(error->description));
        emit messageFailed(name, *error);
        if (child == current_) {
            didFailToSendMessage();
        }
    }
    MTOperator::childOperatorDidStopWithError(child, error);
}

void IDCAsyncConstantSizeEventQueue::didEnqueueMessage() {
    if (!posting_) {
        postIfIdle();
        if (posting_) {
            return;
        }
    }
    // One in flight (or the queue not started yet): only the newest waits.
    while (queue_.count() > 1) {
        queue_.dequeue();
    }
}
