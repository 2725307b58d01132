// Reading and writing a list of 1, 4 and 10 MiB and of 100,000 lines against plain reading and
// writing of the same bytes, and what the window's close pays on top of the save.
//   build/bench/bench/listfile_bench --benchmark_repetitions=5
//   --benchmark_report_aggregates_only=true
// Every figure is wall time ("Time", which also decides the number of iterations: the saves wait
// for the disk) beside the process's processor time ("CPU").

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

#include "searchlist/searchlist.h"

namespace {

namespace fs = std::filesystem;

// A folder of this run's own, so that two runs (or another program's files in the temporary
// folder) never share a fixture; removed when the run ends.
class FixtureFolder {
  public:
    FixtureFolder() {
        std::string pattern =
            (fs::temp_directory_path() / "tamsurin-listfile-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            std::perror("listfile_bench: mkdtemp");
            std::exit(1);
        }
        Path = pattern;
    }
    ~FixtureFolder() {
        std::error_code ignored;
        fs::remove_all(Path, ignored);
    }
    FixtureFolder(const FixtureFolder&) = delete;
    FixtureFolder& operator=(const FixtureFolder&) = delete;
    fs::path Path;
};

const fs::path& Dir() {
    static const FixtureFolder folder;
    return folder.Path;
}

// The fixture's size: an argument under 1000 is mebibytes, from 1000 on it is lines.
constexpr int64_t FirstLineCount = 1000;

// UTF-8 with its byte-order mark: ASCII prefixes, some Japanese, a third unticked; until it has
// `mebibytes` MiB or `lines` lines, whichever is given.
std::string MakeList(size_t mebibytes, size_t lines) {
    std::string b = "\xEF\xBB\xBF";
    for (size_t i = 0; lines ? i < lines : b.size() < (mebibytes << 20); ++i)
        b += std::string(i % 3 ? "" : "#") + "https://" +
             (i % 5 ? "www.example.com" : "検索.example.jp") +
             "/search?lang=ja&n=" + std::to_string(i) + "&q=\r\n";
    return b;
}

std::string Bytes;    // the list of the running benchmark
int64_t BytesOf = 0;  // the argument it was made for

fs::path WriteFixture(const benchmark::State& state) {
    const int64_t size = state.range(0);
    if (BytesOf != size) {
        Bytes = size < FirstLineCount ? MakeList(size_t(size), 0) : MakeList(0, size_t(size));
        BytesOf = size;
    }
    const fs::path path = Dir() / "search.lst";
    std::ofstream(path, std::ios::binary).write(Bytes.data(), std::streamsize(Bytes.size()));
    return path;
}

// The window's list after its creation: read, markers turned into ticks.
std::unique_ptr<SearchList> LoadedList(const std::u16string& path, ListFileRecord& record) {
    auto list = std::make_unique<SearchList>();
    LoadSearchList(path, *list, record);
    ApplyMarkers(*list);
    record.Ticks = TicksOf(*list);
    return list;
}

void BM_LoadAndApply(benchmark::State& state) {
    const std::u16string path = WriteFixture(state).u16string();
    for (auto _ : state) {
        ListFileRecord record;
        auto list = LoadedList(path, record);
        benchmark::DoNotOptimize(list->Entries.data());
        // The previous list's 300,000 strings are not this load's cost. Their memory goes back to
        // the system too: the program loads its list once, in a fresh process, and pays the page
        // faults of new memory; a heap kept warm by the iteration (or benchmark) before made a
        // 4.9 MB list load 18 times as fast as a 4 MiB one in the same run.
        state.PauseTiming();
        list.reset();
        record = {};
        malloc_trim(0);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Bytes.size()));
}

// The save alone: the file read back, found to be the window's own, and written whole.
void BM_Save(benchmark::State& state) {
    const std::u16string path = WriteFixture(state).u16string();
    ListFileRecord record;
    const auto list = LoadedList(path, record);
    for (auto _ : state) SaveSearchList(path, *list, record);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Bytes.size()));
}

// The close as the window makes it: a copy of its rows, the save, and that copy freed before the
// close returns. "save_ms" and "free_ms" split each close (wall time); a close that returns as soon
// as the list is safe pays the copy and the save only.
void BM_Close(benchmark::State& state) {
    const std::u16string path = WriteFixture(state).u16string();
    ListFileRecord record;
    const auto rows = LoadedList(path, record);
    using Clock = std::chrono::steady_clock;
    Clock::duration saving{}, freeing{};
    for (auto _ : state) {
        auto list = std::make_unique<SearchList>(*rows);
        const auto start = Clock::now();
        SaveSearchList(path, *list, record);
        const auto saved = Clock::now();
        list.reset();
        freeing += Clock::now() - saved;
        saving += saved - start;
    }
    const auto perClose = [&](Clock::duration total) {
        return benchmark::Counter(std::chrono::duration<double, std::milli>(total).count(),
                                  benchmark::Counter::kAvgIterations);
    };
    state.counters["save_ms"] = perClose(saving);
    state.counters["free_ms"] = perClose(freeing);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Bytes.size()));
}

void BM_PlainRead(benchmark::State& state) {
    const fs::path path = WriteFixture(state);
    for (auto _ : state) {
        std::ifstream in(path, std::ios::binary);
        std::string bytes(Bytes.size(), '\0');
        in.read(bytes.data(), std::streamsize(bytes.size()));
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Bytes.size()));
}

// The same durability as the list's write: the bytes reach the disk before the call returns.
void BM_PlainWriteFsync(benchmark::State& state) {
    WriteFixture(state);
    const fs::path path = Dir() / "plain.lst";
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(Bytes.data(), 1, Bytes.size(), f);
        std::fflush(f);
        fdatasync(fileno(f));
        std::fclose(f);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Bytes.size()));
}

// Sizes 1, 4 and 10 MiB, to show the time grows with the size and no faster, and 100,000 lines.
void Sizes(benchmark::internal::Benchmark* b) {
    b->ArgName("size")->Arg(1)->Arg(4)->Arg(10)->Arg(100000);
    b->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
}
BENCHMARK(BM_LoadAndApply)->Apply(Sizes);
BENCHMARK(BM_PlainRead)->Apply(Sizes);
BENCHMARK(BM_Save)->Apply(Sizes);
BENCHMARK(BM_Close)->Apply(Sizes);
BENCHMARK(BM_PlainWriteFsync)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
