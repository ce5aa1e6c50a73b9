#include "screenshare/EventShareAwaitingTunnel.h"

#include <algorithm>

#include "foundation/StreamConnectionInfo.h"
#include "foundation/VynDeskLogger.h"
#include "screenshare/PTLController.h"

namespace {
constexpr int kPhonePort = PTLController::kEventSharePhonePort;
}  // namespace

// Passes the session's input on to the channel that runs now, if any (dropped otherwise, as
// the channel drops what it cannot send).
class EventShareRelay : public PTLEventShareInput {
public:
    std::shared_ptr<PTLEventShareInput> to;
    void sendMouseDownInXY(int x, int y) override { pass(&PTLEventShareInput::sendMouseDownInXY, x, y); }
    void sendMouseUpInXY(int x, int y) override { pass(&PTLEventShareInput::sendMouseUpInXY, x, y); }
    void sendMouseMoveInXY(int x, int y) override { pass(&PTLEventShareInput::sendMouseMoveInXY, x, y); }
    void sendMouseWheelEventTypeXY(int t, int x, int y) override {
        pass(&PTLEventShareInput::sendMouseWheelEventTypeXY, t, x, y);
    }
    void sendHomeButtonDown() override { pass(&PTLEventShareInput::sendHomeButtonDown); }
    void sendHomeButtonUp() override { pass(&PTLEventShareInput::sendHomeButtonUp); }
    void sendBackButtonDown() override { pass(&PTLEventShareInput::sendBackButtonDown); }
    void sendBackButtonUp() override { pass(&PTLEventShareInput::sendBackButtonUp); }
    void sendMenuButtonDown() override { pass(&PTLEventShareInput::sendMenuButtonDown); }
    void sendMenuButtonUp() override { pass(&PTLEventShareInput::sendMenuButtonUp); }
    void sendSingleMouseDownZoomInXY(int x, int y) override {
        pass(&PTLEventShareInput::sendSingleMouseDownZoomInXY, x, y);
    }
    void sendDoubleMouseDownZoomInX0Y0X1Y1(int a, int b, int c, int d) override {
        pass(&PTLEventShareInput::sendDoubleMouseDownZoomInX0Y0X1Y1, a, b, c, d);
    }
    void sendDoubleMouseMoveZoomInX0Y0X1Y1(int a, int b, int c, int d) override {
        pass(&PTLEventShareInput::sendDoubleMouseMoveZoomInX0Y0X1Y1, a, b, c, d);
    }
    void sendDoubleMouseUpZoomInX0Y0X1Y1(int a, int b, int c, int d) override {
        pass(&PTLEventShareInput::sendDoubleMouseUpZoomInX0Y0X1Y1, a, b, c, d);
    }
    void sendSingleMouseUpZoomInXY(int x, int y) override {
        pass(&PTLEventShareInput::sendSingleMouseUpZoomInXY, x, y);
    }
    void sendMouseWheelZoomEventTypeXY(int t, int x, int y) override {
        pass(&PTLEventShareInput::sendMouseWheelZoomEventTypeXY, t, x, y);
    }

private:
    template <class... A>
    void pass(void (PTLEventShareInput::*f)(A...), A... a) {
        if (to) {
            (to.get()->*f)(a...);
        }
    }
};

EventShareAwaitingTunnel::EventShareAwaitingTunnel(std::shared_ptr<StreamConnectionInfo> record,
                                                   ChannelMaker make)
    : record_(std::move(record)),
      make_(std::move(make)),
      relay_(std::make_shared<EventShareRelay>()),
      forward_(new ForwardWaiter(
          kPhonePort, [record = record_] { return record->connectionInfoForPort(kPhonePort); }, true, this)) {
}

EventShareAwaitingTunnel::~EventShareAwaitingTunnel() = default;

std::shared_ptr<PTLEventShareInput> EventShareAwaitingTunnel::sender() const {
    return relay_;
}

PTLEventShareChannel EventShareAwaitingTunnel::channelFor(const std::shared_ptr<StreamConnectionInfo>& record,
                                                          const ServiceInfo& where,
                                                          const ChannelMaker& make) {
    if (usable(where) || !record) {
        return make(where.ipAddress, where.port);
    }
    auto waiting = MTOperator::create<EventShareAwaitingTunnel>(record, make);
    return PTLEventShareChannel{waiting, waiting->sender()};
}

void EventShareAwaitingTunnel::setRetryDelays(int firstMs, int longestMs) {
    forward_->setRetryDelays(firstMs, longestMs);
}

void EventShareAwaitingTunnel::childOperatorDidStopWithError(MTOperator* child, const OptionalError& error) {
    const bool ours = channel_.op && child == channel_.op.get();
    if (ours) {
        channel_ = {};
        relay_->to = nullptr;
    }
    MTOperator::childOperatorDidStopWithError(child, error);
    if (ours && state() == SettingUp) {
        VYN_LOG("EventShare: the connection to %s was refused", qPrintable(where_.ipAddress));
        wait();
    }
}

void EventShareAwaitingTunnel::exeStart() {
    wait();
}

void EventShareAwaitingTunnel::exeStop() {
    forward_->stop();
    relay_->to = nullptr;
    if (auto op = std::move(channel_.op)) {
        op->stop();
    }
    channel_ = {};
    MTOperator::exeStop();
}

void EventShareAwaitingTunnel::wait() {
    VYN_LOG("EventShare: no tunnel to phone port %d yet; asking again", kPhonePort);
    forward_->start([this](const ServiceInfo& where) { answered(where); });
}

void EventShareAwaitingTunnel::answered(const ServiceInfo& where) {
    if (state() != SettingUp) {
        return;
    }
    where_ = where;
    VYN_LOG("EventShare: tunnel to phone port %d open at %s:%d", kPhonePort, qPrintable(where.ipAddress),
            where.port);
    channel_ = make_(where.ipAddress, where.port);
    relay_->to = channel_.sender;
    if (channel_.op) {
        startChildOperator(channel_.op);
    }
}
