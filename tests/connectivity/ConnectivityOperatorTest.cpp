// The connectivity operator through the real connection library against a fake daemon whose
// notifications the test sends at will: start-up failures, the first list, notifications that
// race the list, the one-phone rule, app-attached answers and the phone coming back after a reset.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ConnectivityTestSupport.h"
#include "ConnlibTestSupport.h"
#include "FakeDaemon.h"
#include "conn/conn_parser.h"
#include "connectivity/AppStartSender.h"
#include "connlib/tl_conn_lib2.h"

namespace {

FakePhone phoneNamed(const std::string& suid) {
    FakePhone p;
    p.suid = suid;
    p.path = "\\\\?\\USB#VID_3a5c&PID_7100&LID_0x01200000&INB_0x00&";
    return p;
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The operator's parent, which hears how it stopped.
struct StopRecorder : MTOperatorParent {
    void childOperatorDidStopWithError(MTOperator*, const OptionalError& e) override {
        stopped = true;
        error = e;
    }
    bool stopped = false;
    OptionalError error;
};

class ConnectivityOperatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureTestApp();
        daemon = std::make_unique<FakeDaemon>();
        ::setenv("TV_CONN_PORT", std::to_string(daemon->port()).c_str(), 1);
        op = MTOperator::create<MTLConnectivityOperator>();
        op->setDelegate(&controller);
        op->setServices(&services);
        op->setPollIntervals(20, 60);
        QObject::connect(op.get(), &MTLConnectivityOperator::notificationPosted,
                         [this](const QString& name, const QVariantMap& info) {
                             posted.append({name, info});
                         });
    }
    void TearDown() override {
        op.reset();
        AppStartSender::destroyInstance();
        daemon.reset();
        ::unsetenv("TV_CONN_PORT");
    }
    // Sends bytes to the library's scan connection and waits until the operator has handled
    // `count` more notifications.
    bool notify(const Bytes& bytes, int count = 1) {
        const int before = services.notifications;
        daemon->SendToScanClients(bytes);
        return waitFor([&] { return services.notifications >= before + count; });
    }
    bool startAndWait() {
        op->start();
        return waitFor([&] { return op->state() == MTOperator::Started; });
    }
    // Starts the library through `start` (the operator's start or its restart) and has its first
    // scan of `phones` delivered in full before the operator first looks: the operator's ticks
    // sleep meanwhile, and a probe stack hears every phone of the scan. The scan's phones then
    // reach the operator through the list, never through their notifications, however late the
    // library's threads run.
    bool scanDeliveredBefore(const std::function<void()>& start, std::size_t phones) {
        services.sleeping = true;
        daemon->holdEndOfScan = true;
        const int scans = daemon->Count(CONN_STACK_MSG_DEVICESCAN);
        start();
        // The operator's start runs from the event loop: events are handled while waiting.
        if (!waitFor([&] { return daemon->Count(CONN_STACK_MSG_DEVICESCAN) > scans; })) {
            return false;
        }
        long probe = 0;
        if (ConnlibStackOpen(&probe) != CONN_SUCCESS) {
            return false;
        }
        Recorder::instance().Clear();
        auto usb = Registration(CONN_NOTI_CATEGORY_DEVICE);
        bool delivered = ConnlibStackRegisterNotification(probe, &usb) == CONN_SUCCESS;
        if (delivered) {
            daemon->SendEndOfScan();
            delivered = Recorder::instance().WaitForCount(phones);
        }
        ConnlibStackClose(probe);
        daemon->holdEndOfScan = false;
        services.sleeping = false;
        return delivered;
    }
    bool startWithScanDelivered(std::size_t phones) {
        return scanDeliveredBefore([this] { op->start(); }, phones) &&
               waitFor([&] { return op->state() == MTOperator::Started; });
    }
    std::shared_ptr<AppStartSender> sender() { return AppStartSender::sharedInstance(); }
    // notify() returns once the handler of the notification has begun (its first step is
    // counted); the last step of taking a phone is recording it as the last connected one.
    bool phoneTaken(const QString& suid) {
        return waitFor([&] {
            std::lock_guard g(services.lock);
            return services.lastConnected == suid;
        });
    }

