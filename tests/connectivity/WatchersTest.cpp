// The USB watcher against a bus the test drives (bursts, foreign devices, PTP phones, order of
// its two notifications) and the network watcher: its parser of rtnetlink datagrams, and the
// real kernel's notifications in a private network namespace.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QPointer>
#include <cstring>
#include <future>
#include <vector>

#include "ConnectivityTestSupport.h"
#include "connectivity/NetworkChangeWatcher.h"
#include "connectivity/USBDeviceWatcher.h"
#include "platform/usb/UsbIds.h"

namespace {

// ---- USB watcher ----

class ScriptedBus : public usb::UsbBus {
public:
    explicit ScriptedBus(std::vector<usb::UsbDeviceInfo> present) : present_(std::move(present)) {}
    int start(usb::UsbBusDelegate* delegate, usb::UsbExecutor executor) override {
        delegate_ = delegate;
        executor_ = std::move(executor);
        return 0;
    }
    void stop() override { delegate_ = nullptr; }
    std::vector<usb::UsbDeviceInfo> devices() const override { return present_; }
    std::shared_ptr<usb::UsbDeviceHandle> open(uint32_t, usb::UsbExecutor, int* status) override {
        if (status) {
            *status = usb::kUsbNoDevice;
        }
        return nullptr;
    }
    const char* backendName() const override { return "scripted"; }
    // Runs the calls as one burst on the watcher thread.
    void burst(std::function<void(usb::UsbBusDelegate*)> calls) {
        executor_([this, calls] {
            if (delegate_) {
                calls(delegate_);
            }
        });
    }

private:
    std::vector<usb::UsbDeviceInfo> present_;
    usb::UsbBusDelegate* delegate_ = nullptr;
    usb::UsbExecutor executor_;
};

usb::UsbDeviceInfo device(uint32_t id, uint32_t location, uint16_t product,
                          uint16_t vendor = CONN_USB_VENDOR_ID) {
    usb::UsbDeviceInfo d;
    d.deviceId = id;
    d.locationId = location;
    d.descriptor.idVendor = vendor;
    d.descriptor.idProduct = product;
    return d;
}

class UsbWatcherTest : public ::testing::Test {
protected:
    void start(std::vector<usb::UsbDeviceInfo> present) {
        ensureTestApp();
        watcher = std::make_unique<USBDeviceWatcher>([this, present] {
            auto b = std::make_unique<ScriptedBus>(present);
            bus = b.get();
            return b;
        });
        // Observed on the main thread, in the order the notifications reach it.
        QObject::connect(watcher.get(), &USBDeviceWatcher::deviceChanged, &context,
                         [this](const QVariantMap& e) {
                             seen << QString("changed %1 %2")
                                         .arg(e.value("NOTIFIER_NOTI_LOCATION_ID").toUInt(), 0, 16)
                                         .arg(e.value("NOTIFIER_NOTI_EVENT_TYPE").toInt());
                         });
        QObject::connect(watcher.get(), &USBDeviceWatcher::fileTransferBlock, &context, [this] {
            EXPECT_TRUE(MTOperator::isMainThread());
            seen << "block";
        });
        ASSERT_TRUE(watcher->addUSBNotifier());
    }
    void TearDown() override { watcher.reset(); }

