// The voucher search over a year of vouchers. Reading: the VOUCHER elements of in-memory
// answers of 12,500 to 50,000 vouchers (about 25 to 100 MB) cut out and read, each head
// searched for the voucher's own tags and each entry for its bills; the time must grow
// linearly with the answer (Complexity) and stay at or above 100 MB/s (bytes_per_second).
// End to end: the same 100 MB answer from the TallyPrime double through the gateway, the
// search's filters (a narration text that matches nothing, so every voucher is read and
// tested), ordering and limit.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/masters/timed_double.h"
#include "src/masters/voucher_search.h"
#include "src/tally/xml_tag_readers.h"

namespace {

using namespace zorvane;

// About 2,000 bytes, as TallyPrime writes a purchase with two entries and a bill.
std::string voucher_text() {
    std::string text =
        "<VOUCHER REMOTEID=\"a1b2c3d4-0000-4000-8000-000000000001\" VCHKEY=\"a1b2c3d4:00000008\" "
        "VCHTYPE=\"Purchase\" ACTION=\"Create\" OBJVIEW=\"Invoice Voucher View\">\r\n"
        " <DATE TYPE=\"Date\">20240601</DATE>\r\n <REFERENCEDATE>20240530</REFERENCEDATE>\r\n"
        " <GUID TYPE=\"String\">a1b2c3d4-0000-4000-8000-000000000001</GUID>\r\n"
        " <NARRATION>Stationery and printer cartridges for the Bengaluru office</NARRATION>\r\n"
        " <VOUCHERTYPENAME>Purchase</VOUCHERTYPENAME>\r\n <VOUCHERNUMBER>P-12345</VOUCHERNUMBER>\r\n"
        " <REFERENCE>INV-2024-06-0001</REFERENCE>\r\n"
        " <PARTYLEDGERNAME>Initech Supplies Private Limited</PARTYLEDGERNAME>\r\n"
        " <ISCANCELLED>No</ISCANCELLED>\r\n <ISOPTIONAL>No</ISOPTIONAL>\r\n"
        " <ISINVOICE>Yes</ISINVOICE>\r\n <ALTERID> 123456</ALTERID>\r\n"
        " <MASTERID> 98765</MASTERID>\r\n";
    for (const char* ledger : {"Initech Supplies Private Limited", "Purchases", "Input IGST"}) {
        text += " <ALLLEDGERENTRIES.LIST>\r\n  <LEDGERNAME>";
        text += ledger;
        text +=
            "</LEDGERNAME>\r\n  <ISDEEMEDPOSITIVE>No</ISDEEMEDPOSITIVE>\r\n"
            "  <ISPARTYLEDGER>Yes</ISPARTYLEDGER>\r\n  <AMOUNT>5900.00</AMOUNT>\r\n"
            "  <BILLALLOCATIONS.LIST>\r\n   <NAME>INV-2024-06-0001</NAME>\r\n"
            "   <BILLTYPE>New Ref</BILLTYPE>\r\n   <AMOUNT>5900.00</AMOUNT>\r\n"
            "  </BILLALLOCATIONS.LIST>\r\n </ALLLEDGERENTRIES.LIST>\r\n";
    }
    return text + "</VOUCHER>\r\n";
}

std::string answer_of(std::size_t vouchers) {
    const std::string one = voucher_text();
    std::string answer = "<ENVELOPE><BODY><DATA><COLLECTION>\r\n";
    answer.reserve(one.size() * vouchers + 100);
    for (std::size_t i = 0; i < vouchers; ++i) {
        answer += one;
    }
    return answer + "</COLLECTION></DATA></BODY></ENVELOPE>";
}

void ReadFindVouchersAnswer(benchmark::State& state) {
    const std::string answer = answer_of(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::size_t lines = 0;
        for (const std::string_view element : tally::xml_tag_bodies(answer, "VOUCHER")) {
            lines += masters::read_voucher_summary(element).lines.size();
        }
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(answer.size()));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(ReadFindVouchersAnswer)
    ->Arg(12500)
    ->Arg(25000)
    ->Arg(50000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void FindVouchersInAYear(benchmark::State& state) {
    bench::TimedDouble tally(fakes::generate_fake_company("Year Company", 10));
    const std::string answer = answer_of(50000);
    records::FindVouchersInput input;
    input.company = "Year Company";
    input.from = "20240401";
    input.to = "20250331";
    input.text = "nothing like it";
    for (auto _ : state) {
        tally.fake->script(fakes::FakeAnswer::text(answer));
        auto found = tally.timed([&] {
            return masters::find_vouchers_request(tally.connection("Year Company"), input,
                                                  tally.runtime);
        });
        if (!found || found->scanned != 50000) {
            state.SkipWithError(found ? "not every voucher was read" : found.error().c_str());
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(answer.size()));
}
BENCHMARK(FindVouchersInAYear)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
