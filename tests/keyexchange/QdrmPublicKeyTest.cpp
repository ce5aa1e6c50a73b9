// The container's id table and the public-key algorithms: RSA against OpenSSL,
// Diffie-Hellman and DSA by their relations, P-256 against OpenSSL's group math.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/rsa.h>

#include <functional>

#include "KxTestUtil.h"
#include "keyexchange/qdrm/qdrm_bn.h"
#include "keyexchange/qdrm/qdrm_cipher.h"
#include "keyexchange/qdrm/qdrm_container.h"
#include "keyexchange/qdrm/qdrm_hash.h"
#include "keyexchange/qdrm/qdrm_pk.h"
#include "keyexchange/qdrm/qdrm_rng.h"
#include "keyexchange/qdrm/qdrm_util.h"

namespace {

Bytes bnBytes(const BIGNUM* b, int len = 0) {
    Bytes out(len ? len : BN_num_bytes(b));
    BN_bn2binpad(b, out.data(), static_cast<int>(out.size()));
    return out;
}

struct SslRsaKey {
    EVP_PKEY* pkey = EVP_RSA_gen(1024);
    ~SslRsaKey() { EVP_PKEY_free(pkey); }
    Bytes param(const char* name) const {
        BIGNUM* b = nullptr;
        EVP_PKEY_get_bn_param(pkey, name, &b);
        Bytes out = bnBytes(b);
        BN_free(b);
        return out;
    }
};

// Runs one EVP public-key operation with a padding (and digest) set.
Bytes sslOp(EVP_PKEY* key, int (*init)(EVP_PKEY_CTX*),
            int (*op)(EVP_PKEY_CTX*, unsigned char*, size_t*, const unsigned char*, size_t), const Bytes& in,
            int padding, const EVP_MD* md = nullptr, int saltLen = 0) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    EXPECT_EQ(init(ctx), 1);
    EVP_PKEY_CTX_set_rsa_padding(ctx, padding);
    if (md) {
        EVP_PKEY_CTX_set_signature_md(ctx, md);
    }
    if (saltLen) {
        EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx, saltLen);
    }
    size_t len = 512;
    Bytes out(len);
    int ok = op(ctx, out.data(), &len, in.data(), in.size());
    EVP_PKEY_CTX_free(ctx);
    out.resize(ok == 1 ? len : 0);
    return out;
}

bool sslVerify(EVP_PKEY* key, const Bytes& digest, const Bytes& sig, int padding, int saltLen = 0) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    EVP_PKEY_verify_init(ctx);
    EVP_PKEY_CTX_set_rsa_padding(ctx, padding);
    EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha1());
    if (saltLen) {
        EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx, saltLen);
    }
    int ok = EVP_PKEY_verify(ctx, sig.data(), sig.size(), digest.data(), digest.size());
    EVP_PKEY_CTX_free(ctx);
    return ok == 1;
}

// Our container loaded with an OpenSSL key (CRT values too).
QDRMContainerPtr loadRsa(const SslRsaKey& k, int scheme, bool withCrt) {
    QDRMContainerPtr c(QDRM_ID_RSA1024);
    Bytes n = k.param(OSSL_PKEY_PARAM_RSA_N), e = k.param(OSSL_PKEY_PARAM_RSA_E),
          d = k.param(OSSL_PKEY_PARAM_RSA_D);
    if (!withCrt) {
        EXPECT_EQ(c->RSA_setNED(c.get(), scheme, n.data(), n.size(), e.data(), e.size(), d.data(), d.size()),
                  0);
        return c;
    }
    Bytes p = k.param(OSSL_PKEY_PARAM_RSA_FACTOR1), q = k.param(OSSL_PKEY_PARAM_RSA_FACTOR2),
          dp = k.param(OSSL_PKEY_PARAM_RSA_EXPONENT1), dq = k.param(OSSL_PKEY_PARAM_RSA_EXPONENT2),
          qi = k.param(OSSL_PKEY_PARAM_RSA_COEFFICIENT1);
    EXPECT_EQ(c->RSA_setNEDPQ(c.get(), scheme, n.data(), n.size(), e.data(), e.size(), d.data(), d.size(),
                              p.data(), p.size(), q.data(), q.size(), dp.data(), dp.size(), dq.data(),
                              dq.size(), qi.data(), qi.size()),
              0);
    return c;
}

Bytes ours(const std::function<int(unsigned char*, unsigned int*)>& f, int* rcOut = nullptr) {
    Bytes out(512);
    unsigned int len = 0;
    int rc = f(out.data(), &len);
    if (rcOut) {
        *rcOut = rc;
    }
    out.resize(rc ? 0 : len);
    return out;
}

Bytes padTo(Bytes b, size_t n) {
    b.insert(b.begin(), n - b.size(), 0);
    return b;
}

}  // namespace

