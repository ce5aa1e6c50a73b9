// The sending end of the EventShare channel (framed-stream phones, TCP port 38300): pointer,
// scroll and key notifications as JSON frames with a sequence number from 1 per connection.
// Ordinary messages are written at once; scrolling passes a 30 ms gate (surplus dropped);
// zoom steps go out one per 40 ms tick. Messages posted before the connection is up wait in
// order and go out when it is; after the connection is lost they are dropped.
//
// The channel never reports itself started: it stays setting up for its whole life.
//
// Threads: the main thread only.
#pragma once

#include <QTcpSocket>
#include <QTimer>
#include <deque>
#include <functional>

#include "foundation/MTOperator.h"
#include "stream/input/EventShareMessage.h"

class EventShareCommunicator : public MTOperator {
    Q_OBJECT
public:
    EventShareCommunicator(QString host, int port);
    ~EventShareCommunicator() override;

    QString className() const override { return QStringLiteral("EventShareCommunicator"); }

    void sendMouseDownInXY(int x, int y);
    void sendMouseUpInXY(int x, int y);
    void sendMouseMoveInXY(int x, int y);
    void sendMouseWheelEventTypeXY(int eventType, int x, int y);
    void sendHomeButtonDown();
    void sendHomeButtonUp();
    void sendBackButtonDown();
    void sendBackButtonUp();
    void sendMenuButtonDown();
    void sendMenuButtonUp();
    void sendSingleMouseDownZoomInXY(int x, int y);
    void sendDoubleMouseDownZoomInX0Y0X1Y1(int x0, int y0, int x1, int y1);
    void sendDoubleMouseMoveZoomInX0Y0X1Y1(int x0, int y0, int x1, int y1);
    void sendDoubleMouseUpZoomInX0Y0X1Y1(int x0, int y0, int x1, int y1);
    void sendSingleMouseUpZoomInXY(int x, int y);
    void sendMouseWheelZoomEventTypeXY(int eventType, int x, int y);

    void setZoomFinishedHandler(std::function<void()> handler) { zoomFinished_ = std::move(handler); }
    void setConnectionWorkingHandler(std::function<void(bool)> handler) {
        connectionWorking_ = std::move(handler);
    }

    uint32_t sequenceNumber() const { return sequenceNumber_; }
    bool isAllowSendEventWheelMessage() const { return wheelGateOpen_; }
    // Opens the wheel gate as the 30 ms tick does (for tests that step the gate by hand).
    void allowSendWheelMessage() { wheelGateOpen_ = true; }
    bool isConnected() const;

protected:
    void exeStart() override;
    void exeStop() override;

private:
    void postMessage(EventShareMessagePtr message);
    void postPendingMessage();
    bool postMessageTag(const EventShareMessagePtr& message);
    void postMessageZoom(EventShareMessagePtr message);
    void postPendingZoomMessages();

    QString host_;
    int port_;
    QTcpSocket* socket_ = nullptr;
    bool everConnected_ = false;
    uint32_t sequenceNumber_ = 1;
    bool wheelGateOpen_ = false;
    QTimer zoomTimer_;
    QTimer wheelTimer_;
    std::deque<EventShareMessagePtr> queue_;
    std::deque<EventShareMessagePtr> zoomQueue_;
    std::function<void()> zoomFinished_;
    std::function<void(bool)> connectionWorking_;
};
