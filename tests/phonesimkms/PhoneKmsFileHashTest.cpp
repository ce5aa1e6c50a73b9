// The phone's file hash, which runs on a thread of its own: whatever way the bytes come (copied,
// shared with the receive buffer, or both, in any sizes), the digest is the SHA-256 of exactly the
// bytes of the current file, even when more than the queue holds arrives at once and when the
// receive side changes its buffer after handing a piece over.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <vector>

#include "phonesim/kms/PhoneKmsFileHash.h"

using namespace phonesim::kms;

namespace {

QByteArray sha256Hex(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QByteArray pattern(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) {
        bytes[i] = char((i * 131 + i / 977) & 0xff);
    }
    return bytes;
}

// Hands `file` over in pieces of `piece` bytes (the last one shorter), the way `way` says.
enum class Way { Copied, Shared, Alternating };
void feed(FileHash& hash, const QByteArray& file, qsizetype piece, Way way) {
    int n = 0;
    for (qsizetype at = 0; at < file.size(); at += piece, ++n) {
        const qsizetype size = std::min(piece, file.size() - at);
        const bool share = way == Way::Shared || (way == Way::Alternating && n % 2 == 1);
        if (share) {
            // As the receive buffer: headers around each payload, the array reused for the next read.
            QByteArray buffer = "head" + file.mid(at, size) + "tail";
            hash.addData(buffer, QByteArrayView(buffer).sliced(4, size));
        } else {
            hash.addData(QByteArrayView(file).sliced(at, size));
        }
    }
}

TEST(PhoneKmsFileHash, DigestIsTheSha256OfTheFileHoweverItsBytesArrive) {
    const struct {
        const char* name;
        qsizetype size;
        qsizetype piece;
        Way way;
    } cases[] = {
        {"empty", 0, 1024, Way::Copied},
        {"one_byte", 1, 1024, Way::Shared},
        {"kilobyte_messages_copied", 300 * 1024 + 17, 1024, Way::Copied},
        {"kilobyte_messages_shared", 300 * 1024 + 17, 1024, Way::Shared},
        {"copied_and_shared_by_turns", 300 * 1024 + 17, 1000, Way::Alternating},
        {"pieces_over_a_block", 1024 * 1024 + 5, 100 * 1024, Way::Alternating},
        {"more_than_the_queue_holds", FileHash::kMaxQueuedBytes * 3 + 123, 1024, Way::Shared},
    };
    FileHash hash;  // one for all, as the phone keeps one: each reset starts a file afresh
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray file = pattern(c.size);
        hash.reset();
        feed(hash, file, c.piece, c.way);
        EXPECT_EQ(hash.result().toHex(), sha256Hex(file));
        EXPECT_EQ(hash.result().toHex(), sha256Hex(file)) << "the same on a second call";
    }
}

TEST(PhoneKmsFileHash, AResetDropsWhatCameBeforeEvenWhileItIsStillQueued) {
    FileHash hash;
    hash.reset();
    feed(hash, pattern(FileHash::kMaxQueuedBytes), 1024, Way::Shared);  // a file given up half-way
    hash.reset();
    const QByteArray next = pattern(5000);
    feed(hash, next, 1024, Way::Copied);
    EXPECT_EQ(hash.result().toHex(), sha256Hex(next));
}

TEST(PhoneKmsFileHash, ASharedPieceKeepsItsBytesWhenTheReceiveBufferIsReused) {
    FileHash hash;
    hash.reset();
    QByteArray buffer = pattern(4096);
    const QByteArray original = buffer;
    hash.addData(buffer, QByteArrayView(buffer).sliced(0, 4096));
    buffer.fill('x');  // the next read lands in the same array
    EXPECT_EQ(hash.result().toHex(), sha256Hex(original));
}

}  // namespace
