// What the stream clients need of the connection record: where a phone port can be reached
// (the phone's address and the same port on Wi-Fi; a local forward over USB) and the phone's
// screen size. The connection record of the connectivity module implements it when the
// application is composed; tests give Wi-Fi-style answers on 127.0.0.1.
#pragma once

#include "foundation/ServiceInfo.h"

class StreamConnectionInfo {
public:
    virtual ~StreamConnectionInfo() = default;

    // A TCP connection to the phone's `port`.
    virtual ServiceInfo connectionInfoForPort(int port) = 0;
    // A UDP flow between the phone's `port` and the desktop's `clientPort` (opens the forward over
    // USB; nothing to do on Wi-Fi).
    virtual ServiceInfo bidirectionalUdpListeningInfoForPort(int port, int clientPort) = 0;
    // The mapping calls above wait for the daemon (USB): ask them away from the main thread.
    virtual bool forwardsWaitForDaemon() const { return false; }
    virtual int widthRes() const = 0;
    virtual int heightRes() const = 0;
};
