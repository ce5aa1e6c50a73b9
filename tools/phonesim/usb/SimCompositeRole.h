// The phone's side of the composite driver's vendor requests: it takes the driver version (0xA1)
// and the host identifier (0xA3) on the default pipe, and notes, in order, what it received
// together with the resets and configuration changes it saw, so that a test or a demo can tell
// what the host sent.
//
// compositePhoneUsbIdentity() is a phone with two configurations: the first as every simulated
// phone has it (CONN and MTP), the second with a CDC ACM function added whose vendor attribute
// descriptors ask for the host identifier, and the CONN interface's asking for the driver version.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "phonesim/usb/SimUsbDevice.h"

namespace phonesim {

inline constexpr uint8_t kCompositeAcmControlInterface = 2;
inline constexpr uint8_t kCompositeAcmDataInterface = 3;
inline constexpr uint8_t kCompositeSecondConfigurationValue = 2;

SimUsbIdentity compositePhoneUsbIdentity(unsigned index);

class SimCompositeRole final : public SimUsbFunction {
public:
    // What a vendor request answers (0 takes it; -9 stalls it, as a phone that refuses).
    void setHostIdentifierStatus(int32_t status);

    // Thread-safe. The events so far: "A1 <hex bytes>", "A3 <text>", "config <value>", "reset".
    std::vector<std::string> events() const;

    std::optional<SimControlReply> controlRequest(SimUsbDevice& device, const SimUsbSetup& setup,
                                                  std::span<const uint8_t> data) override;
    void reset(SimUsbDevice& device) override;
    void configurationChanged(SimUsbDevice& device, uint8_t value) override;

private:
    void note(std::string event);

    mutable std::mutex m_;
    std::vector<std::string> events_;
    int32_t hostIdentifierStatus_ = 0;
};

}  // namespace phonesim
