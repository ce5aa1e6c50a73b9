// The property operations the driver runs for its clients: device property descriptors and
// values, object property support, descriptors and values, and property lists got and sent.
// Each is one transaction through the container transport; what the phone sends is parsed from
// the receive ring once it waits there whole, and what is left of a payload after its parse is
// dropped before the response is read, so that the next container starts clean.
#include <cstring>

#include "drivers/mtp/MtpPropList.h"
#include "drivers/mtp/PXMTP.h"
#include "drivers/mtp/PXMTPLog.h"

namespace mtp {

using namespace kit;

IOReturn com_torvane_driver_PXMTP::GetDevicePropDesc(_MTP_DEVICE_PROP_DESC* desc, uint16_t propCode,
                                                     uint16_t* responseCode) {
    PXLOG_VERB("Enter");
    *desc = _MTP_DEVICE_PROP_DESC{};
    return readDataset(kOpGetDevicePropDesc, {propCode}, responseCode, "PARS DEV_PROP_DESC F",
                       [&](ByteSource& payload, uint32_t length) {
                           if (MTP_ParseRawDevicePropDescData(payload, *desc, length) == kMtpResultOK) {
                               return true;
                           }
                           *desc = _MTP_DEVICE_PROP_DESC{};
                           return false;
                       });
}

IOReturn com_torvane_driver_PXMTP::GetObjectPropDesc(_MTP_OBJECT_PROP_DESC* desc, uint16_t propCode,
                                                     uint16_t formatCode, uint16_t* responseCode) {
    PXLOG_VERB("Enter");
    *desc = _MTP_OBJECT_PROP_DESC{};
    return readDataset(kOpGetObjectPropDesc, {propCode, formatCode}, responseCode, "PARS OBJ_PROP_DESC F",
                       [&](ByteSource& payload, uint32_t length) {
                           if (MTP_ParseRawObjectPropDescData(payload, *desc, length) == kMtpResultOK) {
                               return true;
                           }
                           *desc = _MTP_OBJECT_PROP_DESC{};
                           return false;
                       });
}

IOReturn com_torvane_driver_PXMTP::readPropValue(uint16_t code, std::initializer_list<uint32_t> params,
                                                 uint16_t dataType, _MTP_VARIANT* value,
                                                 uint16_t* responseCode, const char* parseFailure) {
    PXLOG_VERB("Enter");
    CPelltrixMTPVariantMangager::MTP_VariantClear(*value);
    return readDataset(code, params, responseCode, parseFailure, [&](ByteSource& payload, uint32_t length) {
        // The data phase carries no type: the value is read as the type the client names.
        DatasetParser p(payload, length);
        if (length != 0 && MTP_ParsePropValue(p, length, dataType, *value) == kMtpResultOK) {
            return true;
        }
        CPelltrixMTPVariantMangager::MTP_VariantClear(*value);
        return false;
    });
}

IOReturn com_torvane_driver_PXMTP::GetDevicePropValue(uint16_t propCode, uint16_t dataType,
                                                      _MTP_VARIANT* value, uint16_t* responseCode) {
    return readPropValue(kOpGetDevicePropValue, {propCode}, dataType, value, responseCode,
                         "PARS DEV_PROP_VAL F");
}

IOReturn com_torvane_driver_PXMTP::GetObjectPropValue(uint32_t handle, uint16_t propCode, uint16_t dataType,
                                                      _MTP_VARIANT* value, uint16_t* responseCode) {
    return readPropValue(kOpGetObjectPropValue, {handle, propCode}, dataType, value, responseCode,
                         "PARS OBJ_PROP_VAL F");
}

IOReturn com_torvane_driver_PXMTP::GetObjectPropsSupported(uint16_t formatCode, std::vector<uint16_t>* codes,
                                                           uint16_t* responseCode) {
    PXLOG_VERB("Enter");
    if (!codes) {
        PXLOG_ERRO("Invalid Arguments");
        PXLOG_VERB(" Exit");
        return kIOReturnBadArgument;
    }
    codes->clear();
    return readDataset(kOpGetObjectPropsSupported, {formatCode}, responseCode, "PARS OBJ_PROP_SUP F",
                       [&](ByteSource& payload, uint32_t length) {
                           DatasetParser p(payload, length);
                           if (length != 0 && p.MTP_ParseNumbersArray(length, *codes) == kMtpResultOK) {
                               return true;
                           }
                           codes->clear();
                           return false;
                       });
}

IOReturn com_torvane_driver_PXMTP::sendDataPhase(std::vector<uint8_t>& container, uint64_t length) {
    if (length < kHeaderSize || length > container.size() || length > 0xFFFFFFFFull) {
        PXLOG_ERRO("Data phase of %llu bytes refused", (unsigned long long)length);
        return kIOReturnBadArgument;
    }
    MTP_SetDataHeader(reinterpret_cast<_USB_MTP_HEADER*>(container.data()), uint32_t(length));
    // Counted down by the write completion, which ends a data phase of whole packets with a
    // zero-length packet.
    RemainedSizeToWrite = int64_t(length);
    PXLOG_VERB("Siz %d", int(length));
    uint64_t at = 0;
    while (at < length) {
        const uint32_t piece = uint32_t(std::min<uint64_t>(length - at, kPoolBufferSize));
        const IOReturn st = MTP_ExecuteSendData(container.data() + at, piece);
        if (st != kIOReturnSuccess) {
            PXLOG_ERRO("SND DT F %x", st);
            return st;
        }
        at += piece;
        if (at < length) {
            PXLOG_VERB("LGR TN BUF_SIZ");
            PXLOG_VERB("Siz %d", int(length - at));
        }
    }
    return kIOReturnSuccess;
}

IOReturn com_torvane_driver_PXMTP::readSendResponse(uint16_t* responseCode) {
    const IOReturn st = MTP_ExecuteReadResponseCode(responseCode);
    if (st != kIOReturnSuccess) {
        PXLOG_ERRO("MTP_ExecuteReadResponseCode F %x", st);
    }
    return st;
}

IOReturn com_torvane_driver_PXMTP::SetDevicePropValue(eMTPAction action, uint16_t propCode,
                                                      std::vector<uint8_t>* container,
                                                      uint64_t containerLength, uint16_t* responseCode) {
    PXLOG_VERB("Enter");
    if (const auto done = requestOrRefuse(action, kMTPActionResponse, kOpSetDevicePropValue, {propCode})) {
        return *done;
    }
    const IOReturn st = sendDataPhase(*container, containerLength);
    return st != kIOReturnSuccess ? st : readSendResponse(responseCode);
}

IOReturn com_torvane_driver_PXMTP::SetObjectPropValue(eMTPAction action, uint32_t handle, uint16_t propCode,
                                                      std::vector<uint8_t>* container,
                                                      uint64_t containerLength, uint16_t* responseCode) {
    PXLOG_VERB("Enter");
    if (const auto done =
            requestOrRefuse(action, kMTPActionResponse, kOpSetObjectPropValue, {handle, propCode})) {
        return *done;
    }
    if (containerWaits()) {
        return kIOReturnInvalid;
    }
    const IOReturn st = sendDataPhase(*container, containerLength);
    return st != kIOReturnSuccess ? st : readSendResponse(responseCode);
}

IOReturn com_torvane_driver_PXMTP::GetObjectPropList(uint32_t handle, uint16_t formatCode, uint16_t propCode,
                                                     uint32_t groupCode, uint32_t depth,
                                                     std::vector<uint8_t>* list, uint32_t* count,
                                                     uint16_t* responseCode) {
    PXLOG_VERB("Enter");
    if (!list || !count) {
        PXLOG_ERRO("Invalid Arguments");
        PXLOG_VERB(" Exit");
        return kIOReturnBadArgument;
    }
    list->clear();
    *count = 0;
    const uint32_t wantedProperty = propCode == 0xFFFF ? 0xFFFFFFFFu : propCode;
    uint32_t payload = 0;
    bool answered = false;
    IOReturn st =
        readDatasetPhase(kOpGetObjectPropList, {handle, formatCode, wantedProperty, groupCode, depth},
                         &payload, &answered, responseCode);
    if (st != kIOReturnSuccess || answered) {
        return st;
    }
    RingSource ring(fRxQueue);
    DatasetParser p(ring, payload);
    uint32_t declared = 0;
    bool parsed = payload >= 4 && p.parse(declared) == kMtpResultOK;
    if (parsed) {
        list->resize(payload - 4);
        if (!list->empty() && !p.takeBytes(list->data(), uint32_t(list->size()))) {
            list->clear();
            PXLOG_BUGS("NO ENOUGH DT IN Q");
            return kIOReturnUnderrun;
        }
        // Every element the phone counts must lie whole in the bytes that came.
        parsed = propListExtent(*list, declared).has_value();
    }
    if (!parsed) {
        list->clear();
    } else {
        *count = declared;
    }
    return finishDataset(payload, p.consumed(), parsed, "PARS OBJ_PROP_LIST F", responseCode);
}

IOReturn com_torvane_driver_PXMTP::GetObjectPropListElementSize(std::span<const uint8_t> list, uint32_t index,
                                                                uint32_t* handle, uint16_t* propCode,
                                                                uint64_t* valueSize) {
    const auto e = findPropListElement(list, index);
    if (!e) {
        PXLOG_ERRO("No element %u in a list of %zu bytes", index, list.size());
        return kIOReturnBadArgument;
    }
    *handle = e->handle;
    *propCode = e->propCode;
    *valueSize = e->valueSize;
    return kIOReturnSuccess;
}

IOReturn com_torvane_driver_PXMTP::GetObjectPropListElement(std::span<const uint8_t> list, uint32_t index,
                                                            uint32_t* handle, uint16_t* propCode,
                                                            std::span<uint8_t> value) {
    const auto e = findPropListElement(list, index);
    if (!e) {
        PXLOG_ERRO("No element %u in a list of %zu bytes", index, list.size());
        return kIOReturnBadArgument;
    }
    *handle = e->handle;
    *propCode = e->propCode;
    if (e->valueSize != value.size()) {
        return kIOReturnNotAligned;
    }
    if (!value.empty()) {
        std::memcpy(value.data(), list.data() + e->valueOffset, value.size());
    }
    return kIOReturnSuccess;
}

IOReturn com_torvane_driver_PXMTP::sendPropList(std::span<const uint8_t> list, uint32_t count,
                                                uint16_t* responseCode) {
    if (containerWaits()) {
        return kIOReturnInvalid;
    }
    const uint64_t length = 16 + uint64_t(list.size());
    if (length > 0xFFFFFFFFull) {
        PXLOG_ERRO("ALOC F");
        return kIOReturnNoMemory;
    }
    std::vector<uint8_t> container(length, 0);
    std::memcpy(container.data() + kHeaderSize, &count, 4);
    if (!list.empty()) {
        std::memcpy(container.data() + 16, list.data(), list.size());
    }
    IOReturn st = sendDataPhase(container, length);
    if (st != kIOReturnSuccess) {
        PXLOG_ERRO("MTP_ExecuteSendData F %x", st);
        return st;
    }
    return readSendResponse(responseCode);
}

IOReturn com_torvane_driver_PXMTP::SetObjectPropList(eMTPAction action, std::span<const uint8_t> list,
                                                     uint32_t count, uint32_t* failedIndex,
                                                     uint16_t* responseCode) {
    PXLOG_VERB("Enter");
    if (action == kMTPActionRequest) {
        IOReturn st = requestStep(kOpSetObjectPropList, {});
        if (st == kIOReturnSuccess && containerWaits()) {
            st = kIOReturnInvalid;
        }
        return st;
    }
    if (action != kMTPActionResponse) {
        return wrongAction(action);
    }
    const IOReturn st = sendPropList(list, count, responseCode);
    if (st == kIOReturnSuccess && failedIndex) {
        *failedIndex = fNumParams > 0 ? fParams[0] : 0;
    }
    return st;
}

IOReturn com_torvane_driver_PXMTP::SendObjectPropList(eMTPAction action, std::span<const uint8_t> data,
                                                      uint32_t count, uint32_t* results,
                                                      uint16_t* responseCode) {
    PXLOG_VERB("Enter");
    if (action == kMTPActionRequest) {
        if (data.size() < kSendPropListParamsSize) {
            PXLOG_ERRO("Invalid Arguments");
            return kIOReturnBadArgument;
        }
        uint32_t storage = 0, parent = 0, sizeHigh = 0, sizeLow = 0;
        uint16_t format = 0;
        std::memcpy(&storage, data.data() + 0, 4);
        std::memcpy(&parent, data.data() + 4, 4);
        std::memcpy(&format, data.data() + 8, 2);
        std::memcpy(&sizeHigh, data.data() + 10, 4);
        std::memcpy(&sizeLow, data.data() + 14, 4);
        IOReturn st = requestStep(kOpSendObjectPropList, {storage, parent, format, sizeHigh, sizeLow});
        if (st == kIOReturnSuccess && containerWaits()) {
            st = kIOReturnInvalid;
        }
        return st;
    }
    if (action != kMTPActionResponse) {
        return wrongAction(action);
    }
    const IOReturn st = sendPropList(data, count, responseCode);
    if (st != kIOReturnSuccess) {
        return st;
    }
    if (fNumParams > 2) {
        if (results) {
            results[0] = fParams[0];
            results[1] = fParams[1];
            results[2] = fParams[2];
            results[3] = fNumParams == 4 ? fParams[3] : 0;
        }
        return kIOReturnSuccess;
    }
    if (*responseCode != kResponseOK) {
        return kIOReturnSuccess;  // refused: the response code says why, and no object follows
    }
    // A phone that accepted the list must say where the object goes and its handle; without
    // them the object that follows could not be sent.
    PXLOG_ERRO("I/O OK. BUT FEW(%d/3) PARAM", int(fNumParams));
    return kIOReturnNotFound;
}

}  // namespace mtp
