// The statement rows as the posting command reads them (both forms, every refusal) and the
// exact text of a row's result.
#include <gtest/gtest.h>

#include "records/arguments.h"
#include "records/posting_records.h"
#include "records/reply_encoders.h"

namespace zorvane::records {
namespace {

// Parses the payload, takes the argument from it and turns either outcome into text. The "error: "
// prefix marks a refusal, so accepted and refused inputs share one table of expected strings.
std::string read_rows(std::string_view arguments) {
    auto payload = parse_arguments(arguments);
    if (!payload) {
        return "error: " + payload.error();
    }
    // The command name and the key both reappear in the refusal text, so the prefix in the test
    // below must spell them the same way.
    auto value =
        take_argument<std::vector<PostVoucherInput>>(*payload, "tally_post_vouchers", "rows");
    return value ? encode_reply(*value) : "error: " + value.error();
}

TEST(PostingRecords, StatementRowsAreReadInBothForms) {
    const std::string prefix = "error: invalid args `rows` for command `tally_post_vouchers`: ";
    // Writes out all nine keys, the two nullable ones as null, because this text is both an input
    // and the expected output of several cases.
    const std::string full_row =
        R"({"rowId":"r1","date":"20240501","bankLedger":"HDFC Bank","counterpartyLedger":"Rent",)"
        R"("amount":1500.0,"direction":"dr","narration":"","counterpartyParent":null,"accountKind":null})";
    // Each pair holds the rows text and its expected result. Optional keys left out come back as
    // null, the unknown key other is dropped, and rowid also counts as unknown, so rowId is
    // reported missing. When date and amount are both absent, date is named because it is declared
    // first. The array form is stricter: seven elements are refused although the last two may be
    // null.
    const std::pair<std::string, std::string> cases[] = {
        {"[" + full_row + "]", "[" + full_row + "]"},
        // Integers read as floats; the command, not the reader, refuses a negative amount.
        {R"([{"rowId":"r1","date":"20240501","bankLedger":"HDFC Bank","counterpartyLedger":"Rent",)"
         R"("amount":1500,"direction":"dr","narration":""}])",
         "[" + full_row + "]"},
        {R"([{"rowId":"r","date":"d","bankLedger":"b","counterpartyLedger":"c","amount":-20,)"
         R"("direction":"x","narration":"n","counterpartyParent":"Sundry Creditors","accountKind":"credit_card","other":[1]}])",
         R"([{"rowId":"r","date":"d","bankLedger":"b","counterpartyLedger":"c","amount":-20.0,)"
         R"("direction":"x","narration":"n","counterpartyParent":"Sundry Creditors","accountKind":"credit_card"}])"},
        {R"([["r1","20240501","HDFC Bank","Rent",1500.0,"dr","",null,null]])", "[" + full_row + "]"},
        {R"([{"rowId":"r","date":"d","bankLedger":"b","counterpartyLedger":"c","amount":1,"direction":null,"narration":""}])",
         prefix + "invalid type: null, expected a string"},
        {R"([{"rowId":"r","date":"d","bankLedger":"b","counterpartyLedger":"c","amount":1,"direction":"dr"}])",
         prefix + "missing field `narration`"},
        {R"([{"rowId":"r","bankLedger":"b","counterpartyLedger":"c","direction":"dr","narration":""}])",
         prefix + "missing field `date`"},
        {R"([{"rowid":"r","date":"d","bankLedger":"b","counterpartyLedger":"c","amount":1,"direction":"dr","narration":""}])",
         prefix + "missing field `rowId`"},
        {R"([{"rowId":"r","date":"d","bankLedger":"b","counterpartyLedger":"c","amount":"15","direction":"dr","narration":""}])",
         prefix + "invalid type: string \"15\", expected f64"},
        {R"([["r1","20240501","HDFC Bank","Rent",1500.0,"dr",""]])",
         prefix + "invalid length 7, expected struct PostVoucherInput with 9 elements"},
        {R"([["r1","20240501","HDFC Bank","Rent",1500.0,"dr","",null,null,null]])",
         prefix + "invalid length 10, expected fewer elements in array"},
        {R"(["r1"])", prefix + "invalid type: string \"r1\", expected struct PostVoucherInput"},
    };
    // The rows text is spliced in unquoted, so each case supplies a whole JSON array.
    for (const auto& [rows, expected] : cases) {
        EXPECT_EQ(read_rows(R"({"rows":)" + rows + "}"), expected) << rows;
    }
}

TEST(PostingRecords, RowResultsAreWrittenInDeclarationOrder) {
    const std::vector<PostVoucherResult> results{
        {"r1", true, "Created Payment voucher (77)", "Payment", "77"},
        {"r2", false, "date must be YYYYMMDD, got: 2024-05-02", std::nullopt, std::nullopt}};
    // The x delimiter is needed because the message holds a closing parenthesis followed by a
    // quote, which would end a plain raw string early. A failed row still writes its empty
    // optionals as null instead of leaving the keys out.
    EXPECT_EQ(encode_reply(results),
              R"x([{"rowId":"r1","ok":true,"message":"Created Payment voucher (77)",)x"
              R"("voucherType":"Payment","lastVoucherId":"77"},{"rowId":"r2","ok":false,)"
              R"("message":"date must be YYYYMMDD, got: 2024-05-02","voucherType":null,"lastVoucherId":null}])");
}

}  // namespace
}  // namespace zorvane::records