    QObject context;
    std::unique_ptr<USBDeviceWatcher> watcher;
    ScriptedBus* bus = nullptr;
    QStringList seen;
};

TEST_F(UsbWatcherTest, PhonesPresentAtStartGiveOneNotificationPerLocation) {
    start({device(1, 0x01100000, 0x7100), device(2, 0x01200000, 0x7103)});
    ASSERT_TRUE(waitFor([&] { return seen.size() == 2; }));
    EXPECT_TRUE(seen.contains("changed 1100000 1"));
    EXPECT_TRUE(seen.contains("changed 1200000 1"));
}

TEST_F(UsbWatcherTest, PhoneAddedAndRemovedInOneBurstGivesOneRemovalAfterTheBlock) {
    start({});
    const auto phone = device(5, 0x01300000, 0x710f);
    bus->burst([&](usb::UsbBusDelegate* d) {
        d->usbDeviceAdded(phone);
        d->usbDeviceRemoved(phone);
    });
    ASSERT_TRUE(waitFor([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen, QStringList({"block", "changed 1300000 2"}));
}

TEST_F(UsbWatcherTest, ForeignDevicesAndPtpPhonesAreNotWatched) {
    start({});
    const std::vector<usb::UsbDeviceInfo> ignored = {
        device(10, 0x02100000, 0x7100, 0x1234),  // another vendor
        device(11, 0x02200000, 0x70ff),          // below the phones' range
        device(12, 0x02300000, 0x7110),          // above it
        device(13, 0x02400000, 0x710a),          // a phone in PTP mode
        device(14, 0x02500000, 0x710c),
    };
    const auto phone = device(20, 0x02600000, 0x7101);
    bus->burst([&](usb::UsbBusDelegate* d) {
        for (const auto& i : ignored) {
            d->usbDeviceAdded(i);
        }
        d->usbDeviceAdded(phone);
    });
    ASSERT_TRUE(waitFor([&] { return seen.size() == 1; }));
    bus->burst([&](usb::UsbBusDelegate* d) {
        for (const auto& i : ignored) {
            d->usbDeviceRemoved(i);
        }
        d->usbDeviceRemoved(phone);  // the sentinel: its events come after anything of the others
    });
    ASSERT_TRUE(waitFor([&] { return seen.size() == 3; }));
    EXPECT_EQ(seen, QStringList({"changed 2600000 1", "block", "changed 2600000 2"}));
}

TEST_F(UsbWatcherTest, NothingIsEmittedAfterTheWatcherIsRemoved) {
    start({device(1, 0x01100000, 0x7100)});
    ASSERT_TRUE(waitFor([&] { return seen.size() == 1; }));
    watcher->removeUSBNotifier();
    EXPECT_FALSE(watcher->isInstalled());
    QCoreApplication::processEvents();
    EXPECT_EQ(seen.size(), 1);
}

// ---- network watcher ----

std::vector<unsigned char> netlinkMessage(uint16_t type, std::size_t payload) {
    std::vector<unsigned char> b(NLMSG_ALIGN(NLMSG_LENGTH(payload)), 0);
    nlmsghdr h{};
    h.nlmsg_len = uint32_t(NLMSG_LENGTH(payload));
    h.nlmsg_type = type;
    std::memcpy(b.data(), &h, sizeof h);
    return b;
}

std::vector<unsigned char> join(std::initializer_list<std::vector<unsigned char>> parts) {
    std::vector<unsigned char> all;
    for (const auto& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

TEST(NetworkWatcher, CountsEveryAddressAndLinkChangeInADatagram) {
    const auto newAddr = netlinkMessage(RTM_NEWADDR, sizeof(ifaddrmsg) + 8);
    const auto delAddr = netlinkMessage(RTM_DELADDR, sizeof(ifaddrmsg) + 8);
    const auto newLink = netlinkMessage(RTM_NEWLINK, sizeof(ifinfomsg) + 3);  // padded to 4
    const auto route = netlinkMessage(RTM_NEWROUTE, sizeof(rtmsg));
    auto truncated = join({newAddr, delAddr});
    truncated.resize(newAddr.size() + 10);
    auto tooShort = newAddr;
    const uint32_t badLength = 8;
    std::memcpy(tooShort.data(), &badLength, 4);
    const struct {
        const char* name;
        std::vector<unsigned char> bytes;
        int changes;
    } cases[] = {
        {"one address", newAddr, 1},
        {"two together", join({newAddr, delAddr}), 2},
        {"link, route, address", join({newLink, route, newAddr}), 2},
        {"route only", route, 0},
        {"second one cut short", truncated, 1},
        {"length below the header", tooShort, 0},
        {"empty", {}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NetworkChangeWatcher::countChanges(c.bytes.data(), c.bytes.size()), c.changes) << c.name;
    }
}

// Adds 10.77.0.<n>/32 to the loopback link of the calling thread's network namespace.
bool addAddress(int n) {
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) {
        return false;
    }
    struct {
        nlmsghdr h;
        ifaddrmsg a;
        rtattr local;
        in_addr address;
    } request{};
    request.h.nlmsg_len = sizeof request;
    request.h.nlmsg_type = RTM_NEWADDR;
    request.h.nlmsg_flags = NLM_F_REQUEST | NLM_F_CREATE | NLM_F_EXCL | NLM_F_ACK;
    request.h.nlmsg_seq = uint32_t(n);
    request.a.ifa_family = AF_INET;
    request.a.ifa_prefixlen = 32;
    request.a.ifa_index = 1;  // lo, the only link of a new namespace
    request.local.rta_type = IFA_LOCAL;
    request.local.rta_len = RTA_LENGTH(sizeof(in_addr));
    request.address.s_addr = htonl(0x0a4d0000u | uint32_t(n));
    bool ok = ::send(fd, &request, sizeof request, 0) == ssize_t(sizeof request);
    char answer[512];
    const ssize_t got = ok ? ::recv(fd, answer, sizeof answer, 0) : -1;
    if (got >= ssize_t(sizeof(nlmsghdr) + sizeof(nlmsgerr))) {
        nlmsgerr error;
        std::memcpy(&error, answer + sizeof(nlmsghdr), sizeof error);
        ok = error.error == 0;
    } else {
        ok = false;
    }
    ::close(fd);
    return ok;
}

TEST(NetworkWatcher, SeesAddressesAddedInAPrivateNamespaceEachOnce) {
    ensureTestApp();
    NetworkChangeWatcher watcher;
    std::atomic<int> changes{0};
    QObject::connect(&watcher, &NetworkChangeWatcher::networkChanged, [&] { ++changes; });
    // The namespace belongs to one thread of ours; the watcher's socket is opened there.
    std::promise<std::string> done;
    std::thread inNamespace([&] {
        if (::unshare(CLONE_NEWNET) != 0) {
            done.set_value("skip");
            return;
        }
        if (!watcher.CreateNetworkChangeNotifier()) {
            done.set_value("no watcher");
            return;
        }
        // Two changes made back to back: both are reported.
        const bool added = addAddress(1) && addAddress(2);
        done.set_value(added ? "ok" : "address not added");
    });
    const std::string result = done.get_future().get();
    inNamespace.join();
    if (result == "skip") {
        GTEST_SKIP() << "no private network namespace here; the parser test covers the messages";
    }
    ASSERT_EQ(result, "ok");
    // Each address is its own change: neither is folded into the other.
    ASSERT_TRUE(waitFor([&] { return changes >= 2; }));
    watcher.RemoveNetworkChangeNotifier();
    EXPECT_FALSE(watcher.isRunning());
}

}  // namespace
