// Block ciphers, modes, paddings and stream ciphers against published vectors and OpenSSL.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "KxTestUtil.h"
#include "keyexchange/qdrm/qdrm_cipher.h"
#include "keyexchange/qdrm/qdrm_container.h"

namespace {

const char* kSp800Plain =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411e5fbc1191a0a52ef"
    "f69f2445df4f9b17ad2b417be66c3710";

// Runs a whole message through init / process / final of a container.
Bytes run(int id, int mode, int padding, const Bytes& key, const Bytes& iv, const Bytes& in,
          int* rcOut = nullptr, size_t split = 0) {
    QDRMContainerPtr c(id);
    EXPECT_TRUE(c);
    int rc = c->SE_init(c.get(), mode, padding, key.data(), key.size(), iv.empty() ? nullptr : iv.data());
    EXPECT_EQ(rc, 0);
    Bytes out(in.size() + 32);
    unsigned int n1 = 0, n2 = 0;
    size_t head = split ? split : (in.empty() ? 0 : in.size() - 1);
    if (mode >= QDRM_ECB_ENC && mode <= QDRM_CTR_ENC && !split) {
        head = in.size();
    }
    rc = c->SE_process(c.get(), in.data(), head, out.data(), &n1);
    if (!rc) {
        rc = c->SE_final(c.get(), in.data() + head, in.size() - head, out.data() + n1, &n2);
    }
    if (rcOut) {
        *rcOut = rc;
    }
    out.resize(rc ? 0 : n1 + n2);
    return out;
}

}  // namespace

TEST(QdrmAes, Fips197Blocks) {
    Bytes pt = fromHex("00112233445566778899aabbccddeeff");
    struct Case {
        std::string key, ct;
        int (*enc)(unsigned char*, const unsigned char*, const unsigned char*);
        int (*dec)(unsigned char*, const unsigned char*, const unsigned char*);
    } cases[] = {
        {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a", QDRM_AES128_Encryption,
         QDRM_AES128_Decryption},
        {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191",
         QDRM_AES192_Encryption, QDRM_AES192_Decryption},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
         "8ea2b7ca516745bfeafc49904b496089", QDRM_AES256_Encryption, QDRM_AES256_Decryption},
    };
    for (const auto& c : cases) {
        Bytes key = fromHex(c.key);
        unsigned char out[16], back[16];
        c.enc(out, pt.data(), key.data());
        EXPECT_EQ(toHex(out, 16), c.ct);
        c.dec(back, out, key.data());
        EXPECT_EQ(toHex(back, 16), toHex(pt));
    }
}

TEST(QdrmAes, Sp800_38aModes) {
    Bytes key = fromHex("2b7e151628aed2a6abf7158809cf4f3c");
    Bytes iv = fromHex("000102030405060708090a0b0c0d0e0f");
    Bytes pt = fromHex(kSp800Plain);
    struct Case {
        int enc, dec;
        Bytes iv;
        std::string ct;
    } cases[] = {
        {QDRM_ECB_ENC,
         QDRM_ECB_DEC,
         {},
         "3ad77bb40d7a3660a89ecaf32466ef97f5d3d58503b9699de785895a96fdbaaf43b1cd7f598ece23881b00e3ed030688"
         "7b0c785e27e8ad3f8223207104725dd4"},
        {QDRM_CBC_ENC, QDRM_CBC_DEC, iv,
         "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b273bed6b8e3c1743b7116e69e22229516"
         "3ff1caa1681fac09120eca307586e1a7"},
        {QDRM_CFB_ENC, QDRM_CFB_DEC, iv,
         "3b3fd92eb72dad20333449f8e83cfb4ac8a64537a0b3a93fcde3cdad9f1ce58b26751f67a3cbb140b1808cf187a4f4df"
         "c04b05357c5d1c0eeac4c66f9ff7f2e6"},
        {QDRM_OFB_ENC, QDRM_OFB_DEC, iv,
         "3b3fd92eb72dad20333449f8e83cfb4a7789508d16918f03f53c52dac54ed8259740051e9c5fecf64344f7a82260edcc"
         "304c6528f659c77866a510d9c1d6ae5e"},
        {QDRM_CTR_ENC, QDRM_CTR_DEC, fromHex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff"),
         "874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff5ae4df3edbd5d35e5b4f09020db03eab"
         "1e031dda2fbe03d1792170a0f3009cee"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toHex(run(QDRM_ID_AES128, c.enc, QDRM_PAD_NONE, key, c.iv, pt)), c.ct) << c.enc;
        EXPECT_EQ(toHex(run(QDRM_ID_AES128, c.dec, QDRM_PAD_NONE, key, c.iv, fromHex(c.ct))), toHex(pt))
            << c.dec;
    }
}

