// UsbBus: the system's own small USB layer, in place of the desktop's USB services.
//
// Two backends offer the same operations: libusb-1.0 for real phones, and the simulated bus
// served by phonesim over a Unix-domain socket (chosen when TV_USB_SIMBUS holds its path).
//
// Threads: every notification and every transfer completion is handed to an executor that the
// caller chooses (its run-loop thread, a work loop, an asio dispatcher): arrivals and removals
// to the executor given to start(), completions to the one given to open(). The layer's own
// threads never run caller code and never block on it. An executor must queue the work and
// return; it must not run it inline. A caller whose executor does run completions inline, on the
// layer's own thread, may submit from them: that submission never waits for the bus (the
// simulated bus writes it once the completions of what it read are handed on).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/usb/UsbTypes.h"

namespace usb {

// Runs the given work on the caller's chosen thread, later. Must not block.
using UsbExecutor = std::function<void(std::function<void()>)>;

// The end of one transfer. `buffer` is the buffer that was submitted, handed back so that it
// can be reused: for IN transfers its first `actualLength` bytes are the data received (the
// data stage of a control transfer), for OUT transfers it holds the bytes that were sent.
struct UsbTransferResult {
    int status = kUsbOk;
    size_t actualLength = 0;
    std::vector<uint8_t> buffer;
};
using UsbTransferCallback = std::function<void(UsbTransferResult&&)>;

// Arrival and removal notifications, run on the executor given to UsbBus::start().
class UsbBusDelegate {
public:
    virtual ~UsbBusDelegate() = default;
    virtual void usbDeviceAdded(const UsbDeviceInfo& /*info*/) {}
    // Transfers still pending on the device have completed (or are completing) with kUsbNoDevice.
    virtual void usbDeviceRemoved(const UsbDeviceInfo& /*info*/) {}
};

// One opened device. Shared by the caller and its pending transfers; close() ends it.
// Every function may be called from any thread.
class UsbDeviceHandle {
public:
    UsbDeviceHandle() = default;
    UsbDeviceHandle(const UsbDeviceHandle&) = delete;
    UsbDeviceHandle& operator=(const UsbDeviceHandle&) = delete;
    virtual ~UsbDeviceHandle() = default;

    // The facts of the device as of the last arrival under this handle's device number.
    virtual UsbDeviceInfo info() const = 0;

    virtual int claimInterface(uint8_t number) = 0;
    virtual int releaseInterface(uint8_t number) = 0;

    // Asynchronous transfers. Bulk and interrupt transfers need the endpoint's interface
    // claimed. For IN, buffer.size() is the most bytes wanted; an IN transfer
    // completes on the first short packet, so it may bring fewer. Returns 0 when submitted (the
    // callback then runs exactly once, on the completion executor) or a negative status when
    // not (the callback never runs). `transferId` receives the id that cancel() takes.
    int submitBulk(uint8_t endpoint, std::vector<uint8_t> buffer, UsbTransferCallback callback,
                   uint64_t* transferId = nullptr);
    int submitInterrupt(uint8_t endpoint, std::vector<uint8_t> buffer, UsbTransferCallback callback,
                        uint64_t* transferId = nullptr);
    // `buffer` is the OUT data stage, or for IN requests a buffer of setup.wLength bytes.
    int submitControl(const UsbSetup& setup, std::vector<uint8_t> buffer, UsbTransferCallback callback,
                      uint64_t* transferId = nullptr);

    // The transfer completes with kUsbCancelled unless it had completed already.
    virtual int cancel(uint64_t transferId) = 0;
    // Cancels every pending transfer on one endpoint (aborting the pipe).
    virtual void cancelEndpoint(uint8_t endpoint) = 0;

    // Synchronous forms: they wait for the completion without using the completion executor,
    // so they may be called from it, but they block the calling thread up to `timeoutMs`; on
    // expiry the transfer is cancelled and kUsbTimeout returned.
    int controlTransfer(const UsbSetup& setup, std::vector<uint8_t>& buffer, unsigned timeoutMs,
                        size_t* actualLength = nullptr);
    int bulkTransfer(uint8_t endpoint, std::vector<uint8_t>& buffer, unsigned timeoutMs,
                     size_t* actualLength = nullptr);
    // The raw string descriptor `index` in language `languageId` (at most `maxLength` bytes).
    int getStringDescriptor(uint8_t index, uint16_t languageId, std::vector<uint8_t>& descriptor,
                            unsigned timeoutMs, uint16_t maxLength = 255);
    // The string in the device's first language, as UTF-8.
    int getString(uint8_t index, std::string& text, unsigned timeoutMs);
    // Clears an endpoint's halt (CLEAR_FEATURE(ENDPOINT_HALT)).
    virtual int clearHalt(uint8_t endpoint, unsigned timeoutMs);
    virtual int setConfiguration(uint8_t value, unsigned timeoutMs);
    // A port reset. The device may leave and come back under a new device number: this handle
    // then answers kUsbNoDevice and the caller opens the new arrival.
    virtual int resetPort(unsigned timeoutMs) = 0;

    // Cancels what is pending (each completes with kUsbCancelled) and releases the device.
    // Idempotent; every later call answers kUsbNoDevice.
    virtual void close() = 0;

protected:
    enum class Kind : uint8_t { Control, Bulk, Interrupt };
    struct Request {
        Kind kind = Kind::Bulk;
        uint8_t endpoint = 0;
        UsbSetup setup;
        std::vector<uint8_t> buffer;
        UsbTransferCallback callback;
        // Run the callback on the backend's own thread instead of the executor: only for the
        // synchronous forms above, whose callback just wakes the waiting caller.
        bool direct = false;
    };
    virtual int submit(Request&& request, uint64_t* transferId) = 0;

private:
    int transferSync(Request&& request, std::vector<uint8_t>& buffer, unsigned timeoutMs, size_t* actual);
};

class UsbBus {
public:
    UsbBus() = default;
    UsbBus(const UsbBus&) = delete;
    UsbBus& operator=(const UsbBus&) = delete;
    virtual ~UsbBus() = default;

    // The simulated bus when TV_USB_SIMBUS is set (its value is the socket path), else libusb.
    static std::unique_ptr<UsbBus> createDefault();
    static std::unique_ptr<UsbBus> createSimulated(const std::string& socketPath);
    static std::unique_ptr<UsbBus> createLibusb();

    // Starts watching the bus. When it returns 0, devices() lists the devices present, and
    // every later arrival and removal goes to `delegate` on `executor`; the present devices are
    // not announced again. Negative status on failure.
    virtual int start(UsbBusDelegate* delegate, UsbExecutor executor) = 0;
    // Stops watching. No delegate call runs after stop() returns (one that is running finishes
    // first, unless stop() is called from inside it). Open handles then answer kUsbNoDevice.
    virtual void stop() = 0;

    virtual std::vector<UsbDeviceInfo> devices() const = 0;
    // Opens a present device; its completions run on `completions`. Null and `status` set on failure.
    virtual std::shared_ptr<UsbDeviceHandle> open(uint32_t deviceId, UsbExecutor completions,
                                                  int* status = nullptr) = 0;

    virtual const char* backendName() const = 0;
};

}  // namespace usb
