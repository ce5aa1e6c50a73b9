// The user client's cancellation, its raw transport (containers the client builds itself) and
// the pipe controls.
#include "drivers/mtp/PXMTPUC.h"

#include <endian.h>
#include <algorithm>
#include <cstring>

#include "drivers/mtp/PXMTPLog.h"
#include "drivers/mtp/PXMTPUCArgs.h"

namespace mtp {

using namespace kit;
using namespace ucargs;
using UC = com_torvane_driver_PXMTPUC;

IOReturn UC::IOCancel(uint32_t, ExternalMethodArguments& args) {
    uint16_t code = kResponseUndefined;
    if (m_bFailedBefore) {
        PXLOG_INFO("F ALD");
    }
    const uint64_t type = in(args, 0);
    PXLOG_VERB("TYPE 0x%04x", unsigned(type));
    eMTPAction action;
    switch (type) {
        case 69:
            action = kMTPActionRequest;
            break;
        case 70:
            action = kMTPActionResponse;
            break;
        case 71:
            action = kMTPActionDataIn;
            break;
        default:
            PXLOG_ERRO("YOU CAN'T SEE THIS MESSAGE, IF YOU SEE THIS, PLZ LET DEVELOPER KNOW.");
            return kIOReturnSuccess;
    }
    call_->setCancelling(true);
    const IOReturn st = call_->IOCancelAsync(action, &code);
    out(args, 0, code);
    call_->setCancelling(false);
    call_->endTransaction(this);
    return st;
}

IOReturn UC::cancelV2(uint32_t, ExternalMethodArguments&) {
    uint16_t code = kResponseUndefined;
    call_->setCancelling(true);
    const IOReturn st = call_->CancelV2(call_->lastTransactionID(), &code);
    call_->setCancelling(false);
    call_->endTransaction(this);
    if (st != kIOReturnSuccess) {
        PXLOG_ERRO("-- kRet : 0x%08x", st);
    }
    return st;
}

IOReturn UC::GetPipeMaxPacketSize(uint32_t, ExternalMethodArguments& args) {
    if (isInactive()) {
        return kIOReturnNotAttached;
    }
    out(args, 0, call_->inMaxPacketSize());
    PXLOG_INFO("MaxPacketSize %d", int(call_->inMaxPacketSize()));
    return kIOReturnSuccess;
}

IOReturn UC::rawMethod(uint32_t selector, ExternalMethodArguments& args) {
    auto& d = *call_;
    switch (selector) {
        case 74:
            if (in(args, 0) == 0) {
                out(args, 0, d.MTP_GetNextTransactionId());
            } else if (in(args, 0) == 1) {
                out(args, 0, d.lastTransactionID());
            } else {
                PXLOG_BUGS("Invalid Transac Order %x", unsigned(in(args, 0)));
                return kIOReturnBadArgument;
            }
            return kIOReturnSuccess;
        case 75: {
            auto header = parseHeader(args.structureInput);
            // A command container of 12 to 32 bytes: the header and whole parameters.
            if (!header || header->length < kHeaderSize || header->length > sizeof(_USB_MTP_COMMAND) ||
                (header->length - kHeaderSize) % 4 != 0) {
                PXLOG_ERRO("Command container length %u refused", header ? header->length : 0u);
                return kIOReturnBadArgument;
            }
            _USB_MTP_COMMAND command{};
            command.header = *header;
            std::memcpy(command.params, args.structureInput.data() + kHeaderSize,
                        header->length - kHeaderSize);
            for (auto& p : command.params) {
                p = le32toh(p);
            }
            d.MTP_Clear();
            d.MTP_SetOpCode(header->code, 1);
            const IOReturn st = d.MTP_SendRequest(&command);
            if (st != kIOReturnSuccess) {
                PXLOG_ERRO("SND REQ F %x", st);
            }
            return st;
        }
        case 76: {
            const auto& data = args.structureInput;
            IOReturn st;
            if (data.empty()) {
                PXLOG_INFO("Size 0, So, assume ZLP");
                st = d.WriteZLP();
            } else {
                st = d.Write(data.data(), uint32_t(data.size()));
            }
            if (st != kIOReturnSuccess) {
                PXLOG_ERRO("Send F %x, len %llx", st, (unsigned long long)data.size());
            }
            return st;
        }
        case 77: {
            auto& o = args.structureOutput;
            uint32_t n = 0;
            const IOReturn st = d.Read(o.data(), uint32_t(o.size()), &n);
            out(args, 0, st == kIOReturnSuccess ? n : 0);
            args.structureOutputFilled = st == kIOReturnSuccess ? n : 0;
            if (st != kIOReturnSuccess) {
                PXLOG_ERRO("Read F %x, red %x", st, n);
            }
            return st;
        }
        case 78: {
            uint32_t n = 0;
            std::fill(args.structureOutput.begin(), args.structureOutput.end(), 0);
            const IOReturn st = d.Read(args.structureOutput.data(), 32, &n);
            args.structureOutputFilled = 32;
            if (st != kIOReturnSuccess) {
                PXLOG_ERRO("Read F %x", st);
            }
            return st;
        }
        case 79:
            out(args, 0, d.locationID());
            PXLOG_INFO("Location Id 0x%08x", d.locationID());
            return kIOReturnSuccess;
        default:  // 82
            d.setTransactionDirection(uint32_t(in(args, 0)));
            return kIOReturnSuccess;
    }
}

}  // namespace mtp