TEST(QdrmContainer, IdTableAndHelpers) {
    for (int id : {1010, 1012, 1044, 1052, 1058, 1070, 1073}) {
        EXPECT_EQ(create_CryptoCoreContainer(id), nullptr) << id;
    }
    for (int id :
         {1011, 1021, 1026, 1031, 1037, 1041, 1046, 1048, 1051, 1054, 1056, 1057, 1061, 1062, 1071, 1072}) {
        CryptoCoreContainer* c = create_CryptoCoreContainer(id);
        ASSERT_NE(c, nullptr) << id;
        EXPECT_NE(*c->ctx, nullptr) << id;
        destroy_CryptoCoreContainer(c);  // ASan reports anything left behind
    }
    destroy_CryptoCoreContainer(nullptr);
    unsigned char b[4];
    EXPECT_EQ(ConvertUint32ToUint8(0x0102A0FF, b), 0x0102A0FFu);
    EXPECT_EQ(toHex(b, 4), "0102a0ff");
    unsigned int v = 0;
    EXPECT_EQ(ConvertUint8ToUint32(b, &v), 0x0102A0FFu);
    EXPECT_EQ(v, 0x0102A0FFu);
}

TEST(QdrmRandom, X931Lengths) {
    QDRMContainerPtr c(QDRM_ID_X931);
    unsigned char seed[16] = {1, 2, 3}, out[40], V[16];
    ASSERT_EQ(QDRM_X931_seed(c.get(), seed), 0);
    memcpy(V, seed, 16);
    EXPECT_EQ(QDRM_RNG_X931(V, 0, out), 0);
    EXPECT_EQ(memcmp(V, seed, 16), 0);  // nothing drawn, V unchanged
    memset(out, 0xEE, sizeof(out));
    ASSERT_EQ(QDRM_RNG_X931(V, 136, out), 0);
    EXPECT_EQ(out[17], 0xEE);  // 17 bytes written, not 18
    Bytes a(16), b(16);
    ASSERT_EQ(c->RNG_get(c.get(), 128, a.data()), 0);
    ASSERT_EQ(c->RNG_get(c.get(), 128, b.data()), 0);
    EXPECT_NE(a, b);
    Bytes vBefore(static_cast<unsigned char*>(*c->ctx), static_cast<unsigned char*>(*c->ctx) + 16);
    EXPECT_EQ(QDRM_X931_get(c.get(), 8, nullptr), QDRM_ERR_NULL);
    EXPECT_EQ(Bytes(static_cast<unsigned char*>(*c->ctx), static_cast<unsigned char*>(*c->ctx) + 16),
              vBefore);
}

