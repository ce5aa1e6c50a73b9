// The key-exchange handler: client against server in memory, packets out of order,
// tampered and truncated packets and records, the server's attempt gate.
#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <cstring>
#include <functional>

#include "KxTestUtil.h"
#include "keyexchange/QAkepCommon.h"
#include "keyexchange/SecurityHandler.h"
#include "keyexchange/qdrm/qdrm_hash.h"
#include "keyexchange/qdrm/qdrm_types.h"

namespace {

char kPassword[] = "a1b2c3";
char kOtherPassword[] = "a1b2c4";

Bytes toBytes(const SecurityBuffer& b) {
    return Bytes(b.bytes(), b.bytes() + b.length);
}

// Two handlers and the packets of one exchange, step by step.
struct Exchange {
    SecurityHandler client, server;
    Bytes clientHello, serverHello, clientAck, serverAck;

    Exchange() {
        client.initialize(false);
        server.initialize(true);
    }

    // The length is read only after the call that sets it has run.
    static SecurityBuffer take(char* p, const int& len) { return SecurityBuffer(p, len); }

    int parse(SecurityHandler& h, Bytes packet) {
        return h.parseSecurityPacket(reinterpret_cast<char*>(packet.data()), static_cast<int>(packet.size()));
    }

    void makeClientHello(char* password = kPassword) {
        int len = 0;
        auto b = take(client.createHelloPacket(password, static_cast<int>(strlen(password)), len), len);
        ASSERT_TRUE(b);
        clientHello = toBytes(b);
    }
    void makeServerHello(char* password = kPassword) {
        ASSERT_EQ(parse(server, clientHello), SecurityHandler::kSendHello);
        int len = 0;
        auto b = take(server.createHelloPacket(password, static_cast<int>(strlen(password)), len), len);
        ASSERT_TRUE(b);
        serverHello = toBytes(b);
    }
    void makeClientAck() {
        ASSERT_EQ(parse(client, serverHello), SecurityHandler::kSendAck);
        int len = 0;
        auto b = take(client.createAckPacket(len), len);
        ASSERT_TRUE(b);
        clientAck = toBytes(b);
    }
    void makeServerAck() {
        ASSERT_EQ(parse(server, clientAck), SecurityHandler::kSendAck);
        int len = 0;
        auto b = take(server.createAckPacket(len), len);
        ASSERT_TRUE(b);
        serverAck = toBytes(b);
    }
    void complete() {
        makeClientHello();
        makeServerHello();
        makeClientAck();
        makeServerAck();
        ASSERT_EQ(parse(client, serverAck), SecurityHandler::kExchangeFinished);
    }

    const Handle_CTX& clientCtx() const { return client.protocol()->context().ctx; }
    const Handle_CTX& serverCtx() const { return server.protocol()->context().ctx; }

    SecurityBuffer seal(SecurityHandler& h, const Bytes& plain) {
        int len = 0;
        Bytes copy = plain;
        return take(h.encryptData(reinterpret_cast<char*>(copy.data()), static_cast<int>(copy.size()), len),
                    len);
    }
    SecurityBuffer open(SecurityHandler& h, const Bytes& record) {
        int len = 0;
        Bytes copy = record;
        return take(h.decryptData(reinterpret_cast<char*>(copy.data()), static_cast<int>(copy.size()), len),
                    len);
    }
};

}  // namespace

TEST(QakepGroup, IsTheWellKnown1024BitSafePrimeWithGenerator2) {
    BIGNUM* p = BN_get_rfc2409_prime_1024(nullptr);
    Bytes ref(128);
    BN_bn2binpad(p, ref.data(), 128);
    EXPECT_EQ(toHex(NS_QPC_COMMON::kGroupPrime, 128), toHex(ref));
    BN_free(p);
    EXPECT_EQ(NS_QPC_COMMON::kGroupGenerator[127], 2);
}

