// Recording fakes of the services the main channel calls, a connection record
// that points at the simulated phone, and a driver for the phonesim process.
#pragma once

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <mutex>

#include <gtest/gtest.h>

#include "foundation/MTOperator.h"
#include "mainchannel/CryptoppUtil.h"
#include "mainchannel/MCCommunicator.h"

#include "mainchannel/MCConnectionMessages.h"
#include "mainchannel/MCPhoneFetcher.h"
#include "mainchannel/MCServices.h"
#include "support/ForwardGate.h"
#include "support/TestSupport.h"

// The run's log goes to a folder of its own, so tests can read what was logged.
inline const bool kOwnDataHome = tvtest::wantOwnDataHome();

struct FakeRecord : MCConnectionRecord {
    LoomWireConnectionType type = LoomWireConnectionTypeWifi;
    QVariantMap values{{"peerIpAddress", "127.0.0.1"}};
    int phonePort = 0;
    int forwardOffset = 0;  // a forward's local port: the phone's port plus this

    // The forwards asked for so far, in order: "tcp 7246", "listen 38001", "udp 19000/18000".
    // Asked on the threads that open forwards, read by the test.
    QStringList forwards() const {
        std::lock_guard<std::mutex> lock(forwardsLock_);
        return forwards_;
    }

    // As over USB: the forwards wait for the daemon (asked on workers), and those of the `gated`
    // ports wait for the test to open the gate.
    bool waits = false;
    QList<int> gated;
    tvtest::ForwardGate gate;

    LoomWireConnectionType connectionType() const override { return type; }
    QVariant value(const QString& field) const override { return values.value(field); }
    void setValue(const QString& field, const QVariant& value) override { values.insert(field, value); }
    quint32 usbLocationId() const override { return 0x14200000; }
    bool forwardsWaitForDaemon() const override { return waits; }
    ServiceInfo connectionInfoForPort(int port) override {
        if (port == 15000) {
            return {"127.0.0.1", phonePort};
        }
        if (gated.contains(port)) {
            gate.pass();
        }
        asked(QString("tcp %1").arg(port));
        return {"127.0.0.1", port + forwardOffset};
    }
    ServiceInfo listeningInfoForPort(int port) override {
        asked(QString("listen %1").arg(port));
        return {"127.0.0.1", port};
    }
    ServiceInfo bidirectionalUdpListeningInfoForPort(int phonePort_, int macPort) override {
        asked(QString("udp %1/%2").arg(phonePort_).arg(macPort));
        return {"127.0.0.1", phonePort_};
    }

private:
    void asked(const QString& forward) {
        std::lock_guard<std::mutex> lock(forwardsLock_);
        forwards_ << forward;
    }
    mutable std::mutex forwardsLock_;
    QStringList forwards_;
};

struct FakeDelegate : MCCommunicatorDelegate {
    int ptlEnabled = 0;
    int kmsEnabled = 0;
    QList<bool> orientations;
    QList<QVariantMap> notifications;
    QStringList callStates;
    QStringList musicSubMessages;
    int connecting = 0;
    int iconsDownloaded = 0;
    void setIsDownloadedFavApps(bool v) override { iconsDownloaded += v ? 1 : 0; }
    void mainChannelDidEnablePTL(MCCommunicator*) override { ++ptlEnabled; }
    void mainChannelDidEnableKMS(MCCommunicator*) override { ++kmsEnabled; }
    void mainChannelDidChangeScreenOrientation(bool portrait) override { orientations << portrait; }
    void connectingToDeviceVia(const MCTerminalInfoResponseMessage&, LoomWireConnectionType) override {
        ++connecting;
    }
    void playMusicWithMusicDataAndMusicState(const QVariant&, const QString& sub) override {
        musicSubMessages << sub;
    }
    void updateLoomWireStateWithCallState(const QString& s) override { callStates << s; }
    void addNotificationWithMessage(const QVariantMap& m) override { notifications << m; }
};

struct FakeMainController : MCMainControllerServices {
    QList<double> gracefulStops;
    int authComplete = 0;
    int ignoredDeviceAdds = 0;
    QList<bool> hotspotStatuses;
    void gracefullyStopWithTimeout(double s) override { gracefulStops << s; }
    void setIsAuthComplete(bool v) override { authComplete += v ? 1 : 0; }
    void ignoreDeviceAddEvent() override { ++ignoredDeviceAdds; }
    void setDeviceHotspotStatus(bool v) override { hotspotStatuses << v; }
};

