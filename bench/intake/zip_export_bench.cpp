// The ZIP export at two sizes of the same mix of documents: 25 MiB documents that do not
// compress and 200 KB ones. "1 GiB" is 40 of 25 MiB and 1,000 of 200 KB; "100 MiB" is 4
// and 100. Each export runs in a child process of its own, so its peak resident memory
// is its own, and reports:
//   peak_rss_mib   the export process's peak resident memory
//   MB/s           archive bytes written per second
// Target: the two peaks differ by less than 10 MiB (blobs are streamed one at a time).
// A third case exports 65,537 entries of one small blob, past what an archive without
// ZIP64 records can count, and reads the archive back with its consistency checks.
// The blobs and archives go under $TMPDIR (default /tmp); about 2.5 GB of free space.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <zip.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/support/bench_folder.h"
#include "src/documents/blob_store.h"
#include "src/intake/zip_export.h"

namespace zorvane::intake {
namespace {

constexpr std::size_t large_bytes = 25 * 1024 * 1024;
constexpr std::size_t small_bytes = 200 * 1000;

struct Store {
    std::filesystem::path folder;
    std::vector<ExportEntry> large;
    std::vector<ExportEntry> small;

    ~Store() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

std::filesystem::path fresh_folder() {
    return bench::fresh_bench_folder("zorvane-zip-bench");
}

// Random bytes (they do not compress), written blob by blob so the parent stays small.
void fill(Store& store) {
    {
        store.folder = fresh_folder();
        std::mt19937_64 random(42);
        const auto add = [&](std::size_t size, std::vector<ExportEntry>& into, int index) {
            std::string bytes(size, '\0');
            for (std::size_t offset = 0; offset + 8 <= size; offset += 8) {
                const auto value = random();
                std::memcpy(bytes.data() + offset, &value, 8);
            }
            const auto sha = documents::sha256_hex(bytes);
            if (!documents::write_blob(store.folder, sha, bytes)) {
                std::abort();
            }
            into.push_back({"document " + std::to_string(index) + ".pdf", sha});
        };
        for (int index = 0; index < 40; ++index) {
            add(large_bytes, store.large, index);
        }
        for (int index = 0; index < 1000; ++index) {
            add(small_bytes, store.small, index);
        }
    }
}

// Made once, on first use (benchmarks run on one thread).
const Store& store() {
    static Store made;
    if (made.folder.empty()) {
        fill(made);
    }
    return made;
}

void BM_ExportZip(benchmark::State& state) {
    const auto& documents = store();
    const auto tenth = state.range(0) == 100;
    std::vector<ExportEntry> entries(documents.large.begin(),
                                     documents.large.begin() + (tenth ? 4 : 40));
    entries.insert(entries.end(), documents.small.begin(),
                   documents.small.begin() + (tenth ? 100 : 1000));
    const auto dest = documents.folder / "export.zip";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const pid_t child = ::fork();
        if (child == 0) {
            const auto written = write_documents_zip(documents.folder, entries, dest.string(), dest.string());
            ::_exit(written ? 0 : 1);
        }
        int status = 0;
        rusage usage{};
        ::wait4(child, &status, 0, &usage);
        const auto seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("export failed");
            return;
        }
        const auto bytes = std::filesystem::file_size(dest);
        state.counters["peak_rss_mib"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
        state.counters["MB/s"] = static_cast<double>(bytes) / 1e6 / seconds;
        state.counters["archive_mib"] = static_cast<double>(bytes) / (1024.0 * 1024.0);
        state.SetIterationTime(seconds);
    }
    std::filesystem::remove(dest);
}
BENCHMARK(BM_ExportZip)->Arg(100)->Arg(1024)->Iterations(1)->UseManualTime()->Unit(
    benchmark::kMillisecond);

void BM_ExportManyEntries(benchmark::State& state) {
    Store many;
    many.folder = fresh_folder();
    const std::string content(2000, 'r');
    const auto sha = documents::sha256_hex(content);
    if (!documents::write_blob(many.folder, sha, content)) {
        std::abort();
    }
    const std::vector<ExportEntry> entries(65'537, ExportEntry{"r.txt", sha});
    const auto dest = many.folder / "many.zip";
    for (auto _ : state) {
        const auto written = write_documents_zip(many.folder, entries, dest.string(), dest.string());
        if (!written) {
            state.SkipWithError(written.error().c_str());
            return;
        }
    }
    int error = 0;
    zip_t* archive = zip_open(dest.c_str(), ZIP_CHECKCONS | ZIP_RDONLY, &error);
    if (archive == nullptr || zip_get_num_entries(archive, 0) != 65'537) {
        state.SkipWithError("the archive does not read back with 65,537 entries");
    }
    if (archive != nullptr) {
        zip_discard(archive);
    }
    state.counters["entries/s"] =
        benchmark::Counter(65'537.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ExportManyEntries)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zorvane::intake
