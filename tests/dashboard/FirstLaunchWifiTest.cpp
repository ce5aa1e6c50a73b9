// The first-launch page and the computer's Wi-Fi (the application's one NetworkManager layer),
// against a fake NetworkManager on a private session bus (the test runs under dbus-run-session): the signal
// read at load chooses the page, "Turn on Wi-Fi" succeeds (scanning page) or is refused (the page stays, the
// error is logged).
//
// The fake answers from a thread of its own, so that the client's short blocking reads on the
// main thread get their answers.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFile>
#include <QTest>
#include <QThread>
#include <mutex>

#include "FirstLaunchTestSupport.h"
#include "dashboard/WifiLayerSignal.h"
#include "foundation/VynDeskLogger.h"
#include "platform/wifi/NetworkManagerWifi.h"
#include "support/TestSupport.h"

namespace {

const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kRoot = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kDevice = QStringLiteral("/org/freedesktop/NetworkManager/Devices/3");
const QString kAccessPoint = QStringLiteral("/org/freedesktop/NetworkManager/AccessPoint/7");

class FakeNetworkManager : public QDBusVirtualObject {
public:
    struct State {
        bool wirelessEnabled = false;
        bool refuseSwitch = false;
        bool hasWifiDevice = true;
        int strength = 80;
        int setCalls = 0;
    };

    State state() {
        std::lock_guard lock(mutex_);
        return state_;
    }
    void update(const std::function<void(State&)>& change) {
        std::lock_guard lock(mutex_);
        change(state_);
    }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& m, const QDBusConnection& connection) override {
        std::lock_guard lock(mutex_);
        const QString member = m.member();
        QDBusMessage reply;
        if (m.interface() == QLatin1String("org.freedesktop.DBus.Properties") &&
            member == QLatin1String("Get")) {
            const QString name = m.arguments().value(1).toString();
            QVariant value;
            if (m.path() == kRoot && name == QLatin1String("WirelessEnabled")) {
                value = state_.wirelessEnabled;
            } else if (m.path() == kDevice && name == QLatin1String("DeviceType")) {
                value = uint(state_.hasWifiDevice ? 2 : 1);
            } else if (m.path() == kDevice && name == QLatin1String("ActiveAccessPoint")) {
                value = QVariant::fromValue(QDBusObjectPath(kAccessPoint));
            } else if (m.path() == kAccessPoint && name == QLatin1String("Strength")) {
                value = QVariant::fromValue(uchar(state_.strength));
            }
            reply = value.isValid()
                        ? m.createReply(QVariant::fromValue(QDBusVariant(value)))
                        : m.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"),
                                             QStringLiteral("No such property"));
        } else if (m.interface() == QLatin1String("org.freedesktop.DBus.Properties") &&
                   member == QLatin1String("Set") && m.path() == kRoot) {
            ++state_.setCalls;
            if (state_.refuseSwitch) {
                reply = m.createErrorReply(QStringLiteral("org.freedesktop.NetworkManager.PermissionDenied"),
                                           QStringLiteral("Not authorized to control networking."));
            } else {
                state_.wirelessEnabled = m.arguments().value(2).value<QDBusVariant>().variant().toBool();
                reply = m.createReply();
            }
        } else if (member == QLatin1String("GetDevices") && m.path() == kRoot) {
            reply = m.createReply(QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(kDevice)}));
        } else {
            return false;
        }
        return connection.send(reply);
    }

private:
    std::mutex mutex_;
    State state_;
};