struct FakeMainWindow : MCMainWindowServices {
    QStringList passKeys;
    QString deviceName;
    int popupCloses = 0;
    bool complete = false;
    std::function<void()> onPopup;  // the user's answer, when the test plays one
    bool connectComplete() const override { return complete; }
    void setConnectComplete(bool v) override { complete = v; }
    void showAuthenticationPopUpWithPassKeyAndDeviceName(const QString& key, const QString& name) override {
        passKeys << key;
        deviceName = name;
        if (onPopup) {
            onPopup();
        }
    }
    void willClosePopAuthenticationPopupIfExist() override { ++popupCloses; }
};

struct FakeSession : MCSessionServices {
    bool connectAgain = false;
    QList<int> statuses;
    int reinit = 0;
    QList<bool> vertical;
    QList<QPair<int, int>> resolutions;
    bool shouldConnectAgain() const override { return connectAgain; }
    void setShouldConnectAgain(bool v) override { connectAgain = v; }
    void setConnectionStatus(int s) override { statuses << s; }
    void setShouldReInitService(bool v) override { reinit += v ? 1 : 0; }
    void setIsVerticalDisplay(bool v) override { vertical << v; }
    void setResulationWidthHeight(int w, int h) override { resolutions << qMakePair(w, h); }
};

struct FakeTransfer : MCTransferServices {
    QStringList texts;
    QStringList htmls;
    void writeText(const QString& t) override { texts << t; }
    void writeHTMLToClipboard(const QString& h) override { htmls << h; }
};

struct FakePhoneEvents : MCPhoneEventServices {
    QStringList hosts;
    QStringList callVersions;
    void setConnectionType(const QString& h) override { hosts << h; }
    void setCallVersion(const QString& v) override { callVersions << v; }
};

struct FakeSystemInfo : MCSystemInfo {
    QString hostName() const override { return "test-mac"; }
    QString macAddressWithIpAddressDelimeter(const QString&, const QString& d) const override {
        return QStringList{"AA", "BB", "CC", "DD", "EE", "FF"}.join(d);
    }
    QString operatingSystemVersionString() const override { return "Version 12.7 (Build 21)"; }
    QString applicationShortVersion() const override { return "1_2_3"; }
};

struct FakeDefaults : MCUserDefaults {
    QVariantMap values;
    QVariant value(const QString& k) const override { return values.value(k); }
    void setValue(const QString& k, const QVariant& v) override { values.insert(k, v); }
    void remove(const QString& k) override { values.remove(k); }
};

// Records what the channel asks of the phone's HTTP server and never answers.
struct FakeFetcher : MCPhoneFetcher {
    QStringList urls;
    QList<qint64> bounds;
    void fetch(const QUrl& url, qint64 maxBytes, QObject*, Done) override {
        urls << url.toString();
        bounds << maxBytes;
    }
};

struct RecordingParent : MTOperatorParent {
    int starts = 0;
    QList<OptionalError> stops;
    void childOperatorDidStart(MTOperator*) override { ++starts; }
    void childOperatorDidStopWithError(MTOperator*, const OptionalError& e) override { stops << e; }
};

