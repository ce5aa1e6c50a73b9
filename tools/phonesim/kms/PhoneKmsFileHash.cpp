// The phone's file hash, pipelined: pieces queued by the receive thread, hashed by a worker.
#include "phonesim/kms/PhoneKmsFileHash.h"

#include <algorithm>
#include <memory>
#include <optional>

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
    if (queuedBytes_ >= kMaxQueuedBytes) {
        receiverWaiting_ = true;
        changed_.wait(lock, [&] { return queuedBytes_ < kMaxQueuedBytes; });
        receiverWaiting_ = false;
    }
    const bool wake = queue_.empty();
    queuedBytes_ += item.size;
    queue_.push_back(std::move(item));
    if (wake) {
        changed_.notify_all();
    }
}

void FileHash::flush() {
    openBlock_.reset();
    if (pending_.size > 0) {
        push(std::exchange(pending_, Item{}));
    }
}

void FileHash::reset() {
    openBlock_.reset();
    pending_ = Item{};
    result_.clear();
    push(Item{Item::Reset, {}, {}, 0});
}

void FileHash::addData(QByteArrayView bytes) {
    while (!bytes.isEmpty()) {
        if (!openBlock_ || pending_.arrays[*openBlock_].size() == kBlockBytes) {
            pending_.arrays.emplace_back().reserve(kBlockBytes);
            openBlock_ = pending_.arrays.size() - 1;
            pending_.parts.push_back(Part{*openBlock_, 0, 0});
        }
        QByteArray& block = pending_.arrays[*openBlock_];
        const qsizetype take = std::min(bytes.size(), kBlockBytes - block.size());
        block.append(bytes.first(take));
        pending_.parts.back().size += take;
        pending_.size += take;
        bytes = bytes.sliced(take);
        if (pending_.size >= kHandOverBytes) {
            flush();
        }
    }
}

void FileHash::addData(const QByteArray& backing, QByteArrayView part) {
    if (part.isEmpty()) {
        return;
    }
    openBlock_.reset();
    if (pending_.arrays.empty() || pending_.arrays.back().constData() != backing.constData()) {
        pending_.arrays.push_back(backing);
    }
    pending_.parts.push_back(
        Part{pending_.arrays.size() - 1, part.constData() - backing.constData(), part.size()});
    pending_.size += part.size();
    if (pending_.size >= kHandOverBytes) {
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
    receiverWaiting_ = true;
    changed_.wait(lock, [&] { return digestReady_; });
    receiverWaiting_ = false;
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
                for (const Part& part : item.parts) {
                    EVP_DigestUpdate(ctx.get(), item.arrays[part.backing].constData() + part.offset,
                                     size_t(part.size));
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
        item.arrays.clear();  // drops the shares before the receive thread may write again
        lock.lock();
        queuedBytes_ -= item.size;
        if (item.kind == Item::Finish) {
            digest_ = digest;
            digestReady_ = true;
        }
        if (receiverWaiting_) {
            changed_.notify_all();
        }
    }
}

}  // namespace phonesim::kms
