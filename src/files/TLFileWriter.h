// Writes one open file on a thread of its own, the bytes in the order they were given, so that a
// fast download costs the thread that receives it a hand-over per piece instead of the write
// itself (on a memory-backed folder the write is as dear as the network's copy).
//
// The writer does not own the file: its owner keeps the descriptor, and closes it only once the
// writer has ended (`finish` or `abandon`). The first write that fails ends the writing: what is
// queued then is dropped, later pieces are refused, and the error waits in the news. The bytes
// written since the last look and that error are the news (`takeNews`); `notify` runs on the
// writer's thread when there is news the owner has not been told of, at most once until the owner
// looks, so a burst of writes costs the owner one wake-up.
//
// Memory is bounded: at `kQueueBytes` queued, `append` waits for the writer to make room. That
// wait is the disk's pace, as a write in the owner's thread would have been; a disk that keeps up
// never makes it.
//
// Threads: every member function on the owner's thread (one thread); `notify` on the writer's.
#pragma once

#include <QByteArray>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class TLFileWriter {
public:
    static constexpr qsizetype kQueueBytes = 2 * 1024 * 1024;

    struct News {
        quint64 written = 0;  // bytes written since the last look
        int error = 0;        // the errno of the write that failed, 0: none
    };

    TLFileWriter(int fd, std::function<void()> notify);
    ~TLFileWriter();  // abandons
    TLFileWriter(const TLFileWriter&) = delete;
    TLFileWriter& operator=(const TLFileWriter&) = delete;

    // Writes `size` bytes at `data` to `fd`, again after an interruption or a short write; 0 when
    // all were written, else the errno of the write that failed (EIO for one that wrote nothing).
    // `written` says how many went out either way.
    static int writeAll(int fd, const char* data, qsizetype size, qsizetype* written);

    void start();
    // Queues the bytes; false (nothing queued) once a write has failed or the writer has ended.
    bool append(const QByteArray& bytes);
    // Waits until every queued byte is written or a write has failed; the writer goes on.
    void drain();
    // Drains, then ends the writer's thread.
    void finish();
    // Drops what is queued, waits for a write under way to end, and ends the writer's thread.
    void abandon();
    News takeNews();

private:
    void run();
    void end(bool dropQueued);

    const int fd_;
    const std::function<void()> notify_;
    std::mutex mutex_;
    std::condition_variable changed_;  // queue, busy, failure or stop changed
    std::deque<QByteArray> queue_;
    qsizetype queuedBytes_ = 0;
    bool busy_ = false;  // a piece taken from the queue is being written
    bool stopping_ = false;
    bool notified_ = false;  // news the owner has not looked at yet has been told
    News news_;
    std::jthread thread_;
};
