// The three short-lived operators that carry the channel's packets, one TCP
// connection each: `IDCEventSender` connects, writes one packet and closes;
// `IDCRequestor` connects, writes one packet and reads one reply on the same
// connection; `IDCReceiver` serves one connection the phone opened, reads one
// packet and closes. Each stops itself when its exchange is over; its owner
// learns the outcome from the delegate and from `childOperatorDidStopWithError`.
//
// Every phase is bounded (connect, write, reply, receive): a silent phone ends
// the operator with a time-out error instead of holding it for ever.
//
// Threads: main thread only (hooks, socket signals, timers).
#pragma once

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

#include "deviceevents/IDCMessage.h"
#include "foundation/MTDeferredCall.h"
#include "foundation/MTOperator.h"

inline const QString IDCErrorDomain = QStringLiteral("IDCCommunicator");
enum IDCErrorCode : int {
    IDCErrorConnectTimedOut = 1,
    IDCErrorWriteTimedOut = 2,
    IDCErrorReplyTimedOut = 3,
    IDCErrorReceiveTimedOut = 4,
    IDCErrorPacketRefused = 5,   // too large, or not encryptable
    IDCErrorInvalidMessage = 6,  // not a message, or not decryptable
    IDCErrorClosedEarly = 7,     // the phone closed before the exchange was complete
    IDCErrorEmptyReply = 8,      // a reply of length 0
    IDCErrorListenFailed = 9,
    IDCErrorUnexpectedReply = 10,  // the connect request was answered with another message
    IDCErrorSocket = 11,           // the socket's own error (its text in the description)
};

Error idcError(int code, const QString& description);

struct IDCTimeouts {
    int connectMs = 5000;
    int writeMs = 5000;
    int replyMs = 10000;
    int receiveMs = 10000;
};

class IDCEventSender;
class IDCRequestor;
class IDCReceiver;

class IDCEventSenderDelegate {
public:
    virtual ~IDCEventSenderDelegate() = default;
    virtual void idcEventSenderDidWrite(IDCEventSender*) {}
    virtual void idcEventSenderDidFinish(IDCEventSender*) {}
};

class IDCRequestorDelegate {
public:
    virtual ~IDCRequestorDelegate() = default;
    virtual void idcRequestorDidReceiveResponse(IDCRequestor*, const std::shared_ptr<IDCMessage>&) {}
};

class IDCReceiverDelegate {
public:
    virtual ~IDCReceiverDelegate() = default;
    virtual void idcReceiverDidReceiveMessage(IDCReceiver*, const std::shared_ptr<IDCMessage>&) {}
};

// What the three share: one socket, one phase timer, the codec.
class IDCConnectionOperator : public MTOperator {
    Q_OBJECT
public:
    ~IDCConnectionOperator() override;
    QTcpSocket* socket() const { return socket_; }

protected:
    IDCConnectionOperator(QString encryptKey, IDCCodecContext context, IDCTimeouts timeouts);

    void exeStop() override;
    // Takes the socket over and routes its signals to the hooks below.
    void attachSocket(QTcpSocket* socket);
    void releaseSocket();
    void armTimer(int ms, int errorCode, const QString& what);
    void disarmTimer();
    // Ends the exchange: a stop with the error (none: a normal end).
    void finish(const OptionalError& error);

    virtual void onConnected() {}
    virtual void onBytesWritten() {}
    virtual void onReadyRead() {}
    virtual void onClosed(const OptionalError& socketError) = 0;

    QString encryptKey_;
    IDCCodecContext context_;
    IDCTimeouts timeouts_;
    QPointer<QTcpSocket> socket_;
    QTimer* timer_;
    IDCPacketReader reader_;

private:
    void handleError(QAbstractSocket::SocketError error);
    bool closedReported_ = false;
};

// What the event sender and the requestor share: the message, the phone's address, the connect
// that follows the start, and the one packet written once connected.
class IDCOutgoingOperator : public IDCConnectionOperator {
    Q_OBJECT
public:
    const std::shared_ptr<IDCMessage>& message() const { return message_; }

protected:
    // `role` names the socket in the buffer-size log ("IDC sender", "IDC requestor").
    IDCOutgoingOperator(std::shared_ptr<IDCMessage> message, QString host, quint16 port, QString encryptKey,
                        IDCCodecContext context, IDCTimeouts timeouts, QString role);

    void exeStart() override;
    void exeStop() override;
    void onConnected() override;
    // The packet has just been handed to the socket.
    virtual void didWritePacket() {}

    std::shared_ptr<IDCMessage> message_;
    QString host_;
    quint16 port_;
    // Set as the packet is handed to the socket: from then on its bytes-written signals count.
    bool writing_ = false;

private:
    void connectToPhone();

    QString role_;
    MTDeferredCall connectCall_;
};

// Connects to the phone, writes one packet, closes.
class IDCEventSender : public IDCOutgoingOperator {
    Q_OBJECT
public:
    IDCEventSender(std::shared_ptr<IDCMessage> message, QString host, quint16 port, QString encryptKey,
                   IDCCodecContext context, IDCTimeouts timeouts = {});
    QString className() const override { return QStringLiteral("IDCEventSender"); }
    void setDelegate(IDCEventSenderDelegate* d) { delegate_ = d; }
    IDCEventSenderDelegate* delegate() const { return delegate_; }

protected:
    void didWritePacket() override;
    void onBytesWritten() override;
    void onClosed(const OptionalError& socketError) override;

private:
    IDCEventSenderDelegate* delegate_ = nullptr;
};

// Connects to the phone, writes one packet, reads one reply packet.
class IDCRequestor : public IDCOutgoingOperator {
    Q_OBJECT
public:
    IDCRequestor(std::shared_ptr<IDCMessage> message, QString host, quint16 port, QString encryptKey,
                 IDCCodecContext context, IDCTimeouts timeouts = {});
    QString className() const override { return QStringLiteral("IDCRequestor"); }
    void setDelegate(IDCRequestorDelegate* d) { delegate_ = d; }
    QString localHost() const;

protected:
    void onBytesWritten() override;
    void onReadyRead() override;
    void onClosed(const OptionalError& socketError) override;

private:
    IDCRequestorDelegate* delegate_ = nullptr;
    bool awaitingReply_ = false;
};

// Serves one connection the phone opened: reads one packet, closes.
class IDCReceiver : public IDCConnectionOperator {
    Q_OBJECT
public:
    IDCReceiver(QTcpSocket* socket, QString encryptKey, IDCCodecContext context, IDCTimeouts timeouts = {});
    QString className() const override { return QStringLiteral("IDCReceiver"); }
    void setDelegate(IDCReceiverDelegate* d) { delegate_ = d; }

protected:
    void exeStart() override;
    void onReadyRead() override;
    void onClosed(const OptionalError& socketError) override;

private:
    IDCReceiverDelegate* delegate_ = nullptr;
};
