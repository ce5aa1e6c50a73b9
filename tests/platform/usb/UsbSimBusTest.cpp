// UsbBus over phonesim's simulated bus: a host and simulated phones on a real Unix socket.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <numeric>

#include "UsbTestSupport.h"
#include "phonesim/conn/PhoneConnLink.h"
#include "platform/usb/UsbIds.h"
#include "platform/usb/UsbLog.h"

using namespace usb;
using usbtest::Completions;
using usbtest::pattern;
using usbtest::SimBusFixture;

class UsbSimBus : public SimBusFixture {};

TEST_F(UsbSimBus, EnumeratesTwoPhonesWithTheirDescriptors) {
    startHost();
    auto devices = bus_->devices();
    ASSERT_EQ(devices.size(), 2u);
    std::set<uint32_t> locations;
    for (const auto& d : devices) {
        EXPECT_EQ(d.descriptor.idVendor, CONN_USB_VENDOR_ID);
        EXPECT_TRUE(isConnUsbProductId(d.descriptor.idProduct));
        EXPECT_EQ(d.speed, UsbSpeed::High);
        EXPECT_EQ(d.busNumber, 1);
        EXPECT_NE(d.locationId, 0u);
        locations.insert(d.locationId);
        const UsbInterfaceInfo* conn = d.findInterface(CONN_USB_INTERFACE_CLASS, CONN_USB_INTERFACE_SUBCLASS,
                                                       CONN_USB_INTERFACE_PROTOCOL);
        ASSERT_NE(conn, nullptr);
        const UsbEndpointInfo* out = d.findEndpoint(conn->number, UsbTransferType::Bulk, UsbDirection::Out);
        const UsbEndpointInfo* in = d.findEndpoint(conn->number, UsbTransferType::Bulk, UsbDirection::In);
        ASSERT_TRUE(out && in);
        EXPECT_EQ(out->maxPacketSize, 512);
        EXPECT_EQ(in->maxPacketSize, 512);
        EXPECT_NE(
            d.findInterface(MTP_USB_INTERFACE_CLASS, MTP_USB_INTERFACE_SUBCLASS, MTP_USB_INTERFACE_PROTOCOL),
            nullptr);
        EXPECT_NE(d.findEndpoint(1, UsbTransferType::Interrupt, UsbDirection::In), nullptr);
    }
    EXPECT_EQ(locations.size(), 2u) << "each phone has its own location id";
    // Present devices are listed, not announced again.
    EXPECT_EQ(recorder_.count(), 0u);
}

TEST_F(UsbSimBus, ReadsStringDescriptors) {
    startHost();
    auto h = openPhone(0);
    ASSERT_TRUE(h);
    const UsbDeviceInfo info = h->info();
    std::vector<uint8_t> langs;
    ASSERT_EQ(h->getStringDescriptor(0, 0, langs, 5000), kUsbOk);
    EXPECT_EQ(langs, (std::vector<uint8_t>{4, 3, 0x09, 0x04}));

    std::string text;
    ASSERT_EQ(h->getString(info.descriptor.iManufacturer, text, 5000), kUsbOk);
    EXPECT_EQ(text, "Torvane");
    ASSERT_EQ(h->getString(info.descriptor.iProduct, text, 5000), kUsbOk);
    EXPECT_EQ(text, "Torvane Phone");
    ASSERT_EQ(h->getString(info.descriptor.iSerialNumber, text, 5000), kUsbOk);
    EXPECT_EQ(text, phones_[0]->identity().serialNumber);
    EXPECT_EQ(text.size(), 19u);

    // The raw serial-number descriptor as a daemon asks for it: 259 bytes wanted, 2 + 2 * 19 given.
    std::vector<uint8_t> raw;
    UsbSetup s{0x80, kRequestGetDescriptor, uint16_t(0x0300 | info.descriptor.iSerialNumber), 0x0409, 259};
    size_t actual = 0;
    ASSERT_EQ(h->controlTransfer(s, raw, 5000, &actual), kUsbOk);
    EXPECT_EQ(actual, 40u);
    EXPECT_EQ(raw[0], 40);

    // A string the device does not have stalls; so does a short read cut to wLength.
    EXPECT_EQ(h->getString(200, text, 5000), kUsbStall);
    std::vector<uint8_t> cut;
    ASSERT_EQ(h->getStringDescriptor(info.descriptor.iProduct, 0x0409, cut, 5000, 6), kUsbOk);
    EXPECT_EQ(cut.size(), 6u);
}

