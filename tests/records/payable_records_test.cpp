// The payables' argument records: what reads (both forms, the defaults) and every refusal.
// A read record is shown written back, so a case shows each key's value.
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "records/arguments.h"
#include "records/payable_records.h"
#include "records/reply_encoders.h"

namespace zorvane::records {
namespace {

// Parses the arguments, takes input as a T and writes it back as JSON; a refusal gives "error: "
// plus the message. The command matters because its name appears in that message, so tests of
// another command must pass their own.
template <typename T>
std::string read(std::string_view arguments, std::string_view command = "tally_record_payable") {
    auto payload = parse_arguments(arguments);
    if (!payload) {
        return "error: " + payload.error();
    }
    auto value = take_argument<T>(*payload, command, "input");
    return value ? encode_reply(*value) : "error: " + value.error();
}

const std::string record_prefix = "error: invalid args `input` for command `tally_record_payable`: ";
const std::string undo_prefix = "error: invalid args `input` for command `tally_undo_payable`: ";

// What customFields holds when nothing inside it is given. It serves as the whole expected text
// and also as the base that one test edits, so it has to match the writer's output to the
// character.
const std::string default_fields =
    R"({"jobCostCategory":"Job No",)"
    R"("billJobUdf":{"tag":"BILLCHAJOBNO","desc":"BillCHAJobNo","index":274,"id":788529427},)"
    R"("voucherJobUdf":{"tag":"STOJOBNO","desc":"STOJobNo","index":1003,"id":788530156},"lineUdfs":false,)"
    R"("lineGroupUdf":{"tag":"AGGRELN","desc":"AggreLn","index":1014,"id":805307383},)"
    R"("quantityUdf":{"tag":"CHAQUOTATIONUNITS","desc":"CHAQuotationUnits","index":197,"id":671088838},)"
    R"("ledgerNameUdf":{"tag":"STOALLFLD1","desc":"STOAllFld1","index":1015,"id":788530168},)"
    R"("multiJobFlagUdf":null,"jobListUdf":null})";

// The eight required keys; `extra` adds keys to the object.
std::string payable(const std::string& extra = "") {
    return R"({"input":{"company":"Acme","date":"20240401","invoiceNumber":"INV-1","supplierLedger":"Sharma",)"
           R"("createSupplier":false,"expenseLedger":"Rent","taxableAmount":1000,"gstLines":[])" +
           extra + "}}";
}

// All 26 keys in the order they are written, which is also the element order of the array form.
// Everything not given is null except entryMode, which defaults to "voucher"; the amount 1000
// comes back as 1000.0.
const std::string minimal_written =
    R"({"company":"Acme","date":"20240401","invoiceNumber":"INV-1","narration":null,"supplierLedger":"Sharma",)"
    R"("createSupplier":false,"supplierGstin":null,"supplierState":null,"expenseLedger":"Rent",)"
    R"("taxableAmount":1000.0,"expenseLines":null,"gstLines":[],"tdsLedger":null,"tdsAmount":null,)"
    R"("settleWith":null,"settleBill":null,"voucherType":null,"jobNumber":null,"voucherNumber":null,)"
    R"("entryMode":"voucher","roundOffLedger":null,"roundOffAmount":null,"referenceDate":null,)"
    R"("customFields":null,"fieldProfile":null,"jobNumbers":null})";

TEST(PayableRecords, RecordPayableInputObjects) {
    // The 17 optional keys given as null must read the same as when they are missing. entryMode is
    // not among them because it has a default yet refuses null, as the next case shows.
    const std::string all_null =
        R"(,"narration":null,"supplierGstin":null,"supplierState":null,"expenseLines":null,"tdsLedger":null,)"
        R"("tdsAmount":null,"settleWith":null,"settleBill":null,"voucherType":null,"jobNumber":null,)"
        R"("voucherNumber":null,"roundOffLedger":null,"roundOffAmount":null,"referenceDate":null,)"
        R"("customFields":null,"fieldProfile":null,"jobNumbers":null)";
    // The expected text also selects the comparison made in the loop below. entryMode may be a
    // name or a map of one name to null, and the name is case-sensitive. Keys are case-sensitive
    // as well: "Company" is passed over as unknown and company is then reported missing. An empty
    // expenseLines list stays [] and does not turn into null. When several keys are missing, the
    // first one declared is reported, so an input without createSupplier and expenseLedger names
    // createSupplier.
    const std::pair<std::string, std::string> cases[] = {
        {payable(), minimal_written},
        {payable(all_null), minimal_written},
        {payable(R"(,"entryMode":null)"), record_prefix + "invalid type: null, expected string or map"},
        {payable(R"(,"entryMode":"invoice")"), "invoice"},
        {payable(R"(,"entryMode":{"invoice":null})"), "invoice"},
        {payable(R"(,"entryMode":"Invoice")"),
         record_prefix + "unknown variant `Invoice`, expected `voucher` or `invoice`"},
        {payable(R"(,"entryMode":{"invoice":true})"), record_prefix + "invalid type: boolean `true`, expected unit"},
        {payable(R"(,"entryMode":{})"), record_prefix + "invalid value: map, expected map with a single key"},
        {payable(R"(,"expenseLedger":null)"), record_prefix + "invalid type: null, expected a string"},
        {payable(R"(,"gstLines":null)"), record_prefix + "invalid type: null, expected a sequence"},
        {payable(R"(,"expenseLines":[])"), R"("expenseLines":[])"},
        {payable(R"(,"taxableAmount":"1500")"), record_prefix + "invalid type: string \"1500\", expected f64"},
        {payable(R"(,"jobNumbers":"J1")"), record_prefix + "invalid type: string \"J1\", expected a sequence"},
        {payable(R"(,"jobNumbers":[1])"), record_prefix + "invalid type: integer `1`, expected a string"},
        {payable(R"(,"customFields":"x")"),
         record_prefix + "invalid type: string \"x\", expected struct PurchaseCustomFields"},
        // Values are read (in byte order of the keys) before missing keys are looked for.
        {payable(R"(,"supplierLedger":1,"createSupplier":"no")"),
         record_prefix + "invalid type: string \"no\", expected a boolean"},
        {R"({"input":{"date":"d","invoiceNumber":"i","supplierLedger":"s","createSupplier":true,"expenseLedger":"e","taxableAmount":1}})",
         record_prefix + "missing field `company`"},
        {R"({"input":{"company":"c","date":"d","invoiceNumber":"i","supplierLedger":"s","taxableAmount":1,"gstLines":[]}})",
         record_prefix + "missing field `createSupplier`"},
        {R"({"input":{"Company":"c","date":"d","invoiceNumber":"i","supplierLedger":"s","createSupplier":true,"expenseLedger":"e","taxableAmount":1,"gstLines":[]}})",
         record_prefix + "missing field `company`"},
        {R"({"input":"x"})", record_prefix + "invalid type: string \"x\", expected struct RecordPayableInput"},
    };
    for (const auto& [arguments, expected] : cases) {
        const auto answer = read<RecordPayableInput>(arguments);
        // Errors and complete records are compared whole. Anything else is a fragment to look for,
        // since the rest of the record is already covered by minimal_written.
        if (expected.starts_with("error: ") || expected.starts_with("{")) {
            EXPECT_EQ(answer, expected) << arguments;
        } else if (expected == "invoice") {
            // The key is part of the search because the bare word would also match
            // "invoiceNumber", which is in every written record.
            EXPECT_NE(answer.find(R"("entryMode":"invoice")"), std::string::npos) << arguments << answer;
        } else {
            EXPECT_NE(answer.find(expected), std::string::npos) << arguments << answer;
        }
    }
}

// An array of `count` elements: the first fifteen as the minimal object's values, the rest
// null.
std::string payable_array(std::size_t count) {
    // Index 11 is gstLines and needs a list, so it holds [] where the optional fields around it
    // hold null.
    const std::string values[] = {R"("Acme")", R"("20240401")", R"("INV-1")", "null", R"("Sharma")", "false",
                                  "null", "null", R"("Rent")", "1000", "null", "[]", "null", "null", "null"};
    std::string text = R"({"input":[)";
    for (std::size_t index = 0; index < count; ++index) {
        text += index == 0 ? "" : ",";
        // Index 19 is entryMode. It refuses null, so arrays long enough to reach it must carry a
        // real name there.
        text += index < std::size(values) ? values[index] : index == 19 ? R"("voucher")" : "null";
    }
    return text + "]}";
}

// Tries each length from empty to one past the 26 fields. From 15 elements on, the missing tail
// takes its defaults and the result equals the minimal object.
TEST(PayableRecords, RecordPayableInputArrays) {
    for (std::size_t count = 0; count <= 27; ++count) {
        const auto answer = read<RecordPayableInput>(payable_array(count));
        if (count >= 15 && count <= 26) {
            EXPECT_EQ(answer, minimal_written) << count;
        } else if (count == 27) {
            EXPECT_EQ(answer, record_prefix + "invalid length 27, expected fewer elements in array");
        } else {
            // The number reported is the index of the first element that may not be absent, which
            // is usually the array's length. With 10 elements, expenseLines at index 10 may be
            // absent, so reading goes on and stops at gstLines, index 11.
            const auto reported = count == 10 ? 11 : count;
            EXPECT_EQ(answer, record_prefix + "invalid length " + std::to_string(reported) +
                                  ", expected struct RecordPayableInput with 26 elements")
                << count;
        }
    }
}

TEST(PayableRecords, ExpenseGstAndJobLines) {
    const auto lines = [](const std::string& expense_lines) {
        return read<RecordPayableInput>(payable(R"(,"expenseLines":)" + expense_lines));
    };
    // Includes the key that follows expenseLines, so the match reaches the end of the list and an
    // extra line at the end could not slip through.
    const auto written = [](const std::string& expense_lines) {
        return R"("expenseLines":)" + expense_lines + R"(,"gstLines")";
    };
    // An expense line needs its ledger and amount, and parent and jobs may be left off the end of
    // an array: ["Freight",500] reads, ["Freight"] does not. Job amounts accept both forms as
    // well, even mixed in one list, but need both of their values. For jobs, null means none,
    // while an empty object is refused because a list is expected.
    const std::pair<std::string, std::string> cases[] = {
        {R"([{"ledger":"Freight","amount":500}])", written(R"([{"ledger":"Freight","amount":500.0,"parent":null,"jobs":null}])")},
        {R"([["Freight",500]])", written(R"([{"ledger":"Freight","amount":500.0,"parent":null,"jobs":null}])")},
        {R"([["Freight",500,"Indirect Expenses",[["J1",60],{"jobNumber":"J2","amount":40}]]])",
         written(R"([{"ledger":"Freight","amount":500.0,"parent":"Indirect Expenses","jobs":[{"jobNumber":"J1","amount":60.0},{"jobNumber":"J2","amount":40.0}]}])")},
        {R"([{"ledger":"Freight","amount":500,"jobs":null}])", written(R"([{"ledger":"Freight","amount":500.0,"parent":null,"jobs":null}])")},
        {R"([["Freight"]])", record_prefix + "invalid length 1, expected struct PayableExpenseLineInput with 4 elements"},
        {R"([["Freight",1,null,null,5]])", record_prefix + "invalid length 5, expected fewer elements in array"},
        {R"([{"ledger":"Freight"}])", record_prefix + "missing field `amount`"},
        {R"([{}])", record_prefix + "missing field `ledger`"},
        {R"([{"ledger":"Freight","amount":1,"jobs":{}}])", record_prefix + "invalid type: map, expected a sequence"},
        {R"([{"ledger":"Freight","amount":1,"jobs":[["J1"]]}])",
         record_prefix + "invalid length 1, expected struct PayableJobAmountInput with 2 elements"},
        {R"(["Freight"])", record_prefix + "invalid type: string \"Freight\", expected struct PayableExpenseLineInput"},
    };
    for (const auto& [expense_lines, expected] : cases) {
        const auto answer = lines(expense_lines);
        if (expected.starts_with("error: ")) {
            EXPECT_EQ(answer, expected) << expense_lines;
        } else {
            EXPECT_NE(answer.find(expected), std::string::npos) << expense_lines << "\n" << answer;
        }
    }
    // payable already holds an empty gstLines; the one added here comes later in the object and
    // replaces it.
    EXPECT_NE(read<RecordPayableInput>(payable(R"(,"gstLines":[["cgst","Input CGST",90],{"head":"sgst","ledger":"Input SGST","amount":90}])"))
                  .find(R"("gstLines":[{"head":"cgst","ledger":"Input CGST","amount":90.0},{"head":"sgst","ledger":"Input SGST","amount":90.0}])"),
              std::string::npos);
    // A GST line has no optional element, so all three must be there.
    EXPECT_EQ(read<RecordPayableInput>(payable(R"(,"gstLines":[["cgst","Input CGST"]])")),
              record_prefix + "invalid length 2, expected struct PayableGstLineInput with 3 elements");
}

TEST(PayableRecords, CustomFieldsAndTheirDefaults) {
    // Cuts the value of customFields out of the written record: 15 is the length of
    // "customFields": with its quotes and colon, and the value ends where the fieldProfile key
    // begins. An error is returned uncut, so the checks below can compare either outcome with one
    // call.
    const auto fields = [](const std::string& custom_fields) {
        const auto answer = read<RecordPayableInput>(payable(R"(,"customFields":)" + custom_fields));
        const auto start = answer.find(R"("customFields":)");
        if (answer.starts_with("error: ") || start == std::string::npos) {
            return answer;
        }
        const auto value = answer.substr(start + 15);
        return value.substr(0, value.find(R"(,"fieldProfile")"));
    };
    EXPECT_EQ(fields("{}"), default_fields);
    // Every field has a default, so even an array without elements is accepted and gives the same
    // record as an empty object.
    EXPECT_EQ(fields("[]"), default_fields);
    auto without_bill_job = default_fields;
    // Swaps the default billJobUdf object for null. The second literal serves just to give the
    // length to replace, so it must stay identical to the object in default_fields; otherwise the
    // cut would fall in the wrong place.
    without_bill_job.replace(without_bill_job.find(R"({"tag":"BILLCHAJOBNO")"),
                             std::string(R"({"tag":"BILLCHAJOBNO","desc":"BillCHAJobNo","index":274,"id":788529427})").size(),
                             "null");
    // For billJobUdf, null is not the same as a missing key: it clears the default. The three
    // fields checked next have defaults too but refuse null.
    EXPECT_EQ(fields(R"({"billJobUdf":null})"), without_bill_job);
    EXPECT_EQ(fields(R"({"lineGroupUdf":null})"), record_prefix + "invalid type: null, expected struct UdfField");
    EXPECT_EQ(fields(R"({"jobCostCategory":null})"), record_prefix + "invalid type: null, expected a string");
    EXPECT_EQ(fields(R"({"lineUdfs":null})"), record_prefix + "invalid type: null, expected a boolean");
    // A given field replaces the default whole.
    EXPECT_NE(fields(R"({"voucherJobUdf":["JOB","Job",7]})").find(R"("voucherJobUdf":{"tag":"JOB","desc":"Job","index":7,"id":null})"),
              std::string::npos);
    // The id at the end may be left out, but the index may not, and it is not filled in from the
    // default field.
    EXPECT_EQ(fields(R"({"voucherJobUdf":["JOB","Job"]})"),
              record_prefix + "invalid length 2, expected struct UdfField with 4 elements");
    // The index must fit 32 unsigned bits, so 2^32 is one too many, and a negative or fractional
    // number is refused as well.
    EXPECT_EQ(fields(R"({"voucherJobUdf":["JOB","Job",4294967296]})"),
              record_prefix + "invalid value: integer `4294967296`, expected u32");
    EXPECT_EQ(fields(R"({"voucherJobUdf":["JOB","Job",-1]})"), record_prefix + "invalid value: integer `-1`, expected u32");
    EXPECT_EQ(fields(R"({"voucherJobUdf":["JOB","Job",2.5]})"),
              record_prefix + "invalid type: floating point `2.5`, expected u32");
    // The id is the wider number: the message names u64 here where the index gave u32.
    EXPECT_EQ(fields(R"({"voucherJobUdf":["JOB","Job",1,-1]})"), record_prefix + "invalid value: integer `-1`, expected u64");
}

TEST(PayableRecords, UndoPayableInput) {
    // Passes the command explicitly so that refusals name tally_undo_payable; the input text is
    // placed in the payload as it stands, object or array.
    const auto undo = [](const std::string& input) { return read<UndoPayableInput>(R"({"input":)" + input + "}", "tally_undo_payable"); };
    // Written exactly as the encoder writes it, with the keys in order and 1180.0 with its decimal
    // part, so the same text serves as input and as expected output.
    const std::string full =
        R"({"company":"Acme","masterId":"42","date":"20240401","supplierLedger":"Sharma","billRef":"INV-1",)"
        R"("partyAmount":1180.0,"voucherType":"Purchase","disableBillwise":true,"settledBill":"ADV-1"})";
    // The record with voucherType and settledBill absent. The missing-key, null and array cases
    // all have to arrive at this one text.
    const std::string without_optionals =
        R"({"company":"Acme","masterId":"42","date":"20240401","supplierLedger":"Sharma","billRef":"INV-1",)"
        R"("partyAmount":1180.0,"voucherType":null,"disableBillwise":true,"settledBill":null})";
    EXPECT_EQ(undo(full), full);
    EXPECT_EQ(undo(R"({"company":"Acme","masterId":"42","date":"20240401","supplierLedger":"Sharma","billRef":"INV-1","partyAmount":1180,"disableBillwise":true})"),
              without_optionals);
    EXPECT_EQ(undo(R"({"company":"Acme","masterId":"42","date":"20240401","supplierLedger":"Sharma","billRef":"INV-1","partyAmount":1180,"disableBillwise":true,"voucherType":null,"settledBill":null})"),
              without_optionals);
    EXPECT_EQ(undo(R"({"company":"Acme","masterId":"42","date":"20240401","supplierLedger":"Sharma","billRef":null,"partyAmount":1180,"disableBillwise":true})"),
              undo_prefix + "invalid type: null, expected a string");
    EXPECT_EQ(undo(R"({"company":"Acme","masterId":"42","date":"20240401","supplierLedger":"Sharma","partyAmount":1180,"disableBillwise":true})"),
              undo_prefix + "missing field `billRef`");
    EXPECT_EQ(undo(R"({"company":"Acme","masterId":"42","date":"20240401","supplierLedger":"Sharma","billRef":"b","partyAmount":1180})"),
              undo_prefix + "missing field `disableBillwise`");
    EXPECT_EQ(undo(R"({"masterId":"42","date":"20240401","supplierLedger":"Sharma","billRef":"b","partyAmount":1180})"),
              undo_prefix + "missing field `company`");
    EXPECT_EQ(undo(R"({"company":"Acme","masterId":"42","date":"d","supplierLedger":"s","billRef":"b","partyAmount":"1180","disableBillwise":true})"),
              undo_prefix + "invalid type: string \"1180\", expected f64");
    // Numbers do not stand in for booleans: 0 is refused and not read as false.
    EXPECT_EQ(undo(R"({"company":"Acme","masterId":"42","date":"d","supplierLedger":"s","billRef":"b","partyAmount":1,"disableBillwise":0})"),
              undo_prefix + "invalid type: integer `0`, expected a boolean");
    // settledBill is the ninth and last element and may be left off, so eight elements read the
    // same as nine ending in null.
    EXPECT_EQ(undo(R"(["Acme","42","20240401","Sharma","INV-1",1180,null,true])"), without_optionals);
    EXPECT_EQ(undo(R"(["Acme","42","20240401","Sharma","INV-1",1180,null,true,null])"), without_optionals);
    EXPECT_EQ(undo(R"(["Acme","42","20240401","Sharma","INV-1"])"),
              undo_prefix + "invalid length 5, expected struct UndoPayableInput with 9 elements");
    // Both lengths report 7. With six elements, voucherType at index 6 may be absent, so reading
    // passes it and stops at disableBillwise, index 7, which is also where the seven-element array
    // ends.
    for (const auto* short_array : {R"(["Acme","42","20240401","Sharma","INV-1",1180])", R"(["Acme","42","20240401","Sharma","INV-1",1180,null])"}) {
        EXPECT_EQ(undo(short_array), undo_prefix + "invalid length 7, expected struct UndoPayableInput with 9 elements");
    }
    EXPECT_EQ(undo(R"(["Acme","42","20240401","Sharma","INV-1",1180,null,true,null,1])"),
              undo_prefix + "invalid length 10, expected fewer elements in array");
}

TEST(PayableRecords, ResultsWriteEveryKey) {
    // The values are matched to members by position, and several neighbours share a type, so two
    // swapped texts would still compile. The full reply below ties each value to its key. The four
    // empty optionals in a row are guid, settlement, settleError and settledBill.
    RecordPayableResult bare{"101", "Purchase", std::nullopt, "20240401", "Sharma", "INV-1", 1500.0, {}, false,
                             true, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1500.0, "Recorded."};
    EXPECT_EQ(encode_reply(bare),
              R"({"masterId":"101","voucherType":"Purchase","voucherNumber":null,"date":"20240401",)"
              R"("supplierLedger":"Sharma","billRef":"INV-1","partyAmount":1500.0,"createdLedgers":[],)"
              R"("billwiseEnabled":false,"verified":true,"guid":null,"settlement":null,"settleError":null,)"
              R"("settledBill":null,"billOutstanding":1500.0,"message":"Recorded."})");

    const VoucherSnapshot previous{"42", "7", std::nullopt, "20240301", "Payment", "P-9", std::nullopt,
                                   std::string("Sharma"), {}};
    // Starts from the bare result and changes three fields, so the checks that follow look just at
    // those keys.
    RecordPayableResult settled = bare;
    settled.created_ledgers = {"Freight"};
    settled.settlement = PaymentSettlement{"42", std::string("g-42"), "20240301", "Payment", std::nullopt,
                                           1180.0, std::string("Advances"), previous, "8"};
    settled.bill_outstanding = std::nullopt;
    const auto written = encode_reply(settled);
    // The snapshot's own text is taken from the encoder, so the settlement check is about where it
    // is nested and not about its layout. The same text is read back further down.
    const std::string snapshot_text = encode_reply(previous);
    EXPECT_NE(written.find(R"("createdLedgers":["Freight"])"), std::string::npos) << written;
    EXPECT_NE(written.find(R"("settlement":{"paymentMasterId":"42","paymentGuid":"g-42","paymentDate":"20240301",)"
                           R"("voucherType":"Payment","voucherNumber":null,"applied":1180.0,"movedFromLedger":"Advances",)"
                           R"("previous":)" + snapshot_text + R"(,"alterIdAfter":"8"})"),
              std::string::npos)
        << written;
    EXPECT_NE(written.find(R"("billOutstanding":null)"), std::string::npos);
    // The written snapshot reads back to an equal one.
    auto payload = parse_arguments(R"({"snapshot":)" + snapshot_text + "}");
    // Has to stop the test on failure, because the next line dereferences the payload.
    ASSERT_TRUE(payload.has_value());
    // Compares the records themselves and not their texts, so a field lost both in writing and in
    // reading would still show up as a difference.
    EXPECT_EQ(take_argument<VoucherSnapshot>(*payload, "tally_restore_voucher", "snapshot").value(), previous);

    // An outstanding amount of 0.0 is written as a number even when the bill was not found;
    // billFound is what tells the two situations apart. The payment's absent masterId is null.
    EXPECT_EQ(encode_reply(BillStatus{true, false, 0.0, {{"20240410", "Payment", std::nullopt, 200.0}}}),
              R"({"voucherExists":true,"billFound":false,"outstanding":0.0,"payments":[{"date":"20240410",)"
              R"("voucherType":"Payment","masterId":null,"amount":200.0}]})");
    EXPECT_EQ(encode_reply(std::vector<SupplierOpenBills>{}), "[]");
    // Records nest through lists: a supplier holds its bills, and each bill is written in full
    // with its own keys.
    EXPECT_EQ(encode_reply(std::vector<SupplierOpenBills>{{"Sharma", {{"INV-1", "20240401", 1180.0}}}}),
              R"([{"supplier":"Sharma","bills":[{"name":"INV-1","date":"20240401","outstanding":1180.0}]}])");
    // The infinite amount comes out as null, as the number writer does for values JSON cannot
    // express, so the reply still parses.
    EXPECT_EQ(encode_reply(std::vector<OnAccountVoucher>{
                  {"77", std::nullopt, "20240315", "Payment", std::nullopt, std::nullopt,
                   std::numeric_limits<double>::infinity()}}),
              R"([{"masterId":"77","guid":null,"date":"20240315","voucherType":"Payment","voucherNumber":null,)"
              R"("narration":null,"onAccount":null}])");
}

}  // namespace
}  // namespace zorvane::records
