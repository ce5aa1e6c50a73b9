// Moving one byte buffer over a message channel in pieces. The sender hands its buffer to the
// delegate in pieces of at most 512 bytes, one piece each time the channel says it can take more;
// the receiver collects pieces up to a length announced in advance and tells its delegate whether
// the buffer arrived exactly, too long or too short. Neither knows the messages that carry them.
//
// Threads: main thread (operators).
#pragma once

#include <QByteArray>

#include "foundation/MTOperator.h"

inline constexpr int kMTBufferSegmentSize = 512;

class MTBufferSender;
class MTBufferReceiver;

class MTBufferSenderDelegate {
public:
    virtual ~MTBufferSenderDelegate() = default;
    virtual void bufferSenderShouldSendData(MTBufferSender* sender, const QByteArray& piece) = 0;
    virtual void bufferSenderDidFinish(MTBufferSender*) {}
};

class MTBufferSender : public MTOperator {
    Q_OBJECT
public:
    void setDelegate(MTBufferSenderDelegate* delegate) { delegate_ = delegate; }
    MTBufferSenderDelegate* delegate() const { return delegate_; }
    // The channel can take the next piece; its user calls it after each piece has been written.
    virtual void canSendMoreData() {}

protected:
    // Completes the start at once, then offers the first piece on the next turn of the loop.
    void exeStart() override;

private:
    MTBufferSenderDelegate* delegate_ = nullptr;
};

class MTInMemoryBufferSender : public MTBufferSender {
    Q_OBJECT
public:
    explicit MTInMemoryBufferSender(QByteArray sendingData) : sendingData_(std::move(sendingData)) {}
    QString className() const override { return QStringLiteral("MTInMemoryBufferSender"); }
    void canSendMoreData() override;
    qsizetype sentLength() const { return sentLength_; }
    bool hasMoreData() const { return sentLength_ < sendingData_.size(); }

protected:
    void exeStart() override;

private:
    const QByteArray sendingData_;
    qsizetype sentLength_ = 0;
};

class MTBufferReceiverDelegate {
public:
    virtual ~MTBufferReceiverDelegate() = default;
    virtual void bufferReceiverFinsihed(MTBufferReceiver*) {}
    virtual void bufferReceiverOverflowed(MTBufferReceiver*) {}
    virtual void bufferReceiverUnderflowed(MTBufferReceiver*) {}
};

// Takes pieces from its creation until its first outcome (finished, overflowed, underflowed):
// pieces that arrive in the same read as the start that opened it must not be lost while the
// operator's start is still on its way through the event loop. After the outcome it ignores
// everything and stops itself without an error.
class MTBufferReceiver : public MTOperator {
    Q_OBJECT
public:
    explicit MTBufferReceiver(quint64 bufferLength) : bufferLength_(bufferLength) {}
    void setDelegate(MTBufferReceiverDelegate* delegate) { delegate_ = delegate; }
    quint64 bufferLength() const { return bufferLength_; }
    quint64 receivedLength() const { return receivedLength_; }
    bool isReceiving() const { return receiving_; }

    void receiveDataSegment(const QByteArray& piece);
    void receiveFinished();

protected:
    virtual void processDataSegment(const QByteArray&) {}
    void exeStop() override;

private:
    void finishWith(void (MTBufferReceiverDelegate::*outcome)(MTBufferReceiver*));

    const quint64 bufferLength_;
    quint64 receivedLength_ = 0;
    bool receiving_ = true;
    MTBufferReceiverDelegate* delegate_ = nullptr;
};

class MTInMemoryBufferReceiver : public MTBufferReceiver {
    Q_OBJECT
public:
    explicit MTInMemoryBufferReceiver(quint64 bufferLength);
    QString className() const override { return QStringLiteral("MTInMemoryBufferReceiver"); }
    const QByteArray& receivingData() const { return receivingData_; }

protected:
    void processDataSegment(const QByteArray& piece) override { receivingData_.append(piece); }
    void exeStop() override;

private:
    QByteArray receivingData_;
};
