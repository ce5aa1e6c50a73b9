#include "phonesim/mtp/SimMtpResponder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "phonesim/mtp/SimMtpWire.h"
#include "phonesim/usb/PhoneUsbIdentity.h"

namespace phonesim {

namespace {

using namespace mtpwire;

// Large data goes in pieces of 1 MiB. The bus hands one piece at most to a bulk-IN transfer, so
// a piece ends the host's transfer early as a short packet would: pieces much smaller than the
// host's transfers (81,920 bytes) would end nearly every one of them short.
constexpr size_t kPiece = 1 << 20;

std::vector<uint8_t> containerBytes(uint16_t type, uint16_t code, uint32_t tid,
                                    const std::vector<uint32_t>& params, size_t payload = 0) {
    Writer w;
    w.u32(uint32_t(12 + 4 * params.size() + payload));
    w.u16(type);
    w.u16(code);
    w.u32(tid);
    for (uint32_t p : params) {
        w.u32(p);
    }
    return w.b;
}

// The file name of SendObjectInfo, read from the host's dataset (bounded).
std::optional<std::string> readName(std::span<const uint8_t> dataset) {
    constexpr size_t kNameAt = 52;
    if (dataset.size() <= kNameAt) {
        return std::nullopt;
    }
    const size_t n = dataset[kNameAt];
    if (n == 0 || dataset.size() < kNameAt + 1 + 2 * n) {
        return std::nullopt;
    }
    return mtpwire::fileName(dataset.subspan(kNameAt + 1, 2 * n));
}

constexpr uint64_t kMaxReservedData = 256u << 20;

}  // namespace

SimMtpResponder::SimMtpResponder(std::filesystem::path folder) : folder_(std::move(folder)) {
    scan();
    addDeviceProps();
}

void SimMtpResponder::scan() {
    objects_.clear();
    nextHandle_ = 1;
    if (folder_.empty()) {
        return;
    }
    std::error_code ec;
    std::map<std::filesystem::path, uint32_t> handles{{folder_, 0}};
    for (auto it = std::filesystem::recursive_directory_iterator(folder_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        const auto& p = it->path();
        if (!it->is_regular_file() && !it->is_directory()) {
            continue;
        }
        Object o;
        o.parent = handles.count(p.parent_path()) ? handles[p.parent_path()] : 0;
        o.folder = it->is_directory();
        o.path = p;
        o.name = p.filename().string();
        handles[p] = nextHandle_;
        objects_[nextHandle_++] = o;
    }
}

void SimMtpResponder::setFault(Fault fault) {
    std::lock_guard held(m_);
    fault_ = fault;
}

void SimMtpResponder::setBusyAfterCancel(bool busy) {
    std::lock_guard held(m_);
    busyAfterCancel_ = busy;
}

bool SimMtpResponder::sendEvent(uint16_t code, std::vector<uint32_t> params) {
    SimUsbDevice* d;
    {
        std::lock_guard held(m_);
        d = device_;
    }
    if (!d || params.size() > 3) {
        return false;
    }
    return d->send(kMtpEventEndpoint, containerBytes(4, code, 0, params));
}

std::vector<uint16_t> SimMtpResponder::operations() {
    std::lock_guard held(m_);
    return operations_;
}

void SimMtpResponder::attached(SimUsbDevice& device) {
    std::lock_guard held(m_);
    device_ = &device;
}

void SimMtpResponder::detached(SimUsbDevice&) {
    std::lock_guard held(m_);
    device_ = nullptr;
    session_ = 0;
    pending_.clear();
    dataLeft_ = 0;
    dropIncomingFile();
}

void SimMtpResponder::reset(SimUsbDevice&) {
    std::lock_guard held(m_);
    session_ = 0;
    status_ = kOK;
    pending_.clear();
    dataLeft_ = 0;
    dropIncomingFile();
}

std::optional<SimControlReply> SimMtpResponder::controlRequest(SimUsbDevice& device, const SimUsbSetup& setup,
                                                               std::span<const uint8_t> data) {
    std::lock_guard held(m_);
    if (setup.requestType == 0xA1 && setup.request == 0x67) {  // Get Device Status
        return SimControlReply{0, {4, 0, uint8_t(status_), uint8_t(status_ >> 8)}};
    }
    if (setup.requestType == 0x21 && setup.request == 0x64 && data.size() == 6) {  // Cancel Request
        pending_.clear();
        dataLeft_ = 0;
        dataIn_.clear();
        dropIncomingFile();
        // The rest of a data phase to the host, and its response, are not sent.
        device.discard(kMtpInEndpoint);
        status_ = busyAfterCancel_ ? kDeviceBusy : kOK;
        return SimControlReply{0, {}};
    }
    return std::nullopt;
}

void SimMtpResponder::dataOut(SimUsbDevice& device, uint8_t endpoint, std::span<const uint8_t> data) {
    dataOutHeld(device, endpoint, data, nullptr);
}

void SimMtpResponder::dataOutHeld(SimUsbDevice& device, uint8_t endpoint, std::span<const uint8_t> data,
                                  const std::shared_ptr<const void>& keep) {
    if (endpoint != kMtpOutEndpoint) {
        return;
    }
    std::lock_guard held(m_);
    if (dataLeft_ > 0) {
        const size_t take = size_t(std::min<uint64_t>(dataLeft_, data.size()));
        if (incomingFile_) {
            incomingFile_->write(data.first(take), keep);
        } else {
            dataIn_.insert(dataIn_.end(), data.begin(), data.begin() + take);
        }
        dataLeft_ -= take;
        if (dataLeft_ == 0) {
            handleData(device);
        }
        return;
    }
    pending_.insert(pending_.end(), data.begin(), data.end());
    while (pending_.size() >= 12) {
        const uint32_t length = rd32(pending_.data());
        const uint16_t type = rd16(pending_.data() + 4);
        const uint16_t code = rd16(pending_.data() + 6);
        const uint32_t tid = rd32(pending_.data() + 8);
        if (type == 2) {
            // The data phase of the last command: its payload may come in many transfers.
            if (length < 12) {
                pending_.clear();
                return;
            }
            dataCode_ = code;
            dataTid_ = tid;
            dataLeft_ = length == 0xFFFFFFFFu ? 0 : length - 12;
            dataIn_.clear();
            const auto first = std::span<const uint8_t>(pending_).subspan(
                12, std::min<size_t>(pending_.size(), std::max<uint32_t>(length, 12)) - 12);
            if (code == 0x100D && incoming_ && dataLeft_ > 0) {
                // A file goes to storage as it comes (beside its name until it is whole): held
                // in memory, a large one kept the bus waiting while it was stored at the end.
                dropIncomingFile();
                incomingPart_ = incoming_->path;
                incomingPart_ += ".part";
                // Written beside the bus, which takes the host's next pieces meanwhile.
                incomingFile_ = std::make_unique<SimFileWriter>(incomingPart_);
                if (incomingFile_->isOpen()) {
                    incomingFile_->write(first);
                } else {
                    incomingFile_.reset();
                    dataIn_.assign(first.begin(), first.end());
                }
            } else {
                // Room for the whole announced payload at once (within reason): growing a large
                // one step by step would copy it over and over while the host waits on the bus.
                dataIn_.reserve(size_t(std::min<uint64_t>(dataLeft_, kMaxReservedData)));
                dataIn_.assign(first.begin(), first.end());
            }
            dataLeft_ -= std::min<uint64_t>(dataLeft_, first.size());
            pending_.clear();
            if (dataLeft_ == 0) {
                handleData(device);
            }
            return;
        }
        if (type != 1 || length < 12 || length > 32) {
            pending_.clear();  // not a command: drop what cannot be framed
            return;
        }
        if (pending_.size() < length) {
            return;
        }
        std::vector<uint32_t> params;
        for (size_t at = 12; at + 4 <= length; at += 4) {
            params.push_back(rd32(pending_.data() + at));
        }
        pending_.erase(pending_.begin(), pending_.begin() + length);
        handleCommand(device, code, tid, params);
    }
}

void SimMtpResponder::respond(SimUsbDevice& device, uint16_t code, uint32_t tid,
                              std::vector<uint32_t> params) {
    if (fault_ == Fault::Silent) {
        return;
    }
    if (fault_ == Fault::Malformed) {
        // A response whose length field is shorter than its own header.
        fault_ = Fault::None;
        auto bytes = containerBytes(3, code, tid, {});
        bytes[0] = 5;
        device.send(kMtpInEndpoint, std::move(bytes));
        return;
    }
    device.send(kMtpInEndpoint, containerBytes(3, code, tid, params));
}

bool SimMtpResponder::sendData(SimUsbDevice& device, uint16_t code, uint32_t tid,
                               const std::vector<uint8_t>& payload) {
    const Fault fault = fault_;
    if (fault == Fault::Silent) {
        return false;
    }
    if (fault == Fault::ResponseInsteadOfData) {
        fault_ = Fault::None;
        respond(device, 0x2009, tid);
        return false;
    }
    if (fault == Fault::StallIn) {
        fault_ = Fault::None;
        device.halt(kMtpInEndpoint);
        return false;
    }
    if (fault == Fault::OtherTransaction) {
        fault_ = Fault::None;
        auto other = containerBytes(2, code, tid - 1, {}, payload.size());
        other.insert(other.end(), payload.begin(), payload.end());
        device.send(kMtpInEndpoint, std::move(other));
        device.send(kMtpInEndpoint, containerBytes(3, kOK, tid - 1, {}));
        return false;
    }
    auto bytes = containerBytes(2, code, tid, {}, payload.size());
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    if (fault == Fault::PartThenResponse || fault == Fault::PartThenSilence) {
        // Whole packets only: nothing on the wire says that the phase ended.
        fault_ = Fault::None;
        bytes.resize(std::max<size_t>(12, bytes.size() / 2 / kMtpPacketSize * kMtpPacketSize));
        device.send(kMtpInEndpoint, std::move(bytes));
        return fault == Fault::PartThenResponse;
    }
    if (fault == Fault::ShortPacket) {
        // The data ends early: the host sees a short packet before the length is reached.
        fault_ = Fault::None;
        bytes.resize(std::max<size_t>(12, bytes.size() / 2));
        device.send(kMtpInEndpoint, std::move(bytes));
        return true;
    }
    const bool whole = bytes.size() % kMtpPacketSize == 0;
    for (size_t at = 0; at < bytes.size(); at += kPiece) {
        const size_t n = std::min(kPiece, bytes.size() - at);
        device.send(kMtpInEndpoint, std::vector<uint8_t>(bytes.begin() + at, bytes.begin() + at + n));
    }
    if ((whole && fault == Fault::NullPacket) || (!whole && fault == Fault::ExtraNullPacket)) {
        fault_ = Fault::None;
        device.send(kMtpInEndpoint, {0x00});
    }
    if ((whole && fault == Fault::ZeroLengthPacket) || (!whole && fault == Fault::ExtraZeroLength)) {
        fault_ = Fault::None;
        device.send(kMtpInEndpoint, {});
    }
    return true;
}

void SimMtpResponder::dropIncomingFile() {
    if (incomingFile_) {
        incomingFile_->abandon();
        incomingFile_.reset();
        std::error_code ec;
        std::filesystem::remove(incomingPart_, ec);
    }
    incomingPart_.clear();
}

namespace {

// A file open for the pieces of one data phase; closed when the last of them is gone (sent, or
// dropped by a cancel or a reset).
struct OpenFile {
    int fd = -1;
    explicit OpenFile(const std::filesystem::path& path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~OpenFile() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
};

}  // namespace

void SimMtpResponder::sendFile(SimUsbDevice& device, uint16_t code, uint32_t tid,
                               const std::filesystem::path& path) {
    // The data phase is one piece whose bytes are read from the file only as the host takes
    // them, straight into the frames that carry them: read ahead of the host, the whole object
    // sat in memory first and the bus waited while it was read. As one piece it also fills
    // every host transfer up to the last, as a phone's stream of packets does.
    auto file = std::make_shared<OpenFile>(path);
    struct stat st {};
    const uint64_t size = file->fd >= 0 && ::fstat(file->fd, &st) == 0 ? uint64_t(st.st_size) : 0;
    const std::vector<uint8_t> header = containerBytes(2, code, tid, {}, size);
    device.sendLazy(
        kMtpInEndpoint, size_t(header.size() + size),
        [file, header](uint64_t offset, uint8_t* to, size_t count) {
            // The container header leads the piece.
            const size_t h = offset < header.size() ? std::min(count, header.size() - size_t(offset)) : 0;
            if (h) {
                std::memcpy(to, header.data() + offset, h);
            }
            const uint64_t from = offset + h - header.size();
            size_t got = 0;
            while (got < count - h) {
                const ssize_t r = ::pread(file->fd, to + h + got, count - h - got, off_t(from + got));
                if (r < 0 && errno == EINTR) {
                    continue;
                }
                if (r <= 0) {
                    break;
                }
                got += size_t(r);
            }
            // A file that shrinks while it is read goes out padded to the length announced.
            std::memset(to + h + got, 0, count - h - got);
        });
}

void SimMtpResponder::handleCommand(SimUsbDevice& device, uint16_t code, uint32_t tid,
                                    const std::vector<uint32_t>& params) {
    operations_.push_back(code);
    auto param = [&](size_t i) { return i < params.size() ? params[i] : 0u; };
    if (code == 0x1002) {  // OpenSession
        if (session_ != 0) {
            respond(device, kAlreadyOpen, tid, {session_});
            return;
        }
        session_ = param(0);
        respond(device, session_ ? kOK : kInvalidTransaction, tid);
        return;
    }
    if (code == 0x1001) {  // GetDeviceInfo: allowed outside a session
        if (sendData(device, code, tid, deviceInfo())) {
            respond(device, kOK, tid);
        }
        return;
    }
    if (session_ == 0) {
        respond(device, kSessionNotOpen, tid);
        return;
    }
    if (handlePropertyCommand(device, code, tid, params)) {
        return;
    }
    switch (code) {
        case 0x1003:  // CloseSession
            session_ = 0;
            respond(device, kOK, tid);
            return;
        case 0x1004: {  // GetStorageIDs
            Writer w;
            w.u32(1);
            w.u32(kStorageId);
            if (sendData(device, code, tid, w.b)) {
                respond(device, kOK, tid);
            }
            return;
        }
        case 0x1005:  // GetStorageInfo
            if (param(0) != kStorageId) {
                respond(device, kInvalidStorage, tid);
                return;
            }
            if (sendData(device, code, tid, storageInfo())) {
                respond(device, kOK, tid);
            }
            return;
        case 0x1007: {  // GetObjectHandles(storage, format, parent)
            const uint32_t parent = param(2) == 0xFFFFFFFFu ? 0 : param(2);
            Writer w;
            std::vector<uint32_t> handles;
            for (const auto& [h, o] : objects_) {
                if (param(2) == 0 || o.parent == parent) {
                    handles.push_back(h);
                }
            }
            w.u32(uint32_t(handles.size()));
            for (uint32_t h : handles) {
                w.u32(h);
            }
            if (sendData(device, code, tid, w.b)) {
                respond(device, kOK, tid);
            }
            return;
        }
        case 0x1008:    // GetObjectInfo
        case 0x1009: {  // GetObject
            auto it = objects_.find(param(0));
            if (it == objects_.end()) {
                respond(device, kInvalidHandle, tid);
                return;
            }
            if (code == 0x1008) {
                if (!sendData(device, code, tid, objectInfo(it->first, it->second))) {
                    return;
                }
            } else if (fault_ == Fault::None) {
                sendFile(device, code, tid, it->second.path);
            } else {
                // One read of the whole file: a byte at a time through a stream iterator was
                // most of a large fetch's time.
                std::ifstream in(it->second.path, std::ios::binary | std::ios::ate);
                std::vector<uint8_t> bytes(in ? size_t(in.tellg()) : 0);
                in.seekg(0);
                in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
                bytes.resize(size_t(std::max<std::streamsize>(in.gcount(), 0)));
                // A fault that took the data's place says all there is to say.
                if (!sendData(device, code, tid, bytes)) {
                    return;
                }
            }
            respond(device, kOK, tid);
            return;
        }
        case 0x1006: {  // GetNumObjects(storage, format, parent)
            const uint32_t parent = param(2) == 0xFFFFFFFFu ? 0 : param(2);
            uint32_t n = 0;
            for (const auto& [h, o] : objects_) {
                n += (param(2) == 0 || o.parent == parent) ? 1 : 0;
            }
            respond(device, kOK, tid, {n});
            return;
        }
        case 0x100B: {  // DeleteObject(handle, format)
            auto it = objects_.find(param(0));
            if (it == objects_.end()) {
                respond(device, kInvalidHandle, tid);
                return;
            }
            std::error_code ec;
            std::filesystem::remove(it->second.path, ec);
            references_.erase(it->first);
            names_.erase(it->first);
            samples_.erase(it->first);
            objects_.erase(it);
            respond(device, ec ? kGeneralError : kOK, tid);
            return;
        }
        case 0x9810: {  // GetObjectReferences(handle)
            if (!objects_.count(param(0))) {
                respond(device, kInvalidHandle, tid);
                return;
            }
            const auto& refs = references_[param(0)];
            Writer w;
            w.u32(uint32_t(refs.size()));
            for (uint32_t r : refs) {
                w.u32(r);
            }
            if (sendData(device, code, tid, w.b)) {
                respond(device, kOK, tid);
            }
            return;
        }
        case 0x9811:  // SetObjectReferences(handle): the array follows
        case 0x100C:  // SendObjectInfo: the dataset follows
        case 0x100D:  // SendObject: the file follows
            dataCode_ = code;
            dataTid_ = tid;
            dataParam_ = param(0);
            dataParams_ = params;
            return;
        default:
            respond(device, kNotSupported, tid);
            return;
    }
}

void SimMtpResponder::handleData(SimUsbDevice& device) {
    const std::vector<uint8_t> data = std::move(dataIn_);
    dataIn_.clear();
    if (dataCode_ == 0x100C) {
        auto name = readName(data);
        if (!name || folder_.empty()) {
            respond(device, kNoValidObjectInfo, dataTid_);
            return;
        }
        Object o;
        o.name = *name;
        o.path = folder_ / *name;
        o.parent = 0;
        incoming_ = o;
        incomingHandle_ = nextHandle_++;
        respond(device, kOK, dataTid_, {kStorageId, 0xFFFFFFFFu, incomingHandle_});
        return;
    }
    if (dataCode_ == 0x100D) {
        if (!incoming_) {
            respond(device, kNoValidObjectInfo, dataTid_);
            return;
        }
        bool stored;
        if (incomingFile_) {
            const bool written = incomingFile_->finish();
            incomingFile_.reset();
            std::error_code ec;
            std::filesystem::rename(incomingPart_, incoming_->path, ec);
            stored = written && !ec;
            incomingPart_.clear();
        } else {
            std::ofstream out(incoming_->path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
            stored = bool(out);
        }
        objects_[incomingHandle_] = *incoming_;
        incoming_.reset();
        respond(device, stored ? kOK : kGeneralError, dataTid_);
        return;
    }
    if (dataCode_ == 0x9811) {
        if (!objects_.count(dataParam_)) {
            respond(device, kInvalidHandle, dataTid_);
            return;
        }
        const uint32_t n =
            data.size() >= 4 ? uint32_t(data[0] | data[1] << 8 | data[2] << 16 | data[3] << 24) : 0;
        if (data.size() < 4 || (data.size() - 4) / 4 < n) {
            respond(device, kGeneralError, dataTid_);
            return;
        }
        std::vector<uint32_t> refs;
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* p = data.data() + 4 + 4 * i;
            refs.push_back(uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24));
        }
        references_[dataParam_] = std::move(refs);
        respond(device, kOK, dataTid_);
        return;
    }
    if (handlePropertyData(device, data)) {
        return;
    }
    respond(device, kInvalidParent, dataTid_);
}

std::vector<uint8_t> SimMtpResponder::deviceInfo() const {
    Writer w;
    w.u16(100);  // standard version
    w.u32(6);    // vendor extension id
    w.u16(100);
    w.str("microsoft.com: 1.0;");
    w.u16(0);  // functional mode
    w.array16({0x1001, 0x1002, 0x1003, 0x1004, 0x1005, 0x1006, 0x1007, 0x1008, 0x1009,
               0x100B, 0x100C, 0x100D, 0x1014, 0x1015, 0x1016, 0x1017, 0x9801, 0x9802,
               0x9803, 0x9804, 0x9805, 0x9806, 0x9808, 0x9810, 0x9811});
    w.array16({0x4002, 0x4003, 0x400C});
    w.array16({0x5001, 0x5003, 0xD402});
    w.array16({});
    w.array16({kFormatUndefined, kFormatAssociation});
    w.str("Torvane");
    w.str("SIM-PHONE-0");
    w.str("1.0");
    w.str("sim-phone-0");
    return w.b;
}

std::vector<uint8_t> SimMtpResponder::storageInfo() const {
    Writer w;
    w.u16(3);  // fixed RAM
    w.u16(2);  // hierarchical
    w.u16(0);  // read-write
    w.u64(64ull << 30);
    w.u64(32ull << 30);
    w.u32(0xFFFFFFFFu);
    w.str("Internal storage");
    w.str("sim-0001");
    return w.b;
}

std::vector<uint8_t> SimMtpResponder::objectInfo(uint32_t, const Object& o) const {
    std::error_code ec;
    const uint64_t size = o.folder ? 0 : std::filesystem::file_size(o.path, ec);
    Writer w;
    w.u32(kStorageId);
    w.u16(o.folder ? kFormatAssociation : kFormatUndefined);
    w.u16(0);
    w.u32(uint32_t(std::min<uint64_t>(size, 0xFFFFFFFFu)));
    w.u16(0);
    for (int i = 0; i < 6; ++i) {
        w.u32(0);  // thumb size, thumb width, height, image width, height, depth
    }
    w.u32(o.parent);
    w.u16(o.folder ? 1 : 0);
    w.u32(0);
    w.u32(0);
    w.str(o.name);
    w.str("20261218T000000");
    w.str("20261218T000000");
    w.str("");
    return w.b;
}

}  // namespace phonesim
