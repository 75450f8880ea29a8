// The next voucher number over a busy year: one "PayableVchNumbers" answer with 30,000
// vouchers, as TallyPrime writes them (numbers framed by a prefix and a suffix, some of
// another prefix, a few without a number), read into the used numbers and the next number
// formed. Transport is left out: this is our own time for the answer.
// Target: under 200 ms.
#include <benchmark/benchmark.h>

#include <string>

#include "src/payables/voucher_series.h"

namespace {

using namespace zorvane;

constexpr int voucher_count = 30'000;

std::string used_numbers_answer() {
    std::string answer =
        "<ENVELOPE>\r\n <HEADER>\r\n  <VERSION>1</VERSION>\r\n  <STATUS>1</STATUS>\r\n </HEADER>\r\n"
        " <BODY>\r\n  <DESC>\r\n  </DESC>\r\n  <DATA>\r\n   <COLLECTION>\r\n";
    for (int index = 0; index < voucher_count; ++index) {
        answer += "    <VOUCHER REMOTEID=\"4f1c2a7e-0000-0000-0000-" + std::to_string(100000 + index) +
                  "\" VCHKEY=\"4f1c2a7e:000000" + std::to_string(index) +
                  "\" VCHTYPE=\"Purchase\" ACTION=\"Create\" OBJVIEW=\"Accounting Voucher View\">";
        if (index % 100 != 99) {
            const char* prefix = index % 10 == 3 ? "INV/" : "PUR/";
            std::string digits = std::to_string(index + 1);
            digits.insert(0, digits.size() < 5 ? 5 - digits.size() : 0, '0');
            answer += "<VOUCHERNUMBER>" + std::string(prefix) + digits + "/24-25</VOUCHERNUMBER>";
        }
        answer += "</VOUCHER>\r\n";
    }
    return answer + "   </COLLECTION>\r\n  </DATA>\r\n </BODY>\r\n</ENVELOPE>\r\n";
}

void BM_NextVoucherNumberFrom30000Used(benchmark::State& state) {
    const std::string answer = used_numbers_answer();
    const payables::NumberingWindow window{"PUR/", "/24-25", "20240401", "20250331", 5, 1, true};
    std::string next;
    for (auto _ : state) {
        const std::vector<std::string> used = payables::read_used_voucher_numbers(answer);
        next = payables::next_series_number(window, used);
        benchmark::DoNotOptimize(next);
    }
    state.counters["answer_bytes"] = static_cast<double>(answer.size());
    if (next != "PUR/30000/24-25") {
        state.SkipWithError(("unexpected next number " + next).c_str());
    }
}
BENCHMARK(BM_NextVoucherNumberFrom30000Used)->Unit(benchmark::kMillisecond);

}  // namespace
