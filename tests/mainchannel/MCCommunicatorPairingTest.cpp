// Pairing the main channel with the simulated phone: with and without the pass key, the user's
// answer, the phone's refusal, wrong proofs, the encrypted terminal information that follows,
// what a peer reaches before pairing completes, and pairing's bound in time.
#include <gtest/gtest.h>

#include "MCCommunicatorFixtures.h"

namespace {

TEST_F(MCCommunicatorIntegration, PairingThenEncryptedTerminalInformation) {
    startChannel({});
    ASSERT_TRUE(waitStarted());
    EXPECT_EQ(parent.starts, 1);
    EXPECT_EQ(mainController.authComplete, 1);

    // The three pairing requests travel plain, the terminal information encrypted.
    for (const char* step : {"SEQ1", "SEQ2", "SEQ3"}) {
        EXPECT_EQ(phone->receivedNamed(step, "RECV plain ").size(), 1) << step;
    }
    const auto seq1 = phone->receivedNamed("SEQ1").value(0).value("PARAM").toMap();
    EXPECT_EQ(seq1.value("Device"), "PC");
    EXPECT_EQ(seq1.value("Type"), "WIFI");
    EXPECT_EQ(seq1.value("MAC"), CryptoppUtil::generateHashFromMacAddress("AA:BB:CC:DD:EE:FF"));
    const auto info = phone->receivedNamed("TerminalInfo", "RECV encrypted ");
    ASSERT_EQ(info.size(), 1);
    const QVariantMap param = info[0].value("PARAM").toMap();
    EXPECT_EQ(param.value("SinkType"), "MAC");
    EXPECT_EQ(param.value("KmsVer"), "KMS_3.0");
    EXPECT_EQ(param.value("CallForwardVersion").toInt(), 40);
    EXPECT_EQ(param.value("PcVer"), "1.2.3");
    EXPECT_EQ(param.value("SinkOSVersion"), "12.7");
    EXPECT_EQ(param.value("SinkName"), "test-mac");
    EXPECT_EQ(param.value("SinkAutoStartStatus"), true);
    EXPECT_EQ(param.value("ConnectedSourceIP"), "127.0.0.1");
    EXPECT_EQ(defaults.values.value("VynUIRatio").toInt(), 80);

    // The phone's answer reached the record and the delegate.
    EXPECT_EQ(record->values.value("serialNumber"), "SIM0000001");
    EXPECT_EQ(record->values.value("ptlType").toInt(), 1);
    EXPECT_EQ(delegate.connecting, 1);
    EXPECT_TRUE(channel->isSupportAudioPathChange());  // platform "10" is above "7.0"
    EXPECT_EQ(phoneEvents.callVersions, QStringList{"40"});
    // Wi-Fi: no forwards are asked for.
    EXPECT_TRUE(record->forwards().isEmpty());

    // Heartbeats go out plain from the start, the app-list request encrypted.
    ASSERT_TRUE(waitFor([&] { return phone->receivedNamed("CheckConnect", "RECV plain ").size() >= 2; }));
    ASSERT_TRUE(waitFor([&] {
        return !phone->receivedNamed("DEVICE_NOTIFICATION_REQUEST_EVENT", "RECV encrypted ").isEmpty();
    }));
    // Every frame the desktop sent was readable by the phone.
    EXPECT_TRUE(phone->waitForLine("UNREADABLE", 0).isEmpty());
}

// Three of the user's settings reach the phone in the terminal information after pairing, as
// the phone reads them off the wire: each as saved, and an absent one as on (saved as on too).
struct TerminalSettingsCase {
    const char* name;
    QVariant commandAsControl, receiveNotifications, startAtLogin;
    bool sentCommandAsControl, sentReceiveNotifications, sentStartAtLogin;
};

class TerminalInformationSettings : public MCCommunicatorIntegration,
                                    public ::testing::WithParamInterface<TerminalSettingsCase> {};

TEST_P(TerminalInformationSettings, ReachThePhoneAsSavedAndAbsentOnesAsOn) {
    const TerminalSettingsCase& c = GetParam();
    const std::pair<const char*, const QVariant*> saved[] = {
        {"ENABLE_COMMAND_AS_CONTROL", &c.commandAsControl},
        {"IS_RECEIVED_NOTIFICATION", &c.receiveNotifications},
        {"StartAtLogIn", &c.startAtLogin}};
    for (const auto& [key, value] : saved) {
        if (value->isValid()) {
            defaults.values.insert(key, *value);
        }
    }
    startChannel({});
    ASSERT_TRUE(waitStarted());
    const auto info = phone->receivedNamed("TerminalInfo", "RECV encrypted ");
    ASSERT_EQ(info.size(), 1);
    const QVariantMap param = info[0].value("PARAM").toMap();
    EXPECT_EQ(param.value("SinkCmdAsCtrlStatus"), c.sentCommandAsControl);
    EXPECT_EQ(param.value("SinkNotificationStatus"), c.sentReceiveNotifications);
    EXPECT_EQ(param.value("SinkAutoStartStatus"), c.sentStartAtLogin);
    for (const auto& [key, value] : saved) {
        SCOPED_TRACE(key);
        EXPECT_EQ(defaults.values.value(key).toBool(), value->isValid() ? value->toBool() : true);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, TerminalInformationSettings,
    ::testing::Values(TerminalSettingsCase{"absent", {}, {}, {}, true, true, true},
                      TerminalSettingsCase{"all off", false, false, false, false, false, false},
                      TerminalSettingsCase{"command off", false, true, {}, false, true, true},
                      TerminalSettingsCase{"notifications off", {}, false, true, true, false, true},
                      TerminalSettingsCase{"login off", true, {}, false, true, true, false}),
    [](const ::testing::TestParamInfo<TerminalSettingsCase>& i) {
        QString n = QString::fromLatin1(i.param.name);
        n.replace(' ', '_');
        return n.toStdString();
    });

// Whether the user is asked to confirm the pass key: over USB as the phone's answer to the first
// step says; over Wi-Fi always, since whoever answers there need not be the user's phone. A row
// that asks completes only after the user's OK.
TEST_F(MCCommunicatorIntegration, PassKeyAskedOverWifiAlwaysAndOverUsbWhenThePhoneSays) {
    struct Case {
        LoomWireConnectionType type;
        bool phoneShows;
        bool asks;
    };
    confirmPassKey = false;
    for (const Case& c :
         {Case{LoomWireConnectionTypeUSB, true, true}, Case{LoomWireConnectionTypeUSB, false, false},
          Case{LoomWireConnectionTypeWifi, true, true}, Case{LoomWireConnectionTypeWifi, false, true}}) {
        SCOPED_TRACE(std::string(c.type == LoomWireConnectionTypeUSB ? "USB" : "Wi-Fi") +
                     (c.phoneShows ? ", phone shows" : ", phone does not show"));
        parent.starts = 0;
        mainWindow = FakeMainWindow();
        startChannel(c.phoneShows ? QStringList{"--show"} : QStringList{}, c.type);
        if (!c.asks) {
            ASSERT_TRUE(waitStarted());
            EXPECT_TRUE(mainWindow.passKeys.isEmpty());
        } else {
            ASSERT_TRUE(waitFor([&] { return !mainWindow.passKeys.isEmpty(); }));
            // The phone's confirmation alone does not complete pairing: a request sent after it was
            // read reaches the phone, and no terminal information went before it.
            ASSERT_TRUE(waitFor([&] { return channel->isUserConfirmOnMobile(); }));
            channel->enableKMS();
            ASSERT_TRUE(waitFor([&] { return !phone->receivedNamed("ChangeKMSState").isEmpty(); }));
            EXPECT_TRUE(phone->receivedNamed("TerminalInfo").isEmpty());
            EXPECT_FALSE(channel->isAuthenticationComplete());
            channel->popUpDidClosedWithSenderTag(1);
            ASSERT_TRUE(waitStarted());
            EXPECT_EQ(mainWindow.passKeys.size(), 1);
        }
        EXPECT_EQ(phone->receivedNamed("TerminalInfo", "RECV encrypted ").size(), 1);
        channel.reset();
        phone.reset();
    }
}

TEST_F(MCCommunicatorIntegration, PassKeyConfirmedOrRefusedOnTheMac) {
    confirmPassKey = false;
    struct Case {
        const char* name;
        int tag;
        bool starts;
    };
    for (const Case& c : {Case{"OK", 1, true}, Case{"Cancel", 2, false}}) {
        SCOPED_TRACE(c.name);
        parent.starts = 0;
        parent.stops.clear();
        mainWindow = FakeMainWindow();
        mainController = FakeMainController();
        session = FakeSession();
        startChannel({"--show"});
        ASSERT_TRUE(waitFor([&] { return !mainWindow.passKeys.isEmpty(); }));
        const QString phoneKey = phone->waitForLine("PASSKEY ").mid(8);
        EXPECT_EQ(mainWindow.passKeys.first(), phoneKey);
        EXPECT_EQ(mainWindow.deviceName, "Simulated Phone");
        // Nothing moves on until the user answers: once the phone's confirmation was read, a
        // request sent now is the sentinel; a terminal-information request sent before it would
        // have reached the phone first.
        ASSERT_TRUE(waitFor([&] { return channel->isUserConfirmOnMobile(); }));
        channel->enableKMS();
        ASSERT_TRUE(waitFor([&] { return !phone->receivedNamed("ChangeKMSState").isEmpty(); }));
        EXPECT_TRUE(phone->receivedNamed("TerminalInfo").isEmpty());
        // The phone has answered the third step but the user has not confirmed: not paired yet.
        EXPECT_TRUE(phone->waitForLine("PAIRED", 0).isEmpty());
        channel->popUpDidClosedWithSenderTag(c.tag);
        if (c.starts) {
            ASSERT_TRUE(waitStarted());
            EXPECT_EQ(phone->receivedNamed("TerminalInfo", "RECV encrypted ").size(), 1);
            EXPECT_FALSE(phone->waitForLine("PAIRED").isEmpty());
        } else {
            ASSERT_TRUE(waitStopped());
            EXPECT_EQ(mainController.ignoredDeviceAdds, 1);
            ASSERT_EQ(parent.stops.size(), 1);
            ASSERT_TRUE(parent.stops[0].has_value());
            EXPECT_EQ(parent.stops[0]->domain, MCWillDisconnectErrorDomain);
            EXPECT_EQ(session.statuses, QList<int>{3});
            EXPECT_TRUE(phone->receivedNamed("TerminalInfo").isEmpty());
            EXPECT_TRUE(phone->waitForLine("PAIRED", 0).isEmpty());
        }
        channel.reset();
        phone.reset();
    }
}

TEST_F(MCCommunicatorIntegration, PhoneRefusesPairing) {
    startChannel({"--refuse"});
    ASSERT_TRUE(waitStopped());
    ASSERT_EQ(parent.stops.size(), 1);
    EXPECT_EQ(parent.stops[0]->domain, MCWillDisconnectErrorDomain);
    EXPECT_EQ(parent.stops[0]->code, 0);
    EXPECT_EQ(mainController.ignoredDeviceAdds, 0);
    EXPECT_FALSE(channel->isAuthenticationComplete());
}

TEST_F(MCCommunicatorIntegration, WrongProofStartsAgainWithSeq1) {
    startChannel({"--wrong-proofs", "1"});
    ASSERT_TRUE(waitStarted());
    EXPECT_EQ(phone->receivedNamed("SEQ1").size(), 2);
    const auto seq2 = phone->receivedNamed("SEQ2");
    ASSERT_EQ(seq2.size(), 2);
    // A new key pair for the second round.
    EXPECT_NE(seq2[0].value("PARAM").toMap().value("PubKey"), seq2[1].value("PARAM").toMap().value("PubKey"));
    EXPECT_EQ(phone->receivedNamed("SEQ3").size(), 1);
}

// Until pairing completes only the pairing answers are handled; every other
// message is dropped. Each row sends one message, then a sentinel whose effect
// proves the message before it was read: before pairing a SEQ1 answer (the
// channel answers with SEQ2), after pairing a battery level.
TEST_F(MCCommunicatorScripted, PairingGateDecidesWhatAPeerReaches) {
    struct Case {
        const char* name;
        const char* json;
        bool paired;
        bool handled;
    };
    const std::vector<Case> cases = {
        {"clipboard",
         R"({"TYPE":"NOTI","MSG":"Clipboard","PARAM":{"ClipboardType":"TXT","ClipboardData":"x"}})", false,
         false},
        {"clipboard",
         R"({"TYPE":"NOTI","MSG":"Clipboard","PARAM":{"ClipboardType":"TXT","ClipboardData":"x"}})", true,
         true},
        {"notification",
         R"({"TYPE":"NOTI","MSG":"DEVICE_NOTIFICATION_CHANGED_EVENT","PARAM":{"NotiInfo":"n"}})", false,
         false},
        {"notification",
         R"({"TYPE":"NOTI","MSG":"DEVICE_NOTIFICATION_CHANGED_EVENT","PARAM":{"NotiInfo":"n"}})", true, true},
        {"finish app", R"({"TYPE":"NOTI","MSG":"FinishApp"})", false, false},
        {"finish app", R"({"TYPE":"NOTI","MSG":"FinishApp"})", true, true},
        {"battery", R"({"TYPE":"NOTI","MSG":"Battery_Info","PARAM":{"Level":42}})", false, false},
        {"pairing answer", R"({"TYPE":"AUTH","MSG":"SEQ1","PARAM":{"HPubKey":"h","UID":"u"}})", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.paired ? " paired" : " unpaired"));
        ScriptedPort port(false);
        FakeDelegate delegate;
        FakeMainController mainController;
        FakeTransfer transfer;
        record = std::make_shared<FakeRecord>();
        record->phonePort = port.server.serverPort();
        MCServices services;
        services.delegate = &delegate;
        services.mainController = &mainController;
        services.transfer = &transfer;
        services.systemInfo = &systemInfo;
        crypto.setSessionKeyForTesting(QByteArray(32, 'k'));
        auto channel = MTOperator::create<MCCommunicator>(record, services, MCCommunicatorConfig{}, &crypto);
        channel->start();
        ASSERT_TRUE(waitFor([&] { return port.frames.size() == 1; }));  // SEQ1
        channel->setIsAuthenticationComplete(c.paired);
        const auto encoded = [&](const QByteArray& json) {
            return c.paired ? crypto.AESEncrypitWithData(json).value_or(QByteArray()) : json;
        };
        port.send(encoded(c.json));
        if (c.paired) {
            port.send(encoded(R"({"TYPE":"NOTI","MSG":"Battery_Info","PARAM":{"Level":77}})"));
            ASSERT_TRUE(waitFor([&] { return channel->batteryPercent() == 77; }));
        } else {
            // Answers are read in order: the sentinel's SEQ2 is the last one.
            const bool answers = QByteArray(c.json).contains("\"AUTH\"");
            port.send(R"({"TYPE":"AUTH","MSG":"SEQ1","PARAM":{"HPubKey":"h","UID":"u"}})");
            ASSERT_TRUE(waitFor([&] { return port.frames.size() == (answers ? 3 : 2); }));
        }
        const bool reached = !transfer.texts.isEmpty() || !delegate.notifications.isEmpty() ||
                             !mainController.gracefulStops.isEmpty() || channel->batteryPercent() == 42 ||
                             port.frames.size() == 3;
        EXPECT_EQ(reached, c.handled);
        channel->stop();
    }
}

TEST_F(MCCommunicatorScripted, PairingIsBoundedInTime) {
    ScriptedPort port(false);  // accepts, never answers
    MCCommunicatorConfig config;
    config.pairingTimeoutMs = 150;
    auto channel = make(port.server.serverPort(), config);
    channel->start();
    ASSERT_TRUE(waitFor([&] { return channel->state() == MTOperator::Stopped; }));
    ASSERT_EQ(parent.stops.size(), 1);
    EXPECT_EQ(parent.stops[0]->domain, MCCommunicatorErrorDomain);
    EXPECT_EQ(parent.stops[0]->code, MCCommunicatorErrorPairingTimedOut);
}

}  // namespace
