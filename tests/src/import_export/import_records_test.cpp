// The JSON forms of the import records: what reads, the exact refusals, what is written.
#include <string>

#include <gtest/gtest.h>

#include "records/arguments.h"
#include "records/reply_encoders.h"
#include "src/import_export/import_records.h"

namespace zorvane::import_export {
namespace {

// The read record written back, or "refused: " and the argument message.
std::string read_params(const std::string& arguments) {
    auto parsed = records::parse_arguments(arguments);
    EXPECT_TRUE(parsed.has_value()) << arguments;
    auto params = records::take_argument<ImportDryRunParams>(records::ArgumentPayload{*parsed},
                                                             "import_dryrun", "params");
    if (!params) {
        return "refused: " + params.error();
    }
    std::string written = R"({"path":)";
    records::append_json_string(written, params->path);
    written += R"(,"fields":)";
    records::ValueKind<std::map<std::string, std::string>>::write(written, params->mapping.fields);
    written += R"(,"entityType":)";
    records::ValueKind<ImportEntityType>::write(written, params->entity_type);
    written += R"(,"voucherType":)";
    records::ValueKind<std::optional<std::string>>::write(written, params->voucher_type);
    return written + "}";
}

TEST(ImportDryRunParamsReading, FormsAndRefusals) {
    const std::string prefix = "refused: invalid args `params` for command `import_dryrun`: ";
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
    for (const auto& [arguments, expected] : cases) {
        EXPECT_EQ(read_params(arguments), expected) << arguments;
    }
}

TEST(ImportResultsWriting, KeysInOrderNothingLeftOut) {
    CsvPreview preview{"/tmp/a.csv", {"name", "parent"}, {{"Cash"}, {"Bank", "Assets", "x"}}, 2};
    EXPECT_EQ(records::encode_reply(preview),
              R"({"path":"/tmp/a.csv","headers":["name","parent"],)"
              R"("sampleRows":[["Cash"],["Bank","Assets","x"]],"totalRows":2})");
    ImportDryRunResult result;
    result.entity_type = ImportEntityType::voucher;
    result.total_rows = 3;
    result.will_create = 1;
    result.error_count = 30;
    result.errors = {{2, "missing required field: date"}};
    EXPECT_EQ(records::encode_reply(result),
              R"({"entityType":"voucher","totalRows":3,"willCreate":1,"willAlter":0,)"
              R"("warningCount":0,"errorCount":30,"warnings":[],)"
              R"("errors":[{"row":2,"message":"missing required field: date"}]})");
}

}  // namespace
}  // namespace zorvane::import_export
