// The element list of an ObjectPropList dataset (the dataset without its leading u32
// NumberOfElements), as the phone sends it for GetObjectPropList and as a client hands it in
// for SetObjectPropList and SendObjectPropList. One bounded walker reads it; nothing else
// looks into the list's bytes.
//
//   element   offset  size  field
//             0       4     ObjectHandle
//             4       2     PropertyCode
//             6       2     Datatype
//             8       ...   value in its wire form: string u8 count c then 2c bytes; array
//                           (bit 0x4000) u32 count n then n x element size bytes; any other
//                           type its element size (0 for a type the standard does not know)
//
// All little-endian. Offsets and sizes are computed in 64 bits, so no count in the list can
// wrap a bound. Threads: any; no state.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace mtp {

inline constexpr uint32_t kPropListElementHeader = 8;

struct PropListElement {
    uint32_t handle = 0;
    uint16_t propCode = 0;
    uint16_t dataType = 0;
    uint64_t valueOffset = 0;  // from the start of the list; the value without its count
    uint64_t valueSize = 0;    // bytes of the value without its count
    uint64_t next = 0;         // offset of the following element
};

// The element that starts at `offset`; nullopt when its header or value runs past the list.
std::optional<PropListElement> readPropListElement(std::span<const uint8_t> list, uint64_t offset);
// The element numbered `index` (walking from the first); nullopt when the list ends first.
std::optional<PropListElement> findPropListElement(std::span<const uint8_t> list, uint32_t index);
// The bytes that `count` elements take from the start of the list; nullopt when they do not
// all fit in it.
std::optional<uint64_t> propListExtent(std::span<const uint8_t> list, uint32_t count);

}  // namespace mtp
