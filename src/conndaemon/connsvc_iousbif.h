// The daemon's seam to USB: what it needs of the phone's vendor interface (two bulk pipes with
// asynchronous transfers) and of the bus (matching interfaces, arrival and removal events,
// speed, packet sizes, serial number). `ConnsvcUsbHost` is backed by `UsbBus` in production
// (libusb, or the simulated bus under TV_USB_SIMBUS); tests of the transport plug in a twin.
//
// Completions may run on any thread the backend uses, inside the backend's own delivery (the
// thread that reads the bus, or one that submits): they must not block. They may submit: a
// backend takes a submission made inside its delivery without waiting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Transfer status values, as the bus reports them.
enum : int {
    CONNSVC_USB_OK = 0,
    CONNSVC_USB_IO_ERROR = -1,
    CONNSVC_USB_CANCELLED = -3,
    CONNSVC_USB_NO_DEVICE = -4,
    CONNSVC_USB_TIMEOUT = -7,
    CONNSVC_USB_STALL = -9,
    CONNSVC_USB_OTHER = -99,
};

// The opened vendor interface of one phone.
class ConnsvcUsbInterface {
public:
    // A transfer's buffer travels with it and comes back to the completion, so that the bytes
    // are not copied on the way and the caller can use the buffer again.
    using Buffer = std::vector<std::uint8_t>;
    using Completion = std::function<void(int status, std::size_t transferred, Buffer buffer)>;
    virtual ~ConnsvcUsbInterface() = default;
    // Submit one bulk transfer; 0 when submitted (the completion then runs exactly once), else a
    // status and the completion never runs. A write sends all of `data`; a read takes at most
    // buffer.size() bytes, at its start.
    virtual int WritePipeAsync(Buffer data, Completion done) = 0;
    virtual int ReadPipeAsync(Buffer buffer, Completion done) = 0;
    // Cancels what is pending (completions come with an error) and releases the interface.
    virtual void Close() = 0;
};

// One matching interface as the bus describes it.
struct ConnsvcUsbInterfaceInfo {
    std::uint16_t VendorId = 0;
    std::uint16_t ProductId = 0;
    std::uint32_t LocationId = 0;
    std::uint8_t InterfaceNumber = 0;
    std::uint8_t InterfaceClass = 0;
    std::uint8_t InterfaceSubClass = 0;
    std::uint8_t InterfaceProtocol = 0;
    int Speed = 0;  // 1 low, 2 full, 3 high, 4 super, 0 unknown
    int BulkInMaxPacketSize = 0;
    int BulkOutMaxPacketSize = 0;
    std::uint8_t SerialNumberIndex = 0;
};

class ConnsvcUsbHost {
public:
    enum EventType { kArrival = 1, kRemoval = 2 };
    using EventHandler = std::function<void(EventType, const ConnsvcUsbInterfaceInfo&)>;

    virtual ~ConnsvcUsbHost() = default;
    virtual long Start() = 0;
    virtual void Stop() = 0;
    // Every interface present now with the given vendor id.
    virtual std::vector<ConnsvcUsbInterfaceInfo> Interfaces(std::uint16_t vendorId) = 0;
    // Arrival and removal of interfaces of the vendor; the handler must not block.
    virtual void SetEventHandler(std::uint16_t vendorId, EventHandler handler) = 0;
    // A string descriptor (raw bytes, length byte first); 0 or a negative status.
    virtual int GetStringDescriptor(std::uint32_t locationId, std::uint8_t index, std::uint16_t languageId,
                                    std::uint8_t* out, std::size_t size, std::size_t* got) = 0;
    // Opens the interface for bulk transfers on its first bulk OUT and first bulk IN endpoint.
    virtual std::shared_ptr<ConnsvcUsbInterface> Open(std::uint32_t locationId,
                                                      std::uint8_t interfaceNumber) = 0;
};

// The production host over UsbBus.
std::shared_ptr<ConnsvcUsbHost> Connsvc_IOUSBIF_CreateHost();
