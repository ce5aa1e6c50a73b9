// One TCP connection of the keyboard/mouse channel: starting connects, the connection completes
// the start, a broken connection stops the operator with the socket's error. Reads are exact
// (header, then the announced rest) and each packet goes to the delegate as a message; writes carry
// a tag that comes back once all of the write's bytes have been handed to the kernel, in posting
// order (KMSWriteTagTracker).
//
// The connect is bounded (`connectTimeoutMs`, 0: none); a header that announces fewer than 4
// bytes stops the operator with an error, since the stream has no point to resynchronise on; a
// packet the parser refuses is dropped and reading goes on.
//
// Threads: main thread only; the socket's callbacks run there.
#pragma once

#include <QTcpSocket>
#include <QTimer>
#include <memory>

#include "foundation/MTOperator.h"
#include "kms/KMSMessage.h"
#include "kms/KMSPacketFramer.h"
#include "kms/KMSWriteTagTracker.h"

inline const QString KMSSocketOperatorErrorDomain = QStringLiteral("KMSSocketOperatorErrorDomain");
enum KMSSocketOperatorErrorCode : int {
    KMSSocketOperatorErrorConnectTimedOut = 1001,
    KMSSocketOperatorErrorBadLength = 1002,
};

class KMSTcpSocketOperator;

class KMSTcpSocketOperatorDelegate {
public:
    virtual ~KMSTcpSocketOperatorDelegate() = default;
    virtual void kmsTcpSocketOperatorDidReadMessage(KMSTcpSocketOperator*,
                                                    const std::shared_ptr<KMSMessage>&) {}
    virtual void kmsTcpSocketOperatorDidWriteMessageWithTag(KMSTcpSocketOperator*, qint64 /*tag*/) {}
};

class KMSTcpSocketOperator : public MTOperator {
    Q_OBJECT
public:
    KMSTcpSocketOperator(QString hostName, quint16 port, int connectTimeoutMs = 0);
    ~KMSTcpSocketOperator() override;
    QString className() const override { return QStringLiteral("KMSTcpSocketOperator"); }

    void setDelegate(KMSTcpSocketOperatorDelegate* delegate) { delegate_ = delegate; }
    KMSTcpSocketOperatorDelegate* delegate() const { return delegate_; }
    QString hostName() const { return hostName_; }
    quint16 port() const { return port_; }

    // Serialises and writes the message; false (and no completion later) when it was dropped:
    // the operator is not started or the message does not serialise.
    bool postMessage(const KMSMessage& message, qint64 tag);
    // Writes an already serialised packet the same way.
    bool postPacket(const QByteArray& packet, qint64 tag);
    // The same, handing the packet to the kernel during the call when none of the connection's
    // bytes wait before it: it is then written, and its completion comes during the call rather
    // than after a turn of the loop for the socket to write it. What the kernel does not take
    // waits in the socket's buffer as with postPacket. `more`: more of a stream follows at once,
    // so the kernel may hold the bytes back to send them in full segments; the next write without
    // it (or of the socket's own) sends them.
    bool postPacketNow(const QByteArray& packet, qint64 tag, bool more = false);
    // Serialises the message and writes it as postPacketNow does.
    bool postMessageNow(const KMSMessage& message, qint64 tag);
    QString localHost() const;
    // Bytes written and still in the connection's own buffer, not yet the kernel's (diagnostics).
    qint64 bytesToWrite() const { return socket_ ? socket_->bytesToWrite() : 0; }

protected:
    void exeStart() override;
    void exeStop() override;

private:
    void onConnected();
    void onReadyRead();
    void onBytesWritten(qint64 count);
    void onSocketError();
    void onDisconnected();
    void dropSocket();

    const QString hostName_;
    const quint16 port_;
    const int connectTimeoutMs_;
    std::unique_ptr<QTcpSocket> socket_;
    QTimer connectTimer_;
    KMSPacketFramer framer_;
    KMSWriteTagTracker tracker_;
    KMSTcpSocketOperatorDelegate* delegate_ = nullptr;
};
