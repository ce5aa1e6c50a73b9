// The MTP driver's socket client.
#include "drivers/client/MtpClient.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <sys/uio.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace mtpclient {

using namespace kit;

namespace {

constexpr uint32_t kInline = 4096;
constexpr uint16_t kResponseOK = 0x2001;
constexpr uint16_t kUndefined = 0x2000;

// Writes the two parts of a frame (its head, then a structure where it lies) in one go.
bool writeFull(int fd, const uint8_t* head, size_t headSize, const uint8_t* body = nullptr,
               size_t bodySize = 0) {
    iovec parts[2] = {{const_cast<uint8_t*>(head), headSize}, {const_cast<uint8_t*>(body), bodySize}};
    int first = 0;
    while (first < 2) {
        if (parts[first].iov_len == 0) {
            ++first;
            continue;
        }
        msghdr m{};
        m.msg_iov = parts + first;
        m.msg_iovlen = size_t(2 - first);
        const ssize_t r = ::sendmsg(fd, &m, MSG_NOSIGNAL);
        if (r < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        for (size_t left = size_t(r); left > 0 && first < 2;) {
            const size_t n = std::min(left, parts[first].iov_len);
            parts[first].iov_base = static_cast<uint8_t*>(parts[first].iov_base) + n;
            parts[first].iov_len -= n;
            left -= n;
            if (parts[first].iov_len == 0) {
                ++first;
            }
        }
    }
    return true;
}

// Room for a few replies of one pool buffer, so that one receive takes several.
constexpr size_t kReceiveBuffer = 512 * 1024;
// Calls of a large transfer in flight at once: enough that the driver always has the next piece
// to serve while this side handles the last one.
constexpr size_t kPiecesInFlight = 4;
// A piece sent is already on its way to the phone when its call returns, so a send keeps as many
// calls in flight as the driver keeps pieces on the pipe: on a busy machine every thread on the
// way may wait for a core, and a shallower queue then leaves the others idle.
constexpr size_t kSendPiecesInFlight = 8;

}  // namespace

std::optional<std::string> fromUnits(const std::vector<uint8_t>& bytes) {
    if (bytes.size() % 2) {
        return std::nullopt;  // half a code unit
    }
    std::string s;
    auto put = [&](uint32_t c) {
        if (c < 0x80) {
            s.push_back(char(c));
        } else if (c < 0x800) {
            s.push_back(char(0xC0 | (c >> 6)));
            s.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            s.push_back(char(0xE0 | (c >> 12)));
            s.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            s.push_back(char(0x80 | (c & 0x3F)));
        } else {
            s.push_back(char(0xF0 | (c >> 18)));
            s.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            s.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            s.push_back(char(0x80 | (c & 0x3F)));
        }
    };
    for (size_t i = 0; i < bytes.size(); i += 2) {
        const uint16_t u = uint16_t(bytes[i] | bytes[i + 1] << 8);
        if (u == 0) {
            break;
        }
        if (u >= 0xDC00 && u < 0xE000) {
            return std::nullopt;  // a low surrogate with no high one before it
        }
        if (u >= 0xD800 && u < 0xDC00) {
            const uint16_t low = i + 3 < bytes.size() ? uint16_t(bytes[i + 2] | bytes[i + 3] << 8) : 0;
            if (low < 0xDC00 || low >= 0xE000) {
                return std::nullopt;  // a high surrogate with no low one after it
            }
            put(0x10000 + ((uint32_t(u) - 0xD800) << 10) + (low - 0xDC00));
            i += 2;
            continue;
        }
        put(u);
    }
    return s;
}

std::optional<std::vector<uint8_t>> toUnits(const std::string& text) {
    std::vector<uint8_t> b;
    auto unit = [&](uint32_t u) {
        b.push_back(uint8_t(u));
        b.push_back(uint8_t(u >> 8));
    };
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t n;
        uint32_t cp;
        uint32_t least;
        if (c < 0x80) {
            n = 1, cp = c, least = 0;
        } else if ((c & 0xE0) == 0xC0) {
            n = 2, cp = c & 0x1F, least = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            n = 3, cp = c & 0x0F, least = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            n = 4, cp = c & 0x07, least = 0x10000;
        } else {
            return std::nullopt;
        }
        if (i + n > text.size()) {
            return std::nullopt;
        }
        for (size_t k = 1; k < n; ++k) {
            const auto t = static_cast<unsigned char>(text[i + k]);
            if ((t & 0xC0) != 0x80) {
                return std::nullopt;
            }
            cp = cp << 6 | (t & 0x3F);
        }
        // Overlong forms, encoded surrogates and values past U+10FFFF are not UTF-8.
        if (cp < least || (cp >= 0xD800 && cp < 0xE000) || cp > 0x10FFFF) {
            return std::nullopt;
        }
        if (cp >= 0x10000) {
            unit(0xD800 + ((cp - 0x10000) >> 10));
            unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            unit(cp);
        }
        i += n;
    }
    unit(0);
    return b;
}

