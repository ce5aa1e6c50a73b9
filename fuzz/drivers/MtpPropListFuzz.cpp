// The property list walker on arbitrary bytes: the first four bytes are the list's element
// count as the phone sends it, the rest the element list. A list whose count its bytes hold is
// walked element by element; every value must lie inside the list, the elements must follow
// one another, and a fetch must give the bytes the walk found.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "drivers/mtp/MtpPropList.h"
#include "drivers/mtp/PXMTP.h"
#include "drivers/mtp/PXMTPLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    mtp::g_logLevel = mtp::kLogSilent;
    if (size < 4) {
        return 0;
    }
    uint32_t count = 0;
    std::memcpy(&count, data, 4);
    const std::span<const uint8_t> list(data + 4, size - 4);
    const auto extent = mtp::propListExtent(list, count);
    if (!extent) {
        return 0;
    }
    if (*extent > list.size()) {
        __builtin_trap();
    }
    uint64_t offset = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const auto e = mtp::findPropListElement(list, i);
        if (!e || e->valueOffset < offset + mtp::kPropListElementHeader || e->next > *extent ||
            e->valueOffset + e->valueSize != e->next) {
            __builtin_trap();
        }
        offset = e->next;
        uint32_t handle = 0;
        uint16_t code = 0;
        uint64_t valueSize = 0;
        if (mtp::com_torvane_driver_PXMTP::GetObjectPropListElementSize(list, i, &handle, &code,
                                                                        &valueSize) != 0 ||
            valueSize != e->valueSize) {
            __builtin_trap();
        }
        std::vector<uint8_t> value(valueSize);
        if (mtp::com_torvane_driver_PXMTP::GetObjectPropListElement(list, i, &handle, &code, value) != 0 ||
            (valueSize && std::memcmp(value.data(), list.data() + e->valueOffset, valueSize) != 0)) {
            __builtin_trap();
        }
        // One byte short of the value is refused, not read.
        if (valueSize) {
            std::vector<uint8_t> shorter(valueSize - 1);
            if (mtp::com_torvane_driver_PXMTP::GetObjectPropListElement(list, i, &handle, &code, shorter) !=
                mtp::kIOReturnNotAligned) {
                __builtin_trap();
            }
        }
        // Walking the elements one by one is quadratic; a large count is checked on its first ones.
        if (i >= 64) {
            break;
        }
    }
    return 0;
}
