// The wire formats of both sides of the simulated bus and the descriptor parsers: golden
// bytes, input in fragments, limits at the boundary, and malformed frames as tables against
// the live server and a scripted fake bus.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <span>
#include <thread>

#include "UsbTestSupport.h"
#include "phonesim/usb/BusWire.h"
#include "platform/usb/SimBusProtocol.h"

using namespace usb;

namespace {

std::vector<uint8_t> concat(std::vector<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (auto& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

std::vector<uint8_t> rawFrame(uint32_t length, uint16_t type, uint16_t dev, uint32_t tag,
                              std::vector<uint8_t> payload) {
    std::vector<uint8_t> f = {uint8_t(length),       uint8_t(length >> 8), uint8_t(length >> 16),
                              uint8_t(length >> 24), uint8_t(type),        uint8_t(type >> 8),
                              uint8_t(dev),          uint8_t(dev >> 8),    uint8_t(tag),
                              uint8_t(tag >> 8),     uint8_t(tag >> 16),   uint8_t(tag >> 24)};
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
}

std::vector<uint8_t> frame(uint16_t type, uint16_t dev, uint32_t tag, std::vector<uint8_t> payload) {
    const auto length = uint32_t(8 + payload.size());
    return rawFrame(length, type, dev, tag, std::move(payload));
}

int connectTo(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// True when the peer closes the connection within the bound (anything it sends first is read).
bool peerCloses(int fd) {
    const auto deadline = std::chrono::steady_clock::now() + usbtest::kWait;
    uint8_t buf[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
            if (n <= 0) {
                return true;
            }
        }
    }
    return false;
}

// The body of a "device added" frame for the simulated phone: its bus address and location,
// then its device descriptor and its first configuration set, each as the bus writes them.
std::vector<uint8_t> phoneAddedBody() {
    phonesim::SimUsbDevice phone(phonesim::phoneUsbIdentity(0));
    std::vector<uint8_t> added = {0x00, 0x00, 0x10, 0x01, 3, 1, 1, 0};
    const auto dd = phone.deviceDescriptor();
    const auto cs = phone.configurationSet(0);
    added.insert(added.end(), dd.begin(), dd.end());
    added.push_back(uint8_t(cs.size()));
    added.push_back(uint8_t(cs.size() >> 8));
    added.insert(added.end(), cs.begin(), cs.end());
    return added;
}

}  // namespace

TEST(UsbSimBusWire, HostEncodesGoldenRequests) {
    EXPECT_EQ(simbus::encodeFrame(simbus::kHello, 0, 0x01020304, std::vector<uint8_t>{1, 0, 0, 0}),
              (std::vector<uint8_t>{12, 0, 0, 0, 1, 0, 0, 0, 4, 3, 2, 1, 1, 0, 0, 0}));
    EXPECT_EQ(simbus::encodeTransferHead(0x81, 513), (std::vector<uint8_t>{0x81, 0, 0, 0, 0x01, 0x02, 0, 0}));
    EXPECT_EQ(simbus::encodeSetup({0x80, 6, 0x0302, 0x0409, 259}),
              (std::vector<uint8_t>{0x80, 6, 0x02, 0x03, 0x09, 0x04, 0x03, 0x01}));
    EXPECT_EQ(simbus::encodeHeader(simbus::kCancel, 7, 9, 0),
              (std::vector<uint8_t>{8, 0, 0, 0, 11, 0, 7, 0, 9, 0, 0, 0}));
}

// Both sides' readers cut the same stream the same way, whatever the split points.
TEST(UsbSimBusWire, ReadersCutFramesDeliveredInFragments) {
    const auto stream = concat({frame(simbus::kBulkDone, 3, 77, {0, 0, 0, 0, 2, 0, 0, 0, 0xaa, 0xbb}),
                                frame(simbus::kDeviceRemoved, 3, 0, {}),
                                frame(simbus::kBulk, 1, 5, std::vector<uint8_t>(8))});
    const std::vector<std::vector<size_t>> splits = {{},       {1},  {3, 4, 5},         {11, 12, 13},
                                                     {21, 22}, {30}, {2, 9, 17, 25, 33}};
    for (const auto& cuts : splits) {
        SCOPED_TRACE(::testing::PrintToString(cuts));
        simbus::FrameReader host;
        phonesim::usbbus::WireReader bus;
        std::vector<simbus::Frame> hostFrames;
        std::vector<phonesim::usbbus::WireFrame> busFrames;
        size_t from = 0;
        auto pieces = cuts;
        pieces.push_back(stream.size());
        for (size_t to : pieces) {
            host.append(stream.data() + from, to - from);
            bus.feed(stream.data() + from, to - from);
            simbus::Frame f;
            while (host.next(f) == simbus::FrameReader::Result::Frame) {
                hostFrames.push_back(f);
            }
            phonesim::usbbus::WireFrame w;
            while (bus.take(w) == phonesim::usbbus::WireReader::Step::Frame) {
                busFrames.push_back(w);
            }
            from = to;
        }
        ASSERT_EQ(hostFrames.size(), 3u);
        ASSERT_EQ(busFrames.size(), 3u);
        EXPECT_EQ(hostFrames[0].type, simbus::kBulkDone);
        EXPECT_EQ(hostFrames[0].tag, 77u);
        auto done = simbus::parseTransferDone(hostFrames[0].payload);
        ASSERT_TRUE(done);
        EXPECT_EQ(done->actualLength, 2u);
        EXPECT_EQ(std::vector<uint8_t>(done->data.begin(), done->data.end()),
                  (std::vector<uint8_t>{0xaa, 0xbb}));
        EXPECT_EQ(hostFrames[1].payload.size(), 0u);
        EXPECT_EQ(busFrames[2].type, phonesim::usbbus::kBulk);
        EXPECT_EQ(busFrames[2].dev, 1);
        EXPECT_EQ(host.buffered(), 0u);
    }
}

// The bus lends a frame's bytes to a device that stores them later, in place of a copy. A
// stream of data-phase pieces (each byte telling its frame and place), read the way the bus
// reads a host, in chunks of the sizes below, across several of the reader's blocks: every
// frame comes out whole, and what was held still reads the same after everything behind it
// was read.
TEST(UsbSimBusWire, BusReaderLendsFramesThatStayWhileHeld) {
    constexpr size_t kPiece = 81920;
    constexpr size_t kFrames = 3 * phonesim::usbbus::WireReader::kBlockBytes / kPiece;
    std::vector<std::vector<uint8_t>> data(kFrames);
    std::vector<uint8_t> stream;
    for (size_t i = 0; i < kFrames; ++i) {
        data[i].resize(kPiece - i % 3);  // frames that do not line up with the blocks
        for (size_t at = 0; at < data[i].size(); ++at) {
            data[i][at] = uint8_t(i * 31 + at * 7 + at / 251);
        }
        std::vector<uint8_t> payload = {0x01, 0, 0, 0, 0, 0, 0, 0};  // OUT endpoint 1, then the length
        for (int b = 0; b < 4; ++b) {
            payload[4 + b] = uint8_t(data[i].size() >> (8 * b));
        }
        payload.insert(payload.end(), data[i].begin(), data[i].end());
        const auto f = frame(phonesim::usbbus::kBulk, 1, uint32_t(i + 1), std::move(payload));
        stream.insert(stream.end(), f.begin(), f.end());
    }
    // Frames of three lengths against chunks of a few bytes: over the stream the splits fall at
    // every byte of a frame's head and of its transfer head; the others split the data, land
    // exactly on a frame's end, or take several frames at once as the bus's reads do.
    for (const size_t chunk : {size_t(7), size_t(4093), kPiece + 20, kPiece + 21, size_t(256 * 1024)}) {
        SCOPED_TRACE(chunk);
        phonesim::usbbus::WireReader bus;
        struct Held {
            uint32_t tag;
            std::span<const uint8_t> data;
            std::shared_ptr<const void> keep;
        };
        std::vector<Held> held;
        for (size_t from = 0; from < stream.size();) {
            const size_t n = std::min(chunk, stream.size() - from);
            std::memcpy(bus.prepare(n), stream.data() + from, n);
            bus.commit(n);
            from += n;
            phonesim::usbbus::WireFrameView f;
            while (bus.takeView(f) == phonesim::usbbus::WireReader::Step::Frame) {
                const auto r = phonesim::usbbus::readTransfer(f.payload);
                ASSERT_TRUE(r);
                ASSERT_TRUE(f.keep);
                held.push_back({f.tag, r->data, f.keep});
            }
        }
        ASSERT_EQ(held.size(), kFrames);
        for (size_t i = 0; i < kFrames; ++i) {
            EXPECT_EQ(held[i].tag, i + 1);
            EXPECT_TRUE(std::equal(held[i].data.begin(), held[i].data.end(), data[i].begin(), data[i].end()))
                << "frame " << i;
        }
    }
}

TEST(UsbSimBusWire, LengthLimitsAtTheBoundary) {
    struct Case {
        uint32_t length;
        bool ok;
    };
    for (const Case c : {Case{7, false}, Case{8, true}, Case{simbus::kMaxFrameLength, true},
                         Case{simbus::kMaxFrameLength + 1, false}, Case{0xffffffff, false}}) {
        SCOPED_TRACE(c.length);
        const auto head = rawFrame(c.length, simbus::kHelloDone, 0, 0, {});
        simbus::FrameReader host;
        host.append(head.data(), head.size());
        simbus::Frame f;
        const auto r = host.next(f);
        phonesim::usbbus::WireReader bus;
        bus.feed(head.data(), head.size());
        phonesim::usbbus::WireFrame w;
        const auto s = bus.take(w);
        if (c.ok) {
            EXPECT_NE(r, simbus::FrameReader::Result::Error);
            EXPECT_NE(s, phonesim::usbbus::WireReader::Step::Bad);
        } else {
            EXPECT_EQ(r, simbus::FrameReader::Result::Error);
            EXPECT_EQ(s, phonesim::usbbus::WireReader::Step::Bad);
        }
    }
}

TEST(UsbSimBusWire, HostPayloadParsersRejectWhatDoesNotFit) {
    EXPECT_FALSE(simbus::parseTransferDone(std::vector<uint8_t>{0, 0, 0, 0, 1, 0, 0}));
    // More data than the actual length claims.
    EXPECT_FALSE(simbus::parseTransferDone(std::vector<uint8_t>{0, 0, 0, 0, 1, 0, 0, 0, 1, 2}));
    EXPECT_FALSE(simbus::parseControlDone(std::vector<uint8_t>{0, 0, 0}));
    EXPECT_FALSE(simbus::parseWord(std::vector<uint8_t>{}));
    auto st = simbus::parseWord(std::vector<uint8_t>{0xf7, 0xff, 0xff, 0xff});
    ASSERT_TRUE(st);
    EXPECT_EQ(*st, kUsbStall);

    std::vector<uint8_t> good = phoneAddedBody();
    auto info = simbus::parseDeviceAdded(4, good);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->deviceId, 4u);
    EXPECT_EQ(info->locationId, 0x01100000u);
    EXPECT_EQ(info->configuration.interfaces.size(), 2u);

    auto truncated = good;
    truncated.pop_back();
    EXPECT_FALSE(simbus::parseDeviceAdded(4, truncated));
    auto trailing = good;
    trailing.push_back(0);
    EXPECT_FALSE(simbus::parseDeviceAdded(4, trailing));
    auto badDescriptor = good;
    badDescriptor[9] = 2;  // not a device descriptor
    EXPECT_FALSE(simbus::parseDeviceAdded(4, badDescriptor));
}

TEST(UsbDescriptors, ParsesAndRejectsConfigurationSets) {
    phonesim::SimUsbDevice phone(phonesim::phoneUsbIdentity(0));
    const auto cs = phone.configurationSet(0);
    auto c = parseConfigurationSet(cs);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->value, 1);
    ASSERT_EQ(c->interfaces.size(), 2u);
    EXPECT_EQ(c->interfaces[1].endpoints.size(), 3u);
    EXPECT_EQ(c->interfaces[1].endpoints[2].type(), UsbTransferType::Interrupt);

    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> spoil;
    };
    const std::vector<Case> cases = {
        {"total beyond the bytes", [](auto& b) { b[2] = uint8_t(b.size() + 1); }},
        {"total below the head", [](auto& b) { b[2] = 8, b[3] = 0; }},
        {"zero-length descriptor", [](auto& b) { b[9] = 0; }},
        {"descriptor past the total", [](auto& b) { b[9] = 200; }},
        {"short interface", [](auto& b) { b[9] = 3, b.resize(b.size()); }},
        {"not a configuration", [](auto& b) { b[1] = 1; }},
        {"endpoint before any interface",
         [](auto& b) {
             b[10] = 5;
             b[9] = 7;
             b.erase(b.begin() + 16, b.begin() + 18);
             b[2] = uint8_t(b.size());
         }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto b = cs;
        k.spoil(b);
        EXPECT_FALSE(parseConfigurationSet(b));
    }
    EXPECT_FALSE(parseDeviceDescriptor(std::vector<uint8_t>(17, 18)));
    auto s = parseStringDescriptor(std::vector<uint8_t>{10, 3, 'a', 0, 0xe9, 0, 0x3d, 0xd8, 0x00, 0xde});
    ASSERT_TRUE(s);
    EXPECT_EQ(*s, "a\xc3\xa9\xf0\x9f\x98\x80");
    EXPECT_FALSE(parseStringDescriptor(std::vector<uint8_t>{2, 2}));
}