TEST(QakepTransforms, InversesUndoTheirForwardTransforms) {
    std::mt19937 rng(1);
    Bytes v = randomBytes(rng, 128), t(128), back(128);
    NS_QPC_COMMON::EncryptParameterData(v.data(), t.data());
    EXPECT_NE(t, v);
    NS_QPC_COMMON::DecryptParameterData(t.data(), back.data());
    EXPECT_EQ(back, v);
    NS_QPC_COMMON::ApplyKeyTransform(v.data(), t.data());
    NS_QPC_COMMON::ReverseKeyTransform(t.data(), back.data());
    EXPECT_EQ(Bytes(back.begin(), back.begin() + 16), Bytes(v.begin(), v.begin() + 16));

    for (unsigned len : {1u, 5u, 16u, 31u}) {
        Bytes pw = randomBytes(rng, len), enc(len + 16), dec(len + 16);
        int padded = NS_QPC_COMMON::ApplyPasswordTransform(pw.data(), len, enc.data());
        ASSERT_EQ(padded, static_cast<int>((len / 16 + 1) * 16));
        ASSERT_EQ(NS_QPC_COMMON::ReversePasswordTransform(enc.data(), padded, dec.data()),
                  static_cast<int>(len));
        EXPECT_EQ(Bytes(dec.begin(), dec.begin() + len), pw);
    }
    Bytes junk(16, 0x55), out(16);
    EXPECT_EQ(NS_QPC_COMMON::ReversePasswordTransform(junk.data(), 15, out.data()), QPC_ERR_PASSWORD_FORMAT);
}

TEST(SecurityHandlerExchange, RightPasswordGivesTheSameKeysOnBothSides) {
    Exchange x;
    x.complete();
    EXPECT_TRUE(x.client.isKeyExchanged());
    EXPECT_TRUE(x.server.isKeyExchanged());
    EXPECT_EQ(x.clientHello.size(), 1u + 6 + 148);
    EXPECT_EQ(x.serverHello.size(), 1u + 6 + 168);
    EXPECT_EQ(x.clientAck.size(), 37u);
    EXPECT_EQ(x.serverAck.size(), 37u);
    EXPECT_EQ(toHex(x.clientCtx().sessionKey, 16), toHex(x.serverCtx().sessionKey, 16));
    EXPECT_EQ(toHex(x.clientCtx().skPrime, 20), toHex(x.serverCtx().skPrime, 20));
    EXPECT_EQ(x.clientCtx().state, QPC_STATE_FINISHED);
    EXPECT_EQ(x.serverCtx().state, QPC_STATE_FINISHED);
    EXPECT_EQ(x.client.getEncryptionOverhead(), 52);
    EXPECT_EQ(x.server.getEncryptionOverhead(), 52);

    Bytes msg = bytesOf("move 10 20");
    auto rec = x.seal(x.client, msg);
    ASSERT_TRUE(rec);
    EXPECT_EQ(toBytes(x.open(x.server, toBytes(rec))), msg);
    auto back = x.seal(x.server, msg);
    ASSERT_TRUE(back);
    EXPECT_EQ(toBytes(x.open(x.client, toBytes(back))), msg);
}

TEST(SecurityHandlerExchange, EveryExchangeUsesFreshValues) {
    Exchange a, b;
    a.complete();
    b.complete();
    EXPECT_NE(a.clientHello, b.clientHello);
    EXPECT_NE(toHex(a.clientCtx().sessionKey, 16), toHex(b.clientCtx().sessionKey, 16));
}

TEST(SecurityHandlerExchange, WrongPasswordFailsOnTheClientAndNoAckIsMade) {
    Exchange x;
    x.makeClientHello(kPassword);
    x.makeServerHello(kOtherPassword);  // the server cannot tell
    EXPECT_EQ(x.parse(x.client, x.serverHello), SecurityHandler::kRejected);
    EXPECT_EQ(x.clientCtx().eErrorType, QPC_ET_INTEGRITY);
    int len = 1;
    EXPECT_EQ(x.client.createAckPacket(len), nullptr);  // an error report is written and discarded
    EXPECT_EQ(len, 0);
    EXPECT_EQ(x.clientCtx().state, QPC_STATE_ERROR_REPORT);
    EXPECT_FALSE(x.client.isKeyExchanged());
}

