// The CSV exports: the columns settled, the rows of ledgers, vouchers and inventory lines
// with their formula guard, the type filter, and the files written from the TallyPrime
// double (one request per month, nothing lost on a failure).
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "src/import_export/csv_export.h"
#include "src/util/atomic_file.h"
#include "tests/fakes/fake_xml.h"
#include "tests/src/masters/masters_fake_tally.h"
#include "tests/support/file_kinds.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/file_text.h"
#include "tests/support/temp_folder.h"

namespace zorvane::import_export {
namespace {

using tally_client::TallyInventoryEntry;
using tally_client::TallyLedger;
using tally_client::TallyVoucher;
using Columns = std::vector<std::string>;

// The expected lists are written out in full because column order is part of the CSV format. A
// reordered default would shift the fields for whoever reads the exported file by position.
TEST(ExportColumns, RequestedTrimmedOrTheDefaults) {
    const Columns voucher{"date",        "voucher_number",  "voucher_type", "party_ledger_name",
                          "party_gstin", "place_of_supply", "amount",       "narration"};
    // The per-item defaults are the eight voucher columns followed by eight item columns, so
    // turning item rows on adds columns at the end and leaves the earlier positions unchanged.
    Columns item = voucher;
    item.insert(item.end(), {"hsn_code", "item_name", "qty", "rate", "taxable_value", "cgst",
                             "sgst", "igst"});
    EXPECT_EQ(default_ledger_columns(), (Columns{"name", "parent"}));
    EXPECT_EQ(default_voucher_columns(false), voucher);
    EXPECT_EQ(default_voucher_columns(true), item);

    struct Case {
        std::optional<Columns> requested;
        Columns expected;
    };
    // A missing list and an empty list both give the defaults. The choice comes before trimming,
    // so a list holding nothing but blanks ends up empty instead of falling back. Names keep their
    // case, their order and their repeats, and unknown ones such as "foo" stay in. The ideographic
    // space U+3000 counts as a blank too.
    const Case cases[] = {
        {std::nullopt, {"name", "parent"}},
        {Columns{}, {"name", "parent"}},
        {Columns{" date ", "amount", "Date", "foo"}, {"date", "amount", "Date", "foo"}},
        {Columns{"name", "\tname", " "}, {"name", "name"}},
        {Columns{" ", "\u3000"}, {}},
    };
    for (const auto& [requested, expected] : cases) {
        EXPECT_EQ(export_columns_or_default(requested, default_ledger_columns()), expected);
    }
}

TEST(LedgerExportRows, NamesAndParentsWithTheirFormulaStartsGuarded) {
    // Between them the names and parents start with each guarded character: =, @, -, +, tab and
    // carriage return. "A=B" is the counterexample, since its equals sign is not at the start and
    // it must come out unquoted.
    const std::vector<TallyLedger> ledgers{{"=1+2", std::string("Sundry Debtors")},
                                           {"Cash", std::nullopt},
                                           {"@Home", std::string("-Minus")},
                                           {"\tTab", std::string("\rReturn")},
                                           {"+Plus", std::string("A=B")}};
    // Column names are matched with their case, so "Name" gives an empty cell beside the filled
    // "name". "gstin" is not a ledger column and is blank as well, which keeps each row as wide as
    // the column list. A missing parent is also an empty cell.
    EXPECT_EQ(ledger_export_rows(ledgers, {"name", "parent", "Name", "gstin"}),
              (std::vector<util::Row>{{"'=1+2", "Sundry Debtors", "", ""},
                                      {"Cash", "", "", ""},
                                      {"'@Home", "'-Minus", "", ""},
                                      {"'\tTab", "'\rReturn", "", ""},
                                      {"'+Plus", "A=B", "", ""}}));
    // With no columns there is still one row per ledger, each of them empty, so the row count does
    // not depend on the columns.
    EXPECT_EQ(ledger_export_rows(ledgers, {}), std::vector<util::Row>(5));
}

// One sale whose three lines differ in what they carry: Paper has both quantities, a rate and tax
// rates, Ink has an actual quantity alone, and Pens has no quantity at all. The line amounts
// -1000, -1000 and -500 add up to the voucher's -2500. The text fields start with formula
// characters so that the guard shows up in the voucher and item columns.
TallyVoucher sale_with_items() {
    TallyVoucher voucher;
    voucher.date = "20240620";
    voucher.voucher_type_name = "Sales";
    voucher.voucher_number = "-S-4";
    voucher.party_ledger_name = "=HYPERLINK(\"x\")";
    voucher.narration = "@once";
    voucher.amount = -2500.0;
    TallyInventoryEntry paper;
    paper.stock_item_name = "Paper";
    paper.amount = -1000.0;
    // The billed and actual quantities differ on purpose, so the expected 4.00 shows which of the
    // two is exported.
    paper.billed_qty = 4.0;
    paper.actual_qty = 5.0;
    paper.rate = 250.0;
    paper.gst_hsn_name = "4802";
    paper.rate_details = {{"CGST", std::nullopt, 9.0}, {"SGST", std::nullopt, 0.0}};
    TallyInventoryEntry ink;
    ink.stock_item_name = "+Ink";
    ink.amount = -1000.0;
    ink.actual_qty = 5.0;
    TallyInventoryEntry pens;
    pens.stock_item_name = "Pens";
    pens.amount = -500.0;
    voucher.inventory_entries = {paper, ink, pens};
    return voucher;
}

TEST(VoucherExportRows, OneRowPerVoucherOrPerInventoryLine) {
    // The receipt has no number, party, amount or stock lines, so it shows what unset fields
    // become: empty text, and 0.00 for the amount.
    TallyVoucher receipt;
    receipt.date = "20240501";
    receipt.voucher_type_name = "Receipt";
    const std::vector<TallyVoucher> vouchers{sale_with_items(), receipt};
    const Columns columns{"date",          "voucher_number", "party_ledger_name", "amount",
                          "narration",     "item_name",      "qty",               "rate",
                          "taxable_value", "cgst",           "sgst",              "igst"};

    // Without item rows the item columns stay blank even for the sale that has stock lines. The
    // amount -2500.00 keeps its bare minus because it is a number, while the voucher number -S-4
    // is text and gets the quote.
    EXPECT_EQ(voucher_export_rows(vouchers, columns, false),
              (std::vector<util::Row>{
                  {"20240620", "'-S-4", "'=HYPERLINK(\"x\")", "-2500.00", "'@once", "", "", "",
                   "", "", "", ""},
                  {"20240501", "", "", "0.00", "", "", "", "", "", "", "", ""}}));

    // The voucher's own fields repeat on each of its item rows, so adding up the amount column
    // would count -2500.00 three times. Paper's tax is 9 percent of 1000.00, which gives 90.00,
    // positive although the line amount is negative. Ink has no billed quantity and falls back to
    // its actual 5.00. A line without tax rates shows 0.00, but a missing quantity or rate is
    // blank. The receipt keeps one row, with its item cells empty.
    EXPECT_EQ(voucher_export_rows(vouchers, columns, true),
              (std::vector<util::Row>{
                  {"20240620", "'-S-4", "'=HYPERLINK(\"x\")", "-2500.00", "'@once", "Paper",
                   "4.00", "250.00", "-1000.00", "90.00", "0.00", "0.00"},
                  {"20240620", "'-S-4", "'=HYPERLINK(\"x\")", "-2500.00", "'@once", "'+Ink",
                   "5.00", "", "-1000.00", "0.00", "0.00", "0.00"},
                  {"20240620", "'-S-4", "'=HYPERLINK(\"x\")", "-2500.00", "'@once", "Pens", "",
                   "", "-500.00", "0.00", "0.00", "0.00"},
                  {"20240501", "", "", "0.00", "", "", "", "", "", "", "", ""}}));
    // Three item rows for the sale and one for the receipt make four, even when no column is asked
    // for.
    EXPECT_EQ(voucher_export_rows(vouchers, {}, true), std::vector<util::Row>(4));
}

TEST(VoucherTypeFilter, EntriesTrimmedCaseAsideTheTypeAsSent) {
    // The filter changes the vector in place, so the lambda builds new vouchers on each call and
    // returns the type names that are left, in their original order.
    const auto types_kept = [](std::optional<Columns> wanted) {
        std::vector<TallyVoucher> vouchers(4);
        vouchers[0].voucher_type_name = "Receipt";
        vouchers[1].voucher_type_name = "Purchase";
        // This type has a leading space. The wanted entries are trimmed but the voucher's type is
        // not, so " receipt " matches "Receipt" and "RECEIPT" and drops this one.
        vouchers[2].voucher_type_name = " Receipt";
        vouchers[3].voucher_type_name = "RECEIPT";
        keep_voucher_types(vouchers, wanted);
        Columns kept;
        for (const auto& voucher : vouchers) {
            kept.push_back(voucher.voucher_type_name);
        }
        return kept;
    };
    EXPECT_EQ(types_kept(Columns{" receipt "}), (Columns{"Receipt", "RECEIPT"}));
    // An entry that matches no voucher, here "Sales", is no error and simply keeps nothing.
    EXPECT_EQ(types_kept(Columns{"purchase", "Sales"}), (Columns{"Purchase"}));
    // An empty list means no filter, just like a missing one. It does not mean that no type is
    // wanted.
    EXPECT_EQ(types_kept(Columns{}), (Columns{"Receipt", "Purchase", " Receipt", "RECEIPT"}));
    EXPECT_EQ(types_kept(std::nullopt), (Columns{"Receipt", "Purchase", " Receipt", "RECEIPT"}));
}

// The small company, with one sale of three stock items in May 2024.
std::vector<fakes::FakeCompany> companies_with_stock() {
    auto companies = masters::small_companies();
    fakes::FakeVoucher sale;
    sale.guid = "guid-stock";
    sale.voucher_type_name = "Sales";
    sale.date = "20240512";
    sale.voucher_number = "S-9";
    sale.party_ledger_name = "Globex Corp";
    // The sales side of 1900.00 is the sum of the stock lines added below: 1000.00, 500.00 and
    // 400.00. Change one and the others must follow for the voucher to balance.
    sale.entries = {{"Globex Corp", "-1900.00", true}, {"Sales", "1900.00"}};
    fakes::FakeInventoryEntry paper{"Paper", "1000.00", {{"Sales", "1000.00"}}};
    paper.hsn = "4802";
    // Rates and quantities are text with their unit here, "250.00/Nos" and "4 Nos". The export has
    // to read the number out of them, giving 250.00 and 4.00.
    paper.rate = "250.00/Nos";
    paper.actual_qty = "5 Nos";
    paper.billed_qty = "4 Nos";
    // The state tax goes under the combined name "SGST/UTGST", and its 9 percent of 1000.00 must
    // still land in the sgst column as 90.00.
    paper.rate_details = {{"CGST", "9"}, {"SGST/UTGST", "9"}};
    fakes::FakeInventoryEntry ink{"Ink", "500.00", {{"Sales", "500.00"}}};
    ink.actual_qty = "5 Nos";
    ink.rate_details = {{"IGST", "18"}};
    fakes::FakeInventoryEntry pens{"Pens", "400.00", {{"Sales", "400.00"}}};
    sale.inventory_entries = {paper, ink, pens};
    companies.front().vouchers.push_back(sale);
    fakes::FakeVoucher journal;
    journal.guid = "guid-journal";
    journal.voucher_type_name = "Journal";
    journal.date = "20240620";
    journal.voucher_number = "J-1";
    // The journal has no party, so its exported amount comes from its first entry, -1000.00.
    // Swapping the two entries would change the sign expected further down.
    journal.entries = {{"Rent", "-1000.00"}, {"Cash", "1000.00"}};
    companies.front().vouchers.push_back(journal);
    return companies;
}

// Googletest builds a new fixture object for each test, so the double, its recorded requests and
// the folder start fresh each time and no test sees the files of another.
class ExportFromTheDouble : public ::testing::Test {
  protected:
    // The SVFROMDATE and SVTODATE of every voucher export, in order.
    [[nodiscard]] std::vector<std::string> voucher_periods() const {
        std::vector<std::string> periods;
        for (const fakes::RecordedRequest& request : tally.fake->requests()) {
            if (fakes::same_ascii_folded(request.element_text("ID").value_or(""), "All Vouchers")) {
                const auto document = fakes::parse_fake_xml(request.text.value_or(""));
                // A date element missing from the request reads as "?", so the comparison of
                // periods fails with a readable value instead of following a null pointer.
                const auto text_of = [&](std::string_view name) {
                    const fakes::FakeXmlElement* element = document.find(name);
                    return element != nullptr ? element->text : std::string("?");
                };
                periods.push_back(text_of("SVFROMDATE") + " " + text_of("SVTODATE"));
            }
        }
        return periods;
    }

