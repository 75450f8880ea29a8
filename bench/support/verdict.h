// The verdict of a benchmark that has a target: its cases run as usual (console output,
// every flag of Google Benchmark, --benchmark_repetitions=N included), the time of each run
// is kept, and the last line printed is
//
//   target <what the target asks>: <figure> (min / median / max over N runs): met|short
//
// computed from this run's own figures. A figure that could not be measured (a case
// skipped with an error, or filtered out) prints "short" with the reason. Header only; the
// program's main() is run_with_verdict.
#pragma once

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

namespace zorvane::bench {

// Each run of a case (aggregates left out): its real time per iteration in milliseconds.
class CollectingReporter : public benchmark::ConsoleReporter {
  public:
    // Plain text (no colours): the output is read in logs as often as on a terminal.
    CollectingReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            if (run.run_type != Run::RT_Iteration) {
                continue;
            }
            // By the case's function name: "BM_x" for "BM_x/min_time:2.000" too.
            const std::string& name = run.run_name.function_name;
            auto& times = times_[name];
            if (run.error_occurred) {
                failed_.push_back(name);
                continue;
            }
            times.push_back(run.GetAdjustedRealTime() *
                            benchmark::GetTimeUnitMultiplier(benchmark::kMillisecond) /
                            benchmark::GetTimeUnitMultiplier(run.time_unit));
            for (const auto& [key, counter] : run.counters) {
                counters_[name + "/" + key] = counter.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The milliseconds of every run of the case (its function name, arguments and options
    // left out: the runs of every argument together); empty when it did not run or failed.
    [[nodiscard]] std::vector<double> times_ms(std::string_view name) const {
        const auto found = times_.find(std::string(name));
        return found == times_.end() ? std::vector<double>{} : found->second;
    }

    // The counter's value in the case's last run, nothing when there is none.
    [[nodiscard]] std::optional<double> counter(std::string_view name, std::string_view key) const {
        const auto found = counters_.find(std::string(name) + "/" + std::string(key));
        return found == counters_.end() ? std::nullopt : std::optional<double>(found->second);
    }

    [[nodiscard]] bool any_failed() const { return !failed_.empty(); }

  private:
    std::map<std::string, std::vector<double>> times_;
    std::map<std::string, double> counters_;
    std::vector<std::string> failed_;
};

struct Spread {
    double min = 0;
    double median = 0;
    double max = 0;
    std::size_t runs = 0;
};

// Nothing for no values.
[[nodiscard]] inline std::optional<Spread> spread_of(std::vector<double> values) {
    if (values.empty()) {
        return std::nullopt;
    }
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    const double median = values.size() % 2 == 1
                              ? values[middle]
                              : (values[middle - 1] + values[middle]) / 2;
    return Spread{values.front(), median, values.back(), values.size()};
}

// Ratios of two cases run after one another the same number of times (repetition i of one
// against repetition i of the other, so both saw the same load): numerator / denominator.
[[nodiscard]] inline std::vector<double> paired_ratios(const std::vector<double>& numerator,
                                                      const std::vector<double>& denominator) {
    std::vector<double> ratios;
    const std::size_t count = std::min(numerator.size(), denominator.size());
    for (std::size_t index = 0; index < count; ++index) {
        if (denominator[index] > 0) {
            ratios.push_back(numerator[index] / denominator[index]);
        }
    }
    return ratios;
}

// "12.3 / 12.9 / 14.0 ms over 5 runs" style text of a spread with `unit` after the figures.
[[nodiscard]] inline std::string spread_text(const Spread& spread, std::string_view unit) {
    char text[160];
    std::snprintf(text, sizeof text, "%.2f / %.2f / %.2f%.*s (min / median / max over %zu runs)",
                  spread.min, spread.median, spread.max, static_cast<int>(unit.size()),
                  unit.data(), spread.runs);
    return text;
}

struct Verdict {
    std::string target;  // what the target asks, e.g. "whole-company list under 15 ms"
    std::string figure;  // the measured figure, or why there is none
    bool met = false;
};

inline void print_verdict(const Verdict& verdict) {
    std::printf("target %s: %s: %s\n", verdict.target.c_str(), verdict.figure.c_str(),
                verdict.met ? "met" : "short");
    std::fflush(stdout);
}

// Runs the registered cases with a collecting reporter and prints each verdict `judge`
// gives from the times (the last line is the last verdict). Exit 0, or 1 when a case
// failed, like the stock main.
inline int run_with_verdict(int argc, char** argv,
                            const std::function<std::vector<Verdict>(const CollectingReporter&)>& judge) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const auto& verdict : judge(reporter)) {
        print_verdict(verdict);
    }
    return reporter.any_failed() ? 1 : 0;
}

}  // namespace zorvane::bench
