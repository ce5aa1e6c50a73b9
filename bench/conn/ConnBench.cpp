// Costs on the hot paths of the CONN runtime: a suppressed log line (must cost
// no formatting), building and parsing DATA messages, and cutting a stream.
#include <benchmark/benchmark.h>

#include <vector>

#include "conn/conn_parser.h"
#include "conn/pxtrace.h"

static void BM_DbgOutBelowThreshold(benchmark::State& state) {
    DlSetDebugParameter("CSSVC", nullptr, nullptr, 0, 0, 0);
    for (auto _ : state)
        DbgOut(1, 5, __func__, __LINE__, false, "detail %d %s %f", 42, "text", 3.5);
}
BENCHMARK(BM_DbgOutBelowThreshold);

static void BM_BuildAndParseData(benchmark::State& state) {
    const auto payload = static_cast<uint32_t>(state.range(0));
    std::vector<uint8_t> bytes(payload, 0x42);
    std::vector<uint8_t> buffer(CONN_STACK_DATA_HEAD_SIZE + payload);
    for (auto _ : state) {
        ConnProtBuildDataReq(buffer.data(), 6, 1, 2, 3, 4, 5, 6, bytes.data(), payload);
        ConnMessageView v;
        benchmark::DoNotOptimize(ConnProtParseMessage(buffer.data(), buffer.size(), &v));
        benchmark::DoNotOptimize(v.PayloadLength());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * payload);
}
BENCHMARK(BM_BuildAndParseData)->Arg(64)->Arg(1024)->Arg(4039);

static void BM_StreamReaderCutsMessages(benchmark::State& state) {
    std::vector<uint8_t> stream;
    std::vector<uint8_t> m(CONN_STACK_DATA_HEAD_SIZE + 512);
    for (int i = 0; i < 64; ++i) {
        ConnProtBuildDataReq(m.data(), 6, 1, 2, 3, 4, 5, 6, nullptr, 512);
        stream.insert(stream.end(), m.begin(), m.end());
    }
    for (auto _ : state) {
        ConnStreamReader reader(4095);
        // Delivered in USB-sized pieces.
        for (size_t at = 0; at < stream.size(); at += 4095) {
            reader.Append(stream.data() + at, std::min<size_t>(4095, stream.size() - at));
            ConnMessageView v;
            while (reader.Next(&v) == ConnParseError::kNone)
                benchmark::DoNotOptimize(v.MessageLength());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_StreamReaderCutsMessages);
BENCHMARK_MAIN();
