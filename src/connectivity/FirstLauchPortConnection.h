// The QR code's listener: the phone that scanned the code connects to TCP port 15001 of one of
// the addresses the code lists, and the peer address of that connection becomes the phone's
// address (`willConnectByQRImage`). The connection carries nothing the computer reads.
//
// It listens only on the addresses the code on screen lists, only after the user asked for it
// (`startBroadcast`), and for one phone per code shown: the first accepted connection closes the
// listeners, so a second one is refused; a new code shown re-arms it on that code's addresses.
//
// Threads: main thread.
#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <memory>
#include <vector>

#include "connectivity/WifiConnectServices.h"

class FirstLauchPortConnection : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 kDefaultPort = 15001;

    // The process-wide listener (port 15001); its services are set by the composition.
    static FirstLauchPortConnection& sharedInstance();

    explicit FirstLauchPortConnection(FirstLaunchServices* view = nullptr, quint16 port = kDefaultPort,
                                      QObject* parent = nullptr);
    ~FirstLauchPortConnection() override;

    void setView(FirstLaunchServices* view) { view_ = view; }

    // Listens for one phone on `addresses`. False (and "Unable to create socket" logged) when no
    // address could be listened on.
    bool startBroadcast(const QList<QHostAddress>& addresses);
    // A new code is shown: once started, listens again for one phone on its addresses.
    void codeShown(const QList<QHostAddress>& addresses);
    void stop();

    bool isStarted() const { return started_; }
    bool isListening() const { return !servers_.empty(); }
    // The port listened on (the one chosen by the system when 0 was asked for).
    quint16 port() const { return boundPort_; }

signals:
    void phoneConnected(const QString& address);

private:
    bool listen(const QList<QHostAddress>& addresses);
    void closeListeners();
    void accepted(QTcpServer* server);

    FirstLaunchServices* view_;
    quint16 port_;
    quint16 boundPort_ = 0;
    bool started_ = false;
    std::vector<std::unique_ptr<QTcpServer>> servers_;
};
