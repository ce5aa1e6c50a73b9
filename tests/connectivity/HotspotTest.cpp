// The phone hotspot against a fake NetworkManager on a private session bus: the whole road from
// the enable request through the phone's DES credentials (made by the simulated phone's code)
// to the join, and back to the previous network's saved profile.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QSignalSpy>

#include "WifiTestSupport.h"
#include "connectivity/ConnectionInfo.h"
#include "connectivity/InstanceHotspotManager.h"
#include "foundation/VynDeskLogger.h"
#include "phonesim/mainchannel/PhoneHotspot.h"
#include "platform/wifi/NetworkManagerWifi.h"

namespace {

// The run's log goes to a folder of its own: a test started in the same second beside this one
// would otherwise empty the log file this one reads back.
const bool kLogOfItsOwn = tvtest::wantOwnDataHome();

const QString kHostName = QStringLiteral("test-host");
const QString kOurMac = QStringLiteral("0A:1B:2C:3D:4E:5F");
const QString kHotspotKey = QStringLiteral("hotspot-key-42");

// fake-networkmanager as a child process, driven line by line.
class FakeNM {
public:
    FakeNM() {
        ensureTestApp();
        process_.setProgram(QString::fromUtf8(TV_FAKE_NM_BIN));
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] {
            while (process_.canReadLine()) {
                lines.append(QString::fromUtf8(process_.readLine()).trimmed());
            }
        });
        process_.start();
        started = waitUntil([this] { return lines.contains("READY"); });
    }
    ~FakeNM() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    // Sends one command and waits until it was carried out.
    void operator()(const QString& command) {
        process_.write((command + "\n").toUtf8());
        const QString done = "DONE " + QString::number(++commands_);
        ASSERT_TRUE(waitUntil([&] { return lines.contains(done); })) << command.toStdString();
    }
    int count(const QString& prefix) const {
        int n = 0;
        for (const QString& l : lines) {
            n += l.startsWith(prefix) ? 1 : 0;
        }
        return n;
    }
    QStringList matching(const QString& prefix) const {
        QStringList out;
        for (const QString& l : lines) {
            if (l.startsWith(prefix)) {
                out << l;
            }
        }
        return out;
    }

    QStringList lines;
    bool started = false;

private:
    QProcess process_;
    int commands_ = 0;
};

// The main controller and main window; the phone answers the enable request as the main channel
// would hand its answer on (credentials only with "RESULT" true), `answersPerRequest` times.
class FakeHotspotServices : public HotspotServices {
public:
    void controlMobileHotspotWithCommand(int c) override {
        commands.push_back(c);
        if (c == 0 && manager) {
            for (int i = 0; i < answersPerRequest; ++i) {
                QTimer::singleShot(0, [this] { answer(); });
            }
        }
    }
    // The phone's answer, handed to the manager now.
    void answer() {
        const QVariantMap reply = phonesim::phoneHotspotAnswer(phone);
        if (reply.value("RESULT").toBool()) {
            const QVariantMap p = reply.value("PARAM").toMap();
            manager->parseInstanceHotspotInfo(p.value("HOTSPOT_SSID").toString(),
                                              p.value("HOTSPOT_PW").toString() + "\r\n",
                                              p.value("HOTSPOT_MAC_ADDR").toString());
        }
    }
    int mainState() const override { return state; }
    std::shared_ptr<MCConnectionRecord> connectionRecord() const override { return record; }
    bool isPTLWindowVisible() const override { return ptlVisible; }
    void hideMainWindow() override { ++hidden; }
    QString hostName() const override { return kHostName; }
    void setUserDefault(const QString& k, const QVariant& v) override { defaults.insert(k, v); }
    void removeUserDefault(const QString& k) override { defaults.remove(k); }

    InstanceHotspotManager* manager = nullptr;
    int answersPerRequest = 1;
    phonesim::PhoneHotspotOptions phone;
    std::vector<int> commands;
    int state = 3;
    std::shared_ptr<ConnectionInfo> record;
    bool ptlVisible = false;
    int hidden = 0;
    QVariantMap defaults;
};

class HotspotTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureTestApp();
        qputenv("TV_NM_BUS", "session");
        ASSERT_TRUE(nm.started);
        nm("profile 11111111-2222-3333-4444-555555555555 Home");
        nm("ap Home");
        nm("activate 11111111-2222-3333-4444-555555555555");
        wifi = std::make_unique<NetworkManagerWifi>();
        wifi->setActivationTimeoutMs(20000);
        manager = std::make_unique<InstanceHotspotManager>(&services, wifi.get());
        manager->setTiming({0, 0, 50, 10});
        services.manager = manager.get();
        services.phone.keyText = (kHostName + kOurMac).toUtf8();
        useConnection(LoomWireConnectionTypeUSB);
        enabled = std::make_unique<QSignalSpy>(manager.get(), &InstanceHotspotManager::enableHotspot);
        disabled = std::make_unique<QSignalSpy>(manager.get(), &InstanceHotspotManager::disableHotspot);
        finished = std::make_unique<QSignalSpy>(manager.get(), &InstanceHotspotManager::joinFinished);
        restarts =
            std::make_unique<QSignalSpy>(manager.get(), &InstanceHotspotManager::restartLoomWireWifiMode);
    }
    void TearDown() override { EXPECT_EQ(nm.count("SECRETS-REQUESTED"), 0) << "a secret was asked for"; }

    void useConnection(LoomWireConnectionType type) {
        services.record = std::make_shared<ConnectionInfo>();
        services.record->setConnectionType(type);
        services.record->setValue("ourMacAddress", kOurMac);
        services.record->setValue("userFriendlyDisplayName", "Simulated Phone");
    }
    bool joinEnds(int n = 1) {
        return waitUntil([&] { return finished->count() == n; }, 60000);
    }

    FakeNM nm;
    FakeHotspotServices services;
    std::unique_ptr<NetworkManagerWifi> wifi;
    std::unique_ptr<InstanceHotspotManager> manager;
    std::unique_ptr<QSignalSpy> enabled, disabled, finished, restarts;
};

