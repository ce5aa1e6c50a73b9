// Side-by-side speed of the key-exchange library and OpenSSL: big-number
// exponentiation, AES-128, SHA-1, HMAC-SHA1, a full exchange and record
// protection. Pairs are named "<case>/ours" and "<case>/openssl"; after the run
// the ratio ours/openssl of each pair is printed. Run it once as is and once with
// OPENSSL_ia32cap="~0x1200020200000000:~0x20000128" (no AES-NI, PCLMULQDQ, SSSE3,
// AVX, AVX2, BMI or SHA extensions: OpenSSL's portable paths);
// run_side_by_side.sh does both. TV_CRYPTO_PORTABLE=1 times our portable code.
#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "keyexchange/KeyExchangeLog.h"
#include "keyexchange/SecurityHandler.h"
#include "keyexchange/qdrm/qdrm_bn.h"
#include "keyexchange/qdrm/qdrm_container.h"
#include "keyexchange/qdrm/qdrm_cpu.h"
#include "keyexchange/qdrm/qdrm_hash.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes randomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) {
        x = static_cast<unsigned char>(rng());
    }
    return b;
}

// ---- modular exponentiation

struct ModExpInput {
    Bytes base, exp, mod;
    explicit ModExpInput(int bits)
        : base(randomBytes(bits / 8, 1)), exp(randomBytes(bits / 8, 2)), mod(randomBytes(bits / 8, 3)) {
        mod.front() |= 0x80;
        mod.back() |= 1;
        base.front() &= 0x7F;
    }
};

void ModExpOurs(benchmark::State& state) {
    ModExpInput in(static_cast<int>(state.range(0)));
    uint32_t words = static_cast<uint32_t>(in.mod.size() / 4) + 2;
    QDRM_BN *b = QDRM_BN_Init(words), *e = QDRM_BN_Init(words), *m = QDRM_BN_Init(words),
            *r = QDRM_BN_Init(words);
    QDRM_OS2BN(in.base.data(), in.base.size(), b);
    QDRM_OS2BN(in.exp.data(), in.exp.size(), e);
    QDRM_OS2BN(in.mod.data(), in.mod.size(), m);
    for (auto _ : state) {
        benchmark::DoNotOptimize(QDRM_BN_ModExp2(r, b, e, m));
    }
    free(b), free(e), free(m), free(r);
}

void ModExpOpenSsl(benchmark::State& state) {
    ModExpInput in(static_cast<int>(state.range(0)));
    BIGNUM* b = BN_bin2bn(in.base.data(), in.base.size(), nullptr);
    BIGNUM* e = BN_bin2bn(in.exp.data(), in.exp.size(), nullptr);
    BIGNUM* m = BN_bin2bn(in.mod.data(), in.mod.size(), nullptr);
    BIGNUM* r = BN_new();
    BN_CTX* ctx = BN_CTX_new();
    for (auto _ : state) {
        benchmark::DoNotOptimize(BN_mod_exp(r, b, e, m, ctx));
    }
    BN_free(b), BN_free(e), BN_free(m), BN_free(r);
    BN_CTX_free(ctx);
}

// Both sides in one loop, one exponentiation of each in turn, timed by the thread's own CPU
// clock: on a busy machine the two separate cases above run at different moments and their
// ratio follows the load; here every change of speed falls on both sides alike. The per-side
// times and their ratio are the counters of the case.
double threadCpuMicros() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

void ModExpPaired(benchmark::State& state) {
    ModExpInput in(static_cast<int>(state.range(0)));
    uint32_t words = static_cast<uint32_t>(in.mod.size() / 4) + 2;
    QDRM_BN *b = QDRM_BN_Init(words), *e = QDRM_BN_Init(words), *m = QDRM_BN_Init(words),
            *r = QDRM_BN_Init(words);
    QDRM_OS2BN(in.base.data(), in.base.size(), b);
    QDRM_OS2BN(in.exp.data(), in.exp.size(), e);
    QDRM_OS2BN(in.mod.data(), in.mod.size(), m);
    BIGNUM* sb = BN_bin2bn(in.base.data(), in.base.size(), nullptr);
    BIGNUM* se = BN_bin2bn(in.exp.data(), in.exp.size(), nullptr);
    BIGNUM* sm = BN_bin2bn(in.mod.data(), in.mod.size(), nullptr);
    BIGNUM* sr = BN_new();
    BN_CTX* ctx = BN_CTX_new();
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        const double t0 = threadCpuMicros();
        benchmark::DoNotOptimize(QDRM_BN_ModExp2(r, b, e, m));
        const double t1 = threadCpuMicros();
        benchmark::DoNotOptimize(BN_mod_exp(sr, sb, se, sm, ctx));
        const double t2 = threadCpuMicros();
        ours += t1 - t0;
        theirs += t2 - t1;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_us"] = ours / n;
    state.counters["openssl_us"] = theirs / n;
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
    free(b), free(e), free(m), free(r);
    BN_free(sb), BN_free(se), BN_free(sm), BN_free(sr);
    BN_CTX_free(ctx);
}

// ---- AES-128 (ECB and CBC), SHA-1, HMAC-SHA1