TEST(QdrmAes, AgreesWithOpenSslCbcWithPadding) {
    std::mt19937 rng(3);
    for (int id : {QDRM_ID_AES128, QDRM_ID_AES192, QDRM_ID_AES256}) {
        size_t kl = id == QDRM_ID_AES128 ? 16 : (id == QDRM_ID_AES192 ? 24 : 32);
        const EVP_CIPHER* cipher =
            kl == 16 ? EVP_aes_128_cbc() : (kl == 24 ? EVP_aes_192_cbc() : EVP_aes_256_cbc());
        for (size_t len : {0, 1, 15, 16, 17, 100, 1450}) {
            Bytes key = randomBytes(rng, kl), iv = randomBytes(rng, 16), pt = randomBytes(rng, len);
            Bytes ref(len + 16);
            int l1 = 0, l2 = 0;
            EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
            EVP_EncryptInit_ex(ctx, cipher, nullptr, key.data(), iv.data());
            EVP_EncryptUpdate(ctx, ref.data(), &l1, pt.data(), static_cast<int>(len));
            EVP_EncryptFinal_ex(ctx, ref.data() + l1, &l2);
            EVP_CIPHER_CTX_free(ctx);
            ref.resize(l1 + l2);
            Bytes ct = run(id, QDRM_CBC_ENC, QDRM_PAD_PKCS7, key, iv, pt);
            EXPECT_EQ(toHex(ct), toHex(ref)) << id << " " << len;
            EXPECT_EQ(toHex(run(id, QDRM_CBC_DEC, QDRM_PAD_PKCS7, key, iv, ct)), toHex(pt));
        }
    }
}

TEST(QdrmAes, PaddingEdges) {
    Bytes key(16, 7), pt(16, 0x41);
    Bytes ct = run(QDRM_ID_AES128, QDRM_CBC_ENC, QDRM_PAD_PKCS7, key, {}, pt);
    EXPECT_EQ(ct.size(), 32u);  // a whole block of padding
    EXPECT_EQ(toHex(run(QDRM_ID_AES128, QDRM_CBC_DEC, QDRM_PAD_PKCS7, key, {}, ct)), toHex(pt));

    // Last byte 0 or 17 after decryption: refused with nothing written.
    for (unsigned char bad : {0, 17}) {
        Bytes block(16, bad);
        Bytes enc = run(QDRM_ID_AES128, QDRM_ECB_ENC, QDRM_PAD_NONE, key, {}, block);
        int rc = 0;
        Bytes out = run(QDRM_ID_AES128, QDRM_ECB_DEC, QDRM_PAD_PKCS7, key, {}, enc, &rc);
        EXPECT_EQ(rc, QDRM_ERR_INVALID);
        EXPECT_TRUE(out.empty());
    }
    // Zero padding loses trailing zero bytes of the data.
    Bytes withZeros = {1, 2, 3, 0, 0};
    Bytes z = run(QDRM_ID_AES128, QDRM_ECB_ENC, QDRM_PAD_ZERO, key, {}, withZeros);
    EXPECT_EQ(toHex(run(QDRM_ID_AES128, QDRM_ECB_DEC, QDRM_PAD_ZERO, key, {}, z)), "010203");
    // Padding 1202: n bytes of n - 1.
    Bytes m1 = run(QDRM_ID_AES128, QDRM_ECB_ENC, QDRM_PAD_MINUS_ONE, key, {}, withZeros);
    EXPECT_EQ(toHex(run(QDRM_ID_AES128, QDRM_ECB_DEC, QDRM_PAD_MINUS_ONE, key, {}, m1)), toHex(withZeros));
}