UserClientConnection::~UserClientConnection() {
    disconnect();
}

bool UserClientConnection::connect(const std::string& path) {
    disconnect();
    sockaddr_un addr{};
    if (path.size() >= sizeof addr.sun_path) {
        return false;
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        return false;
    }
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        disconnect();
        return false;
    }
    return true;
}

void UserClientConnection::disconnect() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    rxBegin_ = rxEnd_ = 0;
}

bool UserClientConnection::fill(size_t n) {
    if (rxEnd_ - rxBegin_ >= n) {
        return true;
    }
    // What is left moves to the front; the buffer grows only for a frame larger than it.
    if (rxBegin_ > 0) {
        std::memmove(rx_.data(), rx_.data() + rxBegin_, rxEnd_ - rxBegin_);
        rxEnd_ -= rxBegin_;
        rxBegin_ = 0;
    }
    if (rx_.size() < std::max(n, kReceiveBuffer)) {
        rx_.resize(std::max(n, kReceiveBuffer));
    }
    while (rxEnd_ < n) {
        const ssize_t r = ::recv(fd_, rx_.data() + rxEnd_, rx_.size() - rxEnd_, 0);
        if (r > 0) {
            rxEnd_ += size_t(r);
        } else if (!(r < 0 && errno == EINTR)) {
            return false;
        }
    }
    return true;
}

bool UserClientConnection::readFrame(int timeoutMs, WireHeader* header, std::span<const uint8_t>* payload) {
    if (fd_ < 0) {
        return false;
    }
    if (timeoutMs >= 0 && rxEnd_ - rxBegin_ < kWireHeaderSize) {
        pollfd p{fd_, POLLIN, 0};
        int r;
        do {
            r = ::poll(&p, 1, timeoutMs);
        } while (r < 0 && errno == EINTR);
        if (r <= 0) {
            return false;
        }
    }
    if (!fill(kWireHeaderSize)) {
        disconnect();
        return false;
    }
    auto h = decodeWireHeader(std::span<const uint8_t>(rx_.data() + rxBegin_, kWireHeaderSize));
    if (!h) {
        disconnect();
        return false;
    }
    const size_t frame = size_t(h->length) + 4;
    if (!fill(frame)) {
        disconnect();
        return false;
    }
    *payload = std::span<const uint8_t>(rx_.data() + rxBegin_ + kWireHeaderSize, frame - kWireHeaderSize);
    rxBegin_ += frame;
    *header = *h;
    return true;
}

uint32_t UserClientConnection::submit(uint32_t selector, std::span<const uint64_t> scalars,
                                      uint32_t scalarOutputs, std::span<const uint8_t> structureInput,
                                      uint32_t structureOutputSize) {
    const uint32_t tag = nextTag_++;
    const auto head = encodeWireCallHead(tag, selector, scalars, scalarOutputs, structureOutputSize,
                                         uint32_t(structureInput.size()));
    if (fd_ < 0 || !writeFull(fd_, head.data(), head.size(), structureInput.data(), structureInput.size())) {
        return 0;
    }
    return tag;
}