TEST(SecurityHandlerExchange, ClientConfirmationMadeWithAnotherPasswordFailsOnTheServer) {
    // A client that somehow got past the proof with other keys: its ack must fail.
    Exchange x;
    x.makeClientHello();
    x.makeServerHello();
    x.makeClientAck();
    x.clientAck[1 + 11] ^= 0x01;
    EXPECT_EQ(x.parse(x.server, x.clientAck), SecurityHandler::kRejected);
    EXPECT_EQ(x.serverCtx().eErrorType, QPC_ET_INTEGRITY);
    EXPECT_EQ(x.server.protocol()->context().attemptCounter, 4);
    // The server then sends an error report in place of its ack and is not finished.
    int len = 0;
    char* reportPacket = x.server.createAckPacket(len);
    SecurityBuffer report(reportPacket, len);
    ASSERT_TRUE(report);
    EXPECT_EQ(report.length, 12);
    EXPECT_EQ(report.bytes()[2], QPC_ET_INTEGRITY);
    EXPECT_FALSE(x.server.isKeyExchanged());
}

TEST(SecurityHandlerPackets, WrongRoleTypeAndLengthAreNotForThisHandler) {
    Exchange x;
    x.makeClientHello();
    x.makeServerHello();
    struct Case {
        SecurityHandler* h;
        Bytes packet;
        int expected;
    } cases[] = {
        {&x.server, x.serverHello, SecurityHandler::kNotForThisRole},  // type 1 on the server
        {&x.client, x.clientHello, SecurityHandler::kNotForThisRole},  // type 0 on the client
        {&x.client, Bytes{}, SecurityHandler::kNotForThisRole},
        {&x.client, Bytes{4, 1, 2}, SecurityHandler::kNotForThisRole},
        {&x.client, Bytes{0xFF}, SecurityHandler::kNotForThisRole},
        {&x.client, Bytes{3},
         SecurityHandler::kRejected},  // empty message reaches the protocol, which refuses
    };
    for (auto& c : cases) {
        EXPECT_EQ(x.parse(*c.h, c.packet), c.expected);
    }
    SecurityHandler fresh;
    char one[1] = {1};
    EXPECT_EQ(fresh.parseSecurityPacket(one, 1), SecurityHandler::kNotForThisRole);  // no protocol object
    EXPECT_EQ(fresh.getEncryptionOverhead(), 0);
}

TEST(SecurityHandlerPackets, OutOfOrderStepsMakeNothing) {
    int len = 7;
    {
        SecurityHandler client;
        client.initialize(false);
        EXPECT_EQ(client.createAckPacket(len), nullptr);  // before the server's hello
        EXPECT_EQ(len, 0);
        // The failed step is recorded: the exchange is dead until reset.
        EXPECT_EQ(client.createHelloPacket(kPassword, 6, len), nullptr);
        client.reset(false);
        char* again = client.createHelloPacket(kPassword, 6, len);
        SecurityBuffer hello(again, len);
        EXPECT_TRUE(hello);
    }
    SecurityHandler client;
    client.initialize(false);
    char* helloPacket = client.createHelloPacket(kPassword, 6, len);
    SecurityBuffer hello(helloPacket, len);
    ASSERT_TRUE(hello);
    char data[4] = "abc";
    EXPECT_EQ(client.encryptData(data, 3, len), nullptr);  // exchange not finished
    EXPECT_EQ(client.decryptData(data, 3, len), nullptr);
    // A second hello on the same context: wrong state.
    EXPECT_EQ(client.createHelloPacket(kPassword, 6, len), nullptr);

    NS_QPC_CLIENT::ClientQPCApi api;
    QPCHandle_CTX ctx{};
    api.InitQPCContext(&ctx, QPC_MODE_CLIENT, NS_QPC_COMMON::kBuiltInUserID, 6);
    ctx.ctx.state = QPC_STATE_READY;
    unsigned char out[200];
    unsigned int outLen = 0;
    ASSERT_EQ(api.GeneratorServerHello(&ctx, (const unsigned char*)kPassword, 6, ctx.pUserID, out, &outLen),
              0);
    EXPECT_EQ(api.GeneratorServerHello(&ctx, (const unsigned char*)kPassword, 6, ctx.pUserID, out, &outLen),
              QPC_ERR_HELLO_STATE);
    EXPECT_EQ(ctx.ctx.eErrorType, QPC_ET_STATE);
    EXPECT_EQ(
        api.GeneratorServerHello(nullptr, (const unsigned char*)kPassword, 6, ctx.pUserID, out, &outLen),
        QPC_ERR_MISSING_ARGUMENT);
    api.DestroyQPCContext(&ctx);

    // The server role refuses its ack before anything has happened.
    SecurityHandler server;
    server.initialize(true);
    EXPECT_EQ(server.createAckPacket(len), nullptr);
}