// Bulk echo through the phone's CONN interface: what goes out comes back, byte for byte.
TEST_F(UsbSimBus, EchoesBulkTransfersOfEdgeSizes) {
    startHost();
    auto h = openPhone(0);
    ASSERT_TRUE(h);
    for (size_t size : {size_t(0), size_t(1), size_t(511), size_t(512), size_t(513), size_t(65536)}) {
        SCOPED_TRACE(size);
        const auto data = pattern(size, uint8_t(size));
        Completions out, in;
        ASSERT_EQ(h->submitBulk(phonesim::kConnOutEndpoint, data, out.callback()), kUsbOk);
        ASSERT_EQ(h->submitBulk(phonesim::kConnInEndpoint, std::vector<uint8_t>(size + 4096), in.callback()),
                  kUsbOk);
        auto o = out.wait();
        ASSERT_TRUE(o);
        EXPECT_EQ(o->status, kUsbOk);
        EXPECT_EQ(o->actualLength, size);
        EXPECT_EQ(o->buffer, data) << "the OUT buffer comes back for reuse";
        auto i = in.wait();
        ASSERT_TRUE(i);
        EXPECT_EQ(i->status, kUsbOk);
        ASSERT_EQ(i->actualLength, size);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), i->buffer.begin()));
    }
}

// 1 MiB out in one transfer, back in 16 KiB pieces with four reads outstanding, re-submitted
// from the completion as a daemon does.
TEST_F(UsbSimBus, EchoesOneMebibyteInPieces) {
    startHost();
    auto h = openPhone(0);
    ASSERT_TRUE(h);
    constexpr size_t kTotal = 1 << 20;
    constexpr size_t kPiece = 16 * 1024;
    const auto data = pattern(kTotal, 3);

    std::mutex m;
    std::condition_variable cv;
    std::vector<uint8_t> received;
    int errors = 0;
    std::function<void(UsbTransferResult &&)> onRead = [&](UsbTransferResult&& r) {
        std::lock_guard lock(m);
        if (r.status != kUsbOk) {
            ++errors;
            cv.notify_all();
            return;
        }
        received.insert(received.end(), r.buffer.begin(), r.buffer.begin() + ptrdiff_t(r.actualLength));
        cv.notify_all();
        if (received.size() + 3 * kPiece < kTotal) {  // keep four outstanding while more is due
            h->submitBulk(phonesim::kConnInEndpoint, std::move(r.buffer), onRead);
        }
    };
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(h->submitBulk(phonesim::kConnInEndpoint, std::vector<uint8_t>(kPiece), onRead), kUsbOk);
    }
    Completions out;
    ASSERT_EQ(h->submitBulk(phonesim::kConnOutEndpoint, data, out.callback()), kUsbOk);
    ASSERT_TRUE(out.wait());
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, usbtest::kWait, [&] { return received.size() >= kTotal || errors > 0; }));
    EXPECT_EQ(errors, 0);
    EXPECT_TRUE(received == data);
}

TEST_F(UsbSimBus, CancelsPendingTransfers) {
    startHost();
    auto h = openPhone(0);
    ASSERT_TRUE(h);
    Completions first, second;
    uint64_t id1 = 0, id2 = 0;
    ASSERT_EQ(h->submitBulk(phonesim::kConnInEndpoint, std::vector<uint8_t>(512), first.callback(), &id1),
              kUsbOk);
    ASSERT_EQ(h->submitBulk(phonesim::kConnInEndpoint, std::vector<uint8_t>(512), second.callback(), &id2),
              kUsbOk);
    EXPECT_EQ(h->cancel(id1), kUsbOk);
    auto r = first.wait();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, kUsbCancelled);
    EXPECT_EQ(r->actualLength, 0u);
    EXPECT_NE(h->cancel(id1), kUsbOk) << "a completed transfer cannot be cancelled again";

    // The second read is untouched and gets the next data.
    Completions out;
    ASSERT_EQ(h->submitBulk(phonesim::kConnOutEndpoint, {1, 2, 3}, out.callback()), kUsbOk);
    auto s = second.wait();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->status, kUsbOk);
    EXPECT_EQ(s->actualLength, 3u);

    // Aborting the pipe cancels everything on it.
    Completions a;
    ASSERT_EQ(h->submitBulk(phonesim::kConnInEndpoint, std::vector<uint8_t>(64), a.callback()), kUsbOk);
    ASSERT_EQ(h->submitBulk(phonesim::kConnInEndpoint, std::vector<uint8_t>(64), a.callback()), kUsbOk);
    h->cancelEndpoint(phonesim::kConnInEndpoint);
    ASSERT_TRUE(a.wait(1));
    EXPECT_EQ(a.wait(0)->status, kUsbCancelled);
    EXPECT_EQ(a.wait(1)->status, kUsbCancelled);

    // A synchronous read with nothing to read times out (and is cancelled on the bus).
    std::vector<uint8_t> buf(64);
    EXPECT_EQ(h->bulkTransfer(phonesim::kConnInEndpoint, buf, 50), kUsbTimeout);

    // Closing the handle ends what is still pending with "cancelled".
    Completions last;
    ASSERT_EQ(h->submitBulk(phonesim::kConnInEndpoint, std::vector<uint8_t>(64), last.callback()), kUsbOk);
    h->close();
    auto l = last.wait();
    ASSERT_TRUE(l);
    EXPECT_EQ(l->status, kUsbCancelled);
    EXPECT_EQ(h->submitBulk(phonesim::kConnInEndpoint, std::vector<uint8_t>(64), last.callback()),
              kUsbNoDevice);
}

