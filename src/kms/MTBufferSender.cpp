#include "kms/MTBufferSender.h"

#include <QPointer>
#include <algorithm>

void MTBufferSender::exeStart() {
    didStart();
    QPointer<MTBufferSender> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self && self->state() == Started) {
                self->canSendMoreData();
            }
        },
        Qt::QueuedConnection);
}

void MTInMemoryBufferSender::exeStart() {
    sentLength_ = 0;
    MTBufferSender::exeStart();
}

void MTInMemoryBufferSender::canSendMoreData() {
    if (state() != Started) {
        return;
    }
    if (sentLength_ < sendingData_.size()) {
        const qsizetype size = std::min<qsizetype>(sendingData_.size() - sentLength_, kMTBufferSegmentSize);
        const QByteArray piece = sendingData_.mid(sentLength_, size);
        sentLength_ += size;
        if (delegate()) {
            delegate()->bufferSenderShouldSendData(this, piece);
        }
        return;
    }
    if (delegate()) {
        delegate()->bufferSenderDidFinish(this);
    }
}

void MTBufferReceiver::receiveDataSegment(const QByteArray& piece) {
    if (!receiving_) {
        return;
    }
    receivedLength_ += quint64(piece.size());
    if (receivedLength_ > bufferLength_) {
        finishWith(&MTBufferReceiverDelegate::bufferReceiverOverflowed);
        return;
    }
    processDataSegment(piece);
    if (receivedLength_ == bufferLength_) {
        finishWith(&MTBufferReceiverDelegate::bufferReceiverFinsihed);
    }
}

void MTBufferReceiver::receiveFinished() {
    if (receiving_) {
        finishWith(&MTBufferReceiverDelegate::bufferReceiverUnderflowed);
    }
}

void MTBufferReceiver::finishWith(void (MTBufferReceiverDelegate::*outcome)(MTBufferReceiver*)) {
    receiving_ = false;
    // The delegate sees the outcome before the stop, so a finished receiver still holds its bytes.
    if (delegate_) {
        (delegate_->*outcome)(this);
    }
    stop();
}

void MTBufferReceiver::exeStop() {
    receiving_ = false;
}

MTInMemoryBufferReceiver::MTInMemoryBufferReceiver(quint64 bufferLength) : MTBufferReceiver(bufferLength) {
    // The announced length is the phone's word: reserve a bounded amount, grow with what arrives.
    receivingData_.reserve(qsizetype(std::min<quint64>(bufferLength, 64 * 1024)));
}

void MTInMemoryBufferReceiver::exeStop() {
    MTBufferReceiver::exeStop();
    receivingData_.clear();
}