class FirstLaunchWifiTest : public FirstLaunchFixture {
protected:
    void SetUp() override {
        // A log of this process's own: another test started in the same second would share the
        // run's log file name in the common test folder (each test runs in a process of its own).
        ASSERT_TRUE(logDir_.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(logDir_.path()));
        FirstLaunchFixture::SetUp();
        qputenv("TV_NM_BUS", "session");
        thread_.start();
        fake_ = new FakeNetworkManager;
        bus_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-nm")));
        ASSERT_TRUE(bus_->isConnected()) << "no session bus: run under dbus-run-session";
        ASSERT_TRUE(bus_->registerVirtualObject(kRoot, fake_, QDBusConnection::SubPath));
        fake_->moveToThread(&thread_);
        ASSERT_TRUE(bus_->registerService(kService));
        layer_ = std::make_unique<NetworkManagerWifi>();
        wifi_ = std::make_unique<WifiLayerSignal>(*layer_);
    }
    void TearDown() override {
        FirstLaunchFixture::TearDown();
        wifi_.reset();
        layer_.reset();
        bus_->unregisterService(kService);
        bus_->unregisterObject(kRoot, QDBusConnection::UnregisterTree);
        bus_.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-nm"));
        if (fake_->thread() == QThread::currentThread()) {
            delete fake_;
        } else {
            QMetaObject::invokeMethod(
                fake_, [f = fake_] { delete f; }, Qt::BlockingQueuedConnection);
        }
        thread_.quit();
        thread_.wait();
    }
    FirstLaunchViewController& loadWithNetworkManager() {
        settings->setValue("DID_CLICK_SCAN", true);
        FirstLaunchViewServices s = viewServices();
        s.wifiSignal = wifi_.get();
        s.wifiPower = wifi_.get();
        view = std::make_unique<FirstLaunchViewController>(s);
        forwardingViews.view = view.get();
        view->awakeFromNib();
        return *view;
    }
    static QByteArray logText() {
        QFile file(VynDeskLogger::logFilePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir logDir_;
    QThread thread_;
    FakeNetworkManager* fake_ = nullptr;
    std::unique_ptr<QDBusConnection> bus_;
    // The application's one Wi-Fi layer, as the first-launch page sees it.
    std::unique_ptr<NetworkManagerWifi> layer_;
    std::unique_ptr<WifiLayerSignal> wifi_;
};

TEST_F(FirstLaunchWifiTest, TheSignalIsReadInDecibelsAndZeroWithoutWifi) {
    fake_->update([](auto& s) { s.wirelessEnabled = true; });
    EXPECT_EQ(wifi_->rssiValue(), -60);  // 80 %
    fake_->update([](auto& s) { s.strength = 0; });
    EXPECT_EQ(wifi_->rssiValue(), -100);
    fake_->update([](auto& s) { s.hasWifiDevice = false; });
    EXPECT_EQ(wifi_->rssiValue(), 0);
    fake_->update([](auto& s) {
        s.hasWifiDevice = true;
        s.wirelessEnabled = false;
    });
    EXPECT_EQ(wifi_->rssiValue(), 0);
}

TEST_F(FirstLaunchWifiTest, WithWifiOnTheLoadShowsTheScanningPage) {
    fake_->update([](auto& s) { s.wirelessEnabled = true; });
    EXPECT_EQ(loadWithNetworkManager().firstLaunchState(), 0);
}

TEST_F(FirstLaunchWifiTest, TurningWifiOnShowsTheScanningPage) {
    FirstLaunchViewController& v = loadWithNetworkManager();
    ASSERT_EQ(v.firstLaunchState(), FirstLaunchViewController::StateWifiOff);
    v.turnOnWifi();
    ASSERT_TRUE(waitFor([&] { return v.firstLaunchState() == 0; })) << v.firstLaunchState();
    EXPECT_TRUE(fake_->state().wirelessEnabled);
    EXPECT_TRUE(logText().contains("Turn on wifi success!!!"));
}

TEST_F(FirstLaunchWifiTest, ARefusalKeepsThePageAndLogsTheError) {
    fake_->update([](auto& s) { s.refuseSwitch = true; });
    FirstLaunchViewController& v = loadWithNetworkManager();
    ASSERT_EQ(v.firstLaunchState(), FirstLaunchViewController::StateWifiOff);
    v.turnOnWifi();
    ASSERT_TRUE(waitFor([&] {
        return logText().contains("Cannot turn on wifi, err: Not authorized to control networking.");
    })) << logText().toStdString();
    EXPECT_EQ(fake_->state().setCalls, 1);
    EXPECT_FALSE(fake_->state().wirelessEnabled);
    EXPECT_EQ(v.firstLaunchState(), FirstLaunchViewController::StateWifiOff);
    EXPECT_FALSE(v.turnOnWifiButton()->isHidden());
}

}  // namespace
