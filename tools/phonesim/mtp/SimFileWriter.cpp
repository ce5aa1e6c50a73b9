#include "phonesim/mtp/SimFileWriter.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace phonesim {

SimFileWriter::SimFileWriter(const std::filesystem::path& path)
    : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) {
    if (fd_ >= 0) {
        thread_ = std::thread([this] { run(); });
    }
}

SimFileWriter::~SimFileWriter() {
    abandon();
}

void SimFileWriter::write(std::span<const uint8_t> bytes) {
    write(bytes, nullptr);
}

void SimFileWriter::write(std::span<const uint8_t> bytes, std::shared_ptr<const void> keep) {
    if (fd_ < 0 || bytes.empty()) {
        return;
    }
    std::unique_lock held(m_);
    callerWaits_ = true;
    room_.wait(held, [&] { return queued_ <= kMaxQueued || failed_; });
    callerWaits_ = false;
    Piece piece;
    if (keep) {
        piece.bytes = bytes;
        piece.keep = std::move(keep);
    } else {
        if (!spare_.empty()) {
            piece.copy = std::move(spare_.back());
            spare_.pop_back();
        }
        piece.copy.assign(bytes.begin(), bytes.end());
        piece.bytes = piece.copy;
    }
    queued_ += piece.bytes.size();
    queue_.push_back(std::move(piece));
    if (writerWaits_) {
        work_.notify_one();
    }
}

bool SimFileWriter::finish() {
    const bool open = fd_ >= 0;
    stop(true);
    std::lock_guard held(m_);
    return open && !failed_;
}

void SimFileWriter::abandon() {
    stop(false);
}

void SimFileWriter::stop(bool drain) {
    if (fd_ < 0) {
        return;
    }
    std::deque<Piece> dropped;  // let go of outside the lock
    {
        std::lock_guard held(m_);
        if (!drain) {
            for (const auto& p : queue_) {
                queued_ -= p.bytes.size();
            }
            dropped.swap(queue_);
        }
        stopping_ = true;
    }
    work_.notify_one();
    thread_.join();
    if (::close(fd_) != 0) {
        std::lock_guard held(m_);
        failed_ = true;
    }
    fd_ = -1;
}

void SimFileWriter::run() {
    std::vector<Piece> batch;
    std::vector<iovec> parts;
    for (;;) {
        {
            std::unique_lock held(m_);
            writerWaits_ = true;
            work_.wait(held, [&] { return !queue_.empty() || stopping_; });
            writerWaits_ = false;
            if (queue_.empty()) {
                return;
            }
            while (!queue_.empty() && batch.size() < kMaxBatch) {
                batch.push_back(std::move(queue_.front()));
                queue_.pop_front();
            }
        }
        parts.clear();
        for (const auto& piece : batch) {
            parts.push_back({const_cast<uint8_t*>(piece.bytes.data()), piece.bytes.size()});
        }
        bool ok = true;
        for (size_t first = 0; ok && first < parts.size();) {
            const ssize_t n = ::writev(fd_, parts.data() + first, int(parts.size() - first));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            ok = n > 0;
            for (size_t left = ok ? size_t(n) : 0; left > 0;) {
                const size_t take = std::min(left, parts[first].iov_len);
                parts[first].iov_base = static_cast<uint8_t*>(parts[first].iov_base) + take;
                parts[first].iov_len -= take;
                left -= take;
                if (parts[first].iov_len == 0) {
                    ++first;
                }
            }
        }
        size_t written = 0;
        for (auto& piece : batch) {
            written += piece.bytes.size();
            piece.keep.reset();  // whoever lent the bytes may have them back now
        }
        std::lock_guard held(m_);
        for (auto& piece : batch) {
            if (piece.copy.capacity() > 0) {
                spare_.push_back(std::move(piece.copy));
            }
        }
        batch.clear();
        queued_ -= written;
        failed_ = failed_ || !ok;
        if (callerWaits_) {
            room_.notify_one();
        }
    }
}

}  // namespace phonesim
