// Write completions by tag over a socket that reports only byte counts. `bytesWritten` says that
// bytes reached the kernel, not which write they belonged to: the tracker keeps the cumulative
// byte count at the end of each tagged write and, as the written count passes it, hands back the
// tags in the order the writes were posted.
//
// Threads: the socket's thread only.
#pragma once

#include <QList>
#include <deque>

class KMSWriteTagTracker {
public:
    void track(qint64 length, qint64 tag);
    // The tags of every write now wholly written, oldest first.
    QList<qint64> bytesWritten(qint64 count);
    void reset();
    std::size_t pendingCount() const { return pending_.size(); }

private:
    struct Pending {
        qint64 end;
        qint64 tag;
    };
    std::deque<Pending> pending_;
    qint64 posted_ = 0;
    qint64 written_ = 0;
};
