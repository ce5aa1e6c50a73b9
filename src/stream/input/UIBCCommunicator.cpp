#include "stream/input/UIBCCommunicator.h"

#include "foundation/VynDeskLogger.h"
#include "stream/input/InputChannelSocket.h"

namespace {
constexpr int kZoomTickMs = 40;
}

UIBCCommunicator::UIBCCommunicator(QString host, int port) : host_(std::move(host)), port_(port) {
    zoomTimer_.setInterval(kZoomTickMs);
    connect(&zoomTimer_, &QTimer::timeout, this, &UIBCCommunicator::postPendingZoomMessages);
}

UIBCCommunicator::~UIBCCommunicator() = default;

void UIBCCommunicator::exeStart() {
    socket_ = new QTcpSocket(this);
    connect(socket_, &QTcpSocket::connected, this, [this] {
        VYN_LOG("[BUFFER] socket:%p didConnectToHost:%s port:%hu", static_cast<void*>(socket_),
                qPrintable(host_), quint16(port_));
        didStart();
        InputChannelSocket::tune(*socket_);
        // What was posted while connecting goes out now, in posting order.
        postPendingMessages();
    });
    connect(socket_, &QTcpSocket::readyRead, this, [this] { socket_->readAll(); });
    connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        VYN_LOG("socketDidDisconnect:%p withError:%s", static_cast<void*>(socket_),
                qPrintable(socket_->errorString()));
        if (state() == SettingUp || state() == Started) {
            stopWithError(Error{QStringLiteral("UIBCSocketErrorDomain"), int(socket_->error()),
                                socket_->errorString()});
        }
    });
    socket_->connectToHost(host_, quint16(port_ & 0xffff));
    if (connectionWorking_) {
        connectionWorking_(false);
    }
    zoomTimer_.start();
}

void UIBCCommunicator::exeStop() {
    zoomTimer_.stop();
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
        socket_->deleteLater();
        socket_ = nullptr;
    }
    queue_.clear();
    zoomQueue_.clear();
    MTOperator::exeStop();
}

void UIBCCommunicator::postMessage(UIBCMessagePtr message) {
    queue_.push_back(std::move(message));
    postPendingMessages();
}

void UIBCCommunicator::postMessageZoom(UIBCMessagePtr message) {
    zoomQueue_.push_back(std::move(message));
}

void UIBCCommunicator::postPendingMessages() {
    if (state() != Started || !socket_) {
        return;
    }
    while (!queue_.empty()) {
        socket_->write(queue_.front()->data());
        queue_.pop_front();
    }
    socket_->flush();
}

void UIBCCommunicator::postPendingZoomMessages() {
    if (state() != Started || !socket_ || zoomQueue_.empty()) {
        return;
    }
    UIBCMessagePtr message = std::move(zoomQueue_.front());
    zoomQueue_.pop_front();
    if (message->isMouse()) {
        VYN_LOG("UIBC WRITE: %s", qPrintable(message->description()));
    }
    socket_->write(message->data());
    socket_->flush();
    if (message->isMouseUp() && zoomFinished_) {
        zoomFinished_();
    }
}

void UIBCCommunicator::sendMouseDownInXY(int x, int y) {
    postMessage(std::make_shared<UIBCMouseMessage>(UIBCMouseMessage::kDown, x, y));
}
void UIBCCommunicator::sendMouseUpInXY(int x, int y) {
    postMessage(std::make_shared<UIBCMouseMessage>(UIBCMouseMessage::kUp, x, y));
}
void UIBCCommunicator::sendMouseMoveToXY(int x, int y) {
    postMessage(std::make_shared<UIBCMouseMessage>(UIBCMouseMessage::kMove, x, y));
}
void UIBCCommunicator::sendMouseRightDownInXY(int x, int y) {
    postMessage(std::make_shared<UIBCDoubleMouseMessage>(UIBCMouseMessage::kDown, x, y, x, y));
}
void UIBCCommunicator::sendMouseRightUpInXY(int x, int y) {
    postMessage(std::make_shared<UIBCDoubleMouseMessage>(UIBCMouseMessage::kUp, x, y, x, y));
}

void UIBCCommunicator::key(int type, void (UIBCKeyMessage::*set)()) {
    auto message = std::make_shared<UIBCKeyMessage>(type, 0, 0);
    ((*message).*set)();
    postMessage(message);
}

void UIBCCommunicator::sendMenuButtonDown() {
    key(UIBCKeyMessage::kKeyDown, &UIBCKeyMessage::setAsMenuKey);
}
void UIBCCommunicator::sendMenuButtonUp() {
    key(UIBCKeyMessage::kKeyUp, &UIBCKeyMessage::setAsMenuKey);
}
void UIBCCommunicator::sendHomeButtonDown() {
    key(UIBCKeyMessage::kKeyDown, &UIBCKeyMessage::setAsHomeKey);
}
void UIBCCommunicator::sendHomeButtonUp() {
    key(UIBCKeyMessage::kKeyUp, &UIBCKeyMessage::setAsHomeKey);
}
void UIBCCommunicator::sendBackButtonDown() {
    key(UIBCKeyMessage::kKeyDown, &UIBCKeyMessage::setAsBackKey);
}
void UIBCCommunicator::sendBackButtonUp() {
    key(UIBCKeyMessage::kKeyUp, &UIBCKeyMessage::setAsBackKey);
}
void UIBCCommunicator::sendRecentAppButtonDown() {
    key(UIBCKeyMessage::kKeyDown, &UIBCKeyMessage::setAsRecentAppKey);
}
void UIBCCommunicator::sendRecentAppButtonUp() {
    key(UIBCKeyMessage::kKeyUp, &UIBCKeyMessage::setAsRecentAppKey);
}
void UIBCCommunicator::sendAppSwitchButtonDown() {
    key(UIBCKeyMessage::kKeyDown, &UIBCKeyMessage::setAsAppSwitchKey);
}
void UIBCCommunicator::sendAppSwitchButtonUp() {
    key(UIBCKeyMessage::kKeyUp, &UIBCKeyMessage::setAsAppSwitchKey);
}

void UIBCCommunicator::sendMouseDownPendingZoomInXY(int x, int y) {
    postMessageZoom(std::make_shared<UIBCMouseMessage>(UIBCMouseMessage::kDown, x, y));
}
void UIBCCommunicator::sendDoubleMouseDownPendingZoomInX0Y0X1Y1(int x0, int y0, int x1, int y1) {
    postMessageZoom(std::make_shared<UIBCDoubleMouseMessage>(UIBCMouseMessage::kDown, x0, y0, x1, y1));
}
void UIBCCommunicator::sendDoubleMouseMovePendingZoomInX0Y0X1Y1(int x0, int y0, int x1, int y1) {
    postMessageZoom(std::make_shared<UIBCDoubleMouseMessage>(UIBCMouseMessage::kMove, x0, y0, x1, y1));
}
void UIBCCommunicator::sendDoubleMouseUpPendingZoomInX0Y0X1Y1(int x0, int y0, int x1, int y1) {
    postMessageZoom(std::make_shared<UIBCDoubleMouseMessage>(UIBCMouseMessage::kUp, x0, y0, x1, y1));
}
void UIBCCommunicator::sendMouseUpPendingZoomInXY(int x, int y) {
    postMessageZoom(std::make_shared<UIBCMouseMessage>(UIBCMouseMessage::kUp, x, y));
}
