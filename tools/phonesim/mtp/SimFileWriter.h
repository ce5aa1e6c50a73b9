// Stores a file that the phone receives in pieces, on a thread of its own: the bus goes on
// taking the host's next pieces while the last ones are written, as a phone's storage works
// beside its USB controller.
//
// Threads: write(), finish() and abandon() from one thread (the bus thread); the writes
// themselves run on the writer's own thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace phonesim {

class SimFileWriter {
public:
    // Creates (or empties) the file; isOpen() tells whether that worked.
    explicit SimFileWriter(const std::filesystem::path& path);
    SimFileWriter(const SimFileWriter&) = delete;
    SimFileWriter& operator=(const SimFileWriter&) = delete;
    // Abandons what is still queued.
    ~SimFileWriter();

    bool isOpen() const { return fd_ >= 0; }
    // Queues a copy of the bytes. Waits while more than kMaxQueued bytes are still to be
    // written: a host faster than the storage is held back, not buffered without bound.
    void write(std::span<const uint8_t> bytes);
    // Queues the bytes where they lie, without a copy: `keep` holds them until they are written
    // (then it is let go, on the writer's thread). A null `keep` copies, as write() does.
    void write(std::span<const uint8_t> bytes, std::shared_ptr<const void> keep);
    // Everything queued when the writer comes for more goes to the file in one write (at most
    // kMaxBatch pieces).
    static constexpr size_t kMaxBatch = 64;
    // Waits until every queued byte is written, then closes the file. True when every write
    // succeeded (and the file was open).
    bool finish();
    // Drops what is queued, waits for a write under way and closes the file.
    void abandon();

    static constexpr size_t kMaxQueued = 8u << 20;

private:
    void run();
    void stop(bool drain);

    int fd_ = -1;
    std::mutex m_;
    // Each side is woken only while it waits: the writer for pieces (or the end), the caller
    // for room. Under m_, as everything below.
    std::condition_variable work_;
    std::condition_variable room_;
    bool writerWaits_ = false;
    bool callerWaits_ = false;
    // A queued piece: a view of bytes held by `keep`, or of its own copy.
    struct Piece {
        std::span<const uint8_t> bytes;
        std::shared_ptr<const void> keep;
        std::vector<uint8_t> copy;
    };
    std::deque<Piece> queue_;
    std::vector<std::vector<uint8_t>> spare_;  // written copies' buffers, reused
    size_t queued_ = 0;                        // bytes in queue_ and in the writes under way
    bool stopping_ = false;
    bool failed_ = false;
    std::thread thread_;
};

}  // namespace phonesim
