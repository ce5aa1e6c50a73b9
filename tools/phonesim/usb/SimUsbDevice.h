// A simulated USB device on phonesim's bus: its descriptors, strings and place on the bus, and
// the functions (phone roles: CONN, MTP, composite vendor requests, a test echo) plugged on it.
//
// The bus answers the standard requests itself (descriptors, configuration, endpoint halt) and
// queues IN data per endpoint; a function sees the OUT data, the class and vendor control
// requests, resets and configuration changes, and queues IN data with send().
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace phonesim {

class SimUsbDevice;
class SimUsbBusCore;

// Makes the bytes of an IN piece as the host takes them: writes bytes [offset, offset + n) of
// the piece at `to`, which is the frame that carries them to the host (a file read straight
// into it). Runs on the bus thread with the bus locked: it must not call back into the bus.
using SimUsbPieceFill = std::function<void(uint64_t offset, uint8_t* to, size_t n)>;

struct SimUsbEndpoint {
    uint8_t address = 0;     // bit 7 set: IN
    uint8_t attributes = 2;  // transfer type in bits 0-1: 2 bulk, 3 interrupt
    uint16_t maxPacketSize = 512;
    uint8_t interval = 0;
};

struct SimUsbInterface {
    uint8_t number = 0;
    uint8_t interfaceClass = 0;
    uint8_t interfaceSubClass = 0;
    uint8_t interfaceProtocol = 0;
    std::string name;  // becomes a string descriptor when not empty
    std::vector<SimUsbEndpoint> endpoints;
    // Whole descriptors served before this interface's descriptor (an interface association)
    // and right after it, before its endpoints (class-specific descriptors).
    std::vector<uint8_t> leadingDescriptors;
    std::vector<uint8_t> classDescriptors;
};

struct SimUsbConfiguration {
    uint8_t value = 1;
    uint8_t attributes = 0x80;
    uint8_t maxPower = 250;  // in 2 mA units
    std::vector<SimUsbInterface> interfaces;
};

struct SimUsbIdentity {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t bcdDevice = 0x0100;
    uint16_t bcdUsb = 0x0200;
    uint8_t deviceClass = 0;
    uint8_t deviceSubClass = 0;
    uint8_t deviceProtocol = 0;
    uint8_t maxPacketSize0 = 64;
    std::string manufacturer;
    std::string product;
    std::string serialNumber;
    uint32_t locationId = 0;
    uint8_t speed = 3;  // 1 low, 2 full, 3 high, 4 super
    uint8_t busNumber = 1;
    uint8_t portNumber = 1;
    std::vector<SimUsbConfiguration> configurations;  // the first is active when attached
};

struct SimUsbSetup {
    uint8_t requestType = 0;
    uint8_t request = 0;
    uint16_t value = 0;
    uint16_t index = 0;
    uint16_t length = 0;
};

struct SimControlReply {
    int32_t status = 0;         // 0, or a bus status such as -9 (stall)
    std::vector<uint8_t> data;  // IN data stage (cut to wLength by the bus)
};

// A phone role plugged on a device. Every hook runs on the bus thread with the bus locked: it
// may call the device's functions but must not block.
class SimUsbFunction {
public:
    virtual ~SimUsbFunction() = default;
    virtual void attached(SimUsbDevice& /*device*/) {}
    virtual void detached(SimUsbDevice& /*device*/) {}
    // The host wrote `data` to an OUT endpoint (bulk or interrupt): one call per transfer. As on
    // the real link no zero-length packet follows a transfer whose length is a multiple of the
    // packet size, so a role that reads a stream must not take the end of such a call as the end
    // of a message; a zero-length transfer arrives as an empty `data`.
    virtual void dataOut(SimUsbDevice& /*device*/, uint8_t /*endpoint*/, std::span<const uint8_t> /*data*/) {}
    // The same, with what keeps `data`'s bytes as they are after the call: a role that stores
    // them later (on a thread of its own) holds `keep` instead of copying them. The bus calls
    // this one; by default it is dataOut().
    virtual void dataOutHeld(SimUsbDevice& device, uint8_t endpoint, std::span<const uint8_t> data,
                             const std::shared_ptr<const void>& /*keep*/) {
        dataOut(device, endpoint, data);
    }
    // A class or vendor request; nullopt when this function does not handle it (the bus then
    // stalls it unless another function answers).
    virtual std::optional<SimControlReply> controlRequest(SimUsbDevice& /*device*/,
                                                          const SimUsbSetup& /*setup*/,
                                                          std::span<const uint8_t> /*data*/) {
        return std::nullopt;
    }
    // A port reset; the IN queues are already empty.
    virtual void reset(SimUsbDevice& /*device*/) {}
    virtual void configurationChanged(SimUsbDevice& /*device*/, uint8_t /*value*/) {}
};

class SimUsbDevice {
public:
    explicit SimUsbDevice(SimUsbIdentity identity);
    SimUsbDevice(const SimUsbDevice&) = delete;
    SimUsbDevice& operator=(const SimUsbDevice&) = delete;

    // Before the device is added to a bus.
    void addFunction(std::shared_ptr<SimUsbFunction> function);
    // Whether a port reset makes the device leave and come back under a new number (default yes).
    void setReenumerateOnReset(bool yes) { reenumerate_ = yes; }

    const SimUsbIdentity& identity() const { return identity_; }
    // The device's number on the bus; 0 while it is not on one.
    uint16_t number() const { return number_.load(); }

    // Thread-safe. Queues bytes for an IN endpoint; the host's next IN transfer there takes them
    // (at most what it asked for; the rest waits for the next one). False when not on a bus.
    bool send(uint8_t endpoint, std::vector<uint8_t> bytes);
    // Thread-safe. Queues a piece of `size` bytes as send() does, made by `fill` only when a
    // transfer takes them (a large piece is then never held whole in memory).
    bool sendLazy(uint8_t endpoint, size_t size, SimUsbPieceFill fill);
    // Thread-safe. Halts an endpoint: its transfers end with a stall until the host clears it.
    bool halt(uint8_t endpoint);
    // Thread-safe. Drops the bytes queued for an IN endpoint that no transfer has taken yet (what
    // a device does with the rest of a transfer it was told to cancel).
    bool discard(uint8_t endpoint);

    // Descriptor bytes as the bus serves them.
    std::vector<uint8_t> deviceDescriptor() const;
    // The full configuration descriptor set of configuration `index` (empty when none).
    std::vector<uint8_t> configurationSet(size_t index) const;
    // String descriptor `index` (0: the language table); nullopt when there is none.
    std::optional<std::vector<uint8_t>> stringDescriptor(uint8_t index) const;

private:
    friend class SimUsbBusCore;
    const std::vector<std::shared_ptr<SimUsbFunction>>& functions() const { return functions_; }
    void link(const std::shared_ptr<SimUsbBusCore>& core, uint16_t number);
    void unlink();
    uint8_t interfaceStringIndex(size_t configuration, size_t interface) const;

    SimUsbIdentity identity_;
    std::vector<std::shared_ptr<SimUsbFunction>> functions_;
    std::vector<std::string> strings_;  // index 1.. : manufacturer, product, serial, interface names
    bool reenumerate_ = true;
    std::atomic<uint16_t> number_{0};
    mutable std::mutex linkM_;
    std::weak_ptr<SimUsbBusCore> core_;
};

// A function that writes back to `inEndpoint` whatever the host writes to `outEndpoint`.
class SimUsbEchoFunction final : public SimUsbFunction {
public:
    SimUsbEchoFunction(uint8_t outEndpoint, uint8_t inEndpoint) : out_(outEndpoint), in_(inEndpoint) {}
    void dataOut(SimUsbDevice& device, uint8_t endpoint, std::span<const uint8_t> data) override {
        if (endpoint == out_) {
            device.send(in_, std::vector<uint8_t>(data.begin(), data.end()));
        }
    }

private:
    uint8_t out_;
    uint8_t in_;
};

}  // namespace phonesim
