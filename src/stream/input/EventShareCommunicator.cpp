#include "stream/input/EventShareCommunicator.h"

#include "foundation/VynDeskLogger.h"
#include "stream/input/InputChannelSocket.h"

namespace {
constexpr int kZoomTickMs = 40;
constexpr int kWheelTickMs = 30;
}  // namespace

EventShareCommunicator::EventShareCommunicator(QString host, int port) : host_(std::move(host)), port_(port) {
    zoomTimer_.setInterval(kZoomTickMs);
    wheelTimer_.setInterval(kWheelTickMs);
    connect(&zoomTimer_, &QTimer::timeout, this, &EventShareCommunicator::postPendingZoomMessages);
    connect(&wheelTimer_, &QTimer::timeout, this, &EventShareCommunicator::allowSendWheelMessage);
}

EventShareCommunicator::~EventShareCommunicator() = default;

bool EventShareCommunicator::isConnected() const {
    return socket_ && socket_->state() == QAbstractSocket::ConnectedState;
}

void EventShareCommunicator::exeStart() {
    sequenceNumber_ = 1;
    everConnected_ = false;
    if (socket_) {
        socket_->deleteLater();
    }
    socket_ = new QTcpSocket(this);
    if (connectionWorking_) {
        connectionWorking_(false);
    }
    zoomTimer_.start();
    wheelTimer_.start();
    connect(socket_, &QTcpSocket::connected, this, [this] {
        VYN_LOG("[BUFFER] socket:%p didConnectToHost:%s port:%hu", static_cast<void*>(socket_),
                qPrintable(host_), quint16(port_));
        everConnected_ = true;
        InputChannelSocket::tune(*socket_);
        // Messages posted while connecting go out now, in order.
        while (!queue_.empty()) {
            EventShareMessagePtr m = std::move(queue_.front());
            queue_.pop_front();
            postMessageTag(m);
        }
    });
    connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        VYN_LOG("Error %s", qPrintable(socket_->errorString()));
    });
    socket_->connectToHost(host_, quint16(port_ & 0xffff));
}

void EventShareCommunicator::exeStop() {
    VYN_LOG("EventShare Communicator exeStop");
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
        socket_->deleteLater();
        socket_ = nullptr;
    }
    queue_.clear();
    zoomQueue_.clear();
    zoomTimer_.stop();
    wheelTimer_.stop();
    MTOperator::exeStop();
}

void EventShareCommunicator::postMessage(EventShareMessagePtr message) {
    if (message->isScroll() && !wheelGateOpen_) {
        VYN_LOG("Wheel Speed Too Fast!");
        postPendingMessage();
        return;
    }
    queue_.push_back(std::move(message));
    postPendingMessage();
}

void EventShareCommunicator::postPendingMessage() {
    wheelGateOpen_ = false;
    if (queue_.empty()) {
        return;
    }
    if (!everConnected_ && state() == SettingUp) {
        return;  // not connected yet: kept for the connection
    }
    EventShareMessagePtr m = std::move(queue_.front());
    queue_.pop_front();
    postMessageTag(m);
}

bool EventShareCommunicator::postMessageTag(const EventShareMessagePtr& message) {
    if (!isConnected()) {
        VYN_LOG("Socket is not connected or busy");
        return false;
    }
    const QByteArray frame = message->frame(sequenceNumber_++);
    VYN_LOG("EventShareChannel WRITE:%s", qPrintable(message->description()));
    socket_->write(frame);
    socket_->flush();
    return true;
}

void EventShareCommunicator::postMessageZoom(EventShareMessagePtr message) {
    zoomQueue_.push_back(std::move(message));
}

void EventShareCommunicator::postPendingZoomMessages() {
    if (zoomQueue_.empty()) {
        return;
    }
    if (!everConnected_ && state() == SettingUp) {
        return;  // not connected yet: the gesture waits for the connection
    }
    EventShareMessagePtr m = std::move(zoomQueue_.front());
    zoomQueue_.pop_front();
    postMessageTag(m);
    if (m->isSingleMouseUp() && zoomFinished_) {
        zoomFinished_();
    }
}

void EventShareCommunicator::sendMouseDownInXY(int x, int y) {
    postMessage(EventShareMessage::touch(0, x, y));
}
void EventShareCommunicator::sendMouseUpInXY(int x, int y) {
    postMessage(EventShareMessage::touch(1, x, y));
}
void EventShareCommunicator::sendMouseMoveInXY(int x, int y) {
    postMessage(EventShareMessage::touch(2, x, y));
}
void EventShareCommunicator::sendMouseWheelEventTypeXY(int eventType, int x, int y) {
    postMessage(EventShareMessage::scroll(eventType, x, y));
}
void EventShareCommunicator::sendHomeButtonDown() {
    postMessage(EventShareMessage::key(3, 0));
}
void EventShareCommunicator::sendHomeButtonUp() {
    postMessage(EventShareMessage::key(3, 1));
}
void EventShareCommunicator::sendBackButtonDown() {
    postMessage(EventShareMessage::key(4, 0));
}
void EventShareCommunicator::sendBackButtonUp() {
    postMessage(EventShareMessage::key(4, 1));
}
void EventShareCommunicator::sendMenuButtonDown() {
    postMessage(EventShareMessage::key(187, 0));
}
void EventShareCommunicator::sendMenuButtonUp() {
    postMessage(EventShareMessage::key(187, 1));
}

void EventShareCommunicator::sendSingleMouseDownZoomInXY(int x, int y) {
    VYN_LOG("Zoom Step 1, Single Mouse Down");
    postMessageZoom(EventShareMessage::touch(0, x, y));
}
void EventShareCommunicator::sendDoubleMouseDownZoomInX0Y0X1Y1(int x0, int y0, int x1, int y1) {
    VYN_LOG("Zoom Step 2, Double Mouse Down");
    postMessageZoom(EventShareMessage::doubleTouch(5, x0, y0, x1, y1));
}
void EventShareCommunicator::sendDoubleMouseMoveZoomInX0Y0X1Y1(int x0, int y0, int x1, int y1) {
    VYN_LOG("Zoom Step 3, Double Mouse Move");
    postMessageZoom(EventShareMessage::doubleTouch(2, x0, y0, x1, y1));
}
void EventShareCommunicator::sendDoubleMouseUpZoomInX0Y0X1Y1(int x0, int y0, int x1, int y1) {
    VYN_LOG("Zoom Step 4, Double Mouse Up");
    postMessageZoom(EventShareMessage::doubleTouch(6, x0, y0, x1, y1));
}
void EventShareCommunicator::sendSingleMouseUpZoomInXY(int x, int y) {
    VYN_LOG("Zoom Step 5, Single Mouse Up");
    postMessageZoom(EventShareMessage::touch(1, x, y));
}
void EventShareCommunicator::sendMouseWheelZoomEventTypeXY(int eventType, int x, int y) {
    postMessageZoom(EventShareMessage::scroll(eventType, x, y));
}
