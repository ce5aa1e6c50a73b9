// phonesim's side of the simulated USB bus: a Unix-domain socket server that presents the
// simulated devices to every host that connects, answers the standard control requests and
// moves bulk and interrupt data between the hosts and the devices' functions.
//
// One bus thread serves every connection with poll(); the functions' hooks run on it. The
// public functions may be called from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "phonesim/usb/SimUsbDevice.h"

namespace phonesim {

class SimUsbBusServer {
public:
    SimUsbBusServer();
    SimUsbBusServer(const SimUsbBusServer&) = delete;
    SimUsbBusServer& operator=(const SimUsbBusServer&) = delete;
    ~SimUsbBusServer();

    // Listens on `socketPath` (an existing socket file there is replaced) and starts the bus
    // thread. False with a message on stderr when it cannot.
    bool start(const std::string& socketPath);
    // Closes every connection and the socket, detaches the devices and joins the thread.
    void stop();

    // Attaches a device and announces it to the connected hosts; returns its bus number
    // (0 when the server is not running or the device is on a bus already).
    uint16_t addDevice(std::shared_ptr<SimUsbDevice> device);
    // Detaches a device: its pending transfers end with "no device", then the hosts hear of
    // its removal. False when it is not on this bus.
    bool removeDevice(const std::shared_ptr<SimUsbDevice>& device);

    // Hosts connected now (for tests that wait for a client to come or go).
    size_t clientCount() const;
    const std::string& socketPath() const { return path_; }

private:
    std::string path_;
    std::shared_ptr<SimUsbBusCore> core_;
};

}  // namespace phonesim
