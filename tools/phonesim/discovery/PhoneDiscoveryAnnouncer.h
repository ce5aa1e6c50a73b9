// The phone's side of Wi-Fi discovery: announces the phone with an encrypted "EVT_NODE_JOIN"
// every 3 s to a broadcast address and port, leaves on command, answers the computer's connect
// requests on its TCP port with "LOOMWIRE_CONN_RESP_OK" or "..._FAIL", sends its own connect
// request, and sends forged announcements on command. It records what the computer announces.
//
// The message is nine fields joined with "/&%" plus one more; the announcements are AES-128-CBC
// (zero IV, PKCS#7) under the key the phone app derives from its package name. Its crypto is
// Crypto++, its own.
//
// Threads: one QObject on the thread that runs its event loop.
#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QTimer>
#include <QUdpSocket>

namespace phonesim {

struct PhoneDiscoveryOptions {
    QHostAddress broadcastAddress = QHostAddress(QStringLiteral("255.255.255.255"));
    quint16 computerPort = 50008;  // where the computer receives announcements
    quint16 listenPort = 50007;    // the computer's announcements arrive here (0: any)
    quint16 tcpPort = 50009;       // connect requests and answers (0: any)
    int joinIntervalMs = 3000;     // 0: join only on command
    QString name = QStringLiteral("Simulated Phone");
    QString macAddress = QStringLiteral("02:00:5E:10:00:01");
    QString ipAddress = QStringLiteral("127.0.0.1");
    QString deviceType = QStringLiteral("PHONE");
    bool acceptRequests = true;  // answer OK, else FAIL
};

// One announcement of the computer heard, decrypted.
struct HeardAnnouncement {
    QString text;
    QHostAddress destination;
};

class PhoneDiscoveryAnnouncer : public QObject {
    Q_OBJECT
public:
    enum class Forgery { WrongChannel, Short, AddressNotSource, WrongKey };

    explicit PhoneDiscoveryAnnouncer(PhoneDiscoveryOptions options, QObject* parent = nullptr);

    bool start();
    void stop();
    void join();
    void leave();  // one "EVT_NODE_LEAVE"; the periodic joins stop
    void sendForged(Forgery kind);
    // Sends "LOOMWIRE_CONN_REQ" to the computer's listener.
    void sendConnectRequest(const QHostAddress& computer, quint16 port);
    void setAcceptRequests(bool on) { options_.acceptRequests = on; }
    void setComputerPort(quint16 port) { options_.computerPort = port; }

    quint16 listenPort() const { return udp_.localPort(); }
    quint16 tcpPort() const { return server_.serverPort(); }
    const QList<HeardAnnouncement>& heard() const { return heard_; }

    QString message(const QString& event, const QString& ip = {}) const;
    static QByteArray encrypt(const QByteArray& plain);
    static QByteArray decrypt(const QByteArray& cipher);

signals:
    void announcementHeard(const QString& text);
    void requestReceived(const QString& text);  // a computer's request, answered
    void requestSent();

private:
    void sendDatagram(const QByteArray& plain);
    void readDatagrams();
    void accept();

    PhoneDiscoveryOptions options_;
    QUdpSocket udp_;
    QUdpSocket sender_;
    QTcpServer server_;
    QTimer joinTimer_;
    QList<HeardAnnouncement> heard_;
};

// `phonesim discovery ...`
int runDiscovery(int argc, char** argv);

}  // namespace phonesim
