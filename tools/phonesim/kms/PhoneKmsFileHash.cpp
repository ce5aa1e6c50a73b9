// The phone's file hash, pipelined: pieces queued by the receive thread, hashed by a worker.
#include "phonesim/kms/PhoneKmsFileHash.h"

#include <algorithm>
#include <memory>

#include <openssl/evp.h>

namespace phonesim::kms {

FileHash::FileHash() {
    worker_ = std::jthread([this](const std::stop_token& stop) { run(stop); });
}

FileHash::~FileHash() {
    worker_.request_stop();
    worker_.join();
}

void FileHash::push(Item item) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return queuedBytes_ < kMaxQueuedBytes; });
    queuedBytes_ += item.size;
    queue_.push_back(std::move(item));
    changed_.notify_all();
}

void FileHash::flush() {
    if (pending_.size > 0) {
        push(std::exchange(pending_, Item{}));
    }
}

void FileHash::reset() {
    pending_ = Item{};
    result_.clear();
    push(Item{Item::Reset, {}, {}, 0});
}

void FileHash::addData(QByteArrayView bytes) {
    if (!pending_.parts.empty()) {
        flush();
    }
    while (!bytes.isEmpty()) {
        if (pending_.bytes.capacity() < kBlockBytes) {
            pending_.bytes.reserve(kBlockBytes);
        }
        const qsizetype take = std::min(bytes.size(), kBlockBytes - pending_.size);
        pending_.bytes.append(bytes.first(take));
        pending_.size += take;
        bytes = bytes.sliced(take);
        if (pending_.size == kBlockBytes) {
            flush();
        }
    }
}

void FileHash::addData(const QByteArray& backing, QByteArrayView part) {
    if (part.isEmpty()) {
        return;
    }
    if (pending_.size > 0 && (pending_.parts.empty() || pending_.bytes.constData() != backing.constData())) {
        flush();
    }
    if (pending_.size == 0) {
        pending_.bytes = backing;
    }
    pending_.parts.emplace_back(part.constData() - backing.constData(), part.size());
    pending_.size += part.size();
    if (pending_.size >= kBlockBytes) {
        flush();
    }
}

QByteArray FileHash::result() {
    if (!result_.isEmpty()) {
        return result_;
    }
    flush();
    {
        std::lock_guard lock(mutex_);
        digestReady_ = false;
    }
    push(Item{Item::Finish, {}, {}, 0});
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return digestReady_; });
    result_ = digest_;
    return result_;
}

void FileHash::run(const std::stop_token& stop) {
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!changed_.wait(lock, stop, [&] { return !queue_.empty(); })) {
            return;
        }
        Item item = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        QByteArray digest;
        switch (item.kind) {
            case Item::Data:
                if (item.parts.empty()) {
                    EVP_DigestUpdate(ctx.get(), item.bytes.constData(), size_t(item.size));
                }
                for (const auto& [offset, size] : item.parts) {
                    EVP_DigestUpdate(ctx.get(), item.bytes.constData() + offset, size_t(size));
                }
                break;
            case Item::Reset:
                EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
                break;
            case Item::Finish: {
                unsigned char out[EVP_MAX_MD_SIZE];
                unsigned int length = 0;
                EVP_DigestFinal_ex(ctx.get(), out, &length);
                digest = QByteArray(reinterpret_cast<const char*>(out), int(length));
                // A finished context is started afresh, so a result without a reset never
                // finalises it twice.
                EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
                break;
            }
        }
        item.bytes = QByteArray();  // drops the share before the receive thread may write again
        lock.lock();
        queuedBytes_ -= item.size;
        if (item.kind == Item::Finish) {
            digest_ = digest;
            digestReady_ = true;
        }
        changed_.notify_all();
    }
}

}  // namespace phonesim::kms