    // Each call writes to the same vouchers.csv in the test's folder, so a second export in one
    // test replaces the first and the file must be read in between. The request is filled by
    // position, so its order of fields matters.
    std::expected<CsvExportResult, std::string> export_vouchers(
        std::string from, std::string to, Columns columns, bool per_item,
        std::optional<Columns> voucher_types = std::nullopt) {
        return tally_export_vouchers_blocking(
            tally.connection("ACME Traders"),
            {std::move(from), std::move(to), std::move(voucher_types), std::move(columns),
             per_item, (folder / "vouchers.csv").string()},
            tally.harness.runtime);
    }

    masters::MastersFakeTally tally{companies_with_stock()};
    testing::TempFolder folder;
};

TEST_F(ExportFromTheDouble, LedgersInTheOrderTallyPrimeSendsThem) {
    // The "out" folder does not exist yet, so the export also has to create the parent folder of
    // its file.
    const auto path = (folder / "out" / "ledgers.csv").string();
    const auto result = tally_export_ledgers_blocking(tally.connection(), {"name", "parent"}, path,
                                                      tally.harness.runtime);
    ASSERT_TRUE(result.has_value()) << result.error();
    const auto lines = testing::read_lines(path);
    // The small company's twenty-one ledgers, "Profit & Loss A/c" under Primary last.
    ASSERT_EQ(lines.size(), 22U);
    EXPECT_EQ(lines[0], "name,parent");
    EXPECT_EQ(lines[1], "Capital,Capital Account");
    EXPECT_EQ(lines[2], "Cash,Cash-in-Hand");
    // The count leaves out the header line: 22 lines in the file, 21 rows.
    EXPECT_EQ(result->row_count, 21U);
    // The parent Primary comes out as an empty cell, hence the trailing comma.
    EXPECT_EQ(lines.back(), "Profit & Loss A/c,");
    EXPECT_EQ(result->byte_size, testing::read_file(path).size());
    EXPECT_EQ(result->path, path);
    EXPECT_EQ(result->columns, (Columns{"name", "parent"}));
    // The preview stops at five of the 21 rows and holds no header, so preview[1] is the same
    // ledger as lines[2].
    ASSERT_EQ(result->preview.size(), 5U);
    EXPECT_EQ(result->preview[1], (util::Row{"Cash", "Cash-in-Hand"}));
    EXPECT_EQ(tally.calls(), std::vector<std::string>{"tally_export_ledgers get_ledgers"});
    EXPECT_EQ(tally.harness.entries[0].timeout_ms, 120000);
}

// An export never replaces what is not a regular file: a FIFO or a device named as the file
// stays as it is, and the export says why.
TEST_F(ExportFromTheDouble, AFifoOrADeviceIsNeverReplaced) {
    const auto fifo = folder / "pipe.csv";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Both targets go through the same export, and each must be refused with the shared message of
    // the atomic file writer.
    for (const auto& path : {fifo.string(), std::string("/dev/null")}) {
        const auto result = tally_export_ledgers_blocking(tally.connection(), {"name"}, path,
                                                          tally.harness.runtime);
        ASSERT_FALSE(result.has_value()) << path;
        EXPECT_EQ(result.error(), util::not_regular_target_message) << path;
    }
    EXPECT_EQ(testing::file_type_at(fifo), S_IFIFO);
    EXPECT_EQ(testing::file_type_at("/dev/null"), S_IFCHR);
    // Nothing but the FIFO in the folder: no temporary file was left.
    EXPECT_EQ(testing::entry_count(folder.path()), 1);
}

TEST_F(ExportFromTheDouble, QuietMonthsAreReadInOneCallAfterTheirDates) {
    // No voucher falls between these dates, so this exercises the path for empty months. The dates
    // go in as YYYYMMDD and reach TallyPrime as 15-Jan-2024 and 10-Mar-2024.
    const auto result = export_vouchers("20240115", "20240310", {"date", "amount", "Date", "foo"},
                                        false);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(voucher_periods(), std::vector<std::string>{"15-Jan-2024 10-Mar-2024"});
    // An export without vouchers still succeeds and writes the header line, with the unknown and
    // repeated column names as they were asked for.
    EXPECT_EQ(testing::read_file(folder / "vouchers.csv"), "date,amount,Date,foo\n");
    EXPECT_EQ(result->row_count, 0U);
    // The first call is a lookup that is not an "All Vouchers" export, which is why
    // voucher_periods sees one period for two calls. The second reads the whole span at once.
    EXPECT_EQ(tally.calls(), (std::vector<std::string>{"tally_export_vouchers post_xml",
                                                       "tally_export_vouchers get_vouchers_in_range"}));
}

TEST_F(ExportFromTheDouble, ItemRowsOfAVoucherWithStock) {
    const auto result = export_vouchers("20240501", "20240531", default_voucher_columns(true), true);
    ASSERT_TRUE(result.has_value()) << result.error();
    // The receipt has no stock and takes one row, the sale three. Ink's integrated tax is 18
    // percent of 500.00, so 90.00 in igst with the other two at 0.00. The taxable values are
    // positive while the sale's amount is -1900.00, because each column keeps the sign of its own
    // source.
    EXPECT_EQ(testing::read_file(folder / "vouchers.csv"),
              "date,voucher_number,voucher_type,party_ledger_name,party_gstin,place_of_supply,"
              "amount,narration,hsn_code,item_name,qty,rate,taxable_value,cgst,sgst,igst\n"
              "20240501,R-1,Receipt,Globex Corp,,,1180.00,,,,,,,,,\n"
              "20240512,S-9,Sales,Globex Corp,,,-1900.00,,4802,Paper,4.00,250.00,1000.00,90.00,"
              "90.00,0.00\n"
              "20240512,S-9,Sales,Globex Corp,,,-1900.00,,,Ink,5.00,,500.00,0.00,0.00,90.00\n"
              "20240512,S-9,Sales,Globex Corp,,,-1900.00,,,Pens,,,400.00,0.00,0.00,0.00\n");
    EXPECT_EQ(result->row_count, 4U);
    EXPECT_EQ(result->columns.size(), 16U);

    // The type filter, and a per-voucher export of the same month.
    const auto receipts = export_vouchers("20240401", "20240630", {"voucher_number", "cgst"},
                                          false, Columns{" receipt "});
    ASSERT_TRUE(receipts.has_value()) << receipts.error();
    // The item column cgst may be asked for in a per-voucher export, but it stays blank there.
    EXPECT_EQ(testing::read_file(folder / "vouchers.csv"), "voucher_number,cgst\nR-1,\n");
}

// The amount column is the voucher's own AMOUNT as TallyPrime writes it, with its sign: the
// party's side (a sale debits its customer, a purchase credits its supplier, a receipt
// credits the payer), a journal's first line, a foreign-currency sale in rupees.
TEST_F(ExportFromTheDouble, VoucherAmountsWithTheirSigns) {
    const auto result = export_vouchers("20240401", "20240630",
                                        {"voucher_number", "voucher_type", "amount"}, false,
                                        Columns{"Sales", "Purchase", "Receipt", "Journal"});
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(testing::read_file(folder / "vouchers.csv"),
              "voucher_number,voucher_type,amount\n"
              "S-1,Sales,-1180.00\n"
              "R-1,Receipt,1180.00\n"
              "S-9,Sales,-1900.00\n"
              "S-2,Sales,-8250.00\n"
              "P-7,Purchase,5900.00\n"
              "S-3,Sales,-354000.00\n"
              "S-4,Sales,-1298.00\n"
              "J-1,Journal,-1000.00\n");
}

TEST_F(ExportFromTheDouble, AFailingExportLeavesTheEarlierFile) {
    const auto path = folder / "vouchers.csv";
    testing::write_file(path, "earlier\n");

    // TallyPrime fails the vouchers' read (the quiet months are one call): nothing is written.
    int voucher_exports = 0;
    // The counter goes up just for voucher exports, since the ID is tested first. The first of
    // them gets the 503 and every other request is answered by the model, so the failure hits the
    // read of the vouchers and not an earlier lookup.
    tally.fake->set_responder([&](const fakes::RecordedRequest& request) {
        if (fakes::same_ascii_folded(request.element_text("ID").value_or(""), "All Vouchers") &&
            ++voucher_exports == 1) {
            return std::optional(fakes::FakeAnswer::text("busy", 503));
        }
        return std::optional(tally.model.answer(request));
    });
    const auto unread = export_vouchers("20240401", "20240630", {}, false);
    ASSERT_FALSE(unread.has_value());
    EXPECT_EQ(unread.error(), "HTTP error: HTTP 503: busy");
    EXPECT_EQ(testing::read_file(path), "earlier\n");

    // The disk refuses the file part-way: the earlier file stays, no temporary file is left.
    tally.model.serve_on(*tally.fake);
    {
        // The header line takes 96 bytes with its newline, so the limit of 100 is passed in the
        // first data row, after some output has already been written. The inner block ends the
        // limit before the checks that follow.
        const testing::FileSizeLimit limit(100);
        const auto unwritten =
            export_vouchers("20240401", "20240630", default_voucher_columns(false), false);
        ASSERT_FALSE(unwritten.has_value());
        EXPECT_EQ(unwritten.error(), "File too large (os error 27)");
    }
    EXPECT_EQ(testing::read_file(path), "earlier\n");
    // The one entry is vouchers.csv itself.
    EXPECT_EQ(testing::entries_in(folder.path()), 1U);
}

}  // namespace
}  // namespace zorvane::import_export