TEST_F(UsbSimBus, DeviceLeavingCompletesPendingTransfersWithNoDevice) {
    startHost();
    auto h = openPhone(1);
    ASSERT_TRUE(h);
    const uint32_t oldNumber = h->info().deviceId;
    Completions pending;
    ASSERT_EQ(h->submitBulk(phonesim::kConnInEndpoint, std::vector<uint8_t>(512), pending.callback()),
              kUsbOk);
    ASSERT_EQ(h->submitBulk(phonesim::kConnInEndpoint, std::vector<uint8_t>(512), pending.callback()),
              kUsbOk);

    ASSERT_TRUE(server_.removeDevice(phones_[1]));
    auto events = recorder_.waitFor(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_FALSE(events[0].added);
    EXPECT_EQ(events[0].info.deviceId, oldNumber);
    ASSERT_TRUE(pending.wait(1));
    EXPECT_EQ(pending.wait(0)->status, kUsbNoDevice);
    EXPECT_EQ(pending.wait(1)->status, kUsbNoDevice);
    EXPECT_EQ(h->submitBulk(phonesim::kConnInEndpoint, std::vector<uint8_t>(8), pending.callback()),
              kUsbNoDevice);
    EXPECT_EQ(bus_->devices().size(), 1u);

    // Plugged in again: announced under a new number, with the same location.
    ASSERT_NE(server_.addDevice(phones_[1]), 0);
    events = recorder_.waitFor(2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[1].added);
    EXPECT_NE(events[1].info.deviceId, oldNumber);
    EXPECT_EQ(events[1].info.locationId, phones_[1]->identity().locationId);
    EXPECT_EQ(bus_->devices().size(), 2u);
}

TEST_F(UsbSimBus, PortResetMakesThePhoneComeBackUnderANewNumber) {
    startHost();
    auto h = openPhone(0);
    ASSERT_TRUE(h);
    const UsbDeviceInfo before = h->info();
    Completions pending;
    ASSERT_EQ(h->submitBulk(phonesim::kConnInEndpoint, std::vector<uint8_t>(512), pending.callback()),
              kUsbOk);
    ASSERT_EQ(h->resetPort(5000), kUsbOk);
    auto p = pending.wait();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->status, kUsbNoDevice);

    auto events = recorder_.waitFor(2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_FALSE(events[0].added);
    EXPECT_TRUE(events[1].added);
    EXPECT_EQ(events[1].info.locationId, before.locationId);
    EXPECT_NE(events[1].info.deviceId, before.deviceId);
    // The old handle is gone; the new arrival opens and works.
    EXPECT_EQ(h->submitBulk(phonesim::kConnInEndpoint, std::vector<uint8_t>(8), pending.callback()),
              kUsbNoDevice);
    int st = 0;
    auto again = bus_->open(events[1].info.deviceId, worker_.executor(), &st);
    ASSERT_TRUE(again);
    ASSERT_EQ(again->claimInterface(phonesim::kConnInterfaceNumber), kUsbOk);
    std::vector<uint8_t> buf = {9, 8, 7};
    ASSERT_EQ(again->bulkTransfer(phonesim::kConnOutEndpoint, buf, 5000), kUsbOk);
    std::vector<uint8_t> back(16);
    size_t n = 0;
    ASSERT_EQ(again->bulkTransfer(phonesim::kConnInEndpoint, back, 5000, &n), kUsbOk);
    EXPECT_EQ(n, 3u);
}

TEST_F(UsbSimBus, ConfigurationAndEndpointHalt) {
    startHost();
    auto h = openPhone(0);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->setConfiguration(1, 5000), kUsbOk) << "the active configuration again is a no-op";
    EXPECT_EQ(h->setConfiguration(7, 5000), kUsbStall);
    EXPECT_EQ(recorder_.count(), 0u);

    // A halted endpoint stalls until the host clears it.
    ASSERT_TRUE(phones_[0]->halt(phonesim::kConnInEndpoint));
    std::vector<uint8_t> buf(64);
    EXPECT_EQ(h->bulkTransfer(phonesim::kConnInEndpoint, buf, 5000), kUsbStall);
    ASSERT_EQ(h->clearHalt(phonesim::kConnInEndpoint, 5000), kUsbOk);
    ASSERT_TRUE(phones_[0]->send(phonesim::kConnInEndpoint, {5}));
    buf.assign(64, 0);
    size_t n = 0;
    EXPECT_EQ(h->bulkTransfer(phonesim::kConnInEndpoint, buf, 5000, &n), kUsbOk);
    EXPECT_EQ(n, 1u);

    // Transfers need a claimed interface, an endpoint of the right type and a known device.
    Completions c;
    EXPECT_EQ(h->submitBulk(phonesim::kMtpInEndpoint, std::vector<uint8_t>(8), c.callback()), kUsbOther);
    EXPECT_EQ(h->submitInterrupt(phonesim::kConnInEndpoint, std::vector<uint8_t>(8), c.callback()),
              kUsbOther);
    EXPECT_EQ(h->submitBulk(0x8f, std::vector<uint8_t>(8), c.callback()), kUsbOther);
    EXPECT_EQ(bus_->open(999, worker_.executor()), nullptr);
}

