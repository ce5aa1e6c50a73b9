// The keyboard/mouse channel over USB as the running application drives it: the real daemon
// tl_conn_service2 on the simulated bus, a whole simulated phone (`phonesim phone`, its records
// with the input shown), the connectivity operator's connection record asking the forwards of the
// phone's ports 30830 and 30831, and the communicator started on USB at the record's address.
// What the phone received is read from its output; what it sent must reach the delegate.
//
// The forwards keep the phone's port numbers on 127.0.0.1, so the test runs in a network namespace
// of its own.
#include <dirent.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <algorithm>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include "DaemonHarness.h"
#include "KMSChannelFakes.h"
#include "UsbPhoneController.h"
#include "connectivity/AppStartSender.h"
#include "kms/KMSCommunicator.h"
#include "support/TestSupport.h"

namespace {

using namespace std::chrono_literals;

constexpr int kKmsPort = 30830;
constexpr int kKmsFilePort = 30831;

// Threads of this process whose name starts with `prefix`.
int threadsNamed(const std::string& prefix) {
    int n = 0;
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks) {
        return -1;
    }
    while (const dirent* e = ::readdir(tasks)) {
        std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string name;
        if (std::getline(comm, name) && name.rfind(prefix, 0) == 0) {
            ++n;
        }
    }
    ::closedir(tasks);
    return n;
}

// Descriptors of this process that are TCP sockets whose peer is 127.0.0.1 at one of `ports`.
int socketsTo(const std::set<int>& ports) {
    std::set<std::string> inodes;
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the column names
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeouts, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeouts >>
            inode;
        const auto colon = remote.find(':');
        if (colon != std::string::npos && ports.count(std::stoi(remote.substr(colon + 1), nullptr, 16))) {
            inodes.insert(inode);
        }
    }
    int n = 0;
    DIR* fds = ::opendir("/proc/self/fd");
    if (!fds) {
        return -1;
    }
    while (const dirent* e = ::readdir(fds)) {
        char target[64] = {};
        const std::string path = std::string("/proc/self/fd/") + e->d_name;
        const ssize_t len = ::readlink(path.c_str(), target, sizeof target - 1);
        const std::string link(target, len > 0 ? std::size_t(len) : 0);
        if (link.rfind("socket:[", 0) == 0 && inodes.count(link.substr(8, link.size() - 9))) {
            ++n;
        }
    }
    ::closedir(fds);
    return n;
}