TEST(SecurityHandlerPackets, TamperedServerHelloIsRefusedWithItsErrorType) {
    struct Case {
        const char* what;
        size_t offset;  // in the packet, type byte included
        unsigned char value;
        int truncateTo;  // 0 keeps the length
        int errorType;
    } cases[] = {
        {"version 2", 1, 2, 0, QPC_ET_VERSION},
        {"error report kind", 2, 0x9a, 0, 0x9a},
        {"algorithm 1", 7, 1, 0, QPC_ET_ALGORITHM},
        {"integrity type 1", 1 + 163 + 6, 1, 0, QPC_ET_INTEGRITY},
        {"integrity length 4", 1 + 167 + 6, 4, 0, QPC_ET_INTEGRITY_LENGTH},
        {"proof", 1 + 143 + 6, 0, 0, QPC_ET_INTEGRITY},
        {"protected value", 1 + 15 + 6 + 3, 0, 0, QPC_ET_INTEGRITY},
        {"truncated by one", 0, 0, 6 + 168, QPC_ET_RESOURCES_ACK},
        {"header only", 0, 0, 12, QPC_ET_RESOURCES_ACK},
        {"identifier length past the end", 1 + 11, 0x7F, 0, QPC_ET_RESOURCES_ACK},
    };
    for (const auto& c : cases) {
        Exchange x;
        x.makeClientHello();
        x.makeServerHello();
        Bytes p = x.serverHello;
        if (c.offset) {
            p[c.offset] = c.value == 0 ? static_cast<unsigned char>(p[c.offset] ^ 0x5A) : c.value;
        }
        if (c.truncateTo) {
            p.resize(c.truncateTo);
        }
        EXPECT_EQ(x.parse(x.client, p), SecurityHandler::kRejected) << c.what;
        EXPECT_EQ(x.clientCtx().eErrorType, c.errorType) << c.what;
        EXPECT_EQ(x.clientCtx().state, QPC_STATE_HELLO_SENT) << c.what;
    }
}

TEST(SecurityHandlerPackets, TamperedServerAckIsRefused) {
    struct Case {
        const char* what;
        std::function<void(Bytes&, const Handle_CTX&)> change;
        int errorType;
    } cases[] = {
        {"payload length 21", [](Bytes& p, const Handle_CTX&) { p[1 + 10] = 21; }, QPC_ET_RESOURCES_ACK},
        {"confirmation made with 0x01",
         [](Bytes& p, const Handle_CTX& c) { NS_QPC_COMMON::Sha1OfSkPrime(c.skPrime, 0x01, p.data() + 12); },
         QPC_ET_CONFIRMATION},
        {"kind 3", [](Bytes& p, const Handle_CTX&) { p[2] = 3; }, 3},
        {"integrity length", [](Bytes& p, const Handle_CTX&) { p[36] = 1; }, QPC_ET_INTEGRITY_LENGTH},
        {"truncated", [](Bytes& p, const Handle_CTX&) { p.resize(30); }, QPC_ET_RESOURCES_ACK},
    };
    for (const auto& c : cases) {
        Exchange x;
        x.makeClientHello();
        x.makeServerHello();
        x.makeClientAck();
        x.makeServerAck();
        Bytes p = x.serverAck;
        c.change(p, x.clientCtx());
        EXPECT_EQ(x.parse(x.client, p), SecurityHandler::kRejected) << c.what;
        EXPECT_EQ(x.clientCtx().eErrorType, c.errorType) << c.what;
        EXPECT_FALSE(x.client.isKeyExchanged()) << c.what;
    }
}

