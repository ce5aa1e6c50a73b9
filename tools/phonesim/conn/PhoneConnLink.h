// Plugs a `PhoneConnRole` on a simulated USB device: the host's bulk-OUT bytes on the CONN
// interface go into the role, and the role's messages leave on the bulk-IN endpoint, shaped as
// the test asks (cut into small transfers, or several glued into one). A keep-alive thread
// plays the phone-driven keep-alive when it is switched on.
//
// Threads: the bus thread runs dataOut() with the bus locked; commands come from any thread.
// What the role answers to the host's bytes goes onto the bus from the bus thread itself, which
// holds the bus already, so an answer costs no thread switch; output from anywhere else (commands,
// the keep-alive) goes from the link's own thread, so that no thread holds the role's lock while
// it waits for the bus's.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "phonesim/conn/PhoneConnRole.h"
#include "phonesim/usb/SimUsbDevice.h"

namespace phonesim::conn {

class PhoneConnLink final : public SimUsbFunction {
public:
    PhoneConnLink(PhoneConnOptions options, std::function<void(const std::string&)> events);
    ~PhoneConnLink() override;

    // The device the link sends on (set before the device goes on the bus).
    void bind(SimUsbDevice* device);
    void stop();

    void dataOut(SimUsbDevice& device, uint8_t endpoint, std::span<const uint8_t> data) override;
    void detached(SimUsbDevice& device) override;

    // Runs `f` on the role under its lock.
    void withRole(const std::function<void(PhoneConnRole&)>& f);

    // Each bulk-IN transfer carries at most `n` bytes (0: whole messages).
    void setSplit(std::size_t n);
    // While held, messages wait and then leave glued in one transfer.
    void setGlue(bool hold);
    // Phone-driven keep-alive: a KEEPALIVE request every `periodMs` (0 stops it).
    void setKeepAlive(unsigned periodMs);

private:
    void queueOutput(const Bytes& b);
    // Whatever waits in out_ that leaves as one bulk-IN transfer. With outLock_ held.
    Bytes takeTransferLocked();
    void run();

    std::atomic<std::uint64_t> outBytes_{0};

public:
    std::uint64_t outBytes() const { return outBytes_.load(); }

private:
    std::mutex roleLock_;
    PhoneConnRole role_;
    // Set while the bus thread feeds the role (guarded by roleLock_): output then waits for the
    // end of the feed and leaves from the bus thread, in one transfer where a phone would glue it.
    bool feeding_ = false;

    std::mutex outLock_;
    std::condition_variable outWake_;
    std::deque<Bytes> out_;
    Bytes glued_;
    std::size_t split_ = 0;
    bool glue_ = false;
    unsigned keepAliveMs_ = 0;
    bool stopping_ = false;
    // The link's thread has taken a transfer from out_ and not yet handed it to the bus: the bus
    // thread then leaves out_ to it, so that transfers keep their order.
    bool sending_ = false;
    SimUsbDevice* device_ = nullptr;
    std::thread thread_;
};

}  // namespace phonesim::conn
