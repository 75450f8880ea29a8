// Checking a supplier invoice before anything reaches TallyPrime: the messages in the order the
// checks run, and the payable the checks make.
#include "src/payables/payable_validation.h"

#include <functional>

#include <gtest/gtest.h>

namespace zorvane::payables {
namespace {

using records::PayableExpenseLineInput;
using records::PayableGstLineInput;
using records::PayableJobAmountInput;

// Rent 1000, CGST and SGST 90 each, TDS 20 and a round-off of 0.40: 1160.40 to the supplier.
RecordPayableInput valid_input() {
    // Most text fields carry spaces at the ends, so any test that starts from this input also
    // depends on trimming. The tax names differ in case for the same reason.
    RecordPayableInput input;
    input.company = " ACME Traders ";
    input.date = " 20250405 ";
    input.invoice_number = " INV-501 ";
    input.supplier_ledger = " Sharma Traders ";
    input.expense_ledger = " Rent ";
    input.taxable_amount = 1000.0;
    input.gst_lines = {{" cgst ", "Input CGST", 90.0}, {"SGST", "Input SGST", 90.0}};
    input.tds_ledger = " TDS Payable ";
    input.tds_amount = 20.0;
    input.round_off_ledger = "Round Off";
    input.round_off_amount = 0.4;
    return input;
}

// Uses a new state each time, so no saved connection can affect the message.
std::string message_of(const RecordPayableInput& input) {
    tally::TallyState state;
    const auto payable = validate_payable_input(input, state);
    return payable ? "valid" : payable.error();
}

TEST(PayableValidation, MessagesInTheOrderTheChecksRun) {
    using Change = std::function<void(RecordPayableInput&)>;
    // Many cases break two things at once, and the message must come from the check that runs
    // first; moving a check changes which one is reported. Amounts are rounded to two decimals
    // before they are tested, so 0.004 counts as 0 and a round-off of 0.999 as 1.00, which is no
    // longer less than 1.
    const std::pair<Change, std::string> cases[] = {
        {[](auto& in) {
             in.company = "  ";
             in.date = "x";
         },
         "company is required"},
        {[](auto& in) {
             in.date = "2025-04-05";
             in.invoice_number = "";
         },
         "date must be YYYYMMDD, got: 2025-04-05"},
        {[](auto& in) {
             in.invoice_number = " ";
             in.supplier_ledger = "";
         },
         "invoiceNumber is required"},
        {[](auto& in) { in.supplier_ledger = " "; },
         "supplierLedger and expenseLedger are required"},
        {[](auto& in) {
             in.expense_ledger = "";
             in.taxable_amount = -1;
         },
         "supplierLedger and expenseLedger are required"},
        {[](auto& in) {
             // A blank name in any expense line gives the same message as a missing single expense
             // ledger, even when the other lines are complete.
             in.expense_lines =
                 std::vector<PayableExpenseLineInput>{{"Rent", 10.0, std::nullopt, std::nullopt},
                                                      {" ", 5.0, std::nullopt, std::nullopt}};
         },
         "supplierLedger and expenseLedger are required"},
        {[](auto& in) {
             in.taxable_amount = 0.004;
             in.gst_lines = {{"vat", "", 5.0}};
         },
         "Every expense amount must be greater than 0"},
        {[](auto& in) {
             // A GST line with amount 0 is skipped before its tax is looked at, so the unknown
             // "vat" passes and the second line is the one reported.
             in.gst_lines = {{"vat", "Input VAT", 0.0}, {"Central Tax", "Input CGST", 5.0}};
         },
         "Invalid GST line: Central Tax / Input CGST"},
        {[](auto& in) {
             // The tax is valid once trimmed, but the ledger is blank. The message quotes both
             // values as they were given, spaces included.
             in.gst_lines = {{" igst ", "  ", 5.0}};
         },
         "Invalid GST line:  igst  /   "},
        {[](auto& in) {
             // The TDS amount of 20 from valid_input is still set, so the blank ledger is an
             // error; the round-off of 5, also wrong, is checked later.
             in.tds_ledger = " ";
             in.round_off_amount = 5.0;
         },
         "tdsLedger is required when tdsAmount is set"},
        {[](auto& in) { in.round_off_amount = 0.999; }, "Round off must be less than 1"},
        {[](auto& in) {
             in.round_off_amount = -0.5;
             in.round_off_ledger = " ";
             in.reference_date = "x";
         },
         "roundOffLedger is required when roundOffAmount is set"},
        {[](auto& in) {
             // Unlike the GST message, this one quotes the date after trimming.
             in.reference_date = " 2025-04-01 ";
             in.field_profile = "nope";
         },
         "referenceDate must be YYYYMMDD, got: 2025-04-01"},
        {[](auto& in) {
             // Giving custom fields as well does not excuse an unknown profile name.
             in.field_profile = " other ";
             in.custom_fields = PurchaseCustomFields{};
         },
         "Unknown field profile other"},
        {[](auto& in) {
             PurchaseCustomFields fields;
             // The tag contains markup characters and is refused before the supplier amount is
             // checked, which a TDS of 5000 would push below zero.
             fields.quantity_udf.tag = "QTY><EXTRA";
             in.custom_fields = fields;
             in.tds_amount = 5000;
         },
         "customFields.quantityUdf.tag must be a plain name, got: QTY><EXTRA"},
        {[](auto& in) {
             PurchaseCustomFields fields;
             fields.job_list_udf = records::UdfField{"9JOBS", "Jobs", 1, std::nullopt};
             in.custom_fields = fields;
         },
         "customFields.jobListUdf.tag must be a plain name, got: 9JOBS"},
        {[](auto& in) {
             // The expense of 100 less the TDS of 100 leaves exactly 0 for the supplier, which is
             // refused just as a negative amount is.
             in.taxable_amount = 100;
             in.gst_lines = {};
             in.tds_amount = 100;
             in.round_off_amount = 0;
         },
         "Supplier amount must be greater than 0"},
        {[](auto& in) {
             // The amounts add up to the line's 1000, so the unknown job J3 is the only thing
             // wrong.
             in.job_numbers = std::vector<std::string>{"J1", "J2"};
             in.expense_lines = std::vector<PayableExpenseLineInput>{
                 {"Rent", 1000.0, std::nullopt,
                  std::vector<PayableJobAmountInput>{{"J3", 1000.0}}}};
         },
         "Rent: job J3 is not one of the bill's jobs"},
        {[](auto& in) {
             // 60.00 + 39.99 is one hundredth short of the line's 100.00, and even that difference
             // is refused.
             in.job_numbers = std::vector<std::string>{"J1", "J2"};
             in.expense_lines = std::vector<PayableExpenseLineInput>{
                 {"Rent", 100.0, std::nullopt,
                  std::vector<PayableJobAmountInput>{{"J1", 60.0}, {"J2", 39.99}}}};
         },
         "Rent: the job amounts add up to 99.99, not 100.00"},
        {[](auto&) {}, "valid"},
    };
    // Every case starts from a new valid input. The last one changes nothing and must pass, which
    // shows that the other messages come from their own change and not from the base.
    for (const auto& [change, expected] : cases) {
        RecordPayableInput input = valid_input();
        change(input);
        EXPECT_EQ(message_of(input), expected);
    }
}

TEST(PayableValidation, ThePayableIsTrimmedRoundedAndListsItsLookups) {
    RecordPayableInput input = valid_input();
    // The lines replace the single expense ledger, which may then be empty. They are rounded one
    // by one: 600.004 becomes 600.00 and 399.996 becomes 400.00, so the total is 1000 again.
    input.expense_lines = std::vector<PayableExpenseLineInput>{
        {" Rent ", 600.004, std::nullopt, std::nullopt},
        {" Courier Charges ", 399.996, " Indirect Expenses ", std::nullopt}};
    input.expense_ledger = "";
    // An amount of 0 drops the line, unknown tax and blank ledger included; only the two real GST
    // lines remain.
    input.gst_lines.push_back({"bogus", "", 0.0});
    input.voucher_type = "  ";
    input.voucher_number = " PUR/7 ";
    input.job_number = " J9 ";
    // Job numbers are trimmed, blanks dropped and repeats removed with the first order kept, so
    // four entries become J1 and J2.
    input.job_numbers = std::vector<std::string>{"J1", " J1", "", "J2 "};
    input.field_profile = " MORVEX ";
    tally::TallyState state;
    state.update_connection(
        [](tally::TallyConnection& connection) { connection.company = "Other Co"; });
    const auto payable = validate_payable_input(input, state);
    ASSERT_TRUE(payable.has_value()) << payable.error();
    EXPECT_EQ(payable->company, "ACME Traders");
    // The state's connection names Other Co; the payable's own connection must name the company of
    // the invoice, or the requests would go to the wrong books.
    EXPECT_EQ(payable->connection.company, "ACME Traders");
    EXPECT_EQ(payable->date, "20250405");
    EXPECT_EQ(payable->reference_date, "20250405");
    EXPECT_EQ(payable->invoice_number, "INV-501");
    EXPECT_EQ(payable->expense_lines,
              (std::vector<ExpenseLine>{{"Rent", 600.0}, {"Courier Charges", 400.0}}));
    EXPECT_EQ(payable->expense_parents,
              (std::vector<ExpenseLedgerParent>{{"Courier Charges", "Indirect Expenses"}}));
    EXPECT_EQ(payable->gst_lines.size(), 2u);
    EXPECT_EQ(payable->tds_ledger, "TDS Payable");
    ASSERT_TRUE(payable->round_off.has_value());
    EXPECT_EQ(payable->round_off->amount, 0.4);
    // 1000 expense + 180 GST - 20 TDS + 0.40 round-off.
    EXPECT_EQ(payable->supplier_amount, 1160.40);
    EXPECT_EQ(payable->voucher_type, std::nullopt);
    EXPECT_EQ(payable->voucher_number, "PUR/7");
    EXPECT_EQ(payable->job_number, "J9");
    EXPECT_EQ(payable->job_numbers, (std::vector<std::string>{"J1", "J2"}));
    // Neither line gives its own job amounts, so each is divided evenly over the two jobs: 600
    // into 300 and 300, 400 into 200 and 200.
    EXPECT_EQ(payable->line_jobs,
              (LineJobs{{{"J1", 300.0}, {"J2", 300.0}}, {{"J1", 200.0}, {"J2", 200.0}}}));
    EXPECT_TRUE(payable->custom_fields.line_udfs);
    // The lookup list is not free of repeats: Courier Charges, the line that also has a parent
    // group, stands in it twice.
    EXPECT_EQ(
        payable->ledger_names,
        (std::vector<std::string>{"Sharma Traders", "Rent", "Courier Charges", "Courier Charges",
                                  "Input CGST", "Input SGST", "TDS Payable", "Round Off"}));
    EXPECT_EQ(payable->parent_groups, (std::vector<std::string>{"Indirect Expenses"}));

    // A zero round-off drops its ledger; a negative TDS is no TDS; a blank reference date is
    // the voucher date.
    input = valid_input();
    input.round_off_amount = 0.004;
    input.tds_amount = -5;
    input.tds_ledger = std::nullopt;
    input.reference_date = " ";
    const auto plain = validate_payable_input(input, state);
    ASSERT_TRUE(plain.has_value()) << plain.error();
    EXPECT_FALSE(plain->round_off.has_value());
    EXPECT_EQ(plain->tds_amount, 0.0);
    // Neither the TDS nor the round-off counts any more: 1000 + 180.
    EXPECT_EQ(plain->supplier_amount, 1180.0);
    EXPECT_EQ(plain->reference_date, "20250405");
    // Ledgers of amounts that were dropped must not be looked up, or an unused name could fail the
    // recording.
    EXPECT_EQ(plain->ledger_names,
              (std::vector<std::string>{"Sharma Traders", "Rent", "Input CGST", "Input SGST"}));
}

// These helpers serve lookups the recording can do without: an error turns into an empty result
// and its text is lost, while a value passes through unchanged.
TEST(PayableValidation, FallbacksDropTheirErrors) {
    EXPECT_EQ(voucher_series_or_none(std::unexpected(std::string("down"))), std::nullopt);
    NumberingSeries manual;
    manual.method = "Manual";
    EXPECT_EQ(voucher_series_or_none(manual), manual);
    EXPECT_EQ(tds_details_or_none(std::unexpected(std::string("down"))), std::nullopt);
    EXPECT_EQ(tds_details_or_none(TdsLedgerInfo{"Contracts", 2.0}),
              (TdsLedgerInfo{"Contracts", 2.0}));
    EXPECT_TRUE(rounding_ledgers_or_empty(std::unexpected(std::string("down"))).empty());
    EXPECT_EQ(rounding_ledgers_or_empty(RoundingLedgerMap{{"r", {"Normal", 1.0}}}).size(), 1u);
    for (const std::string_view plain : {"STOJOBNO", "_x1", "a"}) {
        EXPECT_TRUE(is_plain_udf_tag(plain)) << plain;
    }
    // An empty tag, a leading digit, a hyphen, a space, a markup character and a letter outside
    // ASCII are each refused.
    for (const std::string_view odd : {"", "1A", "A-B", "A B", "A<B", "É"}) {
        EXPECT_FALSE(is_plain_udf_tag(odd)) << odd;
    }
}

}  // namespace
}  // namespace zorvane::payables
