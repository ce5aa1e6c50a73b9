// AES (FIPS 197) in the table-driven form: round tables derived from the S-box at
// compile time, key expansion for 128/192/256-bit keys and one-block functions.
#include <array>
#include <cstring>

#include "keyexchange/qdrm/qdrm_aes_field.h"
#include "keyexchange/qdrm/qdrm_cipher.h"

namespace {

using qdrm_aes_field::kSbox;
using qdrm_aes_field::xtime;

constexpr uint8_t gmul(uint8_t a, uint8_t b) {
    uint8_t r = 0;
    while (b) {
        if (b & 1) {
            r ^= a;
        }
        a = xtime(a);
        b >>= 1;
    }
    return r;
}

constexpr std::array<uint8_t, 256> makeInvSbox() {
    std::array<uint8_t, 256> s{};
    for (int x = 0; x < 256; ++x) {
        s[kSbox[x]] = static_cast<uint8_t>(x);
    }
    return s;
}

constexpr std::array<uint8_t, 256> kInvSbox = makeInvSbox();

constexpr uint32_t ror(uint32_t w, int n) {
    return (w >> n) | (w << (32 - n));
}

constexpr uint32_t word(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return (static_cast<uint32_t>(a) << 24) | (static_cast<uint32_t>(b) << 16) |
           (static_cast<uint32_t>(c) << 8) | d;
}

template <int Rot, bool Dec>
constexpr std::array<uint32_t, 256> makeT() {
    std::array<uint32_t, 256> t{};
    for (int x = 0; x < 256; ++x) {
        uint32_t w;
        if (!Dec) {
            uint8_t s = kSbox[x];
            w = word(gmul(s, 2), s, s, gmul(s, 3));
        } else {
            uint8_t s = kInvSbox[x];
            w = word(gmul(s, 14), gmul(s, 9), gmul(s, 13), gmul(s, 11));
        }
        t[x] = Rot ? ror(w, Rot) : w;
    }
    return t;
}

template <bool Dec>
constexpr std::array<uint32_t, 256> makeT4() {
    std::array<uint32_t, 256> t{};
    for (int x = 0; x < 256; ++x) {
        t[x] = (Dec ? kInvSbox[x] : kSbox[x]) * 0x01010101u;
    }
    return t;
}

constexpr auto Te0a = makeT<0, false>();
constexpr auto Te1a = makeT<8, false>();
constexpr auto Te2a = makeT<16, false>();
constexpr auto Te3a = makeT<24, false>();
constexpr auto Te4a = makeT4<false>();
constexpr auto Td0a = makeT<0, true>();
constexpr auto Td1a = makeT<8, true>();
constexpr auto Td2a = makeT<16, true>();
constexpr auto Td3a = makeT<24, true>();
constexpr auto Td4a = makeT4<true>();

inline uint32_t load32(const unsigned char* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

inline void store32(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

}  // namespace

const uint32_t QDRM_rcon[10] = {0x01000000, 0x02000000, 0x04000000, 0x08000000, 0x10000000,
                                0x20000000, 0x40000000, 0x80000000, 0x1B000000, 0x36000000};

const uint32_t* const QDRM_Te0 = Te0a.data();
const uint32_t* const QDRM_Te1 = Te1a.data();
const uint32_t* const QDRM_Te2 = Te2a.data();
const uint32_t* const QDRM_Te3 = Te3a.data();
const uint32_t* const QDRM_Te4 = Te4a.data();
const uint32_t* const QDRM_Td0 = Td0a.data();
const uint32_t* const QDRM_Td1 = Td1a.data();
const uint32_t* const QDRM_Td2 = Td2a.data();
const uint32_t* const QDRM_Td3 = Td3a.data();
const uint32_t* const QDRM_Td4 = Td4a.data();

int QDRM_rijndaelKeySetupEnc(uint32_t* rk, const unsigned char* key, int keybits) {
    int nk = keybits / 32;
    int Nr = nk + 6;
    if (keybits != 128 && keybits != 192 && keybits != 256) {
        return 0;
    }
    for (int i = 0; i < nk; ++i) {
        rk[i] = load32(key + 4 * i);
    }
    for (int i = nk; i < 4 * (Nr + 1); ++i) {
        uint32_t t = rk[i - 1];
        if (i % nk == 0) {
            t = (Te4a[(t >> 16) & 0xff] & 0xff000000) ^ (Te4a[(t >> 8) & 0xff] & 0x00ff0000) ^
                (Te4a[t & 0xff] & 0x0000ff00) ^ (Te4a[t >> 24] & 0x000000ff) ^ QDRM_rcon[i / nk - 1];
        } else if (nk > 6 && i % nk == 4) {
            t = (Te4a[t >> 24] & 0xff000000) ^ (Te4a[(t >> 16) & 0xff] & 0x00ff0000) ^
                (Te4a[(t >> 8) & 0xff] & 0x0000ff00) ^ (Te4a[t & 0xff] & 0x000000ff);
        }
        rk[i] = rk[i - nk] ^ t;
    }
    return Nr;
}

int QDRM_rijndaelKeySetupDec(uint32_t* rk, const unsigned char* key, int keybits) {
    int Nr = QDRM_rijndaelKeySetupEnc(rk, key, keybits);
    if (!Nr) {
        return 0;
    }
    // Reverse the order of the round keys.
    for (int i = 0, j = 4 * Nr; i < j; i += 4, j -= 4) {
        for (int k = 0; k < 4; ++k) {
            uint32_t t = rk[i + k];
            rk[i + k] = rk[j + k];
            rk[j + k] = t;
        }
    }
    // Inverse MixColumns on all round keys but the first and the last.
    for (int i = 1; i < Nr; ++i) {
        uint32_t* r = rk + 4 * i;
        for (int k = 0; k < 4; ++k) {
            uint32_t w = r[k];
            r[k] = Td0a[Te4a[w >> 24] & 0xff] ^ Td1a[Te4a[(w >> 16) & 0xff] & 0xff] ^
                   Td2a[Te4a[(w >> 8) & 0xff] & 0xff] ^ Td3a[Te4a[w & 0xff] & 0xff];
        }
    }
    return Nr;
}

void QDRM_rijndaelEncrypt(const uint32_t* rk, int Nr, const unsigned char* in, unsigned char* out) {
    uint32_t s0 = load32(in) ^ rk[0], s1 = load32(in + 4) ^ rk[1], s2 = load32(in + 8) ^ rk[2],
             s3 = load32(in + 12) ^ rk[3];
    uint32_t t0, t1, t2, t3;
    for (int r = 1; r < Nr; ++r) {
        rk += 4;
        t0 = Te0a[s0 >> 24] ^ Te1a[(s1 >> 16) & 0xff] ^ Te2a[(s2 >> 8) & 0xff] ^ Te3a[s3 & 0xff] ^ rk[0];
        t1 = Te0a[s1 >> 24] ^ Te1a[(s2 >> 16) & 0xff] ^ Te2a[(s3 >> 8) & 0xff] ^ Te3a[s0 & 0xff] ^ rk[1];
        t2 = Te0a[s2 >> 24] ^ Te1a[(s3 >> 16) & 0xff] ^ Te2a[(s0 >> 8) & 0xff] ^ Te3a[s1 & 0xff] ^ rk[2];
        t3 = Te0a[s3 >> 24] ^ Te1a[(s0 >> 16) & 0xff] ^ Te2a[(s1 >> 8) & 0xff] ^ Te3a[s2 & 0xff] ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 4;
    auto last = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t k) {
        return (Te4a[a >> 24] & 0xff000000) ^ (Te4a[(b >> 16) & 0xff] & 0x00ff0000) ^
               (Te4a[(c >> 8) & 0xff] & 0x0000ff00) ^ (Te4a[d & 0xff] & 0x000000ff) ^ k;
    };
    store32(out, last(s0, s1, s2, s3, rk[0]));
    store32(out + 4, last(s1, s2, s3, s0, rk[1]));
    store32(out + 8, last(s2, s3, s0, s1, rk[2]));
    store32(out + 12, last(s3, s0, s1, s2, rk[3]));
}

void QDRM_rijndaelDecrypt(const uint32_t* rk, int Nr, const unsigned char* in, unsigned char* out) {
    uint32_t s0 = load32(in) ^ rk[0], s1 = load32(in + 4) ^ rk[1], s2 = load32(in + 8) ^ rk[2],
             s3 = load32(in + 12) ^ rk[3];
    uint32_t t0, t1, t2, t3;
    for (int r = 1; r < Nr; ++r) {
        rk += 4;
        t0 = Td0a[s0 >> 24] ^ Td1a[(s3 >> 16) & 0xff] ^ Td2a[(s2 >> 8) & 0xff] ^ Td3a[s1 & 0xff] ^ rk[0];
        t1 = Td0a[s1 >> 24] ^ Td1a[(s0 >> 16) & 0xff] ^ Td2a[(s3 >> 8) & 0xff] ^ Td3a[s2 & 0xff] ^ rk[1];
        t2 = Td0a[s2 >> 24] ^ Td1a[(s1 >> 16) & 0xff] ^ Td2a[(s0 >> 8) & 0xff] ^ Td3a[s3 & 0xff] ^ rk[2];
        t3 = Td0a[s3 >> 24] ^ Td1a[(s2 >> 16) & 0xff] ^ Td2a[(s1 >> 8) & 0xff] ^ Td3a[s0 & 0xff] ^ rk[3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 4;
    auto last = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t k) {
        return (Td4a[a >> 24] & 0xff000000) ^ (Td4a[(b >> 16) & 0xff] & 0x00ff0000) ^
               (Td4a[(c >> 8) & 0xff] & 0x0000ff00) ^ (Td4a[d & 0xff] & 0x000000ff) ^ k;
    };
    store32(out, last(s0, s3, s2, s1, rk[0]));
    store32(out + 4, last(s1, s0, s3, s2, rk[1]));
    store32(out + 8, last(s2, s1, s0, s3, rk[2]));
    store32(out + 12, last(s3, s2, s1, s0, rk[3]));
}

namespace {
int oneBlock(unsigned char* out, const unsigned char* in, const unsigned char* key, int bits, bool enc) {
    uint32_t rk[60];
    int Nr = enc ? QDRM_rijndaelKeySetupEnc(rk, key, bits) : QDRM_rijndaelKeySetupDec(rk, key, bits);
    if (enc) {
        QDRM_rijndaelEncrypt(rk, Nr, in, out);
    } else {
        QDRM_rijndaelDecrypt(rk, Nr, in, out);
    }
    memset(rk, 0, sizeof(rk));
    return 0;
}
}  // namespace

int QDRM_AES128_Encryption(unsigned char* out, const unsigned char* in, const unsigned char* key) {
    return oneBlock(out, in, key, 128, true);
}
int QDRM_AES128_Decryption(unsigned char* out, const unsigned char* in, const unsigned char* key) {
    return oneBlock(out, in, key, 128, false);
}
int QDRM_AES192_Encryption(unsigned char* out, const unsigned char* in, const unsigned char* key) {
    return oneBlock(out, in, key, 192, true);
}
int QDRM_AES192_Decryption(unsigned char* out, const unsigned char* in, const unsigned char* key) {
    return oneBlock(out, in, key, 192, false);
}
int QDRM_AES256_Encryption(unsigned char* out, const unsigned char* in, const unsigned char* key) {
    return oneBlock(out, in, key, 256, true);
}
int QDRM_AES256_Decryption(unsigned char* out, const unsigned char* in, const unsigned char* key) {
    return oneBlock(out, in, key, 256, false);
}
