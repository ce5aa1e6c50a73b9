// The phone's side of the device event channel: listens for the desktop's
// connections (the connect request, alive checks, commands and events, one
// per connection), answers the requests the phone answers (connect, alive
// check, pause/resume) on the same connection, records every message it
// received with the time, and opens connections of its own to the desktop's
// listening port to send any message of the catalogue. Its framing and crypto
// are its own (phonesim's OpenSSL), written from what the phone sends and
// expects; it never uses the desktop side's classes.
//
// Misbehaviour on command, for the desktop's defences: requests left unanswered,
// a connection closed after the length, a length of 0, forged plain bodies,
// undecryptable bodies, two packets on one connection, a foreign source address.
//
// Threads: one QObject on the thread that runs its event loop.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTcpServer>

namespace phonesim {

struct PhoneIdcOptions {
    quint16 port = 0;  // 0: any free port
    QHostAddress listenAddress = QHostAddress(QHostAddress::LocalHost);
    int announcedPort = 0;  // the posting port named in the connect reply; 0: this listener's port
    QString resolution = QStringLiteral("1080x2220");
    QString macAddress = QStringLiteral("02:00:5E:10:00:01");
    QString name = QStringLiteral("Simulated Phone");
    QByteArray sessionKey;  // 32 bytes once the main channel is paired; empty: every body plain
};

// One message the phone received.
struct PhoneIdcReceived {
    qint64 steadyNs = 0;  // std::chrono::steady_clock at the moment the body was complete
    int connection = 0;   // which accepted connection (1, 2, ...)
    bool encrypted = false;
    QString text;  // the plain text form
    QString mainCommand, subCommand, commandType, parameter;
};

enum class PhoneIdcReplyMode { Answer, Silent, ZeroLength, CloseAfterLength };

enum class PhoneIdcSendMode {
    Normal,            // encrypted when the phone has a session key (alive checks plain)
    ForgedPlain,       // the plain text although the session is keyed
    Undecryptable,     // Base64 of bytes that are not a ciphertext under the key
    ZeroLength,        // a length of 0 and nothing else
    CloseAfterLength,  // the length of the body, then the connection is closed
    TwoPackets,        // the packet twice on one connection
};

class PhoneIdc : public QObject {
    Q_OBJECT
public:
    explicit PhoneIdc(PhoneIdcOptions options, QObject* parent = nullptr);

    bool listen();
    // Why the last listen() failed.
    QString listenError() const { return server_.errorString(); }
    void stopListening();
    quint16 port() const { return port_; }
    void setSessionKey(const QByteArray& key) { options_.sessionKey = key; }
    void setReplyMode(PhoneIdcReplyMode mode) { replyMode_ = mode; }
    void setAnnouncedPort(int port) { options_.announcedPort = port; }

    // Where the phone's own messages go: learned from the connect request (its address and
    // server port), or set here.
    void setMacAddress(const QString& host, quint16 port);
    QString macHost() const { return macHost_; }
    quint16 macPort() const { return macPort_; }

    // The text form of a message as the phone writes it.
    static QByteArray textForm(const QString& main, const QString& sub, const QString& type,
                               const QString& parameter);
    // Sends one message to the desktop on a connection of its own; `fromAddress` binds the source.
    void sendMessage(const QString& main, const QString& sub, const QString& type, const QString& parameter,
                     PhoneIdcSendMode mode = PhoneIdcSendMode::Normal, const QString& fromAddress = {});
    // Sends a body as given (no encryption), with the given mode for the framing.
    void sendBody(const QByteArray& body, PhoneIdcSendMode mode = PhoneIdcSendMode::Normal,
                  const QString& fromAddress = {});

    const QList<PhoneIdcReceived>& received() const { return received_; }
    QList<PhoneIdcReceived> receivedWithSub(const QString& subCommand) const;
    int connectionsAccepted() const { return connections_; }
    int sendsFinished() const { return sendsFinished_; }

signals:
    void messageReceived(const PhoneIdcReceived& message);
    void undecodable(int bodyLength);
    // A send of the phone's own ended: the desktop closed the connection (or it failed).
    void sendFinished(bool connected);

private:
    void onNewConnection();
    void handleBody(class QTcpSocket* socket, int connection, const QByteArray& body);
    void reply(QTcpSocket* socket, const QByteArray& text, bool plain);
    QByteArray protect(const QByteArray& text, bool plain) const;

    PhoneIdcOptions options_;
    QTcpServer server_;
    quint16 port_ = 0;
    PhoneIdcReplyMode replyMode_ = PhoneIdcReplyMode::Answer;
    QString macHost_;
    quint16 macPort_ = 0;
    QList<PhoneIdcReceived> received_;
    int connections_ = 0;
    int sendsFinished_ = 0;
};

// `phonesim idc ...`: the phone's device event channel driven from the command line.
int runIdc(int argc, char** argv);

}  // namespace phonesim
