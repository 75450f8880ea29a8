// Reading a large Ledger collection answer: our pull reader building TallyLedger records,
// beside pugixml's DOM parse of the same text in the same run, which then builds the same
// records from its tree (each LEDGER's decoded NAME and PARENT, trimmed as the reader trims
// them): both sides read the same answer from memory and end with the same records. Both
// report bytes per second and the peak of live heap memory during the read, with the answer
// text itself counted (peak_x_answer is that peak divided by the answer's size). The reads
// are checked: every ledger's decoded name and parent in the first read of each side, the
// count in every later one.
// Neither side gets process-wide allocator settings: both allocate from the heap as the
// program would. The last line is the verdict: the reader at least as fast as pugixml
// (with --benchmark_repetitions=N, repetition i of each against the other).
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include "bench/support/verdict.h"
#include "bench/tally_client/reader_bench_support.h"
#include "src/util/numbers.h"
#include "src/util/text.h"
#include "tally_client/client/tally_group.h"

namespace {

constexpr int ledger_count = 50000;

// One ledger as TallyPrime exports it with its usual detail; padded so that 50,000 of them
// make about 100 MB.
void append_ledger(std::string& out, int index) {
    const std::string number = zorvane::util::format_integer(index);
    out += "<LEDGER NAME=\"Party &amp; Sons ";
    out += number;
    out += "\" RESERVEDNAME=\"\">\r\n <ADDRESS.LIST TYPE=\"String\">\r\n  <ADDRESS>Shop ";
    out += number;
    out +=
        ", Market Road</ADDRESS>\r\n  <ADDRESS>Bengaluru 560001</ADDRESS>\r\n </ADDRESS.LIST>\r\n"
        " <MAILINGNAME.LIST TYPE=\"String\">\r\n  <MAILINGNAME>Party ";
    out += number;
    out += "</MAILINGNAME>\r\n </MAILINGNAME.LIST>\r\n <GUID>4f1c2d3e-0000-4000-8000-";
    out += number;
    out += "</GUID>\r\n <PARENT>";
    out += index % 3 == 0 ? "&#4; Sundry Debtors" : "Sundry Creditors";
    out +=
        "</PARENT>\r\n <CURRENCYNAME>&#8377;</CURRENCYNAME>\r\n "
        "<PRIORSTATENAME>Karnataka</PRIORSTATENAME>\r\n"
        " <COUNTRYNAME>India</COUNTRYNAME>\r\n <LEDGERPHONE>080-2345 6789</LEDGERPHONE>\r\n"
        " <EMAIL>accounts@party-and-sons.example</EMAIL>\r\n <LEDGERCONTACT>Accounts "
        "Desk</LEDGERCONTACT>\r\n"
        " <PINCODE>560001</PINCODE>\r\n <GSTREGISTRATIONTYPE>Regular</GSTREGISTRATIONTYPE>\r\n"
        " <PARTYGSTIN>29ABCDE1234F1Z5</PARTYGSTIN>\r\n <LEDSTATENAME>Karnataka</LEDSTATENAME>\r\n"
        " <ISBILLWISEON>Yes</ISBILLWISEON>\r\n <ISCOSTCENTRESON>No</ISCOSTCENTRESON>\r\n"
        " <AFFECTSSTOCK>No</AFFECTSSTOCK>\r\n <ISGSTAPPLICABLE>&#4; "
        "Applicable</ISGSTAPPLICABLE>\r\n"
        " <OPENINGBALANCE>-12345.67</OPENINGBALANCE>\r\n <ALTERID>";
    out += number;
    out +=
        "</ALTERID>\r\n <LANGUAGENAME.LIST>\r\n  <NAME.LIST TYPE=\"String\">\r\n   <NAME>Party "
        "&amp; Sons ";
    out += number;
    out +=
        "</NAME>\r\n  </NAME.LIST>\r\n  <LANGUAGEID> 1033</LANGUAGEID>\r\n "
        "</LANGUAGENAME.LIST>\r\n";
    for (int detail = 0; detail < 3; ++detail) {
        out +=
            " <LEDGSTREGDETAILS.LIST>\r\n  <APPLICABLEFROM>20240401</APPLICABLEFROM>\r\n"
            "  <GSTREGISTRATIONTYPE>Regular</GSTREGISTRATIONTYPE>\r\n  "
            "<PLACEOFSUPPLY>Karnataka</PLACEOFSUPPLY>\r\n"
            "  <ISOTHTERRITORYASSESSEE>No</ISOTHTERRITORYASSESSEE>\r\n "
            "</LEDGSTREGDETAILS.LIST>\r\n";
    }
    out += " <BANKALLOCATIONS.LIST/>\r\n <PAYMENTDETAILS.LIST/>\r\n</LEDGER>\r\n";
}

const std::string& collection_answer() {
    static const std::string answer = zorvane::bench::build_answer(
        "<ENVELOPE>\r\n <HEADER>\r\n  <VERSION>1</VERSION>\r\n  <STATUS>1</STATUS>\r\n "
        "</HEADER>\r\n"
        " <BODY>\r\n  <DESC></DESC>\r\n  <DATA>\r\n   <COLLECTION>\r\n",
        ledger_count, append_ledger,
        "   </COLLECTION>\r\n  </DATA>\r\n </BODY>\r\n</ENVELOPE>\r\n");
    return answer;
}

std::string ledger_name(int index) {
    return "Party & Sons " + zorvane::util::format_integer(index);
}

// Every ledger as append_ledger wrote it: name decoded, parent with its control character.
bool read_as_written(const std::vector<zorvane::tally_client::TallyLedger>& ledgers) {
    if (ledgers.size() != static_cast<std::size_t>(ledger_count)) {
        return false;
    }
    for (int index = 0; index < ledger_count; ++index) {
        const auto& ledger = ledgers[static_cast<std::size_t>(index)];
        const char* parent = index % 3 == 0 ? "\x04 Sundry Debtors" : "Sundry Creditors";
        if (ledger.name != ledger_name(index) || ledger.parent != parent) {
            return false;
        }
    }
    return true;
}

void BM_read_ledgers(benchmark::State& state) {
    const std::string& answer = collection_answer();
    // The first read (untimed) is compared whole; the timed ones count their ledgers.
    bool compared = false;
    zorvane::bench::measure_read(state, answer, [&] {
        const auto ledgers = zorvane::tally_client::read_ledgers(answer);
        benchmark::DoNotOptimize(ledgers.data());
        if (!compared) {
            compared = true;
            return read_as_written(ledgers);
        }
        return ledgers.size() == static_cast<std::size_t>(ledger_count);
    });
}

// The records the reader builds, taken from pugixml's tree of the answer.
std::vector<zorvane::tally_client::TallyLedger> ledgers_from_tree(const pugi::xml_document& document) {
    using zorvane::util::trim_unicode_whitespace;
    std::vector<zorvane::tally_client::TallyLedger> ledgers;
    const auto collection =
        document.child("ENVELOPE").child("BODY").child("DATA").child("COLLECTION");
    for (const auto ledger : collection.children("LEDGER")) {
        const std::string_view name = trim_unicode_whitespace(ledger.attribute("NAME").value());
        if (name.empty()) {
            continue;
        }
        std::optional<std::string> parent;
        if (const std::string_view text = trim_unicode_whitespace(ledger.child("PARENT").child_value());
            !text.empty()) {
            parent.emplace(text);
        }
        ledgers.push_back({std::string(name), std::move(parent)});
    }
    return ledgers;
}

void BM_pugixml_dom_parse(benchmark::State& state) {
    const std::string& answer = collection_answer();
    pugi::set_memory_management_functions(zorvane::bench::counted_allocate,
                                          zorvane::bench::counted_release);
    bool compared = false;
    zorvane::bench::measure_read(state, answer, [&] {
        pugi::xml_document document;
        const auto result = document.load_buffer(answer.data(), answer.size(), pugi::parse_default,
                                                 pugi::encoding_utf8);
        if (!result) {
            return false;
        }
        const auto ledgers = ledgers_from_tree(document);
        benchmark::DoNotOptimize(ledgers.data());
        if (!compared) {
            compared = true;
            return read_as_written(ledgers);
        }
        return ledgers.size() == static_cast<std::size_t>(ledger_count);
    });
}

BENCHMARK(BM_read_ledgers)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_pugixml_dom_parse)->Unit(benchmark::kMillisecond)->MinTime(2.0);

std::vector<zorvane::bench::Verdict> judge(const zorvane::bench::CollectingReporter& runs) {
    using zorvane::bench::spread_of;
    // Speed over the same answer: pugixml's time over the reader's.
    const auto speed = spread_of(zorvane::bench::paired_ratios(
        runs.times_ms("BM_pugixml_dom_parse"), runs.times_ms("BM_read_ledgers")));
    const auto memory = runs.counter("BM_read_ledgers", "peak_x_answer");
    char memory_text[96];
    std::snprintf(memory_text, sizeof memory_text, "%.2fx the answer", memory.value_or(0));
    return {
        {"reader's peak heap at most 1.1x the answer",
         memory ? memory_text : "not measured", memory && *memory <= 1.1},
        {"collection reader at least 1.0x pugixml's speed",
         speed ? zorvane::bench::spread_text(*speed, "x") : "not measured",
         speed && speed->median >= 1.0},
    };
}

}  // namespace

int main(int argc, char** argv) {
    return zorvane::bench::run_with_verdict(argc, argv, judge);
}
