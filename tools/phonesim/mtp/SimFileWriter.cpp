#include "phonesim/mtp/SimFileWriter.h"

#include <fcntl.h>
#include <unistd.h>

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
    if (fd_ < 0 || bytes.empty()) {
        return;
    }
    std::unique_lock held(m_);
    cv_.wait(held, [&] { return queued_ <= kMaxQueued || failed_; });
    std::vector<uint8_t> piece;
    if (!spare_.empty()) {
        piece = std::move(spare_.back());
        spare_.pop_back();
    }
    piece.assign(bytes.begin(), bytes.end());
    queued_ += piece.size();
    queue_.push_back(std::move(piece));
    cv_.notify_all();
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
    {
        std::lock_guard held(m_);
        if (!drain) {
            for (const auto& p : queue_) {
                queued_ -= p.size();
            }
            queue_.clear();
        }
        stopping_ = true;
    }
    cv_.notify_all();
    thread_.join();
    if (::close(fd_) != 0) {
        std::lock_guard held(m_);
        failed_ = true;
    }
    fd_ = -1;
}

void SimFileWriter::run() {
    for (;;) {
        std::vector<uint8_t> piece;
        {
            std::unique_lock held(m_);
            cv_.wait(held, [&] { return !queue_.empty() || stopping_; });
            if (queue_.empty()) {
                return;
            }
            piece = std::move(queue_.front());
            queue_.pop_front();
        }
        bool ok = true;
        for (size_t at = 0; ok && at < piece.size();) {
            const ssize_t n = ::write(fd_, piece.data() + at, piece.size() - at);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            ok = n > 0;
            at += ok ? size_t(n) : 0;
        }
        std::lock_guard held(m_);
        queued_ -= piece.size();
        failed_ = failed_ || !ok;
        spare_.push_back(std::move(piece));
        cv_.notify_all();
    }
}

}  // namespace phonesim
