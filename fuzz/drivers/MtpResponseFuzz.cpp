// The transport's readers of the receive ring: whatever the phone sent, queued in the ring, is
// taken as headers, data headers and responses until the readers stop taking bytes. The first
// byte picks which reader asks first.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "drivers/mtp/PXMTP.h"
#include "drivers/mtp/PXMTPLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static auto driver = [] {
        mtp::g_logLevel = mtp::kLogSilent;
        auto d = std::make_shared<mtp::com_torvane_driver_PXMTP>();
        mtp::AllocateRingBuffer(d->rxQueue());
        return d;
    }();
    if (size == 0) {
        return 0;
    }
    auto& q = driver->rxQueue();
    mtp::ClearQueue(q);
    mtp::AddToQueue(q, data + 1, size - 1);
    uint8_t order = data[0];
    for (int round = 0; round < 64 && driver->rxUsed() > 0; ++round, order >>= 1) {
        const size_t before = driver->rxUsed();
        uint16_t code = 0;
        uint32_t payload = 0;
        uint32_t type = 0;
        mtp::_USB_MTP_HEADER h;
        switch ((order & 1) | (round & 2)) {
            case 0:
                (void)driver->MTP_ExecuteCheckResponseCode(&code);
                break;
            case 1:
                (void)driver->MTP_ReadDataHeader(&payload);
                break;
            case 2:
                (void)driver->MTP_ExecuteReadContainerType(&type);
                (void)driver->MTP_ReadUsbHeader(mtp::kContainerResponse, &h);
                break;
            default:
                (void)driver->MTP_ReadResponse();
                break;
        }
        if (driver->numParams() > mtp::kMaxParams) {
            __builtin_trap();
        }
        if (driver->rxUsed() == before && round > 8) {
            break;
        }
    }
    // A header left pending by this input must not leak into the next one.
    mtp::_USB_MTP_HEADER h;
    mtp::ClearQueue(q);
    (void)driver->MTP_ReadUsbHeader(mtp::kContainerResponse, &h);
    (void)driver->MTP_ReadUsbHeader(mtp::kContainerData, &h);
    return 0;
}