class KmsUsbThroughDaemon : public testing::Test {
protected:
    void SetUp() override {
        ensureTestApp();
        conntest::DaemonRun::Options o;
        o.wholePhone = true;
        o.phoneArgs = {"--show-input"};
        run = std::make_unique<conntest::DaemonRun>(o);
        ASSERT_FALSE(HasFailure());
        ::setenv("TV_CONN_PORT", std::to_string(run->port()).c_str(), 1);
        connectivity = MTOperator::create<MTLConnectivityOperator>();
        connectivity->setDelegate(&controller);
        connectivity->start();
        ASSERT_TRUE(tvtest::waitFor([&] { return controller.record != nullptr; }));
        record = controller.record;
        // What the main channel does over USB once the phone's terminal information is in.
        const ServiceInfo main = record->connectionInfoForPort(kKmsPort);
        const ServiceInfo file = record->connectionInfoForPort(kKmsFilePort);
        ASSERT_EQ(main.port, kKmsPort);
        ASSERT_EQ(file.port, kKmsFilePort);
        record->setValue("ourIpAddress", main.ipAddress);
    }
    void TearDown() override {
        if (communicator) {
            communicator->setParentOperator(nullptr);
            communicator->stop();
            communicator.reset();
        }
        record.reset();
        controller.record.reset();
        connectivity.reset();
        AppStartSender::destroyInstance();
        run.reset();
        ::unsetenv("TV_CONN_PORT");
    }
    void startChannel() {
        KMSServices services;
        services.delegate = &delegate;
        communicator = MTOperator::create<KMSCommunicator>(record, services);
        communicator->setParentOperator(&owner);
        communicator->start();
        ASSERT_TRUE(tvtest::waitFor([&] { return owner.started; })) << phoneOutput();
        ASSERT_EQ(communicator->state(), MTOperator::Started);
    }
    // The phone's first output line at or after `from` that holds every one of `parts`, waited
    // for while this thread's event loop turns (the channel's writes and timers run on it).
    std::optional<std::string> phoneSaw(const std::vector<std::string>& parts, std::size_t from = 0) {
        auto& out = run->phonesim().out();
        std::optional<std::string> found;
        tvtest::waitFor([&] {
            for (; from < out.count(); ++from) {
                const std::string line = out.line(from);
                if (std::all_of(parts.begin(), parts.end(),
                                [&](const std::string& p) { return line.find(p) != std::string::npos; })) {
                    found = line;
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    std::string phoneOutput() { return run->phonesim().out().all(40); }

    std::unique_ptr<conntest::DaemonRun> run;
    UsbPhoneController controller;
    std::shared_ptr<MTLConnectivityOperator> connectivity;
    std::shared_ptr<ConnectionInfo> record;
    kmstest::RecordingDelegate delegate;
    kmstest::RecordingOwner owner;
    std::shared_ptr<KMSCommunicator> communicator;
};

}  // namespace

TEST_F(KmsUsbThroughDaemon, ChannelCarriesInputClipboardAndHeartbeatBothWays) {
    ASSERT_NO_FATAL_FAILURE(startChannel());
    // The start hand-shake: the desktop's confirm, the phone's answer, no key exchange on USB.
    EXPECT_TRUE(phoneSaw({"kms usb recv ", " main plain confirm-connected "}));
    EXPECT_TRUE(phoneSaw({"kms usb sent confirm-connected"}));
    EXPECT_TRUE(phoneSaw({"kms usb channel up"}));
    EXPECT_FALSE(run->phonesim().out().waitFor(" key-exchange ", 0ms));
    // The phone's display size, sent once the channel is up, reaches the delegate.
    ASSERT_TRUE(tvtest::waitFor([&] { return !delegate.resolutions.isEmpty(); })) << phoneOutput();
    EXPECT_EQ(delegate.resolutions.first(), qMakePair(640, 360));

    const std::size_t from = run->phonesim().out().count();
    communicator->sendMouseMoveToXY(10, 20);
    communicator->sendKeyboardDownWithScancode(0x1e);
    const QString text = QStringLiteral("through the cable: héllo ") + QString(600, QLatin1Char('c'));
    communicator->sendClipboardWithText(text);
    const QByteArray utf8 = text.toUtf8();
    const std::string sha1 =
        "sha1=" + QCryptographicHash::hash(utf8, QCryptographicHash::Sha1).toHex().toStdString();

    // The pointer move goes on the main connection (no datagrams on USB), the key as a plain scan
    // code, the clipboard whole in 512-byte segments; the heartbeat follows once a second.
    auto move = phoneSaw({"kms usb recv ", " main plain mouse "}, from);
    ASSERT_TRUE(move) << phoneOutput();
    EXPECT_TRUE(move->ends_with(" move 10 20")) << *move;
    auto key = phoneSaw({"kms usb recv ", " main plain keyboard "}, from);
    ASSERT_TRUE(key) << phoneOutput();
    EXPECT_TRUE(key->ends_with(" down scancode 30")) << *key;
    auto clipboard = phoneSaw({"kms usb clipboard ", " " + std::to_string(utf8.size()) + " ", sha1}, from);
    EXPECT_TRUE(clipboard) << phoneOutput();
    EXPECT_TRUE(phoneSaw({"kms usb recv ", " main plain clipboard-buffer 516"}, from));
    EXPECT_TRUE(phoneSaw({"kms usb recv ", " main plain heartbeat "}, from)) << phoneOutput();
    EXPECT_FALSE(run->phonesim().out().waitFor("kms usb undecryptable", 0ms));

    // The phone's own messages reach the delegate through the same forwards.
    run->phone("kms clipboard from the phone");
    run->phone("kms speed 7");
    ASSERT_TRUE(tvtest::waitFor([&] { return !delegate.clipboard.isEmpty() && !delegate.speeds.isEmpty(); }))
        << phoneOutput();
    EXPECT_EQ(delegate.clipboard.first(), QStringLiteral("from the phone"));
    EXPECT_EQ(delegate.speeds.first(), 7);
    EXPECT_EQ(communicator->state(), MTOperator::Started);
}

TEST_F(KmsUsbThroughDaemon, UnplugEndsTheChannelAndLeavesNoThreadOrSocket) {
    ASSERT_NO_FATAL_FAILURE(startChannel());
    // The file connection comes up on its own thread; both connections are this process's.
    ASSERT_TRUE(phoneSaw({"kms usb connected file"})) << phoneOutput();
    ASSERT_TRUE(tvtest::waitFor([&] {
        return communicator->fileSocketOperator() &&
               communicator->fileSocketOperator()->state() == MTOperator::Started;
    }));
    EXPECT_EQ(threadsNamed("KMS file"), 1);
    EXPECT_EQ(socketsTo({kKmsPort, kKmsFilePort}), 2);

    run->phone("unplug");
    // The daemon ends the forwarded connections: the channel stops with the error of the broken
    // connection, and its owner hears of it.
    ASSERT_TRUE(tvtest::waitFor([&] { return owner.stopped; })) << phoneOutput();
    EXPECT_TRUE(owner.error.has_value());
    EXPECT_EQ(communicator->state(), MTOperator::Stopped);
    EXPECT_EQ(communicator->mainSocketOperator(), nullptr);
    EXPECT_EQ(communicator->fileSocketOperator(), nullptr);
    EXPECT_TRUE(tvtest::waitFor([&] {
        return threadsNamed("KMS file") == 0 && socketsTo({kKmsPort, kKmsFilePort}) == 0;
    })) << "threads "
        << threadsNamed("KMS file") << ", sockets " << socketsTo({kKmsPort, kKmsFilePort});
    // The record lets the phone go as well.
    EXPECT_TRUE(tvtest::waitFor([&] { return controller.removals == 1; }));
}
