// The senders of the two input back channels as the session uses them, so that routing can be
// checked on recording doubles; the real ones forward to `UIBCCommunicator` (type-1 phones) and
// `EventShareCommunicator` (type-2 phones), which the session runs as child operators.
//
// Threads: main thread only.
#pragma once

#include <QString>
#include <memory>

#include "foundation/MTOperator.h"

class UIBCCommunicator;
class EventShareCommunicator;

class PTLUIBCInput {
public:
    virtual ~PTLUIBCInput() = default;
    virtual void sendMouseMoveToXY(int, int) {}
    virtual void sendMouseDownInXY(int, int) {}
    virtual void sendMouseUpInXY(int, int) {}
    virtual void sendMouseRightDownInXY(int, int) {}
    virtual void sendMouseRightUpInXY(int, int) {}
    virtual void sendMenuButtonDown() {}
    virtual void sendMenuButtonUp() {}
    virtual void sendHomeButtonDown() {}
    virtual void sendHomeButtonUp() {}
    virtual void sendBackButtonDown() {}
    virtual void sendBackButtonUp() {}
    virtual void sendAppSwitchButtonUp() {}
    virtual void sendMouseDownPendingZoomInXY(int, int) {}
    virtual void sendDoubleMouseDownPendingZoomInX0Y0X1Y1(int, int, int, int) {}
    virtual void sendDoubleMouseMovePendingZoomInX0Y0X1Y1(int, int, int, int) {}
    virtual void sendDoubleMouseUpPendingZoomInX0Y0X1Y1(int, int, int, int) {}
    virtual void sendMouseUpPendingZoomInXY(int, int) {}
};

class PTLEventShareInput {
public:
    virtual ~PTLEventShareInput() = default;
    virtual void sendMouseDownInXY(int, int) {}
    virtual void sendMouseUpInXY(int, int) {}
    virtual void sendMouseMoveInXY(int, int) {}
    virtual void sendMouseWheelEventTypeXY(int, int, int) {}
    virtual void sendHomeButtonDown() {}
    virtual void sendHomeButtonUp() {}
    virtual void sendBackButtonDown() {}
    virtual void sendBackButtonUp() {}
    virtual void sendMenuButtonDown() {}
    virtual void sendMenuButtonUp() {}
    virtual void sendSingleMouseDownZoomInXY(int, int) {}
    virtual void sendDoubleMouseDownZoomInX0Y0X1Y1(int, int, int, int) {}
    virtual void sendDoubleMouseMoveZoomInX0Y0X1Y1(int, int, int, int) {}
    virtual void sendDoubleMouseUpZoomInX0Y0X1Y1(int, int, int, int) {}
    virtual void sendSingleMouseUpZoomInXY(int, int) {}
    virtual void sendMouseWheelZoomEventTypeXY(int, int, int) {}
};

// One input channel of the session: the operator it runs as a child and its sender.
template <class Sender>
struct PTLInputChannel {
    std::shared_ptr<MTOperator> op;
    std::shared_ptr<Sender> sender;
    explicit operator bool() const { return bool(op); }
};

using PTLUIBCChannel = PTLInputChannel<PTLUIBCInput>;
using PTLEventShareChannel = PTLInputChannel<PTLEventShareInput>;

// The real channels to `host`:`port`.
PTLUIBCChannel makeUIBCChannel(const QString& host, int port);
PTLEventShareChannel makeEventShareChannel(const QString& host, int port);
