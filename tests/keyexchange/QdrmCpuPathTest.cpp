// The accelerated AES and SHA-1 code against the portable code on the same
// inputs, and the exponentiation at the edges of its limb arithmetic against
// OpenSSL. The whole test program also runs a second time with the portable code
// forced (TV_CRYPTO_PORTABLE=1), so the published vectors and the OpenSSL
// comparisons of the other files check both paths.
#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "KxTestUtil.h"
#include "keyexchange/qdrm/qdrm_bn.h"
#include "keyexchange/qdrm/qdrm_cipher.h"
#include "keyexchange/qdrm/qdrm_container.h"
#include "keyexchange/qdrm/qdrm_cpu.h"
#include "keyexchange/qdrm/qdrm_hash.h"

namespace {

// Forces the portable code for its lifetime, then restores what was set before.
class PortableScope {
public:
    explicit PortableScope(bool on) : before_(QDRM_PortableForced()) { QDRM_ForcePortable(on); }
    ~PortableScope() { QDRM_ForcePortable(before_); }
    PortableScope(const PortableScope&) = delete;
    PortableScope& operator=(const PortableScope&) = delete;

private:
    bool before_;
};

// Streams `in` through a cipher container in pieces of the given sizes (cycled);
// decryption hands its last byte to final, which strips the padding.
Bytes cipher(int id, int mode, const Bytes& key, const Bytes& iv, const Bytes& in,
             const std::vector<size_t>& pieces) {
    QDRMContainerPtr c(id);
    EXPECT_EQ(c->SE_init(c.get(), mode, QDRM_PAD_PKCS7, key.data(), key.size(), iv.data()), 0);
    Bytes out(in.size() + 32);
    const bool decrypt = mode == QDRM_ECB_DEC || mode == QDRM_CBC_DEC;
    const size_t head = decrypt && !in.empty() ? in.size() - 1 : in.size();
    size_t pos = 0, written = 0, p = 0;
    while (pos < head) {
        size_t take = std::min(pieces[p++ % pieces.size()], head - pos);
        unsigned int n = 0;
        EXPECT_EQ(c->SE_process(c.get(), in.data() + pos, take, out.data() + written, &n), 0);
        pos += take;
        written += n;
    }
    unsigned int n = 0;
    int rc = c->SE_final(c.get(), in.data() + head, in.size() - head, out.data() + written, &n);
    out.resize(rc ? 0 : written + n);
    return out;
}

Bytes sha1(const Bytes& in, const std::vector<size_t>& pieces) {
    QDRM_SHA1_CTX ctx;
    QDRM_SHA1_Init(&ctx);
    size_t pos = 0, p = 0;
    while (pos < in.size()) {
        size_t take = std::min(pieces[p++ % pieces.size()], in.size() - pos);
        QDRM_SHA1_Update(&ctx, in.data() + pos, static_cast<int>(take));
        pos += take;
    }
    Bytes out(20);
    QDRM_SHA1_Final(out.data(), &ctx);
    return out;
}

TEST(QdrmCpuPaths, EnvironmentSwitchReachesTheLibrary) {
    const char* v = getenv("TV_CRYPTO_PORTABLE");
    const bool wanted = v && *v && strcmp(v, "0") != 0;
    EXPECT_EQ(QDRM_PortableForced(), wanted);
    if (wanted) {
        EXPECT_FALSE(QDRM_UseAesInstructions());
        EXPECT_FALSE(QDRM_UseShaInstructions());
    }
}

// Every key size, ECB and CBC both ways, lengths around the eight-block groups
// of the accelerated code, fed whole and in odd pieces.
TEST(QdrmCpuPaths, AesAcceleratedAndPortableGiveTheSameBytes) {
    std::mt19937 rng(33);
    const std::vector<std::vector<size_t>> piecings = {{1u << 20}, {1, 15, 17, 200}, {129, 3}};
    for (int id : {QDRM_ID_AES128, QDRM_ID_AES192, QDRM_ID_AES256}) {
        const size_t keyLen = id == QDRM_ID_AES128 ? 16 : (id == QDRM_ID_AES192 ? 24 : 32);
        for (size_t len : {0u, 15u, 16u, 127u, 128u, 129u, 143u, 144u, 1450u, 4097u}) {
            const Bytes key = randomBytes(rng, keyLen), iv = randomBytes(rng, 16),
                        plain = randomBytes(rng, len);
            for (const auto& pieces : piecings) {
                for (int mode : {QDRM_ECB_ENC, QDRM_CBC_ENC}) {
                    Bytes fast, slow;
                    {
                        PortableScope portable(false);
                        fast = cipher(id, mode, key, iv, plain, pieces);
                    }
                    {
                        PortableScope portable(true);
                        slow = cipher(id, mode, key, iv, plain, pieces);
                    }
                    ASSERT_EQ(toHex(fast), toHex(slow))
                        << "enc id " << id << " mode " << mode << " len " << len;
                    const int dec = mode == QDRM_ECB_ENC ? QDRM_ECB_DEC : QDRM_CBC_DEC;
                    PortableScope portable(false);
                    EXPECT_EQ(toHex(cipher(id, dec, key, iv, fast, pieces)), toHex(plain))
                        << "dec id " << id << " mode " << mode << " len " << len;
                }
            }
        }
    }
}

TEST(QdrmCpuPaths, Sha1AcceleratedAndPortableGiveTheSameDigest) {
    std::mt19937 rng(34);
    for (size_t len : {0u, 55u, 56u, 63u, 64u, 65u, 119u, 128u, 1000u, 4160u}) {
        const Bytes msg = randomBytes(rng, len);
        for (const std::vector<size_t>& pieces : {std::vector<size_t>{1u << 20}, {1, 63, 64, 130}, {7}}) {
            Bytes fast, slow;
            {
                PortableScope portable(false);
                fast = sha1(msg, pieces);
            }
            {
                PortableScope portable(true);
                slow = sha1(msg, pieces);
            }
            EXPECT_EQ(toHex(fast), toHex(slow)) << "len " << len;
        }
    }
}

struct BnFree {
    void operator()(QDRM_BN* p) const { free(p); }
};
using BnPtr = std::unique_ptr<QDRM_BN, BnFree>;

BnPtr bnOf(const Bytes& be, uint32_t capacity) {
    BnPtr bn(QDRM_BN_Init(capacity));
    QDRM_OS2BN(be.data(), static_cast<uint32_t>(be.size()), bn.get());
    return bn;
}

// Moduli whose top limb is full (all ones), nearly empty (2^k + 1) or random,
// for the unrolled sizes and odd ones; exponents of one bit, all ones, and
// longer than the modulus; bases of zero, m - 1 and above m.
TEST(QdrmCpuPaths, ModExpAgreesWithOpenSslAtTheLimbEdges) {
    std::mt19937 rng(35);
    BN_CTX* ctx = BN_CTX_new();
    for (int bits : {64, 512, 1000, 1024, 1088, 1536, 2048}) {
        const size_t bytes = (bits + 7) / 8;
        std::vector<Bytes> moduli;
        moduli.push_back(Bytes(bytes, 0xFF));
        Bytes sparse(bytes + 1, 0);
        sparse.front() = 1;
        sparse.back() = 1;
        moduli.push_back(sparse);
        Bytes random = randomBytes(rng, bytes);
        random.front() |= 0x80;
        random.back() |= 1;
        moduli.push_back(random);
        for (const Bytes& mb : moduli) {
            BIGNUM* m = BN_bin2bn(mb.data(), static_cast<int>(mb.size()), nullptr);
            BIGNUM* mMinus1 = BN_dup(m);
            BN_sub_word(mMinus1, 1);
            Bytes top(BN_num_bytes(mMinus1));
            BN_bn2bin(mMinus1, top.data());
            const std::vector<Bytes> bases = {Bytes{0}, top, randomBytes(rng, bytes + 9),
                                              randomBytes(rng, 3)};
            const std::vector<Bytes> exps = {Bytes{1}, Bytes{2}, Bytes(bytes, 0xFF),
                                             randomBytes(rng, bytes + 17), Bytes{0x01, 0x00, 0x01}};
            for (const Bytes& bb : bases) {
                for (const Bytes& eb : exps) {
                    const uint32_t cap = static_cast<uint32_t>((bytes + 20) / 4) * 2 + 8;
                    BnPtr B = bnOf(bb, cap), E = bnOf(eb, cap), M = bnOf(mb, cap), R(QDRM_BN_Init(cap));
                    ASSERT_EQ(QDRM_BN_ModExp2(R.get(), B.get(), E.get(), M.get()), 0);
                    BIGNUM* b = BN_bin2bn(bb.data(), static_cast<int>(bb.size()), nullptr);
                    BIGNUM* e = BN_bin2bn(eb.data(), static_cast<int>(eb.size()), nullptr);
                    BIGNUM* r = BN_new();
                    BN_mod_exp(r, b, e, m, ctx);
                    Bytes want(bytes + 1), got(bytes + 1);
                    BN_bn2binpad(r, want.data(), static_cast<int>(want.size()));
                    QDRM_I2OSP(R.get(), static_cast<uint32_t>(got.size()), got.data());
                    EXPECT_EQ(toHex(got), toHex(want)) << bits << " bits, base " << toHex(bb).substr(0, 8)
                                                       << ", exponent " << toHex(eb).substr(0, 8);
                    BN_free(b), BN_free(e), BN_free(r);
                }
            }
            BN_free(m), BN_free(mMinus1);
        }
    }
    BN_CTX_free(ctx);
}

}  // namespace
