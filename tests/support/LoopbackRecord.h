// A connection record whose forwards all lead to a phone on 127.0.0.1 (in this process or the
// simulated one), on the phone's own port numbers: what the keyboard/mouse tests and benchmarks
// give the channel and its controller. The road (USB or Wi-Fi) is the caller's choice, since the
// channel's set-up differs between them.
#pragma once

#include "mainchannel/MCServices.h"

class LoopbackRecord : public MCConnectionRecord {
public:
    explicit LoopbackRecord(LoomWireConnectionType type = LoomWireConnectionTypeUSB) : type_(type) {}
    LoomWireConnectionType connectionType() const override { return type_; }
    QVariant value(const QString&) const override { return QStringLiteral("127.0.0.1"); }
    void setValue(const QString&, const QVariant&) override {}
    ServiceInfo connectionInfoForPort(int port) override { return {"127.0.0.1", port}; }
    ServiceInfo listeningInfoForPort(int port) override { return {"127.0.0.1", port}; }
    ServiceInfo bidirectionalUdpListeningInfoForPort(int p, int) override { return {"127.0.0.1", p}; }

private:
    LoomWireConnectionType type_;
};
