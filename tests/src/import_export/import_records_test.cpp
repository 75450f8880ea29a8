// The JSON forms of the import and export records: what reads, the exact refusals, what is
// written.
#include <string>

#include <gtest/gtest.h>

#include "records/arguments.h"
#include "records/reply_encoders.h"
#include "src/import_export/export_records.h"
#include "src/import_export/import_records.h"

namespace zorvane::import_export {
namespace {

// The read record written back, or "refused: " and the argument message.
std::string read_params(const std::string& arguments) {
    auto parsed = records::parse_arguments(arguments);
    EXPECT_TRUE(parsed.has_value()) << arguments;
    // The parsed arguments hold the record under the key "params". The command's name is passed
    // only to appear in a refusal, as the prefix in the test below shows.
    auto params = records::take_argument<ImportDryRunParams>(records::ArgumentPayload{*parsed},
                                                             "import_dryrun", "params");
    if (!params) {
        return "refused: " + params.error();
    }
    // The text is put together here field by field, in a fixed order, so what is compared is the
    // record as read and not the form it arrived in. The mapping is flattened: its fields stand
    // directly under "fields".
    std::string written = R"({"path":)";
    records::append_json_string(written, params->path);
    written += R"(,"fields":)";
    // A std::map writes its keys in sorted order, whatever their order in the argument.
    records::ValueKind<std::map<std::string, std::string>>::write(written, params->mapping.fields);
    written += R"(,"entityType":)";
    records::ValueKind<ImportEntityType>::write(written, params->entity_type);
    written += R"(,"voucherType":)";
    // An absent voucher type and an explicit null both come out as null.
    records::ValueKind<std::optional<std::string>>::write(written, params->voucher_type);
    return written + "}";
}

TEST(ImportDryRunParamsReading, FormsAndRefusals) {
    const std::string prefix = "refused: invalid args `params` for command `import_dryrun`: ";
    // A record may come as an object or as an array of its members in order, and so may the
    // mapping: [{"name":"N"}] is a mapping with its one member. An entity type may be a string or
    // an object with a single key and a null value. An unknown key such as "extra" is passed over.
    // An object may leave out voucherType, but an array must hold all four members, with null in
    // the place of an absent one.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"params":{"path":"a.csv","mapping":{"fields":{"name":"Ledger"}},"entityType":"ledger"}})",
         R"({"path":"a.csv","fields":{"name":"Ledger"},"entityType":"ledger","voucherType":null})"},
        {R"({"params":{"path":"a.csv","mapping":{"fields":{}},"entityType":{"voucher":null},"voucherType":"Payment","extra":[1,{"x":null}]}})",
         R"({"path":"a.csv","fields":{},"entityType":"voucher","voucherType":"Payment"})"},
        {R"({"params":["a.csv",[{"name":"N"}],"group",null]})",
         R"({"path":"a.csv","fields":{"name":"N"},"entityType":"group","voucherType":null})"},
        {R"({"params":["a.csv",{"fields":{}},"group"]})",
         prefix + "invalid length 3, expected struct ImportDryRunParams with 4 elements"},
        {R"({"params":["a.csv",{"fields":{}},"group",null,1]})",
         prefix + "invalid length 5, expected fewer elements in array"},
        {R"({"params":["a.csv",[],"group",null]})",
         prefix + "invalid length 0, expected struct ImportMapping with 1 element"},
        {R"({"params":{"path":"a.csv","mapping":{"fields":{"name":null}},"entityType":"ledger"}})",
         prefix + "invalid type: null, expected a string"},
        {R"({"params":{"path":"a.csv","mapping":{"fields":["name"]},"entityType":"ledger"}})",
         prefix + "invalid type: sequence, expected a map"},
        {R"({"params":{"path":"a.csv","mapping":{"other":{}},"entityType":"ledger"}})",
         prefix + "missing field `fields`"},
        {R"({"params":{"path":"a.csv","mapping":"x","entityType":"ledger"}})",
         prefix + "invalid type: string \"x\", expected struct ImportMapping"},
        {R"({"params":{"path":"a.csv","mapping":{"fields":{}},"entityType":"Voucher"}})",
         prefix + "unknown variant `Voucher`, expected one of `ledger`, `group`, `voucher`"},
        {R"({"params":{"path":"a.csv","mapping":{"fields":{}},"entityType":{"voucher":1}}})",
         prefix + "invalid type: integer `1`, expected unit"},
        {R"({"params":{"path":"a.csv","mapping":{"fields":{}},"entityType":{"voucher":null,"group":null}}})",
         prefix + "invalid value: map, expected map with a single key"},
        {R"({"params":{"path":"a.csv","mapping":{"fields":{}},"entityType":2}})",
         prefix + "invalid type: integer `2`, expected string or map"},
        {R"({"params":{"mapping":{"fields":{}}}})", prefix + "missing field `path`"},
        {R"({"params":"a.csv"})",
         prefix + "invalid type: string \"a.csv\", expected struct ImportDryRunParams"},
    };
    // The arguments are shown on a failure because many cases share the same beginning of the
    // expected text.
    for (const auto& [arguments, expected] : cases) {
        EXPECT_EQ(read_params(arguments), expected) << arguments;
    }
}

