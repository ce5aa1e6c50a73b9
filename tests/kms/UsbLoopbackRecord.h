// A connection record over USB whose forwards all lead to the simulated phone on 127.0.0.1, on
// the phone's own port numbers: what the keyboard/mouse tests give the controller.
#pragma once

#include "mainchannel/MCServices.h"

class UsbLoopbackRecord : public MCConnectionRecord {
public:
    LoomWireConnectionType connectionType() const override { return LoomWireConnectionTypeUSB; }
    QVariant value(const QString&) const override { return QStringLiteral("127.0.0.1"); }
    void setValue(const QString&, const QVariant&) override {}
    ServiceInfo connectionInfoForPort(int port) override { return {"127.0.0.1", port}; }
    ServiceInfo listeningInfoForPort(int port) override { return {"127.0.0.1", port}; }
    ServiceInfo bidirectionalUdpListeningInfoForPort(int p, int) override { return {"127.0.0.1", p}; }
};
