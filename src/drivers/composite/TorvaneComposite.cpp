#include "drivers/composite/TorvaneComposite.h"

#include <chrono>
#include <thread>

#include "drivers/composite/CompositeLog.h"
#include "platform/usb/UsbIds.h"

namespace composite {

namespace {

constexpr uint32_t kDescriptorTimeoutMs = 5000;
// wTotalLength is 16 bits: no set is longer.
constexpr size_t kMaxSetLength = 0xFFFF;
// A start message's two numbers, printed as zeros.
constexpr unsigned kStartTag = 0;

// The phone accepts the settle time after its vendor commands before it is configured.
constexpr auto kSettleBeforeSelection = std::chrono::milliseconds(500);

IOReturn ioFromUsb(int status) {
    return kit::ioReturnFromUsb(status);
}

}  // namespace

// ---- CompositeDevice

CompositeDevice::CompositeDevice(std::shared_ptr<usb::UsbDeviceHandle> handle, const usb::UsbDeviceInfo& info)
    : kit::Service("CompositeDevice"), handle_(std::move(handle)), info_(info) {}

const std::vector<uint8_t>& CompositeDevice::GetFullConfigurationDescriptor(uint8_t index) {
    auto it = sets_.find(index);
    if (it != sets_.end()) {
        return it->second;
    }
    std::vector<uint8_t>& set = sets_[index];
    usb::UsbSetup setup;
    setup.bmRequestType = 0x80;
    setup.bRequest = usb::kRequestGetDescriptor;
    setup.wValue = uint16_t((usb::kDescriptorConfiguration << 8) | index);
    setup.wLength = uint16_t(kConfigurationHeadLength);
    std::vector<uint8_t> head(kConfigurationHeadLength);
    size_t got = 0;
    if (!handle_ || handle_->controlTransfer(setup, head, kDescriptorTimeoutMs, &got) != usb::kUsbOk ||
        got < kConfigurationHeadLength) {
        return set;
    }
    const size_t total = std::min<size_t>(size_t(head[2] | (head[3] << 8)), kMaxSetLength);
    if (total < kConfigurationHeadLength) {
        return set;
    }
    setup.wLength = uint16_t(total);
    std::vector<uint8_t> full(total);
    if (handle_->controlTransfer(setup, full, kDescriptorTimeoutMs, &got) != usb::kUsbOk) {
        return set;
    }
    full.resize(std::min(got, total));
    set = std::move(full);
    return set;
}

IOReturn CompositeDevice::DeviceRequest(const usb::UsbSetup& setup, std::vector<uint8_t>& data,
                                        uint32_t timeoutMs) {
    if (!handle_) {
        return kit::kIOReturnNoDevice;
    }
    return ioFromUsb(handle_->controlTransfer(setup, data, timeoutMs));
}

IOReturn CompositeDevice::SetConfiguration(uint8_t value) {
    if (!handle_) {
        return kit::kIOReturnNoDevice;
    }
    if (handle_->info().configuration.value == value) {
        return kit::kIOReturnSuccess;
    }
    const int st = handle_->setConfiguration(value, kReselectTimeoutMs);
    // A device may answer a new configuration by leaving and coming back in it (the simulated bus
    // does, before its answer): the request was taken. A device that really left is let go of
    // when its removal arrives.
    return ioFromUsb(st == usb::kUsbNoDevice ? usb::kUsbOk : st);
}

IOReturn CompositeDevice::GetStringDescriptor(uint8_t index, std::string& text, uint16_t languageId) {
    if (!handle_) {
        return kit::kIOReturnNoDevice;
    }
    std::vector<uint8_t> raw;
    const int st = handle_->getStringDescriptor(index, languageId, raw, kDescriptorTimeoutMs);
    if (st != usb::kUsbOk) {
        return ioFromUsb(st);
    }
    auto parsed = usb::parseStringDescriptor(raw);
    if (!parsed) {
        return kit::kIOReturnError;
    }
    text = *parsed;
    return kit::kIOReturnSuccess;
}

void CompositeDevice::setDictionaryProperty(const std::string& name, const ModemProperties& value) {
    std::lock_guard held(m_);
    dictionaries_[name] = value;
}

std::optional<ModemProperties> CompositeDevice::dictionaryProperty(const std::string& name) const {
    std::lock_guard held(m_);
    auto it = dictionaries_.find(name);
    if (it == dictionaries_.end()) {
        return std::nullopt;
    }
    return it->second;
}

// ---- TorvaneComposite: life cycle

TorvaneComposite::TorvaneComposite(kit::WorkLoop& loop, HostIdentifierStore hostIdentifier)
    : kit::Service("TorvaneComposite"), loop_(loop), hostIdentifier_(std::move(hostIdentifier)) {}

TorvaneComposite::~TorvaneComposite() {
    if (commandGate_) {
        commandGate_->disable();
    }
}

bool TorvaneComposite::start(kit::Service* provider) {
    terminated_ = false;
    stopping_ = false;
    commandGate_.reset();
    if (!kit::Service::start(provider)) {
        compositeLog("%8x %8x pxroot: start - super failed\n", kStartTag, kStartTag);
        return false;
    }
    cdcDevice_ = dynamic_cast<CompositeDevice*>(provider);
    if (!cdcDevice_) {
        compositeLog("%8x %8x pxroot: start - provider invalid\n", kStartTag, kStartTag);
        return false;
    }
    auto fail = [&](const char* what) {
        compositeLog("%8x %8x pxroot: start - %s\n", kStartTag, kStartTag, what);
        if (cdcDevice_ && cdcDevice_->isOpen(this)) {
            cdcDevice_->close(this);
        }
        terminate();
        return false;
    };
    commandGate_ = std::make_unique<kit::CommandGate>(loop_);
    const uint8_t count = cdcDevice_->GetNumConfigurations();
    if (count == 0) {
        return fail("no configurations");
    }
    if (!cdcDevice_->open(this)) {
        return fail("unable to open device");
    }
    const bool ok = initDevice(count);
    if (!ok) {
        return fail("initDevice failed");
    }
    self_ = shared_from_this();
    return true;
}

void TorvaneComposite::stop(kit::Service* provider) {
    stopping_ = true;
    if (cdcDevice_) {
        if (cdcDevice_->isOpen(this)) {
            cdcDevice_->close(this);
        }
        cdcDevice_ = nullptr;
    }
    kit::Service::stop(provider);
    self_.reset();
}

IOReturn TorvaneComposite::message(uint32_t type, kit::Service*, void*) {
    switch (type) {
        case kit::kIOMessageServiceIsTerminated:
            terminated_ = true;
            if (cdcDevice_) {
                if (cdcDevice_->isOpen(this)) {
                    cdcDevice_->close(this);
                }
            }
            return kit::kIOReturnSuccess;
        case kIOUSBMessagePortHasBeenReset:
            (void)reInitDevice();
            return kit::kIOReturnUnsupported;
        default:
            return kit::kIOReturnUnsupported;
    }
}

// ---- Configuration

bool TorvaneComposite::initDevice(uint8_t configurationCount) {
    std::vector<std::vector<uint8_t>> sets;
    for (uint8_t i = 0; i < configurationCount; ++i) {
        const std::vector<uint8_t>& set = cdcDevice_->GetFullConfigurationDescriptor(i);
        if (set.empty()) {
            compositeLog("%s() no descriptor for configuration %u\n", __func__, unsigned(i));
            return false;
        }
        sets.push_back(set);
    }
    auto choice = chooseConfiguration(sets, cdcDevice_->GetVendorID(), cdcDevice_->GetProductID());
    if (!choice) {
        compositeLog("%s() no usable configuration\n", __func__);
        return false;
    }
    configIndex_ = choice->index;
    configValue_ = choice->value;
    configAttributes_ = choice->attributes;
    dataInterface_ = choice->dataInterface;
    // After a port reset the phone is told nothing again; the configuration is selected again.
    if (!resumedValue_) {
        (void)sendVendorAttributeCommand(sets[configIndex_]);
    }
    registerService();
    if (cdcDevice_->info().configuration.value != configValue_) {
        std::this_thread::sleep_for(kSettleBeforeSelection);
    }
    const IOReturn st = cdcDevice_->SetConfiguration(configValue_);
    if (st != kit::kIOReturnSuccess) {
        compositeLog("%s() SetConfiguration(%u) failed %x\n", __func__, unsigned(configValue_), st);
    }
    return st == kit::kIOReturnSuccess;
}

IOReturn TorvaneComposite::reInitDevice() {
    if (!cdcDevice_) {
        return kit::kIOReturnNoDevice;
    }
    return cdcDevice_->SetConfiguration(configValue_);
}

const std::vector<uint8_t>& TorvaneComposite::chosenSet() {
    static const std::vector<uint8_t> none;
    return cdcDevice_ ? cdcDevice_->GetFullConfigurationDescriptor(uint8_t(configIndex_)) : none;
}

// ---- Vendor requests

IOReturn TorvaneComposite::sendVendorAttributeCommand(const std::vector<uint8_t>& configuration) {
    if (configuration.empty()) {
        compositeLog("%s() confDesc is NULL\n", __func__);
        return kit::kIOReturnBadArgument;
    }
    IOReturn result = kit::kIOReturnSuccess;
    for (VendorCommand c : vendorCommandsFor(configuration)) {
        if (c == VendorCommand::HostIdentifier) {
            result = sendHostUniqueID();
            if (result == kit::kIOReturnSuccess) {
                compositeLog("%s() Send Host Unique ID Success\n", __func__);
            }
        } else {
            compositeLog("%s() find DAU_TYPE_SUPPORT_VENCMD\n", __func__);
            result = sendDriverVersion();
            if (result == kit::kIOReturnSuccess) {
                compositeLog("%s() Send Version Success\n", __func__);
            }
        }
    }
    return result;
}

IOReturn TorvaneComposite::setVendorReq(uint8_t request, uint16_t value, uint16_t length,
                                        const uint8_t* data) {
    if (!data) {
        compositeLog("%s() pData is NULL\n", __func__);
        return kit::kIOReturnBadArgument;
    }
    if (!cdcDevice_) {
        return kit::kIOReturnNoDevice;
    }
    usb::UsbSetup setup;
    setup.bmRequestType = 0x40;
    setup.bRequest = request;
    setup.wValue = value;
    setup.wIndex = 0;
    setup.wLength = length;
    std::vector<uint8_t> bytes(data, data + length);
    const IOReturn st = cdcDevice_->DeviceRequest(setup, bytes, kVendorRequestTimeoutMs);
    if (st != kit::kIOReturnSuccess) {
        compositeLog("%s() - error %x issueing DeviceRequest\n", __func__, st);
    }
    return st;
}

IOReturn TorvaneComposite::sendDriverVersion() {
    const IOReturn st = setVendorReq(kRequestDriverVersion, 0, uint16_t(kDriverVersionBlock.size()),
                                     kDriverVersionBlock.data());
    if (st != kit::kIOReturnSuccess) {
        compositeLog("%s() SetVendorReq F %x\n", __func__, st);
    }
    return st;
}

IOReturn TorvaneComposite::sendHostUniqueID() {
    if (!cdcDevice_) {
        return kit::kIOReturnNoDevice;
    }
    // The host identifier belongs to the phones alone.
    if (cdcDevice_->GetVendorID() != CONN_USB_VENDOR_ID || !isConnUsbProductId(cdcDevice_->GetProductID())) {
        compositeLog("%s() %04x:%04x is not a phone: no host identifier\n", __func__,
                     cdcDevice_->GetVendorID(), cdcDevice_->GetProductID());
        return kit::kIOReturnNotPrivileged;
    }
    // The phone receives the identifier before it is stored, and a new one is stored only once the
    // phone took it; a stored value that is not well formed is replaced, never sent.
    std::optional<std::string> stored = hostIdentifier_.load();
    const bool fresh = !stored;
    const std::string id = fresh ? HostIdentifierStore::generate() : *stored;
    if (fresh) {
        compositeLog("%s() Create New HostUUId\n", __func__);
    }
    const IOReturn st = setVendorReq(kRequestHostIdentifier, 0, uint16_t(id.size()),
                                     reinterpret_cast<const uint8_t*>(id.data()));
    if (st != kit::kIOReturnSuccess) {
        compositeLog("%s() SetVendorReq F %x\n", __func__, st);
        return st;
    }
    if (fresh) {
        std::string error;
        if (!hostIdentifier_.store(id, &error)) {
            compositeLog("%s() cannot store %s: %s\n", __func__, hostIdentifier_.filePath().c_str(),
                         error.c_str());
            return kit::kIOReturnError;
        }
    }
    return kit::kIOReturnSuccess;
}

// ---- Queries

bool TorvaneComposite::checkACM(uint8_t interfaceNumber, uint8_t dataInterfaceNumber) {
    return acmDataInterface(chosenSet(), interfaceNumber, dataInterface_) == dataInterfaceNumber;
}

bool TorvaneComposite::checkECM(uint8_t interfaceNumber, uint8_t dataInterfaceNumber) {
    const EcmAnswer answer = ecmDataInterface(chosenSet(), interfaceNumber);
    if (answer.macStringIndex && cdcDevice_) {
        const uint8_t index =
            *answer.macStringIndex ? *answer.macStringIndex : cdcDevice_->GetSerialNumberStringIndex();
        std::string text;
        if (cdcDevice_->GetStringDescriptor(index, text, 0x0409) == kit::kIOReturnSuccess) {
            if (auto mac = parseMacAddress(text)) {
                std::lock_guard held(macM_);
                macAddress_ = *mac;
            }
        }
    }
    return answer.dataInterface != kNoInterface && answer.dataInterface == dataInterfaceNumber;
}

bool TorvaneComposite::confirmDriver(uint8_t interfaceClass, uint8_t interfaceSubClass,
                                     uint8_t dataInterfaceNumber) {
    for (const InterfaceDescriptor& i : interfacesOf(chosenSet())) {
        if (i.interfaceClass != interfaceClass || i.interfaceSubClass != interfaceSubClass) {
            continue;
        }
        bool yes = false;
        if (interfaceSubClass == 6 || interfaceSubClass == 13) {
            yes = checkECM(i.number, dataInterfaceNumber);
        } else if (interfaceSubClass == 1 || interfaceSubClass == 2) {
            yes = checkACM(i.number, dataInterfaceNumber);
        }
        if (yes) {
            return true;
        }
    }
    return false;
}

bool TorvaneComposite::confirmDriver(uint8_t interfaceSubClass, uint8_t dataInterfaceNumber) {
    return confirmDriver(kClassCdc, interfaceSubClass, dataInterfaceNumber);
}

bool TorvaneComposite::confirmControl(uint8_t interfaceSubClass, uint8_t interfaceNumber) {
    for (const InterfaceDescriptor& i : interfacesOf(chosenSet())) {
        if (i.interfaceClass == kClassCdc && i.interfaceSubClass == interfaceSubClass &&
            i.number == interfaceNumber) {
            return true;
        }
    }
    return false;
}

bool TorvaneComposite::checkIADClass(uint8_t interfaceNumber) {
    const std::vector<uint8_t>& set = chosenSet();
    if (set.empty()) {
        compositeLog("GetFullConfigurationDescriptor Failed!!!\n");
        return false;
    }
    return composite::checkIADClass(set, interfaceNumber);
}

std::array<uint8_t, 6> TorvaneComposite::macAddress() const {
    std::lock_guard held(macM_);
    return macAddress_;
}

// ---- Modem properties

IOReturn TorvaneComposite::setProperties(const PropertyObject& properties, uid_t callerUid) {
    if (callerUid != 0) {
        compositeLog("[pxroot::setProperties] refused: caller %u is not root\n", unsigned(callerUid));
        return kit::kIOReturnNotPrivileged;
    }
    compositeLog("[pxroot::setProperties] >>>\n");
    if (!commandGate_) {
        return kit::kIOReturnError;
    }
    const IOReturn st = commandGate_->runAction([&] { return setPropertiesWL(properties); });
    compositeLog("[pxroot::setProperties] <<<\n");
    return st;
}

IOReturn TorvaneComposite::setPropertiesWL(const PropertyObject& properties) {
    // The status says what happened: stored, or nothing this driver knows (the first drivers
    // answered success whatever happened).
    IOReturn result = kit::kIOReturnSuccess;
    const ModemProperties* dict = std::get_if<ModemProperties>(&properties);
    if (dict && cdcDevice_) {
        struct Kind {
            const char* key;
            const char* property;
            const char* line;
        };
        static constexpr Kind kKinds[] = {
            {"WWAN_TYPE", "WWANDynamicProperties", "[setPropertiesWL] setting kWWAN_DynamicDictonary\n"},
            {"ModemSW", "WWANHardwareProperties", "[setPropertiesWL] setting kWWAN_HardwareDictionary\n"},
            {"AccessPointName", "DeviceModemOverrides", "[setPropertiesWL] setting DeviceModemOverrides\n"},
            {"LCPMTU", "DevicePPPOverrides", "[setPropertiesWL] setting DevicePPPOverrides\n"},
            {"UniqueIdentifier", "DeviceModemOverrides", "[setPropertiesWL] setting DeviceModemOverrides\n"},
        };
        const Kind* kind = nullptr;
        for (const Kind& k : kKinds) {
            if (dict->count(k.key)) {
                kind = &k;
                break;
            }
        }
        bool initializing = false;
        if (kind) {
            cdcDevice_->setDictionaryProperty(kind->property, *dict);
            compositeLog("%s", kind->line);
        } else {
            for (const auto& [key, value] : *dict) {
                compositeLog("[setPropertiesWL] key: %s \n", key.c_str());
                if (key == "Initializing") {
                    cdcDevice_->setProperty("Initializing", value);
                    initializing = true;
                    break;
                }
            }
            if (!initializing) {
                result = kit::kIOReturnUnsupported;
            }
        }
        if (!initializing) {
            cdcDevice_->messageClients(kit::kIOMessageServicePropertyChange);
            compositeLog(
                "[setPropertiesWL] set kWWAN_HardwareDictionary [%x] pNub mesaging Clients with  "
                "kIOMessageServicePropertyChange \n",
                kind ? 1u : 0u);
        }
    } else {
        result = dict ? kit::kIOReturnNoDevice : kit::kIOReturnBadArgument;
    }
    messageClients(kit::kIOMessageServicePropertyChange);
    if (cdcDevice_) {
        cdcDevice_->messageClients(kit::kIOMessageServicePropertyChange);
    }
    return result;
}

}  // namespace composite
