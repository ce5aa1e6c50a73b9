// The EventShare channel of a session whose tunnel to the phone's EventShare port could not be
// opened yet.
//
// Over USB the daemon's tunnel to the phone's EventShare port listens at that same port number
// on 127.0.0.1. While another program holds that number the tunnel cannot be opened, and a
// channel made then would have nowhere to connect for the rest of the session: the picture
// shows, the pointer does nothing. `EventShareAwaitingTunnel` stands in for the channel until
// the tunnel opens: it asks the connection record again, with growing pauses, away from the
// main thread (ForwardWaiter, as every channel's forward is asked for), then runs the real
// channel as its child and passes the input on to it. A channel whose connect request is
// refused at once is made again the same way.
//
// Threads: main thread, except the record's answer, which is asked for on the forwards' workers
// and posted back.
#pragma once

#include <functional>
#include <memory>

#include "foundation/ForwardWaiter.h"
#include "foundation/MTOperator.h"
#include "foundation/ServiceInfo.h"
#include "screenshare/PTLInputChannels.h"

class StreamConnectionInfo;
class EventShareRelay;

class EventShareAwaitingTunnel : public MTOperator {
public:
    using ChannelMaker = std::function<PTLEventShareChannel(const QString&, int)>;

    explicit EventShareAwaitingTunnel(std::shared_ptr<StreamConnectionInfo> record,
                                      ChannelMaker make = makeEventShareChannel);
    ~EventShareAwaitingTunnel() override;
    QString className() const override { return QStringLiteral("EventShareAwaitingTunnel"); }
    // What the session sends its input to: the running channel's sender, or nothing meanwhile.
    std::shared_ptr<PTLEventShareInput> sender() const;

    // A port the record answered with that a channel can connect to.
    static bool usable(const ServiceInfo& where) { return ForwardWaiter::usable(where); }
    // The session's EventShare channel at `where`: the real channel when the port is usable, the
    // waiter otherwise (or the real channel when there is no record to ask again).
    static PTLEventShareChannel channelFor(const std::shared_ptr<StreamConnectionInfo>& record,
                                           const ServiceInfo& where,
                                           const ChannelMaker& make = makeEventShareChannel);

    void childOperatorDidStopWithError(MTOperator* child, const OptionalError& error) override;

    // Pauses between two requests, in milliseconds: the first, and the longest.
    void setRetryDelays(int firstMs, int longestMs);

protected:
    void exeStart() override;
    void exeStop() override;

private:
    void wait();
    void answered(const ServiceInfo& where);

    std::shared_ptr<StreamConnectionInfo> record_;
    ChannelMaker make_;
    std::shared_ptr<EventShareRelay> relay_;
    PTLEventShareChannel channel_;
    ServiceInfo where_;
    ForwardWaiter* forward_;  // child
};
