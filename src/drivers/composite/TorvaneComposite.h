// `TorvaneComposite`: the driver of the phone's whole USB device. It chooses the configuration
// (index 1 when the phone has two or more, else 0), sends the phone the driver version (vendor
// request 0xA1) and the host identifier (0xA3) when the phone's vendor attribute descriptors ask
// for them, selects the configuration, and selects it again after a port reset. It answers the
// interface drivers' queries and keeps the modem properties; on Linux nothing consumes those, so
// they are functions of the driver with their tests.
//
// Its provider is a `CompositeDevice`: the opened device with its descriptor sets.
//
// Threads: start(), stop(), message() and the queries run on the caller's thread (the driver
// host's worker); setProperties() runs its work inside the driver's command gate.
#pragma once

#include <sys/types.h>

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "drivers/composite/CompositeDescriptors.h"
#include "drivers/composite/HostIdentifier.h"
#include "drivers/kit/Service.h"
#include "drivers/kit/WorkLoop.h"
#include "platform/usb/UsbBus.h"

namespace composite {

using kit::IOReturn;

inline constexpr uint8_t kRequestDriverVersion = 0xA1;
inline constexpr uint8_t kRequestHostIdentifier = 0xA3;
inline constexpr uint8_t kRequestAnchor = 0x7E;
inline constexpr uint32_t kVendorRequestTimeoutMs = 1000;
inline constexpr uint32_t kReselectTimeoutMs = 5000;
// Four little-endian u16: 1, 4, 49, 1011.
inline constexpr std::array<uint8_t, 8> kDriverVersionBlock = {0x01, 0x00, 0x04, 0x00,
                                                               0x31, 0x00, 0xF3, 0x03};

inline constexpr uint32_t kIOUSBMessagePortHasBeenReset = 0xE000400A;

// A modem property dictionary, and what setProperties() is given (a dictionary or a plain value).
using ModemProperties = std::map<std::string, kit::PropertyValue>;
using PropertyObject = std::variant<kit::PropertyValue, ModemProperties>;

// The phone's device as the composite driver's provider.
class CompositeDevice : public kit::Service {
public:
    CompositeDevice(std::shared_ptr<usb::UsbDeviceHandle> handle, const usb::UsbDeviceInfo& info);

    const usb::UsbDeviceInfo& info() const { return info_; }
    uint8_t GetNumConfigurations() const { return info_.descriptor.bNumConfigurations; }
    uint16_t GetVendorID() const { return info_.descriptor.idVendor; }
    uint16_t GetProductID() const { return info_.descriptor.idProduct; }
    uint8_t GetSerialNumberStringIndex() const { return info_.descriptor.iSerialNumber; }

    // The full descriptor set of configuration `index`, read from the device once; empty when it
    // cannot be read.
    const std::vector<uint8_t>& GetFullConfigurationDescriptor(uint8_t index);
    IOReturn DeviceRequest(const usb::UsbSetup& setup, std::vector<uint8_t>& data, uint32_t timeoutMs);
    // Selects configuration `value` through the USB layer (libusb asks the kernel); done at once
    // when it is the active one already, so that nothing held on the device is disturbed.
    IOReturn SetConfiguration(uint8_t value);
    // The string in language `languageId` as text.
    IOReturn GetStringDescriptor(uint8_t index, std::string& text, uint16_t languageId);

    // Dictionaries set as properties of the device (the modem properties).
    void setDictionaryProperty(const std::string& name, const ModemProperties& value);
    std::optional<ModemProperties> dictionaryProperty(const std::string& name) const;

    using kit::Service::messageClients;

private:
    std::shared_ptr<usb::UsbDeviceHandle> handle_;
    usb::UsbDeviceInfo info_;
    std::map<uint8_t, std::vector<uint8_t>> sets_;
    mutable std::mutex m_;  // dictionaries_
    std::map<std::string, ModemProperties> dictionaries_;
};

class TorvaneComposite : public kit::Service {
public:
    // `loop` carries the driver's command gate and outlives the driver.
    TorvaneComposite(kit::WorkLoop& loop, HostIdentifierStore hostIdentifier);
    ~TorvaneComposite() override;

    bool start(kit::Service* provider) override;
    void stop(kit::Service* provider) override;
    IOReturn message(uint32_t type, kit::Service* provider, void* argument) override;

    // Modem properties: only root (`callerUid` 0) may set them; the status is the outcome's.
    IOReturn setProperties(const PropertyObject& properties, uid_t callerUid);

    // ---- The operations the interface drivers call
    IOReturn setPropertiesWL(const PropertyObject& properties);
    kit::CommandGate* getCommandGate() const { return commandGate_.get(); }
    CompositeDevice* getCDCDevice() const { return cdcDevice_; }
    IOReturn reInitDevice();
    bool confirmDriver(uint8_t interfaceClass, uint8_t interfaceSubClass, uint8_t dataInterfaceNumber);
    virtual bool confirmDriver(uint8_t interfaceSubClass, uint8_t dataInterfaceNumber);
    virtual bool confirmControl(uint8_t interfaceSubClass, uint8_t interfaceNumber);
    virtual bool checkIADClass(uint8_t interfaceNumber);

    // ---- The steps, public for their tests
    bool initDevice(uint8_t configurationCount);
    IOReturn sendVendorAttributeCommand(const std::vector<uint8_t>& configuration);
    IOReturn setVendorReq(uint8_t request, uint16_t value, uint16_t length, const uint8_t* data);
    IOReturn sendDriverVersion();
    IOReturn sendHostUniqueID();
    bool checkACM(uint8_t interfaceNumber, uint8_t dataInterfaceNumber);
    bool checkECM(uint8_t interfaceNumber, uint8_t dataInterfaceNumber);
    bool checkWMC(uint8_t, uint8_t) { return false; }
    bool checkDMM(uint8_t, uint8_t) { return false; }

    uint8_t configValue() const { return configValue_; }
    size_t configIndex() const { return configIndex_; }
    uint8_t dataInterface() const { return dataInterface_; }
    std::array<uint8_t, 6> macAddress() const;
    // After a port reset the phone is told nothing again: the driver only selects the
    // configuration it chose before (the driver host starts it this way on the phone's return).
    void setResumedConfiguration(uint8_t value) { resumedValue_ = value; }

private:
    const std::vector<uint8_t>& chosenSet();

    kit::WorkLoop& loop_;
    HostIdentifierStore hostIdentifier_;
    bool terminated_ = false;
    bool stopping_ = false;
    uint8_t configValue_ = 0;
    size_t configIndex_ = 0;
    std::unique_ptr<kit::CommandGate> commandGate_;
    CompositeDevice* cdcDevice_ = nullptr;
    uint8_t configAttributes_ = 0;
    mutable std::mutex macM_;
    std::array<uint8_t, 6> macAddress_{};
    uint8_t dataInterface_ = kNoInterface;
    std::optional<uint8_t> resumedValue_;
    std::shared_ptr<kit::Service> self_;  // the reference start() takes and stop() gives back
};

}  // namespace composite