    std::unique_ptr<FakeDaemon> daemon;
    RecordingServices services;
    RecordingController controller;
    std::shared_ptr<MTLConnectivityOperator> op;
    QList<QPair<QString, QVariantMap>> posted;
};

TEST_F(ConnectivityOperatorTest, VersionMismatchStopsWithCodeZeroAndPostsOneAlert) {
    daemon->versionMajor = 3;
    StopRecorder parent;
    op->setParentOperator(&parent);
    op->start();
    ASSERT_TRUE(waitFor([&] { return parent.stopped; }));
    ASSERT_TRUE(parent.error);
    EXPECT_EQ(parent.error->domain, MTLConnectivityOperatorErrorDomain);
    EXPECT_EQ(parent.error->code, 0);
    // The failure names the service it could not use.
    EXPECT_EQ(parent.error->description,
              QStringLiteral("ConnlibStartup() failed (USB service at 127.0.0.1:%1)").arg(daemon->port()));
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted[0].first, "Show_Error_MSG");
    EXPECT_EQ(posted[0].second.value("alertTitle").toString(), "Torvane Vyn Connection Error");
    EXPECT_EQ(posted[0].second.value("MESSAGE").toString(), "Please restart Mac and connect again!!!");
    EXPECT_FALSE(op->isRunning());
}

TEST_F(ConnectivityOperatorTest, FirstListTakesTheFirstOnlinePhoneOnly) {
    FakePhone offline = phoneNamed("phone-offline");
    offline.state = 0;
    daemon->SetPhones({offline, phoneNamed("phone-a"), phoneNamed("phone-b")});
    ASSERT_TRUE(startWithScanDelivered(3));
    ASSERT_TRUE(waitFor([&] { return controller.started == 1; }));
    ASSERT_EQ(op->devices().size(), 1u);
    EXPECT_EQ(op->devices().front()->suid(), "phone-a");
    EXPECT_EQ(op->devices().front()->locationId(), 0x01200000u);
    EXPECT_EQ(controller.mainControllerStarts, 1);
    EXPECT_TRUE(controller.deviceOpened);
    EXPECT_TRUE(services.shouldConnectAgain);
    EXPECT_FALSE(op->isPolling());
    // The indication runs alongside the connection.
    EXPECT_TRUE(daemon->WaitForCount(12, 1));
}

TEST_F(ConnectivityOperatorTest, OnlyOfflinePhonesStillReportTheStart) {
    FakePhone offline = phoneNamed("phone-offline");
    offline.state = 0;
    daemon->SetPhones({offline});
    ASSERT_TRUE(startWithScanDelivered(1));
    EXPECT_EQ(controller.started, 1);
    EXPECT_TRUE(op->devices().empty());
}

TEST_F(ConnectivityOperatorTest, PhoneAnnouncedBeforeTheListIsCompleteStillEndsTheSettingUp) {
    // The phone's notification lands between the library's list becoming ready and the
    // operator's next tick: the operator sleeps through the ticks in between.
    daemon->holdEndOfScan = true;
    op->start();
    ASSERT_TRUE(waitFor([&] { return services.sleepChecks > 0; }));  // registered on the first tick
    services.sleeping = true;
    const int checks = services.sleepChecks;
    ASSERT_TRUE(waitFor([&] { return services.sleepChecks > checks; }));  // no tick gets further now
    daemon->SendEndOfScan();
    ASSERT_TRUE(notify(DeviceAddBytes(phoneNamed("phone-early"))));
    ASSERT_TRUE(phoneTaken("phone-early"));
    // Once a phone is known the next tick ends the setting up, asleep or not, so the state seen
    // here depends only on whether a tick has come yet: it is not checked.
    services.sleeping = false;
    ASSERT_TRUE(waitFor([&] { return op->state() == MTOperator::Started; }));
    EXPECT_FALSE(op->isPolling());
    ASSERT_EQ(op->devices().size(), 1u);
    EXPECT_EQ(op->devices().front()->suid(), "phone-early");
    // Its connection comes from the phone's answer, not from the start.
    EXPECT_EQ(controller.started, 0);
    EXPECT_TRUE(services.startAppStartIndication());
    ASSERT_TRUE(notify(AppAttachedBytes("phone-app-up", "phone-early")));
    ASSERT_TRUE(waitFor([&] { return controller.mainControllerStarts == 1; }));
}

