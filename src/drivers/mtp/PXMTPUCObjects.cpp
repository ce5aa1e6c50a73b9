// The user client's object methods: counts, handles and references, ObjectInfo got and sent,
// deleting, and objects got and sent in pieces.
#include "drivers/mtp/PXMTPUC.h"

#include <algorithm>
#include <cstring>

#include "drivers/mtp/PXMTPLog.h"
#include "drivers/mtp/PXMTPUCArgs.h"

namespace mtp {

using namespace kit;
using namespace ucargs;
using UC = com_torvane_driver_PXMTPUC;

namespace {

// ObjectInfo fields by number: the fixed ones' bytes in the call, or the string.
struct ObjectField {
    void* fixed = nullptr;
    uint32_t width = 0;
    MtpString* string = nullptr;
};
ObjectField objectField(_MTP_OBJECT_INFO_EX& o, uint64_t n) {
    switch (n) {
        case 0:
            return {&o.StorageID, 4};
        case 1:
            return {&o.ObjectFormat, 2};
        case 2:
            return {&o.ProtectionStatus, 2};
        case 3:
            return {&o.ObjectCompressedSize, 8};
        case 4:
            return {&o.ThumbFormat, 2};
        case 5:
            return {&o.ThumbCompressedSize, 4};
        case 6:
            return {&o.ThumbPixWidth, 4};
        case 7:
            return {&o.ThumbPixHeight, 4};
        case 8:
            return {&o.ImagePixWidth, 4};
        case 9:
            return {&o.ImagePixHeight, 4};
        case 10:
            return {&o.ImageBitDepth, 4};
        case 11:
            return {&o.ParentObject, 4};
        case 12:
            return {&o.AssociationType, 2};
        case 13:
            return {&o.AssociationDesc, 4};
        case 14:
            return {&o.SequenceNumber, 4};
        case 15:
            return {nullptr, 0, &o.FileName};
        case 16:
            return {nullptr, 0, &o.CaptureDate};
        case 17:
            return {nullptr, 0, &o.ModificationDate};
        case 18:
            return {nullptr, 0, &o.m_bstrKeywords};
        default:
            return {};
    }
}

}  // namespace

IOReturn UC::getNumObjects(uint32_t selector, ExternalMethodArguments& args) {
    if (!phaseOf(selector, args)) {
        return kIOReturnSuccess;
    }
    uint16_t code = kResponseUndefined;
    uint32_t n = 0;
    const IOReturn st =
        call_->GetNumObjects(uint32_t(in(args, 1)), uint32_t(in(args, 2)), uint32_t(in(args, 3)), &n, &code);
    out(args, 0, code);
    out(args, 1, n);
    return st;
}

IOReturn UC::getObjectHandles(uint32_t selector, ExternalMethodArguments& args) {
    if (!phaseOf(selector, args)) {
        return kIOReturnSuccess;
    }
    if (selector == 19) {
        releaseElements();
        const IOReturn st = responsePhase(args, [&](uint16_t* code) {
            return call_->GetObjectHandles(uint32_t(in(args, 1)), uint16_t(in(args, 2)),
                                           uint32_t(in(args, 3)), &m_pElement, code);
        });
        m_ElementsSize = uint32_t(4 * m_pElement.size());
        return st;
    }
    if (selector == 20) {
        out(args, 0, m_pElement.size());
        out(args, 1, uint64_t(m_ElementsSize) + kInlineStructureLimit);
        setStructureOutputCheck(21, uint64_t(m_ElementsSize) + kInlineStructureLimit);
        return kIOReturnSuccess;
    }
    // The handle array always crosses as a descriptor: its output is the array plus 4,096 bytes.
    IOReturn st = kIOReturnSuccess;
    if (!args.hasOutputDescriptor) {
        PXLOG_BUGS("structureOutputDescriptor is NULL");
        st = kIOReturnBadArgument;
    } else {
        fill(args, m_pElement.data(), m_ElementsSize);
        args.structureOutputFilled = m_ElementsSize;
        out(args, 0, m_pElement.size());
        out(args, 1, 4);
        out(args, 2, 0);
    }
    releaseElements();
    return st;
}

IOReturn UC::getObjectReferences(uint32_t selector, ExternalMethodArguments& args) {
    if (!phaseOf(selector, args)) {
        return kIOReturnSuccess;
    }
    if (selector == 58) {
        releaseElements();
        const IOReturn st = responsePhase(args, [&](uint16_t* code) {
            return call_->GetObjectReferences(uint32_t(in(args, 1)), &m_pElement, code);
        });
        m_ElementsSize = uint32_t(4 * m_pElement.size());
        return st;
    }
    if (selector == 59) {
        return heldArraySize(args, 60);
    }
    return deliverHeldArray(args, m_pElement.data(), m_pElement.size(), 4);
}

IOReturn UC::setObjectReferences(uint32_t selector, ExternalMethodArguments& args) {
    if (!phaseOf(selector, args)) {
        return kIOReturnSuccess;
    }
    uint16_t code = kResponseUndefined;
    if (selector == 55) {
        const IOReturn st =
            call_->SetObjectReferences(kMTPActionRequest, uint32_t(in(args, 1)), nullptr, 0, &code);
        out(args, 0, code);
        return st;
    }
    if (selector == 56) {
        setStructureInputCheck(57, in(args, 1));
        return kIOReturnSuccess;
    }
    // The count must be what the bytes sent hold: the container carries no byte the client did
    // not send.
    const uint64_t count = in(args, 1);
    if (count * 4 != args.structureInput.size()) {
        PXLOG_ERRO("%llu references declared with %zu bytes", (unsigned long long)count,
                   args.structureInput.size());
        return kIOReturnBadArgument;
    }
    std::vector<uint8_t> container(16 + args.structureInput.size(), 0);
    const uint32_t n = uint32_t(count);
    std::memcpy(container.data() + 12, &n, 4);
    if (!args.structureInput.empty()) {
        std::memcpy(container.data() + 16, args.structureInput.data(), args.structureInput.size());
    }
    const IOReturn st = call_->SetObjectReferences(kMTPActionDataOut, 0, container.data(),
                                                   uint32_t(4 + args.structureInput.size()), &code);
    out(args, 0, code);
    updateFailed(code);
    return st;
}

IOReturn UC::getObjectInfo(uint32_t selector, ExternalMethodArguments& args) {
    if (!phaseOf(selector, args)) {
        return kIOReturnSuccess;
    }
    if (selector == 22) {
        m_ObjectInfo = {};
        out(args, 1, 0);
        out(args, 2, 0);
        return responsePhase(args, [&](uint16_t* code) {
            return call_->GetObjectInfo(uint32_t(in(args, 1)), &m_ObjectInfo, uint32_t(in(args, 2)), code);
        });
    }
    return descriptorField(selector, args, 24, deliveredField(objectField(m_ObjectInfo, in(args, 1))));
}

IOReturn UC::deleteObject(uint32_t selector, ExternalMethodArguments& args) {
    if (!phaseOf(selector, args)) {
        return kIOReturnSuccess;
    }
    m_ObjectInfo = {};
    return responsePhase(args, [&](uint16_t* code) {
        return call_->DeleteObject(uint32_t(in(args, 1)), uint32_t(in(args, 2)) & 0xFFFF, code);
    });
}

IOReturn UC::sendObjectInfo(uint32_t selector, ExternalMethodArguments& args) {
    if (!phaseOf(selector, args)) {
        return kIOReturnSuccess;
    }
    uint16_t code = kResponseUndefined;
    if (selector == 29) {
        m_ObjectInfo = {};
        m_SendStorage = uint32_t(in(args, 1));
        m_SendParent = uint32_t(in(args, 2));
        return call_->SendObjectInfo(kMTPActionRequest, m_SendStorage, m_SendParent, nullptr, nullptr, &code);
    }
    const ObjectField f = objectField(m_ObjectInfo, in(args, 1));
    if (selector == 30) {
        uint64_t size = in(args, 2);
        if (f.string) {
            // A string's count byte holds at most 255 units, its NUL included.
            if (size > 2 * kMaxStringUnits || size % 2) {
                PXLOG_ERRO("String field of %llu bytes refused", (unsigned long long)size);
                return kIOReturnBadArgument;
            }
            f.string->assign(size / 2, 0);
        } else if (!f.fixed) {
            PXLOG_ERRO("WRONG FIELD ENUM VALUE %d", int(in(args, 1)));
            size = 0;
        } else if (size != f.width) {
            code = kResponseInvalidParameter;
        }
        out(args, 0, code);
        setStructureInputCheck(31, size);
        return kIOReturnSuccess;
    }
    const auto& input = args.structureInput;
    if (f.string) {
        const size_t n = std::min(input.size(), 2 * f.string->size());
        if (n) {
            std::memcpy(f.string->data(), input.data(), n);
        }
    } else if (f.fixed) {
        if (!input.empty()) {
            std::memcpy(f.fixed, input.data(), std::min<size_t>(input.size(), f.width));
        }
    } else {
        PXLOG_ERRO("WRONG FIELD ENUM VALUE %d", int(in(args, 1)));
    }
    uint32_t handle = m_SendParent;
    IOReturn st = kIOReturnSuccess;
    if (in(args, 2) == 1) {
        st = call_->SendObjectInfo(kMTPActionResponse, m_SendStorage, m_SendParent, &m_ObjectInfo, &handle,
                                   &code);
        updateFailed(code);
    }
    out(args, 0, code);
    out(args, 1, handle);
    return st;
}

IOReturn UC::getObject(uint32_t selector, ExternalMethodArguments& args) {
    if (!phaseOf(selector, args)) {
        return kIOReturnSuccess;
    }
    uint16_t code = kResponseUndefined;
    switch (selector) {
        case 41: {
            m_bPieceFailed = false;
            uint32_t length = 0;
            const IOReturn st =
                call_->GetObject(kMTPActionRequest, uint32_t(in(args, 1)), nullptr, &length, &code);
            out(args, 0, length);
            out(args, 1, code);
            // Answered at once: the transaction is over, and another client may go on.
            if (st == kIOReturnSuccess && code != kResponseUndefined) {
                call_->endTransaction(this);
            }
            return st;
        }
        case 42:
            setStructureOutputCheck(43, in(args, 1));
            return kIOReturnSuccess;
        case 43: {
            auto& o = args.structureOutput;
            uint32_t length = uint32_t(o.size());
            PXLOG_VERB("UB SIZ %d", int(length));
            // A descriptor's piece goes from the receive ring to the client as it lies there,
            // where the caller can send it so.
            const RingTake take = [&](std::span<const uint8_t> first, std::span<const uint8_t> second) {
                out(args, 0, first.size() + second.size());
                args.takeStructureOutput(first, second);
            };
            const IOReturn st = args.hasOutputDescriptor
                                    ? call_->GetMassObject(kMTPActionDataIn, o.data(), &length,
                                                           args.takeStructureOutput ? &take : nullptr)
                                    : call_->GetObject(kMTPActionDataIn, 0, o.data(), &length, &code);
            out(args, 0, length);
            args.structureOutputFilled = length;
            notePiece(st);
            return st;
        }
        case 44: {
            const IOReturn st = call_->GetObject(kMTPActionResponse, 0, nullptr, nullptr, &code);
            out(args, 0, code);
            updateFailed(code);
            return st;
        }
        default:  // 80
            return call_->SetObjectSizeToRead(in(args, 1));
    }
}

IOReturn UC::sendObject(uint32_t selector, ExternalMethodArguments& args) {
    if (!phaseOf(selector, args)) {
        return kIOReturnSuccess;
    }
    uint16_t code = kResponseUndefined;
    switch (selector) {
        case 45: {
            m_bPieceFailed = false;
            const IOReturn st = call_->SendObject(kMTPActionRequest, nullptr, 0, 0, 0, &code);
            out(args, 0, kHeaderSize);
            out(args, 1, code);
            return st;
        }
        case 46:
            setStructureInputCheck(47, in(args, 1));
            return kIOReturnSuccess;
        case 47: {
            PXLOG_VERB("nTotSize %llu, bHeader %d", (unsigned long long)in(args, 2), int(in(args, 3)));
            // A descriptor's piece that came in a buffer of its own goes to the pipe in that
            // buffer, the header written into it: it was copied once, on its way in. Any other
            // piece is the client's: the header goes into a copy of it, and a piece without the
            // header is only read on its way to the pipe.
            const bool header = in(args, 3) != 0;
            std::vector<uint8_t>* own = args.structureInputBuffer;
            if (own &&
                (own->data() != args.structureInput.data() || own->size() != args.structureInput.size())) {
                own = nullptr;
            }
            if (header && !own) {
                m_Piece.assign(args.structureInput.begin(), args.structureInput.end());
            }
            uint8_t* piece = own      ? own->data()
                             : header ? m_Piece.data()
                                      : const_cast<uint8_t*>(args.structureInput.data());
            const IOReturn st =
                call_->SendObject(kMTPActionDataOut, piece, uint32_t(args.structureInput.size()), in(args, 2),
                                  uint32_t(in(args, 3)), &code, own);
            PXLOG_VERB("kRet 0x%x, RespCode 0x%04x", st, code);
            out(args, 0, code);
            notePiece(st);
            return st;
        }
        default: {  // 48
            const IOReturn st = call_->SendObject(kMTPActionResponse, nullptr, 0, 0, 0, &code);
            out(args, 0, code);
            updateFailed(code);
            return st;
        }
    }
}

}  // namespace mtp
