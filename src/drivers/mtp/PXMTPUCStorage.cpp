// The user client's session, DeviceInfo and storage methods.
#include "drivers/mtp/PXMTPUC.h"

#include "drivers/mtp/PXMTPLog.h"
#include "drivers/mtp/PXMTPUCArgs.h"

namespace mtp {

using namespace kit;
using namespace ucargs;
using UC = com_torvane_driver_PXMTPUC;

namespace {

struct StorageField {
    const void* fixed = nullptr;
    uint32_t width = 0;
    const MtpString* string = nullptr;
};
StorageField storageField(const _MTP_STORAGE_INFO_EX& s, uint64_t n) {
    switch (n) {
        case 0:
            return {&s.StorageType, 2};
        case 1:
            return {&s.FilesystemType, 2};
        case 2:
            return {&s.AccessCapability, 2};
        case 3:
            return {&s.MaxCapacity, 8};
        case 4:
            return {&s.FreeSpaceInBytes, 8};
        case 5:
            return {&s.FreeSpaceInObjects, 4};
        case 6:
            return {nullptr, 0, &s.StorageDescription};
        case 7:
            return {nullptr, 0, &s.VolumeIdentifier};
        default:
            return {};
    }
}

}  // namespace

IOReturn UC::sessionMethod(uint32_t selector, ExternalMethodArguments& args) {
    uint16_t code = kResponseUndefined;
    const IOReturn st =
        selector == 2 ? call_->openSession(uint32_t(in(args, 0)), &code) : call_->closeSession(&code);
    out(args, 0, code);
    return st;
}

IOReturn UC::getDeviceInfo(uint32_t, ExternalMethodArguments& args) {
    const uint64_t phase = in(args, 0);
    IOReturn st = kIOReturnSuccess;
    if (phase == 4) {
        PXLOG_VERB("kMTPGetDeviceInfoPrepare");
        uint16_t code = kResponseUndefined;
        st = call_->GetDeviceInfo(&code);
        out(args, 0, code);
    } else if (phase == 5) {
        PXLOG_VERB("kMTPGetDeviceInfoSize");
        out(args, 0, GetDeviceInfoField(call_->deviceInfo(), uint32_t(in(args, 1)), nullptr, 0, nullptr));
    } else if (phase == 6) {
        PXLOG_VERB("kMTPGetDeviceInfoData");
        DeviceInfoFieldRecord rec;
        auto& o = args.structureOutput;
        const uint64_t size = GetDeviceInfoField(call_->deviceInfo(), uint32_t(in(args, 1)),
                                                 o.empty() ? nullptr : o.data(), uint32_t(o.size()), &rec);
        if (size == kNoField || (o.empty() && size != 0)) {
            PXLOG_ERRO("GetDeviceInfoField F");
            st = kIOReturnInvalid;
        } else {
            args.structureOutputFilled = uint32_t(size);
            out(args, 0, rec.count);
            out(args, 1, rec.elementSize);
            out(args, 2, rec.stringLength);
        }
    } else {
        PXLOG_BUGS("WRONG METHOD_ACTION %d", int(phase));
        st = kIOReturnInvalid;
    }
    PXLOG_VERB("kRet %x", st);
    return st;
}

IOReturn UC::getStorageIDs(uint32_t selector, ExternalMethodArguments& args) {
    if (!phaseOf(selector, args)) {
        return kIOReturnSuccess;
    }
    if (selector == 13) {
        releaseElements();
        const IOReturn st =
            responsePhase(args, [&](uint16_t* code) { return call_->GetStorageIDs(&m_pElement, code); });
        m_ElementsSize = uint32_t(4 * m_pElement.size());
        return st;
    }
    if (selector == 14) {
        return heldArraySize(args, 15);
    }
    return deliverHeldArray(args, m_pElement.data(), m_pElement.size(), 4);
}

IOReturn UC::getStorageInfo(uint32_t selector, ExternalMethodArguments& args) {
    if (!phaseOf(selector, args)) {
        return kIOReturnSuccess;
    }
    if (selector == 16) {
        m_StorageID = uint32_t(in(args, 1));
        m_StorageInfo = {};
        return responsePhase(
            args, [&](uint16_t* code) { return call_->GetStorageInfo(m_StorageID, &m_StorageInfo, code); });
    }
    return descriptorField(selector, args, 18, deliveredField(storageField(m_StorageInfo, in(args, 1))));
}

}  // namespace mtp