TEST_F(ConnectivityOperatorTest, TwoPhonesAnnouncedTogetherEnterTheTableOneAtATime) {
    ASSERT_TRUE(startAndWait());
    ASSERT_TRUE(notify(DeviceAddBytes(phoneNamed("phone-a")) + DeviceAddBytes(phoneNamed("phone-b")), 2));
    ASSERT_EQ(op->devices().size(), 1u);
    EXPECT_EQ(op->devices().front()->suid(), "phone-a");
    EXPECT_FALSE(op->isDeviceRemoved());
}

TEST_F(ConnectivityOperatorTest, PhonePluggedInWhileConnectedOrConnectingIsIgnored) {
    ASSERT_TRUE(startAndWait());
    for (int status : {1, 2}) {
        services.setConnectionStatus(status);
        ASSERT_TRUE(notify(DeviceAddBytes(phoneNamed("phone-a"))));
        EXPECT_TRUE(op->devices().empty()) << status;
    }
}

TEST_F(ConnectivityOperatorTest, PhonePluggedInWhileDisconnectingIsTakenOnceTheConnectionHasEnded) {
    daemon->SetPhones({});
    ASSERT_TRUE(startAndWait());
    services.setConnectionStatus(3);
    ASSERT_TRUE(notify(DeviceAddBytes(phoneNamed("phone-a"))));
    EXPECT_TRUE(op->devices().empty());
    services.setConnectionStatus(0);
    ASSERT_TRUE(phoneTaken("phone-a"));
    EXPECT_EQ(op->devices().size(), 1u);
    EXPECT_TRUE(services.startAppStartIndication());
}

// The phone is unplugged while mirroring and plugged in again before the channels have seen it
// go, so its old connection still counts as connected: the phone is taken once that connection
// has ended, not ignored as a second phone (the user would see no mirroring until the next plug).
TEST_F(ConnectivityOperatorTest, PhonePluggedInAgainWhileItsOldConnectionStillCountsIsTakenOnceThatEnds) {
    daemon->SetPhones({});
    ASSERT_TRUE(startAndWait());
    ASSERT_TRUE(notify(DeviceAddBytes(phoneNamed("phone-a"))));
    ASSERT_TRUE(phoneTaken("phone-a"));
    services.setConnectionStatus(1);
    ASSERT_TRUE(notify(DeviceRemoveBytes(phoneNamed("phone-a"))));
    ASSERT_TRUE(waitFor([&] { return op->devices().empty(); }));
    {
        std::lock_guard g(services.lock);
        services.lastConnected.clear();
    }
    ASSERT_TRUE(notify(DeviceAddBytes(phoneNamed("phone-a"))));
    EXPECT_TRUE(op->devices().empty()) << "taken while the old connection still runs";
    // The channels see the phone go: the main channel closes, then the connection ends.
    services.setConnectionStatus(3);
    services.setConnectionStatus(4);
    ASSERT_TRUE(phoneTaken("phone-a"));
    EXPECT_EQ(op->devices().size(), 1u);
    EXPECT_TRUE(services.startAppStartIndication());
}

