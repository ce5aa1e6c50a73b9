// The user client's socket frames: one bounded decoder per frame kind and their encoders.
#include "drivers/kit/UserClientWire.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace kit {

namespace {

uint32_t get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t get64(const uint8_t* p) {
    return uint64_t(get32(p)) | uint64_t(get32(p + 4)) << 32;
}
void put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, uint16_t(v));
    put16(b, uint16_t(v >> 16));
}
void put64(std::vector<uint8_t>& b, uint64_t v) {
    put32(b, uint32_t(v));
    put32(b, uint32_t(v >> 32));
}

// The length field of a frame built with a placeholder there.
void patchLength(std::vector<uint8_t>& b) {
    const uint32_t length = uint32_t(b.size() - 4);
    for (int i = 0; i < 4; ++i) {
        b[size_t(i)] = uint8_t(length >> (8 * i));
    }
}

}  // namespace

std::optional<WireHeader> decodeWireHeader(std::span<const uint8_t> bytes) {
    if (bytes.size() < kWireHeaderSize) {
        return std::nullopt;
    }
    WireHeader h;
    h.length = get32(bytes.data());
    h.type = uint16_t(bytes[4] | bytes[5] << 8);
    h.tag = get32(bytes.data() + 8);
    if (h.length < 8 || h.length > kMaxFrameLength) {
        return std::nullopt;
    }
    return h;
}

std::optional<WireCallParts> wireCallParts(std::span<const uint8_t> fixed) {
    if (fixed.size() < kWireCallFixedSize) {
        return std::nullopt;
    }
    const uint32_t scalarsIn = get32(fixed.data() + 4);
    const uint32_t scalarsOut = get32(fixed.data() + 8);
    const uint32_t structureOut = get32(fixed.data() + 12);
    const uint32_t structureIn = get32(fixed.data() + 16);
    if (scalarsIn > kMaxWireScalars || scalarsOut > kMaxWireScalars || structureOut > kMaxWireStructure ||
        structureIn > kMaxWireStructure) {
        return std::nullopt;
    }
    return WireCallParts{kWireCallFixedSize + 8 * size_t(scalarsIn), structureIn};
}

std::optional<WireCallView> viewWireCall(std::span<const uint8_t> head,
                                         std::span<const uint8_t> structureInput) {
    const auto parts = wireCallParts(head);
    // Exactly the bytes the counts announce: no more, no fewer.
    if (!parts || head.size() != parts->headSize || structureInput.size() != parts->structureInputSize) {
        return std::nullopt;
    }
    const uint8_t* p = head.data();
    WireCallView c;
    c.selector = get32(p);
    c.scalarInputCount = get32(p + 4);
    c.scalarOutputCount = get32(p + 8);
    c.structureOutputSize = get32(p + 12);
    p += kWireCallFixedSize;
    for (uint32_t i = 0; i < c.scalarInputCount; ++i, p += 8) {
        c.scalarInput[i] = get64(p);
    }
    c.structureInput = structureInput;
    return c;
}

std::optional<WireCallView> viewWireCall(std::span<const uint8_t> payload) {
    const auto parts = wireCallParts(payload);
    if (!parts || payload.size() < parts->headSize) {
        return std::nullopt;
    }
    return viewWireCall(payload.first(parts->headSize), payload.subspan(parts->headSize));
}

std::optional<WireCall> decodeWireCall(std::span<const uint8_t> payload) {
    const auto v = viewWireCall(payload);
    if (!v) {
        return std::nullopt;
    }
    WireCall c;
    c.selector = v->selector;
    c.scalarInput.assign(v->scalarInput, v->scalarInput + v->scalarInputCount);
    c.scalarOutputCount = v->scalarOutputCount;
    c.structureOutputSize = v->structureOutputSize;
    c.structureInput.assign(v->structureInput.begin(), v->structureInput.end());
    return c;
}

std::optional<WireReplyView> viewWireReply(std::span<const uint8_t> payload) {
    if (payload.size() < 12) {
        return std::nullopt;
    }
    const uint8_t* p = payload.data();
    WireReplyView r;
    r.status = get32(p);
    r.scalarOutputCount = get32(p + 4);
    const uint32_t bytes = get32(p + 8);
    if (r.scalarOutputCount > kMaxWireScalars || bytes > kMaxWireStructure ||
        payload.size() != 12 + 8ull * r.scalarOutputCount + bytes) {
        return std::nullopt;
    }
    p += 12;
    for (uint32_t i = 0; i < r.scalarOutputCount; ++i, p += 8) {
        r.scalarOutput[i] = get64(p);
    }
    r.structureOutput = std::span<const uint8_t>(p, bytes);
    return r;
}

std::optional<WireReply> decodeWireReply(std::span<const uint8_t> payload) {
    const auto v = viewWireReply(payload);
    if (!v) {
        return std::nullopt;
    }
    WireReply r;
    r.status = v->status;
    r.scalarOutput.assign(v->scalarOutput, v->scalarOutput + v->scalarOutputCount);
    r.structureOutput.assign(v->structureOutput.begin(), v->structureOutput.end());
    return r;
}