TEST(QdrmAes, FinalNeedsExactlyOneBlockExceptCtr) {
    Bytes key(16, 1);
    QDRMContainerPtr c(QDRM_ID_AES128);
    ASSERT_EQ(QDRM_AES_init(c.get(), QDRM_CBC_DEC, QDRM_PAD_PKCS7, key.data(), 16, nullptr), 0);
    unsigned char in[17] = {}, out[64];
    unsigned int n = 99;
    ASSERT_EQ(QDRM_AES_process(c.get(), in, 15, out, &n), 0);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(QDRM_AES_final(c.get(), in, 2, out, &n), QDRM_ERR_INVALID);
    EXPECT_EQ(n, 0u);

    // CTR: 20 bytes give 20 bytes, and decrypt back; the counter starts from the IV's last word.
    Bytes iv = fromHex("000000000000000000000000fffffffe"),
          pt = fromHex("000102030405060708090a0b0c0d0e0f10111213");
    Bytes ct = run(QDRM_ID_AES128, QDRM_CTR_ENC, QDRM_PAD_NONE, key, iv, pt);
    EXPECT_EQ(ct.size(), 20u);
    EXPECT_EQ(toHex(run(QDRM_ID_AES128, QDRM_CTR_DEC, QDRM_PAD_NONE, key, iv, ct, nullptr, 3)), toHex(pt));
    unsigned char ks[16];
    Bytes ctrBlock = iv;
    QDRM_AES128_Encryption(ks, ctrBlock.data(), key.data());
    EXPECT_EQ(ct[0], static_cast<unsigned char>(ks[0] ^ pt[0]));
}

TEST(QdrmAes, InitArgumentErrors) {
    QDRMContainerPtr c(QDRM_ID_AES128);
    unsigned char key[32] = {};
    EXPECT_EQ(QDRM_AES_init(c.get(), QDRM_ECB_ENC, QDRM_PAD_PKCS7, key, 32, nullptr), QDRM_ERR_INVALID);
    EXPECT_EQ(QDRM_AES_init(c.get(), 1116, QDRM_PAD_PKCS7, key, 16, nullptr), QDRM_ERR_INVALID);
    EXPECT_EQ(QDRM_AES_init(c.get(), QDRM_ECB_ENC, 1205, key, 16, nullptr), QDRM_ERR_INVALID);
    EXPECT_EQ(QDRM_AES_init(c.get(), QDRM_ECB_ENC, QDRM_PAD_PKCS7, nullptr, 16, nullptr), QDRM_ERR_NULL);
    EXPECT_EQ(QDRM_AES_init(nullptr, QDRM_ECB_ENC, QDRM_PAD_PKCS7, key, 16, nullptr), QDRM_ERR_NULL);
    EXPECT_EQ(QDRM_ECB_Enc(1049, key, key, nullptr), QDRM_ERR_INVALID);
}

TEST(QdrmDes, KnownAnswersAndTripleDesAgainstOpenSsl) {
    Bytes key = fromHex("133457799BBCDFF1"), pt = fromHex("0123456789ABCDEF");
    unsigned char out[8], back[8];
    QDRM_DES64_Encryption(out, pt.data(), key.data());
    EXPECT_EQ(toHex(out, 8), "85e813540f0ab405");
    QDRM_DES64_Decryption(back, out, key.data());
    EXPECT_EQ(toHex(back, 8), toHex(pt));

    std::mt19937 rng(5);
    for (size_t kl : {16, 24}) {
        Bytes k = randomBytes(rng, kl), iv = randomBytes(rng, 8), msg = randomBytes(rng, 41);
        const EVP_CIPHER* cipher = kl == 16 ? EVP_des_ede_cbc() : EVP_des_ede3_cbc();
        Bytes ref(64);
        int l1 = 0, l2 = 0;
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        ASSERT_EQ(EVP_EncryptInit_ex(ctx, cipher, nullptr, k.data(), iv.data()), 1);
        EVP_EncryptUpdate(ctx, ref.data(), &l1, msg.data(), static_cast<int>(msg.size()));
        EVP_EncryptFinal_ex(ctx, ref.data() + l1, &l2);
        EVP_CIPHER_CTX_free(ctx);
        ref.resize(l1 + l2);
        Bytes ct = run(QDRM_ID_TDES, QDRM_CBC_ENC, QDRM_PAD_PKCS7, k, iv, msg);
        EXPECT_EQ(toHex(ct), toHex(ref)) << kl;
        EXPECT_EQ(toHex(run(QDRM_ID_TDES, QDRM_CBC_DEC, QDRM_PAD_PKCS7, k, iv, ct)), toHex(msg));
    }
    // Every DES mode round-trips.
    for (int mode = QDRM_ECB_ENC; mode <= QDRM_CTR_ENC; ++mode) {
        Bytes k = randomBytes(rng, 8), iv = randomBytes(rng, 8), msg = randomBytes(rng, 21);
        Bytes ct = run(QDRM_ID_DES, mode, QDRM_PAD_PKCS7, k, iv, msg);
        EXPECT_EQ(ct.size(), 24u);
        if (mode != QDRM_CTR_ENC) {
            EXPECT_EQ(toHex(run(QDRM_ID_DES, mode + 10, QDRM_PAD_PKCS7, k, iv, ct)), toHex(msg)) << mode;
        }
    }
}

