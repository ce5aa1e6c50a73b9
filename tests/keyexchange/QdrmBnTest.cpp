// Big-number arithmetic: edge cases of the documented contract, and a table-driven
// comparison with OpenSSL's BN on random values of 64 to 2048 bits.
#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <cstdlib>
#include <memory>

#include "KxTestUtil.h"
#include "keyexchange/qdrm/qdrm_bn.h"

namespace {

struct BnFree {
    void operator()(QDRM_BN* p) const { free(p); }
};
using BnPtr = std::unique_ptr<QDRM_BN, BnFree>;

BnPtr make(const Bytes& be, bool negative = false, uint32_t extra = 4) {
    BnPtr bn(QDRM_BN_Init(static_cast<uint32_t>((be.size() + 3) / 4) * 2 + extra));
    EXPECT_EQ(QDRM_OS2BN(be.data(), be.size(), bn.get()), 0);
    bn->sign = negative && bn->length ? 1 : 0;
    return bn;
}

BnPtr fromU(uint32_t v, bool negative = false) {
    Bytes b = {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
               static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    return make(b, negative);
}

BnPtr outFor(uint32_t words) {
    return BnPtr(QDRM_BN_Init(words));
}

// Hex of a number's magnitude, with a leading '-' when negative; "0" for zero.
std::string hexOf(const QDRM_BN* a) {
    if (QDRM_BN_num_bits(a) == 0) {
        return "0";
    }
    uint32_t bytes = (QDRM_BN_num_bits(a) + 7) / 8;
    Bytes out(bytes);
    QDRM_I2OSP(a, bytes, out.data());
    return std::string(a->sign ? "-" : "") + toHex(out);
}

std::string hexOf(const BIGNUM* b) {
    if (BN_is_zero(b)) {
        return "0";
    }
    Bytes out(BN_num_bytes(b));
    BN_bn2bin(b, out.data());
    return std::string(BN_is_negative(b) ? "-" : "") + toHex(out);
}

struct SslBn {
    BIGNUM* p = BN_new();
    ~SslBn() { BN_free(p); }
    SslBn() = default;
    SslBn(const SslBn&) = delete;
    SslBn& operator=(const SslBn&) = delete;
};

}  // namespace

TEST(QdrmBn, ConversionEdges) {
    BnPtr a = outFor(4);
    unsigned char none = 0;
    ASSERT_EQ(QDRM_OS2BN(&none, 0, a.get()), 0);
    EXPECT_EQ(QDRM_BN_num_bits(a.get()), 0);
    Bytes two = {0x01, 0x00};
    ASSERT_EQ(QDRM_OS2BN(two.data(), 2, a.get()), 0);
    EXPECT_EQ(a->words[0], 256u);
    EXPECT_EQ(QDRM_OS2BN(nullptr, 2, a.get()), QDRM_ERR_INVALID);

    unsigned char out4[4], out1[1];
    QDRM_I2OSP(a.get(), 4, out4);
    EXPECT_EQ(toHex(out4, 4), "00000100");
    QDRM_I2OSP(a.get(), 1, out1);
    EXPECT_EQ(out1[0], 0);

    BnPtr five = make(fromHex("0102030405"));
    unsigned char o4[4], o6[6];
    EXPECT_EQ(QDRM_BN2OS(five.get(), 4, o4), QDRM_ERR_BUFFER_TOO_SMALL);
    ASSERT_EQ(QDRM_BN2OS(five.get(), 6, o6), 0);
    EXPECT_EQ(toHex(o6, 6), "000102030405");
    EXPECT_EQ(QDRM_BN2OS(nullptr, 6, o6), QDRM_ERR_NULL);

    BnPtr small = outFor(1);
    EXPECT_EQ(QDRM_BN_Copy(small.get(), five.get()), QDRM_ERR_BUFFER_TOO_SMALL);
}

TEST(QdrmBn, SignedArithmeticEdges) {
    BnPtr out = outFor(8);
    auto x = fromU(5);
    ASSERT_EQ(QDRM_BN_Sub(out.get(), x.get(), x.get()), 0);
    EXPECT_EQ(hexOf(out.get()), "0");
    ASSERT_EQ(QDRM_BN_Sub(out.get(), fromU(5, true).get(), fromU(3).get()), 0);
    EXPECT_EQ(hexOf(out.get()), "-08");
    ASSERT_EQ(QDRM_BN_Sub(out.get(), fromU(5).get(), fromU(3, true).get()), 0);
    EXPECT_EQ(hexOf(out.get()), "08");
    EXPECT_EQ(QDRM_BN_Cmp_sign(fromU(5, true).get(), fromU(3, true).get()), -1);
    EXPECT_EQ(QDRM_BN_Cmp(fromU(5, true).get(), fromU(3).get()), 1);

    BnPtr q = outFor(8), r = outFor(8);
    EXPECT_EQ(QDRM_BN_Div(q.get(), r.get(), fromU(5).get(), fromU(7).get()), 0);
    EXPECT_EQ(hexOf(q.get()), "0");
    EXPECT_EQ(hexOf(r.get()), "05");
    EXPECT_EQ(QDRM_BN_Div(q.get(), r.get(), fromU(15).get(), fromU(7).get()), QDRM_ERR_GENERAL);
    EXPECT_EQ(hexOf(q.get()), "02");
    EXPECT_EQ(hexOf(r.get()), "01");
}

TEST(QdrmBn, ModularEdges) {
    BnPtr out = outFor(8);
    ASSERT_EQ(QDRM_BN_ModInv(out.get(), fromU(3).get(), fromU(7).get()), 0);
    EXPECT_EQ(hexOf(out.get()), "05");
    EXPECT_EQ(QDRM_BN_ModInv(out.get(), fromU(0).get(), fromU(7).get()), QDRM_ERR_NO_INVERSE);
    EXPECT_EQ(QDRM_BN_ModInv(out.get(), fromU(2).get(), fromU(4).get()), QDRM_ERR_NO_INVERSE);
    EXPECT_EQ(QDRM_BN_ModInv(out.get(), fromU(3, true).get(), fromU(7).get()), QDRM_ERR_NEGATIVE);

    EXPECT_EQ(QDRM_BN_ModExp2(out.get(), fromU(3).get(), fromU(5).get(), fromU(8).get()),
              QDRM_ERR_NO_INVERSE);
    ASSERT_EQ(QDRM_BN_ModExp2(out.get(), fromU(3).get(), fromU(0).get(), fromU(7).get()), 0);
    EXPECT_EQ(hexOf(out.get()), "01");
    ASSERT_EQ(QDRM_BN_ModExp2(out.get(), fromU(0).get(), fromU(5).get(), fromU(7).get()), 0);
    EXPECT_EQ(hexOf(out.get()), "0");

    uint32_t mod[1] = {0}, base[1] = {3}, ex[1] = {5}, res[2];
    EXPECT_EQ(QDRM_ll_ExpMod(base, 4, ex, 4, mod, 4, res), QDRM_ERR_INVALID);
    mod[0] = 7;
    EXPECT_EQ(QDRM_ll_ExpMod(base, 4, ex, 4, mod, 2, res), QDRM_ERR_INVALID);

    // Primality
    EXPECT_EQ(QDRM_BN_MILLER_RABIN(fromU(2).get(), 5), QDRM_ERR_INVALID);
    EXPECT_EQ(QDRM_BN_MILLER_RABIN(fromU(0).get(), 5), QDRM_ERR_INVALID);
    EXPECT_EQ(QDRM_BN_MILLER_RABIN(fromU(43).get(), 5), QDRM_ERR_INVALID);
    SslBn p;
    ASSERT_EQ(BN_generate_prime_ex(p.p, 512, 0, nullptr, nullptr, nullptr), 1);
    Bytes pb(64);
    BN_bn2binpad(p.p, pb.data(), 64);
    EXPECT_EQ(QDRM_BN_MILLER_RABIN(make(pb).get(), 5), 0);
    BN_add_word(p.p, 2);
    BN_bn2binpad(p.p, pb.data(), 64);
    SslBn pq;
    BN_copy(pq.p, p.p);
    BN_CTX* ctx = BN_CTX_new();
    int isPrime = BN_check_prime(pq.p, ctx, nullptr);
    BN_CTX_free(ctx);
    EXPECT_EQ(QDRM_BN_MILLER_RABIN(make(pb).get(), 5) == 0, isPrime == 1);

    // Montgomery set-up with the same modulus a second time returns at once.
    QDRM_MONT* m = QDRM_MONT_Init(4);
    auto n = fromU(0xFFFFFFFB);
    ASSERT_EQ(QDRM_MONT_Set(m, n.get()), 0);
    uint32_t inv = m->mont_inv;
    m->mont_inv = 12345;  // a recomputation would overwrite this
    ASSERT_EQ(QDRM_MONT_Set(m, n.get()), 0);
    EXPECT_EQ(m->mont_inv, 12345u);
    EXPECT_EQ(inv * 0xFFFFFFFBu, 0xFFFFFFFFu);  // -N^-1 mod 2^32
    QDRM_MONT_Free(m);
}

// One table-driven comparison with OpenSSL over random operands of 64..2048 bits.
TEST(QdrmBn, AgreesWithOpenSslOnRandomValues) {
    std::mt19937 rng(2026);
    BN_CTX* ctx = BN_CTX_new();
    for (int bits : {64, 96, 128, 160, 256, 511, 512, 768, 1024, 1536, 2048}) {
        for (int round = 0; round < 25; ++round) {
            size_t bytes = bits / 8;
            Bytes ab = randomBytes(rng, bytes),
                  bb = randomBytes(rng, bytes / 2 + 1 + rng() % (bytes / 2 + 1)),
                  mb = randomBytes(rng, bytes);
            mb.back() |= 1;  // odd modulus for the Montgomery paths
            mb.front() |= 0x80;
            bool an = rng() & 1, bn = rng() & 1;
            auto A = make(ab, an), B = make(bb, bn), M = make(mb);
            SslBn a, b, m, r, q;
            BN_bin2bn(ab.data(), ab.size(), a.p);
            BN_bin2bn(bb.data(), bb.size(), b.p);
            BN_bin2bn(mb.data(), mb.size(), m.p);
            BN_set_negative(a.p, an);
            BN_set_negative(b.p, bn);
            uint32_t w = static_cast<uint32_t>(bytes / 2 + 8);
            BnPtr out = outFor(w), out2 = outFor(w);

            ASSERT_EQ(QDRM_BN_Add(out.get(), A.get(), B.get()), 0);
            BN_add(r.p, a.p, b.p);
            EXPECT_EQ(hexOf(out.get()), hexOf(r.p)) << "add " << bits;

            ASSERT_EQ(QDRM_BN_Sub(out.get(), A.get(), B.get()), 0);
            BN_sub(r.p, a.p, b.p);
            EXPECT_EQ(hexOf(out.get()), hexOf(r.p)) << "sub " << bits;

            ASSERT_EQ(QDRM_BN_Mul(out.get(), A.get(), B.get()), 0);
            BN_mul(r.p, a.p, b.p, ctx);
            EXPECT_EQ(hexOf(out.get()), hexOf(r.p)) << "mul " << bits;

            QDRM_BN_Div(out.get(), out2.get(), A.get(), B.get());
            BN_div(q.p, r.p, a.p, b.p, ctx);  // truncating, remainder takes a's sign
            EXPECT_EQ(hexOf(out.get()), hexOf(q.p)) << "div q " << bits;
            EXPECT_EQ(hexOf(out2.get()), hexOf(r.p)) << "div r " << bits;

            // The modular operations work on magnitudes.
            BN_set_negative(a.p, 0);
            BN_set_negative(b.p, 0);
            A->sign = B->sign = 0;
            ASSERT_EQ(QDRM_BN_ModRed(out.get(), A.get(), M.get()), 0);
            BN_nnmod(r.p, a.p, m.p, ctx);
            EXPECT_EQ(hexOf(out.get()), hexOf(r.p)) << "mod " << bits;

            ASSERT_EQ(QDRM_BN_ModMul(out.get(), A.get(), B.get(), M.get()), 0);
            BN_mod_mul(r.p, a.p, b.p, m.p, ctx);
            EXPECT_EQ(hexOf(out.get()), hexOf(r.p)) << "modmul " << bits;

            ASSERT_EQ(QDRM_BN_ModAdd(out.get(), A.get(), B.get(), M.get()), 0);
            BN_mod_add(r.p, a.p, b.p, m.p, ctx);
            EXPECT_EQ(hexOf(out.get()), hexOf(r.p)) << "modadd " << bits;

            ASSERT_EQ(QDRM_BN_ModSub(out.get(), A.get(), B.get(), M.get()), 0);
            BN_mod_sub(r.p, a.p, b.p, m.p, ctx);
            EXPECT_EQ(hexOf(out.get()), hexOf(r.p)) << "modsub " << bits;

            if (round < 6) {
                ASSERT_EQ(QDRM_BN_ModExp2(out.get(), A.get(), B.get(), M.get()), 0);
                BN_mod_exp(r.p, a.p, b.p, m.p, ctx);
                EXPECT_EQ(hexOf(out.get()), hexOf(r.p)) << "modexp2 " << bits;
                if (bits <= 1024) {
                    ASSERT_EQ(QDRM_BN_ModExp(out2.get(), A.get(), B.get(), M.get()), 0);
                    EXPECT_EQ(hexOf(out2.get()), hexOf(r.p)) << "modexp " << bits;
                }
            }

            int rc = QDRM_BN_ModInv(out.get(), A.get(), M.get());
            if (BN_mod_inverse(r.p, a.p, m.p, ctx)) {
                ASSERT_EQ(rc, 0);
                EXPECT_EQ(hexOf(out.get()), hexOf(r.p)) << "modinv " << bits;
            } else {
                EXPECT_EQ(rc, QDRM_ERR_NO_INVERSE);
            }

            int sh = static_cast<int>(rng() % 70);
            ASSERT_EQ(QDRM_BN_SHL(out.get(), A.get(), sh), 0);
            BN_lshift(r.p, a.p, sh);
            EXPECT_EQ(hexOf(out.get()), hexOf(r.p)) << "shl " << bits;
            ASSERT_EQ(QDRM_BN_SHR(out.get(), A.get(), sh), 0);
            BN_rshift(r.p, a.p, sh);
            EXPECT_EQ(hexOf(out.get()), hexOf(r.p)) << "shr " << bits;
        }
    }
    BN_CTX_free(ctx);
}