class UsbSimBusMalformed : public usbtest::SimBusFixture {};

// A host that breaks the format loses its connection; the bus and the other hosts go on.
TEST_F(UsbSimBusMalformed, ServerClosesTheClientThatSentIt) {
    startHost();
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const uint16_t dev = phones_[0]->number();
    const std::vector<Case> cases = {
        {"length below the header", rawFrame(7, 1, 0, 0, {0, 0, 0})},
        {"length above 16 MiB", rawFrame(simbus::kMaxFrameLength + 1, 7, dev, 1, {})},
        {"HELLO without a version", frame(1, 0, 1, {1, 0})},
        {"CONTROL shorter than a setup packet", frame(5, dev, 1, {0x80, 6, 0, 1})},
        {"CONTROL IN with a data stage", frame(5, dev, 1, {0x80, 6, 0, 1, 0, 0, 18, 0, 1})},
        {"CONTROL OUT data shorter than wLength", frame(5, dev, 1, {0x40, 1, 0, 0, 0, 0, 4, 0, 1, 2})},
        {"BULK without its length", frame(7, dev, 1, {0x01, 0, 0, 0, 4})},
        {"BULK OUT length not the data's", frame(7, dev, 1, {0x01, 0, 0, 0, 5, 0, 0, 0, 1, 2, 3})},
        {"BULK IN carrying data", frame(7, dev, 1, {0x81, 0, 0, 0, 5, 0, 0, 0, 1})},
        {"CANCEL with a payload", frame(11, dev, 1, {1})},
        {"a bus-to-host type", frame(2, 0, 1, {1, 0, 0, 0})},
        {"an unknown type", frame(99, 0, 1, {})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int fd = connectTo(path_);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL), ssize_t(c.bytes.size()));
        EXPECT_TRUE(peerCloses(fd));
        ::close(fd);
    }
    // The well-behaved host still works.
    auto h = openPhone(0);
    ASSERT_TRUE(h);
    std::string text;
    EXPECT_EQ(h->getString(h->info().descriptor.iProduct, text, 5000), kUsbOk);
    EXPECT_EQ(bus_->devices().size(), 2u);
}