TEST(QdrmRsa, InteroperatesWithOpenSslForEveryScheme) {
    SslRsaKey key;
    ASSERT_NE(key.pkey, nullptr);
    Bytes msg = bytesOf("attack at dawn");

    // v1.5 encryption: ours encrypts, OpenSSL decrypts; and the reverse, plain and by CRT.
    {
        auto c = loadRsa(key, QDRM_RSAES_PKCS15, true);
        Bytes ct = ours([&](unsigned char* o, unsigned int* l) {
            return c->PKEY_encrypt(c.get(), msg.data(), msg.size(), o, l);
        });
        ASSERT_FALSE(ct.empty());
        EXPECT_EQ(sslOp(key.pkey, EVP_PKEY_decrypt_init, EVP_PKEY_decrypt, padTo(ct, 128), RSA_PKCS1_PADDING),
                  msg);
        Bytes sslCt = sslOp(key.pkey, EVP_PKEY_encrypt_init, EVP_PKEY_encrypt, msg, RSA_PKCS1_PADDING);
        EXPECT_EQ(ours([&](unsigned char* o, unsigned int* l) {
                      return c->PKEY_decrypt(c.get(), sslCt.data(), sslCt.size(), o, l);
                  }),
                  msg);
        EXPECT_EQ(ours([&](unsigned char* o, unsigned int* l) {
                      return c->PKEY_decryptByCRT(c.get(), sslCt.data(), sslCt.size(), o, l);
                  }),
                  msg);
    }
    // OAEP with SHA-1.
    {
        auto c = loadRsa(key, QDRM_RSAES_OAEP, true);
        Bytes ct = ours([&](unsigned char* o, unsigned int* l) {
            return c->PKEY_encrypt(c.get(), msg.data(), msg.size(), o, l);
        });
        EXPECT_EQ(
            sslOp(key.pkey, EVP_PKEY_decrypt_init, EVP_PKEY_decrypt, padTo(ct, 128), RSA_PKCS1_OAEP_PADDING),
            msg);
        Bytes sslCt = sslOp(key.pkey, EVP_PKEY_encrypt_init, EVP_PKEY_encrypt, msg, RSA_PKCS1_OAEP_PADDING);
        EXPECT_EQ(ours([&](unsigned char* o, unsigned int* l) {
                      return c->PKEY_decryptByCRT(c.get(), sslCt.data(), sslCt.size(), o, l);
                  }),
                  msg);
    }
    Bytes digest(20);
    QDRM_Digest(QDRM_ID_SHA1, msg.data(), msg.size(), digest.data());
    // v1.5 signatures: deterministic, verified both ways.
    {
        auto c = loadRsa(key, QDRM_RSASSA_PKCS15 | (QDRM_ID_SHA1 << 16), false);
        auto sign = [&] {
            return ours([&](unsigned char* o, unsigned int* l) {
                return c->PKEY_sign(c.get(), digest.data(), 20, o, l);
            });
        };
        Bytes s1 = sign(), s2 = sign();
        EXPECT_EQ(s1, s2);
        EXPECT_TRUE(sslVerify(key.pkey, digest, padTo(s1, 128), RSA_PKCS1_PADDING));
        Bytes sslSig =
            sslOp(key.pkey, EVP_PKEY_sign_init, EVP_PKEY_sign, digest, RSA_PKCS1_PADDING, EVP_sha1());
        int verdict = 1;
        ASSERT_EQ(c->PKEY_verify(c.get(), digest.data(), 20, sslSig.data(), sslSig.size(), &verdict), 0);
        EXPECT_EQ(verdict, 0);
        Bytes other = digest;
        other[0] ^= 1;
        ASSERT_EQ(c->PKEY_verify(c.get(), other.data(), 20, sslSig.data(), sslSig.size(), &verdict), 0);
        EXPECT_EQ(verdict, QDRM_ERR_INVALID_SIGNATURE);
    }
    // Probabilistic signatures with a 20-byte salt.
    {
        auto c = loadRsa(key, QDRM_RSASSA_PSS | (QDRM_ID_SHA1 << 16), false);
        auto sign = [&] {
            return ours([&](unsigned char* o, unsigned int* l) {
                return c->PKEY_sign(c.get(), digest.data(), 20, o, l);
            });
        };
        Bytes s1 = sign(), s2 = sign();
        EXPECT_NE(s1, s2);
        EXPECT_TRUE(sslVerify(key.pkey, digest, padTo(s1, 128), RSA_PKCS1_PSS_PADDING, 20));
        EXPECT_TRUE(sslVerify(key.pkey, digest, padTo(s2, 128), RSA_PKCS1_PSS_PADDING, 20));
        Bytes sslSig =
            sslOp(key.pkey, EVP_PKEY_sign_init, EVP_PKEY_sign, digest, RSA_PKCS1_PSS_PADDING, EVP_sha1(), 20);
        int verdict = 1;
        ASSERT_EQ(c->PKEY_verify(c.get(), digest.data(), 20, sslSig.data(), sslSig.size(), &verdict), 0);
        EXPECT_EQ(verdict, 0);
        Bytes other = digest;
        other[5] ^= 0x40;
        ASSERT_EQ(c->PKEY_verify(c.get(), other.data(), 20, sslSig.data(), sslSig.size(), &verdict), 0);
        EXPECT_EQ(verdict, QDRM_ERR_INVALID_SIGNATURE);
    }
}

TEST(QdrmRsa, LimitsAndErrors) {
    SslRsaKey key;
    auto c = loadRsa(key, QDRM_RSAES_PKCS15, false);
    Bytes m117(117, 0x42), m116(116, 0x42);
    int rc = 0;
    ours([&](unsigned char* o, unsigned int* l) { return c->PKEY_encrypt(c.get(), m117.data(), 117, o, l); },
         &rc);
    EXPECT_EQ(rc, QDRM_ERR_MSG_TOO_LONG);
    Bytes ct = ours(
        [&](unsigned char* o, unsigned int* l) { return c->PKEY_encrypt(c.get(), m116.data(), 116, o, l); },
        &rc);
    EXPECT_EQ(rc, 0);
    ours([&](unsigned char* o,
             unsigned int* l) { return c->PKEY_decryptByCRT(c.get(), ct.data(), ct.size(), o, l); },
         &rc);
    EXPECT_EQ(rc, QDRM_ERR_INVALID);  // no CRT values loaded
    Bytes big(129, 1);
    ours([&](unsigned char* o, unsigned int* l) { return c->PKEY_decrypt(c.get(), big.data(), 129, o, l); },
         &rc);
    EXPECT_EQ(rc, QDRM_ERR_MSG_TOO_LONG);
    Bytes allOnes(128, 0xFF);  // not below the modulus
    ours([&](unsigned char* o,
             unsigned int* l) { return c->PKEY_decrypt(c.get(), allOnes.data(), 128, o, l); },
         &rc);
    EXPECT_EQ(rc, QDRM_ERR_INVALID);
    EXPECT_EQ(c->PKEY_encrypt(nullptr, m116.data(), 116, big.data(), nullptr), QDRM_ERR_NULL);

    // Raw RSA: a message with leading zero bytes comes back without them.
    auto raw = loadRsa(key, QDRM_RSA_RAW, false);
    Bytes zeros = {0, 0, 7, 8, 9};
    Bytes rct = ours([&](unsigned char* o, unsigned int* l) {
        return raw->PKEY_encrypt(raw.get(), zeros.data(), 5, o, l);
    });
    EXPECT_EQ(toHex(ours([&](unsigned char* o, unsigned int* l) {
                  return raw->PKEY_decrypt(raw.get(), rct.data(), rct.size(), o, l);
              })),
              "070809");
}

