// Fuzzes the record opener of both roles under fixed keys, and checks that any
// plaintext the sender accepts comes back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "keyexchange/QAkepCommon.h"

namespace {

Handle_CTX keyedContext() {
    Handle_CTX ctx{};
    for (int i = 0; i < 16; ++i) {
        ctx.sessionKey[i] = static_cast<unsigned char>(0x10 + i);
    }
    for (int i = 0; i < 20; ++i) {
        ctx.skPrime[i] = static_cast<unsigned char>(0xA0 + i);
    }
    ctx.state = QPC_STATE_FINISHED;
    return ctx;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 4096) {
        return 0;
    }
    std::vector<unsigned char> in(data, data + size), plain(MAX_SECURITY_PAYLOAD);
    const unsigned int len = static_cast<unsigned int>(size);
    for (bool server : {false, true}) {
        Handle_CTX ctx = keyedContext();
        unsigned int plainLen = 0;
        if (NS_QPC_COMMON::ParseRecordMsg(&ctx, server, in.data(), len, plain.data(), &plainLen) == QPC_OK &&
            plainLen > MAX_SECURITY_PAYLOAD) {
            abort();
        }
    }
    if (size <= MAX_SECURITY_PAYLOAD) {
        Handle_CTX sender = keyedContext(), receiver = keyedContext();
        std::vector<unsigned char> record(size + QAKEP_RECORD_OVERHEAD);
        unsigned int recLen = 0, plainLen = 0;
        if (NS_QPC_COMMON::GeneratorRecordMsg(&sender, true, in.data(), len, record.data(), &recLen) !=
                QPC_OK ||
            recLen > size + QAKEP_RECORD_OVERHEAD ||
            NS_QPC_COMMON::ParseRecordMsg(&receiver, false, record.data(), recLen, plain.data(), &plainLen) !=
                QPC_OK ||
            plainLen != size || memcmp(plain.data(), in.data(), size) != 0) {
            abort();
        }
    }
    return 0;
}
