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

// Fixed results, computed apart from this library and from OpenSSL, for the sizes with code of
// their own: the random moduli of the exchange and of RSA, a modulus of all ones (every
// reduction carries into the top limb), the same modulus at 2048 bits with random operands (a
// product's closing subtraction often starts from a carry out of its top limb) and a sparse one
// (top limb nearly empty, base above it). Operands come from std::mt19937, whose sequence the
// standard fixes; both code paths must give exactly these bytes.
struct GoldenExp {
    const char* name;
    size_t modBytes;
    unsigned modSeed;  // 0: the pattern below
    size_t baseBytes;
    unsigned baseSeed;
    size_t expBytes;
    unsigned expSeed;
    const char* result;
};

Bytes seeded(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    return randomBytes(rng, n);
}

TEST(QdrmCpuPaths, ModExpGivesTheGoldenValuesOnBothPaths) {
    const GoldenExp cases[] = {
        {"random 1024-bit", 128, 11, 128, 12, 128, 13,
         "22a646244fad11b7c7e8552f91ed08232f1d901f0fe524d3547452924ff4386ff3cf44109bee3528adb0abab49f9d1e6"
         "65e722f7aacacd74bbb22dff7e079f16493c013baa8414aa49e6cdbfbe090f6b690fdcd12b20457744de325261ab669a"
         "d40266607bb15ef8099f990c8aef51044aeb1a2e76f7e2ba92d1bfbcf920fa89"},
        {"random 2048-bit", 256, 21, 256, 22, 256, 23,
         "48c6494357a62a67703a3b796399ef74081e608909f7b67fdf4d1f084f029f909260e5733d7397512900f2ca38384e8d"
         "2f13aeaf04aef7149bdc529afbe5f404cd8351eeb06c9523d6671b4c18f5aff3febd9a4be756e13880f3ec332ad79a8d"
         "753062f6fca87f2847ca6921864f1e86741b16f46d30fde319f5bb37b206dade9cd831dc436a96fe113b85eb9140cc74"
         "8114d359e5d27e34aba05e3adc0d59cbee99683942409f17e852ff6d74de2a92707eea92a68177d723508969fc0ba12f"
         "d14a611f89a9d057a20cd482c41408b4a2c3ea5216c0fa96894dfbefe4ad9c3150d882b9a15af556d08273b3aea1cf42"
         "cdf1b3d0d3f535bf235c54691b5e1d49"},
        {"all-ones 1024-bit", 128, 0, 0, 0, 0, 0,
         "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
         "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
         "fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffe"},
        {"ones-modulus 2048-bit", 256, 0, 256, 41, 256, 42,
         "feb03410fa48103be8697ac8b889496b02e6e4f0788ae6cebce3f4e3666f301fc53f9c76564dad3286a3a9d54c98ab30"
         "b679aededa7b0e1fd75cdd98162daa593158a7ca9e6810a965c7e99df3f325ebfb8623d1b77b4aa1519d3d5099e9ec4b"
         "4ca27dabc57d2da65bd5f4b48c46c8aced485455ef74c285ede3f9fe5cb282363f166b5efbde6ba003c15b71a0e73ada"
         "c0b635b122808167f47e6c71c60f1c93d5d69245e0e61b3481acbf553c589905b150b78a6557d8c810d4a7b9f6494823"
         "53dbf6628ffd22e0fbe6123336a417bd4da5827cd2ea800e1714f614594b816772bc09f72c56d3508ef3dcbaf24e53ed"
         "cd269b79012eb2436554e49c381ad62f"},
        {"sparse 1536-bit", 192, 0, 192, 31, 200, 32,
         "1bbe820e9a236602350f44adb71f72a4051cf57a5f0fc7c6f95d1e5c3cc777733c6a467588208dc96acff05cada46208"
         "4eaf33b464aa3569e2ad05c5d7eab68516faedb78ccea5d384ca65108e757a7c952d46f9537c47f93860b1790bac9705"
         "171d57eb91ac08c0e0573eeb0b4b833b3e9e86af95c86e9f940ebd950251d14ecc9fce020b9492e426974485c52705e1"
         "2ec2a32b3e9b7fa7504f74444e2e3f7ee64e4e617e4fefcbbc2302fa82839240d9b9a07a1313e64b20ebc9b372da4b0c"},
    };
    for (const GoldenExp& c : cases) {
        Bytes mod, base, exp;
        if (std::string(c.name).rfind("all-ones", 0) == 0) {
            mod = Bytes(c.modBytes, 0xFF);  // 2^1024 - 1, base m - 1, exponent all ones
            base = mod;
            base.back() = 0xFE;
            exp = Bytes(c.modBytes, 0xFF);
        } else {
            if (std::string(c.name).rfind("ones-modulus", 0) == 0) {
                mod = Bytes(c.modBytes, 0xFF);  // 2^(8 * modBytes) - 1, base and exponent seeded
            } else if (c.modSeed) {
                mod = seeded(c.modBytes, c.modSeed);
                mod.front() |= 0x80;
                mod.back() |= 1;
            } else {
                mod = Bytes(c.modBytes, 0);  // 2^(8 * modBytes - 1) + 1
                mod.front() = 0x80;
                mod.back() = 1;
            }
            base = seeded(c.baseBytes, c.baseSeed);
            exp = seeded(c.expBytes, c.expSeed);
        }
        std::string want(c.result);
        want.insert(0, 2 * c.modBytes - want.size(), '0');
        for (bool portable : {false, true}) {
            PortableScope scope(portable);
            const uint32_t cap = static_cast<uint32_t>((std::max(base.size(), exp.size()) + 20) / 4) * 2 + 8;
            BnPtr B = bnOf(base, cap), E = bnOf(exp, cap), M = bnOf(mod, cap), R(QDRM_BN_Init(cap));
            ASSERT_EQ(QDRM_BN_ModExp2(R.get(), B.get(), E.get(), M.get()), 0) << c.name;
            Bytes got(c.modBytes);
            QDRM_I2OSP(R.get(), static_cast<uint32_t>(got.size()), got.data());
            EXPECT_EQ(toHex(got), want) << c.name << (portable ? ", portable path" : ", accelerated path");
        }
    }
}

}  // namespace
