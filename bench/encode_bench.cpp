// EncodeQuery against its peers on the same 16 MiB texts. Throughput counts the UTF-8 bytes of the
// input (what the peers are given); the UTF-16 input is twice that for ASCII.
//   build/bench/bench/encode_bench --benchmark_min_time=1 --benchmark_repetitions=5
//     --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <QByteArray>
#include <cstring>

#include "benchtext.h"
#include "ports/utf.h"
#include "search/encodequery.h"

namespace {

constexpr size_t Size = 16u << 20;

// Built on the first call and kept, so benchmarks fetch it before their loop to keep the building
// out of the timing. 0 picks the ASCII text, any other value the mixed one.
const std::u16string& Text(int which) {
    static const std::u16string ascii = BenchText::AsciiProse(Size);
    static const std::u16string mixed = [] {
        // Characters such that the UTF-8 form is about 16 MiB.
        std::u16string t = BenchText::MixedJapanese(Size);
        // Four characters in ten take 3 bytes and six take 1, so 1.8 bytes on average: 16,777,216
        // * 10 / 18 = 9,320,675 characters.
        t.resize(Size * 10 / 18);
        return t;
    }();
    return which == 0 ? ascii : mixed;
}

const std::string& Utf8(int which) {
    static const std::string ascii = Utf::EncodeUtf8(Text(0));
    static const std::string mixed = Utf::EncodeUtf8(Text(1));
    return which == 0 ? ascii : mixed;
}

// Called after the loop, when the iteration count is final.
void Label(benchmark::State& state) {
    state.SetBytesProcessed(
        static_cast<int64_t>(state.iterations() * Utf8(int(state.range(0))).size()));
    state.SetLabel(state.range(0) == 0 ? "ascii" : "mixed");
}

void BM_EncodeQuery(benchmark::State& state) {
    const std::u16string& text = Text(int(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(EncodeQuery(text));
    Label(state);
}

void BM_CurlEasyEscape(benchmark::State& state) {
    const std::string& utf8 = Utf8(int(state.range(0)));
    CURL* curl = curl_easy_init();
    for (auto _ : state) {
        // The result is newly allocated on each call, so its release belongs to the timed work, as
        // it does for the other encoders' results.
        char* out = curl_easy_escape(curl, utf8.data(), int(utf8.size()));
        benchmark::DoNotOptimize(out);
        curl_free(out);
    }
    curl_easy_cleanup(curl);
    Label(state);
}

void BM_QtToPercentEncoding(benchmark::State& state) {
    const QByteArray utf8 = QByteArray::fromStdString(Utf8(int(state.range(0))));
    // Qt leaves letters, digits and -._~ alone by default; these arguments also spare the
    // punctuation EncodeQuery passes through and force ~ to be escaped. A space still becomes %20,
    // not +.
    for (auto _ : state) benchmark::DoNotOptimize(utf8.toPercentEncoding("!$'()*@", "~"));
    Label(state);
}

void BM_Memcpy(benchmark::State& state) {
    const std::string& utf8 = Utf8(int(state.range(0)));
    // Allocated and filled before the loop, so only the copying is timed.
    std::string out(utf8.size(), '\0');
    for (auto _ : state) {
        std::memcpy(out.data(), utf8.data(), utf8.size());
        benchmark::ClobberMemory();
    }
    Label(state);
}

BENCHMARK(BM_EncodeQuery)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlEasyEscape)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QtToPercentEncoding)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