TEST(SecurityHandlerServer, ForeignIdentifierGetsErrorReport154) {
    Exchange x;
    x.makeClientHello();
    x.clientHello[1 + 15 + 2] = '0';  // "907318" -> "900318"
    x.makeServerHello();
    EXPECT_EQ(x.serverHello.size(), 12u);  // type byte + 11-byte report
    EXPECT_EQ(x.serverHello[2], QPC_ET_IDENTIFIER);
    EXPECT_EQ(x.parse(x.client, x.serverHello), SecurityHandler::kRejected);
    EXPECT_EQ(x.clientCtx().eErrorType, QPC_ET_IDENTIFIER);
}

TEST(SecurityHandlerServer, AttemptGateRefusesTheSeventhFailureThenRunsAgain) {
    NS_QPC_SERVER::ServerQPCApi api;
    QPCHandle_CTX ctx{};
    ASSERT_EQ(api.InitQPCContext(&ctx, QPC_MODE_SERVER, NS_QPC_COMMON::kBuiltInUserID, 6), 0);
    ctx.ctx.state = QPC_STATE_READY;
    ctx.attemptCounter = 5;
    Bytes bad(154, 0);
    bad[0] = 1;
    bad[1] = 9;  // wrong kind
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(api.ParseServerHello(&ctx, bad.data(), bad.size()), QPC_ERR_REJECTED) << i;
    }
    EXPECT_EQ(api.ParseServerHello(&ctx, bad.data(), bad.size()), QPC_ET_ATTEMPTS);
    EXPECT_EQ(ctx.ctx.eErrorType, QPC_ET_ATTEMPTS);
    EXPECT_EQ(ctx.attemptCounter, 0);
    EXPECT_EQ(api.ParseServerHello(&ctx, bad.data(), bad.size()), QPC_ERR_REJECTED);
    api.DestroyQPCContext(&ctx);
}

TEST(SecurityHandlerServer, RecordedErrorOutlivesALaterGoodHello) {
    Exchange x;
    x.makeClientHello();
    Bytes v2 = x.clientHello;
    v2[1] = 2;
    EXPECT_EQ(x.parse(x.server, v2), SecurityHandler::kRejected);
    EXPECT_EQ(x.serverCtx().eErrorType, QPC_ET_VERSION);
    EXPECT_EQ(x.serverCtx().state, QPC_STATE_READY);
    x.makeServerHello();  // accepted, but the hello step writes a report of kind 129
    EXPECT_EQ(x.serverHello.size(), 12u);
    EXPECT_EQ(x.serverHello[2], QPC_ET_VERSION);
}

TEST(SecurityHandlerRecords, SizesAndLimits) {
    Exchange x;
    x.complete();
    struct Case {
        size_t plain;
        int recordLength;  // 0: no record
        bool opens;
    } cases[] = {{0, 0, false},  {1, 52, true},      {15, 52, true},
                 {16, 68, true}, {1450, 1492, true}, {1451, 1492, false}};
    for (const auto& c : cases) {
        Bytes msg(c.plain, 0x61);
        auto rec = x.seal(x.client, msg);
        EXPECT_EQ(rec.length, c.recordLength) << c.plain;
        if (!rec) {
            continue;
        }
        auto plain = x.open(x.server, toBytes(rec));
        EXPECT_EQ(static_cast<bool>(plain), c.opens) << c.plain;
        if (c.opens) {
            EXPECT_EQ(toBytes(plain), msg);
        } else {
            // Only a good record clears the error type again.
            ASSERT_TRUE(x.open(x.server, toBytes(x.seal(x.client, Bytes(3, 1)))));
        }
    }
}

