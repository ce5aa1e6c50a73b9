#include "screenshare/PTLInputChannels.h"

#include "stream/input/EventShareCommunicator.h"
#include "stream/input/UIBCCommunicator.h"

namespace {

class UIBCSender : public PTLUIBCInput {
public:
    explicit UIBCSender(std::shared_ptr<UIBCCommunicator> c) : c_(std::move(c)) {}
    void sendMouseMoveToXY(int x, int y) override { c_->sendMouseMoveToXY(x, y); }
    void sendMouseDownInXY(int x, int y) override { c_->sendMouseDownInXY(x, y); }
    void sendMouseUpInXY(int x, int y) override { c_->sendMouseUpInXY(x, y); }
    void sendMouseRightDownInXY(int x, int y) override { c_->sendMouseRightDownInXY(x, y); }
    void sendMouseRightUpInXY(int x, int y) override { c_->sendMouseRightUpInXY(x, y); }
    void sendMenuButtonDown() override { c_->sendMenuButtonDown(); }
    void sendMenuButtonUp() override { c_->sendMenuButtonUp(); }
    void sendHomeButtonDown() override { c_->sendHomeButtonDown(); }
    void sendHomeButtonUp() override { c_->sendHomeButtonUp(); }
    void sendBackButtonDown() override { c_->sendBackButtonDown(); }
    void sendBackButtonUp() override { c_->sendBackButtonUp(); }
    void sendAppSwitchButtonUp() override { c_->sendAppSwitchButtonUp(); }
    void sendMouseDownPendingZoomInXY(int x, int y) override { c_->sendMouseDownPendingZoomInXY(x, y); }
    void sendDoubleMouseDownPendingZoomInX0Y0X1Y1(int a, int b, int c, int d) override {
        c_->sendDoubleMouseDownPendingZoomInX0Y0X1Y1(a, b, c, d);
    }
    void sendDoubleMouseMovePendingZoomInX0Y0X1Y1(int a, int b, int c, int d) override {
        c_->sendDoubleMouseMovePendingZoomInX0Y0X1Y1(a, b, c, d);
    }
    void sendDoubleMouseUpPendingZoomInX0Y0X1Y1(int a, int b, int c, int d) override {
        c_->sendDoubleMouseUpPendingZoomInX0Y0X1Y1(a, b, c, d);
    }
    void sendMouseUpPendingZoomInXY(int x, int y) override { c_->sendMouseUpPendingZoomInXY(x, y); }

private:
    std::shared_ptr<UIBCCommunicator> c_;
};

class EventShareSender : public PTLEventShareInput {
public:
    explicit EventShareSender(std::shared_ptr<EventShareCommunicator> c) : c_(std::move(c)) {}
    void sendMouseDownInXY(int x, int y) override { c_->sendMouseDownInXY(x, y); }
    void sendMouseUpInXY(int x, int y) override { c_->sendMouseUpInXY(x, y); }
    void sendMouseMoveInXY(int x, int y) override { c_->sendMouseMoveInXY(x, y); }
    void sendMouseWheelEventTypeXY(int t, int x, int y) override { c_->sendMouseWheelEventTypeXY(t, x, y); }
    void sendHomeButtonDown() override { c_->sendHomeButtonDown(); }
    void sendHomeButtonUp() override { c_->sendHomeButtonUp(); }
    void sendBackButtonDown() override { c_->sendBackButtonDown(); }
    void sendBackButtonUp() override { c_->sendBackButtonUp(); }
    void sendMenuButtonDown() override { c_->sendMenuButtonDown(); }
    void sendMenuButtonUp() override { c_->sendMenuButtonUp(); }
    void sendSingleMouseDownZoomInXY(int x, int y) override { c_->sendSingleMouseDownZoomInXY(x, y); }
    void sendDoubleMouseDownZoomInX0Y0X1Y1(int a, int b, int c, int d) override {
        c_->sendDoubleMouseDownZoomInX0Y0X1Y1(a, b, c, d);
    }
    void sendDoubleMouseMoveZoomInX0Y0X1Y1(int a, int b, int c, int d) override {
        c_->sendDoubleMouseMoveZoomInX0Y0X1Y1(a, b, c, d);
    }
    void sendDoubleMouseUpZoomInX0Y0X1Y1(int a, int b, int c, int d) override {
        c_->sendDoubleMouseUpZoomInX0Y0X1Y1(a, b, c, d);
    }
    void sendSingleMouseUpZoomInXY(int x, int y) override { c_->sendSingleMouseUpZoomInXY(x, y); }
    void sendMouseWheelZoomEventTypeXY(int t, int x, int y) override {
        c_->sendMouseWheelZoomEventTypeXY(t, x, y);
    }

private:
    std::shared_ptr<EventShareCommunicator> c_;
};

}  // namespace

PTLUIBCChannel makeUIBCChannel(const QString& host, int port) {
    auto c = MTOperator::create<UIBCCommunicator>(host, port);
    return {c, std::make_shared<UIBCSender>(c)};
}

PTLEventShareChannel makeEventShareChannel(const QString& host, int port) {
    auto c = MTOperator::create<EventShareCommunicator>(host, port);
    return {c, std::make_shared<EventShareSender>(c)};
}