TEST_F(ConnectivityOperatorTest, LiveDeviceTagNeitherStopsTheIndicationNorConnects) {
    ASSERT_TRUE(startAndWait());
    ASSERT_TRUE(notify(DeviceAddBytes(phoneNamed("phone-a"))));
    ASSERT_TRUE(phoneTaken("phone-a"));
    ASSERT_TRUE(sender()->isAlreadyRunningThread());
    ASSERT_TRUE(notify(AppAttachedBytes("vyn live device app start", "phone-a")));
    // A later notification is the sentinel: the one before it has been handled in full.
    ASSERT_TRUE(notify(DeviceAddBytes(phoneNamed("phone-b"))));
    QCoreApplication::processEvents();
    EXPECT_EQ(controller.added, 0);
    EXPECT_TRUE(sender()->isAlreadyRunningThread());
    // An answer for a phone the operator does not know stops the indication and connects nothing.
    ASSERT_TRUE(notify(AppAttachedBytes("phone-app-up", "phone-unknown")));
    ASSERT_TRUE(waitFor([&] { return !sender()->isAlreadyRunningThread(); }));
    // The real answer connects.
    ASSERT_TRUE(notify(AppAttachedBytes("phone-app-up", "phone-a")));
    ASSERT_TRUE(waitFor([&] { return controller.mainControllerStarts == 1; }));
    EXPECT_EQ(controller.added, 1);
    EXPECT_FALSE(services.startAppStartIndication());
    EXPECT_TRUE(op->devices().front()->isAutoConnectedCmdSended());
}

TEST_F(ConnectivityOperatorTest, RemovalOfAnUnknownPhoneStopsTheIndicationButTellsNobody) {
    ASSERT_TRUE(startAndWait());
    // The library lists both phones; the operator's table holds the first only.
    ASSERT_TRUE(notify(DeviceAddBytes(phoneNamed("phone-a")) + DeviceAddBytes(phoneNamed("phone-other")), 2));
    ASSERT_TRUE(sender()->isAlreadyRunningThread());
    ASSERT_TRUE(notify(DeviceRemoveBytes(phoneNamed("phone-other"))));
    ASSERT_TRUE(waitFor([&] { return !sender()->isAlreadyRunningThread(); }));
    EXPECT_EQ(op->devices().size(), 1u);
    EXPECT_TRUE(op->isDeviceRemoved());
    QCoreApplication::processEvents();
    EXPECT_EQ(controller.removed, 0);
    EXPECT_EQ(services.windowsHidden, 0);
}

TEST_F(ConnectivityOperatorTest, PhoneBackAfterAResetEndsTheMainControllerOnTheMainThread) {
    ASSERT_TRUE(startAndWait());
    ASSERT_TRUE(notify(DeviceAttachedBytes(phoneNamed("phone-a"))));
    ASSERT_TRUE(waitFor([&] { return services.graceStops == 1; }));
    EXPECT_TRUE(services.graceStopOnMainThread);
}

TEST_F(ConnectivityOperatorTest, AnswerWhileAsleepConnectsAfterTheWake) {
    ASSERT_TRUE(startAndWait());
    ASSERT_TRUE(notify(DeviceAddBytes(phoneNamed("phone-a"))));
    services.sleeping = true;
    ASSERT_TRUE(notify(AppAttachedBytes("phone-app-up", "phone-a")));
    QCoreApplication::processEvents();
    EXPECT_EQ(controller.mainControllerStarts, 0);
    services.sleeping = false;
    ASSERT_TRUE(waitFor([&] { return controller.mainControllerStarts == 1; }));
}

TEST_F(ConnectivityOperatorTest, SwitchingToAUsbPhoneSkipsTheLastOneWithoutIndication) {
    FakePhone last = phoneNamed("phone-last");
    last.serial = "SERIAL-LAST";
    FakePhone other = phoneNamed("phone-other");
    other.serial = "SERIAL-OTHER";
    daemon->SetPhones({last, other});
    services.setDefault("SwitchToUSBDevice", true);
    services.setDefault("LastestUSBDevice", QVariantMap{{"SerialNumber", "SERIAL-LAST"}});
    ASSERT_TRUE(startWithScanDelivered(2));
    ASSERT_EQ(op->devices().size(), 1u);
    EXPECT_EQ(op->devices().front()->suid(), "phone-other");
    EXPECT_FALSE(sender()->isAlreadyRunningThread());
}

TEST_F(ConnectivityOperatorTest, StopReleasesTheLibraryAndALaterStartWorks) {
    daemon->SetPhones({phoneNamed("phone-a")});
    ASSERT_TRUE(startWithScanDelivered(1));
    op->stop();
    EXPECT_FALSE(op->isRunning());
    EXPECT_EQ(op->connectivityHandle(), 0);
    EXPECT_TRUE(op->devices().empty());
    ASSERT_TRUE(startWithScanDelivered(1));
    EXPECT_EQ(op->devices().size(), 1u);
}