TEST(QdrmRsa, OwnKeyGenerationRoundTrips) {
    for (int id : {QDRM_ID_RSA512, QDRM_ID_RSA1024}) {
        QDRMContainerPtr c(id);
        unsigned int k = id == QDRM_ID_RSA512 ? 64 : 128;
        Bytes n(k), e(k), d(k);
        unsigned int nl = 0, el = 0, dl = 0;
        ASSERT_EQ(c->RSA_GenerateKey(c.get(), QDRM_RSAES_OAEP, n.data(), &nl, e.data(), &el, d.data(), &dl),
                  0);
        EXPECT_EQ(nl, k);
        Bytes msg = bytesOf("key generation");
        for (int scheme : {QDRM_RSAES_PKCS15, QDRM_RSAES_OAEP, QDRM_RSA_RAW}) {
            QDRMContainerPtr u(id);
            ASSERT_EQ(u->RSA_setNED(u.get(), scheme, n.data(), k, e.data(), k, d.data(), k), 0);
            Bytes ct = ours([&](unsigned char* o, unsigned int* l) {
                return u->PKEY_encrypt(u.get(), msg.data(), msg.size(), o, l);
            });
            EXPECT_EQ(ours([&](unsigned char* o, unsigned int* l) {
                          return u->PKEY_decrypt(u.get(), ct.data(), ct.size(), o, l);
                      }),
                      msg)
                << id << " " << scheme;
        }
    }
    QDRMContainerPtr c(QDRM_ID_RSA512);
    Bytes even = {0x01, 0x00}, n(64), d(64);
    EXPECT_EQ(
        c->RSA_GenerateND(c.get(), QDRM_RSAES_PKCS15, even.data(), 2, n.data(), nullptr, d.data(), nullptr),
        QDRM_ERR_INVALID);
    Bytes f4 = {0x01, 0x00, 0x01};
    EXPECT_EQ(
        c->RSA_GenerateND(c.get(), QDRM_RSAES_PKCS15, f4.data(), 3, n.data(), nullptr, d.data(), nullptr), 0);
}

TEST(QdrmDh, SharedSecretAndPeerValueChecks) {
    QDRMContainerPtr a(QDRM_ID_DH), b(QDRM_ID_DH);
    Bytes p(64), g(64);
    ASSERT_EQ(a->DH_GenerateParam(a.get(), p.data(), 64, g.data()), 0);
    EXPECT_TRUE(p[0] & 0x80);
    EXPECT_TRUE(p[63] & 1);
    EXPECT_EQ(toHex(g), std::string(126, '0') + "05");
    BIGNUM* bp = BN_bin2bn(p.data(), 64, nullptr);
    BN_CTX* bctx = BN_CTX_new();
    EXPECT_EQ(BN_check_prime(bp, bctx, nullptr), 1);
    BN_CTX_free(bctx);
    ASSERT_EQ(b->DH_SetParam(b.get(), p.data(), 64, g.data(), 64), 0);
    Bytes xa(64), ya(64), xb(64), yb(64), ka(64), kb(64);
    ASSERT_EQ(a->DH_GeneratePrivate(a.get(), xa.data(), ya.data()), 0);
    ASSERT_EQ(b->DH_GeneratePrivate(b.get(), xb.data(), yb.data()), 0);
    ASSERT_EQ(a->DH_GetSharedSecret(a.get(), xa.data(), yb.data(), ka.data()), 0);
    ASSERT_EQ(b->DH_GetSharedSecret(b.get(), xb.data(), ya.data(), kb.data()), 0);
    EXPECT_EQ(ka, kb);
    Bytes one(64, 0);
    one[63] = 1;
    EXPECT_EQ(a->DH_GetSharedSecret(a.get(), xa.data(), one.data(), ka.data()), QDRM_ERR_INVALID);
    BN_sub_word(bp, 1);
    Bytes pm1 = bnBytes(bp, 64);
    EXPECT_EQ(a->DH_GetSharedSecret(a.get(), xa.data(), pm1.data(), ka.data()), QDRM_ERR_INVALID);
    BN_free(bp);
}