// Far more answers at once than the host's socket takes: the bus sends what fits and the rest as
// the host makes room, with nothing more coming from the host meanwhile.
TEST_F(UsbSimBus, ABurstLargerThanTheSocketTakesReachesTheHostWhole) {
    startHost();
    auto h = openPhone(0);
    ASSERT_TRUE(h);
    constexpr size_t kReads = 64, kPiece = 64 * 1024;
    Completions in;
    for (size_t i = 0; i < kReads; ++i) {
        ASSERT_EQ(h->submitBulk(phonesim::kConnInEndpoint, std::vector<uint8_t>(kPiece), in.callback()),
                  kUsbOk);
    }
    // Answered behind every read: the bus holds them all, so the burst below leaves at once.
    std::vector<uint8_t> langs;
    ASSERT_EQ(h->getStringDescriptor(0, 0, langs, 5000), kUsbOk);
    const auto data = pattern(kReads * kPiece, 9);
    ASSERT_TRUE(phones_[0]->send(phonesim::kConnInEndpoint, data));
    ASSERT_TRUE(in.wait(kReads - 1)) << in.count() << " of " << kReads << " reads came back";
    std::vector<uint8_t> received;
    for (size_t i = 0; i < kReads; ++i) {
        const auto r = in.wait(i);
        ASSERT_EQ(r->status, kUsbOk);
        received.insert(received.end(), r->buffer.begin(), r->buffer.begin() + ptrdiff_t(r->actualLength));
    }
    EXPECT_TRUE(received == data);
}

TEST_F(UsbSimBus, DeviceDataWaitsForTheHostAndAShortReadTakesWhatIsThere) {
    startHost();
    auto h = openPhone(0);
    ASSERT_TRUE(h);
    // Sent before anyone reads: kept, and handed out in pieces no larger than asked.
    ASSERT_TRUE(phones_[0]->send(phonesim::kConnInEndpoint, pattern(1000, 1)));
    std::vector<uint8_t> buf(600);
    size_t n = 0;
    ASSERT_EQ(h->bulkTransfer(phonesim::kConnInEndpoint, buf, 5000, &n), kUsbOk);
    EXPECT_EQ(n, 600u);
    buf.assign(600, 0);
    ASSERT_EQ(h->bulkTransfer(phonesim::kConnInEndpoint, buf, 5000, &n), kUsbOk);
    EXPECT_EQ(n, 400u);
    auto whole = pattern(1000, 1);
    EXPECT_TRUE(std::equal(whole.begin() + 600, whole.end(), buf.begin()));
}

