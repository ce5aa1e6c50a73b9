#include "kms/KMSWriteTagTracker.h"

void KMSWriteTagTracker::track(qint64 length, qint64 tag) {
    posted_ += length;
    pending_.push_back(Pending{posted_, tag});
}

QList<qint64> KMSWriteTagTracker::bytesWritten(qint64 count) {
    written_ += count;
    QList<qint64> done;
    while (!pending_.empty() && pending_.front().end <= written_) {
        done.append(pending_.front().tag);
        pending_.pop_front();
    }
    return done;
}

void KMSWriteTagTracker::reset() {
    pending_.clear();
    posted_ = 0;
    written_ = 0;
}