TEST(QdrmDsa, ParametersKeysAndSignatures) {
    QDRMContainerPtr c(QDRM_ID_DSA);
    Bytes p(256), q(20), g(256);
    unsigned int pl = 0, ql = 0, gl = 0;
    EXPECT_EQ(c->DSA_GenerateParam(c.get(), 9, p.data(), &pl, q.data(), &ql, g.data(), &gl),
              QDRM_ERR_INVALID);
    ASSERT_EQ(c->DSA_GenerateParam(c.get(), 0, p.data(), &pl, q.data(), &ql, g.data(), &gl), 0);
    ASSERT_EQ(pl, 64u);
    ASSERT_EQ(ql, 20u);
    BIGNUM *bp = BN_bin2bn(p.data(), pl, nullptr), *bq = BN_bin2bn(q.data(), ql, nullptr),
           *bg = BN_bin2bn(g.data(), gl, nullptr), *r = BN_new();
    BN_CTX* ctx = BN_CTX_new();
    EXPECT_EQ(BN_num_bits(bp), 512);
    EXPECT_EQ(BN_num_bits(bq), 160);
    EXPECT_EQ(BN_check_prime(bq, ctx, nullptr), 1);
    EXPECT_EQ(BN_check_prime(bp, ctx, nullptr), 1);
    BN_sub_word(bp, 1);
    BN_mod(r, bp, bq, ctx);
    EXPECT_TRUE(BN_is_zero(r));  // q divides p - 1
    BN_add_word(bp, 1);
    BN_mod_exp(r, bg, bq, bp, ctx);
    EXPECT_TRUE(BN_is_one(r));  // g has order q
    BN_free(bp), BN_free(bq), BN_free(bg), BN_free(r);
    BN_CTX_free(ctx);

    Bytes y(256), x(64);
    unsigned int yl = 0, xl = 0;
    ASSERT_EQ(c->DSA_GenerateKeyPair(c.get(), y.data(), &yl, x.data(), &xl), 0);
    Bytes digest(20, 0x33), sig(40);
    unsigned int sl = 0;
    ASSERT_EQ(c->PKEY_sign(c.get(), digest.data(), 20, sig.data(), &sl), 0);
    EXPECT_EQ(sl, 40u);
    QDRMContainerPtr v(QDRM_ID_DSA);
    ASSERT_EQ(v->DSA_SetParam(v.get(), p.data(), pl, q.data(), ql, g.data(), gl), 0);
    ASSERT_EQ(v->DSA_SetKeyPair(v.get(), y.data(), yl, nullptr, 0), 0);
    int verdict = 1;
    ASSERT_EQ(v->PKEY_verify(v.get(), digest.data(), 20, sig.data(), 40, &verdict), 0);
    EXPECT_EQ(verdict, 0);
    digest[0] ^= 1;
    ASSERT_EQ(v->PKEY_verify(v.get(), digest.data(), 20, sig.data(), 40, &verdict), 0);
    EXPECT_EQ(verdict, QDRM_ERR_INVALID_SIGNATURE);
    EXPECT_EQ(v->PKEY_verify(v.get(), digest.data(), 20, sig.data(), 39, &verdict), QDRM_ERR_INVALID);
    Bytes zeroR = sig;
    std::fill(zeroR.begin(), zeroR.begin() + 20, 0);
    EXPECT_EQ(v->PKEY_verify(v.get(), digest.data(), 20, zeroR.data(), 40, &verdict), QDRM_ERR_GENERAL);
}

namespace {

// P-256 loaded into our container, with OpenSSL's group beside it.
struct P256 {
    EC_GROUP* group = EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1);
    BN_CTX* ctx = BN_CTX_new();
    QDRMContainerPtr c;
    Bytes p, a, b, gx, gy, n;

    explicit P256(int id) : c(id) {
        BIGNUM *bp = BN_new(), *ba = BN_new(), *bb = BN_new(), *x = BN_new(), *y = BN_new();
        EC_GROUP_get_curve(group, bp, ba, bb, ctx);
        EC_POINT_get_affine_coordinates(group, EC_GROUP_get0_generator(group), x, y, ctx);
        p = bnBytes(bp, 32), a = bnBytes(ba, 32), b = bnBytes(bb, 32), gx = bnBytes(x, 32),
        gy = bnBytes(y, 32);
        n = bnBytes(EC_GROUP_get0_order(group), 32);
        BN_free(bp), BN_free(ba), BN_free(bb), BN_free(x), BN_free(y);
        EXPECT_EQ(c->EC_setCurve(c.get(), 256, p.data(), 32, a.data(), 32, b.data(), 32, gx.data(), 32,
                                 gy.data(), 32, n.data(), 32),
                  0);
    }
    ~P256() {
        EC_GROUP_free(group);
        BN_CTX_free(ctx);
    }
    QDRM_EC_CURVE* curve() const { return static_cast<QDRM_EC_CURVE*>(*c->ctx); }

