// Statement rows against the TallyPrime double: the checks of a row, the general and the
// bill-wise paths, what the double keeps, and what the call tells its caller about the caches.
#include "src/posting/statement_posting.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/src/posting/posting_double.h"

namespace zorvane::posting {
namespace {

// Follows statement rows from input to the vouchers the double ends up holding. The StatementRows
// tests call the row check, the reference and the rejection texts directly, with no double. The
// Posting tests send lists of rows through one blocking call, in which rows share the ledger index
// and bills already read, so the order of rows matters. Import answers queued before the call
// stand in for refusals and lost connections, and are used up in the order they were queued.
// Voucher numbers are derived from the date and row id, which is how a test finds its voucher
// again.
PostVoucherInput row(std::string id, std::string counterparty, double amount,
                     std::string direction = "dr", std::string narration = "",
                     std::optional<std::string> parent = std::nullopt,
                     std::string date = "20240601", std::string bank = "HDFC Bank") {
    // The braces fill the struct by position, and its order differs from the parameters here: date
    // and bank come before the counterparty. Several neighbours are strings, so a swapped pair
    // would still compile. The last field stays empty.
    return PostVoucherInput{std::move(id),       std::move(date),      std::move(bank),
                            std::move(counterparty), amount,           std::move(direction),
                            std::move(narration), std::move(parent),   std::nullopt};
}

// A debit to Initech Supplies under Sundry Creditors takes the bill-wise path, which reads open
// bills before it imports. Rows for Rent take the general path.
PostVoucherInput creditor_row(std::string id, double amount, std::string narration = "") {
    return row(std::move(id), "Initech Supplies", amount, "dr", std::move(narration),
               "Sundry Creditors");
}

// GoogleTest builds a new fixture for each test, so vouchers, settled bills, recorded requests and
// diagnostics do not carry over between tests.
struct Posting : ::testing::Test {
    PostedRows post(const std::vector<PostVoucherInput>& rows) {
        auto posted = tally_post_vouchers_blocking(double_.tally.connection("ACME Traders"), rows,
                                                   diagnostics, double_.tally.harness.runtime);
        EXPECT_TRUE(posted.has_value()) << posted.error();
        return posted.value_or(PostedRows{});
    }

    // The voucher the double holds under this number.
    std::optional<fakes::FakeVoucher> voucher(std::string_view number) const {
        // acme() returns a copy of the company as it is now, and the loop keeps that copy alive
        // while it runs. The match is returned by value because the copy ends with the function.
        for (const auto& voucher : double_.acme().vouchers) {
            if (voucher.voucher_number == number) {
                return voucher;
            }
        }
        return std::nullopt;
    }