TEST(SecurityHandlerRecords, KindsAcceptedByRole) {
    Exchange x;
    x.complete();
    Exchange other;
    other.complete();
    Bytes msg = bytesOf("hello");
    auto fromClient = toBytes(x.seal(x.client, msg));
    auto fromServer = toBytes(x.seal(x.server, msg));
    EXPECT_EQ(fromClient[1], QAKEP_KIND_CLIENT_RECORD);
    EXPECT_EQ(fromServer[1], QAKEP_KIND_SERVER_RECORD);
    EXPECT_FALSE(x.open(x.client, fromClient));  // a client-role context refuses client records
    EXPECT_EQ(x.clientCtx().eErrorType, QPC_ET_STATE);
    EXPECT_TRUE(x.open(x.client, fromServer));
    EXPECT_TRUE(x.open(x.server, fromServer));
    EXPECT_TRUE(x.open(x.server, fromClient));
    EXPECT_FALSE(other.open(other.server, fromClient));  // another session's keys
}

TEST(SecurityHandlerRecords, TamperedRecordsAreRefusedWithoutReadingPastTheEnd) {
    struct Case {
        const char* what;
        std::function<void(Bytes&)> change;
        int errorType;
    } cases[] = {
        {"ciphertext bit", [](Bytes& r) { r[11 + 3] ^= 0x10; }, QPC_ET_RECORD_MAC},
        {"mac bit", [](Bytes& r) { r.back() ^= 1; }, QPC_ET_RECORD_MAC},
        {"version", [](Bytes& r) { r[0] = 2; }, QPC_ET_VERSION},
        {"algorithm", [](Bytes& r) { r[6] = 0; }, QPC_ET_ALGORITHM},
        {"integrity type 2", [](Bytes& r) { r[11 + 16] = 2; }, QPC_ET_INTEGRITY},
        {"integrity length 21", [](Bytes& r) { r[11 + 16 + 4] = 21; }, QPC_ET_INTEGRITY_LENGTH},
        {"length beyond the bytes", [](Bytes& r) { r[10] = 0x40; }, QPC_ET_RESOURCES_ACK},
        {"huge length", [](Bytes& r) { r[7] = 0xFF; }, QPC_ET_RESOURCES_ACK},
        {"not whole blocks", [](Bytes& r) { r[10] = 15; }, QPC_ET_RESOURCES_ACK},
        {"truncated", [](Bytes& r) { r.resize(r.size() - 1); }, QPC_ET_RESOURCES_ACK},
        {"error report kind", [](Bytes& r) { r[1] = 0x90; }, 0x90},
    };
    for (const auto& c : cases) {
        Exchange x;
        x.complete();
        Bytes rec = toBytes(x.seal(x.server, bytesOf("0123456789")));
        ASSERT_EQ(rec.size(), 52u);
        c.change(rec);
        EXPECT_FALSE(x.open(x.client, rec)) << c.what;
        EXPECT_EQ(x.clientCtx().eErrorType, c.errorType) << c.what;
        EXPECT_EQ(x.client.protocol()->context().attemptCounter, 0) << c.what;
    }
}

TEST(SecurityHandlerRecords, AfterAFailureTheClientSendsNothingAndTheServerSendsItsReport) {
    Exchange x;
    x.complete();
    Bytes goodFromServer = toBytes(x.seal(x.server, bytesOf("ok")));
    Bytes goodFromClient = toBytes(x.seal(x.client, bytesOf("ok")));
    Bytes bad = toBytes(x.seal(x.server, bytesOf("abc")));
    bad[12] ^= 1;
    EXPECT_FALSE(x.open(x.client, bad));
    EXPECT_FALSE(x.seal(x.client, bytesOf("next")));  // report written and discarded

    Bytes badForServer = toBytes(x.seal(x.server, bytesOf("abc")));
    badForServer[12] ^= 1;
    EXPECT_FALSE(x.open(x.server, badForServer));
    auto report = x.seal(x.server, bytesOf("next"));
    ASSERT_TRUE(report);
    EXPECT_EQ(report.length, 11);
    EXPECT_EQ(report.bytes()[1], QPC_ET_RECORD_MAC);

    // One good record opened clears it again.
    ASSERT_TRUE(x.open(x.client, goodFromServer));
    EXPECT_TRUE(x.seal(x.client, bytesOf("next")));
    ASSERT_TRUE(x.open(x.server, goodFromClient));
    EXPECT_EQ(x.seal(x.server, bytesOf("next")).length, 52);
}