    // OpenSSL's k1*G + k2*P (P given as x||y, or null), as x||y.
    Bytes sslMul(const Bytes& k1, const Bytes* pt = nullptr, const Bytes* k2 = nullptr) {
        EC_POINT* r = EC_POINT_new(group);
        EC_POINT* q = nullptr;
        BIGNUM* s1 = k1.empty() ? nullptr : BN_bin2bn(k1.data(), k1.size(), nullptr);
        BIGNUM* s2 = k2 ? BN_bin2bn(k2->data(), k2->size(), nullptr) : nullptr;
        if (pt) {
            q = EC_POINT_new(group);
            BIGNUM* x = BN_bin2bn(pt->data(), 32, nullptr);
            BIGNUM* y = BN_bin2bn(pt->data() + 32, 32, nullptr);
            EC_POINT_set_affine_coordinates(group, q, x, y, ctx);
            BN_free(x), BN_free(y);
        }
        EC_POINT_mul(group, r, s1, q, s2, ctx);
        BIGNUM *x = BN_new(), *y = BN_new();
        EC_POINT_get_affine_coordinates(group, r, x, y, ctx);
        Bytes out = bnBytes(x, 32), yb = bnBytes(y, 32);
        out.insert(out.end(), yb.begin(), yb.end());
        BN_free(x), BN_free(y), BN_free(s1), BN_free(s2);
        EC_POINT_free(r), EC_POINT_free(q);
        return out;
    }
};

Bytes pointBytes(const QDRM_EC_POINT* pt) {
    Bytes out(64);
    QDRM_I2OSP(pt->x, 32, out.data());
    QDRM_I2OSP(pt->y, 32, out.data() + 32);
    return out;
}

}  // namespace

TEST(QdrmEcc, ScalarMultiplicationMatchesOpenSsl) {
    P256 c(QDRM_ID_ECDH);
    std::mt19937 rng(256);
    QDRM_EC_POINT* R = QDRM_ECC_Init();
    QDRM_BN* k = QDRM_BN_Init(20);
    for (int i = 0; i < 8; ++i) {
        Bytes kb = randomBytes(rng, 32);
        if (i == 0) {
            kb = Bytes(32, 0);
            kb[31] = 1;  // 1·G
        }
        QDRM_OS2BN(kb.data(), 32, k);
        ASSERT_EQ(QDRM_CTX_EC_kP(c.curve(), R, &c.curve()->G, k), 0);
        EXPECT_EQ(toHex(pointBytes(R)), toHex(c.sslMul(kb))) << i;
    }
    Bytes zero(32, 0);
    QDRM_OS2BN(zero.data(), 32, k);
    EXPECT_EQ(QDRM_CTX_EC_kP(c.curve(), R, &c.curve()->G, k), QDRM_ERR_INFINITY);
    QDRM_OS2BN(c.n.data(), 32, k);
    EXPECT_EQ(QDRM_CTX_EC_kP(c.curve(), R, &c.curve()->G, k), QDRM_ERR_INFINITY);

    // k1·G + k2·P against OpenSSL's two-scalar multiplication.
    Bytes k1 = randomBytes(rng, 32), k2 = randomBytes(rng, 32), pk = randomBytes(rng, 32);
    Bytes P = c.sslMul(pk);
    QDRM_EC_POINT* Pp = QDRM_ECC_Init();
    QDRM_OS2BN(P.data(), 32, Pp->x);
    QDRM_OS2BN(P.data() + 32, 32, Pp->y);
    QDRM_BN* kk2 = QDRM_BN_Init(20);
    QDRM_OS2BN(k1.data(), 32, k);
    QDRM_OS2BN(k2.data(), 32, kk2);
    ASSERT_EQ(QDRM_CTX_EC_2kP(c.curve(), R, k, &c.curve()->G, kk2, Pp), 0);
    EXPECT_EQ(toHex(pointBytes(R)), toHex(c.sslMul(k1, &P, &k2)));
    free(kk2);
    free(Pp);
    free(k);
    free(R);
}

TEST(QdrmEcc, ChainsReplayToTheirScalar) {
    P256 c(QDRM_ID_ECDSA);
    std::vector<Bytes> scalars = {{1}, {15}, {16}, {17}, {31}, {0xFF, 0xFF}};
    Bytes two255(32, 0);
    two255[0] = 0x80;
    scalars.push_back(two255);
    Bytes nm1 = c.n;
    nm1[31] -= 1;
    scalars.push_back(nm1);
    BN_CTX* ctx = BN_CTX_new();
    for (const auto& s : scalars) {
        QDRM_BN* k = QDRM_BN_Init(20);
        QDRM_OS2BN(s.data(), s.size(), k);
        int count = 0, dbl = 0;
        ASSERT_EQ(QDRM_CTX_EC_Chain(nullptr, &count, &dbl, k, 4), 0);
        std::vector<int> digits(count);
        ASSERT_EQ(QDRM_CTX_EC_Chain(digits.data(), &count, &dbl, k, 4), 0);
        BIGNUM* acc = BN_new();
        BN_zero(acc);
        for (int d : digits) {
            if (d == 0) {
                BN_lshift1(acc, acc);
            } else {
                EXPECT_TRUE(d % 2 != 0 && d <= 15 && d >= -15) << d;
                if (d > 0) {
                    BN_add_word(acc, d);
                } else {
                    BN_sub_word(acc, -d);
                }
            }
        }
        EXPECT_EQ(toHex(bnBytes(acc)), toHex(Bytes(s.begin() + (s.size() > 1 && s[0] == 0), s.end())))
            << toHex(s);
        BN_free(acc);
        free(k);
    }
    BN_CTX_free(ctx);
}

