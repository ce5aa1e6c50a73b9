// The four small sockets of Wi-Fi discovery. Each reports through Qt signals on the main thread.
//
// TCP messages are read until a line end, the peer's close or 4 KB, with a 15 s time-out, and
// handed on once; the listener strips only a trailing line end ("\r\n" or "\n"), the sender hands
// on what it read unchanged. A socket never buffers more than one message's 4 KB.
//
// The listener closes each connection once its message is read (or its time-out passes) and
// serves at most kMaxClients at a time: anyone on the local network can connect to it, and a
// phone needs one short connection per request.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>
#include <vector>

// Sends announcements from its own port (broadcast allowed).
class WLanUdpSender : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool StartWLanUdpSenderWithPort(quint16 port);
    bool SendUdpMsgDataToHost(const QByteArray& data, const QHostAddress& host, quint16 port);
    void StopWLanUdpSender();
    quint16 localPort() const { return socket_.localPort(); }

private:
    QUdpSocket socket_;
};

// Receives announcements; datagrams from IPv6 senders are ignored.
class WLanUdpReceiver : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool StartWLanUdpReceiverWithPort(quint32 port);
    void StopWLanUdpReceiver();
    quint16 localPort() const { return socket_.localPort(); }

signals:
    void didReceiveMessageData(const QByteArray& data, const QHostAddress& sender);

private:
    void readPending();
    QUdpSocket socket_;
};

// One TCP message read from a connected socket (see the file comment); bounds the socket's read
// buffer to the message's size.
class WLanTcpMessageReader : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxMessage = 4096;
    static constexpr int kTimeoutMs = 15000;
    WLanTcpMessageReader(QTcpSocket* socket, QObject* parent);

signals:
    void finished(const QByteArray& data);

private:
    void poll();
    void finish();
    QPointer<QTcpSocket> socket_;
    QByteArray data_;
    QTimer timeout_;
    bool done_ = false;
};

// Listens for connect requests sent by a phone.
class WLanTcpReceiver : public QObject {
    Q_OBJECT
public:
    // A user has a phone or two, each sending a request now and then on a connection that lasts
    // until its one message is read; four at once leaves room for a slow one while capping what
    // other machines on the network can hold open (four sockets of 4 KB each). A connection
    // beyond them is closed at once.
    static constexpr int kMaxClients = 4;

    using QObject::QObject;
    ~WLanTcpReceiver() override;
    bool StartWLanTcpReceiverWithPort(quint16 port);
    void StopWLanTcpReceiver();
    quint16 localPort() const { return server_.serverPort(); }

signals:
    void didReceiveMessage(const QString& message, const QHostAddress& peer);

private:
    void accept();
    QTcpServer server_;
    std::vector<QPointer<QTcpSocket>> clients_;
};

// Sends one message to a phone and hands on what the phone answers.
class WLanTcpSender : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool StartWLanTcpSenderToHostOnPortWithMsg(const QHostAddress& host, quint16 port,
                                               const QString& message);
    void StopWLanTcpSender();
    QString message() const { return message_; }
    QHostAddress host() const { return host_; }

signals:
    void didReceiveMessage(const QString& message);
    void didFinish();

private:
    QTcpSocket socket_;
    QString message_;
    QHostAddress host_;
};
