// The CSV writer at 1,000,000 statement rows of eight fields, beside writing the very same
// bytes with one write call: the writer's encoding and buffering should cost at most as
// much again. Both are measured with the file flushed to disk (as the writer does) and
// without (page cache only, where the encoding's share is largest). Compare the times of
// BM_write_rows_csv/N and BM_single_write/N with the same N (1 = flushed).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include "src/statements/csv_row_writer.h"

namespace zorvane::statements {
namespace {

constexpr int row_count = 1'000'000;

struct Fixture {
    std::filesystem::path folder;
    util::Row headers{"date", "narration", "amount", "direction", "closing_balance",
                      "counterparty_ledger", "company", "bank_ledger"};
    std::vector<util::Row> rows;
    std::string bytes;

    Fixture() {
        char pattern[] = "/tmp/zorvane-bench-XXXXXX";
        folder = ::mkdtemp(pattern);
        rows.reserve(row_count);
        for (int index = 0; index < row_count; ++index) {
            const bool quoted = index % 10 == 0;  // some narrations hold commas and quotes
            rows.push_back({"2024-04-" + std::to_string(1 + index % 28),
                            quoted ? "NEFT, \"Acme Traders\" ref " + std::to_string(index)
                                   : "UPI/" + std::to_string(900000 + index) + "/Payment to vendor",
                            std::to_string(index % 100000) + ".50", index % 3 == 0 ? "cr" : "dr",
                            std::to_string(1000000 - index) + ".25", "Office Rent", "Acme Pvt Ltd",
                            "HDFC Bank"});
        }
        append_csv_record(bytes, headers, headers.size());
        for (const auto& row : rows) {
            append_csv_record(bytes, row, headers.size());
        }
    }
    ~Fixture() { std::filesystem::remove_all(folder); }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

void BM_write_rows_csv(benchmark::State& state) {
    auto& data = fixture();
    const bool sync = state.range(0) != 0;
    for (auto _ : state) {
        const auto outcome =
            write_rows_csv(data.folder / "rows.csv", data.headers, data.rows, {.sync = sync});
        if (!outcome || outcome->byte_size != data.bytes.size()) {
            state.SkipWithError("the writer failed or wrote other bytes");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.bytes.size()));
    state.counters["MiB"] = static_cast<double>(data.bytes.size()) / (1024.0 * 1024.0);
}

void BM_single_write(benchmark::State& state) {
    auto& data = fixture();
    const bool sync = state.range(0) != 0;
    const auto path = data.folder / "single.csv";
    for (auto _ : state) {
        const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const auto written = ::write(descriptor, data.bytes.data(), data.bytes.size());
        if (sync) {
            ::fsync(descriptor);
        }
        ::close(descriptor);
        if (written != static_cast<ssize_t>(data.bytes.size())) {
            state.SkipWithError("short write");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.bytes.size()));
}

BENCHMARK(BM_write_rows_csv)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_single_write)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zorvane::statements
