// Reading and writing a 10 MiB list against plain reading and writing of the same bytes.
//   build/bench/bench/listfile_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "searchlist/searchlist.h"

namespace {

namespace fs = std::filesystem;

const fs::path& Dir() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / "tamsurin-listfile-bench";
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// About 10 MiB of UTF-8 with its mark: ASCII prefixes, some Japanese, a third unticked.
const std::string& ListBytes() {
    static const std::string bytes = [] {
        std::string b = "\xEF\xBB\xBF";
        for (int i = 0; b.size() < (10u << 20); ++i)
            b += std::string(i % 3 ? "" : "#") + "https://" + (i % 5 ? "www.example.com" : "検索.example.jp") +
                 "/search?lang=ja&n=" + std::to_string(i) + "&q=\r\n";
        return b;
    }();
    return bytes;
}

fs::path WriteFixture() {
    const fs::path path = Dir() / "search.lst";
    std::ofstream(path, std::ios::binary).write(ListBytes().data(), std::streamsize(ListBytes().size()));
    return path;
}

void BM_LoadAndApply(benchmark::State& state) {
    const std::u16string path = WriteFixture().u16string();
    for (auto _ : state) {
        SearchList list;
        LoadSearchList(path, list);
        ApplyMarkers(list);
        benchmark::DoNotOptimize(list.Entries.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * ListBytes().size()));
}

void BM_Save(benchmark::State& state) {
    const std::u16string path = WriteFixture().u16string();
    SearchList list;
    LoadSearchList(path, list);
    ApplyMarkers(list);
    for (auto _ : state) SaveSearchList(path, list);
    state.SetBytesProcessed(int64_t(state.iterations() * ListBytes().size()));
}

void BM_PlainRead(benchmark::State& state) {
    const fs::path path = WriteFixture();
    for (auto _ : state) {
        std::ifstream in(path, std::ios::binary);
        std::string bytes(ListBytes().size(), '\0');
        in.read(bytes.data(), std::streamsize(bytes.size()));
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * ListBytes().size()));
}

// The same durability as the list's write: the bytes reach the disk before the call returns.
void BM_PlainWriteFsync(benchmark::State& state) {
    const fs::path path = Dir() / "plain.lst";
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(ListBytes().data(), 1, ListBytes().size(), f);
        std::fflush(f);
        fdatasync(fileno(f));
        std::fclose(f);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * ListBytes().size()));
}

BENCHMARK(BM_LoadAndApply)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWriteFsync)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
