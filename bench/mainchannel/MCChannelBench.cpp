// The main channel's payload path without the socket: a message to a frame
// (JSON, AES-256-CBC with the session key, header) and a frame back to a
// message (reader, decryption, JSON, mapping), for a 1 MiB clipboard text and
// a 200-byte event. Each benchmark also times OpenSSL's AES-256-CBC on the
// same bytes and reports the ratio ours / OpenSSL.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <chrono>

#include "mainchannel/CryptoppUtil.h"
#include "mainchannel/MCFrameCodec.h"
#include "mainchannel/MCPhoneEventMessages.h"

namespace {

const QByteArray kKey(32, '\x11');

CryptoppUtil& crypto() {
    static CryptoppUtil* c = [] {
        auto* u = new CryptoppUtil;
        u->setSessionKeyForTesting(kKey);
        return u;
    }();
    return *c;
}

std::shared_ptr<MCMessage> clipboardMessage(qsizetype bytes) {
    auto m = std::make_shared<MCMessageClipboardData>();
    m->setClipboardMode(MCClipboardModeText);
    m->setValue("clipBoardType", QStringLiteral("TXT"));
    m->setValue("clipBoardData", QString(bytes, 'x'));
    m->setValue("clipboardResult", QStringLiteral("None"));
    return m;
}

std::shared_ptr<MCMessage> smallEvent() {
    auto m = std::make_shared<MCListNotificationMessage>();
    m->setValue("notiInfo", QString(150, 'n'));  // about 200 bytes of JSON
    return m;
}

// OpenSSL's AES-256-CBC over the same plaintext, in seconds per call.
double opensslSeconds(const QByteArray& plaintext, bool decrypt) {
    const QByteArray iv = CryptoppUtil::initialisationVector();
    QByteArray input = plaintext;
    if (decrypt) {
        input = *crypto().AESEncrypitWithData(plaintext);
    }
    QByteArray out(input.size() + 32, '\0');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    const int rounds = plaintext.size() > 100000 ? 50 : 20000;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        int n = 0;
        int tail = 0;
        EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr,
                          reinterpret_cast<const unsigned char*>(kKey.constData()),
                          reinterpret_cast<const unsigned char*>(iv.constData()), decrypt ? 0 : 1);
        EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                         reinterpret_cast<const unsigned char*>(input.constData()), int(input.size()));
        EVP_CipherFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n, &tail);
        benchmark::DoNotOptimize(out.data());
    }
    const auto end = std::chrono::steady_clock::now();
    EVP_CIPHER_CTX_free(ctx);
    return std::chrono::duration<double>(end - start).count() / rounds;
}

void report(benchmark::State& state, double oursSeconds, double opensslPerCall, qsizetype bytes) {
    state.counters["openssl_us"] = opensslPerCall * 1e6;
    state.counters["ratio_vs_openssl"] = oursSeconds / opensslPerCall;
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}

void sendPath(benchmark::State& state, const std::shared_ptr<MCMessage>& message) {
    const QByteArray json = message->jsonData();
    double total = 0;
    quint32 sid = 1;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const QByteArray payload = *crypto().AESEncrypitWithData(message->jsonData());
        const QByteArray frame = MCFrameCodec::frame(sid++, payload);
        benchmark::DoNotOptimize(frame.constData());
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    report(state, total / double(state.iterations()), opensslSeconds(json, false), json.size());
}

void receivePath(benchmark::State& state, const std::shared_ptr<MCMessage>& message) {
    const QByteArray json = message->jsonData();
    const QByteArray frame = MCFrameCodec::frame(1, *crypto().AESEncrypitWithData(json));
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        MCFrameReader reader;
        reader.append(frame);
        auto f = reader.next();
        bool encrypted = false;
        QString reason;
        auto m = MCFrameCodec::messageWithPayload(f->payload, true, crypto(), &encrypted, &reason);
        if (!m) {
            state.SkipWithError("decode failed");
            break;
        }
        benchmark::DoNotOptimize(m.get());
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    report(state, total / double(state.iterations()), opensslSeconds(json, true), json.size());
}

// CryptoppUtil's AES alone (its log line included), for comparison with the whole path.
void BM_AesOnly1MiB(benchmark::State& state) {
    const QByteArray plaintext(1048576, 'x');
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(crypto().AESEncrypitWithData(plaintext)->constData());
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    report(state, total / double(state.iterations()), opensslSeconds(plaintext, false), plaintext.size());
}

void BM_SendClipboard1MiB(benchmark::State& state) {
    sendPath(state, clipboardMessage(1048576));
}
void BM_ReceiveClipboard1MiB(benchmark::State& state) {
    receivePath(state, clipboardMessage(1048576));
}
void BM_SendEvent200B(benchmark::State& state) {
    sendPath(state, smallEvent());
}
void BM_ReceiveEvent200B(benchmark::State& state) {
    receivePath(state, smallEvent());
}

BENCHMARK(BM_AesOnly1MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SendClipboard1MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReceiveClipboard1MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SendEvent200B)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReceiveEvent200B)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // The payload path logs one line per call; keep that log out of the user's folders.
    QTemporaryDir logHome;
    qputenv("XDG_DATA_HOME", logHome.path().toUtf8());
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
