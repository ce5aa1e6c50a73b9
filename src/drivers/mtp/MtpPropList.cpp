// The bounded walker of property lists.
#include "drivers/mtp/MtpPropList.h"

#include "drivers/mtp/MtpVariant.h"

namespace mtp {

namespace {
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
}  // namespace

std::optional<PropListElement> readPropListElement(std::span<const uint8_t> list, uint64_t offset) {
    const uint64_t size = list.size();
    if (offset > size || size - offset < kPropListElementHeader) {
        return std::nullopt;
    }
    const uint8_t* p = list.data() + offset;
    PropListElement e;
    e.handle = le32(p);
    e.propCode = le16(p + 4);
    e.dataType = le16(p + 6);
    uint64_t at = offset + kPropListElementHeader;
    const uint64_t elementSize = CPelltrixMTPVariantMangager::MTP_GetElementSizeFromDataType(e.dataType);
    if (e.dataType == DATATYPE_STRING) {
        if (at >= size) {
            return std::nullopt;
        }
        e.valueSize = 2ull * list[at];
        at += 1;
    } else if (e.dataType & DATATYPE_ARRAYMASK) {
        if (size - at < 4) {
            return std::nullopt;
        }
        e.valueSize = elementSize * le32(list.data() + at);
        at += 4;
    } else {
        e.valueSize = elementSize;
    }
    if (size - at < e.valueSize) {
        return std::nullopt;
    }
    e.valueOffset = at;
    e.next = at + e.valueSize;
    return e;
}

std::optional<PropListElement> findPropListElement(std::span<const uint8_t> list, uint32_t index) {
    uint64_t offset = 0;
    for (uint32_t i = 0;; ++i) {
        auto e = readPropListElement(list, offset);
        if (!e || i == index) {
            return e;
        }
        offset = e->next;
    }
}

std::optional<uint64_t> propListExtent(std::span<const uint8_t> list, uint32_t count) {
    uint64_t offset = 0;
    for (uint32_t i = 0; i < count; ++i) {
        auto e = readPropListElement(list, offset);
        if (!e) {
            return std::nullopt;
        }
        offset = e->next;
    }
    return offset;
}

}  // namespace mtp