TEST(ImportResultsWriting, KeysInOrderNothingLeftOut) {
    // The two sample rows have one and three cells under two headers. They must be written as they
    // are, neither filled up nor cut to the headers.
    CsvPreview preview{"/tmp/a.csv", {"name", "parent"}, {{"Cash"}, {"Bank", "Assets", "x"}}, 2};
    EXPECT_EQ(records::encode_reply(preview),
              R"({"path":"/tmp/a.csv","headers":["name","parent"],)"
              R"("sampleRows":[["Cash"],["Bank","Assets","x"]],"totalRows":2})");
    // The members not set here have to appear as well: willAlter and warningCount as 0, and
    // warnings as an empty list.
    ImportDryRunResult result;
    result.entity_type = ImportEntityType::voucher;
    result.total_rows = 3;
    result.will_create = 1;
    // The count is 30 while the list holds one error, so the count must be written from its own
    // member and not from the length of the list.
    result.error_count = 30;
    result.errors = {{2, "missing required field: date"}};
    EXPECT_EQ(records::encode_reply(result),
              R"({"entityType":"voucher","totalRows":3,"willCreate":1,"willAlter":0,)"
              R"("warningCount":0,"errorCount":30,"warnings":[],)"
              R"("errors":[{"row":2,"message":"missing required field: date"}]})");
}

// The argument read as `Record` and shown by `show`, or "refused: " and the argument message.
template <typename Record, typename Show>
std::string read_record(const std::string& arguments, std::string_view command, Show show) {
    auto parsed = records::parse_arguments(arguments);
    EXPECT_TRUE(parsed.has_value()) << arguments;
    // The caller names the record type, as it cannot be worked out from the arguments; the type of
    // the show function is deduced.
    auto params = records::take_argument<Record>(records::ArgumentPayload{*parsed}, command, "params");
    if (!params) {
        return "refused: " + params.error();
    }
    // The show function runs only on a record that was read. A refusal has already returned above.
    return show(*params);
}

template <typename Value>
std::string json_of(const Value& value) {
    std::string written;
    // The writer appends to the string it is given, so it starts empty here. An optional without a
    // value gives null, and strings come with their quotes.
    records::ValueKind<Value>::write(written, value);
    return written;
}

TEST(ImportExecuteParamsReading, ConfirmIsRequiredAndMissingKeysAreNamedInOrder) {
    // The path is shown bare and the other members as JSON, so an absent voucher type reads null
    // and one that is given reads "Payment" in quotes.
    const auto show = [](const ImportExecuteParams& params) {
        return params.path + " " + json_of(params.mapping.fields) + " " +
               json_of(params.entity_type) + " " + json_of(params.voucher_type) + " " +
               json_of(params.confirm);
    };
    const std::string prefix = "refused: invalid args `params` for command `import_execute`: ";
    // The confirm flag has no default: leaving it out, setting it to null or sending an array of
    // four is refused, while false reads like any other value. When several keys are missing, the
    // first in the order path, mapping, entityType, confirm is named. With only confirm and
    // entityType present, that is path.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"params":{"path":"a.csv","mapping":{"fields":{"name":"N"}},"entityType":"group","confirm":true}})",
         R"(a.csv {"name":"N"} "group" null true)"},
        {R"({"params":["a.csv",{"fields":{}},"voucher","Payment",false]})",
         R"(a.csv {} "voucher" "Payment" false)"},
        {R"({"params":["a.csv",{"fields":{}},"voucher",null]})",
         prefix + "invalid length 4, expected struct ImportExecuteParams with 5 elements"},
        {R"({"params":{"path":"a.csv","mapping":{"fields":{}},"entityType":"group","confirm":null}})",
         prefix + "invalid type: null, expected a boolean"},
        {R"({"params":{"path":"a.csv","mapping":{"fields":{}},"entityType":"group"}})",
         prefix + "missing field `confirm`"},
        {R"({"params":{"confirm":true,"entityType":"group"}})", prefix + "missing field `path`"},
        {R"({"params":{"path":"a.csv","confirm":true}})", prefix + "missing field `mapping`"},
        {R"({"params":{"path":"a.csv","mapping":{"fields":{}},"confirm":true}})",
         prefix + "missing field `entityType`"},
    };
    for (const auto& [arguments, expected] : cases) {
        EXPECT_EQ(read_record<ImportExecuteParams>(arguments, "import_execute", show), expected)
            << arguments;
    }
}