TEST(QdrmEcc, EcdhAndEcdsa) {
    P256 a(QDRM_ID_ECDH), b(QDRM_ID_ECDH);
    auto* ac = a.c.get();
    auto* bc = b.c.get();
    Bytes da(32), pa(64), db(32), pb(64), ka(32), kb(32);
    ASSERT_EQ(ac->ECDH_Make1stPhaseKey(ac, da.data(), pa.data()), 0);
    ASSERT_EQ(bc->ECDH_Make1stPhaseKey(bc, db.data(), pb.data()), 0);
    ASSERT_EQ(ac->ECDH_MakeKey(ac, da.data(), pb.data(), ka.data()), 0);
    ASSERT_EQ(bc->ECDH_MakeKey(bc, db.data(), pa.data(), kb.data()), 0);
    EXPECT_EQ(ka, kb);
    EXPECT_EQ(toHex(ka), toHex(a.sslMul({}, &pb, &da).data(), 32));
    Bytes offCurve = pb;
    offCurve[63] ^= 1;
    EXPECT_EQ(ac->ECDH_MakeKey(ac, da.data(), offCurve.data(), ka.data()), QDRM_ERR_INVALID);

    P256 s(QDRM_ID_ECDSA);
    Bytes d(32), qx(32), qy(32);
    ASSERT_EQ(s.c->EC_genKeypair(s.c.get(), d.data(), nullptr, qx.data(), nullptr, qy.data(), nullptr), 0);
    Bytes digest(32);
    QDRM_Digest(QDRM_ID_SHA256, reinterpret_cast<const unsigned char*>("msg"), 3, digest.data());
    Bytes sig(64);
    unsigned int sl = 0;
    ASSERT_EQ(s.c->PKEY_sign(s.c.get(), digest.data(), 32, sig.data(), &sl), 0);
    EXPECT_EQ(sl, 64u);
    // Check the signature with OpenSSL's arithmetic: x(u1·G + u2·Q) mod n == r.
    {
        BN_CTX* ctx = BN_CTX_new();
        BIGNUM *r = BN_bin2bn(sig.data(), 32, nullptr), *sv = BN_bin2bn(sig.data() + 32, 32, nullptr),
               *e = BN_bin2bn(digest.data(), 32, nullptr), *w = BN_new(), *u1 = BN_new(), *u2 = BN_new();
        const BIGNUM* n = EC_GROUP_get0_order(s.group);
        BN_mod_inverse(w, sv, n, ctx);
        BN_mod_mul(u1, e, w, n, ctx);
        BN_mod_mul(u2, r, w, n, ctx);
        Bytes Q = qx;
        Q.insert(Q.end(), qy.begin(), qy.end());
        Bytes u1b = bnBytes(u1, 32), u2b = bnBytes(u2, 32);
        Bytes X = s.sslMul(u1b, &Q, &u2b);
        BIGNUM* xv = BN_bin2bn(X.data(), 32, nullptr);
        BN_nnmod(xv, xv, n, ctx);
        EXPECT_EQ(BN_cmp(xv, r), 0);
        BN_free(r), BN_free(sv), BN_free(e), BN_free(w), BN_free(u1), BN_free(u2), BN_free(xv);
        BN_CTX_free(ctx);
    }
    P256 v(QDRM_ID_ECDSA);
    ASSERT_EQ(v.c->EC_setKeypair(v.c.get(), nullptr, 0, qx.data(), 32, qy.data(), 32), 0);
    int verdict = 1;
    EXPECT_EQ(v.c->PKEY_verify(v.c.get(), digest.data(), 32, sig.data(), 64, &verdict), 0);
    EXPECT_EQ(verdict, 0);
    digest[3] ^= 1;
    EXPECT_EQ(v.c->PKEY_verify(v.c.get(), digest.data(), 32, sig.data(), 64, &verdict),
              QDRM_ERR_INVALID_SIGNATURE);
    EXPECT_EQ(verdict, QDRM_ERR_INVALID_SIGNATURE);
    EXPECT_EQ(v.c->PKEY_verify(v.c.get(), digest.data(), 32, sig.data(), 63, &verdict), QDRM_ERR_INVALID);
}

