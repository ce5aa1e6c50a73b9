// The two ways the main channel's tests reach it besides the fakes: a phonesim process with
// short periods, and a phone port played in-process that keeps the frames it reads.
#pragma once

#include <gtest/gtest.h>

#include <QPointer>
#include <QTcpServer>
#include <QTimer>

#include "MainChannelFakes.h"
#include "mainchannel/CryptoppUtil.h"
#include "mainchannel/MCCommunicator.h"
#include "mainchannel/MCPhoneEventMessages.h"

class MCCommunicatorIntegration : public MainChannelFixture {
protected:
    MCCommunicatorIntegration() {
        // Short periods; the watchdog's span (5 s) stays well above a loaded machine's delays.
        config = {.heartbeatIntervalMs = 100,
                  .watchdogTickMs = 20,
                  .watchdogLimit = 250,
                  .reconnectDelayMs = 50,
                  .didStartDelayMs = 20,
                  .listAppDelayMs = 10};
    }
};

// A phone port played in-process: accepts connections, counts them, keeps the
// frames it reads, and closes each connection at once when asked to.
class ScriptedPort : public QObject {
public:
    explicit ScriptedPort(bool closeAtOnce) : closeAtOnce_(closeAtOnce) {
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* s = server.nextPendingConnection();
            ++connections;
            if (closeAtOnce_) {
                s->close();
                s->deleteLater();
                return;
            }
            peer = s;
            connect(s, &QTcpSocket::readyRead, this, [this, s] {
                reader.append(s->readAll());
                while (auto f = reader.next()) {
                    frames << *f;
                }
            });
        });
    }
    // Writes one frame to the channel on the last connection.
    void send(const QByteArray& payload) {
        ASSERT_TRUE(peer);
        peer->write(MCFrameCodec::frame(++sid, payload));
    }
    QTcpServer server;
    QPointer<QTcpSocket> peer;
    quint32 sid = 0;
    int connections = 0;
    MCFrameReader reader;
    QList<MCFrame> frames;

private:
    bool closeAtOnce_;
};

class MCCommunicatorScripted : public ::testing::Test {
protected:
    void SetUp() override { ensureTestApp(); }
    std::shared_ptr<MCCommunicator> make(int port, MCCommunicatorConfig config = {}) {
        record = std::make_shared<FakeRecord>();
        record->phonePort = port;
        MCServices services;
        services.session = &session;
        services.systemInfo = &systemInfo;
        config.reconnectDelayMs = 30;
        auto channel = MTOperator::create<MCCommunicator>(record, services, config, &crypto);
        channel->setParentOperator(&parent);
        return channel;
    }
    FakeSession session;
    FakeSystemInfo systemInfo;
    RecordingParent parent;
    CryptoppUtil crypto;
    std::shared_ptr<FakeRecord> record;
};