TEST(QdrmRc4, Rfc6229FortyBitKey) {
    QDRMContainerPtr c(QDRM_ID_RC4);
    Bytes key = fromHex("0102030405");
    ASSERT_EQ(c->SE_init(c.get(), 0, 0, key.data(), 5, nullptr), 0);
    Bytes zeros(32, 0), out(32);
    unsigned int n = 0;
    ASSERT_EQ(c->SE_process(c.get(), zeros.data(), 32, out.data(), &n), 0);
    EXPECT_EQ(n, 32u);
    EXPECT_EQ(toHex(out), "b2396305f03dc027ccc3524a0a1118a86982944f18fc82d589c403a47a0d0919");
    Bytes big(33);
    EXPECT_EQ(c->SE_init(c.get(), 0, 0, big.data(), 33, nullptr), QDRM_ERR_INVALID);
    EXPECT_EQ(c->SE_init(c.get(), 0, 0, big.data(), 0, nullptr), QDRM_ERR_INVALID);
}

TEST(QdrmSnow2, DesignersVectors) {
    struct Case {
        std::string key, iv, keystream;
    } cases[] = {
        {"80000000000000000000000000000000", "00000000000000000000000000000000",
         "8d590ae9a74a7d056dc9ca74b72d1a4599b0a083"},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "00000000000000000000000000000000",
         "e00982f525f02054214992d8706f2b20da585e5b"},
        {"80000000000000000000000000000000", "00000004000000030000000200000001",
         "d6403358e0354a6957f43fce44b4b13ff78e24c2"},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "00000004000000030000000200000001",
         "c355385db31d6cbdf774af5366c2e8774deadac7"},
        {"8000000000000000000000000000000000000000000000000000000000000000",
         "00000000000000000000000000000000", "0b5bcce20323e28e0fc203809c66ab73ca35a680"},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
         "00000004000000030000000200000001", "29261fce5ed038201d6afaf8b87e74fed49ecb10"},
    };
    for (const auto& c : cases) {
        QDRMContainerPtr crt(QDRM_ID_SNOW2);
        Bytes key = fromHex(c.key), iv = fromHex(c.iv), zeros(80, 0), out(80);
        ASSERT_EQ(crt->SE_init(crt.get(), 0, 0, key.data(), key.size(), iv.data()), 0);
        unsigned int n = 0;
        // 80 bytes: one 16-word block, then word by word.
        ASSERT_EQ(crt->SE_process(crt.get(), zeros.data(), 80, out.data(), &n), 0);
        EXPECT_EQ(n, 80u);
        EXPECT_EQ(toHex(out.data(), 20), c.keystream) << c.key << " " << c.iv;
    }
    QDRMContainerPtr crt(QDRM_ID_SNOW2);
    Bytes key(16), iv(16), buf(8);
    ASSERT_EQ(crt->SE_init(crt.get(), 0, 0, key.data(), 16, iv.data()), 0);
    EXPECT_EQ(crt->SE_process(crt.get(), buf.data(), 6, buf.data(), nullptr), QDRM_ERR_INVALID);
    EXPECT_EQ(crt->SE_init(crt.get(), 0, 0, key.data(), 24, iv.data()), QDRM_ERR_INVALID);
    EXPECT_EQ(crt->SE_init(crt.get(), 0, 0, key.data(), 16, nullptr), QDRM_ERR_NULL);
}
