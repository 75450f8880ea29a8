// The GST summary computed from vouchers built here, and get_gst_summary end to end against
// the TallyPrime double serving a company model on loopback.
#include "tally_client/client/gst_summary.h"

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tally_client/client/ledger_tax_heads.h"
#include "tally_client/client/voucher_operations.h"
#include "tests/fakes/fake_answer.h"
#include "tests/fakes/fake_company.h"
#include "tests/fakes/fake_company_model.h"
#include "tests/fakes/fake_tally.h"

namespace zorvane::tally_client {
namespace {

// The party flag matters to the taxable value: a flagged entry is left out of it unless the ledger
// is a tax ledger. It is off by default, so an entry built without it counts as income, round-off
// or tax.
TallyLedgerEntry ledger(std::string name, double amount, bool party = false) {
    TallyLedgerEntry entry;
    entry.ledger_name = std::move(name);
    entry.amount = amount;
    entry.is_party_ledger = party;
    return entry;
}

// Each rate becomes one duty row under the same made-up head, so tests can steer the rate of a
// B2CS row without caring about heads. Leaving out the HSN code keeps the line out of the HSN
// table while its amount can still serve as value.
TallyInventoryEntry item(double amount, std::optional<std::string> hsn = std::nullopt,
                         std::vector<double> rates = {}) {
    TallyInventoryEntry entry;
    entry.stock_item_name = "Item";
    entry.amount = amount;
    entry.gst_hsn_name = std::move(hsn);
    for (const double rate : rates) {
        entry.rate_details.push_back({"Duty", std::nullopt, rate});
    }
    return entry;
}

// A sales invoice to Globex of `taxable` plus IGST `igst`, with the party's entry.
TallyVoucher sales(double taxable, double igst = 0.0) {
    TallyVoucher voucher;
    voucher.voucher_type_name = "Sales";
    voucher.date = "20240405";
    voucher.party_ledger_name = "Globex Corp";
    voucher.is_invoice = true;
    // The party's entry is the gross amount: sales(1000, 180) posts 1180 to the party, 1000 to
    // Sales and 180 to Output IGST. Counting the party as income would therefore more than double
    // the taxable value.
    voucher.ledger_entries.push_back(ledger("Globex Corp", taxable + igst, true));
    voucher.ledger_entries.push_back(ledger("Sales", taxable));
    // Without IGST there is no tax entry at all, so a test can add CGST and SGST entries of its
    // own to the voucher.
    if (igst != 0.0) {
        voucher.ledger_entries.push_back(ledger("Output IGST", igst));
    }
    return voucher;
}

// The voucher has no GSTIN, no place and a value of 100, so once it counts as an invoice it can
// land only in the B2CS table. That leaves the type name as the one thing that decides the
// outcome.
TallyVoucher typed(std::string type, bool is_invoice) {
    TallyVoucher voucher = sales(100.0);
    voucher.voucher_type_name = std::move(type);
    voucher.is_invoice = is_invoice;
    return voucher;
}

// The period is copied into the summary and does not filter here: tests below pass vouchers dated
// July 2024 through this April period and still get their rows. No home state, base types or
// ledger masters are given, so each type name stands for itself and tax heads come from ledger
// names.
TallyGstSummary summary_of(const std::vector<TallyVoucher>& vouchers) {
    return compute_gst_summary("20240401", "20240430", vouchers);
}

// None covers both no row at all and more than one row, so a voucher that wrongly reached two
// tables cannot pass for a correct one.
enum class Section { None, B2b, B2cl, B2cs, Cdnr };

Section section_of(const TallyGstSummary& summary) {
    // Exactly one row across the four tables is the precondition for the checks below. Once that
    // holds, the first non-empty table is the answer, and a row in none of the three invoice
    // tables must be in the notes table.
    const std::size_t rows =
        summary.b2b.size() + summary.b2cl.size() + summary.b2cs.size() + summary.cdnr.size();
    if (rows != 1) {
        return Section::None;
    }
    if (!summary.b2b.empty()) {
        return Section::B2b;
    }
    if (!summary.b2cl.empty()) {
        return Section::B2cl;
    }
    return summary.b2cs.empty() ? Section::Cdnr : Section::B2cs;
}

TEST(GstSummary, NoVouchersGiveAnEmptySummaryWithThePeriod) {
    const TallyGstSummary summary = compute_gst_summary("20240401", "20240430", {});
    // Comparing the whole summary also proves that the company GSTIN is missing and that no table
    // holds a zero row.
    EXPECT_EQ(summary, (TallyGstSummary{.from = "20240401", .to = "20240430"}));
}

// A type without a reserved name is resolved through its parent until a reserved one is reached,
// ignoring case. "Counter Sale" goes to "tax invoice", then to "Sales", and so counts as a sale.
// Loop A and Loop B name each other as parents, so the walk has to end without an answer instead
// of running on.
TEST(GstSummary, KindComesFromTheBaseTypeOfTheVoucherType) {
    // A company's own types under TallyPrime's reserved ones, as its voucher types answer.
    const VoucherBaseTypes base_types({
        {"Sales", std::nullopt, "Sales"},
        {"Purchase", std::nullopt, "Purchase"},
        {"Credit Note", std::nullopt, "Credit Note"},
        {"Debit Note", std::nullopt, "Debit Note"},
        {"Journal", std::nullopt, "Journal"},
        {"Tax Invoice", "Sales", std::nullopt},
        {"Counter Sale", "tax invoice", std::nullopt},
        {"Sales Return", "Credit Note", std::nullopt},
        {"Expense", "Purchase", std::nullopt},
        {"Sales Expense", "Purchase", std::nullopt},
        {"Loop A", "Loop B", std::nullopt},
        {"Loop B", "Loop A", std::nullopt},
    });
    struct Case {
        std::string type;
        bool is_invoice;
        Section section;
    };
    // Names are matched as a whole, never by a word inside them: "Sales Credit Note" is not listed
    // and has no kind, although it contains two words or names that do. The invoice flag varies
    // between the cases to show that it does not turn a voucher into a sale.
    const std::vector<Case> cases{
        {"Sales", false, Section::B2cs},
        {"SALES", true, Section::B2cs},
        {"Tax Invoice", false, Section::B2cs},
        {"Counter Sale", true, Section::B2cs},
        {"Sales Return", false, Section::Cdnr},
        {"Debit Note", false, Section::Cdnr},
        // Filed under Purchase, whatever its name says or its invoice flag.
        {"Expense", true, Section::None},
        {"Sales Expense", true, Section::None},
        {"Purchase", true, Section::None},
        {"Journal", false, Section::None},
        // A type the company does not list is its own base type.
        {"Receipt", false, Section::None},
        {"Sales Credit Note", true, Section::None},
        {"Loop A", true, Section::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type + (c.is_invoice ? " (invoice)" : ""));
        const TallyGstSummary summary =
            compute_gst_summary("20240401", "20240430", std::vector<TallyVoucher>{typed(c.type, c.is_invoice)},
                                std::nullopt, base_types);
        EXPECT_EQ(section_of(summary), c.section);
        if (c.section == Section::None) {
            // A voucher of no GST kind is not even a document.
            EXPECT_TRUE(summary.documents.empty());
        } else {
            // The document row carries the voucher's own type name in its own spelling, not the
            // base type it was resolved to: "Counter Sale" is listed as "Counter Sale", with one
            // document and none cancelled.
            EXPECT_EQ(summary.documents, (std::vector<TallyGstDocumentRow>{{c.type, 1, 0}}));
        }
    }
}

TEST(GstSummary, CompanyGstinComesFromTheFirstVoucherThatIsNotOptional) {
    // Takes the voucher by value, so the cases can adapt freshly built vouchers inline and leave
    // nothing shared between them.
    auto with_gstin = [](TallyVoucher voucher, std::optional<std::string> gstin,
                         bool optional = false) {
        voucher.cmp_gstin = std::move(gstin);
        voucher.is_optional = optional;
        return voucher;
    };
    struct Case {
        std::string name;
        std::vector<TallyVoucher> vouchers;
        std::optional<std::string> company_gstin;
        std::uint64_t sales_documents;
    };
    // The search stops at the first non-optional voucher that has the field, even when the text is
    // empty, and keeps its spaces. A journal may supply it although it is no GST document, which
    // is why the first case has the journal's GSTIN but a count of 1: the optional sale is not
    // counted either.
    const std::vector<Case> cases{
        {"optional voucher skipped, journal supplies it",
         {with_gstin(sales(100.0), "09OPTIONAL", true), with_gstin(typed("Journal", false), "09J"),
          with_gstin(sales(100.0), "09S")},
         "09J",
         1},
        {"none present until the second",
         {sales(100.0), with_gstin(sales(100.0), " 09S ")},
         " 09S ",
         2},
        {"an empty one is kept as written",
         {with_gstin(sales(100.0), ""), with_gstin(sales(1), "09S")},
         "",
         2},
        {"only optional vouchers", {with_gstin(sales(100.0), "09S", true)}, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TallyGstSummary summary = summary_of(c.vouchers);
        EXPECT_EQ(summary.company_gstin, c.company_gstin);
        // The first row is enough because Sales is the only type in these cases that makes a
        // document row. An empty table has to be read as zero before indexing.
        const std::uint64_t counted = summary.documents.empty() ? 0 : summary.documents[0].count;
        EXPECT_EQ(counted, c.sales_documents);
    }
}

TEST(GstSummary, CancelledInvoiceCountsOnlyAmongTheDocuments) {
    TallyVoucher cancelled = sales(1000.0, 180.0);
    cancelled.is_cancelled = true;
    // The coded stock line would make an HSN row of 1000 if the cancelled voucher's goods were
    // read, so the empty HSN table below has something to prove.
    cancelled.inventory_entries.push_back(item(1000.0, "8471", {18.0}));
    const TallyGstSummary summary = summary_of({cancelled, sales(500.0)});
    // The second figure counts cancelled documents and the first includes them: two invoices, one
    // of them cancelled, give 2 and 1. The B2CS row in turn counts one voucher and holds the 500
    // of the other invoice alone.
    EXPECT_EQ(summary.documents, (std::vector<TallyGstDocumentRow>{{"Sales", 2, 1}}));
    ASSERT_EQ(summary.b2cs.size(), 1U);
    EXPECT_EQ(summary.b2cs[0].taxable_value, 500.0);
    EXPECT_EQ(summary.b2cs[0].voucher_count, 1U);
    EXPECT_TRUE(summary.hsn.empty());
}

// Each case adds one ledger entry to a fixed Sales entry and compares all five figures, so an
// amount that went to the wrong head, or to two of them, shows up at once.
TEST(GstSummary, LedgerNamesDecideTheTaxHead) {
    // taxable value, IGST, CGST, SGST, cess
    using Figures = std::array<double, 5>;
    struct Case {
        TallyLedgerEntry entry;
        Figures figures;  // on top of the Sales entry of 1000
    };
    const std::vector<Case> cases{
        {ledger("Output IGST 18%", -180.0), {1000, 180, 0, 0, 0}},
        {ledger("Output CGST", 90.0), {1000, 0, 90, 0, 0}},
        {ledger("Output SGST", 90.0), {1000, 0, 0, 90, 0}},
        {ledger("UTGST Payable", 90.0), {1000, 0, 0, 90, 0}},
        {ledger("Cess on Sales", 10.0), {1000, 0, 0, 0, 10}},
        // IGST is tested before cess, so a cess ledger named after IGST is IGST.
        {ledger("IGST Cess", 10.0), {1000, 10, 0, 0, 0}},
        // A round-off is no part of the supply.
        {ledger("Round Off", -0.4), {1000, 0, 0, 0, 0}},
        {ledger("Freight", 50.0), {1050, 0, 0, 0, 0}},
        {ledger("Globex Corp", 5000.0, true), {1000, 0, 0, 0, 0}},
        // A tax ledger counts as tax even when marked as the party's.
        {ledger("CGST", 90.0, true), {1000, 0, 90, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry.ledger_name);
        TallyVoucher voucher;
        voucher.voucher_type_name = "Sales";
        voucher.date = "20240405";
        // The Sales entry is negative and still counts as 1000, and the IGST entry of -180 as 180:
        // ledger amounts go in by magnitude. The voucher names no party ledger, so the "Globex
        // Corp" case is left out by its flag alone.
        voucher.ledger_entries = {ledger("Sales", -1000.0), c.entry};
        const TallyGstSummary summary = summary_of({voucher});
        ASSERT_EQ(summary.b2cs.size(), 1U);
        const TallyGstB2csRow& row = summary.b2cs[0];
        EXPECT_EQ((Figures{row.taxable_value, row.igst, row.cgst, row.sgst, row.cess}), c.figures);
    }
}

TEST(GstSummary, TaxableValueFallsBackToTheGoodsThenTheVoucherAmount) {
    struct Case {
        std::string name;
        std::optional<double> voucher_amount;
        std::vector<TallyInventoryEntry> goods;
        double taxable_value;
    };
    TallyInventoryEntry allocated = item(0.0);
    // The line's own amount is zero, so its value has to come from the allocations: 300 + 200 =
    // 500.
    allocated.accounting_allocations = {{"Sales", 300.0, std::nullopt, false},
                                        {"Sales", 200.0, std::nullopt, false}};
    // The voucher amount is gross and taken by magnitude, so the taxes come off it: 1180 - 90 - 90
    // = 1000. With an amount of -100 the same sum is 100 - 180 = -80, which is held at 0. Stock
    // lines are also added by magnitude, so -400 and 600 make 1000.
    const std::vector<Case> cases{
        {"voucher amount less the taxes", -1180.0, {}, 1000.0},
        {"the goods win over the voucher amount", -1180.0, {item(700.0)}, 700.0},
        {"goods without an amount by their allocations", std::nullopt, {allocated}, 500.0},
        {"never below zero", -100.0, {}, 0.0},
        {"goods by magnitude", std::nullopt, {item(-400.0), item(600.0)}, 1000.0},
        {"nothing to go by", std::nullopt, {}, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TallyVoucher voucher;
        voucher.voucher_type_name = "Sales";
        voucher.date = "20240405";
        voucher.amount = c.voucher_amount;
        // Only the party and two tax ledgers are posted. No entry is left that could count as
        // income, and that is what brings the fallbacks into play.
        voucher.ledger_entries = {ledger("Globex Corp", 1180.0, true), ledger("CGST", 90.0),
                                  ledger("SGST", 90.0)};
        voucher.inventory_entries = c.goods;
        const TallyGstSummary summary = summary_of({voucher});
        ASSERT_EQ(summary.b2cs.size(), 1U);
        EXPECT_EQ(summary.b2cs[0].taxable_value, c.taxable_value);
        // The taxes stay at 90 each whichever source gave the taxable value; the fallback replaces
        // the value and nothing else.
        EXPECT_EQ(summary.b2cs[0].cgst, 90.0);
        EXPECT_EQ(summary.b2cs[0].sgst, 90.0);
    }
}

// The stock lines and the Sales postings describe the same goods, so they may count once: 38190 +
// 2565 = 40755, not 81510. Income beside the goods still has to be added, which takes the freight
// case to 40955.
TEST(GstSummary, TaxableValueIsTheGoodsAndIncomeNeverRoundOffTaxOrTheParty) {
    // The postings of a goods invoice, each once: the party, IGST at 18 %, the round-off to
    // the rupee and the two stock lines' allocations to Sales.
    const std::vector<TallyLedgerEntry> invoice{
        ledger("Globex Corp", 48091.0, true), ledger("Output IGST", 7335.9),
        ledger("Round Off", 0.1), ledger("Sales", 38190.0), ledger("Sales", 2565.0)};
    struct Case {
        std::string name;
        std::vector<TallyLedgerEntry> more;
        double taxable_value;
    };
    // The last case relies on the voucher's party ledger name: "globex corp" carries no flag but
    // matches that name when case is ignored, so its 5 is not taken for income.
    const std::vector<Case> cases{
        {"goods only", {}, 40755.0},
        {"a service charged beside the goods", {ledger("Freight Charges", 200.0)}, 40955.0},
        {"other round-off spellings", {ledger("Rounding Off", 0.4), ledger("Round-off (Sales)", 0.2)}, 40755.0},
        {"the party's ledger without its flag", {ledger("globex corp", 5.0)}, 40755.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TallyVoucher voucher;
        voucher.voucher_type_name = "Sales";
        voucher.date = "20240710";
        voucher.party_ledger_name = "Globex Corp";
        // The gross amount agrees with the postings: 40755 + 7335.9 + 0.1 = 48091. Falling back to
        // it less the IGST would give 40755.1, so the expected 40755 also shows that the round-off
        // stays out.
        voucher.amount = -48091.0;
        voucher.ledger_entries = invoice;
        voucher.ledger_entries.insert(voucher.ledger_entries.end(), c.more.begin(), c.more.end());
        voucher.inventory_entries = {item(38190.0, "7214", {18.0}), item(2565.0, "7318", {18.0})};
        const TallyGstSummary summary = summary_of({voucher});
        ASSERT_EQ(summary.b2cs.size(), 1U);
        EXPECT_EQ(summary.b2cs[0].taxable_value, c.taxable_value);
        EXPECT_EQ(summary.b2cs[0].igst, 7335.9);
    }
}

TEST(LedgerTaxHeads, TheMasterDecidesAndTheNameOnlyWithoutATaxType) {
    // Ledger masters as a live company writes them (NAME attribute, TAXTYPE, GSTDUTYHEAD), the
    // spelled-out heads, a ledger of another tax, one whose master carries no tax type and
    // TallyPrime's "not set" mark.
    const std::vector<TallyLedgerTax> read = read_ledger_taxes(
        "<ENVELOPE><BODY><DATA><COLLECTION>"
        "<LEDGER NAME=\"Interstate Sale (IGST) @18%\" RESERVEDNAME=\"\"><TAXTYPE>Others</TAXTYPE>"
        "<GSTDUTYHEAD>&#4; Not Applicable</GSTDUTYHEAD></LEDGER>"
        "<LEDGER NAME=\"Tax on Interstate Sales\"><TAXTYPE>GST</TAXTYPE><GSTDUTYHEAD>IGST</GSTDUTYHEAD></LEDGER>"
        "<LEDGER NAME=\"Central Tax Payable\"><TAXTYPE>GST</TAXTYPE><GSTDUTYHEAD>Central Tax</GSTDUTYHEAD></LEDGER>"
        "<LEDGER NAME=\"Output SGST\"><TAXTYPE>GST</TAXTYPE><GSTDUTYHEAD>SGST/UTGST</GSTDUTYHEAD></LEDGER>"
        "<LEDGER NAME=\"State Tax Payable\"><TAXTYPE>GST</TAXTYPE><GSTDUTYHEAD>State Tax</GSTDUTYHEAD></LEDGER>"
        "<LEDGER NAME=\"Compensation Levy\"><TAXTYPE>GST</TAXTYPE><GSTDUTYHEAD>Cess</GSTDUTYHEAD></LEDGER>"
        "<LEDGER NAME=\"TDS on IGST Bills\"><TAXTYPE>TDS</TAXTYPE></LEDGER>"
        "<LEDGER NAME=\"Old CGST Ledger\"><TAXTYPE>&#4; Not Applicable</TAXTYPE></LEDGER>"
        "<LEDGER NAME=\"GST Odd Head IGST\"><TAXTYPE>GST</TAXTYPE><GSTDUTYHEAD>Other</GSTDUTYHEAD></LEDGER>"
        "<LEDGER NAME=\"\"><TAXTYPE>GST</TAXTYPE></LEDGER>"
        "</COLLECTION></DATA></BODY></ENVELOPE>");
    // Ten ledgers are in the answer; the one with an empty name is dropped, since no entry could
    // be matched to it. The others keep the order of the answer, which the indexes below rely on.
    ASSERT_EQ(read.size(), 9U);
    // The "Not Applicable" mark with its control character is read as a missing value, both as a
    // duty head here and as a tax type in the entry at index 7. Kept as text, it would look like a
    // tax type that settles the question.
    EXPECT_EQ(read[0], (TallyLedgerTax{"Interstate Sale (IGST) @18%", "Others", std::nullopt}));
    EXPECT_EQ(read[7], (TallyLedgerTax{"Old CGST Ledger", std::nullopt, std::nullopt}));
    const LedgerTaxHeads heads(read);
    struct Case {
        std::string ledger;
        std::optional<GstTaxHead> head;
    };
    // A tax type other than GST is an answer in itself: "Others" and "TDS" mean no head, although
    // both names contain IGST. The lookup ignores case and surrounding spaces; without that, the
    // second case would miss its master and fall back to the name, giving Integrated.
    const std::vector<Case> cases{
        {"Interstate Sale (IGST) @18%", std::nullopt},
        {" interstate sale (igst) @18% ", std::nullopt},
        {"Tax on Interstate Sales", GstTaxHead::Integrated},
        {"Central Tax Payable", GstTaxHead::Central},
        {"Output SGST", GstTaxHead::State},
        {"State Tax Payable", GstTaxHead::State},
        {"Compensation Levy", GstTaxHead::Cess},
        {"TDS on IGST Bills", std::nullopt},
        // No tax type in the master, a GST head that is none of the four, or no master at all:
        // the name is the last resort.
        {"Old CGST Ledger", GstTaxHead::Central},
        {"GST Odd Head IGST", GstTaxHead::Integrated},
        {"UTGST Payable", GstTaxHead::State},
        {"Cess on Sales", GstTaxHead::Cess},
        {"Processing Charges", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(heads.head_of(c.ledger), c.head) << c.ledger;
    }
    // Without masters the same sales ledger is taken for IGST because of the word in its name.
    // This is the mistake that reading the masters avoids.
    EXPECT_EQ(LedgerTaxHeads().head_of("Interstate Sale (IGST) @18%"), GstTaxHead::Integrated);
}

TEST(GstSummary, ASalesLedgerNamedWithIgstCarriesGoodsNotTax) {
    // The postings of a goods invoice whose stock lines go to a sales ledger named with
    // "IGST": only the ledger whose master is the IGST duty head carries tax.
    TallyVoucher voucher;
    voucher.voucher_type_name = "Sales";
    voucher.date = "20240710";
    voucher.party_ledger_name = "Globex Corp";
    voucher.party_gstin = "29AAGCG1234B1Z2";
    voucher.is_invoice = true;
    voucher.amount = -48091.0;
    voucher.ledger_entries = {ledger("Globex Corp", 48091.0, true), ledger("Output IGST", 7335.9),
                              ledger("Round Off", 0.1),
                              ledger("Interstate Sale (IGST) @18%", 38190.0),
                              ledger("Interstate Sale (IGST) @18%", 2565.0)};
    voucher.inventory_entries = {item(38190.0, "7214", {18.0}), item(2565.0, "7318", {18.0})};
    // Judged by name, both sales postings would be tax, giving 38190 + 2565 + 7335.9 of IGST. With
    // "Others" in its master the sales ledger counts as income, and only Output IGST is left as
    // tax.
    const LedgerTaxHeads heads({{"Output IGST", "GST", "IGST"},
                                {"Interstate Sale (IGST) @18%", "Others", std::nullopt},
                                {"Round Off", "Others", std::nullopt}});
    const TallyGstSummary summary =
        compute_gst_summary("20240701", "20240731", std::vector{voucher}, std::nullopt, {}, heads);
    ASSERT_EQ(summary.b2b.size(), 1U);
    EXPECT_EQ(summary.b2b[0].taxable_value, 40755.0);
    EXPECT_EQ(summary.b2b[0].igst, 7335.9);
    ASSERT_EQ(summary.hsn.size(), 2U);
    // The IGST is shared between the two coded stock lines, so the test checks their sum. The
    // tolerance allows for rounding when the shares are divided and added again.
    EXPECT_NEAR(summary.hsn[0].igst + summary.hsn[1].igst, 7335.9, 1e-9);
}

// The section is tested in steps: a GSTIN that is not blank means B2B; without one, a value above
// 250000 that goes to another state means B2CL; the rest is B2CS. IGST on the voucher, or a place
// that differs from a known home state, shows that the supply leaves the state.
TEST(GstSummary, InvoiceSectionFromGstinValueAndPlaceOfSupply) {
    struct Case {
        std::string name;
        std::optional<std::string> party_gstin;
        double taxable;
        double igst;
        std::optional<std::string> place;
        std::optional<std::string> home;
        Section section;
    };
    const std::optional<std::string> up = "Uttar Pradesh";
    // The limit is compared with the value including tax and must be exceeded: 200000 + 50000
    // stays in B2CS, one paisa more goes to B2CL. A state code in front of a place is dropped
    // before comparing, so " 09-Uttar Pradesh" is home, but "UP-East" has no numeric code and
    // stays a different place. With no IGST, a missing place or an unknown home state leaves
    // nothing to compare, and the invoice stays in B2CS.
    const std::vector<Case> cases{
        {"registered party", "27AAACG1234F1Z5", 100.0, 0.0, std::nullopt, up, Section::B2b},
        {"GSTIN of spaces", "   ", 300000.0, 0.0, std::nullopt, up, Section::B2cs},
        {"GSTIN of spaces, large with IGST", " \u00a0", 300000.0, 1.0, std::nullopt, up,
         Section::B2cl},
        {"exactly 250000.00", std::nullopt, 200000.0, 50000.0, "Maharashtra", up, Section::B2cs},
        {"250000.01 with IGST", std::nullopt, 200000.01, 50000.0, std::nullopt, std::nullopt,
         Section::B2cl},
        {"300000 to Maharashtra", std::nullopt, 300000.0, 0.0, "Maharashtra", up, Section::B2cl},
        {"300000 to Uttar Pradesh", std::nullopt, 300000.0, 0.0, "uttar pradesh", up, Section::B2cs},
        {"300000 to 09-Uttar Pradesh", std::nullopt, 300000.0, 0.0, " 09-Uttar Pradesh", up,
         Section::B2cs},
        {"300000 to UP-East", std::nullopt, 300000.0, 0.0, "UP-East", up, Section::B2cl},
        {"300000 without a place", std::nullopt, 300000.0, 0.0, std::nullopt, up, Section::B2cs},
        {"300000 to Karnataka from Karnataka", std::nullopt, 300000.0, 0.0, "29-Karnataka",
         "Karnataka", Section::B2cs},
        {"300000 to Maharashtra, home unknown", std::nullopt, 300000.0, 0.0, "Maharashtra",
         std::nullopt, Section::B2cs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TallyVoucher voucher = sales(c.taxable, c.igst);
        voucher.party_gstin = c.party_gstin;
        voucher.place_of_supply = c.place;
        const std::vector<TallyVoucher> vouchers{voucher};
        // These vouchers carry no company GSTIN, so the home state can come only from the
        // argument. That lets a case leave it unknown.
        EXPECT_EQ(section_of(compute_gst_summary("20240401", "20240430", vouchers, c.home)),
                  c.section);
    }
}

TEST(GstSummary, HomeStateTaxWordsAndNotes) {
    // The home state comes from the company GSTIN's code on the vouchers.
    TallyVoucher optional = sales(1.0);
    optional.is_optional = true;
    optional.cmp_gstin = "27AAAAA0000A1Z5";
    TallyVoucher karnataka = sales(1.0);
    karnataka.cmp_gstin = "29ABCDE1234F1Z5";
    // The optional voucher comes first and carries code 27, yet the answer is the state of code
    // 29: optional vouchers are passed over here as they are for the company GSTIN.
    EXPECT_EQ(home_state_of(std::vector<TallyVoucher>{optional, karnataka}), "Karnataka");
    EXPECT_EQ(home_state_of(std::vector<TallyVoucher>{sales(1.0)}), std::nullopt);
    TallyVoucher unknown_code = sales(1.0);
    // A code that belongs to no state gives no home state, the same result as having no GSTIN on
    // any voucher.
    unknown_code.cmp_gstin = "99X";
    EXPECT_EQ(home_state_of(std::vector<TallyVoucher>{unknown_code}), std::nullopt);

    // Tax ledgers by whole words: "Processing Charges" is part of the value, not cess.
    TallyVoucher charges = sales(1000.0);
    // "Processing" contains the letters of "cess", so a plain substring search would book these
    // 100 as cess. By whole words they join the value: 1000 + 100 = 1100. The signs in "CGST@9%"
    // and "Cess-Payable" must end a word for those two to be found.
    charges.ledger_entries.push_back(ledger("Processing Charges", 100.0));
    charges.ledger_entries.push_back(ledger("CGST@9%", 99.0));
    charges.ledger_entries.push_back(ledger("Output SGST", 99.0));
    charges.ledger_entries.push_back(ledger("Cess-Payable", 5.0));
    const TallyGstSummary by_words = summary_of({charges});
    ASSERT_EQ(by_words.b2cs.size(), 1U);
    EXPECT_EQ(by_words.b2cs[0].taxable_value, 1100.0);
    EXPECT_EQ(by_words.b2cs[0].cgst, 99.0);
    EXPECT_EQ(by_words.b2cs[0].sgst, 99.0);
    EXPECT_EQ(by_words.b2cs[0].cess, 5.0);

    // A credit note takes its value, taxes and HSN values off; a debit note adds them.
    TallyVoucher credit = sales(100.0, 18.0);
    // Only the type changes; the postings stay positive. The minus sign of a credit note therefore
    // comes from its kind, not from the amounts in the voucher.
    credit.voucher_type_name = "Credit Note";
    credit.inventory_entries.push_back(item(100.0, "4802"));
    credit.inventory_entries.back().billed_qty = 1.0;
    TallyVoucher debit = sales(50.0, 9.0);
    debit.voucher_type_name = "Debit Note";
    TallyVoucher invoice = sales(1000.0, 180.0);
    invoice.inventory_entries.push_back(item(1000.0, "4802"));
    invoice.inventory_entries.back().billed_qty = 10.0;
    const TallyGstSummary notes = summary_of({invoice, credit, debit});
    ASSERT_EQ(notes.cdnr.size(), 2U);
    EXPECT_EQ(notes.cdnr[0].taxable_value, -100.0);
    EXPECT_EQ(notes.cdnr[0].igst, -18.0);
    EXPECT_EQ(notes.cdnr[1].taxable_value, 50.0);
    EXPECT_EQ(notes.cdnr[1].igst, 9.0);
    ASSERT_EQ(notes.hsn.size(), 1U);
    // The invoice and the credit note share code 4802: 1000 - 100 = 900 in value, 180 - 18 = 162
    // in IGST and 10 - 1 = 9 in quantity. The debit note has no stock lines, so its IGST of 9
    // reaches the notes table but no HSN row.
    EXPECT_EQ(notes.hsn[0].taxable_value, 900.0);
    EXPECT_EQ(notes.hsn[0].igst, 162.0);
    EXPECT_EQ(notes.hsn[0].quantity, 9.0);
}

TEST(GstSummary, RowsCopyTheVoucherFields) {
    TallyVoucher invoice = sales(1000.0, 180.0);
    invoice.voucher_number = "S-1";
    invoice.place_of_supply = "Karnataka";
    // The tab and the space around the party's GSTIN are trimmed in the row, unlike the company's
    // GSTIN, which is kept as written.
    invoice.party_gstin = "\t29AAACG1234F1Z5 ";
    TallyVoucher note = sales(100.0);
    note.voucher_type_name = "Credit Note";
    note.date = "20240410";
    // A blank GSTIN becomes a missing one. For a note that does not change the table: registered
    // and unregistered notes are listed together, and the field tells them apart.
    note.party_gstin = "  ";
    note.voucher_number = "CN-1";
    TallyVoucher registered_note = note;
    registered_note.party_gstin = " 29X ";

    const TallyGstSummary summary = summary_of({invoice, note, registered_note});
    EXPECT_EQ(summary.b2b,
              (std::vector<TallyGstB2bRow>{{"29AAACG1234F1Z5", "20240405", "Sales", "Globex Corp",
                                            "S-1", "Karnataka", 1000.0, 180.0, 0.0, 0.0, 0.0}}));
    // A credit note's row carries its figures as taken off the period's supplies.
    EXPECT_EQ(summary.cdnr,
              (std::vector<TallyGstNoteRow>{{"20240410", "Credit Note", std::nullopt, "Globex Corp",
                                             "CN-1", std::nullopt, -100.0, 0.0, 0.0, 0.0, 0.0},
                                            {"20240410", "Credit Note", "29X", "Globex Corp",
                                             "CN-1", std::nullopt, -100.0, 0.0, 0.0, 0.0, 0.0}}));
    // Document rows are ordered by type name, not by first appearance: the Sales invoice comes
    // first in the input, but Credit Note leads the table.
    EXPECT_EQ(summary.documents,
              (std::vector<TallyGstDocumentRow>{{"Credit Note", 2, 0}, {"Sales", 1, 0}}));

    // No home state is passed, so the IGST entry is what marks this invoice as leaving the state,
    // and 300000 + 54000 is above the limit.
    TallyVoucher large = sales(300000.0, 54000.0);
    large.voucher_number = "S-9";
    large.place_of_supply = "Maharashtra";
    EXPECT_EQ(summary_of({large}).b2cl,
              (std::vector<TallyGstB2clRow>{{"20240405", "Sales", "Globex Corp", "S-9",
                                             "Maharashtra", 300000.0, 54000.0, 0.0, 0.0, 0.0}}));
}

// Comparisons with NaN are false both ways, so NaN breaks the ordering that std::sort requires of
// its input. The cases pin down a result even then, along with the handling of empty, single and
// odd-sized lists.
TEST(GstSummary, SortGstRatesIsAscendingAndStable) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::string name;
        std::vector<double> rates;
        std::vector<double> sorted;
    };
    const std::vector<Case> cases{
        {"empty", {}, {}},
        {"one", {5.0}, {5.0}},
        {"duty heads", {9.0, 9.0, 18.0, 0.0}, {0.0, 9.0, 9.0, 18.0}},
        {"odd count", {28.0, 5.0, 12.0, 18.0, 0.0}, {0.0, 5.0, 12.0, 18.0, 28.0}},
        // Merging never lets a rate overtake a NaN, nor a NaN overtake a rate.
        {"not a number", {nan, 5.0, 1.0}, {nan, 1.0, 5.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> rates = c.rates;
        sort_gst_rates(rates);
        ASSERT_EQ(rates.size(), c.sorted.size());
        for (std::size_t i = 0; i < rates.size(); ++i) {
            // NaN is not equal to itself, so plain equality would fail at a position where NaN is
            // expected and present.
            EXPECT_TRUE(rates[i] == c.sorted[i] ||
                        (std::isnan(rates[i]) && std::isnan(c.sorted[i])))
                << i << ": " << rates[i];
        }
    }
    // Equal rates keep their order: zero and negative zero tell them apart.
    std::vector<double> zeros{0.0, -0.0, 0.0};
    sort_gst_rates(zeros);
    // Zero and negative zero compare equal, so only the sign bit can show whether the middle
    // element was moved.
    EXPECT_EQ(
        (std::vector<bool>{std::signbit(zeros[0]), std::signbit(zeros[1]), std::signbit(zeros[2])}),
        (std::vector<bool>{false, true, false}));
}

// The group's rate is the middle one of the voucher's sorted rates, at index size / 2. {9, 9, 18,
// 0} sorts to {0, 9, 9, 18} and gives 9; {5, 12, 18, 28} has two middle values and gives the upper
// one, 18. Without any rate the row has none.
TEST(GstSummary, B2csGroupsByPlaceAndMiddleRate) {
    auto b2cs_invoice = [](std::optional<std::string> place, std::vector<double> rates,
                           double taxable) {
        TallyVoucher voucher = sales(taxable, 0.0);
        voucher.place_of_supply = std::move(place);
        // CGST and SGST are 9 % of the value whatever rates the stock line lists. A group rate
        // such as 2.5 or 18 can thus come only from the listed rates, not from the taxes posted.
        voucher.ledger_entries.push_back(ledger("CGST", taxable * 0.09));
        voucher.ledger_entries.push_back(ledger("SGST", taxable * 0.09));
        voucher.inventory_entries.push_back(item(taxable, std::nullopt, std::move(rates)));
        return voucher;
    };
    const TallyGstSummary summary = summary_of({
        b2cs_invoice("Karnataka", {9.0, 9.0, 18.0, 0.0}, 1000.0),
        b2cs_invoice("Karnataka", {18.0, 0.0, 9.0, 9.0}, 2000.0),
        b2cs_invoice("Karnataka", {2.5, 2.5, 5.0}, 100.0),
        b2cs_invoice(std::nullopt, {}, 400.0),
        b2cs_invoice("Goa", {5.0, 12.0, 18.0, 28.0}, 100.0),
        b2cs_invoice("karnataka", {9.0}, 10.0),
    });
    // The two Karnataka invoices list the same rates in different order and merge: 1000 + 2000 =
    // 3000, with 90 + 180 = 270 of each tax. Places group by exact spelling, so "karnataka" has
    // its own row. The row without a place sorts where the word "Unknown" would, after "Karnataka"
    // and before lower-case names.
    const std::vector<TallyGstB2csRow> expected{
        {18.0, "Goa", 100.0, 0.0, 9.0, 9.0, 0.0, 1},
        {2.5, "Karnataka", 100.0, 0.0, 9.0, 9.0, 0.0, 1},
        {9.0, "Karnataka", 3000.0, 0.0, 270.0, 270.0, 0.0, 2},
        {std::nullopt, std::nullopt, 400.0, 0.0, 36.0, 36.0, 0.0, 1},
        {9.0, "karnataka", 10.0, 0.0, 0.9, 0.9, 0.0, 1},
    };
    ASSERT_EQ(summary.b2cs.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const TallyGstB2csRow& row = summary.b2cs[i];
        EXPECT_EQ(row.rate, expected[i].rate);
        EXPECT_EQ(row.place_of_supply, expected[i].place_of_supply);
        EXPECT_EQ(row.voucher_count, expected[i].voucher_count);
        // The amounts are sums of products with 0.09, which binary floating point cannot hold
        // exactly, so they are compared within a few units in the last place.
        EXPECT_DOUBLE_EQ(row.taxable_value, expected[i].taxable_value);
        EXPECT_DOUBLE_EQ(row.cgst, expected[i].cgst);
        EXPECT_DOUBLE_EQ(row.sgst, expected[i].sgst);
    }
}

// The invoice's 180 of IGST is split by the number of coded lines, not by their value: laptop and
// mouse get 90 each, although one is worth 1000 and the other 300. Lines whose code is missing or
// blank get no row and no share.
TEST(GstSummary, HsnRowsShareTheVoucherTaxesEvenlyOverCodedGoods) {
    TallyVoucher invoice = sales(1500.0, 180.0);
    TallyInventoryEntry laptop = item(1000.0, "8471");
    laptop.gst_hsn_description = std::nullopt;
    // The billed quantity goes before the actual one, so the laptop adds 2 and not 3. The mouse
    // has no billed quantity and falls back to its actual 5.
    laptop.billed_qty = 2.0;
    laptop.actual_qty = 3.0;
    // The code is trimmed, so " 8473 " joins the debit note's "8473", and the negative amount
    // counts by magnitude: 300 + 10 = 310.
    TallyInventoryEntry mouse = item(-300.0, " 8473 ");
    mouse.gst_hsn_description = "Parts";
    mouse.actual_qty = 5.0;
    TallyInventoryEntry service = item(200.0);
    TallyInventoryEntry blank = item(0.0, " \t");
    invoice.inventory_entries = {laptop, mouse, service, blank};

    TallyVoucher note = sales(500.0, 90.0);
    note.voucher_type_name = "Credit Note";
    TallyInventoryEntry returned = item(-500.0, "8471");
    // The laptop gave code 8471 no description, so the row takes this one from a later voucher. A
    // missing description leaves the place open for the next line with the same code.
    returned.gst_hsn_description = "Computers";
    note.inventory_entries = {returned};

    TallyVoucher debit = sales(10.0);
    debit.voucher_type_name = "Debit Note";
    debit.inventory_entries = {item(10.0, "8473")};  // no quantity: the quantity stays

    const TallyGstSummary summary = summary_of({invoice, note, debit});
    // The credit note takes its goods' value and its tax off 8471; without a quantity of its
    // own it leaves the quantity as it was.
    const std::vector<TallyGstHsnRow> expected{
        {2.0, "8471", "Computers", 500.0, 0.0, 0.0, 0.0, 0.0},
        {5.0, "8473", "Parts", 310.0, 90.0, 0.0, 0.0, 0.0},
    };
    // For 8471 the value is 1000 - 500 = 500 and the IGST 90 - 90 = 0, as the note's single coded
    // line carries its whole tax. The row stays in the table although its tax has come down to
    // zero.
    EXPECT_EQ(summary.hsn, expected);
}

TEST(GstSummary, DocumentTypesKeepTheirCase) {
    // Case is ignored when the kind is decided, so all three vouchers are sales. The rows still
    // group by exact spelling, and capitals sort before lower-case letters.
    const TallyGstSummary summary =
        summary_of({typed("sales", false), typed("Sales", false), typed("sales", false)});
    EXPECT_EQ(summary.documents,
              (std::vector<TallyGstDocumentRow>{{"Sales", 1, 0}, {"sales", 2, 0}}));
}

// --- get_gst_summary against the double -----------------------------------------------------

using fakes::FakeAnswer;
using fakes::FakeCompanyModel;
using fakes::FakeCompanyModelOptions;
using fakes::FakeTally;

// Runs get_gst_summary through a real client against the double. A test calls serve() first: it
// starts the server and attaches the model, and both client() and voucher_requests() use the
// running server. After that a test may script a single answer ahead of the model's own.
class GstSummaryOperationTest : public ::testing::Test {
  protected:
    void serve(FakeCompanyModelOptions options = {}) {
        // The assertions report the loader's or the server's own error text. They need a method
        // that returns void, which is why the setup is not done in a function returning the
        // server.
        auto companies = fakes::load_fake_companies_file(fakes::small_company_fixture_path());
        ASSERT_TRUE(companies.has_value()) << companies.error();
        auto started = FakeTally::start();
        ASSERT_TRUE(started.has_value()) << started.error();
        fake_ = std::move(*started);
        model_ = std::make_unique<FakeCompanyModel>(std::move(*companies), options);
        model_->serve_on(*fake_);
    }

    TallyClient client() const {
        TallyClientConfig config = default_tally_client_config();
        config.host = "127.0.0.1";
        // The port is read from the running double, not fixed, so the client reaches the server of
        // its own test.
        config.port = fake_->port();
        config.current_company = "ACME Traders";
        config.timeout_secs = 10;
        config.retries = 1;
        // The callback takes a duration and returns at once, so a pause requested through it costs
        // the test no time.
        auto client = new_tally_client(std::move(config), [](std::chrono::milliseconds) {});
        EXPECT_TRUE(client.has_value());
        return std::move(*client);
    }

    // Counts by request ID, so whatever else the client asks of the company does not disturb the
    // number. Tests compare the count before and after a call, as the double keeps its record for
    // its whole life.
    std::size_t voucher_requests() const {
        std::size_t count = 0;
        for (const fakes::RecordedRequest& request : fake_->requests()) {
            count += request.element_text("ID") == "All Vouchers" ? 1 : 0;
        }
        return count;
    }

    std::unique_ptr<FakeTally> fake_;
    std::unique_ptr<FakeCompanyModel> model_;
};

TEST_F(GstSummaryOperationTest, SummarisesTheSalesOfThePeriod) {
    serve();
    auto summary = get_gst_summary(client(), "20240401", "20240630");
    ASSERT_TRUE(summary.has_value()) << describe_tally_error(summary.error());
    EXPECT_EQ(summary->from, "20240401");
    EXPECT_EQ(summary->to, "20240630");
    // The payments, the receipt and the purchase P-7 (in invoice mode) count nowhere. S-1 and
    // S-2 are unregistered and small; S-3 is unregistered and large but stays in its home
    // state (Karnataka, from the company's GSTIN); S-4 is registered; CN-1 takes its figures off.
    EXPECT_EQ(summary->company_gstin, "29ABCDE1234F1Z5");
    EXPECT_EQ(summary->documents,
              (std::vector<TallyGstDocumentRow>{{"Credit Note", 1, 0}, {"Sales", 4, 0}}));
    // The row without a place joins S-1 and S-2: 1000 + 8250 = 9250. S-3 has a row of its own
    // since its place is known. The B2B row keeps its full 1100, because the credit note is taken
    // off in its own table and not from the invoice.
    EXPECT_EQ(summary->b2cs,
              (std::vector<TallyGstB2csRow>{
                  {std::nullopt, "Karnataka", 300000.0, 0.0, 27000.0, 27000.0, 0.0, 1},
                  {std::nullopt, std::nullopt, 9250.0, 180.0, 0.0, 0.0, 0.0, 2}}));
    EXPECT_EQ(summary->b2b,
              (std::vector<TallyGstB2bRow>{{"29AAGCG1234B1Z2", "20240620", "Sales", "Globex Corp",
                                            "S-4", "Karnataka", 1100.0, 0.0, 99.0, 99.0, 0.0}}));
    EXPECT_EQ(summary->cdnr, (std::vector<TallyGstNoteRow>{{"20240625", "Credit Note",
                                                            "29AAGCG1234B1Z2", "Globex Corp", "CN-1",
                                                            "Karnataka", -100.0, 0.0, -9.0, -9.0,
                                                            0.0}}));
    EXPECT_TRUE(summary->b2cl.empty());
    EXPECT_TRUE(summary->hsn.empty());
    // An empty list means that the model knew an answer for the requests the client sent, so the
    // figures do not rest on a reply that was missing.
    EXPECT_TRUE(model_->unanswered_requests().empty());
}

TEST_F(GstSummaryOperationTest, KeepsOnlyTheVouchersOfThePeriodItself) {
    // The double answers every voucher whatever the dates, so only the client's filter acts.
    serve({.filter_vouchers_by_period = false});
    struct Case {
        std::string from;
        std::string to;
        std::uint64_t sales;
        double taxable_value;
        // The company's GSTIN comes from any voucher of the period, sales or not.
        std::optional<std::string> company_gstin = "29ABCDE1234F1Z5";
    };
    // Both ends of the period are included, as the single day 10 June shows. Dates in another form
    // raise no error but match no voucher, so not even the company GSTIN is found; one such end is
    // enough. The first three cases take the default GSTIN, and the second has it without a single
    // sale.
    const std::vector<Case> cases{
        {"20240401", "20240405", 1, 1000.0},
        {"20240406", "20240531", 0, 0.0},
        {"20240610", "20240610", 1, 8250.0},
        {"01-Apr-2024", "30-Jun-2024", 0, 0.0, std::nullopt},
        {"20240401", "30-Jun-2024", 0, 0.0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from + ".." + c.to);
        // One double serves the whole loop, so the count is taken afresh before each call and
        // compared as a difference.
        const std::size_t sent = voucher_requests();
        auto summary = get_gst_summary(client(), c.from, c.to);
        ASSERT_TRUE(summary.has_value()) << describe_tally_error(summary.error());
        // The request goes out even when the period cannot filter.
        EXPECT_EQ(voucher_requests(), sent + 1);
        EXPECT_EQ(summary->from, c.from);
        EXPECT_EQ(summary->to, c.to);
        // With no sale the whole summary is compared, which proves every table empty in one step
        // and avoids indexing into an empty B2CS table further down.
        if (c.sales == 0) {
            EXPECT_EQ(*summary, (TallyGstSummary{
                                    .from = c.from, .to = c.to, .company_gstin = c.company_gstin}));
            continue;
        }
        EXPECT_EQ(summary->company_gstin, c.company_gstin);
        EXPECT_EQ(summary->documents, (std::vector<TallyGstDocumentRow>{{"Sales", c.sales, 0}}));
        ASSERT_EQ(summary->b2cs.size(), 1U);
        EXPECT_EQ(summary->b2cs[0].taxable_value, c.taxable_value);
    }
}

TEST_F(GstSummaryOperationTest, ReadsTheGstFieldsOfTallyPrimesAnswer) {
    serve();
    // TallyPrime's own form of a GST invoice; the company model's fixtures carry no GST
    // details, so this answer is scripted.
    fake_->script(FakeAnswer::text(
        "<ENVELOPE><BODY><DATA><COLLECTION>"
        "<VOUCHER VCHTYPE=\"Sales\"><DATE>20240415</DATE><VOUCHERTYPENAME>Sales</VOUCHERTYPENAME>"
        "<VOUCHERNUMBER>S-7</VOUCHERNUMBER><PARTYLEDGERNAME>Globex Corp</PARTYLEDGERNAME>"
        "<PARTYGSTIN> 29AAACG1234F1Z5 </PARTYGSTIN><PLACEOFSUPPLY>Karnataka</PLACEOFSUPPLY>"
        "<CMPGSTIN>29ABCDE1234F1Z5</CMPGSTIN><ISINVOICE>Yes</ISINVOICE>"
        "<ALLLEDGERENTRIES.LIST><LEDGERNAME>Globex Corp</LEDGERNAME>"
        "<ISPARTYLEDGER>Yes</ISPARTYLEDGER><AMOUNT>-1180.00</AMOUNT></ALLLEDGERENTRIES.LIST>"
        "<ALLLEDGERENTRIES.LIST><LEDGERNAME>Output CGST</LEDGERNAME><AMOUNT>90.00</AMOUNT>"
        "</ALLLEDGERENTRIES.LIST><ALLLEDGERENTRIES.LIST><LEDGERNAME>Output SGST</LEDGERNAME>"
        "<AMOUNT>90.00</AMOUNT></ALLLEDGERENTRIES.LIST>"
        "<ALLINVENTORYENTRIES.LIST><STOCKITEMNAME>Laptop</STOCKITEMNAME>"
        "<GSTHSNNAME>8471</GSTHSNNAME><GSTHSNDESCRIPTION>Computers</GSTHSNDESCRIPTION>"
        "<AMOUNT>1000.00</AMOUNT>"
        "<RATEDETAILS.LIST><GSTRATEDUTYHEAD>CGST</GSTRATEDUTYHEAD><GSTRATE> 9</GSTRATE>"
        "</RATEDETAILS.LIST><RATEDETAILS.LIST><GSTRATEDUTYHEAD>SGST/UTGST</GSTRATEDUTYHEAD>"
        "<GSTRATE> 9</GSTRATE></RATEDETAILS.LIST></ALLINVENTORYENTRIES.LIST>"
        "</VOUCHER></COLLECTION></DATA></BODY></ENVELOPE>"));
    auto summary = get_gst_summary(client(), "20240401", "20240430");
    ASSERT_TRUE(summary.has_value()) << describe_tally_error(summary.error());
    EXPECT_EQ(summary->company_gstin, "29ABCDE1234F1Z5");
    // The answer posts just the party and the two taxes, so the value of 1000 comes from the stock
    // line. The spaces around the party's GSTIN in the XML are gone from the row.
    EXPECT_EQ(summary->b2b,
              (std::vector<TallyGstB2bRow>{{"29AAACG1234F1Z5", "20240415", "Sales", "Globex Corp",
                                            "S-7", "Karnataka", 1000.0, 0.0, 90.0, 90.0, 0.0}}));
    ASSERT_EQ(summary->hsn.size(), 1U);
    EXPECT_EQ(summary->hsn[0].hsn_code, "8471");
    EXPECT_EQ(summary->hsn[0].description, "Computers");
    EXPECT_EQ(summary->hsn[0].taxable_value, 1000.0);
    // This is the sole coded line, so it carries the whole CGST of 90 and not a part of it.
    EXPECT_EQ(summary->hsn[0].cgst, 90.0);
}

TEST_F(GstSummaryOperationTest, CountsOnlyTheSaleOfADayWithAPurchaseAndAnExpenseUnderPurchase) {
    serve();
    // 10 July: the sale S-5 of goods (both views of its postings, its stock lines allocated to
    // the sales ledger "Interstate Sale (IGST) @18%" (TAXTYPE Others), the IGST ledger and a
    // round-off line), the purchase PU-11 entered as an invoice, and EX-1 of the company's type
    // "Expense" filed under Purchase, also an invoice. IGST is the tax ledger's amount alone.
    auto summary = get_gst_summary(client(), "20240710", "20240710");
    ASSERT_TRUE(summary.has_value()) << describe_tally_error(summary.error());
    // The purchase and the expense are entered as invoices, and still one document is counted: the
    // base type decides, and both lead to Purchase.
    EXPECT_EQ(summary->documents, (std::vector<TallyGstDocumentRow>{{"Sales", 1, 0}}));
    // The value is 38190 + 2565 = 40755 and the IGST is 18 % of it, 7335.9. Counting both views of
    // the postings would double these figures, and judging the sales ledger by its name would move
    // the goods into IGST.
    EXPECT_EQ(summary->b2b,
              (std::vector<TallyGstB2bRow>{{"29AAGCG1234B1Z2", "20240710", "Sales", "Globex Corp",
                                            "S-5", "Maharashtra", 40755.0, 7335.9, 0.0, 0.0, 0.0}}));
    EXPECT_TRUE(summary->b2cs.empty());
    EXPECT_TRUE(summary->cdnr.empty());
    // Two rows, one for each stock line of S-5; goods bought on the same day under Purchase add
    // none.
    ASSERT_EQ(summary->hsn.size(), 2U);
    EXPECT_EQ(summary->hsn[0].hsn_code, "7214");
    EXPECT_EQ(summary->hsn[0].taxable_value, 38190.0);
    EXPECT_EQ(summary->hsn[1].hsn_code, "7318");
    EXPECT_EQ(summary->hsn[1].taxable_value, 2565.0);
    EXPECT_TRUE(model_->unanswered_requests().empty());
}

TEST_F(GstSummaryOperationTest, FailureToReadTheVouchersIsTheError) {
    serve();
    // An empty date is refused before anything is sent, as the empty request list shows. It
    // differs from a date in an unexpected form, which is sent and gives an empty summary.
    auto bad_date = get_gst_summary(client(), "", "20240430");
    ASSERT_FALSE(bad_date.has_value());
    EXPECT_EQ(bad_date.error().kind, TallySdkErrorKind::Validation);
    EXPECT_TRUE(fake_->requests().empty());

    // The body is well-formed XML, so it is the status 500 that makes the call fail. The error
    // keeps its kind on the way through get_gst_summary and is not turned into an empty summary,
    // which would read as a period without sales.
    fake_->script(FakeAnswer::text("<ENVELOPE></ENVELOPE>", 500));
    auto refused = get_gst_summary(client(), "20240401", "20240430");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, TallySdkErrorKind::Http);
}

}  // namespace
}  // namespace zorvane::tally_client
