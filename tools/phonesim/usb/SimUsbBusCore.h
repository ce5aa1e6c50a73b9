// The state of phonesim's USB bus, shared by the server object and the devices on it (so that
// a device's send() from a role's own thread never outlives it). One recursive lock guards it
// all: the functions' hooks run under it and may call back into the device.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "phonesim/usb/BusWire.h"
#include "phonesim/usb/SimUsbDevice.h"

namespace phonesim {

class SimUsbBusCore : public std::enable_shared_from_this<SimUsbBusCore> {
public:
    SimUsbBusCore(int listenFd, int wakeFd) : listenFd_(listenFd), wakeFd_(wakeFd) {}
    ~SimUsbBusCore();

    void startThread();
    void stopThread();

    uint16_t addDevice(std::shared_ptr<SimUsbDevice> device);
    bool removeDevice(const std::shared_ptr<SimUsbDevice>& device);
    size_t clientCount() const;

    bool deviceSend(SimUsbDevice& device, uint8_t endpoint, std::vector<uint8_t> bytes);
    bool deviceSendLazy(SimUsbDevice& device, uint8_t endpoint, size_t size, SimUsbPieceFill fill);
    bool deviceHalt(SimUsbDevice& device, uint8_t endpoint);
    bool deviceDiscard(SimUsbDevice& device, uint8_t endpoint);

private:
    struct Client {
        int fd = -1;
        usbbus::WireReader reader;
        std::vector<uint8_t> out;
        size_t outPos = 0;
        bool hello = false;
    };
    // A host's IN transfer waiting for data.
    struct InWait {
        uint64_t client = 0;
        uint32_t tag = 0;
        uint16_t doneType = 0;
        uint32_t wanted = 0;
    };
    // Queued IN bytes: held, or made by `fill` as transfers take them.
    struct Piece {
        std::vector<uint8_t> bytes;
        size_t lazySize = 0;
        SimUsbPieceFill fill;
        size_t size() const { return fill ? lazySize : bytes.size(); }
    };
    struct Endpoint {
        std::deque<Piece> queue;
        size_t headOffset = 0;  // bytes of queue.front() already taken
        std::deque<InWait> waits;
        bool halted = false;
    };
    struct Slot {
        std::shared_ptr<SimUsbDevice> device;
        size_t configIndex = 0;  // into the identity's configurations
        bool configured = true;
        std::map<uint8_t, Endpoint> endpoints;
    };

    void run();
    void wake();
    void acceptClient();
    // Reads what the client sent and handles its frames; false when it is to be closed.
    bool readClient(uint64_t id, Client& c);
    bool handleFrame(uint64_t id, Client& c, const usbbus::WireFrameView& f);
    void handleControl(uint64_t id, Client& c, uint16_t dev, uint32_t tag, const usbbus::ControlRequest& r);
    // `keep` holds the bytes of an OUT transfer's data (see SimUsbFunction::dataOutHeld).
    void handleTransfer(uint64_t id, Client& c, uint16_t type, uint16_t dev, uint32_t tag,
                        const usbbus::TransferRequest& r, const std::shared_ptr<const void>& keep);
    void handleCancel(uint64_t id, uint16_t dev, uint32_t tag);
    void handleReset(uint64_t id, Client& c, uint16_t dev, uint32_t tag);
    bool flushClient(Client& c);
    void closeClient(uint64_t id);

    Slot* slot(uint16_t dev);
    // The endpoint of the active configuration, or null.
    const SimUsbEndpoint* endpointInfo(const Slot& s, uint8_t address) const;
    // The state of `device`'s endpoint `address` while the device is on the bus and its active
    // configuration has the endpoint, or null; its number in `number`. With m_ held.
    Endpoint* deviceEndpoint(SimUsbDevice& device, uint8_t address, uint16_t* number);
    void announceAdded(uint16_t number, const Slot& s);
    void announceRemoved(uint16_t number);
    std::vector<uint8_t> deviceAddedPayload(const Slot& s) const;
    // Ends every waiting transfer of a device with `status` (no device, on removal or reset).
    void failWaits(Slot& s, uint16_t number, int32_t status);
    // Hands queued bytes to waiting IN transfers of one endpoint.
    void match(uint16_t number, Endpoint& ep);
    bool queuePiece(SimUsbDevice& device, uint8_t endpoint, Piece piece);
    void sendTo(uint64_t client, const std::function<void(std::vector<uint8_t>&)>& write);

    mutable std::recursive_mutex m_;
    int listenFd_;
    int wakeFd_;
    std::atomic<bool> running_{false};
    std::thread thread_;
    std::atomic<std::thread::id> busThread_{};  // set by the bus thread itself
    std::map<uint64_t, Client> clients_;
    uint64_t nextClient_ = 1;
    std::map<uint16_t, Slot> devices_;  // by bus number, in order of arrival
    uint16_t nextNumber_ = 1;
};

}  // namespace phonesim
