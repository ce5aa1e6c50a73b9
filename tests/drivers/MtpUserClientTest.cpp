// The MTP driver's user clients through the driver host's socket, against phonesim's MTP
// responder on the simulated bus: the selector table's checks, session, device and storage,
// objects of several sizes round-tripping inline and by stream, delete, references, events to
// two clients, a cancel in the middle of a transfer, transactions of two clients kept apart,
// and a client of another user refused.
#include "MtpUserClientFixture.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace mtp;
using namespace mtpuc;
using mtpclient::CallResult;
using mtpclient::MtpClient;
using mtpclient::UserClientConnection;

namespace {

TEST_F(MtpUserClient, EverySelectorButOpenIsRefusedBeforeOpenAndAfterClose) {
    for (uint32_t s = 1; s < kMethodCount; ++s) {
        EXPECT_EQ(a_.phase(s).status, kit::kIOReturnNotOpen) << s;
    }
    EXPECT_EQ(a_.phase(kMethodCount).status, kit::kIOReturnBadArgument);
    // Nothing reached the phone.
    EXPECT_TRUE(responder_->operations().empty());

    uint32_t location = 0;
    MtpClient m(a_);
    ASSERT_EQ(m.open(&location), kit::kIOReturnSuccess);
    uint32_t again = 0;
    EXPECT_EQ(m.open(&again), kit::kIOReturnSuccess);
    EXPECT_EQ(again, location);
    EXPECT_EQ(a_.call(79, std::vector<uint64_t>(10, 0), 10).scalar(0), location);
    EXPECT_EQ(a_.call(1, {}, 0).status, kit::kIOReturnSuccess);
    EXPECT_EQ(a_.call(1, {}, 0).status, kit::kIOReturnNotOpen);
    EXPECT_EQ(a_.call(79, std::vector<uint64_t>(10, 0), 10).status, kit::kIOReturnNotOpen);
}

TEST_F(MtpUserClient, CountsAndSizesAreCheckedAgainstTheTable) {
    MtpClient m(a_);
    ASSERT_EQ(m.open(), kit::kIOReturnSuccess);
    struct Case {
        const char* name;
        uint32_t selector;
        uint32_t scalarsIn;
        uint32_t scalarsOut;
        size_t structureIn;
        uint32_t structureOut;
        IOReturn want;
    };
    const Case cases[] = {
        {"open with nine scalars", 0, 9, 10, 0, 0, kit::kIOReturnBadArgument},
        {"open with nine outputs", 0, 10, 9, 0, 0, kit::kIOReturnBadArgument},
        {"close with scalars", 1, 10, 10, 0, 0, kit::kIOReturnBadArgument},
        {"command container of 28 bytes", 75, 0, 0, 28, 0, kit::kIOReturnBadArgument},
        {"response of 31 bytes", 78, 0, 0, 0, 31, kit::kIOReturnBadArgument},
        {"application event of 23 bytes", 72, 0, 0, 23, 0, kit::kIOReturnBadArgument},
        {"application event of 24 bytes", 72, 0, 0, 24, 0, kit::kIOReturnSuccess},
        {"location", 79, 10, 10, 0, 0, kit::kIOReturnSuccess},
        {"packet size", 83, 10, 10, 0, 0, kit::kIOReturnSuccess},
        {"structure on a selector of none", 79, 10, 10, 4, 0, kit::kIOReturnBadArgument},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = a_.call(c.selector, std::vector<uint64_t>(c.scalarsIn, c.selector), c.scalarsOut,
                               std::vector<uint8_t>(c.structureIn, 0), c.structureOut);
        EXPECT_EQ(r.status, c.want);
    }
    EXPECT_GT(a_.call(83, std::vector<uint64_t>(10, 0), 10).scalar(0), 0u);
}

TEST_F(MtpUserClient, AFetchTakesAnySizeUntilItsSizePhaseThenOnlyThatSize) {
    ready(a_);
    // The storage id fetch before its size phase: any size passes (nothing is held).
    EXPECT_EQ(a_.phase(15, {}, {}, 64).status, kit::kIOReturnSuccess);
    ASSERT_EQ(a_.phase(13).scalar(0), kResponseOK);
    const auto size = a_.phase(14);
    ASSERT_EQ(size.scalar(0), 4u);
    EXPECT_EQ(a_.phase(15, {}, {}, 8).status, kit::kIOReturnBadArgument);
    const auto fetch = a_.phase(15, {}, {}, 4);
    ASSERT_EQ(fetch.status, kit::kIOReturnSuccess);
    EXPECT_EQ(fetch.scalar(0), 1u);
    EXPECT_EQ(fetch.structure, (std::vector<uint8_t>{0x01, 0x00, 0x01, 0x00}));
}

TEST_F(MtpUserClient, EveryCallIsRefusedWhileACancellationRuns) {
    MtpClient m(a_);
    ASSERT_EQ(m.open(), kit::kIOReturnSuccess);
    driver_->setCancelling(true);
    for (uint32_t s : {0u, 13u, 69u, 81u, 83u}) {
        EXPECT_EQ(a_.phase(s).status, kPXMTPCancelling) << s;
        EXPECT_EQ(b_.phase(s).status, kPXMTPCancelling) << s;
    }
    driver_->setCancelling(false);
    EXPECT_EQ(a_.phase(83).status, kit::kIOReturnSuccess);
}

TEST_F(MtpUserClient, SessionDeviceInfoAndStorage) {
    MtpClient m(a_);
    ASSERT_EQ(m.open(), kit::kIOReturnSuccess);
    ASSERT_EQ(m.openSession(7), kit::kIOReturnSuccess);
    EXPECT_EQ(m.lastResponse(), kResponseOK);
    // The second is answered by the driver, without the phone.
    const size_t sent = responder_->operations().size();
    ASSERT_EQ(m.openSession(7), kit::kIOReturnSuccess);
    EXPECT_EQ(m.lastResponse(), kResponseSessionAlreadyOpen);
    EXPECT_EQ(responder_->operations().size(), sent);

    std::string model;
    ASSERT_EQ(m.deviceInfoString(11, &model), kit::kIOReturnSuccess);
    EXPECT_EQ(model, "SIM-PHONE-0");
    const auto ops = a_.phase(5, {5});
    EXPECT_EQ(ops.scalar(0), 2u * 25);  // the operations the phone lists
    const auto unknown = a_.phase(5, {14});
    EXPECT_EQ(unknown.status, kit::kIOReturnSuccess);
    EXPECT_EQ(unknown.scalar(0), 0xFFFFFFFFu);
    EXPECT_EQ(a_.phase(6, {14}, {}, 16).status, kit::kIOReturnInvalid);
    // One byte short of the field: refused, nothing copied.
    EXPECT_EQ(a_.phase(6, {11}, {}, uint32_t(2 * 12 - 1)).status, kit::kIOReturnInvalid);

    std::vector<uint32_t> ids;
    ASSERT_EQ(m.storageIDs(&ids), kit::kIOReturnSuccess);
    EXPECT_EQ(ids, (std::vector<uint32_t>{kStorage}));
    std::string description;
    uint64_t freeBytes = 0;
    ASSERT_EQ(m.storageDescription(kStorage, &description, &freeBytes), kit::kIOReturnSuccess);
    EXPECT_EQ(description, "Internal storage");
    EXPECT_GT(freeBytes, 0u);

    ASSERT_EQ(m.closeSession(), kit::kIOReturnSuccess);
    EXPECT_EQ(driver_->sessionID(), 0u);
}

// Objects of 0 B, 512 B, one pool buffer and 10 MiB, sent and fetched back inline (pieces of
// 4,096 bytes) and by stream (pieces of one pool buffer).
TEST_F(MtpUserClient, ObjectsRoundTripInlineAndByStream) {
    ready(a_);
    MtpClient m(a_);
    const size_t sizes[] = {0, 512, 81920, 10u << 20};
    // Inline, one pool buffer, and the larger fetches tlmtp asks for (sends stop at one pool
    // buffer).
    for (uint32_t piece : {4096u, 81920u, 6u * 81920u}) {
        for (size_t size : sizes) {
            SCOPED_TRACE(testing::Message() << size << " bytes in pieces of " << piece);
            const auto bytes = randomBytes(size, uint32_t(size + piece));
            const std::string name = "obj-" + std::to_string(size) + "-" + std::to_string(piece);
            const uint32_t handle = put(m, name, bytes, std::min(piece, 81920u));
            EXPECT_NE(handle, 0u);
            mtpclient::ObjectEntry entry;
            ASSERT_EQ(m.objectInfo(handle, &entry), kit::kIOReturnSuccess);
            EXPECT_EQ(entry.name, name);
            EXPECT_EQ(entry.size, size);
            std::vector<uint8_t> back;
            ASSERT_EQ(m.getObject(
                          handle,
                          [&](const uint8_t* p, size_t n) {
                              back.insert(back.end(), p, p + n);
                              return true;
                          },
                          piece),
                      kit::kIOReturnSuccess);
            EXPECT_EQ(m.lastResponse(), kResponseOK);
            EXPECT_TRUE(back == bytes);
        }
    }
}

// The phone reads an object's file as the pieces go out: one that shrinks part-way through a
// fetch still brings the length announced, its lost end as zeros.
TEST_F(MtpUserClient, AnObjectThatShrinksWhileFetchedComesPaddedToItsLength) {
    ready(a_);
    MtpClient m(a_);
    const auto bytes = randomBytes(16u << 20, 16);
    const uint32_t handle = put(m, "shrinks.bin", bytes, 81920);
    ASSERT_NE(handle, 0u);
    // Far beyond what the driver and the sockets hold ahead of the first piece.
    constexpr size_t kKept = 12u << 20;
    std::vector<uint8_t> back;
    ASSERT_EQ(m.getObject(handle,
                          [&](const uint8_t* p, size_t n) {
                              if (back.empty()) {
                                  std::filesystem::resize_file(folder_ + "/shrinks.bin", kKept);
                              }
                              back.insert(back.end(), p, p + n);
                              return true;
                          }),
              kit::kIOReturnSuccess);
    EXPECT_EQ(m.lastResponse(), kResponseOK);
    ASSERT_EQ(back.size(), bytes.size());
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + kKept, back.begin()));
    EXPECT_TRUE(std::all_of(back.begin() + kKept, back.end(), [](uint8_t b) { return b == 0; }));
}

