// Fuzzes the record opener of both roles under fixed keys, and checks that any
// plaintext the sender accepts comes back unchanged. The same bytes are opened once
// more with their MAC recomputed over the fuzzed ciphertext, so that the decryption
// and padding checks behind the MAC check are fuzzed too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "keyexchange/QAkepCommon.h"
#include "keyexchange/qdrm/qdrm_container.h"
#include "keyexchange/qdrm/qdrm_hash.h"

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

// Writes the correct MAC into a record whose lengths fit, as the sender would have.
void sealRecord(const Handle_CTX& ctx, std::vector<unsigned char>& record) {
    if (record.size() < QAKEP_HEADER_LEN) {
        return;
    }
    const uint64_t C = NS_QPC_COMMON::ReadU32(record.data() + 7);
    if (QAKEP_HEADER_LEN + C + 25 > record.size()) {
        return;
    }
    unsigned char macKey[20];
    NS_QPC_COMMON::Sha1OfSkPrime(ctx.skPrime, 0xFF, macKey);
    QDRMContainerPtr hmac(QDRM_ID_HMAC_SHA1);
    if (!hmac) {
        abort();
    }
    QDRM_HMAC_getMAC(hmac.get(), macKey, 20, record.data() + QAKEP_HEADER_LEN, static_cast<unsigned int>(C),
                     record.data() + QAKEP_HEADER_LEN + C + 5, nullptr);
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
    for (bool server : {false, true}) {
        Handle_CTX ctx = keyedContext();
        std::vector<unsigned char> sealed = in;
        sealRecord(ctx, sealed);
        unsigned int plainLen = 0;
        if (NS_QPC_COMMON::ParseRecordMsg(&ctx, server, sealed.data(), len, plain.data(), &plainLen) ==
                QPC_OK &&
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
