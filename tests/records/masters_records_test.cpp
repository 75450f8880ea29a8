// The masters' records: the group and ledger lists read back from the arguments of a later
// command (both forms, every refusal), and the exact replies the queries write.
#include <gtest/gtest.h>

#include "records/arguments.h"
#include "records/masters_records.h"
#include "records/reply_encoders.h"

namespace zorvane::records {
namespace {

// Parses the arguments, takes masterGroups as a T and writes it back as JSON, so one string
// comparison covers every field read. A refusal at either step comes back as "error: " plus its
// message. The command and argument names are fixed here, which is why the ledger lists below also
// travel under masterGroups.
template <typename T>
std::string read(std::string_view arguments) {
    auto payload = parse_arguments(arguments);
    if (!payload) {
        return "error: " + payload.error();
    }
    auto value = take_argument<T>(*payload, "expense_vouchers_unattached", "masterGroups");
    return value ? encode_reply(*value) : "error: " + value.error();
}

// The type read is an optional list, so null and a missing key both give none, written as null,
// while [] stays an empty list.
TEST(MastersRecords, GroupListsAreReadInBothForms) {
    const std::string prefix =
        "error: invalid args `masterGroups` for command `expense_vouchers_unattached`: ";
    using Groups = std::optional<std::vector<GroupDto>>;
    // A group may be an object or an array of its values in the order the reply writes them. In an
    // object, parent and nature may be missing or null and the unknown key "x" is ignored; an
    // array must have exactly five elements, nulls included. ledgerCount must be a whole number
    // that fits 32 unsigned bits: 4294967295 reads, while 4294967296, -1 and 3.0 are each refused
    // with their own message. With several keys missing, the first in declaration order is named,
    // so {"isPrimary":true} reports name and not ledgerCount.
    const std::pair<std::string_view, std::string> cases[] = {
        {R"({"masterGroups":[{"name":"G","isPrimary":true,"ledgerCount":12}]})",
         R"([{"name":"G","parent":null,"isPrimary":true,"nature":null,"ledgerCount":12}])"},
        {R"({"masterGroups":[{"name":"G","parent":null,"nature":null,"isPrimary":false,"ledgerCount":0,"x":[1]}]})",
         R"([{"name":"G","parent":null,"isPrimary":false,"nature":null,"ledgerCount":0}])"},
        {R"({"masterGroups":[["G",null,true,null,12]]})",
         R"([{"name":"G","parent":null,"isPrimary":true,"nature":null,"ledgerCount":12}])"},
        {R"({"masterGroups":[{"name":"G","ledgerCount":4294967295,"isPrimary":true}]})",
         R"([{"name":"G","parent":null,"isPrimary":true,"nature":null,"ledgerCount":4294967295}])"},
        {R"({"masterGroups":null})", "null"},
        {R"({})", "null"},
        {R"({"masterGroups":[]})", "[]"},
        {R"({"masterGroups":[{"name":"G","isPrimary":null,"ledgerCount":1}]})",
         prefix + "invalid type: null, expected a boolean"},
        {R"({"masterGroups":[{"name":"G","ledgerCount":1}]})", prefix + "missing field `isPrimary`"},
        {R"({"masterGroups":[{"isPrimary":true}]})", prefix + "missing field `name`"},
        {R"({"masterGroups":[{"name":"G","isPrimary":true,"ledgerCount":4294967296}]})",
         prefix + "invalid value: integer `4294967296`, expected u32"},
        {R"({"masterGroups":[{"name":"G","isPrimary":true,"ledgerCount":-1}]})",
         prefix + "invalid value: integer `-1`, expected u32"},
        {R"({"masterGroups":[{"name":"G","isPrimary":true,"ledgerCount":3.0}]})",
         prefix + "invalid type: floating point `3.0`, expected u32"},
        {R"({"masterGroups":[["G",null,true,null]]})",
         prefix + "invalid length 4, expected struct GroupDto with 5 elements"},
        {R"({"masterGroups":[["G",null,true,null,1,2]]})",
         prefix + "invalid length 6, expected fewer elements in array"},
        {R"({"masterGroups":["G"]})", prefix + "invalid type: string \"G\", expected struct GroupDto"},
    };
    for (const auto& [arguments, expected] : cases) {
        EXPECT_EQ(read<Groups>(arguments), expected) << arguments;
    }
    using Ledgers = std::optional<std::vector<LedgerDto>>;
    // Both forms may be mixed within one list.
    EXPECT_EQ(read<Ledgers>(R"({"masterGroups":[["Cash",null],{"name":"Rent","parent":"Expenses"}]})"),
              R"([{"name":"Cash","parent":null},{"name":"Rent","parent":"Expenses"}])");
    // In the array form the parent has to be present, even if just as null, so a single element is
    // refused.
    EXPECT_EQ(read<Ledgers>(R"({"masterGroups":[["Cash"]]})"),
              prefix + "invalid length 1, expected struct LedgerDto with 2 elements");
}

TEST(MastersRecords, RepliesAreWrittenInDeclarationOrderWithNulls) {
    // Four fields are set; the others show what an untouched record writes, which is null for the
    // optional ones and [] for address.
    CompanyDetails details;
    details.name = "ACME Traders";
    details.currency_name = "₹";
    details.currency_label = "INR";
    details.is_gst_on = true;
    EXPECT_EQ(encode_reply(std::optional<CompanyDetails>(details)),
              R"({"name":"ACME Traders","formalName":null,"currencyName":"₹","currencyLabel":"INR",)"
              R"("booksFrom":null,"startingFrom":null,"stateName":null,"countryName":null,)"
              R"("pincode":null,"address":[],"gstRegistrationNumber":null,)"
              R"("gstRegistrationType":null,"incomeTaxNumber":null,"isGstOn":true,)"
              R"("isAccountingOn":null,"isInventoryOn":null,"isMultiCurrencyOn":null,)"
              R"("isBillWiseOn":null,"isInvoicingOn":null})");
    EXPECT_EQ(encode_reply(std::optional<CompanyDetails>()), "null");
    EXPECT_EQ(encode_reply(CompanyIdentity{"g", "2024-04-01"}), R"({"guid":"g","booksFrom":"2024-04-01"})");
    EXPECT_EQ(encode_reply(std::optional<PartyLedgerMatch>(PartyLedgerMatch{"Initech Supplies", "gstin"})),
              R"({"name":"Initech Supplies","matchedBy":"gstin"})");
    // The two ledgers leave out a different optional each, showing that a missing rate or nature
    // is written as null in its own place. The rate 10.0 keeps its decimal part in the reply.
    EXPECT_EQ(encode_reply(LedgerTdsInfo{true, "Company", {{"TDS Payable", 10.0, std::nullopt},
                                                          {"TDS 2", std::nullopt, "Individual"}}}),
              R"({"tdsApplicable":true,"deducteeType":"Company","ledgers":[{"name":"TDS Payable",)"
              R"("rate":10.0,"nature":null},{"name":"TDS 2","rate":null,"nature":"Individual"}]})");
    // The values are given by position, so they must follow the member order of GroupDto: name,
    // parent, primary flag, nature, ledger count.
    EXPECT_EQ(encode_reply(std::vector<GroupDto>{{"Sundry Creditors", "Current Liabilities", false,
                                                  "liability", 1}}),
              R"([{"name":"Sundry Creditors","parent":"Current Liabilities","isPrimary":false,)"
              R"("nature":"liability","ledgerCount":1}])");
}

TEST(MastersRecords, LedgerSettingsAndGstDefaultsAreWrittenWithNulls) {
    // source, taxability, hsnSac and description are left unset and come out as null.
    // reverseCharge is not set either, yet it is written as false, so it is a plain flag with a
    // default and not an optional.
    LedgerGstSettings gst;
    gst.applicable_from = "20240401";
    gst.rates = {{"Central Tax", "Based on Value", 9.0}, {"Cess", "Not Applicable", std::nullopt}};
    gst.type_of_supply = "Services";
    gst.rate = 18.0;
    EXPECT_EQ(encode_reply(std::optional<LedgerSettings>(LedgerSettings{"Rent", "Indirect Expenses", true, gst})),
              R"({"name":"Rent","parent":"Indirect Expenses","gstApplicable":true,"gst":{)"
              R"("applicableFrom":"20240401","source":null,"rates":[{"head":"Central Tax",)"
              R"("valuation":"Based on Value","rate":9.0},{"head":"Cess","valuation":)"
              R"("Not Applicable","rate":null}],"typeOfSupply":"Services","taxability":null,)"
              R"("hsnSac":null,"description":null,"rate":18.0,"reverseCharge":false}})");
    EXPECT_EQ(encode_reply(std::optional<LedgerSettings>()), "null");
    // An empty parent stays "" while the absent gst becomes null; the reply keeps the two apart.
    EXPECT_EQ(encode_reply(LedgerSettings{"Cash", "", false, std::nullopt}),
              R"({"name":"Cash","parent":"","gstApplicable":false,"gst":null})");
    EXPECT_EQ(encode_reply(GstDefaultsResult{std::nullopt, {}}), R"({"company":null,"groups":[]})");
    EXPECT_EQ(encode_reply(std::vector<LedgerBill>{{"ADV-1", "20240520", 500.0, true}}),
              R"([{"name":"ADV-1","date":"20240520","outstanding":500.0,"paidAhead":true}])");
}

// The input written back out, so one comparison shows every field that was read.
std::string read_save_input(std::string_view arguments) {
    auto payload = parse_arguments(arguments);
    if (!payload) {
        return "error: " + payload.error();
    }
    auto input = take_argument<SaveLedgerInput>(*payload, "tally_save_ledger", "input");
    if (!input) {
        return "error: " + input.error();
    }
    // The text is company|name|parent, with "-" for an absent parent. The GST part is appended
    // when gst was given, so "C|N|-" also shows that no gst was read.
    std::string text = input->company + "|" + input->name + "|" + input->parent.value_or("-");
    if (const auto& gst = input->gst) {
        // Keeps two kinds of absence apart: a missing row gives "-", and a row without a rate
        // gives its valuation followed by "@-". A rate of 0 is a value and shows as "@0.0".
        auto cess = [](const std::optional<CessInput>& row) {
            return row ? row->valuation + "@" +
                             (row->rate ? encode_reply(*row->rate) : std::string("-"))
                       : std::string("-");
        };
        // Nine values joined by commas, in the same order as the array form of gst. The rate goes
        // through encode_reply, so an input of 18 shows as 18.0 and proves it was read as a
        // double.
        text += "|" + gst->applicable_from + "," + gst->type_of_supply + "," + gst->taxability +
                "," + gst->hsn_sac.value_or("-") + "," + gst->description.value_or("-") + "," +
                (gst->rate ? encode_reply(*gst->rate) : "-") + "," +
                (gst->reverse_charge ? "rc" : "no rc") + "," + cess(gst->cess) + "," +
                cess(gst->state_cess);
    }
    return text;
}

TEST(MastersRecords, SaveLedgerInputIsReadInBothForms) {
    const std::string prefix = "error: invalid args `input` for command `tally_save_ledger`: ";
    // Three of the four required gst keys. reverseCharge is left out so that each case can add it,
    // give it a wrong type or omit it.
    const std::string gst_head = R"("applicableFrom":"20240401","typeOfSupply":"x","taxability":"y")";
    // Covers refusals at three depths: the input, its gst and the cess rows. The message always
    // names the outer argument `input`, however deep the bad value lies. A whole number is
    // accepted for rate but the text "18" is not. Arrays must be complete, so three elements for
    // the input or eight for gst are refused even though the missing last one could have been
    // null. Object and array forms mix freely, as with cess and stateCess in one case.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"input":{"company":"C","name":"N"}})", "C|N|-"},
        {R"({"input":{"company":"C","name":"N","parent":null,"gst":null,"other":{"a":1}}})", "C|N|-"},
        {R"({"input":["C","N","P",null]})", "C|N|P"},
        {R"({"input":{"company":"C"}})", prefix + "missing field `name`"},
        {R"({"input":{}})", prefix + "missing field `company`"},
        {R"({"input":{"company":"C","name":"N","gst":{)" + gst_head + R"(,"reverseCharge":false,)"
         R"("rate":18,"cess":{"valuation":"Based on Value"},"stateCess":["Not Applicable",0]}}})",
         "C|N|-|20240401,x,y,-,-,18.0,no rc,Based on Value@-,Not Applicable@0.0"},
        {R"({"input":{"company":"C","name":"N","gst":["20240401","Goods","Taxable","1234","d",)"
         R"(null,true,null,null]}})",
         "C|N|-|20240401,Goods,Taxable,1234,d,-,rc,-,-"},
        {R"({"input":{"company":"C","name":"N","gst":{)" + gst_head + "}}}",
         prefix + "missing field `reverseCharge`"},
        {R"({"input":{"company":"C","name":"N","gst":{"typeOfSupply":"x","reverseCharge":true}}})",
         prefix + "missing field `applicableFrom`"},
        {R"({"input":{"company":"C","name":"N","gst":{)" + gst_head + R"(,"reverseCharge":null}}})",
         prefix + "invalid type: null, expected a boolean"},
        {R"({"input":{"company":"C","name":"N","gst":{)" + gst_head +
             R"(,"reverseCharge":true,"rate":"18"}}})",
         prefix + "invalid type: string \"18\", expected f64"},
        {R"({"input":{"company":"C","name":"N","gst":{)" + gst_head +
             R"(,"reverseCharge":true,"cess":"Nil"}}})",
         prefix + "invalid type: string \"Nil\", expected struct CessInput"},
        {R"({"input":{"company":"C","name":"N","gst":{)" + gst_head +
             R"(,"reverseCharge":true,"cess":{"rate":1}}}})",
         prefix + "missing field `valuation`"},
        {R"({"input":["C","N",null]})", prefix + "invalid length 3, expected struct SaveLedgerInput with 4 elements"},
        {R"({"input":["C","N",null,null,1]})", prefix + "invalid length 5, expected fewer elements in array"},
        {R"({"input":{"company":"C","name":"N","gst":["20240401","Goods","Taxable",null,null,null,true,null]}})",
         prefix + "invalid length 8, expected struct LedgerGstInput with 9 elements"},
    };
    for (const auto& [arguments, expected] : cases) {
        EXPECT_EQ(read_save_input(arguments), expected) << arguments;
    }
    // The saved ledger is nested whole inside the result, its absent gst written as null.
    LedgerSettings ledger{"Courier Charges", "Indirect Expenses", false, std::nullopt};
    EXPECT_EQ(encode_reply(SaveLedgerResult{"created", ledger}),
              R"({"action":"created","ledger":{"name":"Courier Charges","parent":"Indirect Expenses",)"
              R"("gstApplicable":false,"gst":null}})");
}

}  // namespace
}  // namespace zorvane::records