// A phone that cannot store an incoming file beside its name (here something else holds the
// place of its part file) keeps it in memory and stores it whole at the end: the first piece
// is not lost on the way.
TEST_F(MtpUserClient, AFileThatCannotBeStoredAsItComesArrivesWholeAllTheSame) {
    ready(a_);
    MtpClient m(a_);
    std::filesystem::create_directory(folder_ + "/partless.bin.part");
    const auto bytes = randomBytes(300000, 30);
    ASSERT_NE(put(m, "partless.bin", bytes), 0u);
    EXPECT_EQ(m.lastResponse(), kResponseOK);
    std::ifstream in(folder_ + "/partless.bin", std::ios::binary);
    const std::vector<uint8_t> stored{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(stored.size(), bytes.size());
    EXPECT_TRUE(stored == bytes);
}

TEST_F(MtpUserClient, DeleteCountAndReferences) {
    ready(a_);
    MtpClient m(a_);
    const uint32_t hello = handleOf(m, "hello.txt");
    ASSERT_NE(hello, 0u);
    const auto count = a_.phase(68, {kStorage, 0, kRoot});
    ASSERT_EQ(count.status, kit::kIOReturnSuccess);
    EXPECT_EQ(count.scalar(1), 1u);

    // References: none, then two set and read back.
    ASSERT_EQ(a_.phase(58, {hello}).scalar(0), kResponseOK);
    EXPECT_EQ(a_.phase(59).scalar(0), 0u);
    ASSERT_EQ(a_.phase(55, {hello}).status, kit::kIOReturnSuccess);
    a_.phase(56, {8});
    const std::vector<uint8_t> refs = {5, 0, 0, 0, 6, 0, 0, 0};
    EXPECT_EQ(a_.phase(57, {3}, refs).status, kit::kIOReturnBadArgument);  // count the bytes do not hold
    ASSERT_EQ(a_.phase(55, {hello}).status, kit::kIOReturnSuccess);
    ASSERT_EQ(a_.phase(57, {2}, refs).scalar(0), kResponseOK);
    ASSERT_EQ(a_.phase(58, {hello}).scalar(0), kResponseOK);
    ASSERT_EQ(a_.phase(59).scalar(0), 8u);
    EXPECT_EQ(a_.phase(60, {}, {}, 8).structure, refs);

    ASSERT_EQ(m.deleteObject(hello), kit::kIOReturnSuccess);
    EXPECT_FALSE(std::filesystem::exists(folder_ + "/hello.txt"));
    EXPECT_NE(m.deleteObject(hello), kit::kIOReturnSuccess);
    EXPECT_EQ(m.lastResponse(), 0x2009);  // invalid handle
}

TEST_F(MtpUserClient, RawTransactionAndItsBounds) {
    ready(a_);
    // Command containers: 12 to 32 bytes of whole parameters, as the length field says.
    for (uint32_t length : {0u, 8u, 13u, 33u, 0xFFFFFFFFu}) {
        auto c = drivertest::container(length, kContainerCommand, 0x1001, 0);
        c.resize(32, 0);
        EXPECT_EQ(a_.call(75, {}, 0, c).status, kit::kIOReturnBadArgument) << length;
    }
    const uint32_t tid = uint32_t(a_.call(74, std::vector<uint64_t>(10, 0), 10).scalar(0));
    EXPECT_NE(tid, 0u);
    auto c = drivertest::container(12, kContainerCommand, 0x1004, tid);
    c.resize(32, 0);
    ASSERT_EQ(a_.call(75, {}, 0, c).status, kit::kIOReturnSuccess);
    EXPECT_EQ(a_.call(74, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 10).scalar(0), tid);
    // The storage id array: 12 + 8 bytes of data, then the response.
    const auto data = a_.call(77, std::vector<uint64_t>(10, 0), 10, {}, 4096);
    ASSERT_EQ(data.status, kit::kIOReturnSuccess);
    ASSERT_EQ(data.scalar(0), 20u);
    EXPECT_EQ(data.structure[12], 1);
    const auto response = a_.call(78, {}, 0, {}, 32);
    ASSERT_EQ(response.status, kit::kIOReturnSuccess);
    EXPECT_EQ(response.structure[6] | response.structure[7] << 8, kResponseOK);
    EXPECT_EQ(a_.call(74, {2, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 10).status, kit::kIOReturnBadArgument);
}

TEST_F(MtpUserClient, SendPiecesOverOnePoolBufferOrShortOfTheHeaderAreRefused) {
    ready(a_);
    ASSERT_EQ(a_.phase(29, {kStorage, kRoot}).status, kit::kIOReturnSuccess);
    a_.phase(30, {15, 6});
    ASSERT_EQ(a_.phase(31, {15, 1}, {'a', 0, 'b', 0, 0, 0}).scalar(0), kResponseOK);
    ASSERT_EQ(a_.phase(45).status, kit::kIOReturnSuccess);
    EXPECT_EQ(a_.phase(47, {0, 100000, 1}, std::vector<uint8_t>(81921)).status, kit::kIOReturnBadArgument);
    EXPECT_EQ(a_.phase(47, {0, 0, 1}, std::vector<uint8_t>(11)).status, kit::kIOReturnBadArgument);
    // A whole piece still goes, and the object arrives.
    ASSERT_EQ(a_.phase(47, {0, 3, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'x', 'y', 'z'}).status,
              kit::kIOReturnSuccess);
    EXPECT_EQ(a_.phase(48).scalar(0), kResponseOK);
    std::ifstream in(folder_ + "/ab");
    std::string text;
    in >> text;
    EXPECT_EQ(text, "xyz");
}

// A fetch keeps several pieces in flight through one receive buffer; the phone's events that
// come between their replies are kept for the client, in order, and the bytes come whole.
TEST_F(MtpUserClient, EventsThatComeDuringAFetchAreKeptInOrder) {
    ready(a_);
    ASSERT_EQ(a_.registerForEvents(), kit::kIOReturnSuccess);
    MtpClient m(a_);
    const auto bytes = randomBytes(1 << 20, 7);
    const uint32_t handle = put(m, "events.bin", bytes);
    ASSERT_NE(handle, 0u);
    std::vector<uint8_t> got;
    uint32_t sent = 0;
    ASSERT_EQ(m.getObject(handle,
                          [&](const uint8_t* p, size_t n) {
                              got.insert(got.end(), p, p + n);
                              if (sent < 3) {
                                  EXPECT_TRUE(responder_->sendEvent(0x4002, {sent++}));
                              }
                              return true;
                          }),
              kit::kIOReturnSuccess);
    EXPECT_TRUE(got == bytes);
    for (uint32_t i = 0; i < 3; ++i) {
        auto e = a_.nextEvent(tvtest::kWaitMs);
        ASSERT_TRUE(e) << "event " << i;
        EXPECT_EQ((*e)[6] | (*e)[7] << 8, 0x4002);
        EXPECT_EQ((*e)[12], i);
    }
}

// A fetched piece goes to the socket straight from the driver's receive ring, as far as the
// socket takes it at once, the rest after it. Pieces asked for all at once, far more than the
// socket holds before the client reads, must still come whole and in order.
TEST_F(MtpUserClient, FetchedPiecesTheSocketCannotTakeAtOnceComeWholeAndInOrder) {
    ready(a_);
    MtpClient m(a_);
    constexpr uint32_t kPiece = 6 * 81920;
    constexpr size_t kPieces = 12;  // about 5.6 MiB asked for before the first is read
    const auto bytes = randomBytes(kPieces * kPiece - 1000, 23);
    const uint32_t handle = put(m, "unread.bin", bytes);
    ASSERT_NE(handle, 0u);
    a_.call(82, {2, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 10);
    const CallResult run = a_.phase(41, {handle});
    ASSERT_EQ(run.status, kit::kIOReturnSuccess);
    ASSERT_EQ(run.scalar(0), bytes.size());
    ASSERT_EQ(a_.phase(80, {bytes.size()}).status, kit::kIOReturnSuccess);
    std::vector<std::pair<uint32_t, uint32_t>> sent;  // tag, piece (0: a size phase)
    for (size_t at = 0; at < bytes.size(); at += kPiece) {
        const uint32_t piece = uint32_t(std::min<size_t>(kPiece, bytes.size() - at));
        sent.emplace_back(a_.submitPhase(42, {piece}), 0);
        sent.emplace_back(a_.submitPhase(43, {}, {}, piece), piece);
    }
    std::vector<uint8_t> back;
    for (const auto& [tag, piece] : sent) {
        ASSERT_NE(tag, 0u);
        std::span<const uint8_t> got;
        const CallResult r = a_.await(tag, &got);
        ASSERT_EQ(r.status, kit::kIOReturnSuccess);
        if (piece != 0) {
            ASSERT_EQ(r.scalar(0), piece);
            ASSERT_EQ(got.size(), piece);
            back.insert(back.end(), got.begin(), got.end());
        }
    }
    EXPECT_TRUE(back == bytes);
    const CallResult response = a_.phase(44);
    EXPECT_EQ(response.status, kit::kIOReturnSuccess);
    EXPECT_EQ(response.scalar(0), kResponseOK);
}

// SendObject's pieces go out ahead of the client's next call; one that fails on the wire is
// still told, with a later piece or the response, and the send is not a success.
TEST_F(MtpUserClient, ASendWhosePieceFailsOnTheWireIsNotASuccess) {
    ready(a_);
    MtpClient m(a_);
    const auto bytes = randomBytes(600000, 11);
    size_t at = 0;
    bool halted = false;
    uint32_t handle = 0;
    const IOReturn st = m.sendObject(
        kStorage, kRoot, "halted.bin", bytes.size(),
        [&](uint8_t* p, size_t n) {
            if (at >= 200000 && !halted) {
                halted = phone_->halt(phonesim::kMtpOutEndpoint);
            }
            const size_t take = std::min(n, bytes.size() - at);
            std::memcpy(p, bytes.data() + at, take);
            at += take;
            return take;
        },
        &handle);
    EXPECT_TRUE(halted);
    EXPECT_NE(st, kit::kIOReturnSuccess);
}

TEST_F(MtpUserClient, PhoneAndApplicationEventsReachEveryRegisteredClient) {
    ready(a_);
    MtpClient mb(b_);
    ASSERT_EQ(mb.open(), kit::kIOReturnSuccess);
    ASSERT_EQ(a_.registerForEvents(), kit::kIOReturnSuccess);
    // A second registration replaces the first queue; the driver does not keep both.
    ASSERT_EQ(a_.registerForEvents(), kit::kIOReturnSuccess);
    ASSERT_EQ(b_.registerForEvents(), kit::kIOReturnSuccess);
    EXPECT_EQ(driver_->clientQueueCount(), 2u);

    ASSERT_TRUE(responder_->sendEvent(0x4002, {0x77}));
    for (auto* c : {&a_, &b_}) {
        auto e = c->nextEvent(tvtest::kWaitMs);
        ASSERT_TRUE(e);
        ASSERT_EQ(e->size(), kEventSize);
        EXPECT_EQ((*e)[6] | (*e)[7] << 8, 0x4002);
        EXPECT_EQ((*e)[12], 0x77);
    }
    // An application event goes to the others, not back to its sender: the sender's next entry
    // is the stop entry it asks for after it.
    std::vector<uint8_t> app(kEventSize, 0);
    app[6] = 0x34;
    app[7] = 0x12;
    ASSERT_EQ(a_.call(72, {}, 0, app).status, kit::kIOReturnSuccess);
    auto e = b_.nextEvent(tvtest::kWaitMs);
    ASSERT_TRUE(e);
    EXPECT_EQ((*e)[6] | (*e)[7] << 8, 0x1234);
    ASSERT_EQ(a_.call(73, {}, 0).status, kit::kIOReturnSuccess);
    e = a_.nextEvent(tvtest::kWaitMs);
    ASSERT_TRUE(e);
    std::vector<uint8_t> stop(kEventSize, 0);
    stop[6] = stop[7] = 0xFF;
    EXPECT_EQ(*e, stop);
    EXPECT_EQ(driver_->clientQueueCount(), 1u);
}

TEST_F(MtpUserClient, ACancelInTheMiddleOfAFetchLeavesTheDriverReadyForTheNext) {
    ready(a_);
    MtpClient m(a_);
    const auto bytes = randomBytes(10u << 20, 5);
    const uint32_t big = put(m, "big.bin", bytes);
    ASSERT_NE(big, 0u);
    size_t got = 0;
    const IOReturn st = m.getObject(big, [&](const uint8_t*, size_t n) {
        got += n;
        return got < 3 * 81920;  // the sink gives up: the client cancels
    });
    EXPECT_EQ(st, kit::kIOReturnAborted);
    std::vector<uint32_t> ids;
    ASSERT_EQ(m.storageIDs(&ids), kit::kIOReturnSuccess);
    EXPECT_EQ(ids, (std::vector<uint32_t>{kStorage}));
    std::vector<uint8_t> back;
    ASSERT_EQ(m.getObject(big,
                          [&](const uint8_t* p, size_t n) {
                              back.insert(back.end(), p, p + n);
                              return true;
                          }),
              kit::kIOReturnSuccess);
    EXPECT_TRUE(back == bytes);
}

// Client A holds the transaction between the phases of a fetch; client B's operation waits for
// it instead of taking A's bytes from the ring or mixing its command into A's transaction.
TEST_F(MtpUserClient, TransactionsOfTwoClientsDoNotMix) {
    ready(a_);
    ready(b_);
    const auto bytes = randomBytes(300000, 9);
    MtpClient ma(a_);
    const uint32_t mid = put(ma, "mid.bin", bytes);
    ASSERT_NE(mid, 0u);
    const auto run = a_.phase(41, {mid});
    ASSERT_EQ(run.status, kit::kIOReturnSuccess);
    ASSERT_EQ(run.scalar(0), bytes.size());
    std::vector<uint32_t> idsOfB;
    IOReturn statusOfB = kit::kIOReturnError;
    std::thread other([&] {
        MtpClient mb(b_);
        statusOfB = mb.storageIDs(&idsOfB);
    });
    std::vector<uint8_t> back;
    a_.phase(42, {4096});
    while (back.size() < bytes.size()) {
        const uint32_t piece = uint32_t(std::min<size_t>(4096, bytes.size() - back.size()));
        if (piece != 4096) {
            a_.phase(42, {piece});
        }
        const auto fetch = a_.phase(43, {}, {}, piece);
        ASSERT_EQ(fetch.status, kit::kIOReturnSuccess);
        back.insert(back.end(), fetch.structure.begin(), fetch.structure.end());
    }
    EXPECT_EQ(a_.phase(44).scalar(0), kResponseOK);
    other.join();
    EXPECT_TRUE(back == bytes);
    EXPECT_EQ(statusOfB, kit::kIOReturnSuccess);
    EXPECT_EQ(idsOfB, (std::vector<uint32_t>{kStorage}));
}

TEST_F(MtpUserClient, AfterStopACallIsAnsweredWithAnErrorNotServed) {
    auto uc = std::make_shared<com_torvane_driver_PXMTPUC>();
    ASSERT_TRUE(uc->start(driver_.get()));
    uint64_t in[10] = {}, out[10] = {};
    ExternalMethodArguments args;
    args.scalarInput = in;
    args.scalarInputCount = 10;
    args.scalarOutput = out;
    args.scalarOutputCount = 10;
    ASSERT_EQ(uc->externalMethod(0, args), kit::kIOReturnSuccess);
    uc->stop(driver_.get());
    EXPECT_EQ(uc->externalMethod(0, args), kit::kIOReturnNotAttached);
    in[0] = 13;
    EXPECT_EQ(uc->externalMethod(13, args), kit::kIOReturnNotAttached);
    EXPECT_FALSE(driver_->isOpen(uc.get()));
}

// This test runs as root, which the socket admits; the server is told to admit another user
// alone, so the test's own connection stands for another user's client.
TEST_F(MtpUserClient, AClientOfAnotherUserIsRefused) {
    drivers::UserClientServer::Options only;
    only.allowedUid = getuid() + 4242;
    only.rootAllowed = false;
    drivers::UserClientServer strict(driver_, only);
    const std::string path = dir_.filePath("strict.sock").toStdString();
    ASSERT_TRUE(strict.start(path));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    UserClientConnection c;
    ASSERT_TRUE(c.connect(path));
    EXPECT_EQ(c.phase(0).status, kit::kIOReturnNotPrivileged);
    EXPECT_NE(c.phase(0).status, kit::kIOReturnSuccess);
    strict.stop();
}

// The driver's log properties over the socket: one key a call, as setProperties takes them; the
// level is the driver's (every instance's) at once. This test runs as root, which may raise it.
TEST_F(MtpUserClient, LogLevelAndTypeAreSetOverTheSocket) {
    const int level = g_logLevel.load();
    const int type = g_logType.load();
    EXPECT_EQ(a_.setProperties({{"PXLogLevel", 6}}), kit::kIOReturnSuccess);
    EXPECT_EQ(g_logLevel.load(), 6);
    EXPECT_EQ(std::get<int64_t>(*driver_->getProperty("PXLogLevel")), 6);
    EXPECT_EQ(b_.setProperties({{"PXLogType", 2}, {"PXLogLevel", 3}}), kit::kIOReturnSuccess);
    EXPECT_EQ(g_logLevel.load(), 3);
    EXPECT_EQ(g_logType.load(), type) << "only the level, when both come";
    EXPECT_EQ(a_.setProperties({{"PXLogType", 2}}), kit::kIOReturnSuccess);
    EXPECT_EQ(g_logType.load(), 2);
    EXPECT_EQ(a_.setProperties({{"Other", 1}}), kit::kIOReturnUnsupported);
    // The connection still serves calls after them.
    MtpClient m(a_);
    EXPECT_EQ(m.open(), kit::kIOReturnSuccess);
    g_logLevel = level;
    g_logType = type;
}

// Raising the level is root's alone, whoever asks; silencing and lowering are anyone's.
TEST(MtpLogRule, OnlyRootRaisesTheLevel) {
    const int level = g_logLevel.load();
    struct Case {
        int current;
        int64_t wanted;
        uid_t caller;
        bool allowed;
    };
    const Case cases[] = {{kLogErro, 6, 1000, false},
                          {kLogErro, 6, 0, true},
                          {kLogErro, 1, 1000, true},
                          {kLogErro, 2, 1000, true},
                          {kLogErro, kLogSilent, 1000, true},
                          {kLogSilent, 1, 1000, false},
                          {kLogSilent, 1, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.current << " -> " << c.wanted << " by " << c.caller);
        g_logLevel = c.current;
        EXPECT_EQ(com_torvane_driver_PXMTP::logLevelChangeAllowed(c.wanted, c.caller), c.allowed);
    }
    g_logLevel = level;
}

}  // namespace