TEST(SecurityHandlerFiles, EncryptionRules) {
    SecurityHandler h;
    char plain[] = "photo.jpg", slides[] = "talk.pptx", about[] = "about_info.bin", upper[] = "NOTES.TXT";
    EXPECT_TRUE(h.needToEncrypt(plain, 5119));
    EXPECT_FALSE(h.needToEncrypt(plain, 5120));
    EXPECT_TRUE(h.needToEncryptWholeFile(slides));
    EXPECT_TRUE(h.needToEncryptWholeFile(about));
    EXPECT_FALSE(h.needToEncryptWholeFile(upper));  // case-sensitive
    EXPECT_TRUE(h.needToEncrypt(slides, 1 << 20));
}

TEST(SecurityHandlerPackets, PacketsDeliveredOutOfOrderAreRefusedAsWrongState) {
    // Packets of a finished exchange, replayed into fresh handlers at the wrong step.
    Exchange done;
    done.complete();
    struct Case {
        const char* what;
        std::function<void(Exchange&)> prepare;
        bool toClient;
        const Bytes* packet;
    } cases[] = {
        {"server ack before the server's hello", [](Exchange& x) { x.makeClientHello(); }, true,
         &done.serverAck},
        {"client ack before any hello", [](Exchange&) {}, false, &done.clientAck},
        {"client ack right after the client hello",
         [](Exchange& x) {
             x.makeClientHello();
             ASSERT_EQ(x.parse(x.server, x.clientHello), SecurityHandler::kSendHello);
         },
         false, &done.clientAck},
        {"server hello before the client's hello", [](Exchange&) {}, true, &done.serverHello},
        {"server hello twice",
         [](Exchange& x) {
             x.makeClientHello();
             x.makeServerHello();
             x.makeClientAck();
         },
         true, nullptr},
    };
    for (const auto& c : cases) {
        Exchange x;
        c.prepare(x);
        Bytes packet = c.packet ? *c.packet : x.serverHello;
        SecurityHandler& h = c.toClient ? x.client : x.server;
        EXPECT_EQ(x.parse(h, packet), SecurityHandler::kRejected) << c.what;
        const Handle_CTX& ctx = c.toClient ? x.clientCtx() : x.serverCtx();
        EXPECT_EQ(ctx.eErrorType, QPC_ET_STATE) << c.what;
        EXPECT_FALSE(h.isKeyExchanged()) << c.what;
    }
}

TEST(QakepKeys, SharedSecretKeepsLeadingZeroBytes) {
    unsigned char priv[128] = {}, peer[128] = {}, z[128];
    priv[127] = 1;  // Z = peer^1 = 2: 127 leading zero bytes
    peer[127] = 2;
    ASSERT_EQ(NS_QPC_COMMON::ComputeSharedSecret(priv, peer, z), 0);
    EXPECT_EQ(toHex(z, 128), std::string(254, '0') + "02");
    // Peer values that would pin the secret are refused.
    peer[127] = 1;
    EXPECT_EQ(NS_QPC_COMMON::ComputeSharedSecret(priv, peer, z), QDRM_ERR_INVALID);
    unsigned char pMinus1[128];
    memcpy(pMinus1, NS_QPC_COMMON::kGroupPrime, 128);
    pMinus1[127] -= 1;
    EXPECT_EQ(NS_QPC_COMMON::ComputeSharedSecret(priv, pMinus1, z), QDRM_ERR_INVALID);
    EXPECT_EQ(NS_QPC_COMMON::ComputeSharedSecret(priv, NS_QPC_COMMON::kGroupPrime, z), QDRM_ERR_INVALID);
}
