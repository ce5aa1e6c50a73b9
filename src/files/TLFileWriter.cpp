#include "files/TLFileWriter.h"

#include <errno.h>
#include <unistd.h>

#include <utility>

TLFileWriter::TLFileWriter(int fd, std::function<void()> notify) : fd_(fd), notify_(std::move(notify)) {}

TLFileWriter::~TLFileWriter() {
    abandon();
}

int TLFileWriter::writeAll(int fd, const char* data, qsizetype size, qsizetype* written) {
    qsizetype done = 0;
    int error = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size_t(size - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        done += n;
    }
    *written = done;
    return error;
}

void TLFileWriter::start() {
    if (thread_.joinable()) {
        return;
    }
    thread_ = std::jthread([this] { run(); });
}

bool TLFileWriter::append(const QByteArray& bytes) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return queuedBytes_ < kQueueBytes || news_.error != 0 || stopping_; });
    if (news_.error != 0 || stopping_ || !thread_.joinable()) {
        return false;
    }
    if (bytes.isEmpty()) {
        return true;
    }
    queue_.push_back(bytes);
    queuedBytes_ += bytes.size();
    changed_.notify_all();
    return true;
}

void TLFileWriter::drain() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return queue_.empty() && !busy_; });
}

void TLFileWriter::finish() {
    drain();
    end(false);
}

void TLFileWriter::abandon() {
    end(true);
}

void TLFileWriter::end(bool dropQueued) {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        if (dropQueued) {
            queue_.clear();
            queuedBytes_ = 0;
        }
        changed_.notify_all();
    }
    if (thread_.joinable()) {
        thread_.join();
    }
}

TLFileWriter::News TLFileWriter::takeNews() {
    std::lock_guard lock(mutex_);
    notified_ = false;
    News news = news_;
    news_.written = 0;
    return news;  // a failure stays: the writer writes nothing more
}

void TLFileWriter::run() {
    for (;;) {
        QByteArray piece;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return !queue_.empty() || stopping_; });
            if (queue_.empty()) {
                return;  // stopping, with everything written or dropped
            }
            piece = std::move(queue_.front());
            queue_.pop_front();
            queuedBytes_ -= piece.size();
            busy_ = true;
        }
        qsizetype done = 0;
        const int error = writeAll(fd_, piece.constData(), piece.size(), &done);
        bool tell = false;
        {
            std::lock_guard lock(mutex_);
            busy_ = false;
            news_.written += quint64(done);
            if (error != 0) {
                news_.error = error;
                queue_.clear();
                queuedBytes_ = 0;
                stopping_ = true;  // nothing after a failed write may land in the file
            }
            tell = !std::exchange(notified_, true);
            changed_.notify_all();
        }
        piece = QByteArray();  // let go before telling: the owner may reuse the array
        if (tell && notify_) {
            notify_();
        }
    }
}