void AesOurs(benchmark::State& state, int mode) {
    Bytes key(16, 7), iv(16, 1), in = randomBytes(state.range(0), 4), out(in.size() + 16);
    QDRMContainerPtr c(QDRM_ID_AES128);
    for (auto _ : state) {
        unsigned int n = 0;
        c->SE_init(c.get(), mode, QDRM_PAD_NONE, key.data(), 16, iv.data());
        c->SE_process(c.get(), in.data(), in.size(), out.data(), &n);
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void AesOpenSsl(benchmark::State& state, const EVP_CIPHER* cipher) {
    Bytes key(16, 7), iv(16, 1), in = randomBytes(state.range(0), 4), out(in.size() + 16);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        int n = 0;
        EVP_EncryptInit_ex(ctx, cipher, nullptr, key.data(), iv.data());
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        EVP_EncryptUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size()));
        benchmark::DoNotOptimize(n);
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void AesEcbOurs(benchmark::State& s) {
    AesOurs(s, QDRM_ECB_ENC);
}
void AesEcbOpenSsl(benchmark::State& s) {
    AesOpenSsl(s, EVP_aes_128_ecb());
}
void AesCbcOurs(benchmark::State& s) {
    AesOurs(s, QDRM_CBC_ENC);
}
void AesCbcOpenSsl(benchmark::State& s) {
    AesOpenSsl(s, EVP_aes_128_cbc());
}

void Sha1Ours(benchmark::State& state) {
    Bytes in = randomBytes(state.range(0), 5);
    unsigned char out[20];
    QDRMContainerPtr c(QDRM_ID_SHA1);
    for (auto _ : state) {
        c->MD_hash(c.get(), in.data(), in.size(), out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void Sha1OpenSsl(benchmark::State& state) {
    Bytes in = randomBytes(state.range(0), 5);
    unsigned char out[20];
    unsigned int n = 0;
    for (auto _ : state) {
        EVP_Digest(in.data(), in.size(), out, &n, EVP_sha1(), nullptr);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void HmacSha1Ours(benchmark::State& state) {
    Bytes in = randomBytes(state.range(0), 6), key(20, 9);
    unsigned char out[20];
    QDRMContainerPtr c(QDRM_ID_HMAC_SHA1);
    for (auto _ : state) {
        c->MAC_getMAC(c.get(), key.data(), 20, in.data(), in.size(), out, nullptr);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void HmacSha1OpenSsl(benchmark::State& state) {
    Bytes in = randomBytes(state.range(0), 6), key(20, 9);
    unsigned char out[20];
    unsigned int n = 0;
    for (auto _ : state) {
        HMAC(EVP_sha1(), key.data(), 20, in.data(), in.size(), out, &n);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// ---- the exchange and its records

char kPassword[] = "k3y9x2";

void runExchange(SecurityHandler& client, SecurityHandler& server) {
    client.reset(false);
    server.reset(true);
    int len = 0;
    char* ch = client.createHelloPacket(kPassword, 6, len);
    SecurityBuffer hello(ch, len);
    server.parseSecurityPacket(hello.data.get(), hello.length);
    char* sh = server.createHelloPacket(kPassword, 6, len);
    SecurityBuffer serverHello(sh, len);
    client.parseSecurityPacket(serverHello.data.get(), serverHello.length);
    char* ca = client.createAckPacket(len);
    SecurityBuffer clientAck(ca, len);
    server.parseSecurityPacket(clientAck.data.get(), clientAck.length);
    char* sa = server.createAckPacket(len);
    SecurityBuffer serverAck(sa, len);
    client.parseSecurityPacket(serverAck.data.get(), serverAck.length);
}

void FullExchange(benchmark::State& state) {
    SecurityHandler client, server;
    for (auto _ : state) {
        runExchange(client, server);
        if (!client.isKeyExchanged() || !server.isKeyExchanged()) {
            state.SkipWithError("exchange failed");
            break;
        }
    }
}

void RecordSealOpenOurs(benchmark::State& state) {
    SecurityHandler client, server;
    runExchange(client, server);
    Bytes msg = randomBytes(MAX_SECURITY_PAYLOAD, 8);
    for (auto _ : state) {
        int len = 0;
        char* r = client.encryptData(reinterpret_cast<char*>(msg.data()), static_cast<int>(msg.size()), len);
        SecurityBuffer rec(r, len);
        char* p = server.decryptData(rec.data.get(), rec.length, len);
        SecurityBuffer plain(p, len);
        benchmark::DoNotOptimize(plain.length);
    }
    state.SetBytesProcessed(state.iterations() * MAX_SECURITY_PAYLOAD);
}

// OpenSSL doing the same work: AES-128-CBC + HMAC-SHA1 over the ciphertext, both ways.
void RecordSealOpenOpenSsl(benchmark::State& state) {
    Bytes key(16, 3), iv(16, 0), macKey(20, 4), msg = randomBytes(MAX_SECURITY_PAYLOAD, 8);
    Bytes ct(msg.size() + 16), pt(msg.size() + 16);
    unsigned char mac[20], mac2[20];
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        int n1 = 0, n2 = 0;
        EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key.data(), iv.data());
        EVP_EncryptUpdate(ctx, ct.data(), &n1, msg.data(), static_cast<int>(msg.size()));
        EVP_EncryptFinal_ex(ctx, ct.data() + n1, &n2);
        unsigned int ml = 0;
        HMAC(EVP_sha1(), macKey.data(), 20, ct.data(), n1 + n2, mac, &ml);
        HMAC(EVP_sha1(), macKey.data(), 20, ct.data(), n1 + n2, mac2, &ml);
        int p1 = 0, p2 = 0;
        EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key.data(), iv.data());
        EVP_DecryptUpdate(ctx, pt.data(), &p1, ct.data(), n1 + n2);
        EVP_DecryptFinal_ex(ctx, pt.data() + p1, &p2);
        benchmark::DoNotOptimize(p1 + p2);
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(state.iterations() * MAX_SECURITY_PAYLOAD);
}

// Collects the per-iteration times so that pairs can be compared after the run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) {
            times_[r.benchmark_name()] = r.GetAdjustedCPUTime();
            units_[r.benchmark_name()] = benchmark::GetTimeUnitString(r.time_unit);
            if (r.counters.count("ratio")) {
                paired_[r.benchmark_name()] = {r.counters.at("ours_us"), r.counters.at("openssl_us"),
                                               r.counters.at("ratio")};
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void printRatios() const {
        fprintf(stderr,
                "\nours against OpenSSL (CPU time per operation; a ratio below 1 means ours is faster)\n");
        fprintf(stderr, "  crypto path of ours: %s%s\n",
                QDRM_PortableForced() ? "portable (forced)" : "accelerated where the CPU allows",
                getenv("OPENSSL_ia32cap") ? "; OpenSSL with OPENSSL_ia32cap set" : "");
        fprintf(stderr, "  %-34s %14s %14s %8s\n", "case", "ours", "openssl", "ratio");
        for (const auto& [name, t] : times_) {
            auto pos = name.find("/ours");
            if (pos == std::string::npos) {
                continue;
            }
            std::string other = name.substr(0, pos) + "/openssl" + name.substr(pos + 5);
            auto it = times_.find(other);
            if (it != times_.end() && it->second > 0) {
                fprintf(stderr, "  %-34s %11.2f %s %11.2f %s %8.2f\n",
                        (name.substr(0, pos) + name.substr(pos + 5)).c_str(), t, units_.at(name).c_str(),
                        it->second, units_.at(other).c_str(), t / it->second);
            }
        }
        for (const auto& [name, p] : paired_) {
            fprintf(stderr, "  %-34s %11.2f us %11.2f us %8.2f  (in turn, one loop)\n", name.c_str(), p.ours,
                    p.openssl, p.ratio);
        }
    }

private:
    std::map<std::string, double> times_;
    std::map<std::string, std::string> units_;
    struct Paired {
        double ours, openssl, ratio;
    };
    std::map<std::string, Paired> paired_;
};

}  // namespace

BENCHMARK(ModExpOurs)->Name("ModExp/ours")->Arg(1024)->Arg(2048)->Unit(benchmark::kMicrosecond);
BENCHMARK(ModExpOpenSsl)->Name("ModExp/openssl")->Arg(1024)->Arg(2048)->Unit(benchmark::kMicrosecond);
BENCHMARK(ModExpPaired)->Name("ModExp-paired")->Arg(1024)->Arg(2048)->Unit(benchmark::kMicrosecond);
BENCHMARK(AesEcbOurs)->Name("AES128-ECB/ours")->Arg(1024)->Arg(65536);
BENCHMARK(AesEcbOpenSsl)->Name("AES128-ECB/openssl")->Arg(1024)->Arg(65536);
BENCHMARK(AesCbcOurs)->Name("AES128-CBC/ours")->Arg(1024)->Arg(65536);
BENCHMARK(AesCbcOpenSsl)->Name("AES128-CBC/openssl")->Arg(1024)->Arg(65536);
BENCHMARK(Sha1Ours)->Name("SHA1/ours")->Arg(1024)->Arg(65536);
BENCHMARK(Sha1OpenSsl)->Name("SHA1/openssl")->Arg(1024)->Arg(65536);
BENCHMARK(HmacSha1Ours)->Name("HMAC-SHA1/ours")->Arg(1024)->Arg(65536);
BENCHMARK(HmacSha1OpenSsl)->Name("HMAC-SHA1/openssl")->Arg(1024)->Arg(65536);
BENCHMARK(FullExchange)->Name("Exchange/client+server")->Unit(benchmark::kMillisecond);
BENCHMARK(RecordSealOpenOurs)->Name("Record1450-seal+open/ours");
BENCHMARK(RecordSealOpenOpenSsl)->Name("Record1450-seal+open/openssl");

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The exchange writes its fixed progress lines to standard output; the
    // figures go to standard error so that they stay readable.
    if (!freopen("/dev/null", "w", stdout)) {
        return 1;
    }
    // The library's fixed log lines (one per record opened) would drown the
    // figures; the application routes them to its own log in the same way.
    KeyExchangeSetLogHook([](const char*) {});
    RatioReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
