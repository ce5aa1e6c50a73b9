#include "kms/KMSFileSocketOperator.h"

void KMSRecordingFileSocketOperator::exeStart() {
    if (!holdsStart_) {
        didStart();
    }
}

bool KMSRecordingFileSocketOperator::postMessage(const KMSMessage& message, qint64 tag) {
    if (state() != Started) {
        return false;
    }
    const QByteArray packet = message.data();
    if (packet.isEmpty()) {
        return false;
    }
    return postPackets(packet, tag);
}

bool KMSRecordingFileSocketOperator::postPackets(const QByteArray& packets, qint64 tag) {
    if (state() != Started || packets.isEmpty()) {
        return false;
    }
    std::lock_guard lock(mutex_);
    posted_.append(Posted{packets, tag});
    return true;
}

QList<KMSRecordingFileSocketOperator::Posted> KMSRecordingFileSocketOperator::posted() const {
    std::lock_guard lock(mutex_);
    return posted_;
}

void KMSRecordingFileSocketOperator::deliverMessage(const std::shared_ptr<KMSMessage>& message) {
    if (auto* delegate = currentDelegate()) {
        delegate->kmsFileSocketOperatorDidReadMessage(this, message);
    }
}

void KMSRecordingFileSocketOperator::deliverWriteCompletion(qint64 tag) {
    if (auto* delegate = currentDelegate()) {
        delegate->kmsFileSocketOperatorDidWriteMessageWithTag(this, tag);
    }
}