TEST_F(HotspotTest, UsbStartJoinsTheHotspotAndStopBringsThePreviousProfileBack) {
    nm("ap TV-Hotspot");
    manager->start();
    EXPECT_EQ(manager->hotspotState(), 1);
    EXPECT_EQ(manager->preWifiSSID(), "Home");
    EXPECT_EQ(manager->preWifiUuid(), "11111111-2222-3333-4444-555555555555");
    ASSERT_TRUE(joinEnds());
    EXPECT_TRUE(finished->first().at(0).toBool());
    EXPECT_EQ(services.commands, (std::vector<int>{0, 1}));
    EXPECT_EQ(manager->hotspotState(), 3);
    EXPECT_EQ(enabled->count(), 1);
    EXPECT_EQ(manager->hotspotSSID(), "TV-Hotspot");
    EXPECT_EQ(manager->deviceMacAdd(), "02:00:5E:10:00:01");
    EXPECT_EQ(nm.count("ACTIVATED"), 1);
    EXPECT_EQ(wifi->currentSsid(), "TV-Hotspot");

    // The key went only into the volatile profile's settings map.
    const QStringList settings = nm.matching("SETTINGS ");
    ASSERT_EQ(settings.size(), 1);
    EXPECT_TRUE(settings[0].contains("\"psk\":\"" + kHotspotKey + "\""));
    EXPECT_TRUE(settings[0].contains("\"ssid\":\"TV-Hotspot\""));
    EXPECT_EQ(nm.matching("OPTIONS ").value(0), "OPTIONS {\"persist\":\"volatile\"}");
    for (const QString& line : nm.lines) {
        if (!line.startsWith("SETTINGS ")) {
            EXPECT_FALSE(line.contains(kHotspotKey)) << line.toStdString();
        }
    }

    manager->stop();
    EXPECT_EQ(manager->hotspotState(), 2);
    ASSERT_TRUE(joinEnds(2));
    EXPECT_EQ(services.commands, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(manager->hotspotState(), 0);
    EXPECT_EQ(disabled->count(), 1);
    EXPECT_EQ(nm.count("CALL ActivateConnection"), 1);
    EXPECT_EQ(wifi->currentSsid(), "Home");
    EXPECT_EQ(wifi->activeProfileUuid(), "11111111-2222-3333-4444-555555555555");

    // Nothing of the key or the decryption key reached the log.
    QFile log(VynDeskLogger::logFilePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    EXPECT_FALSE(text.contains(kHotspotKey.toUtf8()));
    EXPECT_FALSE(text.contains((kHostName + kOurMac).toUtf8()));
}

// Only the answer to our own enable request moves the computer onto the phone's network.
TEST_F(HotspotTest, OnlyTheAnswerToOurOwnRequestIsTaken) {
    nm("ap TV-Hotspot");
    // Unasked, idle or already on the hotspot: nothing confirmed, no join, the state kept.
    for (const int state : {0, 3}) {
        SCOPED_TRACE(state);
        manager->setHotspotState(state);
        services.answer();
        EXPECT_TRUE(services.commands.empty());
        EXPECT_FALSE(manager->isJoining());
        EXPECT_EQ(manager->hotspotState(), state);
        EXPECT_TRUE(manager->hotspotSSID().isEmpty());
    }
    manager->setHotspotState(0);

    // Asked: the first answer is taken; the phone's second answer to the same request is not
    // (no second confirmation, no second join).
    services.answersPerRequest = 2;
    manager->start();
    EXPECT_TRUE(manager->isAwaitingAnswer());
    ASSERT_TRUE(joinEnds());
    EXPECT_TRUE(finished->first().at(0).toBool());
    EXPECT_FALSE(manager->isAwaitingAnswer());
    EXPECT_EQ(services.commands, (std::vector<int>{0, 1}));
    EXPECT_EQ(manager->hotspotState(), 3);
    EXPECT_EQ(manager->hotspotSSID(), "TV-Hotspot");
    EXPECT_EQ(nm.count("CALL AddAndActivateConnection2"), 1);

    // A late answer once the computer is on the hotspot: ignored as well.
    services.answer();
    EXPECT_EQ(services.commands, (std::vector<int>{0, 1}));
    EXPECT_FALSE(manager->isJoining());
    EXPECT_EQ(finished->count(), 1);
}

TEST_F(HotspotTest, RadioOffIsTurnedOnAndTheStartGoesOn) {
    nm("wifi off");
    nm("ap TV-Hotspot");
    EXPECT_FALSE(wifi->isPowered());
    manager->start();
    EXPECT_TRUE(wifi->isPowered());
    ASSERT_TRUE(waitUntil([&] { return nm.count("CALL Set ") == 1; }));
    EXPECT_FALSE(manager->preWifiOn());
    EXPECT_EQ(manager->hotspotState(), 1);
    ASSERT_TRUE(joinEnds());
    EXPECT_EQ(manager->hotspotState(), 3);
}

TEST_F(HotspotTest, StopOnNoWifiEndsAtOnce) {
    manager->setHotspotState(3);
    nm("disconnect");
    manager->stop();
    EXPECT_EQ(services.commands, (std::vector<int>{2}));
    EXPECT_EQ(manager->hotspotState(), 0);
    EXPECT_EQ(disabled->count(), 1);
    EXPECT_FALSE(manager->isJoining());
    EXPECT_EQ(nm.count("CALL ActivateConnection"), 0);
}

TEST_F(HotspotTest, NetworkFoundOnTheThirdScanIsJoinedInTheThirdRound) {
    nm("ap TV-Hotspot 3");
    manager->start();
    ASSERT_TRUE(joinEnds());
    EXPECT_TRUE(finished->first().at(0).toBool());
    EXPECT_EQ(nm.count("CALL RequestScan"), 3);
    EXPECT_EQ(nm.count("CALL AddAndActivateConnection2"), 1);
    EXPECT_EQ(manager->hotspotState(), 3);
}

TEST_F(HotspotTest, FailedJoinReturnsToIdleWithoutTheNotice) {
    nm("ap TV-Hotspot");
    nm("fail TV-Hotspot");
    manager->start();
    ASSERT_TRUE(joinEnds());
    EXPECT_FALSE(finished->first().at(0).toBool());
    EXPECT_EQ(nm.count("CALL AddAndActivateConnection2"), 10);  // one attempt per round
    EXPECT_EQ(manager->hotspotState(), 0);
    EXPECT_EQ(enabled->count(), 0);
    EXPECT_EQ(wifi->currentSsid(), "Home");
}

TEST_F(HotspotTest, BadCredentialsAreNotConfirmed) {
    struct Case {
        const char* name;
        phonesim::PhoneHotspotOptions::Answer answer;
        QByteArray keyText;
    };
    const Case cases[] = {
        {"garbage", phonesim::PhoneHotspotOptions::Answer::Garbage, (kHostName + kOurMac).toUtf8()},
        {"another computer's key", phonesim::PhoneHotspotOptions::Answer::Credentials, "other-host02:00"},
    };
    int joins = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        services.commands.clear();
        services.phone.answer = c.answer;
        services.phone.keyText = c.keyText;
        manager->start();
        ASSERT_TRUE(joinEnds(++joins));
        EXPECT_EQ(services.commands, (std::vector<int>{0}));  // no "ENABLE_INSTANCEHOTSPOT_OK"
        EXPECT_EQ(manager->hotspotState(), 0);
        EXPECT_EQ(enabled->count(), 0);
    }
    EXPECT_EQ(nm.count("CALL AddAndActivateConnection2"), 0);
}

TEST_F(HotspotTest, WifiConnectionMovesStateAndRegistersReconnection) {
    useConnection(LoomWireConnectionTypeWifi);
    services.state = 1;
    services.ptlVisible = true;
    nm("ap TV-Hotspot");
    manager->start();
    EXPECT_EQ(services.hidden, 1);
    EXPECT_TRUE(manager->isPTLClient());
    ASSERT_TRUE(joinEnds());
    EXPECT_EQ(manager->connectionType(), 1);
    EXPECT_EQ(manager->hotspotState(), 3);  // the dashboard's notice reads it when it returns
    EXPECT_EQ(enabled->count(), 0);
    EXPECT_EQ(restarts->count(), 1);
    EXPECT_EQ(services.defaults.value("RegisterAutoConnectDeviceHotspotSettings"), true);
    EXPECT_EQ(services.defaults.value("RegisterDeivceName"), "Simulated Phone");
    EXPECT_EQ(services.defaults.value("RegisterDeviceMacAddress"), "02:00:5E:10:00:01");

    manager->stop();
    ASSERT_TRUE(joinEnds(2));
    EXPECT_EQ(manager->hotspotState(), 0);
    EXPECT_EQ(restarts->count(), 2);
    EXPECT_EQ(wifi->currentSsid(), "Home");

    manager->removeAutoConnectWifiMode();
    EXPECT_TRUE(services.defaults.isEmpty());
}

TEST_F(HotspotTest, WifiStartWithoutAPreviousNetworkIsIgnored) {
    useConnection(LoomWireConnectionTypeWifi);
    nm("disconnect");
    manager->start();
    EXPECT_TRUE(services.commands.empty());
    EXPECT_EQ(manager->hotspotState(), 0);
    EXPECT_EQ(services.hidden, 0);
}

TEST_F(HotspotTest, TenRoundJoinNeverHoldsTheMainThread) {
    manager->setTiming({0, 0, 200, 10});  // the network never shows up
    // The event loop's own turns are the witness: a join that held the main thread would return
    // from start() with its rounds done and let no turn run while they went on.
    int turns = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++turns; });
    tick.start(0);
    manager->start();
    EXPECT_EQ(turns, 0);
    ASSERT_TRUE(joinEnds());
    tick.stop();
    EXPECT_FALSE(finished->first().at(0).toBool());
    // The last round's scan request is a D-Bus call of its own: the fake records it when the
    // call arrives, which can be after the join has ended.
    EXPECT_TRUE(tvtest::waitFor([&] { return nm.count("CALL RequestScan") >= 10; }));
    EXPECT_EQ(nm.count("CALL RequestScan"), 10);
    EXPECT_GE(turns, 10) << "the main thread's loop hardly turned during the join";
}

}  // namespace
