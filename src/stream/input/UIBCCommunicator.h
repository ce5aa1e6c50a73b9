// The sending end of the Wi-Fi Display input back channel: one TCP connection to the phone's
// UIBC port. Ordinary input is written at once; the steps of a zoom gesture go out one per
// 40 ms tick. Messages posted before the connection is up wait in order and go out as soon as
// it is.
//
// Threads: the main thread only (operator hooks, socket, timer).
#pragma once

#include <QTcpSocket>
#include <QTimer>
#include <deque>
#include <functional>

#include "foundation/MTOperator.h"
#include "stream/input/UIBCMessage.h"

class UIBCCommunicator : public MTOperator {
    Q_OBJECT
public:
    // `host` and `port`: where the phone's UIBC port is reachable (the connection record's
    // answer for the announced port).
    UIBCCommunicator(QString host, int port);
    ~UIBCCommunicator() override;

    QString className() const override { return QStringLiteral("UIBCCommunicator"); }

    void sendMouseDownInXY(int x, int y);
    void sendMouseUpInXY(int x, int y);
    void sendMouseMoveToXY(int x, int y);
    void sendMouseRightDownInXY(int x, int y);
    void sendMouseRightUpInXY(int x, int y);
    void sendMenuButtonDown();
    void sendMenuButtonUp();
    void sendHomeButtonDown();
    void sendHomeButtonUp();
    void sendBackButtonDown();
    void sendBackButtonUp();
    void sendRecentAppButtonDown();
    void sendRecentAppButtonUp();
    void sendAppSwitchButtonDown();
    void sendAppSwitchButtonUp();
    void sendMouseDownPendingZoomInXY(int x, int y);
    void sendDoubleMouseDownPendingZoomInX0Y0X1Y1(int x0, int y0, int x1, int y1);
    void sendDoubleMouseMovePendingZoomInX0Y0X1Y1(int x0, int y0, int x1, int y1);
    void sendDoubleMouseUpPendingZoomInX0Y0X1Y1(int x0, int y0, int x1, int y1);
    void sendMouseUpPendingZoomInXY(int x, int y);

    // The main controller's `isZooming` is set to NO through this, after a gesture's last step.
    void setZoomFinishedHandler(std::function<void()> handler) { zoomFinished_ = std::move(handler); }
    // `ViewUtil::OnConnectionWorking:` with NO, at start.
    void setConnectionWorkingHandler(std::function<void(bool)> handler) {
        connectionWorking_ = std::move(handler);
    }

    size_t pendingMessages() const { return queue_.size(); }
    size_t pendingZoomMessages() const { return zoomQueue_.size(); }

protected:
    void exeStart() override;
    void exeStop() override;

private:
    void postMessage(UIBCMessagePtr message);
    void postMessageZoom(UIBCMessagePtr message);
    void postPendingMessages();
    void postPendingZoomMessages();
    void key(int type, void (UIBCKeyMessage::*set)());

    QString host_;
    int port_;
    QTcpSocket* socket_ = nullptr;
    QTimer zoomTimer_;
    std::deque<UIBCMessagePtr> queue_;
    std::deque<UIBCMessagePtr> zoomQueue_;
    std::function<void()> zoomFinished_;
    std::function<void(bool)> connectionWorking_;
};
