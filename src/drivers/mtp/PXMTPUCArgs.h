// The user client's access to one call's arguments: scalars by number, and the structure
// output filled from bytes it holds. Shared by the files of the user client's methods.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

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

}  // namespace mtp::ucargs