// The simulated phone as a separate process, driven through its standard input.
class PhonesimProcess {
public:
    explicit PhonesimProcess(const QStringList& arguments) {
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] {
            buffer_ += process_.readAllStandardOutput();
            qsizetype end;
            while ((end = buffer_.indexOf('\n')) >= 0) {
                lines_ << QString::fromUtf8(buffer_.left(end));
                buffer_.remove(0, end + 1);
            }
        });
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const QStringList all = QStringList{"mainchannel", "--port", "0"} + arguments;
        // The same phone can be started by hand with this line.
        std::fprintf(stderr, "phonesim command: %s %s\n", PHONESIM_PATH, qPrintable(all.join(' ')));
        process_.start(PHONESIM_PATH, all);
    }
    ~PhonesimProcess() {
        if (process_.state() != QProcess::NotRunning) {
            process_.write("quit\n");
            if (!process_.waitForFinished(3000)) {
                process_.kill();
                process_.waitForFinished(3000);
            }
        }
    }

    int port() {
        const QString line = waitForLine("LISTENING ");
        return line.isEmpty() ? 0 : line.mid(10).toInt();
    }
    QString waitForLine(const QString& prefix, int timeoutMs = 15000) {
        QString found;
        waitFor(
            [&] {
                for (const QString& l : lines_) {
                    if (l.startsWith(prefix)) {
                        found = l;
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        return found;
    }
    // Received messages (as JSON objects) whose line starts with `prefix` ("RECV encrypted ", "RECV plain ").
    QList<QVariantMap> received(const QString& prefix = "RECV ") const {
        QList<QVariantMap> out;
        for (const QString& l : lines_) {
            if (l.startsWith(prefix)) {
                const qsizetype brace = l.indexOf('{');
                out << QJsonDocument::fromJson(l.mid(brace).toUtf8()).object().toVariantMap();
            }
        }
        return out;
    }
    QList<QVariantMap> receivedNamed(const QString& msg, const QString& prefix = "RECV ") const {
        QList<QVariantMap> out;
        for (const auto& m : received(prefix)) {
            if (m.value("MSG").toString() == msg) {
                out << m;
            }
        }
        return out;
    }
    void command(const QByteArray& line) { process_.write(line + "\n"); }
    void send(const QVariantMap& message, bool plain = false) {
        command((plain ? "send-plain " : "send ") +
                QJsonDocument(QJsonObject::fromVariantMap(message)).toJson(QJsonDocument::Compact));
    }
    const QStringList& lines() const { return lines_; }

private:
    QProcess process_;
    QByteArray buffer_;
    QStringList lines_;
};

// A channel against a phonesim process with every service played by a fake: a test sets `config`,
// then calls startChannel. The channel stops (and its socket closes) before the phone goes.
class MainChannelFixture : public ::testing::Test {
protected:
    void SetUp() override { ensureTestApp(); }
    void TearDown() override {
        channel.reset();
        // A channel let go inside its own stop goes at the next turn of the event loop, and it
        // still uses this fixture's services as it goes: that turn comes before they do.
        QCoreApplication::sendPostedEvents();
        phone.reset();
    }

    // Starts phonesim with `arguments` and a channel that connects to it.
    void startChannel(const QStringList& arguments,
                      LoomWireConnectionType type = LoomWireConnectionTypeWifi) {
        phone = std::make_unique<PhonesimProcess>(arguments);
        record = std::make_shared<FakeRecord>();
        record->type = type;
        record->phonePort = phone->port();
        ASSERT_GT(record->phonePort, 0);
        MCServices services;
        services.delegate = &delegate;
        services.mainController = &mainController;
        services.mainWindow = mainWindowServices;
        services.session = &session;
        services.transfer = &transfer;
        services.phoneEvents = &phoneEvents;
        services.systemInfo = &systemInfo;
        services.userDefaults = &defaults;
        channel = MTOperator::create<MCCommunicator>(record, services, config, &crypto);
        channel->setParentOperator(&parent);
        channel->setShouldNotFail(true);
        channel->setShouldNotStopBySelf(true);
        // Over Wi-Fi every pairing asks the user: unless a test answers itself, the user says OK
        // once the popup is up, as a click would, from the event loop.
        mainWindow.onPopup = [this, answer = confirmPassKey] {
            if (answer) {
                QTimer::singleShot(0, channel.get(),
                                   [c = channel.get()] { c->popUpDidClosedWithSenderTag(1); });
            }
        };
        channel->start();
    }

    bool waitStarted() {
        return waitFor([&] { return channel->state() == MTOperator::Started; });
    }
    bool waitStopped() {
        return waitFor([&] { return channel->state() == MTOperator::Stopped; });
    }

    FakeDelegate delegate;
    FakeMainController mainController;
    FakeMainWindow mainWindow;
    MCMainWindowServices* mainWindowServices = &mainWindow;  // a test may put its own window there
    bool confirmPassKey = true;  // false: the test answers the pass-key popup itself
    FakeSession session;
    FakeTransfer transfer;
    FakePhoneEvents phoneEvents;
    FakeSystemInfo systemInfo;
    FakeDefaults defaults;
    RecordingParent parent;
    CryptoppUtil crypto;
    MCCommunicatorConfig config;
    std::shared_ptr<FakeRecord> record;
    std::unique_ptr<PhonesimProcess> phone;
    std::shared_ptr<MCCommunicator> channel;
};
