// Reading and writing a 10 MiB list against plain reading and writing of the same bytes.
//   build/bench/bench/listfile_bench --benchmark_repetitions=5
//   --benchmark_report_aggregates_only=true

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

// About `mebibytes` MiB of UTF-8 with its mark: ASCII prefixes, some Japanese, a third unticked.
std::string MakeList(size_t mebibytes) {
    std::string b = "\xEF\xBB\xBF";
    for (int i = 0; b.size() < (mebibytes << 20); ++i)
        b += std::string(i % 3 ? "" : "#") + "https://" +
             (i % 5 ? "www.example.com" : "検索.example.jp") +
             "/search?lang=ja&n=" + std::to_string(i) + "&q=\r\n";
    return b;
}

std::string Bytes;  // the list of the running benchmark
const std::string& ListBytes() { return Bytes; }

fs::path WriteFixture(const benchmark::State& state) {
    if (Bytes.size() < (size_t(state.range(0)) << 20) ||
        Bytes.size() > (size_t(state.range(0) + 1) << 20))
        Bytes = MakeList(size_t(state.range(0)));
    const fs::path path = Dir() / "search.lst";
    std::ofstream(path, std::ios::binary)
        .write(ListBytes().data(), std::streamsize(ListBytes().size()));
    return path;
}

void BM_LoadAndApply(benchmark::State& state) {
    const std::u16string path = WriteFixture(state).u16string();
    for (auto _ : state) {
        SearchList list;
        ListFileRecord record;
        LoadSearchList(path, list, record);
        ApplyMarkers(list);
        benchmark::DoNotOptimize(list.Entries.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * ListBytes().size()));
}

void BM_Save(benchmark::State& state) {
    const std::u16string path = WriteFixture(state).u16string();
    // The window's close: the file read back, found to be the window's own, and written whole.
    SearchList list;
    ListFileRecord record;
    LoadSearchList(path, list, record);
    ApplyMarkers(list);
    record.Ticks = TicksOf(list);
    for (auto _ : state) SaveSearchList(path, list, record);
    state.SetBytesProcessed(int64_t(state.iterations() * ListBytes().size()));
}

void BM_PlainRead(benchmark::State& state) {
    const fs::path path = WriteFixture(state);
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
    WriteFixture(state);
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

// Sizes in MiB: 1, 4 and 10, to show the time grows with the size and no faster.
BENCHMARK(BM_LoadAndApply)->Arg(1)->Arg(4)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRead)->Arg(1)->Arg(4)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save)->Arg(1)->Arg(4)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWriteFsync)->Arg(1)->Arg(4)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
