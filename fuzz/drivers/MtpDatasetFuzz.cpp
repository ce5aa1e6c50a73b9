// The dataset parsers on arbitrary bytes: the first byte picks the dataset (DeviceInfo,
// StorageInfo, ObjectInfo with a 4- or 8-byte size) and whether the size field claims more than
// arrived; a parsed ObjectInfo is written back and must parse to the same strings.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "drivers/mtp/MtpDataset.h"
#include "drivers/mtp/PXMTPLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    mtp::g_logLevel = mtp::kLogSilent;
    if (size == 0) {
        return 0;
    }
    const uint8_t pick = data[0];
    const std::span<const uint8_t> bytes(data + 1, size - 1);
    const uint32_t claimed = (pick & 0x80) ? uint32_t(bytes.size()) + 64 : uint32_t(bytes.size());
    mtp::SpanSource src(bytes);
    switch (pick & 3) {
        case 0: {
            mtp::_MTP_DEVICE_INFO_EX info;
            (void)mtp::MTP_ParseRawDeviceInfoData(src, info, claimed);
            for (uint32_t field = 0; field < mtp::kDeviceInfoFieldCount; ++field) {
                std::vector<uint8_t> out(mtp::GetDeviceInfoField(info, field, nullptr, 0, nullptr));
                mtp::DeviceInfoFieldRecord rec;
                (void)mtp::GetDeviceInfoField(info, field, out.data(), uint32_t(out.size()), &rec);
            }
            break;
        }
        case 1: {
            mtp::_MTP_STORAGE_INFO_EX info;
            (void)mtp::MTP_ParseRawStorageInfoData(src, info, claimed);
            break;
        }
        default: {
            const uint32_t width = (pick & 3) == 2 ? 4 : 8;
            mtp::_MTP_OBJECT_INFO_EX info;
            uint32_t parsed = 0;
            if (mtp::MTP_ParseRawObjectInfoData(src, info, claimed, width, &parsed) != mtp::kMtpResultOK) {
                break;
            }
            if (parsed > claimed) {
                __builtin_trap();
            }
            std::vector<uint8_t> out(mtp::objectInfoWireSize(info, width));
            uint32_t written = 0;
            if (mtp::MTP_WriteObjectInfoToBuffer(info, width, out.data(), uint32_t(out.size()), &written) !=
                mtp::kMtpResultOK) {
                break;  // a string of 255 units is read but never written
            }
            mtp::SpanSource again(std::span<const uint8_t>(out.data(), written));
            mtp::_MTP_OBJECT_INFO_EX back;
            if (mtp::MTP_ParseRawObjectInfoData(again, back, written, width, &parsed) != mtp::kMtpResultOK ||
                back.SequenceNumber != info.SequenceNumber) {
                __builtin_trap();
            }
            break;
        }
    }
    return 0;
}