// A piece queued lazily is made only as reads take it, each read's part at its offset; one
// dropped before any read took it is never made.
TEST_F(UsbSimBus, LazyPiecesAreMadeAsTheHostTakesThem) {
    startHost();
    auto h = openPhone(0);
    ASSERT_TRUE(h);
    const auto whole = pattern(200000, 5);
    std::mutex m;
    std::vector<std::pair<uint64_t, size_t>> made;
    auto fill = [&](uint64_t offset, uint8_t* to, size_t n) {
        std::memcpy(to, whole.data() + offset, n);
        std::lock_guard held(m);
        made.emplace_back(offset, n);
    };
    ASSERT_TRUE(phones_[0]->sendLazy(phonesim::kConnInEndpoint, whole.size(), fill));
    {
        std::lock_guard held(m);
        EXPECT_TRUE(made.empty()) << "made before any read";
    }
    const std::vector<size_t> reads = {81920, 1000, 65536, 81920};
    std::vector<std::pair<uint64_t, size_t>> expected;
    uint64_t at = 0;
    for (size_t want : reads) {
        std::vector<uint8_t> buf(want);
        size_t n = 0;
        ASSERT_EQ(h->bulkTransfer(phonesim::kConnInEndpoint, buf, 5000, &n), kUsbOk);
        const size_t got = std::min<size_t>(want, whole.size() - at);
        ASSERT_EQ(n, got);
        EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + ptrdiff_t(n), whole.begin() + ptrdiff_t(at)));
        expected.emplace_back(at, got);
        at += got;
    }
    {
        std::lock_guard held(m);
        EXPECT_EQ(made, expected);
    }
    ASSERT_TRUE(phones_[0]->sendLazy(phonesim::kConnInEndpoint, 5000, fill));
    ASSERT_TRUE(phones_[0]->discard(phonesim::kConnInEndpoint));
    ASSERT_TRUE(phones_[0]->send(phonesim::kConnInEndpoint, {1, 2, 3}));
    std::vector<uint8_t> buf(8192);
    size_t n = 0;
    ASSERT_EQ(h->bulkTransfer(phonesim::kConnInEndpoint, buf, 5000, &n), kUsbOk);
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(buf[0], 1);
    std::lock_guard held(m);
    EXPECT_EQ(made.size(), expected.size()) << "the dropped piece was made";
}

TEST_F(UsbSimBus, TwoHostsAtOnceSeeEveryDevice) {
    startHost();
    Completions done;
    usbtest::Recorder otherRecorder;
    auto other = UsbBus::createSimulated(path_);
    ASSERT_EQ(other->start(&otherRecorder, worker_.executor()), kUsbOk);
    EXPECT_EQ(other->devices().size(), 2u);

    auto a = openPhone(0);
    int st = 0;
    auto b = other->open(phones_[1]->number(), worker_.executor(), &st);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(b->claimInterface(phonesim::kConnInterfaceNumber), kUsbOk);
    const auto da = pattern(5000, 1), db = pattern(7000, 2);
    Completions ina, inb;
    ASSERT_EQ(a->submitBulk(phonesim::kConnInEndpoint, std::vector<uint8_t>(8192), ina.callback()), kUsbOk);
    ASSERT_EQ(b->submitBulk(phonesim::kConnInEndpoint, std::vector<uint8_t>(8192), inb.callback()), kUsbOk);
    ASSERT_EQ(a->submitBulk(phonesim::kConnOutEndpoint, da, done.callback()), kUsbOk);
    ASSERT_EQ(b->submitBulk(phonesim::kConnOutEndpoint, db, done.callback()), kUsbOk);
    auto ra = ina.wait(), rb = inb.wait();
    ASSERT_TRUE(ra && rb);
    EXPECT_EQ(ra->actualLength, da.size());
    EXPECT_EQ(rb->actualLength, db.size());
    EXPECT_TRUE(std::equal(db.begin(), db.end(), rb->buffer.begin()));

    // Both hear of a removal; the second host closing abandons its transfers, not the devices.
    ASSERT_TRUE(server_.removeDevice(phones_[0]));
    EXPECT_EQ(recorder_.waitFor(1).size(), 1u);
    EXPECT_EQ(otherRecorder.waitFor(1).size(), 1u);
    b->close();
    other->stop();
    EXPECT_EQ(bus_->devices().size(), 1u);
}

