// The property value and descriptor parsers on arbitrary bytes: the first byte picks a device
// or an object property descriptor, or a lone value whose data type is the next two bytes; a
// parsed value is sized and written back and must give the bytes it was read from.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "drivers/mtp/MtpVariant.h"
#include "drivers/mtp/PXMTPLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    mtp::g_logLevel = mtp::kLogSilent;
    if (size < 3) {
        return 0;
    }
    const uint8_t pick = data[0];
    const std::span<const uint8_t> bytes(data + 3, size - 3);
    mtp::SpanSource src(bytes);
    if (pick % 3 == 0) {
        mtp::_MTP_DEVICE_PROP_DESC d;
        (void)mtp::MTP_ParseRawDevicePropDescData(src, d, uint32_t(bytes.size()));
    } else if (pick % 3 == 1) {
        mtp::_MTP_OBJECT_PROP_DESC d;
        (void)mtp::MTP_ParseRawObjectPropDescData(src, d, uint32_t(bytes.size()));
    } else {
        const uint16_t type = uint16_t(data[1] | (data[2] << 8));
        mtp::DatasetParser p(src, uint32_t(bytes.size()));
        mtp::_MTP_VARIANT v;
        if (bytes.empty() ||
            mtp::MTP_ParsePropValue(p, uint32_t(bytes.size()), type, v) != mtp::kMtpResultOK) {
            return 0;
        }
        uint64_t wire = 0;
        (void)mtp::CPelltrixMTPVariantMangager::MTP_GetPropValueRawSize(v, &wire, nullptr);
        if (wire > 0x1000000 || v.m_cbElementSize == 0) {
            return 0;
        }
        std::vector<uint8_t> out(wire + 1);
        uint8_t* cursor = out.data();
        const auto held = v.valueBytes();
        const uint8_t none = 0;
        if (mtp::CPelltrixMTPVariantMangager::MTP_WritePropValue(v, &cursor, uint32_t(out.size()),
                                                                 held.empty() ? &none : held.data(),
                                                                 held.size()) != mtp::kMtpResultOK) {
            return 0;  // a string whose units hold an early NUL or 255 units is not written back
        }
        if (!v.isString() &&
            (size_t(cursor - out.data()) != p.consumed() || !std::equal(out.data(), cursor, bytes.begin()))) {
            __builtin_trap();
        }
    }
    return 0;
}
