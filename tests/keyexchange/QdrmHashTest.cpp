// Digests and MACs against published vectors and against OpenSSL.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "KxTestUtil.h"
#include "keyexchange/qdrm/qdrm_container.h"
#include "keyexchange/qdrm/qdrm_hash.h"

namespace {

Bytes digestVia(int id, const Bytes& msg, const std::vector<size_t>& pieces = {}) {
    QDRMContainerPtr c(id);
    EXPECT_TRUE(c);
    Bytes out(QDRM_DigestLength(id));
    EXPECT_EQ(c->MD_init(c.get()), 0);
    size_t off = 0, i = 0;
    while (off < msg.size()) {
        size_t n = pieces.empty() ? msg.size() : std::min(pieces[i++ % pieces.size()], msg.size() - off);
        EXPECT_EQ(c->MD_update(c.get(), msg.data() + off, static_cast<unsigned>(n)), 0);
        off += n;
    }
    EXPECT_EQ(c->MD_final(c.get(), out.data()), 0);
    return out;
}

const EVP_MD* evpFor(int id) {
    switch (id) {
        case QDRM_ID_MD5:
        case QDRM_ID_HMAC_MD5:
            return EVP_md5();
        case QDRM_ID_SHA1:
        case QDRM_ID_HMAC_SHA1:
            return EVP_sha1();
        case QDRM_ID_SHA224:
        case QDRM_ID_HMAC_SHA224:
            return EVP_sha224();
        case QDRM_ID_SHA256:
        case QDRM_ID_HMAC_SHA256:
            return EVP_sha256();
        case QDRM_ID_SHA384:
        case QDRM_ID_HMAC_SHA384:
            return EVP_sha384();
        default:
            return EVP_sha512();
    }
}

struct DigestVector {
    int id;
    std::string msg;
    std::string hex;
};

const DigestVector kDigestVectors[] = {
    {QDRM_ID_MD5, "", "d41d8cd98f00b204e9800998ecf8427e"},
    {QDRM_ID_MD5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
    {QDRM_ID_MD5, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {QDRM_ID_SHA1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {QDRM_ID_SHA1, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {QDRM_ID_SHA224, "abc", "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
    {QDRM_ID_SHA256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {QDRM_ID_SHA256, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {QDRM_ID_SHA384, "abc",
     "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
    {QDRM_ID_SHA512, "abc",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
     "454d4423643ce80e2a9ac94fa54ca49f"},
};

}  // namespace

TEST(QdrmDigest, PublishedVectors) {
    for (const auto& v : kDigestVectors) {
        EXPECT_EQ(toHex(digestVia(v.id, bytesOf(v.msg))), v.hex) << v.id << " '" << v.msg << "'";
    }
}

TEST(QdrmDigest, MillionAsInPieces) {
    Bytes msg(1000000, 'a');
    EXPECT_EQ(toHex(digestVia(QDRM_ID_SHA1, msg, {4096})), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    EXPECT_EQ(toHex(digestVia(QDRM_ID_SHA256, msg, {4096})),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(QdrmDigest, AgreesWithOpenSslForEveryLengthAndPiecing) {
    std::mt19937 rng(7);
    const int ids[] = {QDRM_ID_MD5,    QDRM_ID_SHA1,   QDRM_ID_SHA224,
                       QDRM_ID_SHA256, QDRM_ID_SHA384, QDRM_ID_SHA512};
    const std::vector<std::vector<size_t>> piecings = {{}, {1}, {55}, {56}, {63}, {64}, {65}, {127, 1, 129}};
    for (int id : ids) {
        for (size_t len : {0, 1, 55, 56, 63, 64, 65, 111, 112, 127, 128, 129, 1000, 4097}) {
            Bytes msg = randomBytes(rng, len);
            unsigned char ref[EVP_MAX_MD_SIZE];
            unsigned int refLen = 0;
            ASSERT_EQ(EVP_Digest(msg.data(), msg.size(), ref, &refLen, evpFor(id), nullptr), 1);
            for (const auto& p : piecings) {
                EXPECT_EQ(toHex(digestVia(id, msg, p)), toHex(ref, refLen)) << id << " len " << len;
            }
        }
    }
}

TEST(QdrmDigest, ContainerTierRejectsNulls) {
    QDRMContainerPtr c(QDRM_ID_SHA1);
    unsigned char out[20];
    EXPECT_EQ(QDRM_SHA1_init(nullptr), QDRM_ERR_NULL);
    EXPECT_EQ(QDRM_SHA1_final(c.get(), nullptr), QDRM_ERR_NULL);
    EXPECT_EQ(QDRM_SHA256_hash(nullptr, out, 1, out), QDRM_ERR_NULL);
}

TEST(QdrmHmac, Rfc2202Sha1) {
    struct Case {
        Bytes key;
        Bytes msg;
        std::string hex;
    } cases[] = {
        {Bytes(20, 0x0b), bytesOf("Hi There"), "b617318655057264e28bc0b6fb378c8ef146be00"},
        {bytesOf("Jefe"), bytesOf("what do ya want for nothing?"),
         "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {Bytes(20, 0xaa), Bytes(50, 0xdd), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {Bytes(80, 0xaa), bytesOf("Test Using Larger Than Block-Size Key - Hash Key First"),
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {Bytes(80, 0xaa),
         bytesOf("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data"),
         "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
    };
    for (const auto& c : cases) {
        QDRMContainerPtr crt(QDRM_ID_HMAC_SHA1);
        unsigned char out[20];
        unsigned int outLen = 0;
        ASSERT_EQ(
            crt->MAC_getMAC(crt.get(), c.key.data(), c.key.size(), c.msg.data(), c.msg.size(), out, &outLen),
            0);
        EXPECT_EQ(outLen, 20u);
        EXPECT_EQ(toHex(out, 20), c.hex);
    }
}

TEST(QdrmHmac, Rfc4231Sha256Case1) {
    QDRMContainerPtr crt(QDRM_ID_HMAC_SHA256);
    Bytes key(20, 0x0b), msg = bytesOf("Hi There");
    unsigned char out[32];
    ASSERT_EQ(QDRM_HMAC_getMAC(crt.get(), key.data(), 20, msg.data(), msg.size(), out, nullptr), 0);
    EXPECT_EQ(toHex(out, 32), "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
}

TEST(QdrmHmac, AgreesWithOpenSslForEveryDigestAndKeySize) {
    std::mt19937 rng(11);
    for (int id = QDRM_ID_HMAC_MD5; id <= QDRM_ID_HMAC_SHA224; ++id) {
        for (size_t keyLen : {1, 20, 63, 64, 65, 128, 129, 200}) {
            Bytes key = randomBytes(rng, keyLen), msg = randomBytes(rng, 300);
            unsigned char ref[EVP_MAX_MD_SIZE];
            unsigned int refLen = 0;
            HMAC(evpFor(id), key.data(), static_cast<int>(key.size()), msg.data(), msg.size(), ref, &refLen);
            QDRMContainerPtr crt(id);
            unsigned char out[64];
            unsigned int outLen = 0;
            ASSERT_EQ(QDRM_HMAC_init(crt.get(), key.data(), key.size()), 0);
            ASSERT_EQ(QDRM_HMAC_update(crt.get(), msg.data(), 100), 0);
            ASSERT_EQ(QDRM_HMAC_update(crt.get(), msg.data() + 100, 200), 0);
            ASSERT_EQ(QDRM_HMAC_final(crt.get(), out, &outLen), 0);
            EXPECT_EQ(toHex(out, outLen), toHex(ref, refLen)) << id << " key " << keyLen;
        }
    }
}

TEST(QdrmHmac, EdgeResults) {
    EXPECT_EQ(QDRM_HMAC_update(nullptr, nullptr, 0), 0);
    EXPECT_EQ(QDRM_HMAC_update(nullptr, reinterpret_cast<const unsigned char*>("x"), 1), QDRM_ERR_NULL);
    QDRMContainerPtr crt(QDRM_ID_HMAC_SHA1);
    unsigned char key[4] = {1, 2, 3, 4}, out[20];
    EXPECT_EQ(QDRM_HMAC_init(crt.get(), nullptr, 4), QDRM_ERR_NULL);
    ASSERT_EQ(QDRM_HMAC_init(crt.get(), key, 4), 0);
    EXPECT_EQ(QDRM_HMAC_final(crt.get(), out, nullptr), 0);  // null length pointer still writes
    // A second init without a final must not leak (checked under ASan).
    ASSERT_EQ(QDRM_HMAC_init(crt.get(), key, 4), 0);
    ASSERT_EQ(QDRM_HMAC_init(crt.get(), key, 4), 0);
}

TEST(QdrmCmac, Rfc4493) {
    Bytes key = fromHex("2b7e151628aed2a6abf7158809cf4f3c");
    Bytes msg = fromHex(
        "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411e5fbc1191a0a52ef"
        "f69f2445df4f9b17ad2b417be66c3710");
    struct Case {
        size_t len;
        std::string hex;
    } cases[] = {{0, "bb1d6929e95937287fa37d129b756746"},
                 {16, "070a16b46b4d4144f79bdd9dd04a287c"},
                 {40, "dfa66747de9ae63030ca32611497c827"},
                 {64, "51f0bebf7e3b9d92fc49741779363cfe"}};
    for (const auto& c : cases) {
        QDRMContainerPtr crt(QDRM_ID_CMAC);
        unsigned char out[16];
        unsigned int outLen = 0;
        ASSERT_EQ(crt->MAC_getMAC(crt.get(), key.data(), 16, msg.data(), c.len, out, &outLen), 0);
        EXPECT_EQ(outLen, 16u);
        EXPECT_EQ(toHex(out, 16), c.hex) << c.len;
        // The same in uneven pieces.
        ASSERT_EQ(QDRM_CMAC_init(crt.get(), key.data(), 16), 0);
        for (size_t off = 0; off < c.len; off += 7) {
            QDRM_CMAC_update(crt.get(), msg.data() + off, std::min<size_t>(7, c.len - off));
        }
        ASSERT_EQ(QDRM_CMAC_final(crt.get(), out, nullptr), 0);
        EXPECT_EQ(toHex(out, 16), c.hex) << c.len;
    }
    QDRMContainerPtr crt(QDRM_ID_CMAC);
    unsigned char key24[24] = {};
    EXPECT_EQ(QDRM_CMAC_init(crt.get(), key24, 24), QDRM_ERR_INVALID);
}
