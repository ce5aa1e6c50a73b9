// The simulated phone's writer of incoming files: pieces stored in order beside the caller, a
// failed write reported at the end, and abandoned pieces never stored.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <fstream>
#include <memory>
#include <span>

#include "phonesim/mtp/SimFileWriter.h"

namespace {

std::vector<uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::vector<uint8_t> bytes(in ? size_t(in.tellg()) : 0);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    return bytes;
}

TEST(SimFileWriter, StoresPiecesInOrderAndTellsAFailedWriteAtTheEnd) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("in.part").toStdString();
    // More than the writer holds queued, so that the caller is held back on the way.
    std::vector<uint8_t> expected;
    {
        phonesim::SimFileWriter w(path);
        ASSERT_TRUE(w.isOpen());
        for (size_t i = 0; expected.size() <= 2 * phonesim::SimFileWriter::kMaxQueued; ++i) {
            std::vector<uint8_t> piece(81920 - i % 7, uint8_t(i));
            w.write(piece);
            expected.insert(expected.end(), piece.begin(), piece.end());
        }
        EXPECT_TRUE(w.finish());
    }
    EXPECT_TRUE(fileBytes(path) == expected);

    // A device that takes nothing: the writes fail, and the end says so.
    phonesim::SimFileWriter full("/dev/full");
    ASSERT_TRUE(full.isOpen());
    full.write(std::vector<uint8_t>(4096, 1));
    EXPECT_FALSE(full.finish());

    EXPECT_FALSE(phonesim::SimFileWriter(dir.filePath("no/such/folder").toStdString()).finish());
}

// Bytes lent with what holds them are stored where they lie, in order with copied ones, and
// every hold is let go once its bytes are written or dropped.
TEST(SimFileWriter, StoresLentBytesAndLetsGoOfThem) {
    QTemporaryDir dir;
    struct Case {
        const char* name;
        bool abandon;
    };
    for (const Case c : {Case{"finished", false}, Case{"abandoned", true}}) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.filePath(c.name).toStdString();
        std::vector<uint8_t> expected;
        std::vector<std::weak_ptr<const std::vector<uint8_t>>> lent;
        {
            phonesim::SimFileWriter w(path);
            ASSERT_TRUE(w.isOpen());
            // Past the queue's bound, so that lent bytes are waited for as copies are.
            for (size_t i = 0; expected.size() <= phonesim::SimFileWriter::kMaxQueued + (1 << 20); ++i) {
                auto block = std::make_shared<const std::vector<uint8_t>>(3 * 81920, uint8_t(i));
                // Two pieces of one block, then a copied one between lent ones.
                const std::span<const uint8_t> all(*block);
                w.write(all.subspan(0, 81920), block);
                w.write(all.subspan(81920, 81920 - i % 5), block);
                const std::vector<uint8_t> copied(100 + i, uint8_t(i + 1));
                w.write(copied, nullptr);
                expected.insert(expected.end(), all.begin(), all.begin() + 2 * 81920 - i % 5);
                expected.insert(expected.end(), copied.begin(), copied.end());
                lent.push_back(block);
            }
            if (c.abandon) {
                w.abandon();
            } else {
                EXPECT_TRUE(w.finish());
            }
            for (size_t i = 0; i < lent.size(); ++i) {
                EXPECT_TRUE(lent[i].expired()) << "block " << i;
            }
        }
        const auto stored = fileBytes(path);
        if (c.abandon) {
            // A prefix of what was queued, no more.
            EXPECT_LE(stored.size(), expected.size());
            EXPECT_TRUE(std::equal(stored.begin(), stored.end(), expected.begin()));
        } else {
            EXPECT_TRUE(stored == expected);
        }
    }
}

TEST(SimFileWriter, AbandonedPiecesAreNotWaitedFor) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("in.part").toStdString();
    phonesim::SimFileWriter w(path);
    ASSERT_TRUE(w.isOpen());
    w.write(std::vector<uint8_t>(1000, 9));
    w.abandon();
    w.write(std::vector<uint8_t>(1000, 9));  // after the end: dropped
    EXPECT_LE(fileBytes(path).size(), 1000u);
    EXPECT_FALSE(w.isOpen());
}

}  // namespace
