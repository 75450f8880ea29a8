// The voucher search's records: the input in both forms with its defaults and refusals, and
// the exact reply.
#include "records/voucher_search_records.h"

#include <gtest/gtest.h>

#include "records/arguments.h"
#include "records/reply_encoders.h"

namespace zorvane::records {
namespace {

// The input written back out as one line, so one comparison shows every field read.
std::string read_input(std::string_view arguments) {
    auto payload = parse_arguments(arguments);
    if (!payload) {
        return "error: " + payload.error();
    }
    auto input = take_argument<FindVouchersInput>(*payload, "tally_find_vouchers", "input");
    if (!input) {
        return "error: " + input.error();
    }
    // An absent value prints as a dash, so each field keeps its place between the bars.
    auto text = [](const std::optional<std::string>& value) { return value.value_or("-"); };
    // Numbers go through the reply encoder, so an integer amount of 1500 shows as 1500.0.
    auto number = [](const std::optional<double>& value) {
        return value ? encode_reply(*value) : std::string("-");
    };
    std::string types = "-";
    if (input->voucher_types) {
        types = "[";
        for (const std::string& type : *input->voucher_types) {
            // The semicolon follows every entry, which keeps blank ones visible: " Payment " and
            // an empty string print as [ Payment ;;], and an empty list would print as [] rather
            // than a dash.
            types += type + ";";
        }
        types += "]";
    }
    // The limit is printed whenever it is present, so 0 differs from absent, while a false flag
    // prints the same dash as one left out.
    return input->company + "|" + text(input->ledger) + "|" + text(input->reference) + "|" +
           types + "|" + text(input->from) + "|" + text(input->to) + "|" + number(input->amount) +
           "|" + number(input->amount_tolerance) + "|" + text(input->text) + "|" +
           (input->limit ? std::to_string(*input->limit) : "-") + "|" +
           (input->bills_only ? "bills" : "-") + "|" + (input->paid_ahead_only ? "ahead" : "-");
}

TEST(VoucherSearchRecords, InputIsReadInBothFormsWithDefaults) {
    const std::string prefix = "error: invalid args `input` for command `tally_find_vouchers`: ";
    // Nine nulls fill the nullable positions after company, leaving only the two flags of the
    // twelve-element form.
    const std::string nulls = "null,null,null,null,null,null,null,null,null";
    // The flags default to false when left out, so ten array elements are enough, but nine are
    // refused because a nullable position still has to be filled. An explicit null is no
    // substitute for leaving a flag out: billsOnly set to null is refused. Keys match by exact
    // case, so Company is skipped as unknown, and alone it leaves company missing. Blank types, a
    // negative tolerance and a zero limit are read unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"input":{"company":"C"}})", "C|-|-|-|-|-|-|-|-|-|-|-"},
        {R"({"input":{"company":"C","ledger":null,"voucherTypes":null,"limit":null,"Company":1}})",
         "C|-|-|-|-|-|-|-|-|-|-|-"},
        {R"({"input":{"company":"C","amount":1500,"amountTolerance":-5,"limit":0,"billsOnly":true,)"
         R"("voucherTypes":[" Payment ",""]}})",
         "C|-|-|[ Payment ;;]|-|-|1500.0|-5.0|-|0|bills|-"},
        {R"({"input":["C",)" + nulls + R"(]})", "C|-|-|-|-|-|-|-|-|-|-|-"},
        {R"({"input":["C",)" + nulls + R"(,false,true]})", "C|-|-|-|-|-|-|-|-|-|-|ahead"},
        {R"({"input":{}})", prefix + "missing field `company`"},
        {R"({"input":{"Company":"C"}})", prefix + "missing field `company`"},
        {R"({"input":{"company":"C","billsOnly":null}})", prefix + "invalid type: null, expected a boolean"},
        {R"({"input":{"company":"C","limit":-1}})", prefix + "invalid value: integer `-1`, expected usize"},
        {R"({"input":{"company":"C","limit":2.5}})", prefix + "invalid type: floating point `2.5`, expected usize"},
        {R"({"input":{"company":"C","amount":"1500"}})",
         prefix + "invalid type: string \"1500\", expected f64"},
        {R"({"input":{"company":"C","voucherTypes":["Payment",null]}})",
         prefix + "invalid type: null, expected a string"},
        {R"({"input":["C",null,null,null,null,null,null,null,null]})",
         prefix + "invalid length 9, expected struct FindVouchersInput with 12 elements"},
        {R"({"input":["C",)" + nulls + R"(,false,false,1]})",
         prefix + "invalid length 13, expected fewer elements in array"},
        {R"({"input":"C"})", prefix + "invalid type: string \"C\", expected struct FindVouchersInput"},
    };
    for (const auto& [arguments, expected] : cases) {
        EXPECT_EQ(read_input(arguments), expected) << arguments;
    }
}

TEST(VoucherSearchRecords, TheReplyInDeclarationOrder) {
    // Members not assigned here show their defaults in the reply: empty optionals as null, the two
    // flags as false.
    FindVouchersResult result;
    result.matched = 3;
    result.scanned = 7;
    result.truncated = true;
    FoundVoucher voucher;
    voucher.date = "20240601";
    voucher.voucher_type = "Purchase";
    voucher.master_id = "9";
    voucher.lines = {{"Initech Supplies", 2500.46, "debit", {{"INV-7", "", 0.0}}}};
    result.vouchers = {voucher};
    result.elapsed_ms = 1234;
    EXPECT_EQ(encode_reply(result),
              R"({"matched":3,"scanned":7,"truncated":true,"vouchers":[{"date":"20240601",)"
              R"("voucherType":"Purchase","voucherNumber":null,"reference":null,)"
              R"("referenceDate":null,"narration":null,"partyLedger":null,"masterId":"9",)"
              R"("cancelled":false,"optional":false,"lines":[{"ledger":"Initech Supplies",)"
              R"("amount":2500.46,"side":"debit","bills":[{"name":"INV-7","billType":"",)"
              R"("amount":0.0}]}]}],"ledgerBills":null,"elapsedMs":1234})");
    // An optional that holds an empty list is written as [], which differs from the null in the
    // first reply.
    result.ledger_bills = std::vector<LedgerBill>{};
    result.vouchers.clear();
    // The cast must come before the shift, as shifting a plain int by 100 is undefined. The
    // result, 2 to the power 100, does not fit in 64 bits, so it shows that the time is written in
    // full.
    result.elapsed_ms = static_cast<unsigned __int128>(1) << 100;
    EXPECT_EQ(encode_reply(result),
              R"({"matched":3,"scanned":7,"truncated":true,"vouchers":[],"ledgerBills":[],)"
              R"("elapsedMs":1267650600228229401496703205376})");
}

}  // namespace
}  // namespace zorvane::records
