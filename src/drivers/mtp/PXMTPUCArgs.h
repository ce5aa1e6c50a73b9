// The user client's access to one call's arguments: scalars by number, the structure output
// filled from bytes it holds, and a descriptor field as a fetch delivers it. Shared by the files
// of the user client's methods.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "drivers/mtp/PXMTPUC.h"

namespace mtp::ucargs {

inline uint64_t in(const ExternalMethodArguments& a, uint32_t i) {
    return i < a.scalarInputCount ? a.scalarInput[i] : 0;
}
inline void out(ExternalMethodArguments& a, uint32_t i, uint64_t v) {
    if (i < a.scalarOutputCount) {
        a.scalarOutput[i] = v;
    }
}
// Copies at most the output's size; the rest of the output is zero.
inline void fill(ExternalMethodArguments& a, const void* bytes, uint64_t size) {
    auto& o = a.structureOutput;
    std::fill(o.begin(), o.end(), 0);
    const size_t n = std::min<uint64_t>(size, o.size());
    if (n) {
        std::memcpy(o.data(), bytes, n);
    }
    a.structureOutputFilled = uint32_t(o.size());
}

inline constexpr uint64_t kNotAField = ~0ull;

// A StorageInfo or ObjectInfo field as a fetch delivers it: a fixed field's bytes, or
// a string's UTF-16 units with their count in output 2.
template <typename Field>
DescField deliveredField(const Field& f) {
    DescField d;
    if (f.string) {
        const auto* units = reinterpret_cast<const uint8_t*>(f.string->data());
        d.bytes.assign(units, units + 2 * f.string->size());
        d.out2 = f.string->size();
    } else if (f.fixed) {
        const auto* bytes = static_cast<const uint8_t*>(f.fixed);
        d.bytes.assign(bytes, bytes + f.width);
    }
    d.known = f.string || f.fixed;
    return d;
}

}  // namespace mtp::ucargs

namespace mtp {

template <typename Run>
IOReturn com_torvane_driver_PXMTPUC::requestPhase(ExternalMethodArguments& args, Run&& run) {
    uint16_t code = kResponseUndefined;
    const IOReturn st = run(&code);
    ucargs::out(args, 0, code);
    return st;
}

template <typename Run>
IOReturn com_torvane_driver_PXMTPUC::responsePhase(ExternalMethodArguments& args, Run&& run) {
    return requestPhase(args, [&](uint16_t* code) {
        const IOReturn st = run(code);
        updateFailed(*code);
        return st;
    });
}

template <typename Run>
IOReturn com_torvane_driver_PXMTPUC::sendPhase(ExternalMethodArguments& args, IOReturn checked, Run&& run) {
    if (checked != kit::kIOReturnSuccess) {
        ucargs::out(args, 0, kResponseUndefined);
        return checked;
    }
    return responsePhase(args, std::forward<Run>(run));
}

}  // namespace mtp