    PostingDouble double_;
    std::ostringstream diagnostics;
};

TEST(StatementRows, ChecksGiveTheFirstFailingMessage) {
    // Each case changes one valid row, a debit of 100.00 to Rent, so the message comes from the
    // change alone. A row that passes gives "ok " and its voucher type.
    auto with = [](auto change) {
        PostVoucherInput input = row("r1", "Rent", 100.0);
        change(input);
        auto built = post_statement_row_voucher(input);
        return built ? "ok " + built->voucher_type : built.error();
    };
    EXPECT_EQ(with([](auto& r) { r.date = "2024-04-01"; }), "date must be YYYYMMDD, got: 2024-04-01");
    EXPECT_EQ(with([](auto& r) { r.date = " 20240401 "; }), "ok Payment");
    // Both the bank and the amount are wrong here. The ledger message wins, which fixes the order
    // of the two checks.
    EXPECT_EQ(with([](auto& r) { r.bank_ledger = "  "; r.amount = 0; }),
              "bank_ledger and counterparty_ledger are required");
    EXPECT_EQ(with([](auto& r) { r.amount = 0; }), "amount must be greater than 0");
    // Comparisons with NaN are false, so a check written as amount <= 0 would let this row
    // through.
    EXPECT_EQ(with([](auto& r) { r.amount = std::nan(""); }), "amount must be greater than 0");
    // Kind and direction are matched without regard to case, and the direction is trimmed too. The
    // next case shows that a card debit still posts.
    EXPECT_EQ(with([](auto& r) { r.account_kind = "Credit_Card"; r.direction = " CR "; }),
              "credit-card statement credits must be reconciled, not posted");
    EXPECT_EQ(with([](auto& r) { r.account_kind = "Credit_Card"; r.direction = "debit"; }), "ok Payment");
    EXPECT_EQ(with([](auto& r) { r.direction = "Credit"; }), "ok Receipt");
    // Withdrawal is not an accepted word for a debit, and the message quotes the direction after
    // trimming and lowercasing.
    EXPECT_EQ(with([](auto& r) { r.direction = " Withdrawal "; }),
              "direction must be 'cr' or 'dr', got: withdrawal");
}

TEST(StatementRows, TheVoucherCarriesTheRowAndItsReference) {
    PostVoucherInput input = row("7f3a-9b2c-44d1", "Globex Corp", 1500.0, "cr", "  ", "Sundry Debtors",
                                 " 20240401 ");
    auto built = post_statement_row_voucher(input);
    ASSERT_TRUE(built.has_value());
    const auto& voucher = built->voucher;
    // The date gives its last six digits, 240401. The id loses its hyphens and keeps its first
    // eight characters, so 7f3a-9b2c-44d1 becomes 7f3a9b2c.
    EXPECT_EQ(voucher.voucher_number, "VRL-240401-7f3a9b2c");
    EXPECT_EQ(voucher.date, "20240401");
    EXPECT_EQ(voucher.effective_date, "20240401");
    // A narration of blanks counts as none, so the voucher has no value here instead of an empty
    // string.
    EXPECT_EQ(voucher.narration, std::nullopt);
    EXPECT_EQ(voucher.party_ledger_name, "Globex Corp");
    ASSERT_EQ(voucher.ledger_entries.size(), 2U);
    // A receipt debits the bank; the debtor is the party line, not deemed positive.
    EXPECT_EQ(voucher.ledger_entries[0].ledger_name, "HDFC Bank");
    EXPECT_TRUE(voucher.ledger_entries[0].is_deemed_positive);
    EXPECT_FALSE(voucher.ledger_entries[0].is_party_ledger);
    EXPECT_EQ(voucher.ledger_entries[1].ledger_name, "Globex Corp");
    EXPECT_FALSE(voucher.ledger_entries[1].is_deemed_positive);
    EXPECT_TRUE(voucher.ledger_entries[1].is_party_ledger);
    // Ids shorter than eight characters are used whole, without padding: row-17 gives row17 and ab
    // stays ab.
    EXPECT_EQ(statement_reference("20240501", "row-17"), "VRL-240501-row17");
    EXPECT_EQ(statement_reference("20240501", "ab"), "VRL-240501-ab");
}

TEST(StatementRows, RejectionTexts) {
    tally_client::ImportResult counters;
    counters.errors = 1;
    // Runs of line breaks, tabs and spaces shrink to one space before the answer is cut to 280
    // characters. The collapsed start takes 30 of them, which leaves room for 250 of the 400 x's.
    const std::string answer = "<ENVELOPE>\r\n  <ERRORS>1</ERRORS>\t" + std::string(400, 'x') + "</ENVELOPE>";
    EXPECT_EQ(describe_voucher_rejection(counters, answer),
              "Tally rejected the voucher (created=0, errors=1, exceptions=0) Check Tally: Import → "
              "Exceptions (or Gateway → Exchange → Exceptions). Common causes: date outside books "
              "period, unknown ledger/voucher type, or locked period. Tally response: " +
                  ("<ENVELOPE> <ERRORS>1</ERRORS> " + std::string(400, 'x')).substr(0, 280));
    // Once TallyPrime gives a line error, that text replaces the counters and the list of common
    // causes. Lines are trimmed and blank ones dropped.
    counters.line_errors = {" Ledger 'X' does not exist! ", "  "};
    EXPECT_EQ(describe_voucher_rejection(counters, "<A/>"),
              "Ledger 'X' does not exist! Tally response: <A/>");
    EXPECT_EQ(collect_rejection_lines({" a ", "", "\t", "b"}), (std::vector<std::string>{"a", "b"}));
}

TEST_F(Posting, ABillWisePaymentSettlesTheNearestBillAndLaterRowsSeeIt) {
    // The double holds INV-9 and INV-7 open for this party. The amounts 500.40 and 1000.00 lead to
    // different bills, and the third row can find neither open if the first two were taken off the
    // bills already read.
    const auto posted = post({creditor_row("row1", 500.40, "NEFT A&B"), creditor_row("row-2", 1000.0),
                              creditor_row("row3", 50.0)});
    ASSERT_EQ(posted.results.size(), 3U);
    EXPECT_TRUE(posted.results[0].ok) << posted.results[0].message;
    EXPECT_EQ(posted.results[0].voucher_type, "Payment");
    EXPECT_TRUE(posted.results[0].message.starts_with("Created Payment voucher ("));
    EXPECT_TRUE(posted.results[0].message.ends_with(") (against INV-9 (500.40))"))
        << posted.results[0].message;
    EXPECT_TRUE(posted.results[1].message.ends_with(") (against INV-7 (1000.00))"))
        << posted.results[1].message;
    // Both bills are settled now: the third payment goes on account.
    EXPECT_TRUE(posted.results[2].message.ends_with("(on account)")) << posted.results[2].message;
    EXPECT_TRUE(posted.books_may_have_changed);

    const auto paid = voucher("VRL-240601-row1");
    ASSERT_TRUE(paid.has_value());
    EXPECT_EQ(paid->narration, "NEFT A&B");
    ASSERT_EQ(paid->entries.size(), 2U);
    // The debited line comes first and has a negative amount. In a payment that is the party, and
    // its bill allocation has the same sign; the bank line balances it with a positive amount.
    EXPECT_EQ(paid->entries[0].ledger_name, "Initech Supplies");
    EXPECT_EQ(paid->entries[0].amount, "-500.40");
    ASSERT_EQ(paid->entries[0].bills.size(), 1U);
    EXPECT_EQ(paid->entries[0].bills[0].name, "INV-9");
    EXPECT_EQ(paid->entries[0].bills[0].bill_type, "Agst Ref");
    EXPECT_EQ(paid->entries[0].bills[0].amount, "-500.40");
    EXPECT_EQ(paid->entries[1].amount, "500.40");
    // The index and the party's bills were read once for the three rows.
    EXPECT_EQ(double_.count_requests("PayableLedgers"), 1U);
    EXPECT_EQ(double_.count_requests("PayableBills"), 1U);
}

// The bad row sits between two good ones, so results must stay in step with the rows even when one
// of them is not sent.
TEST_F(Posting, RowsKeepTheirOrderAndAFailedCheckCostsNoRequest) {
    const auto posted = post({row("a", "Rent", 10.0), row("b", "Rent", 10.0, "dr", "", std::nullopt,
                                                             "2024-05-02"),
                              row("c", "Globex Corp", 20.0, "cr", "", "Sundry Debtors")});
    ASSERT_EQ(posted.results.size(), 3U);
    EXPECT_TRUE(posted.results[0].ok);
    // The row failed before a voucher was built, so it has no voucher type. A row whose voucher
    // was built but not accepted does report its type.
    EXPECT_EQ(posted.results[1], (PostVoucherResult{"b", false, "date must be YYYYMMDD, got: 2024-05-02",
                                                    std::nullopt, std::nullopt}));
    EXPECT_TRUE(posted.results[2].ok);
    EXPECT_EQ(posted.results[2].voucher_type, "Receipt");
    // Two imports for three rows: row b was stopped by its date, and the receipt from a debtor
    // needed no reading of bills.
    EXPECT_EQ(double_.tally.fake->requests().size(), 2U);
    const auto receipt = voucher("VRL-240601-c");
    ASSERT_TRUE(receipt.has_value());
    EXPECT_EQ(receipt->entries[1].ledger_name, "Globex Corp");
    // A receipt turns the signs round: the bank is debited on the first line, and the party's
    // credit on the second is positive.
    EXPECT_EQ(receipt->entries[1].amount, "20.00");
    EXPECT_TRUE(receipt->entries[1].is_party_ledger);
    EXPECT_NE(diagnostics.str().find("[tally_post_vouchers] row b build error: date must be"),
              std::string::npos);
}

TEST_F(Posting, LargeAmountsReachTallyToTheCent) {
    // These amounts have more digits than default stream formatting prints: six significant digits
    // would give 200000 and 131072. Passing through a float would spoil the first as well, since
    // its nearest float is 200000.015625, which rounds to 200000.02.
    const auto posted = post({row("big", "Rent", 200000.01), row("party", "Sharma Traders", 131072.03, "dr",
                                                                 "", "Sundry Creditors")});
    EXPECT_TRUE(posted.results[0].ok) << posted.results[0].message;
    EXPECT_EQ(voucher("VRL-240601-big")->entries[0].amount, "-200000.01");
    // Not bill-wise: the general path, with the party line marked.
    EXPECT_TRUE(posted.results[1].ok) << posted.results[1].message;
    EXPECT_EQ(voucher("VRL-240601-party")->entries[0].amount, "-131072.03");
    EXPECT_TRUE(voucher("VRL-240601-party")->entries[0].is_party_ledger);
    EXPECT_EQ(double_.count_requests("PayableBills"), 0U);
}

TEST_F(Posting, ANarrationCannotAddEntries) {
    // Pasted unescaped, this text would close the narration, add a Rent entry and open a new
    // narration, so the voucher would hold three entries.
    const std::string hostile =
        "</NARRATION><ALLLEDGERENTRIES.LIST><LEDGERNAME>Rent</LEDGERNAME><AMOUNT>-1.00</AMOUNT>"
        "</ALLLEDGERENTRIES.LIST><NARRATION>";
    // One row goes down each path, since both write the narration into their import.
    const auto posted = post({creditor_row("bw", 100.0, hostile), row("gen", "Rent", 5.0, "dr", hostile)});
    ASSERT_TRUE(posted.results[0].ok) << posted.results[0].message;
    ASSERT_TRUE(posted.results[1].ok) << posted.results[1].message;
    for (const char* number : {"VRL-240601-bw", "VRL-240601-gen"}) {
        const auto held = voucher(number);
        ASSERT_TRUE(held.has_value()) << number;
        EXPECT_EQ(held->entries.size(), 2U) << number;
        // The double gives back the exact text, so escaping has to survive the round trip without
        // dropping or altering characters.
        EXPECT_EQ(held->narration, hostile) << number;
    }
}

TEST_F(Posting, AlteredCountsOnlyOnTheGeneralPath) {
    // The queue serves Import Data requests alone. The bill reads between the two imports go to
    // the model, so 41 reaches the general row and 42 the bill-wise one.
    double_.answer_next_import(import_answer(0, 1, 0, {}, "41"));
    double_.answer_next_import(import_answer(0, 1, 0, {}, "42"));
    const auto posted = post({row("gen", "Rent", 5.0), creditor_row("bw", 500.0)});
    EXPECT_EQ(posted.results[0], (PostVoucherResult{"gen", true, "Created Payment voucher (41)",
                                                    "Payment", "41"}));
    // The same counters, nothing created and one altered, pass on the general path and are a
    // rejection on the bill-wise one, which wants a created voucher. The id TallyPrime named is
    // still handed on.
    EXPECT_FALSE(posted.results[1].ok);
    EXPECT_EQ(posted.results[1].last_voucher_id, "42");
    EXPECT_TRUE(posted.results[1].message.starts_with(
        "Tally rejected the voucher (created=0, errors=0, exceptions=0) Check Tally:"))
        << posted.results[1].message;
    EXPECT_TRUE(posted.books_may_have_changed);
}

TEST_F(Posting, ARefusedPaymentLeavesTheBillsForTheNextRow) {
    // The queued answer replaces the model's, so the double stores nothing for the first row and
    // the bill stays open there too.
    double_.answer_next_import(import_answer(0, 0, 1, {"Voucher date is locked!"}));
    const auto posted = post({creditor_row("one", 500.0), creditor_row("two", 500.0)});
    EXPECT_FALSE(posted.results[0].ok);
    EXPECT_TRUE(posted.results[0].message.starts_with("Voucher date is locked! Tally response: "))
        << posted.results[0].message;
    // The second row gets INV-9 from the bills already read. Had the refused payment been taken
    // off them, this row would have been matched against a bill that looked settled.
    EXPECT_TRUE(posted.results[1].message.ends_with("(against INV-9 (500.00))"))
        << posted.results[1].message;
    EXPECT_EQ(double_.count_requests("PayableBills"), 1U);
}

TEST_F(Posting, AnUnknownOutcomeMakesTheNextRowReadTheBillsAgain) {
    // The connection closes without an answer, so nobody can tell whether the payment was booked.
    // The bills held in memory can then no longer be relied on.
    double_.answer_next_import(fakes::FakeAnswer::broken(fakes::AnswerBreakage::CloseWithoutAnswer));
    const auto posted = post({creditor_row("one", 500.0), creditor_row("two", 500.0)});
    EXPECT_FALSE(posted.results[0].ok);
    EXPECT_EQ(posted.results[0].voucher_type, "Payment");
    EXPECT_EQ(posted.results[0].last_voucher_id, std::nullopt);
    EXPECT_TRUE(posted.results[1].ok) << posted.results[1].message;
    // One reading for each row. After a clear refusal, as in the test before, the first reading is
    // kept.
    EXPECT_EQ(double_.count_requests("PayableBills"), 2U);
    // The cut request may have reached TallyPrime.
    EXPECT_TRUE(posted.books_may_have_changed);
}

TEST_F(Posting, NothingCreatedLeavesTheCachesAlone) {
    // The first row is clearly refused by TallyPrime and the second, with amount 0, fails its own
    // check. Neither can have changed the books, unlike a cut connection.
    double_.answer_next_import(import_answer(0, 0, 1, {"Ledger 'Rent' does not exist!"}));
    const auto posted = post({row("x", "Rent", 5.0), row("y", "Rent", 0.0)});
    EXPECT_FALSE(posted.results[0].ok);
    EXPECT_FALSE(posted.results[1].ok);
    EXPECT_FALSE(posted.books_may_have_changed);
}

// TallyPrime refuses a voucher that names a ledger it does not know, with a line error and
// an exception, and still writes LASTVCHID 0: that is no voucher id. Both forms of its import
// answer, on both paths.
TEST(PostingRefusals, ARefusedRowCarriesNoVoucherId) {
    // A new double for each form keeps the log entries apart, so the count of zero ids at the end
    // covers one form at a time.
    for (const auto form : {fakes::FakeImportAnswer::response, fakes::FakeImportAnswer::envelope}) {
        auto companies = posting_companies();
        for (fakes::FakeCompany& company : companies) {
            company.import_answer = form;
        }
        PostingDouble double_(std::move(companies));
        std::ostringstream diagnostics;
        const auto posted = tally_post_vouchers_blocking(
            double_.tally.connection("ACME Traders"),
            {row("general", "No Such Ledger", 5.0),
             row("bill-wise", "Initech Supplies", 500.0, "dr", "", "Sundry Creditors", "20240601",
                 "No Such Bank")},
            diagnostics, double_.tally.harness.runtime);
        ASSERT_TRUE(posted.has_value()) << posted.error();
        // Kept in the order of the rows, because the loop below pairs each name with the result at
        // the same index.
        const std::string missing[] = {"No Such Ledger", "No Such Bank"};
        ASSERT_EQ(posted->results.size(), std::size(missing));
        for (std::size_t i = 0; i < std::size(missing); ++i) {
            const PostVoucherResult& result = posted->results[i];
            EXPECT_FALSE(result.ok) << result.row_id;
            EXPECT_EQ(result.voucher_type, "Payment") << result.row_id;
            EXPECT_EQ(result.last_voucher_id, std::nullopt) << result.row_id;
            EXPECT_TRUE(result.message.starts_with("Ledger '" + missing[i] + "' does not exist!"))
                << result.message;
        }
        // Each answer did carry LASTVCHID 0.
        std::size_t zero_ids = 0;
        // Without this count the test would also pass if the double had left LASTVCHID out.
        // Finding it in two logged answers shows that the empty ids above come from treating 0 as
        // no id.
        for (const auto& exchange : double_.tally.harness.entries) {
            zero_ids += exchange.response_excerpt.value_or("").find("<LASTVCHID>0</LASTVCHID>") !=
                                std::string::npos
                            ? 1
                            : 0;
        }
        EXPECT_EQ(zero_ids, 2U);
        EXPECT_FALSE(posted->books_may_have_changed);
    }
}

TEST_F(Posting, UnreadableBillsFailTheRowAndAreAskedForAgain) {
    // Unlike the import queue, this answer goes to the next request of whatever kind, which here
    // is the ledger index read for the first row.
    double_.tally.fake->script(fakes::FakeAnswer::text("busy", 500));
    const auto posted = post({creditor_row("a", 5.0), creditor_row("b", 5.0)});
    // The type is known before the bills are read, so the row reports Payment although no import
    // was sent for it.
    EXPECT_EQ(posted.results[0].voucher_type, "Payment");
    EXPECT_TRUE(posted.results[0].message.starts_with("Could not read open bills for Initech Supplies: "))
        << posted.results[0].message;
    EXPECT_TRUE(posted.results[1].ok) << posted.results[1].message;
    // A failed reading is not kept as an empty index. Row b asks again, gets the model's answer
    // and posts.
    EXPECT_EQ(double_.count_requests("PayableLedgers"), 2U);
}

}  // namespace
}  // namespace zorvane::posting