TEST(ExportParamsReading, FormsAndRefusals) {
    // Company and columns go through JSON so that null can be told from an empty value. The
    // destination is required and is shown bare.
    const auto show_ledgers = [](const ExportLedgersParams& params) {
        return json_of(params.company) + " " + json_of(params.columns) + " " + params.dest_path;
    };
    // The destination is the only key an object needs; the other two read as null.
    EXPECT_EQ(read_record<ExportLedgersParams>(R"({"params":{"destPath":"out.csv"}})",
                                               "tally_export_ledgers", show_ledgers),
              "null null out.csv");
    // An empty list of columns stays an empty list and does not turn into null, so code that uses
    // the record can tell the two apart.
    EXPECT_EQ(read_record<ExportLedgersParams>(R"({"params":["Acme",[],"out.csv"]})",
                                               "tally_export_ledgers", show_ledgers),
              R"("Acme" [] out.csv)");
    EXPECT_EQ(read_record<ExportLedgersParams>(R"({"params":{"columns":["name"]}})",
                                               "tally_export_ledgers", show_ledgers),
              "refused: invalid args `params` for command `tally_export_ledgers`: missing field "
              "`destPath`");

    // The members are shown in the order of the array form, which makes a swapped pair visible in
    // the expected text.
    const auto show_vouchers = [](const ExportVouchersParams& params) {
        return params.from + " " + params.to + " " + json_of(params.company) + " " +
               json_of(params.voucher_types) + " " + json_of(params.columns) + " " +
               params.dest_path + " " + json_of(params.per_item);
    };
    const std::string prefix = "refused: invalid args `params` for command `tally_export_vouchers`: ";
    // Six members are too few for an array, even though perItem, the seventh, may be null. The
    // object form may leave out company and columns, and its keys may come in another order.
    // Reading does not check the dates: "1" and "2" are accepted as they are.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"params":["20240401","20240630",null,null,null,"out.csv",true]})",
         R"(20240401 20240630 null null null out.csv true)"},
        {R"({"params":["20240401","20240630",null,null,null,"out.csv"]})",
         prefix + "invalid length 6, expected struct ExportVouchersParams with 7 elements"},
        {R"({"params":["20240401","20240630",null,null,null,"out.csv",true,1]})",
         prefix + "invalid length 8, expected fewer elements in array"},
        {R"({"params":{"from":"1","to":"2","destPath":"d","perItem":null,"voucherTypes":["Sales"]}})",
         R"(1 2 null ["Sales"] null d null)"},
        {R"({"params":{"from":"1","destPath":"d"}})", prefix + "missing field `to`"},
        {R"({"params":"x"})", prefix + "invalid type: string \"x\", expected struct ExportVouchersParams"},
    };
    // The table holds both the texts that read and the refusals, since the helper returns a string
    // in either case.
    for (const auto& [arguments, expected] : cases) {
        EXPECT_EQ(read_record<ExportVouchersParams>(arguments, "tally_export_vouchers", show_vouchers),
                  expected)
            << arguments;
    }
}

TEST(ImportAndExportResultsWriting, KeysInOrderNothingLeftOut) {
    ImportExecuteResult imported;
    imported.entity_type = ImportEntityType::ledger;
    // The altered count is left at its default and must still be written, as 0.
    imported.created = 1;
    imported.errors = 2;
    imported.line_errors = {{3, "missing name"}};
    EXPECT_EQ(records::encode_reply(imported),
              R"({"entityType":"ledger","created":1,"altered":0,"errors":2,)"
              R"("lineErrors":[{"row":3,"message":"missing name"}]})");
    // The space at the end of the path must survive the writing. The row count is 7 with one
    // preview row, so the two are independent, and the empty cell stays in its row.
    const CsvExportResult exported{"out.csv ", 7, {"name", "parent"}, 40, {{"Cash", ""}}};
    EXPECT_EQ(records::encode_reply(exported),
              R"({"path":"out.csv ","rowCount":7,"columns":["name","parent"],"byteSize":40,)"
              R"("preview":[["Cash",""]]})");
    // A result with nothing set still writes all its keys, with an empty string, zeros and empty
    // lists and no null.
    EXPECT_EQ(records::encode_reply(CsvExportResult{}),
              R"({"path":"","rowCount":0,"columns":[],"byteSize":0,"preview":[]})");
}

}  // namespace
}  // namespace zorvane::import_export