TEST_F(ConnectivityOperatorTest, LibraryAlreadyStartedCountsAsStarted) {
    daemon->SetPhones({phoneNamed("phone-a")});
    ASSERT_TRUE(scanDeliveredBefore([] { ASSERT_EQ(ConnlibStartup(), 0); }, 1));
    ASSERT_TRUE(startAndWait());
    EXPECT_EQ(op->devices().size(), 1u);
}

// The application started before the USB service (or with the service's port taken): the
// operator neither stops nor stays silent. It says where the service is missing, asks again with
// a growing wait, and once the service comes the status clears and its phone is found.
TEST_F(ConnectivityOperatorTest, WithoutTheServiceItAsksAgainAndSaysSoUntilTheServiceComes) {
    // The service's port, bound and not listening: nothing answers there, and nothing else can
    // take the port until the service does (both allow the address to be shared).
    const int placeholder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(placeholder, 0);
    const int one = 1;
    ::setsockopt(placeholder, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(placeholder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t length = sizeof a;
    ASSERT_EQ(::getsockname(placeholder, reinterpret_cast<sockaddr*>(&a), &length), 0);
    const uint16_t port = ntohs(a.sin_port);
    const QString address = QStringLiteral("127.0.0.1:%1").arg(port);
    daemon.reset();
    ::setenv("TV_CONN_PORT", std::to_string(port).c_str(), 1);

    StopRecorder parent;
    op->setParentOperator(&parent);
    op->setStartupRetryIntervals(10, 40);
    const auto serviceStatus = [&] {
        QList<QVariantMap> said;
        for (const auto& [name, info] : posted) {
            if (name == MTLConnectivityUSBServiceStatusNotification) {
                said.append(info);
            }
        }
        return said;
    };
    op->start();
    ASSERT_TRUE(waitFor([&] { return !serviceStatus().isEmpty(); }));
    ASSERT_EQ(serviceStatus().size(), 1);
    EXPECT_EQ(serviceStatus()[0].value("running"), false);
    EXPECT_EQ(serviceStatus()[0].value("address").toString(), address);
    EXPECT_EQ(op->state(), MTOperator::SettingUp);
    EXPECT_FALSE(op->isRunning());

    // The service comes with a phone attached: the next attempt finds it, without a new start.
    daemon = std::make_unique<FakeDaemon>(port);
    daemon->SetPhones({phoneNamed("phone-a")});
    ::close(placeholder);
    // The phone reaches the operator through the first list or through its notification,
    // whichever the library's threads deliver first.
    ASSERT_TRUE(waitFor([&] { return op->state() == MTOperator::Started && op->devices().size() == 1; }));
    EXPECT_EQ(op->devices().front()->suid(), "phone-a");
    ASSERT_EQ(serviceStatus().size(), 2);
    EXPECT_EQ(serviceStatus()[1].value("running"), true);
    EXPECT_EQ(serviceStatus()[1].value("address").toString(), address);
    EXPECT_FALSE(parent.stopped);
}

TEST_F(ConnectivityOperatorTest, LibraryRestartPollsAgainWithAFreshTable) {
    daemon->SetPhones({phoneNamed("phone-a")});
    ASSERT_TRUE(startWithScanDelivered(1));
    ASSERT_TRUE(waitFor([&] { return controller.started == 1; }));
    ASSERT_TRUE(scanDeliveredBefore([&] { op->restartConnLib(); }, 1));
    EXPECT_TRUE(op->isPolling());
    EXPECT_NE(op->connectivityHandle(), 0);
    ASSERT_TRUE(waitFor([&] { return controller.started == 2; }));
    ASSERT_EQ(op->devices().size(), 1u);
    EXPECT_EQ(op->devices().front()->suid(), "phone-a");
    EXPECT_EQ(op->state(), MTOperator::Started);
}

}  // namespace
