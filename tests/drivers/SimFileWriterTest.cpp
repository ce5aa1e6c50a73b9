// The simulated phone's writer of incoming files: pieces stored in order beside the caller, a
// failed write reported at the end, and abandoned pieces never stored.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <iterator>

#include "phonesim/mtp/SimFileWriter.h"

namespace {

std::vector<uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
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
