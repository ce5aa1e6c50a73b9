#include "phonesim/usb/BusWire.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace phonesim::usbbus {

namespace {

uint16_t get16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}
uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void header(std::vector<uint8_t>& out, uint16_t type, uint16_t dev, uint32_t tag, size_t payloadSize) {
    put32(out, uint32_t(8 + payloadSize));
    put16(out, type);
    put16(out, dev);
    put32(out, tag);
}

}  // namespace

void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(uint8_t(v >> (8 * i)));
    }
}

// Blocks nobody holds, for the reader to fill again. A holder may give its block back from
// any thread, after the reader is gone too.
struct WireReader::Pool {
    // Enough for what a device may hold of a stream (a file writer's queue) and the block
    // being read into; more would only keep memory that a burst once needed.
    static constexpr size_t kKeep = 8;
    std::mutex m;
    std::vector<std::unique_ptr<Block>> free;
};

namespace {

std::shared_ptr<WireReader::Block> acquireBlock(const std::shared_ptr<WireReader::Pool>& pool, size_t size) {
    std::unique_ptr<WireReader::Block> block;
    if (size <= WireReader::kBlockBytes) {
        std::lock_guard held(pool->m);
        if (!pool->free.empty()) {
            block = std::move(pool->free.back());
            pool->free.pop_back();
        }
    }
    if (!block) {
        block = std::make_unique<WireReader::Block>();
        block->size = std::max(size, WireReader::kBlockBytes);
        block->bytes.reset(new uint8_t[block->size]);  // filled by reads; never zeroed
    }
    return std::shared_ptr<WireReader::Block>(block.release(), [pool](WireReader::Block* b) {
        std::unique_ptr<WireReader::Block> owned(b);
        if (owned->size == WireReader::kBlockBytes) {
            std::lock_guard held(pool->m);
            if (pool->free.size() < WireReader::Pool::kKeep) {
                pool->free.push_back(std::move(owned));
            }
        }
    });
}

}  // namespace

WireReader::WireReader() : pool_(std::make_shared<Pool>()) {}

uint8_t* WireReader::prepare(size_t size) {
    if (!block_ || block_->size - end_ < size) {
        // Another block; the bytes of a frame not yet whole go along (never more than one
        // frame's). What was taken stays where it lies, for whoever holds it.
        const size_t held = end_ - pos_;
        auto next = acquireBlock(pool_, held + size);
        if (held > 0) {
            std::memcpy(next->bytes.get(), block_->bytes.get() + pos_, held);
        }
        block_ = std::move(next);
        pos_ = 0;
        end_ = held;
    }
    return block_->bytes.get() + end_;
}

void WireReader::feed(const uint8_t* data, size_t size) {
    if (size == 0) {
        return;
    }
    std::memcpy(prepare(size), data, size);
    commit(size);
}

WireReader::Step WireReader::takeView(WireFrameView& frame) {
    const size_t have = end_ - pos_;
    if (have < 4) {
        return Step::More;
    }
    const uint8_t* p = block_->bytes.get() + pos_;
    const uint32_t length = get32(p);
    if (length < 8 || length > kMaxLength) {
        return Step::Bad;
    }
    if (have - 4 < length) {
        return Step::More;
    }
    frame.type = get16(p + 4);
    frame.dev = get16(p + 6);
    frame.tag = get32(p + 8);
    frame.payload = std::span<const uint8_t>(p + kHeaderBytes, length - 8);
    frame.keep = block_;
    pos_ += 4 + size_t(length);
    return Step::Frame;
}

WireReader::Step WireReader::take(WireFrame& frame) {
    WireFrameView v;
    const Step s = takeView(v);
    if (s == Step::Frame) {
        frame.type = v.type;
        frame.dev = v.dev;
        frame.tag = v.tag;
        frame.payload.assign(v.payload.begin(), v.payload.end());
    }
    return s;
}

std::optional<uint32_t> readHello(std::span<const uint8_t> p) {
    if (p.size() < 4) {
        return std::nullopt;
    }
    return get32(p.data());
}

std::optional<ControlRequest> readControl(std::span<const uint8_t> p) {
    if (p.size() < 8) {
        return std::nullopt;
    }
    ControlRequest r;
    r.setup.requestType = p[0];
    r.setup.request = p[1];
    r.setup.value = get16(&p[2]);
    r.setup.index = get16(&p[4]);
    r.setup.length = get16(&p[6]);
    r.data = p.subspan(8);
    // IN requests carry no data stage; an OUT data stage is exactly wLength long.
    if (r.setup.in() ? !r.data.empty() : r.data.size() != r.setup.length) {
        return std::nullopt;
    }
    return r;
}

std::optional<TransferRequest> readTransfer(std::span<const uint8_t> p) {
    if (p.size() < 8) {
        return std::nullopt;
    }
    TransferRequest r;
    r.endpoint = p[0];
    r.length = get32(&p[4]);
    r.data = p.subspan(8);
    if (r.in() ? !r.data.empty() : r.data.size() != r.length) {
        return std::nullopt;
    }
    return r;
}

void writeFrame(std::vector<uint8_t>& out, uint16_t type, uint16_t dev, uint32_t tag,
                std::span<const uint8_t> payload) {
    header(out, type, dev, tag, payload.size());
    out.insert(out.end(), payload.begin(), payload.end());
}

void writeTransferDone(std::vector<uint8_t>& out, uint16_t type, uint16_t dev, uint32_t tag, int32_t status,
                       uint32_t actual, std::span<const uint8_t> data) {
    header(out, type, dev, tag, 8 + data.size());
    put32(out, uint32_t(status));
    put32(out, actual);
    out.insert(out.end(), data.begin(), data.end());
}

uint8_t* writeTransferDoneRoom(std::vector<uint8_t>& out, uint16_t type, uint16_t dev, uint32_t tag,
                               int32_t status, size_t size) {
    header(out, type, dev, tag, 8 + size);
    put32(out, uint32_t(status));
    put32(out, uint32_t(size));
    const size_t at = out.size();
    out.resize(at + size);
    return out.data() + at;
}

void writeControlDone(std::vector<uint8_t>& out, uint16_t dev, uint32_t tag, int32_t status,
                      std::span<const uint8_t> data) {
    header(out, kControlDone, dev, tag, 4 + data.size());
    put32(out, uint32_t(status));
    out.insert(out.end(), data.begin(), data.end());
}

void writeWord(std::vector<uint8_t>& out, uint16_t type, uint16_t dev, uint32_t tag, uint32_t word) {
    header(out, type, dev, tag, 4);
    put32(out, word);
}

}  // namespace phonesim::usbbus
