// Fuzzes the key-exchange packet parsers: the handler's type routing and every
// hello and ack parser of both roles, each in the state that accepts it.
#include <cstddef>
#include <cstdint>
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
    }
};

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
    return 0;
}