std::optional<WireProperties> decodeWireProperties(std::span<const uint8_t> payload) {
    if (payload.size() < 4) {
        return std::nullopt;
    }
    const uint32_t count = get32(payload.data());
    if (count < 1 || count > kMaxWireProperties) {
        return std::nullopt;
    }
    WireProperties out;
    size_t at = 4;
    for (uint32_t i = 0; i < count; ++i) {
        if (payload.size() - at < 2) {
            return std::nullopt;
        }
        const uint32_t keyLength = uint32_t(payload[at] | payload[at + 1] << 8);
        at += 2;
        if (keyLength < 1 || keyLength > kMaxWirePropertyKey || payload.size() - at < keyLength + 8ull) {
            return std::nullopt;
        }
        std::string key(reinterpret_cast<const char*>(payload.data() + at), keyLength);
        at += keyLength;
        out.emplace_back(std::move(key), int64_t(get64(payload.data() + at)));
        at += 8;
    }
    if (at != payload.size()) {
        return std::nullopt;
    }
    return out;
}

std::vector<uint8_t> encodeWireFrame(uint16_t type, uint32_t tag, std::span<const uint8_t> payload) {
    std::vector<uint8_t> b;
    b.reserve(kWireHeaderSize + payload.size());
    put32(b, uint32_t(8 + payload.size()));
    put16(b, type);
    put16(b, 0);
    put32(b, tag);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

std::vector<uint8_t> encodeWireCallHead(uint32_t tag, uint32_t selector, std::span<const uint64_t> scalars,
                                        uint32_t scalarOutputCount, uint32_t structureOutputSize,
                                        uint32_t structureInputSize) {
    std::vector<uint8_t> b;
    b.reserve(kWireHeaderSize + 20 + 8 * scalars.size());
    put32(b, uint32_t(8 + 20 + 8 * scalars.size() + structureInputSize));
    put16(b, kWireCall);
    put16(b, 0);
    put32(b, tag);
    put32(b, selector);
    put32(b, uint32_t(scalars.size()));
    put32(b, scalarOutputCount);
    put32(b, structureOutputSize);
    put32(b, structureInputSize);
    for (uint64_t v : scalars) {
        put64(b, v);
    }
    return b;
}

std::vector<uint8_t> encodeWireCall(uint32_t tag, const WireCall& call) {
    std::vector<uint8_t> b =
        encodeWireCallHead(tag, call.selector, call.scalarInput, call.scalarOutputCount,
                           call.structureOutputSize, uint32_t(call.structureInput.size()));
    b.insert(b.end(), call.structureInput.begin(), call.structureInput.end());
    return b;
}

void encodeWireReplyHead(uint8_t* at, uint32_t tag, uint32_t status, std::span<const uint64_t> scalars,
                         uint32_t structureBytes) {
    auto put = [&at](uint64_t v, int n) {
        for (int i = 0; i < n; ++i) {
            *at++ = uint8_t(v >> (8 * i));
        }
    };
    put(8 + 12 + 8 * scalars.size() + structureBytes, 4);
    put(kWireReply, 2);
    put(0, 2);
    put(tag, 4);
    put(status, 4);
    put(scalars.size(), 4);
    put(structureBytes, 4);
    for (uint64_t v : scalars) {
        put(v, 8);
    }
}

std::vector<uint8_t> encodeWireReply(uint32_t tag, const WireReply& reply) {
    const uint32_t scalars = uint32_t(reply.scalarOutput.size());
    std::vector<uint8_t> b(wireReplyHeadSize(scalars) + reply.structureOutput.size());
    encodeWireReplyHead(b.data(), tag, reply.status, reply.scalarOutput,
                        uint32_t(reply.structureOutput.size()));
    std::copy(reply.structureOutput.begin(), reply.structureOutput.end(),
              b.begin() + wireReplyHeadSize(scalars));
    return b;
}

std::vector<uint8_t> encodeWireProperties(uint32_t tag, const WireProperties& properties) {
    std::vector<uint8_t> b;
    put32(b, 0);
    put16(b, kWireSetProperties);
    put16(b, 0);
    put32(b, tag);
    put32(b, uint32_t(properties.size()));
    for (const auto& [key, value] : properties) {
        put16(b, uint16_t(key.size()));
        b.insert(b.end(), key.begin(), key.end());
        put64(b, uint64_t(value));
    }
    patchLength(b);
    return b;
}

std::string userClientSocketFolder() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        return std::string(runtime) + "/tluddrv";
    }
    if (geteuid() == 0) {
        return "/run/tluddrv";
    }
    return {};
}

std::string userClientSocketPath(const std::string& folder, uint32_t locationId) {
    char name[32];
    std::snprintf(name, sizeof name, "/mtp-%08x.sock", locationId);
    return folder + name;
}

}  // namespace kit
