// Fuzzes the key-exchange packet parsers: the handler's type routing and every
// hello and ack parser of both roles, each in the state that accepts it. A fuzzer
// can't forge a proof or a confirmation value, so the same bytes go through once
// more with the proof taken from a real exchange and the confirmation value
// recomputed from the context's keys: the code behind those checks is fuzzed too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "keyexchange/ClientQPCApi.h"
#include "keyexchange/QAkepCommon.h"
#include "keyexchange/SecurityHandler.h"
#include "keyexchange/ServerQPCApi.h"

namespace {

struct Fixture {
    NS_QPC_CLIENT::ClientQPCApi client;
    NS_QPC_SERVER::ServerQPCApi server;
    QPCHandle_CTX clientCtx{};
    QPCHandle_CTX serverCtx{};
    unsigned char password[6] = {'1', '2', '3', '4', '5', '6'};

    Fixture() {
        client.InitQPCContext(&clientCtx, QPC_MODE_CLIENT, NS_QPC_COMMON::kBuiltInUserID, 6);
        server.InitQPCContext(&serverCtx, QPC_MODE_SERVER, NS_QPC_COMMON::kBuiltInUserID, 6);
        clientCtx.ctx.state = QPC_STATE_READY;
        unsigned char hello[200];
        unsigned int len = 0;
        // The client's own key pair is made once; every input is parsed against it.
        client.GeneratorServerHello(&clientCtx, password, 6, clientCtx.pUserID, hello, &len);
        // The phone's real answer to it gives the encrypted value and the proof that the
        // spliced answers below carry.
        QPCHandle_CTX phone{};
        NS_QPC_SERVER::ServerQPCApi phoneApi;
        phoneApi.InitQPCContext(&phone, QPC_MODE_SERVER, NS_QPC_COMMON::kBuiltInUserID, 6);
        phone.attemptCounter = 5;
        phone.ctx.state = QPC_STATE_READY;
        unsigned int answerLen = 0;
        if (phoneApi.ParseServerHello(&phone, hello, len) != QPC_OK ||
            phoneApi.GeneratorClientHello(&phone, password, 6, answer, &answerLen) != QPC_OK ||
            answerLen != QAKEP_SERVER_HELLO_FIXED + 6) {
            std::abort();
        }
        phoneApi.DestroyQPCContext(&phone);
    }
    unsigned char answer[QAKEP_SERVER_HELLO_FIXED + 6];
};

// The phone's hello answer with a fuzzed identifier and fuzzed bytes after the proof
// (neither is covered by the proof), around the real encrypted value and proof.
std::vector<unsigned char> splicedAnswer(const unsigned char* answer, const std::vector<unsigned char>& in) {
    const size_t tail = std::min<size_t>(5, in.size());
    const size_t idLen = in.size() - tail;
    std::vector<unsigned char> out(answer, answer + 11);
    out.resize(15 + idLen);
    NS_QPC_COMMON::WriteU32(out.data() + 11, static_cast<unsigned int>(idLen));
    std::copy(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(idLen), out.begin() + 15);
    out.insert(out.end(), answer + 15 + 6, answer + 15 + 6 + 148);  // value and proof
    out.insert(out.end(), in.end() - static_cast<std::ptrdiff_t>(tail), in.end());
    out.resize(std::max<size_t>(out.size(), 15 + idLen + 153), 0);
    return out;
}

// The bytes with a correct confirmation value where an ack carries it.
std::vector<unsigned char> confirmedAck(const std::vector<unsigned char>& in, const unsigned char* skPrime,
                                        unsigned char tag) {
    std::vector<unsigned char> out = in;
    if (out.size() >= QAKEP_ACK_LEN) {
        NS_QPC_COMMON::Sha1OfSkPrime(skPrime, tag, out.data() + 11);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture f;
    std::vector<unsigned char> buf(data, data + size);
    const unsigned int len = static_cast<unsigned int>(size);

    // The handler routes by the type byte before any protocol code runs.
    {
        SecurityHandler client, server;
        client.initialize(false);
        server.initialize(true);
        std::vector<unsigned char> copy = buf;
        client.parseSecurityPacket(reinterpret_cast<char*>(copy.data()), static_cast<int>(copy.size()));
        copy = buf;
        server.parseSecurityPacket(reinterpret_cast<char*>(copy.data()), static_cast<int>(copy.size()));
    }
    if (size == 0) {
        return 0;
    }
    f.clientCtx.ctx.state = QPC_STATE_HELLO_SENT;
    f.clientCtx.ctx.eErrorType = 0;
    f.client.ParseClientHello(&f.clientCtx, f.password, 6, buf.data(), len);

    f.clientCtx.ctx.state = QPC_STATE_ACK;
    f.clientCtx.ctx.eErrorType = 0;
    f.client.ParseClientAck(&f.clientCtx, buf.data(), len);

    f.serverCtx.ctx.state = QPC_STATE_READY;
    f.serverCtx.ctx.eErrorType = 0;
    f.serverCtx.attemptCounter = 5;
    f.server.ParseServerHello(&f.serverCtx, buf.data(), len);

    f.serverCtx.ctx.state = QPC_STATE_KEYS;
    f.serverCtx.ctx.eErrorType = 0;
    f.serverCtx.attemptCounter = 5;
    f.server.ParseServerAck(&f.serverCtx, buf.data(), len);

    // Behind the proof: the client's hello parser past the proof check, and on success its ack.
    {
        std::vector<unsigned char> hello = splicedAnswer(f.answer, buf);
        f.clientCtx.ctx.state = QPC_STATE_HELLO_SENT;
        f.clientCtx.ctx.eErrorType = 0;
        if (f.client.ParseClientHello(&f.clientCtx, f.password, 6, hello.data(),
                                      static_cast<unsigned int>(hello.size())) == QPC_OK) {
            unsigned char ack[QAKEP_ACK_LEN];
            unsigned int ackLen = 0;
            f.client.GeneratorServerAck(&f.clientCtx, ack, &ackLen);
        }
    }
    // Behind the confirmation values of both acks.
    {
        std::vector<unsigned char> ack = confirmedAck(buf, f.clientCtx.ctx.skPrime, 0x02);
        f.clientCtx.ctx.state = QPC_STATE_ACK;
        f.clientCtx.ctx.eErrorType = 0;
        f.client.ParseClientAck(&f.clientCtx, ack.data(), len);
        ack = confirmedAck(buf, f.serverCtx.ctx.skPrime, 0x01);
        f.serverCtx.ctx.state = QPC_STATE_KEYS;
        f.serverCtx.ctx.eErrorType = 0;
        f.server.ParseServerAck(&f.serverCtx, ack.data(), len);
    }
    return 0;
}