TEST_F(UsbSimBus, HostNoticesTheBusGoing) {
    startHost();
    auto h = openPhone(0);
    ASSERT_TRUE(h);
    Completions pending;
    ASSERT_EQ(h->submitBulk(phonesim::kConnInEndpoint, std::vector<uint8_t>(64), pending.callback()), kUsbOk);
    server_.stop();
    auto r = pending.wait();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, kUsbNoDevice);
    EXPECT_EQ(recorder_.waitFor(2).size(), 2u);
    EXPECT_TRUE(bus_->devices().empty());
}

std::vector<std::string> g_usbLines;
void collectUsbLine(UsbLogLevel, const char* line) {
    g_usbLines.emplace_back(line);
}

// The failures are told through the host program's log hook, never on its standard streams.
TEST(UsbSimBusStart, FailsClearlyWithoutABus) {
    g_usbLines.clear();
    UsbSetLogHook(&collectUsbLine);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    auto bus = UsbBus::createSimulated("/nonexistent/dir/bus.sock");
    usbtest::Recorder r;
    usb::UsbWorkerThread w;
    w.start();
    EXPECT_EQ(bus->start(&r, w.executor()), kUsbNoDevice);
    EXPECT_TRUE(bus->devices().empty());
    auto tooLong = UsbBus::createSimulated(std::string(200, 'x'));
    EXPECT_EQ(tooLong->start(&r, w.executor()), kUsbOther);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    UsbSetLogHook(nullptr);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
    ASSERT_EQ(g_usbLines.size(), 2u);
    EXPECT_NE(g_usbLines[0].find("cannot reach the simulated bus at \"/nonexistent/dir/bus.sock\""),
              std::string::npos)
        << g_usbLines[0];
    EXPECT_NE(g_usbLines[1].find("is empty or too long"), std::string::npos) << g_usbLines[1];
}

// Closing a handle ends once the bus has let go of its reads, as a host controller does: what
// the phone sends right after goes to the next handle's read, never to a read already closed.
TEST_F(UsbSimBus, DataSentAfterACloseReachesTheNextHandle) {
    startHost();
    for (int round = 0; round < 50; ++round) {
        auto old = openPhone(0);
        ASSERT_TRUE(old);
        Completions abandoned;
        for (int i = 0; i < 4; ++i) {
            ASSERT_EQ(
                old->submitBulk(phonesim::kConnInEndpoint, std::vector<uint8_t>(64), abandoned.callback()),
                kUsbOk);
        }
        old->close();
        auto fresh = openPhone(0);
        ASSERT_TRUE(fresh);
        ASSERT_TRUE(phones_[0]->send(phonesim::kConnInEndpoint, {uint8_t(round)}));
        std::vector<uint8_t> buf(64);
        size_t n = 0;
        ASSERT_EQ(fresh->bulkTransfer(phonesim::kConnInEndpoint, buf, 5000, &n), kUsbOk) << "round " << round;
        ASSERT_EQ(n, 1u);
        EXPECT_EQ(buf[0], uint8_t(round));
        fresh->close();
        // The closed handle's reads all ended as cancelled (and their callbacks ran).
        ASSERT_TRUE(abandoned.wait(3));
        EXPECT_EQ(abandoned.wait(3)->status, kUsbCancelled);
    }
}

