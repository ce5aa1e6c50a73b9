// Fuzzes the big-number decoder and the padding checks: octets to number and
// back, the RSA encoding checks on an arbitrary encoded message, and the block
// cipher's padding removal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "keyexchange/qdrm/qdrm_bn.h"
#include "keyexchange/qdrm/qdrm_container.h"
#include "keyexchange/qdrm/qdrm_pk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1024) {
        return 0;
    }
    const uint32_t len = static_cast<uint32_t>(size);
    QDRM_BN* a = QDRM_BN_Init((len + 3) / 4 + 2);
    QDRM_BN* out = QDRM_BN_Init((len + 3) / 4 + 2);
    if (!a || !out) {
        abort();
    }
    // Octets -> number -> octets gives the input back.
    if (QDRM_OS2BN(data, len, a) != 0) {
        abort();
    }
    std::vector<unsigned char> back(size + 1);
    if (QDRM_BN2OS(a, len, back.data()) != 0 || (size && memcmp(back.data(), data, size) != 0)) {
        abort();
    }
    // The encoding checks of a 1024-bit key on the input as an encoded message.
    if (size <= 128) {
        unsigned char digest[20] = {0};
        QDRM_Padding_Rsaes_pkcs15(out, a, QDRM_PADDING_DECODE, 128);
        QDRM_Padding_Rsaes_oaep(out, a, QDRM_PADDING_DECODE, 0, 128);
        QDRM_Padding_Rsassa_pkcs15(nullptr, a, digest, QDRM_PADDING_DECODE, 0, 128);
        QDRM_Padding_Rsassa_pss(nullptr, a, digest, 1024, QDRM_PADDING_DECODE, 0);
    }
    // Padding removal of the last block under each padding kind.
    if (size >= 16) {
        static const unsigned char key[16] = {1, 2, 3};
        for (int padding : {QDRM_PAD_PKCS7, QDRM_PAD_MINUS_ONE, QDRM_PAD_ZERO, QDRM_PAD_NONE}) {
            QDRMContainerPtr aes(QDRM_ID_AES128);
            unsigned char plain[1040];
            unsigned int n1 = 0, n2 = 0;
            aes->SE_init(aes.get(), QDRM_CBC_DEC, padding, key, 16, nullptr);
            uint32_t whole = len / 16 * 16;
            aes->SE_process(aes.get(), data, whole - 1, plain, &n1);
            if (aes->SE_final(aes.get(), data + whole - 1, 1, plain + n1, &n2) == 0 && n1 + n2 > whole) {
                abort();
            }
        }
    }
    free(a);
    free(out);
    return 0;
}
