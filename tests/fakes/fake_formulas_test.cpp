// The double's formula reader on one voucher-like record: counts over a sub-collection
// through formulae named elsewhere in the request, dates in order, and what stays unreadable.
#include "tests/fakes/fake_formulas.h"

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/fakes/fake_xml.h"

namespace zorvane::fakes {
namespace {

// Keys are upper case because the reader asks for fields that way. The blanks before the two ids
// make the number cases depend on trimming, and std::less<> lets find take a string_view without
// building a string. VOUCHERNUMBER is left out, so tests on it meet a missing field.
const std::map<std::string, std::string, std::less<>> fields = {
    {"DATE", "20240415"}, {"MASTERID", " 12"}, {"ALTERID", " 57"}, {"REFERENCE", "INV-7/A"}};
const std::vector<std::string> ledger_names = {"Initech Supplies", "Purchase"};

std::optional<std::string> field_of(std::string_view field) {
    const auto found = fields.find(field);
    return found == fields.end() ? std::nullopt : std::optional<std::string>(found->second);
}

std::vector<FakeFieldReader> records_of(std::string_view collection) {
    std::vector<FakeFieldReader> records;
    // Other names yield no records, which is what the Inventory case counts.
    if (collection == "LEDGERENTRIES") {
        for (const std::string& name : ledger_names) {
            // The capture by reference outlives this call because it refers to an element of the
            // namespace-level ledger_names, not to a local.
            records.emplace_back([&name](std::string_view field) -> std::optional<std::string> {
                return field == "LEDGERNAME" ? std::optional<std::string>(name) : std::nullopt;
            });
        }
    }
    return records;
}

// Named as a request names its SYSTEM formulae, looked up with ASCII case aside.
std::optional<std::string> definition_of(std::string_view name) {
    // Led passes for one of the two ledgers, Cash for neither, and Loop counts by itself and so
    // can never be read to its end.
    static const std::pair<std::string_view, std::string_view> defined[] = {
        {"Led", "$LedgerName = \"initech supplies\""},
        {"Cash", "$LedgerName = \"Cash\""},
        {"Loop", "$$FilterCount:LedgerEntries:Loop > 0"},
    };
    for (const auto& [defined_name, text] : defined) {
        if (same_ascii_folded(defined_name, name)) {
            return std::string(text);
        }
    }
    return std::nullopt;
}

TEST(FakeFormulaReader, CountsDatesAndTheTestsOfAVoucher) {
    // Led counts 1, so `> 0` keeps the record and `>= 2` does not; Cash counts 0, so `= 0` keeps
    // it. AlterID 57 is tried on both sides of each bound. REFERENCE holds INV-7/A, which is no
    // whole number, so `> 0` drops the record though the formula itself can be read.
    const struct {
        std::string_view formula;
        bool kept;
    } cases[] = {
        {"$$FilterCount:LedgerEntries:Led > 0", true},
        {"$$filtercount:ledgerentries:led > 0", true},
        {"$$FilterCount:LedgerEntries:Cash > 0", false},
        {"$$FilterCount:LedgerEntries:Cash = 0", true},
        {"$$FilterCount:LedgerEntries:Led >= 2", false},
        {"$$FilterCount:Inventory:Led > 0", false},
        {"$Date >= $$Date:\"15-04-2024\"", true},
        {"$Date <= $$Date:\"14-04-2024\"", false},
        {"$Date = $$Date:\"15-04-2024\"", true},
        {"$Reference CONTAINS \"inv-7\" OR $VoucherNumber CONTAINS \"inv-7\"", true},
        {"$Reference CONTAINS \"INV-9\" OR $VoucherNumber CONTAINS \"INV-9\"", false},
        {"$MasterID = 12", true},
        {"$MasterID = 1", false},
        {"$$FilterCount:LedgerEntries:Led > 0 AND $Date <= $$Date:\"30-04-2024\"", true},
        {"$AlterID > 56", true},
        {"$AlterID > 57", false},
        {"$AlterID >= 57", true},
        {"$AlterID < 57", false},
        {"$AlterID <= 57", true},
        {"$AlterID > 0 AND $AlterID <= 50000", true},
        {"$AlterID > 50000", false},
        {"$alterid > -1", true},
        {"$Reference > 0", false},
    };
    for (const auto& [formula, kept] : cases) {
        const auto parsed = FakeFormula::parse(formula, definition_of);
        // Stops the test here, since the next line dereferences the result.
        ASSERT_TRUE(parsed.has_value()) << formula;
        EXPECT_EQ(parsed->matches(field_of, records_of), kept) << formula;
    }
    // A record without sub-collections counts none.
    EXPECT_FALSE(FakeFormula::parse("$$FilterCount:LedgerEntries:Led > 0", definition_of)
                     ->matches(field_of));
}

TEST(FakeFormulaReader, RefusesWhatItCannotRead) {
    // In turn: a word where a number belongs, a date with a bare `>`, a quoted text after an order
    // sign, a date written year first, a name without a definition, a formula that names itself
    // until the depth limit, a count without a comparison, and a count compared with a word.
    for (const std::string_view formula : {
             "$ClosingBalance > zero",
             "$Date > $$Date:\"15-04-2024\"",
             "$Date >= \"20240415\"",
             "$Date >= $$Date:\"2024-04-15\"",
             "$$FilterCount:LedgerEntries:Missing > 0",
             "$$FilterCount:LedgerEntries:Loop > 0",
             "$$FilterCount:LedgerEntries:Led",
             "$$FilterCount:LedgerEntries:Led > many",
         }) {
        EXPECT_FALSE(FakeFormula::parse(formula, definition_of).has_value()) << formula;
    }
    // Without the request's named formulae a count cannot be read.
    EXPECT_FALSE(FakeFormula::parse("$$FilterCount:LedgerEntries:Led > 0").has_value());
}

}  // namespace
}  // namespace zorvane::fakes