// A caller whose completions run inline, on the bus's reading thread, may submit from them: the
// submission returns at once, its frame leaves once the completion is over, and a frame another
// thread submits after it, while it still waits to leave, goes behind it. The echo phone gives
// the bytes back in the order the host's OUT frames reached it.
TEST_F(UsbSimBus, SubmissionFromAnInlineCompletionLeavesBeforeALaterOneOfAnotherThread) {
    startHost();
    auto h = openPhone(0, [](std::function<void()> work) { work(); });
    ASSERT_TRUE(h);
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
        std::mutex m;
        std::condition_variable cv;
        bool submitted = false, otherDone = false;
        int insideStatus = -100;
        Completions trigger, sends, echoes;
        auto onTrigger = trigger.callback();
        const std::vector<uint8_t> a(8, uint8_t('a' + round)), b(8, uint8_t('A' + round));
        // The read that the trigger's echo completes; its completion submits `a` and then holds
        // the reading thread until the test thread has submitted `b`.
        ASSERT_EQ(h->submitBulk(phonesim::kConnInEndpoint, std::vector<uint8_t>(64),
                                [&, onTrigger](usb::UsbTransferResult&& r) {
                                    const int s =
                                        h->submitBulk(phonesim::kConnOutEndpoint, a, sends.callback());
                                    std::unique_lock l(m);
                                    insideStatus = s;
                                    submitted = true;
                                    cv.notify_all();
                                    cv.wait_for(l, usbtest::kWait, [&] { return otherDone; });
                                    l.unlock();
                                    onTrigger(std::move(r));
                                }),
                  kUsbOk);
        ASSERT_EQ(h->submitBulk(phonesim::kConnOutEndpoint, {0x7e}, sends.callback()), kUsbOk);
        {
            std::unique_lock l(m);
            ASSERT_TRUE(cv.wait_for(l, usbtest::kWait, [&] { return submitted; })) << "round " << round;
            ASSERT_EQ(insideStatus, kUsbOk) << "round " << round;
        }
        ASSERT_EQ(h->submitBulk(phonesim::kConnOutEndpoint, b, sends.callback()), kUsbOk);
        {
            std::lock_guard l(m);
            otherDone = true;
        }
        cv.notify_all();
        ASSERT_TRUE(trigger.wait()) << "round " << round;
        for (int k = 0; k < 2; ++k) {
            ASSERT_EQ(h->submitBulk(phonesim::kConnInEndpoint, std::vector<uint8_t>(64), echoes.callback()),
                      kUsbOk);
        }
        auto first = echoes.wait(0);
        auto second = echoes.wait(1);
        ASSERT_TRUE(first && second) << "round " << round;
        EXPECT_EQ(std::vector<uint8_t>(first->buffer.begin(), first->buffer.begin() + first->actualLength), a)
            << "round " << round;
        EXPECT_EQ(std::vector<uint8_t>(second->buffer.begin(), second->buffer.begin() + second->actualLength),
                  b)
            << "round " << round;
        ASSERT_TRUE(sends.wait(2)) << "round " << round;
    }
    h->close();
}

// Completions run inline wherever the bus hands them on: on its reading thread, or on a
// submitter that finds answers parked behind its own frame. Every read's completion reads the
// pipe again from there while the test thread keeps a window of OUT transfers going: whichever
// thread hands completions on while another submits, nothing hangs, and the echo comes back
// whole and in order.
TEST_F(UsbSimBus, CompletionsThatSubmitFromEveryThreadKeepTheEchoWholeAndInOrder) {
    startHost();
    auto h = openPhone(0, [](std::function<void()> work) { work(); });
    ASSERT_TRUE(h);
    constexpr uint32_t kMessages = 3000, kWindow = 8;
    struct Echo {
        std::mutex m;
        std::condition_variable cv;
        std::vector<uint8_t> received;
        int resubmitFailures = 0;
        // Read chains that ended: a read that ended without data, or a read again that the
        // handle refused (it closed while the completion ran).
        int ended = 0;
        int running = 0;  // completions under way
        usb::UsbTransferCallback onRead;
    };
    auto echo = std::make_shared<Echo>();
    Echo* e = echo.get();
    e->onRead = [e, h](usb::UsbTransferResult&& r) {
        std::unique_lock g(e->m);
        if (r.status != kUsbOk) {
            ++e->ended;  // the handle closed
            e->cv.notify_all();
            return;
        }
        ++e->running;
        e->received.insert(e->received.end(), r.buffer.begin(), r.buffer.begin() + r.actualLength);
        e->cv.notify_all();
        g.unlock();
        const int resubmitted = h->submitBulk(phonesim::kConnInEndpoint, std::vector<uint8_t>(64), e->onRead);
        g.lock();
        if (resubmitted != kUsbOk) {
            ++e->resubmitFailures;
            ++e->ended;
        }
        --e->running;
        e->cv.notify_all();
    };
    for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(h->submitBulk(phonesim::kConnInEndpoint, std::vector<uint8_t>(64), e->onRead), kUsbOk);
    }
    Completions sends;
    for (uint32_t i = 0; i < kMessages; ++i) {
        {
            std::unique_lock l(e->m);
            ASSERT_TRUE(
                e->cv.wait_for(l, usbtest::kWait, [&] { return e->received.size() / 8 + kWindow > i; }))
                << "message " << i << ": " << e->received.size() / 8 << " echoed";
        }
        std::vector<uint8_t> msg(8, 0);
        std::memcpy(msg.data(), &i, 4);
        ASSERT_EQ(h->submitBulk(phonesim::kConnOutEndpoint, msg, sends.callback()), kUsbOk);
    }
    {
        std::unique_lock l(e->m);
        ASSERT_TRUE(e->cv.wait_for(l, usbtest::kWait, [&] { return e->received.size() >= kMessages * 8; }))
            << e->received.size() / 8 << " of " << kMessages << " echoed";
        ASSERT_EQ(e->received.size(), kMessages * 8);
        for (uint32_t i = 0; i < kMessages; ++i) {
            uint32_t got = 0;
            std::memcpy(&got, e->received.data() + i * 8, 4);
            ASSERT_EQ(got, i) << "echo " << i;
        }
        EXPECT_EQ(e->resubmitFailures, 0);
    }
    ASSERT_TRUE(sends.wait(kMessages - 1));
    h->close();
    // The two read chains end as the handle closes; nothing runs after them.
    std::unique_lock l(e->m);
    ASSERT_TRUE(e->cv.wait_for(l, usbtest::kWait, [&] { return e->ended == 2 && e->running == 0; }));
}