CallResult UserClientConnection::await(uint32_t tag, std::span<const uint8_t>* structure) {
    CallResult result;
    result.status = kIOReturnNotResponding;
    if (tag == 0) {
        return result;
    }
    WireHeader h;
    std::span<const uint8_t> payload;
    while (readFrame(-1, &h, &payload)) {
        if (h.type == kWireEvent) {
            events_.emplace_back(payload.begin(), payload.end());
            continue;
        }
        if (h.type != kWireReply) {
            continue;
        }
        auto r = viewWireReply(payload);
        if (!r) {
            break;
        }
        // A refused peer is told so once, with tag 0.
        if (h.tag != tag && h.tag != 0) {
            continue;
        }
        result.status = r->status;
        result.scalars.assign(r->scalarOutput, r->scalarOutput + r->scalarOutputCount);
        if (structure) {
            *structure = r->structureOutput;
        } else {
            result.structure.assign(r->structureOutput.begin(), r->structureOutput.end());
        }
        return result;
    }
    return result;
}

CallResult UserClientConnection::call(uint32_t selector, std::vector<uint64_t> scalars,
                                      uint32_t scalarOutputs, std::vector<uint8_t> structureInput,
                                      uint32_t structureOutputSize) {
    return await(submit(selector, scalars, scalarOutputs, structureInput, structureOutputSize));
}

uint32_t UserClientConnection::submitPhase(uint32_t selector, std::initializer_list<uint64_t> args,
                                           std::span<const uint8_t> input, uint32_t outputSize) {
    uint64_t scalars[10] = {selector};
    size_t i = 1;
    for (uint64_t a : args) {
        if (i < 10) {
            scalars[i++] = a;
        }
    }
    return submit(selector, scalars, 10, input, outputSize);
}

CallResult UserClientConnection::phase(uint32_t selector, std::vector<uint64_t> args,
                                       std::vector<uint8_t> input, uint32_t outputSize) {
    std::vector<uint64_t> scalars(10, 0);
    scalars[0] = selector;
    for (size_t i = 0; i < args.size() && i + 1 < scalars.size(); ++i) {
        scalars[i + 1] = args[i];
    }
    return call(selector, std::move(scalars), 10, std::move(input), outputSize);
}

IOReturn UserClientConnection::simpleRequest(uint16_t type) {
    return request(encodeWireFrame(type, nextTag_++));
}

IOReturn UserClientConnection::request(const std::vector<uint8_t>& frame) {
    if (fd_ < 0 || !writeFull(fd_, frame.data(), frame.size())) {
        return kIOReturnNotResponding;
    }
    WireHeader h;
    std::span<const uint8_t> payload;
    while (readFrame(-1, &h, &payload)) {
        if (h.type == kWireEvent) {
            events_.emplace_back(payload.begin(), payload.end());
        } else if (h.type == kWireReply) {
            auto r = viewWireReply(payload);
            return r ? r->status : kIOReturnNotResponding;
        }
    }
    return kIOReturnNotResponding;
}

IOReturn UserClientConnection::registerForEvents() {
    return simpleRequest(kWireRegister);
}

IOReturn UserClientConnection::close() {
    return simpleRequest(kWireClose);
}

IOReturn UserClientConnection::setProperties(const kit::WireProperties& properties) {
    return request(encodeWireProperties(nextTag_++, properties));
}

std::optional<std::vector<uint8_t>> UserClientConnection::nextEvent(int timeoutMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (!events_.empty()) {
            auto e = std::move(events_.front());
            events_.pop_front();
            return e;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())
                .count();
        if (left < 0) {
            return std::nullopt;
        }
        WireHeader h;
        std::span<const uint8_t> payload;
        if (!readFrame(int(left), &h, &payload)) {
            return std::nullopt;
        }
        if (h.type == kWireEvent) {
            events_.emplace_back(payload.begin(), payload.end());
        }
    }
}

// ---- MtpClient

IOReturn MtpClient::fail(const CallResult& r, uint16_t response) {
    lastResponse_ = response;
    if (r.status != kIOReturnSuccess) {
        return r.status;
    }
    return response == kResponseOK || response == kUndefined ? kIOReturnSuccess : kIOReturnError;
}

IOReturn MtpClient::open(uint32_t* locationId) {
    auto r = c_.call(0, std::vector<uint64_t>(10, 0), 10);
    if (locationId) {
        *locationId = uint32_t(r.scalar(0));
    }
    return r.status;
}

