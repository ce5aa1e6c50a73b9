// The phone's side of the main channel: listens on a port, pairs with the desktop
// (with or without asking for the pass key to be confirmed), answers the
// terminal-information request, the heartbeat and the mode requests, and sends
// scripted events. Its framing, pairing and crypto are its own, written from
// what the phone sends and expects.
//
// Threads: one QObject on the thread that runs its event loop.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QVariantMap>

#include "phonesim/mainchannel/PhoneHotspot.h"
#include "phonesim/mainchannel/PhoneMainChannelCrypto.h"

namespace phonesim {

struct PhoneMainChannelOptions {
    quint16 port = 0;     // 0: any free port
    bool show = false;    // ask for the pass key to be confirmed on both screens
    int verified = 1;     // "Verified" of the third answer (1 the user confirmed on the phone)
    int wrongProofs = 0;  // how many second answers carry a wrong proof
    bool answerHeartbeats = true;
    bool connectedOtherDevice = false;
    QString name = QStringLiteral("Simulated Phone");
    QString macAddress = QStringLiteral("02:00:5E:10:00:01");
    // The serial number the phone reports (--serial); over Wi-Fi the phone sends it hashed
    // (Base64 of its SHA-1), over USB as it stands. Empty: "SIM0000001" on every link.
    QString serial;
    QByteArray privateKey;     // fixed 66-byte key for reproducible runs; empty: a new one per pairing
    QVariantMap terminalInfo;  // replaces keys of the terminal-information answer's "PARAM"
    // The answer to "ENABLE_INSTANCEHOTSPOT".
    PhoneHotspotOptions hotspot;
};

class PhoneMainChannel : public QObject {
    Q_OBJECT
public:
    explicit PhoneMainChannel(PhoneMainChannelOptions options, QObject* parent = nullptr);
    ~PhoneMainChannel() override;

    bool listen();
    // Why the last listen() failed.
    QString listenError() const { return server_.errorString(); }
    quint16 port() const { return server_.serverPort(); }
    bool isPaired() const { return paired_; }
    QString passKey() const { return passKey_; }
    // The session key once paired (the device event channel encrypts with it too).
    QByteArray sessionKey() const { return sessionKey_; }
    void setAnswerHeartbeats(bool on) { options_.answerHeartbeats = on; }

    // Sends one message; encrypted once paired unless `plain`.
    void sendMessage(const QVariantMap& message, bool plain = false);
    // Sends bytes as they are (frames of the test's own making).
    void sendRaw(const QByteArray& bytes);
    void closeClient();

signals:
    void clientConnected();
    void clientDisconnected();
    // Pairing is complete: at the third step, or, when a pass key is shown, once the desktop's
    // user has confirmed it (its first encrypted message).
    void paired();
    void passKeyShown(const QString& passKey);
    void messageReceived(const QVariantMap& message, bool encrypted);
    void proofRejected();
    // A frame that is neither JSON text nor, once paired, a ciphertext of it.
    void unreadableFrame(int payloadLength);

private:
    void onNewConnection();
    void onReadyRead();
    void handle(const QVariantMap& message, bool encrypted);
    void answerSeq1(const QVariantMap& param);
    void answerSeq2(const QVariantMap& param);
    void answerSeq3(const QVariantMap& param);
    QVariantMap terminalInfoAnswer() const;
    QString reportedSerial() const;
    QByteArray frame(const QByteArray& payload);

    PhoneMainChannelOptions options_;
    QTcpServer server_;
    QPointer<QTcpSocket> client_;
    QByteArray buffer_;
    quint32 sid_ = 1;

    PhoneKeyPair keys_;
    QString phonePubText_;
    QString phoneUid_;
    QString macUid_;
    bool overWifi_ = true;
    QString macPubText_;
    QByteArray secret_;
    QByteArray sessionKey_;
    QString passKey_;
    bool paired_ = false;
    bool confirmAwaited_ = false;  // a pass key is shown and the desktop has not confirmed it
};

// `phonesim mainchannel ...`: the phone's main channel driven from the command line.
int runMainChannel(int argc, char** argv);

}  // namespace phonesim
