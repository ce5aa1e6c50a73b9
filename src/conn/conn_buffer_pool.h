// The two process-wide pools of 1,024-byte chunks for request and response
// buffers (each guarded by its own mutex, growing 32 chunks at a time).
#pragma once

#include <boost/pool/singleton_pool.hpp>

#include <cstddef>
#include <cstdint>
#include <mutex>

inline constexpr size_t CONN_BUFFER_CHUNK_SIZE = 1024;

struct WriteBufferPoolTag {};
struct ReadBufferPoolTag {};

using WriteBufferPool = boost::singleton_pool<WriteBufferPoolTag, CONN_BUFFER_CHUNK_SIZE,
                                              boost::default_user_allocator_new_delete, std::mutex, 32>;
using ReadBufferPool = boost::singleton_pool<ReadBufferPoolTag, CONN_BUFFER_CHUNK_SIZE,
                                             boost::default_user_allocator_new_delete, std::mutex, 32>;

// One chunk of a pool, returned to it when the holder goes.
template <class Pool>
class ConnPoolChunk {
public:
    ConnPoolChunk() : data_(static_cast<uint8_t*>(Pool::malloc())) {}
    ~ConnPoolChunk() {
        if (data_)
            Pool::free(data_);
    }
    ConnPoolChunk(const ConnPoolChunk&) = delete;
    ConnPoolChunk& operator=(const ConnPoolChunk&) = delete;
    ConnPoolChunk(ConnPoolChunk&& other) noexcept : data_(other.data_) { other.data_ = nullptr; }
    ConnPoolChunk& operator=(ConnPoolChunk&&) = delete;

    uint8_t* data() const { return data_; }
    bool valid() const { return data_ != nullptr; }
    static constexpr size_t size() { return CONN_BUFFER_CHUNK_SIZE; }

private:
    uint8_t* data_;
};
