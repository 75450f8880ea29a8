// Reading a day-book answer of 50,000 vouchers (about 100 MB as TallyPrime sends it in
// UTF-16; the reader gets the decoded UTF-8 text): vouchers per second and the peak of live
// heap memory during the read, the answer text included. A second case times amount texts
// built to make the patterns backtrack, which the match limit must keep cheap.
#include <string>

#include <benchmark/benchmark.h>

#include "bench/tally_client/reader_bench_support.h"
#include "src/util/numbers.h"
#include "tally_client/client/amount_text.h"
#include "tally_client/client/voucher_reader.h"

namespace {

constexpr int voucher_count = 50000;

// Builds the voucher from the index alone, so every run reads the same text. It must stay ASCII,
// with the ampersand and the rupee sign as XML references, because BM_parse_vouchers doubles the
// byte count to get the UTF-16 size.
void append_voucher(std::string& out, int index) {
    const std::string number = zorvane::util::format_integer(index);
    // The remainder is taken first, so amounts run from 1000.00 to 14049.12 and repeat after 977
    // vouchers; index 3 gives 1000 + 3 * 13.37 = 1040.11.
    const std::string amount = zorvane::util::format_two_decimals(1000.0 + index % 977 * 13.37);
    const bool sale = index % 2 == 0;
    out += "<VOUCHER REMOTEID=\"8c1f-";
    out += number;
    out += "\" VCHKEY=\"8c1f:00000008:";
    out += number;
    out += "\" VCHTYPE=\"";
    out += sale ? "Sales" : "Payment";
    out += "\" ACTION=\"Create\">\r\n <DATE>20240415</DATE>\r\n <GUID>8c1f-";
    out += number;
    out += "</GUID>\r\n <NARRATION>Goods sold</NARRATION>\r\n <VOUCHERTYPENAME>";
    out += sale ? "Sales" : "Payment";
    out += "</VOUCHERTYPENAME>\r\n <VOUCHERNUMBER>";
    out += number;
    out +=
        "</VOUCHERNUMBER>\r\n <PARTYLEDGERNAME>Party &amp; Sons</PARTYLEDGERNAME>\r\n"
        " <ISINVOICE>Yes</ISINVOICE>\r\n <ALTERID>";
    out += number;
    out +=
        "</ALTERID>\r\n <ALLLEDGERENTRIES.LIST>\r\n  <LEDGERNAME>Party &amp; Sons</LEDGERNAME>\r\n"
        "  <ISPARTYLEDGER>Yes</ISPARTYLEDGER>\r\n  <AMOUNT>-";
    out += amount;
    out += "</AMOUNT>\r\n  <BILLALLOCATIONS.LIST>\r\n   <NAME>INV-";
    out += number;
    out += "</NAME>\r\n   <BILLTYPE>New Ref</BILLTYPE>\r\n   <AMOUNT>-";
    out += amount;
    out += "</AMOUNT>\r\n  </BILLALLOCATIONS.LIST>\r\n </ALLLEDGERENTRIES.LIST>\r\n";
    // One voucher in ten gets a second ledger entry whose amount is a currency conversion (12.50 *
    // 80.00 = 1000.00), so the reader also meets the long amount form. Voucher 0 is one of them,
    // and BM_parse_vouchers relies on that when it expects two entries there.
    if (index % 10 == 0) {
        out +=
            " <ALLLEDGERENTRIES.LIST>\r\n  <LEDGERNAME>Export Sales</LEDGERNAME>\r\n"
            "  <AMOUNT>$ 12.50 @ &#8377; 80.00/$ = &#8377; 1000.00</AMOUNT>\r\n "
            "</ALLLEDGERENTRIES.LIST>\r\n";
    }
    out +=
        " <ALLINVENTORYENTRIES.LIST>\r\n  <STOCKITEMNAME>Widget</STOCKITEMNAME>\r\n  "
        "<RATE>100.00/Nos</RATE>\r\n"
        "  <AMOUNT>";
    out += amount;
    out +=
        "</AMOUNT>\r\n  <ACTUALQTY> 10 Nos</ACTUALQTY>\r\n  <BATCHALLOCATIONS.LIST>\r\n"
        "   <GODOWNNAME>Main Location</GODOWNNAME>\r\n   <BATCHNAME>Primary Batch</BATCHNAME>\r\n  "
        " <AMOUNT>";
    out += amount;
    out +=
        "</AMOUNT>\r\n  </BATCHALLOCATIONS.LIST>\r\n  <RATEDETAILS.LIST>\r\n"
        "   <GSTRATEDUTYHEAD>IGST</GSTRATEDUTYHEAD>\r\n   <GSTRATE> 18</GSTRATE>\r\n  "
        "</RATEDETAILS.LIST>\r\n"
        " </ALLINVENTORYENTRIES.LIST>\r\n</VOUCHER>\r\n";
}

// Built on the first call and then shared, since the library may run the benchmark function
// several times. The caller gets a reference, so no second copy of the text adds to the live heap.
const std::string& day_book_answer() {
    static const std::string answer = zorvane::bench::build_answer(
        "<ENVELOPE>\r\n<HEADER>\r\n<TALLYREQUEST>Export "
        "Data</TALLYREQUEST>\r\n</HEADER>\r\n<BODY>\r\n"
        "<DATA>\r\n<COLLECTION>\r\n",
        voucher_count, append_voucher, "</COLLECTION>\r\n</DATA>\r\n</BODY>\r\n</ENVELOPE>\r\n");
    return answer;
}

void BM_parse_vouchers(benchmark::State& state) {
    const std::string& answer = day_book_answer();
    // The answer exists before measure_read resets the peak, so its bytes count but the growth of
    // its buffer while building does not. The size is compared first, so an empty result fails the
    // check without touching vouchers[0].
    zorvane::bench::measure_read(state, answer, [&] {
        const auto vouchers = zorvane::tally_client::parse_vouchers(answer);
        benchmark::DoNotOptimize(vouchers.data());
        return vouchers.size() == static_cast<std::size_t>(voucher_count) &&
               vouchers[0].ledger_entries.size() == 2;
    });
    // The library multiplies this by the iterations and divides by the time: 10 reads in 2 seconds
    // give 250,000 per second.
    state.counters["vouchers_per_second"] = benchmark::Counter(
        static_cast<double>(voucher_count), benchmark::Counter::kIsIterationInvariantRate);
    // What the transport received: every character of this answer is one UTF-16 unit.
    state.counters["answer_utf16_MB"] = static_cast<double>(answer.size()) * 2 / 1e6;
}

// Three runs of 100,000 spaces sit between the parts of a currency conversion that ends in a lone
// minus sign. The parsed result is not checked; only the time matters here.
void BM_parse_hostile_amount_text(benchmark::State& state) {
    const std::string spaces(100000, ' ');
    const std::string text =
        "$ 1" + spaces + "$- @ \u20B9 82.50/$ =" + spaces + "\u20B9" + spaces + "-";
    for (auto _ : state) {
        benchmark::DoNotOptimize(zorvane::tally_client::parse_amount_text(text));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
}

// The iteration count grows until a run lasts at least two seconds.
BENCHMARK(BM_parse_vouchers)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_parse_hostile_amount_text)->Unit(benchmark::kMillisecond);

}  // namespace
