// Host side of the simulated bus's wire format.
#include "platform/usb/SimBusProtocol.h"

#include <algorithm>
#include <cstring>

namespace usb::simbus {

namespace {

uint16_t rd16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}
uint32_t rd32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = uint8_t(v >> (8 * i));
    }
}

}  // namespace

void FrameReader::compact() {
    // Drop consumed bytes before growing, so the buffer stays about one frame long.
    if (start_ == end_) {
        start_ = end_ = 0;
    } else if (start_ > 65536) {
        std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
        end_ -= start_;
        start_ = 0;
    }
}

uint8_t* FrameReader::prepare(size_t size) {
    compact();
    if (buffer_.size() < end_ + size) {
        buffer_.resize(end_ + size);
    }
    return buffer_.data() + end_;
}

void FrameReader::append(const uint8_t* data, size_t size) {
    if (size == 0) {
        return;
    }
    std::memcpy(prepare(size), data, size);
    commit(size);
}

FrameReader::Result FrameReader::nextView(FrameView& frame) {
    const size_t avail = end_ - start_;
    if (avail < 4) {
        return Result::NeedMore;
    }
    const uint8_t* p = buffer_.data() + start_;
    const uint32_t length = rd32(p);
    if (length < kLengthAfterLengthField || length > kMaxFrameLength) {
        return Result::Error;
    }
    if (avail < 4 + size_t(length)) {
        return Result::NeedMore;
    }
    frame.type = rd16(p + 4);
    frame.dev = rd16(p + 6);
    frame.tag = rd32(p + 8);
    frame.payload = std::span<const uint8_t>(p + kHeaderSize, length - kLengthAfterLengthField);
    start_ += 4 + size_t(length);
    return Result::Frame;
}

FrameReader::Result FrameReader::next(Frame& frame) {
    FrameView v;
    const Result r = nextView(v);
    if (r == Result::Frame) {
        frame.type = v.type;
        frame.dev = v.dev;
        frame.tag = v.tag;
        frame.payload.assign(v.payload.begin(), v.payload.end());
    }
    return r;
}

size_t FrameReader::wanted(size_t nextHead) const {
    const size_t avail = end_ - start_;
    if (avail < 4) {
        return std::max(nextHead, kHeaderSize) - avail;
    }
    const size_t frame = 4 + size_t(std::min(rd32(buffer_.data() + start_), kMaxFrameLength));
    return (frame > avail ? frame - avail : 0) + nextHead;
}

std::vector<uint8_t> encodeHeader(uint16_t type, uint16_t dev, uint32_t tag, size_t payloadSize) {
    std::vector<uint8_t> h(kHeaderSize);
    put32(&h[0], uint32_t(kLengthAfterLengthField + payloadSize));
    put16(&h[4], type);
    put16(&h[6], dev);
    put32(&h[8], tag);
    return h;
}

std::vector<uint8_t> encodeFrame(uint16_t type, uint16_t dev, uint32_t tag,
                                 std::span<const uint8_t> payload) {
    std::vector<uint8_t> f = encodeHeader(type, dev, tag, payload.size());
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
}

std::vector<uint8_t> encodeTransferHead(uint8_t endpoint, uint32_t length) {
    std::vector<uint8_t> h(8, 0);
    h[0] = endpoint;
    put32(&h[4], length);
    return h;
}

std::vector<uint8_t> encodeSetup(const UsbSetup& s) {
    std::vector<uint8_t> b(8);
    b[0] = s.bmRequestType;
    b[1] = s.bRequest;
    put16(&b[2], s.wValue);
    put16(&b[4], s.wIndex);
    put16(&b[6], s.wLength);
    return b;
}

std::optional<UsbDeviceInfo> parseDeviceAdded(uint16_t dev, std::span<const uint8_t> p) {
    if (p.size() < kDeviceAddedFixedSize) {
        return std::nullopt;
    }
    UsbDeviceInfo info;
    info.deviceId = dev;
    info.locationId = rd32(&p[0]);
    info.speed = p[4] <= 4 ? UsbSpeed(p[4]) : UsbSpeed::Unknown;
    info.busNumber = p[5];
    info.portNumber = p[6];
    auto desc = parseDeviceDescriptor(p.subspan(8, 18));
    if (!desc) {
        return std::nullopt;
    }
    info.descriptor = *desc;
    const size_t n = rd16(&p[26]);
    if (p.size() != kDeviceAddedFixedSize + n) {
        return std::nullopt;
    }
    auto config = parseConfigurationSet(p.subspan(kDeviceAddedFixedSize, n));
    if (!config) {
        return std::nullopt;
    }
    info.configuration = std::move(*config);
    return info;
}

std::optional<TransferDone> parseTransferDone(std::span<const uint8_t> p) {
    if (p.size() < 8) {
        return std::nullopt;
    }
    TransferDone d;
    d.status = int32_t(rd32(&p[0]));
    d.actualLength = rd32(&p[4]);
    d.data = p.subspan(8);
    if (d.data.size() > d.actualLength) {
        return std::nullopt;
    }
    return d;
}

std::optional<ControlDone> parseControlDone(std::span<const uint8_t> p) {
    if (p.size() < 4) {
        return std::nullopt;
    }
    ControlDone d;
    d.status = int32_t(rd32(&p[0]));
    d.data = p.subspan(4);
    return d;
}

std::optional<int32_t> parseWord(std::span<const uint8_t> p) {
    if (p.size() < 4) {
        return std::nullopt;
    }
    return int32_t(rd32(&p[0]));
}

}  // namespace usb::simbus