// The phone's CONN link answers the host's bytes from the thread that read them off the bus, so
// the answer leaves with the OUT transfer's completion, right behind it (the host learns its pipe
// is free before it sees the answer), instead of one thread switch later; answers to requests
// that came in one transfer still leave glued, or cut as asked.
struct ConnAnswerCase {
    const char* name;
    int requests;      // KEEPALIVE requests in one OUT transfer
    size_t split;      // the link's cut (0: whole messages)
    size_t firstRead;  // bytes of the first IN transfer
};

class UsbSimBusConnAnswer : public SimBusFixture, public ::testing::WithParamInterface<ConnAnswerCase> {};

TEST_P(UsbSimBusConnAnswer, AnswerLeavesWithTheRequestsCompletion) {
    using namespace phonesim::conn;
    auto link = std::make_shared<PhoneConnLink>(PhoneConnOptions{}, [](const std::string&) {});
    auto phone = std::make_shared<phonesim::SimUsbDevice>(phonesim::phoneUsbIdentity(2));
    phone->addFunction(link);
    link->bind(phone.get());
    link->setSplit(GetParam().split);
    ASSERT_NE(server_.addDevice(phone), 0);
    phones_.push_back(phone);
    startHost();
    auto h = openPhone(2);
    ASSERT_TRUE(h);

    std::vector<uint8_t> requests;
    for (int i = 0; i < GetParam().requests; ++i) {
        const Bytes r = makeRequest(kKeepAlive, 20, uint32_t(100 + i));
        requests.insert(requests.end(), r.begin(), r.end());
    }
    std::mutex m;
    std::vector<char> order;
    Completions out, in;
    auto mark = [&](char c, usb::UsbTransferCallback next) {
        return [&m, &order, c, next](usb::UsbTransferResult&& r) {
            {
                std::lock_guard g(m);
                order.push_back(c);
            }
            next(std::move(r));
        };
    };
    ASSERT_EQ(h->submitBulk(phonesim::kConnInEndpoint, std::vector<uint8_t>(4096), mark('i', in.callback())),
              kUsbOk);
    ASSERT_EQ(h->submitBulk(phonesim::kConnOutEndpoint, requests, mark('o', out.callback())), kUsbOk);
    auto i = in.wait();
    auto o = out.wait();
    ASSERT_TRUE(i && o);
    EXPECT_EQ(o->status, kUsbOk);
    EXPECT_EQ(i->status, kUsbOk);
    ASSERT_EQ(i->actualLength, GetParam().firstRead);
    const Bytes answer = makeResponse(kKeepAlive, 24, 100, 0);
    EXPECT_TRUE(std::equal(i->buffer.begin(),
                           i->buffer.begin() + std::ptrdiff_t(std::min<size_t>(24, i->actualLength)),
                           answer.begin()));
    std::lock_guard g(m);
    EXPECT_EQ(std::string(order.begin(), order.end()), "oi");
}

INSTANTIATE_TEST_SUITE_P(Shapes, UsbSimBusConnAnswer,
                         ::testing::Values(ConnAnswerCase{"OneRequest", 1, 0, 24},
                                           ConnAnswerCase{"TwoRequestsGlued", 2, 0, 48},
                                           ConnAnswerCase{"TwoRequestsCut", 2, 16, 16}),
                         [](const auto& info) { return std::string(info.param.name); });