// Result codes for missing and wrong-sized arguments across the primitives.
TEST(QdrmResultCodes, NullAndWrongSizeArguments) {
    QDRMContainerPtr aes(QDRM_ID_AES128), des(QDRM_ID_DES), tdes(QDRM_ID_TDES), rc4(QDRM_ID_RC4),
        snow(QDRM_ID_SNOW2), hmac(QDRM_ID_HMAC_SHA1), cmac(QDRM_ID_CMAC), sha(QDRM_ID_SHA1),
        rng(QDRM_ID_X931), rsa(QDRM_ID_RSA512), dsa(QDRM_ID_DSA), ec(QDRM_ID_ECDSA), dh(QDRM_ID_DH);
    unsigned char buf[64] = {}, key[32] = {};
    unsigned int n = 0;
    int verdict = 0;
    struct Case {
        const char* what;
        int got;
        int expected;
    } cases[] = {
        {"AES init null key", QDRM_AES_init(aes.get(), QDRM_ECB_ENC, 0, nullptr, 16, nullptr), QDRM_ERR_NULL},
        {"AES init 24-byte key on 1041", QDRM_AES_init(aes.get(), QDRM_ECB_ENC, 0, key, 24, nullptr),
         QDRM_ERR_INVALID},
        {"AES process null container", QDRM_AES_process(nullptr, buf, 16, buf, &n), QDRM_ERR_NULL},
        {"DES init 16-byte key", QDRM_DES_init(des.get(), QDRM_ECB_ENC, 0, key, 16, nullptr),
         QDRM_ERR_INVALID},
        {"TDES init 8-byte key", QDRM_TDES_init(tdes.get(), QDRM_ECB_ENC, 0, key, 8, nullptr),
         QDRM_ERR_INVALID},
        {"TDES init null key", QDRM_TDES_init(tdes.get(), QDRM_ECB_ENC, 0, nullptr, 16, nullptr),
         QDRM_ERR_NULL},
        {"RC4 init 33-byte key", QDRM_RC4_init(rc4.get(), 0, 0, buf, 33), QDRM_ERR_INVALID},
        {"RC4 process null buffers", QDRM_RC4_process(rc4.get(), nullptr, 4, buf, &n), QDRM_ERR_NULL},
        {"SNOW init 24-byte key", QDRM_SNOW2_init(snow.get(), 0, 0, key, 24, buf), QDRM_ERR_INVALID},
        {"round keys of 1045", QDRM_getEncRoundKey(QDRM_ID_RC4, key, reinterpret_cast<uint32_t*>(buf)),
         QDRM_ERR_INVALID},
        {"round keys null key",
         QDRM_getDecRoundKey(QDRM_ID_AES128, nullptr, reinterpret_cast<uint32_t*>(buf)), QDRM_ERR_NULL},
        {"HMAC getMAC null output", QDRM_HMAC_getMAC(hmac.get(), key, 4, buf, 4, nullptr, &n), QDRM_ERR_NULL},
        {"HMAC init on a CMAC container", QDRM_HMAC_init(cmac.get(), key, 16), QDRM_ERR_INVALID},
        {"CMAC init 24-byte key", QDRM_CMAC_init(cmac.get(), key, 24), QDRM_ERR_INVALID},
        {"SHA-1 final null output", QDRM_SHA1_final(sha.get(), nullptr), QDRM_ERR_NULL},
        {"X9.31 seed null", QDRM_X931_seed(rng.get(), nullptr), QDRM_ERR_NULL},
        {"RSA setNED null modulus", QDRM_RSA_setNED(rsa.get(), QDRM_RSA_RAW, nullptr, 0, key, 1, key, 1),
         QDRM_ERR_NULL},
        {"RSA sign digest longer than the key", QDRM_RSA_sign(rsa.get(), buf, 65, buf, &n),
         QDRM_ERR_MSG_TOO_LONG},
        {"RSA encrypt unknown scheme",
         (QDRM_RSA_setNED(rsa.get(), 1999, key, 1, key, 1, key, 1),
          QDRM_RSA_encrypt(rsa.get(), buf, 4, buf, &n)),
         QDRM_ERR_INVALID},
        {"MGF1 unknown digest", QDRM_MGF1(1026, buf, key, 4, 8), QDRM_ERR_INVALID},
        {"DSA parameters j = 9", QDRM_DSA_GenParam(dsa.get(), 9, buf, &n, buf, &n, buf, &n),
         QDRM_ERR_INVALID},
        {"DSA verify 39-byte signature", QDRM_DSA_verify(dsa.get(), buf, 20, buf, 39, &verdict),
         QDRM_ERR_INVALID},
        {"EC curve null prime",
         QDRM_ECC_Set_CTX(ec.get(), 256, nullptr, 32, key, 32, key, 32, key, 32, key, 32, key, 32),
         QDRM_ERR_NULL},
        {"ECDSA sign null digest", QDRM_ECDSA_sign(ec.get(), nullptr, 32, buf, &n), QDRM_ERR_NULL},
        {"DH private without parameters", QDRM_GenerateDHPrivate(dh.get(), buf, buf), QDRM_ERR_NULL},
        {"BN2OS null", QDRM_BN2OS(nullptr, 4, buf), QDRM_ERR_NULL},
        {"OS2BN null", QDRM_OS2BN(buf, 4, nullptr), QDRM_ERR_INVALID},
        {"MONT set null", QDRM_MONT_Set(nullptr, nullptr), QDRM_ERR_NULL},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.got, c.expected) << c.what;
    }
}
