// The X side of the pointer latency benchmark, apart so that Xlib's macros stay out of the Qt
// code: relative moves injected with XTest, and the minimal forwarder the system is measured
// against (an XInput 2 raw motion read on a thread of its own and sent at once, as one `send` of
// the same bytes, to a connected peer: TCP as over USB, UDP as the pointer datagrams on Wi-Fi).
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

// Injects relative pointer moves through XTest on a connection of its own.
class XTestInjector {
public:
    XTestInjector();
    ~XTestInjector();
    bool ok() const { return display_ != nullptr; }
    void moveBy(int dx, int dy);
    void moveTo(int x, int y);

private:
    void* display_ = nullptr;
};

// XInput 2 raw motion -> one send() of `packet` on `socketFd` per event.
class MinimalForwarder {
public:
    MinimalForwarder(int socketFd, const uint8_t* packet, int length);
    ~MinimalForwarder();
    bool start();
    void stop();

private:
    void run();
    int fd_;
    const uint8_t* packet_;
    int length_;
    void* display_ = nullptr;
    int opcode_ = 0;
    int wake_ = -1;
    std::atomic<bool> running_{false};
    std::thread thread_;
};
