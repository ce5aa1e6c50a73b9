// The simulated phone's property operations: three device properties (battery level with a
// range, image size with an enumeration, the settable friendly name), eight object properties
// (two of them settable: Name and the sample data, an array of bytes), property lists got for
// one object or all of them, set, and sent to announce a file. Values are kept in their wire
// form; everything the host sends is read bounded by the bytes that came.
#include <fstream>

#include "phonesim/mtp/SimMtpResponder.h"
#include "phonesim/mtp/SimMtpWire.h"

namespace phonesim {

using namespace mtpwire;

namespace {

constexpr uint16_t kString = 0xFFFF, kArrayMask = 0x4000;
constexpr uint16_t kUint8 = 0x0002, kUint16 = 0x0004, kUint32 = 0x0006, kUint64 = 0x0008, kAuint8 = 0x4002;
constexpr uint16_t kPropStorageId = 0xDC01, kPropFormat = 0xDC02, kPropProtection = 0xDC03,
                   kPropSize = 0xDC04, kPropFileName = 0xDC07, kPropParent = 0xDC0B, kPropName = 0xDC44,
                   kPropSample = 0xDC86;
constexpr uint32_t kPropGroup = 1;

struct ObjectPropInfo {
    uint16_t code;
    uint16_t type;
    uint8_t getSet;
    bool protectionEnum;
};
constexpr ObjectPropInfo kObjectProps[] = {
    {kPropStorageId, kUint32, 0, false}, {kPropFormat, kUint16, 0, false},
    {kPropProtection, kUint16, 0, true}, {kPropSize, kUint64, 0, false},
    {kPropFileName, kString, 0, false},  {kPropParent, kUint32, 0, false},
    {kPropName, kString, 1, false},      {kPropSample, kAuint8, 1, false},
};

const ObjectPropInfo* objectPropInfo(uint32_t code) {
    for (const auto& p : kObjectProps) {
        if (p.code == code) {
            return &p;
        }
    }
    return nullptr;
}

uint64_t elementSize(uint16_t type) {
    if (type == kString) {
        return 2;
    }
    const uint16_t base = type & ~kArrayMask;
    return base >= 1 && base <= 10 ? uint64_t(1) << ((base - 1) / 2) : 0;
}

// The bytes a value of `type` takes at the start of `bytes`, read from its counts; nothing when
// they do not fit.
std::optional<size_t> valueSize(uint16_t type, std::span<const uint8_t> bytes) {
    const uint64_t es = elementSize(type);
    uint64_t size = 0;
    if (es == 0) {
        return std::nullopt;
    }
    if (type == kString) {
        if (bytes.empty()) {
            return std::nullopt;
        }
        size = 1 + 2ull * bytes[0];
    } else if (type & kArrayMask) {
        if (bytes.size() < 4) {
            return std::nullopt;
        }
        size = 4 + es * rd32(bytes.data());
    } else {
        size = es;
    }
    if (size > bytes.size()) {
        return std::nullopt;
    }
    return size_t(size);
}

// A whole value of `type`: its counts match its bytes, and a string ends with its NUL.
bool wellFormed(uint16_t type, const std::vector<uint8_t>& v) {
    const auto size = valueSize(type, v);
    if (!size || *size != v.size()) {
        return false;
    }
    return type != kString || v[0] == 0 || rd16(v.data() + v.size() - 2) == 0;
}

std::vector<uint8_t> stringValue(const std::string& s) {
    Writer w;
    w.str(s);
    return w.b;
}

std::vector<uint8_t> emptyValue(uint16_t type) {
    if (type == kString) {
        return {0};
    }
    return std::vector<uint8_t>((type & kArrayMask) ? 4 : elementSize(type), 0);
}

struct ListElement {
    uint32_t handle;
    uint16_t code;
    uint16_t type;
    std::vector<uint8_t> value;
};

// An ObjectPropList dataset: a count, then that many elements, to its last byte.
std::optional<std::vector<ListElement>> parseList(std::span<const uint8_t> data) {
    if (data.size() < 4) {
        return std::nullopt;
    }
    const uint32_t n = rd32(data.data());
    std::vector<ListElement> out;
    size_t at = 4;
    for (uint32_t i = 0; i < n; ++i) {
        if (data.size() - at < 8) {
            return std::nullopt;
        }
        ListElement e{rd32(data.data() + at), rd16(data.data() + at + 4), rd16(data.data() + at + 6), {}};
        at += 8;
        const auto size = valueSize(e.type, data.subspan(at));
        if (!size) {
            return std::nullopt;
        }
        e.value.assign(data.begin() + at, data.begin() + at + *size);
        at += *size;
        out.push_back(std::move(e));
    }
    if (at != data.size()) {
        return std::nullopt;
    }
    return out;
}

}  // namespace

void SimMtpResponder::addDeviceProps() {
    // Battery level: read only, a range of 0 to 100 in steps of 10.
    deviceProps_[0x5001] = {kUint8, 0, {100}, {80}, 1, {{0}, {100}, {10}}};
    // Image size: one of three texts.
    const auto hd = stringValue("1280x720");
    deviceProps_[0x5003] = {kString, 1, hd, hd, 2, {stringValue("640x480"), hd, stringValue("1920x1080")}};
    // The friendly name: any text.
    const auto name = stringValue("SIM-PHONE-0");
    deviceProps_[0xD402] = {kString, 1, name, name, 0, {}};
}

std::optional<SimMtpResponder::Value> SimMtpResponder::objectProp(uint32_t handle, uint16_t prop) const {
    auto it = objects_.find(handle);
    if (it == objects_.end()) {
        return std::nullopt;
    }
    const Object& o = it->second;
    Writer w;
    switch (prop) {
        case kPropStorageId:
            w.u32(kStorageId);
            break;
        case kPropFormat:
            w.u16(o.folder ? kFormatAssociation : kFormatUndefined);
            break;
        case kPropProtection:
            w.u16(0);
            break;
        case kPropSize: {
            std::error_code ec;
            w.u64(o.folder ? 0 : std::filesystem::file_size(o.path, ec));
            break;
        }
        case kPropFileName:
            w.str(o.name);
            break;
        case kPropParent:
            w.u32(o.parent);
            break;
        case kPropName: {
            auto named = names_.find(handle);
            w.str(named != names_.end() ? named->second : o.name);
            break;
        }
        case kPropSample: {
            auto sample = samples_.find(handle);
            return sample != samples_.end() ? sample->second : emptyValue(kAuint8);
        }
        default:
            return std::nullopt;
    }
    return w.b;
}

uint16_t SimMtpResponder::setObjectProp(uint32_t handle, uint16_t prop, uint16_t type, const Value& value) {
    const ObjectPropInfo* info = objectPropInfo(prop);
    if (!info) {
        return kInvalidObjectPropCode;
    }
    if (!objects_.count(handle)) {
        return kInvalidHandle;
    }
    if (type != info->type || !wellFormed(type, value)) {
        return kInvalidObjectPropFormat;
    }
    if (!info->getSet) {
        return kAccessDenied;
    }
    if (prop == kPropName) {
        auto name = fileName(std::span(value).subspan(1));
        if (!name) {
            return kInvalidObjectPropValue;
        }
        names_[handle] = *name;
    } else {
        samples_[handle] = value;
    }
    return 0;
}

bool SimMtpResponder::handlePropertyCommand(SimUsbDevice& device, uint16_t code, uint32_t tid,
                                            const std::vector<uint32_t>& params) {
    auto param = [&](size_t i) { return i < params.size() ? params[i] : 0u; };
    auto sendThenOK = [&](const std::vector<uint8_t>& payload) {
        if (sendData(device, code, tid, payload)) {
            respond(device, kOK, tid);
        }
    };
    switch (code) {
        case 0x1014:    // GetDevicePropDesc(code)
        case 0x1015: {  // GetDevicePropValue(code)
            auto it = deviceProps_.find(uint16_t(param(0)));
            if (param(0) > 0xFFFF || it == deviceProps_.end()) {
                respond(device, kDevicePropNotSupported, tid);
                return true;
            }
            const DeviceProp& p = it->second;
            if (code == 0x1015) {
                sendThenOK(p.current);
                return true;
            }
            Writer w;
            w.u16(it->first);
            w.u16(p.type);
            w.u8(p.getSet);
            w.b.insert(w.b.end(), p.factory.begin(), p.factory.end());
            w.b.insert(w.b.end(), p.current.begin(), p.current.end());
            w.u8(p.form);
            if (p.form == 2) {
                w.u16(uint16_t(p.values.size()));
            }
            for (const auto& v : p.values) {
                w.b.insert(w.b.end(), v.begin(), v.end());
            }
            sendThenOK(w.b);
            return true;
        }
        case 0x1017: {  // ResetDevicePropValue(code): 0xFFFFFFFF for all
            if (param(0) == 0xFFFFFFFFu) {
                for (auto& [c, p] : deviceProps_) {
                    p.current = p.factory;
                }
            } else if (auto it = deviceProps_.find(uint16_t(param(0)));
                       param(0) <= 0xFFFF && it != deviceProps_.end()) {
                it->second.current = it->second.factory;
            } else {
                respond(device, kDevicePropNotSupported, tid);
                return true;
            }
            respond(device, kOK, tid);
            return true;
        }
        case 0x9801: {  // GetObjectPropsSupported(format)
            Writer w;
            w.u32(uint32_t(std::size(kObjectProps)));
            for (const auto& p : kObjectProps) {
                w.u16(p.code);
            }
            sendThenOK(w.b);
            return true;
        }
        case 0x9802: {  // GetObjectPropDesc(code, format)
            const ObjectPropInfo* info = objectPropInfo(param(0));
            if (!info) {
                respond(device, kInvalidObjectPropCode, tid);
                return true;
            }
            Writer w;
            w.u16(info->code);
            w.u16(info->type);
            w.u8(info->getSet);
            const auto empty = emptyValue(info->type);
            w.b.insert(w.b.end(), empty.begin(), empty.end());
            w.u32(kPropGroup);
            if (info->protectionEnum) {
                w.u8(2);
                w.u16(2);
                w.u16(0x0000);  // no protection
                w.u16(0x0001);  // read-only
            } else {
                w.u8(0);
            }
            sendThenOK(w.b);
            return true;
        }
        case 0x9803: {  // GetObjectPropValue(handle, code)
            if (!objects_.count(param(0))) {
                respond(device, kInvalidHandle, tid);
                return true;
            }
            auto value = objectProp(param(0), uint16_t(param(1)));
            if (!value || param(1) > 0xFFFF) {
                respond(device, kInvalidObjectPropCode, tid);
                return true;
            }
            sendThenOK(*value);
            return true;
        }
        case 0x9805: {  // GetObjectPropList(handle, format, code, group, depth)
            const uint32_t handle = param(0), prop = param(2), group = param(3), depth = param(4);
            if (prop == 0) {
                respond(device, group ? kSpecificationByGroupUnsupported : kInvalidObjectPropCode, tid);
                return true;
            }
            std::vector<uint32_t> handles;
            const bool all = (depth == 0 && handle == 0xFFFFFFFFu) ||
                             (depth == 0xFFFFFFFFu && (handle == 0 || handle == 0xFFFFFFFFu));
            if (all) {
                for (const auto& [h, o] : objects_) {
                    handles.push_back(h);
                }
            } else if (depth != 0) {
                respond(device, kSpecificationByDepthUnsupported, tid);
                return true;
            } else if (objects_.count(handle)) {
                handles.push_back(handle);
            } else {
                respond(device, kInvalidHandle, tid);
                return true;
            }
            if (prop != 0xFFFFFFFFu && !objectPropInfo(prop)) {
                respond(device, kInvalidObjectPropCode, tid);
                return true;
            }
            Writer w;
            uint32_t n = 0;
            w.u32(0);
            for (uint32_t h : handles) {
                for (const auto& p : kObjectProps) {
                    if (prop != 0xFFFFFFFFu && p.code != prop) {
                        continue;
                    }
                    w.u32(h);
                    w.u16(p.code);
                    w.u16(p.type);
                    const auto value = *objectProp(h, p.code);
                    w.b.insert(w.b.end(), value.begin(), value.end());
                    ++n;
                }
            }
            for (int i = 0; i < 4; ++i) {
                w.b[i] = uint8_t(n >> (8 * i));
            }
            sendThenOK(w.b);
            return true;
        }
        case 0x1016:  // SetDevicePropValue(code): the value follows
        case 0x9804:  // SetObjectPropValue(handle, code): the value follows
        case 0x9806:  // SetObjectPropList: the list follows
        case 0x9808:  // SendObjectPropList(storage, parent, format, size high, size low): the list follows
            dataCode_ = code;
            dataTid_ = tid;
            dataParam_ = param(0);
            dataParams_ = params;
            return true;
        default:
            return false;
    }
}

bool SimMtpResponder::handlePropertyData(SimUsbDevice& device, const std::vector<uint8_t>& data) {
    auto param = [&](size_t i) { return i < dataParams_.size() ? dataParams_[i] : 0u; };
    switch (dataCode_) {
        case 0x1016: {
            auto it = deviceProps_.find(uint16_t(param(0)));
            if (param(0) > 0xFFFF || it == deviceProps_.end()) {
                respond(device, kDevicePropNotSupported, dataTid_);
                return true;
            }
            DeviceProp& p = it->second;
            if (!p.getSet) {
                respond(device, kAccessDenied, dataTid_);
            } else if (!wellFormed(p.type, data)) {
                respond(device, kInvalidDevicePropFormat, dataTid_);
            } else if (p.form == 2 && std::find(p.values.begin(), p.values.end(), data) == p.values.end()) {
                respond(device, kInvalidDevicePropValue, dataTid_);
            } else {
                p.current = data;
                respond(device, kOK, dataTid_);
            }
            return true;
        }
        case 0x9804: {
            const ObjectPropInfo* info = objectPropInfo(param(1));
            const uint16_t r = setObjectProp(param(0), uint16_t(param(1)), info ? info->type : 0, data);
            respond(device, r ? r : kOK, dataTid_);
            return true;
        }
        case 0x9806: {
            auto list = parseList(data);
            if (!list) {
                respond(device, kInvalidDataset, dataTid_);
                return true;
            }
            for (uint32_t i = 0; i < list->size(); ++i) {
                const auto& e = (*list)[i];
                if (const uint16_t r = setObjectProp(e.handle, e.code, e.type, e.value)) {
                    respond(device, r, dataTid_, {i});
                    return true;
                }
            }
            respond(device, kOK, dataTid_);
            return true;
        }
        case 0x9808: {
            auto list = parseList(data);
            if (!list) {
                respond(device, kInvalidDataset, dataTid_);
                return true;
            }
            if (param(0) != kStorageId) {
                respond(device, kInvalidStorage, dataTid_);
                return true;
            }
            std::optional<std::string> name;
            std::map<uint16_t, Value> settable;
            for (uint32_t i = 0; i < list->size(); ++i) {
                const auto& e = (*list)[i];
                const ObjectPropInfo* info = objectPropInfo(e.code);
                if (!info) {
                    respond(device, kInvalidObjectPropCode, dataTid_, {0, 0, 0, i});
                    return true;
                }
                if (e.type != info->type || !wellFormed(e.type, e.value)) {
                    respond(device, kInvalidObjectPropFormat, dataTid_, {0, 0, 0, i});
                    return true;
                }
                if (e.code == kPropFileName) {
                    name = fileName(std::span(e.value).subspan(1));
                } else if (info->getSet) {
                    settable[e.code] = e.value;
                }
            }
            if (!name || folder_.empty()) {
                respond(device, kInvalidDataset, dataTid_);
                return true;
            }
            Object o;
            o.name = *name;
            o.path = folder_ / *name;
            incoming_ = o;
            incomingHandle_ = nextHandle_++;
            names_.erase(incomingHandle_);
            samples_.erase(incomingHandle_);
            if (settable.count(kPropName)) {
                if (auto n = fileName(std::span(settable[kPropName]).subspan(1))) {
                    names_[incomingHandle_] = *n;
                }
            }
            if (settable.count(kPropSample)) {
                samples_[incomingHandle_] = settable[kPropSample];
            }
            respond(device, kOK, dataTid_, {kStorageId, param(1), incomingHandle_});
            return true;
        }
        default:
            return false;
    }
}

}  // namespace phonesim
