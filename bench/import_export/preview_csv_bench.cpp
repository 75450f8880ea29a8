// preview_csv of a file of 100,000 rows and 10 columns (target: under 1 s), with the peak of
// the process's resident memory during the call beside the file's size (target: under 3
// times the file). The peak is read from VmHWM after resetting it through clear_refs.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include "src/import_export/csv_preview.h"

namespace zorvane::import_export {
namespace {

constexpr int row_count = 100'000;
constexpr int column_count = 10;

// A line of /proc/self/status in KiB ("VmRSS", "VmHWM").
double status_kib(const std::string& name) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(name + ":")) {
            return std::stod(line.substr(name.size() + 1));
        }
    }
    return 0;
}

void reset_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct Fixture {
    std::filesystem::path folder;
    std::filesystem::path file;
    double size_mib = 0;

    Fixture() {
        char pattern[] = "/tmp/zorvane-bench-XXXXXX";
        folder = ::mkdtemp(pattern);
        file = folder / "ledgers.csv";
        std::ofstream out(file, std::ios::binary);
        out << "name,parent,opening_balance,gstin,state,pan,address,city,pincode,note\n";
        for (int row = 0; row < row_count; ++row) {
            out << "Ledger " << row << ",Sundry Debtors," << row % 9973 << ".50,"
                << "27ABCDE" << 1000 + row % 9000 << "F1Z5,Maharashtra,ABCDE" << row % 10000
                << "F,\"" << row << " Market Road, Fort\",Mumbai," << 400000 + row % 100
                << ",\"quoted \"\"note\"\" " << row << "\"\n";
        }
        out.close();
        size_mib = static_cast<double>(std::filesystem::file_size(file)) / (1024.0 * 1024.0);
    }
    ~Fixture() { std::filesystem::remove_all(folder); }
};

void BM_preview_csv(benchmark::State& state) {
    static Fixture fixture;
    double peak_mib = 0;
    for (auto _ : state) {
        const double before = status_kib("VmRSS");
        reset_peak();
        const auto preview = preview_csv_blocking(fixture.file.string());
        peak_mib = std::max(peak_mib, (status_kib("VmHWM") - before) / 1024.0);
        if (!preview || preview->total_rows != row_count) {
            state.SkipWithError("the preview failed");
            return;
        }
    }
    state.counters["file_MiB"] = fixture.size_mib;
    state.counters["peak_MiB"] = peak_mib;
    state.counters["peak_per_file"] = peak_mib / fixture.size_mib;
}

BENCHMARK(BM_preview_csv)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zorvane::import_export
