// Reading one large voucher into a snapshot: a VOUCHER element of about 2 MB, 2,000 ledger
// entries with 3 bill allocations each, as TallyPrime exports it. Target: under 20 ms.
#include <benchmark/benchmark.h>

#include <string>

#include "src/posting/voucher_snapshot.h"

namespace {

// One header is followed by 2,000 entries that differ only in their numbers. The narration and
// each ledger name hold an escaped ampersand, so the reader has text to decode in every entry.
std::string large_voucher() {
    std::string element =
        "<VOUCHER REMOTEID=\"fake-voucher-1\" VCHKEY=\"fake-voucher-1:00000008\" VCHTYPE=\"Journal\" "
        "ACTION=\"Create\" OBJVIEW=\"Accounting Voucher View\"><DATE TYPE=\"Date\">20240601</DATE>"
        "<GUID TYPE=\"String\">fake-voucher-1</GUID><NARRATION>Year-end allocation &amp; transfer"
        "</NARRATION><VOUCHERTYPENAME>Journal</VOUCHERTYPENAME><VOUCHERNUMBER>J-1</VOUCHERNUMBER>"
        "<ALTERID> 9</ALTERID><MASTERID> 1</MASTERID>\r\n";
    for (int entry = 0; entry < 2000; ++entry) {
        const std::string ledger = "Supplier Ledger Number " + std::to_string(entry) + " &amp; Co";
        // GSTCLASS holds a reference to character 4, which XML 1.0 does not allow, so a strict XML
        // parser would refuse the whole element.
        element += "<ALLLEDGERENTRIES.LIST>\r\n <OLDAUDITENTRYIDS.LIST TYPE=\"Number\">\r\n  "
                   "<OLDAUDITENTRYIDS>-1</OLDAUDITENTRYIDS>\r\n </OLDAUDITENTRYIDS.LIST>\r\n <LEDGERNAME>" +
                   ledger + "</LEDGERNAME>\r\n <GSTCLASS>&#4; Not Applicable</GSTCLASS>\r\n "
                   "<ISDEEMEDPOSITIVE>Yes</ISDEEMEDPOSITIVE>\r\n <ISPARTYLEDGER>Yes</ISPARTYLEDGER>\r\n "
                   "<AMOUNT>-1234.56</AMOUNT>\r\n";
        // Three bills of 411.52 add up to the entry's 1234.56. Entry and bill number together keep
        // the names distinct: the last bill of entry 7 is "INV-7-2".
        for (int bill = 0; bill < 3; ++bill) {
            element += " <BILLALLOCATIONS.LIST>\r\n  <NAME>INV-" + std::to_string(entry) + "-" +
                       std::to_string(bill) +
                       "</NAME>\r\n  <BILLTYPE>Agst Ref</BILLTYPE>\r\n  <TDSDEDUCTEEISSPECIALRATE>No"
                       "</TDSDEDUCTEEISSPECIALRATE>\r\n  <AMOUNT>-411.52</AMOUNT>\r\n  "
                       "<INTERESTCOLLECTION.LIST>      </INTERESTCOLLECTION.LIST>\r\n  "
                       "<STBILLCATEGORIES.LIST>      </STBILLCATEGORIES.LIST>\r\n </BILLALLOCATIONS.LIST>\r\n";
        }
        // These lists hold nothing but blanks, and INTERESTCOLLECTION.LIST stands both here and
        // inside each bill.
        element += " <BANKALLOCATIONS.LIST>       </BANKALLOCATIONS.LIST>\r\n <INTERESTCOLLECTION.LIST>"
                   "       </INTERESTCOLLECTION.LIST>\r\n</ALLLEDGERENTRIES.LIST>\r\n";
    }
    return element + "</VOUCHER>";
}

void ParseATwoMegabyteVoucher(benchmark::State& state) {
    // Built once before the loop, so only the parsing is timed.
    const std::string element = large_voucher();
    for (auto _ : state) {
        auto snapshot = zorvane::posting::parse_voucher_element(element);
        // The 2000 and the 3 repeat the loop bounds in large_voucher and must change with them.
        // Looking at the last entry's bills shows that the reader got to the end.
        if (!snapshot || snapshot->entries.size() != 2000 || snapshot->entries.back().bills.size() != 3) {
            state.SkipWithError("the voucher was not read whole");
            break;
        }
        benchmark::DoNotOptimize(snapshot);
    }
    state.counters["megabytes"] = static_cast<double>(element.size()) / (1024.0 * 1024.0);
}
BENCHMARK(ParseATwoMegabyteVoucher)->Unit(benchmark::kMillisecond);

}  // namespace