// A bus that breaks the format: the host drops the link, its devices leave and what is
// pending ends with "no device".
TEST(UsbSimBusHostSide, DropsAMisbehavingBus) {
    const std::vector<uint8_t> added = phoneAddedBody();

    struct Case {
        const char* name;
        std::function<std::vector<uint8_t>(uint32_t tag)> bytes;  // given the pending read's tag
    };
    const std::vector<Case> cases = {
        {"length above 16 MiB", [](uint32_t) { return rawFrame(simbus::kMaxFrameLength + 1, 8, 1, 0, {}); }},
        {"length below the header",
         [](uint32_t) {
             return rawFrame(4, 8, 1, 0, {0, 0, 0, 0});
         }},
        {"DEVICE_ADDED cut short",
         [](uint32_t) {
             return frame(3, 2, 0, {0, 0, 0, 1});
         }},
        {"BULK_DONE with more data than its length",
         [](uint32_t tag) {
             return frame(8, 1, tag, {0, 0, 0, 0, 1, 0, 0, 0, 7, 7});
         }},
        {"BULK_DONE answering with the wrong type",
         [](uint32_t tag) {
             return frame(6, 1, tag, {0, 0, 0, 0});
         }},
        {"a host-to-bus type", [](uint32_t) { return frame(7, 1, 0, std::vector<uint8_t>(8)); }},
        {"an unknown type", [](uint32_t) { return frame(77, 0, 0, {}); }},
        {"a second HELLO_DONE of another version",
         [](uint32_t) {
             return frame(2, 0, 0, {2, 0, 0, 0});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const std::string path = dir.filePath("fake.sock").toStdString();
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, path.c_str(), path.size());
        const int lfd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(::bind(lfd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
        ASSERT_EQ(::listen(lfd, 1), 0);

        int cfd = -1;
        std::thread fake([&] {
            cfd = ::accept(lfd, nullptr, nullptr);
            uint8_t hello[16];
            ::recv(cfd, hello, sizeof(hello), MSG_WAITALL);
            const uint32_t tag = uint32_t(hello[8] | (hello[9] << 8) | (hello[10] << 16) | (hello[11] << 24));
            auto answer = concat({frame(3, 1, 0, added), frame(2, 0, tag, {1, 0, 0, 0})});
            ::send(cfd, answer.data(), answer.size(), MSG_NOSIGNAL);
        });
        usb::UsbWorkerThread worker;
        worker.start();
        usbtest::Recorder recorder;
        auto bus = UsbBus::createSimulated(path);
        ASSERT_EQ(bus->start(&recorder, worker.executor()), kUsbOk);
        fake.join();
        ASSERT_EQ(bus->devices().size(), 1u);
        auto h = bus->open(1, worker.executor());
        ASSERT_TRUE(h);
        ASSERT_EQ(h->claimInterface(0), kUsbOk);
        usbtest::Completions pending;
        ASSERT_EQ(h->submitBulk(0x81, std::vector<uint8_t>(64), pending.callback()), kUsbOk);
        // The read's frame tells its tag.
        uint8_t req[20];
        ASSERT_EQ(::recv(cfd, req, sizeof(req), MSG_WAITALL), 20);
        const uint32_t tag = uint32_t(req[8] | (req[9] << 8) | (req[10] << 16) | (req[11] << 24));
        const auto bad = c.bytes(tag);
        ::send(cfd, bad.data(), bad.size(), MSG_NOSIGNAL);

        auto r = pending.wait();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, kUsbNoDevice);
        auto events = recorder.waitFor(1);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_FALSE(events[0].added);
        EXPECT_TRUE(bus->devices().empty());
        EXPECT_TRUE(peerCloses(cfd)) << "the host closes its end";
        h.reset();
        bus->stop();
        worker.stop();
        ::close(cfd);
        ::close(lfd);
    }
}

// How much the host's reader asks the socket for: the rest of the frame begun and the fixed
// head of the next, so that a large answer's data is still in the socket for its transfer.
TEST(UsbSimBusWire, HostReaderAsksForTheRestOfAFrameAndTheNextHead) {
    const auto big =
        frame(simbus::kBulkDone, 1, 9, concat({{0, 0, 0, 0, 0x40, 0x1f, 0, 0}, std::vector<uint8_t>(8000)}));
    struct Case {
        const char* name;
        size_t held;  // bytes of `big` already in the reader
        size_t wanted;
    };
    const std::vector<Case> cases = {
        {"nothing held", 0, 20},
        {"part of the length", 3, 17},
        {"the length", 4, big.size() - 4 + 20},
        {"the fixed head", 20, big.size() - 20 + 20},
        {"all but a byte", big.size() - 1, 1 + 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        simbus::FrameReader reader;
        reader.append(big.data(), c.held);
        EXPECT_EQ(reader.wanted(simbus::kTransferDoneHeadSize), c.wanted);
    }
}

namespace {

// A scripted bus on a socket of its own that presents one phone (from phonesim's identity);
// the test reads the host's frames and writes the bus's.
class ScriptedBus {
public:
    ScriptedBus() {
        const std::string path = dir_.filePath("fake.sock").toStdString();
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, path.c_str(), path.size());
        lfd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(::bind(lfd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
        EXPECT_EQ(::listen(lfd_, 1), 0);
        const std::vector<uint8_t> added = phoneAddedBody();
        std::thread fake([&] {
            cfd_ = ::accept(lfd_, nullptr, nullptr);
            const auto hello = readFrame();
            sendBytes(concat({frame(3, 1, 0, added), frame(2, 0, hello.tag, {1, 0, 0, 0})}));
        });
        worker_.start();
        bus_ = UsbBus::createSimulated(path);
        EXPECT_EQ(bus_->start(&recorder_, worker_.executor()), kUsbOk);
        fake.join();
    }
    ~ScriptedBus() {
        bus_->stop();
        worker_.stop();
        ::close(cfd_);
        ::close(lfd_);
    }
    // Completions go to the worker thread, or to `completions` when given.
    std::shared_ptr<UsbDeviceHandle> open(UsbExecutor completions = {}) {
        auto h = bus_->open(1, completions ? std::move(completions) : worker_.executor());
        if (h) {
            EXPECT_EQ(h->claimInterface(0), kUsbOk);
        }
        return h;
    }
    // The next frame the host sent.
    simbus::Frame readFrame() {
        uint8_t head[simbus::kHeaderSize];
        EXPECT_EQ(::recv(cfd_, head, sizeof(head), MSG_WAITALL), ssize_t(sizeof(head)));
        simbus::Frame f;
        const uint32_t length = uint32_t(head[0] | (head[1] << 8) | (head[2] << 16) | (head[3] << 24));
        f.type = uint16_t(head[4] | (head[5] << 8));
        f.tag = uint32_t(head[8] | (head[9] << 8) | (head[10] << 16) | (head[11] << 24));
        f.payload.resize(length - 8);
        if (!f.payload.empty()) {
            EXPECT_EQ(::recv(cfd_, f.payload.data(), f.payload.size(), MSG_WAITALL),
                      ssize_t(f.payload.size()));
        }
        return f;
    }
    void sendBytes(const std::vector<uint8_t>& bytes) {
        EXPECT_EQ(::send(cfd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    }

private:
    QTemporaryDir dir_;
    int lfd_ = -1;
    int cfd_ = -1;
    usb::UsbWorkerThread worker_;
    usbtest::Recorder recorder_;
    std::unique_ptr<UsbBus> bus_;
};

std::vector<uint8_t> bulkDone(uint32_t tag, int32_t status, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> p = {uint8_t(status),
                              uint8_t(status >> 8),
                              uint8_t(status >> 16),
                              uint8_t(status >> 24),
                              uint8_t(data.size()),
                              uint8_t(data.size() >> 8),
                              uint8_t(data.size() >> 16),
                              uint8_t(data.size() >> 24)};
    p.insert(p.end(), data.begin(), data.end());
    return frame(simbus::kBulkDone, 1, tag, p);
}

}  // namespace

// Answers to reads in flight, large ones among them, whole in one write: each read gets its own
// bytes, in order, and the stream stays in step for the frame after a large one.
TEST(UsbSimBusHostSide, LargeAnswersLandInTheirReadsInOrder) {
    struct Case {
        const char* name;
        std::vector<size_t> asked;  // the reads' buffer sizes, submitted in this order
        std::vector<size_t> sent;   // the bytes answered to each
        int lastStatus;             // of the last read
    };
    const std::vector<Case> cases = {
        {"one large answer", {8192}, {6000}, kUsbOk},
        {"a large answer, then a small one", {81920, 64}, {81920, 16}, kUsbOk},
        {"two large answers back to back", {65536, 65536}, {65536, 40000}, kUsbOk},
        {"a small one, then a large one", {64, 20000}, {12, 20000}, kUsbOk},
        // More than the read asked for: an overflow, with what fitted.
        {"a large answer past its read", {8192}, {9000}, kUsbIoError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedBus fake;
        auto h = fake.open();
        ASSERT_TRUE(h);
        usbtest::Completions done;
        std::vector<uint32_t> tags;
        for (size_t n : c.asked) {
            ASSERT_EQ(h->submitBulk(0x81, std::vector<uint8_t>(n), done.callback()), kUsbOk);
            tags.push_back(fake.readFrame().tag);
        }
        std::vector<std::vector<uint8_t>> bytes;
        std::vector<uint8_t> stream;
        for (size_t i = 0; i < c.sent.size(); ++i) {
            bytes.push_back(usbtest::pattern(c.sent[i], uint8_t(i + 1)));
            const auto f = bulkDone(tags[i], 0, bytes.back());
            stream.insert(stream.end(), f.begin(), f.end());
        }
        fake.sendBytes(stream);
        for (size_t i = 0; i < c.sent.size(); ++i) {
            auto r = done.wait(i);
            ASSERT_TRUE(r);
            const size_t got = std::min(c.sent[i], c.asked[i]);
            EXPECT_EQ(r->status, i + 1 == c.sent.size() ? c.lastStatus : kUsbOk);
            ASSERT_EQ(r->actualLength, got);
            EXPECT_TRUE(std::equal(bytes[i].begin(), bytes[i].begin() + ptrdiff_t(got), r->buffer.begin()));
        }
        // Still in step: one more read and its answer.
        ASSERT_EQ(h->submitBulk(0x81, std::vector<uint8_t>(8), done.callback()), kUsbOk);
        fake.sendBytes(bulkDone(fake.readFrame().tag, 0, {9, 8, 7}));
        auto last = done.wait(c.sent.size());
        ASSERT_TRUE(last);
        EXPECT_EQ(last->actualLength, 3u);
        h->close();
    }
}

// A handle closed while the data of its read's answer is still coming: the read ends cancelled,
// the close returns once the answer is in, and the next handle's read works.
TEST(UsbSimBusHostSide, CloseWhileAnAnswerComesEndsItCancelled) {
    ScriptedBus fake;
    auto h = fake.open();
    ASSERT_TRUE(h);
    usbtest::Completions done;
    ASSERT_EQ(h->submitBulk(0x81, std::vector<uint8_t>(65536), done.callback()), kUsbOk);
    const uint32_t tag = fake.readFrame().tag;
    const auto answer = bulkDone(tag, 0, usbtest::pattern(60000, 3));
    fake.sendBytes(std::vector<uint8_t>(answer.begin(), answer.begin() + 30000));
    std::thread closing([&] { h->close(); });
    // The close tells the bus first.
    const auto cancel = fake.readFrame();
    EXPECT_EQ(cancel.type, simbus::kCancel);
    EXPECT_EQ(cancel.tag, tag);
    fake.sendBytes(std::vector<uint8_t>(answer.begin() + 30000, answer.end()));
    closing.join();
    auto r = done.wait();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, kUsbCancelled);

    auto next = fake.open();
    ASSERT_TRUE(next);
    ASSERT_EQ(next->submitBulk(0x81, std::vector<uint8_t>(16), done.callback()), kUsbOk);
    fake.sendBytes(bulkDone(fake.readFrame().tag, 0, {1, 2, 3, 4}));
    auto again = done.wait(1);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, kUsbOk);
    EXPECT_EQ(again->actualLength, 4u);
    next->close();
}

// Completions run inline on the host's reading thread may submit while the bus has stopped
// reading: the reading thread queues what the socket does not take and goes on reading, so the
// next answer still arrives; once the bus reads again, the queued frame goes out whole.
TEST(UsbSimBusHostSide, SubmissionFromTheReadingThreadNeverWaitsForTheBusToRead) {
    ScriptedBus fake;
    auto h = fake.open([](std::function<void()> work) { work(); });
    ASSERT_TRUE(h);
    // Far more than the socket holds while the bus does not read.
    const std::vector<uint8_t> big = usbtest::pattern(4u << 20, 5);
    usbtest::Completions reads, sends;
    std::atomic<int> submitted{-100};
    auto onSend = sends.callback();
    auto onRead = reads.callback();
    ASSERT_EQ(h->submitBulk(0x81, std::vector<uint8_t>(16),
                            [&, onSend, onRead](usb::UsbTransferResult&& r) {
                                submitted = h->submitBulk(0x01, big, onSend);
                                onRead(std::move(r));
                            }),
              kUsbOk);
    const uint32_t first = fake.readFrame().tag;
    ASSERT_EQ(h->submitBulk(0x81, std::vector<uint8_t>(16), reads.callback()), kUsbOk);
    const uint32_t second = fake.readFrame().tag;
    fake.sendBytes(bulkDone(first, 0, {1}));
    ASSERT_TRUE(reads.wait(0));
    EXPECT_EQ(submitted.load(), kUsbOk);
    // The bus still does not read: the reading thread must be free for this answer.
    fake.sendBytes(bulkDone(second, 0, {2, 2}));
    auto r = reads.wait(1);
    ASSERT_TRUE(r) << "the reading thread waited for the bus to read";
    EXPECT_EQ(r->actualLength, 2u);
    // Now the bus reads: the OUT frame comes whole, and its answer completes it.
    const auto out = fake.readFrame();
    ASSERT_EQ(out.type, simbus::kBulk);
    ASSERT_EQ(out.payload.size(), 8 + big.size());
    EXPECT_TRUE(std::equal(big.begin(), big.end(), out.payload.begin() + 8));
    fake.sendBytes(bulkDone(out.tag, 0, {}));
    auto done = sends.wait();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->status, kUsbOk);
    h->close();
}