IOReturn MtpClient::openSession(uint32_t sessionId) {
    auto r = c_.call(2, {sessionId, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 10);
    lastResponse_ = uint16_t(r.scalar(0));
    if (r.status != kIOReturnSuccess) {
        return r.status;
    }
    return lastResponse_ == kResponseOK || lastResponse_ == 0x201E ? kIOReturnSuccess : kIOReturnError;
}

IOReturn MtpClient::closeSession() {
    auto r = c_.call(3, {}, 1);
    return fail(r, uint16_t(r.scalar(0)));
}

IOReturn MtpClient::deviceInfoString(uint32_t field, std::string* text) {
    auto run = c_.phase(4);
    if (IOReturn st = fail(run, uint16_t(run.scalar(0))); st != kIOReturnSuccess) {
        return st;
    }
    auto size = c_.phase(5, {field});
    auto fetch = c_.phase(6, {field}, {}, uint32_t(size.scalar(0)));
    if (fetch.status != kIOReturnSuccess) {
        return fetch.status;
    }
    auto decoded = fromUnits(fetch.structure);
    if (!decoded) {
        return kUnreadableName;
    }
    *text = std::move(*decoded);
    return kIOReturnSuccess;
}

IOReturn MtpClient::storageIDs(std::vector<uint32_t>* ids) {
    ids->clear();
    auto run = c_.phase(13);
    if (IOReturn st = fail(run, uint16_t(run.scalar(0))); st != kIOReturnSuccess) {
        return st;
    }
    auto size = c_.phase(14);
    auto fetch = c_.phase(15, {}, {}, uint32_t(size.scalar(0)));
    for (size_t i = 0; i + 3 < fetch.structure.size(); i += 4) {
        uint32_t v;
        std::memcpy(&v, fetch.structure.data() + i, 4);
        ids->push_back(v);
    }
    return fetch.status;
}

IOReturn MtpClient::storageDescription(uint32_t storage, std::string* text, uint64_t* freeBytes) {
    auto run = c_.phase(16, {storage});
    if (IOReturn st = fail(run, uint16_t(run.scalar(0))); st != kIOReturnSuccess) {
        return st;
    }
    for (uint32_t field : {4u, 6u}) {
        auto size = c_.phase(17, {field});
        auto fetch = c_.phase(18, {field}, {}, uint32_t(size.scalar(0)));
        if (fetch.status != kIOReturnSuccess) {
            return fetch.status;
        }
        if (field == 4 && freeBytes && fetch.structure.size() == 8) {
            std::memcpy(freeBytes, fetch.structure.data(), 8);
        } else if (field == 6 && text) {
            auto decoded = fromUnits(fetch.structure);
            if (!decoded) {
                return kUnreadableName;
            }
            *text = std::move(*decoded);
        }
    }
    return kIOReturnSuccess;
}

IOReturn MtpClient::objectHandles(uint32_t storage, uint32_t parent, std::vector<uint32_t>* handles) {
    handles->clear();
    auto run = c_.phase(19, {storage, 0, parent});
    if (IOReturn st = fail(run, uint16_t(run.scalar(0))); st != kIOReturnSuccess) {
        return st;
    }
    auto size = c_.phase(20);
    if (size.scalar(0) == 0) {
        return kIOReturnSuccess;
    }
    auto fetch = c_.phase(21, {}, {}, uint32_t(size.scalar(1)));
    for (size_t i = 0; i + 3 < fetch.structure.size() && handles->size() < fetch.scalar(0); i += 4) {
        uint32_t v;
        std::memcpy(&v, fetch.structure.data() + i, 4);
        handles->push_back(v);
    }
    return fetch.status;
}

IOReturn MtpClient::objectInfo(uint32_t handle, ObjectEntry* e) {
    auto run = c_.phase(22, {handle, 4});
    if (IOReturn st = fail(run, uint16_t(run.scalar(0))); st != kIOReturnSuccess) {
        return st;
    }
    *e = ObjectEntry{};
    e->handle = handle;
    auto field = [&](uint32_t n) {
        auto size = c_.phase(23, {n});
        return c_.phase(24, {n}, {}, uint32_t(size.scalar(0)));
    };
    auto number = [](const CallResult& r, void* out, size_t n) {
        if (r.structure.size() == n) {
            std::memcpy(out, r.structure.data(), n);
        }
    };
    number(field(0), &e->storage, 4);
    number(field(1), &e->format, 2);
    number(field(3), &e->size, 8);
    number(field(11), &e->parent, 4);
    auto name = field(15);
    if (name.status != kIOReturnSuccess) {
        return name.status;
    }
    auto decoded = fromUnits(name.structure);
    if (!decoded) {
        return kUnreadableName;
    }
    e->name = std::move(*decoded);
    return kIOReturnSuccess;
}

IOReturn MtpClient::list(uint32_t storage, uint32_t parent, std::vector<ObjectEntry>* entries) {
    entries->clear();
    std::vector<uint32_t> handles;
    if (IOReturn st = objectHandles(storage, parent, &handles); st != kIOReturnSuccess) {
        return st;
    }
    for (uint32_t h : handles) {
        ObjectEntry e;
        if (IOReturn st = objectInfo(h, &e); st != kIOReturnSuccess) {
            return st;
        }
        entries->push_back(std::move(e));
    }
    return kIOReturnSuccess;
}

IOReturn MtpClient::getObject(uint32_t handle, const std::function<bool(const uint8_t*, size_t)>& sink,
                              uint32_t pieceSize) {
    // The data phase comes from the phone: a cancel then drains what it still sends.
    c_.call(82, {2, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 10);
    auto run = c_.phase(41, {handle});
    if (run.status != kIOReturnSuccess) {
        lastResponse_ = uint16_t(run.scalar(1));
        return run.status;
    }
    if (uint16_t(run.scalar(1)) != kUndefined) {
        return fail(run, uint16_t(run.scalar(1)));  // answered without data
    }
    const uint64_t size = run.scalar(0);
    if (pieceSize > kInline) {
        c_.phase(80, {size});
    }
    // The pieces are asked for a few ahead: the driver reads the next from the ring while this
    // side hands the last to the sink. Every call sent is awaited, in order, whatever happens.
    struct Sent {
        uint32_t tag;
        uint32_t piece;  // 0: the size declared for the pieces after it
    };
    std::deque<Sent> sent;
    size_t fetchesOut = 0;
    uint64_t asked = 0;
    uint32_t declared = 0;
    IOReturn failure = kIOReturnSuccess;
    bool aborted = false;
    for (;;) {
        while (failure == kIOReturnSuccess && !aborted && asked < size && fetchesOut < kPiecesInFlight) {
            const uint32_t piece = uint32_t(std::min<uint64_t>(size - asked, pieceSize));
            if (piece != declared) {
                sent.push_back({c_.submitPhase(42, {piece}), 0});
                declared = piece;
            }
            const uint32_t tag = c_.submitPhase(43, {}, {}, piece);
            sent.push_back({tag, piece});
            ++fetchesOut;
            asked += piece;
            if (tag == 0) {
                failure = kIOReturnNotResponding;
            }
        }
        if (sent.empty()) {
            break;
        }
        const Sent s = sent.front();
        sent.pop_front();
        std::span<const uint8_t> bytes;
        const auto fetch = c_.await(s.tag, &bytes);
        if (s.piece == 0) {
            continue;
        }
        --fetchesOut;
        if (failure != kIOReturnSuccess || aborted) {
            continue;  // the answer of a piece asked for before the transfer ended
        }
        if (fetch.status != kIOReturnSuccess) {
            failure = fetch.status;
        } else if (fetch.scalar(0) != s.piece || bytes.size() != s.piece) {
            failure = kIOReturnUnderrun;
        } else if (!sink(bytes.data(), s.piece)) {
            aborted = true;
        }
    }
    if (aborted) {
        cancel();
        return kIOReturnAborted;
    }
    if (failure != kIOReturnSuccess) {
        return failure;
    }
    auto response = c_.phase(44);
    return fail(response, uint16_t(response.scalar(0)));
}

IOReturn MtpClient::sendObject(uint32_t storage, uint32_t parent, const std::string& name, uint64_t size,
                               const std::function<size_t(uint8_t*, size_t)>& source, uint32_t* handle,
                               uint32_t pieceSize) {
    const auto units = toUnits(name);
    // The count byte of the phone's strings holds 255 units, the NUL among them.
    if (!units || units->size() > 2 * kMaxNameUnits) {
        return kIOReturnBadArgument;
    }
    auto run = c_.phase(29, {storage, parent});
    if (run.status != kIOReturnSuccess) {
        return run.status;
    }
    auto sendField = [&](uint32_t field, std::vector<uint8_t> bytes, bool last) {
        c_.phase(30, {field, bytes.size()});
        return c_.phase(31, {field, last ? 1u : 0u}, std::move(bytes));
    };
    auto le = [](uint64_t v, size_t n) {
        std::vector<uint8_t> b(n);
        for (size_t i = 0; i < n; ++i) {
            b[i] = uint8_t(v >> (8 * i));
        }
        return b;
    };
    sendField(0, le(storage, 4), false);
    sendField(1, le(0x3000, 2), false);  // undefined object format: a plain file
    sendField(3, le(size, 8), false);
    sendField(11, le(parent, 4), false);
    auto info = sendField(15, *units, true);
    if (IOReturn st = fail(info, uint16_t(info.scalar(0))); st != kIOReturnSuccess) {
        return st;
    }
    if (handle) {
        *handle = uint32_t(info.scalar(1));
    }
    c_.call(82, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 10);
    auto start = c_.phase(45);
    if (start.status != kIOReturnSuccess) {
        return start.status;
    }
    const uint32_t header = uint32_t(start.scalar(0));
    // The next pieces are read from the source and sent while the driver writes the last ones
    // to the phone; every call sent is awaited, in order, whatever happens.
    struct Sent {
        uint32_t tag;
        bool piece;  // false: the size declared for the pieces after it
    };
    std::deque<Sent> sent;
    size_t piecesOut = 0;
    // A piece's bytes are in the socket once its call is sent: the buffer is free again.
    std::vector<uint8_t> piece;
    uint64_t left = size;
    bool first = true;
    uint32_t declared = 0;
    IOReturn failure = kIOReturnSuccess;
    bool underrun = false;
    auto awaitOne = [&] {
        const Sent s = sent.front();
        sent.pop_front();
        const auto r = c_.await(s.tag);
        if (s.piece) {
            --piecesOut;
            if (failure == kIOReturnSuccess && r.status != kIOReturnSuccess) {
                failure = r.status;
            }
        }
    };
    while (failure == kIOReturnSuccess && (first || left > 0)) {
        while (piecesOut >= kSendPiecesInFlight) {
            awaitOne();
        }
        if (failure != kIOReturnSuccess) {
            break;
        }
        const uint32_t reserve = first ? header : 0;
        const uint32_t take = uint32_t(std::min<uint64_t>(left, pieceSize - reserve));
        // The source writes every byte after the reserve (the driver writes the header into
        // the reserve): the buffer keeps its size from piece to piece, and nothing is zeroed
        // but what it grows by.
        piece.resize(reserve + take);
        size_t got = 0;
        while (got < take) {
            const size_t n = source(piece.data() + reserve + got, take - got);
            if (n == 0) {
                underrun = true;
                break;
            }
            got += n;
        }
        if (underrun) {
            break;
        }
        if (piece.size() != declared) {
            sent.push_back({c_.submitPhase(46, {piece.size()}), false});
            declared = uint32_t(piece.size());
        }
        const uint32_t tag = c_.submitPhase(47, {0, size, first ? 1u : 0u}, piece);
        sent.push_back({tag, true});
        ++piecesOut;
        if (tag == 0) {
            failure = kIOReturnNotResponding;
        }
        left -= take;
        first = false;
    }
    while (!sent.empty()) {
        awaitOne();
    }
    if (underrun && failure == kIOReturnSuccess) {
        cancel();
        return kIOReturnUnderrun;
    }
    if (failure != kIOReturnSuccess) {
        return failure;
    }
    auto response = c_.phase(48);
    return fail(response, uint16_t(response.scalar(0)));
}

IOReturn MtpClient::deleteObject(uint32_t handle) {
    auto r = c_.phase(28, {handle, 0});
    return fail(r, uint16_t(r.scalar(0)));
}

IOReturn MtpClient::cancel() {
    return c_.call(81, std::vector<uint64_t>(10, 0), 10).status;
}

}  // namespace mtpclient
