// Reading command arguments: every refusal text, both record forms, every kind and
// presence, checked as one table of calls.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "records/arguments.h"
#include "records/record_table.h"
#include "records/reply_encoders.h"

namespace zorvane::records {

// The three enumerations have three, two and one values because the refusal of an unknown spelling
// is worded by their number: "expected one of `ledger`, `group`, `voucher`", "expected `debit` or
// `credit`" and "expected `one`".
enum class EntityType { ledger, group, voucher };
enum class Side { debit, credit };
enum class Only { one };

// A specialisation must stand in a namespace that encloses its template, so these come before the
// unnamed namespace opens. The expected refusals list the spellings in this order; reordering them
// here means changing those texts.
template <>
struct EnumSpellings<EntityType> {
    static constexpr std::array values{Spelling{EntityType::ledger, "ledger"},
                                       Spelling{EntityType::group, "group"},
                                       Spelling{EntityType::voucher, "voucher"}};
};
template <>
struct EnumSpellings<Side> {
    // Spellings are expected to match exactly, case included: `Debit` is refused as an unknown
    // variant.
    static constexpr std::array values{Spelling{Side::debit, "debit"},
                                       Spelling{Side::credit, "credit"}};
};
template <>
struct EnumSpellings<Only> {
    static constexpr std::array values{Spelling{Only::one, "one"}};
};

namespace {

// Three required texts, used to pin down which fault is reported when there are several. For
// `{"voucherType":5,"date":1}` the expected message names `1`, the date, although it is written
// second. For `{"voucherType":5}` the wrong value is reported and not the missing date.
struct DeleteVoucherInput {
    std::string date;
    std::string voucher_type;
    std::string voucher_number;

    // Built on the first call and shared afterwards. The order of the keys is part of what the
    // rows check: it gives the positions in the array form, the order of the written reply, and
    // which missing key is named first. With only `voucherNumber` given, that is `date`. The name
    // given to the table appears in messages such as "expected struct DeleteVoucherInput".
    static const auto& record_table() {
        static const auto table =
            records::table("DeleteVoucherInput", key("date", &DeleteVoucherInput::date),
                           key("voucherType", &DeleteVoucherInput::voucher_type),
                           key("voucherNumber", &DeleteVoucherInput::voucher_number));
        return table;
    }
};

// A single key, so that the length message has to use the singular: an empty array is refused with
// "with 1 element".
struct ImportMapping {
    std::string column;

    static const auto& record_table() {
        static const auto table =
            records::table("ImportMapping", key("column", &ImportMapping::column));
        return table;
    }
};

// One key of every presence: required, optional, defaulted, optional with a default,
// required and may be null.
struct Presences {
    std::string name;
    // Leaving this key out of an object gives null, but the array form has to hold an element for
    // it: `["n"]` is refused with "invalid length 1", while `["n",null,3,"l",{}]` is read.
    std::optional<std::string> note;
    // The 0 is only the member's starting value; an object without the key is expected to give the
    // table's default of 50. A null is refused here, because a default stands in for a missing key
    // and not for a null one.
    std::size_t limit = 0;
    // Both optional and defaulted, so missing and null differ: a missing key gives "plain", a
    // given null stays null.
    std::optional<std::string> label;
    // Takes whatever JSON is given, null included, yet the key itself must be there: without it
    // the refusal is "missing field `extra`".
    nlohmann::json extra;

    static const auto& record_table() {
        // UsizeKind is named for `limit` because std::size_t can be the same type as a fixed-width
        // integer, in which case the type alone could not make a refusal say "usize".
        static const auto table = records::table(
            "Presences", key("name", &Presences::name), key("note", &Presences::note),
            key<UsizeKind>("limit", &Presences::limit).defaults_to(50),
            key("label", &Presences::label).defaults_to("plain"), key("extra", &Presences::extra));
        return table;
    }
};

// Defaulted keys between given and missing elements of the array form.
struct DefaultInMiddle {
    std::string first;
    // For the array `["x"]` the expected message is "invalid length 2" although one element was
    // given: `first` takes it, this key falls back to 7 and still counts as a position, and `last`
    // is the one found missing.
    std::uint32_t middle = 0;
    std::string last;

    static const auto& record_table() {
        // In the object form the order of writing does not matter: `{"last":"z","first":"a"}` is
        // written back as first, middle, last, with 7 filled in.
        static const auto table =
            records::table("DefaultInMiddle", key("first", &DefaultInMiddle::first),
                           key("middle", &DefaultInMiddle::middle).defaults_to(7),
                           key("last", &DefaultInMiddle::last));
        return table;
    }
};

using Outcome = std::function<std::string(const ArgumentPayload&)>;

// The written value on success, the argument message on refusal.
template <typename T, typename Kind = ValueKind<T>>
Outcome read_as(std::string command, std::string key) {
    // Command and key are captured by value because the reader is kept in constants and table rows
    // long after read_as has returned. The "refused: " prefix lets one expected string stand for
    // either outcome.
    return [command, key](const ArgumentPayload& payload) {
        auto value = take_argument<T, Kind>(payload, command, key);
        return value ? encode_reply<T, Kind>(*value) : "refused: " + value.error();
    };
}

struct Case {
    // Also becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits and underscores only, as GoogleTest requires.
    std::string name;
    std::string arguments;  // JSON text
    Outcome read;
    // Either the value as written back in JSON, so a text keeps its quotes, or "refused: "
    // followed by the whole message.
    std::string expected;
};

// GoogleTest finds this overload through the namespace of Case and uses it to show a row; without
// it a failure would print the raw bytes of the struct.
void PrintTo(const Case& row, std::ostream* out) {
    *out << row.name;
}

// Holds no state; it only ties the rows of type Case to the test body below.
class ArgumentReading : public ::testing::TestWithParam<Case> {};

TEST_P(ArgumentReading, GivesTheValueOrTheExactMessage) {
    const auto& row = GetParam();
    auto arguments = parse_arguments(row.arguments);
    // Parsing must succeed even for rows that expect a refusal, since that refusal comes from
    // reading the argument. Stopping here also keeps the next line from dereferencing a failed
    // result.
    ASSERT_TRUE(arguments.has_value()) << arguments.error();
    EXPECT_EQ(row.read(ArgumentPayload{*arguments}), row.expected);
}

// Reads the record in both of its forms. In the array form the elements are read before the length
// is judged: `["1",2,"3","4"]` is refused for the integer 2, and only `["1","2","3","4"]` for its
// length of 4.
const auto delete_params = read_as<DeleteVoucherInput>("tally_delete_voucher", "params");
// Separates a wrong value from a wrong type. 4294967295 is the top and is read; 4294967296 and -1
// are integers out of range, "invalid value". 2.0 and 1e3 are floating point however whole they
// are, so they are an "invalid type", the latter shown as `1000.0`.
const auto u32_value = read_as<std::uint32_t>("cmd", "v");
// An enumeration may come as a text or as an object whose single key is the spelling and whose
// value is null: `{"ledger":null}` reads as "ledger". A value other than null is refused, and so
// is an object with no key or with two.
const auto entity = read_as<EntityType>("cmd", "v");

// "refused: " is put in front by read_as; the rest is the start that every message about this
// argument shares, so rows spell out only what differs.
const std::string delete_prefix =
    "refused: invalid args `params` for command `tally_delete_voucher`: ";
const std::string v_prefix = "refused: invalid args `v` for command `cmd`: ";

// The rows run from records through numbers, texts, optionals, enumerations, lists and maps to the
// presences. Two borders between number kinds are easy to miss: 9223372036854775808 is still an
// integer, merely out of range for i64, while 18446744073709551616 no longer fits 64 bits and is
// described as a float. The closing function names each test after its row.
INSTANTIATE_TEST_SUITE_P(
    Table, ArgumentReading,
    ::testing::Values(
        Case{"missing_record_argument", "{}", delete_params,
             delete_prefix + "command tally_delete_voucher missing required key params"},
        Case{"null_record_argument", R"({"params":null})", delete_params,
             delete_prefix + "invalid type: null, expected struct DeleteVoucherInput"},
        Case{"key_in_other_case_is_not_the_key",
             R"({"Params":{"date":"1","voucherType":"2","voucherNumber":"3"}})", delete_params,
             delete_prefix + "command tally_delete_voucher missing required key params"},
        Case{"arguments_not_an_object", R"(["params"])", delete_params,
             delete_prefix + "command tally_delete_voucher missing required key params"},
        Case{
            "extra_keys_of_any_kind_are_skipped",
            R"({"params":{"a":{"x":[1,{}]},"date":"20240131","voucherType":"Payment","voucherNumber":"7","zz":null}})",
            delete_params, R"({"date":"20240131","voucherType":"Payment","voucherNumber":"7"})"},
        Case{"wrong_value_before_missing_key", R"({"params":{"voucherType":5}})", delete_params,
             delete_prefix + "invalid type: integer `5`, expected a string"},
        Case{"first_fault_in_key_order", R"({"params":{"voucherType":5,"date":1}})", delete_params,
             delete_prefix + "invalid type: integer `1`, expected a string"},
        Case{"first_missing_key_in_declaration_order", R"({"params":{"voucherNumber":"3"}})",
             delete_params, delete_prefix + "missing field `date`"},
        Case{"last_missing_key", R"({"params":{"date":"1","voucherType":"2"}})", delete_params,
             delete_prefix + "missing field `voucherNumber`"},
        Case{"repeated_key_keeps_the_later_value",
             R"({"params":{"date":1,"voucherType":"P","voucherNumber":"7","date":"20240131"}})",
             delete_params, R"({"date":"20240131","voucherType":"P","voucherNumber":"7"})"},
        Case{"array_form", R"({"params":["20240131","Payment","7"]})", delete_params,
             R"({"date":"20240131","voucherType":"Payment","voucherNumber":"7"})"},
        Case{
            "array_form_too_short", R"({"params":["20240131","Payment"]})", delete_params,
            delete_prefix + "invalid length 2, expected struct DeleteVoucherInput with 3 elements"},
        Case{"array_form_too_long", R"({"params":["1","2","3","4"]})", delete_params,
             delete_prefix + "invalid length 4, expected fewer elements in array"},
        Case{"array_form_too_long_reads_elements_first", R"({"params":["1",2,"3","4"]})",
             delete_params, delete_prefix + "invalid type: integer `2`, expected a string"},
        Case{"array_form_of_one_key", R"({"v":[]})", read_as<ImportMapping>("cmd", "v"),
             v_prefix + "invalid length 0, expected struct ImportMapping with 1 element"},
        Case{"record_of_another_kind", R"({"params":"x"})", delete_params,
             delete_prefix + "invalid type: string \"x\", expected struct DeleteVoucherInput"},

        Case{"u32_above_range", R"({"v":4294967296})", u32_value,
             v_prefix + "invalid value: integer `4294967296`, expected u32"},
        Case{"u32_negative", R"({"v":-1})", u32_value,
             v_prefix + "invalid value: integer `-1`, expected u32"},
        Case{"u32_whole_float", R"({"v":2.0})", u32_value,
             v_prefix + "invalid type: floating point `2.0`, expected u32"},
        Case{"u32_exponent_is_a_float", R"({"v":1e3})", u32_value,
             v_prefix + "invalid type: floating point `1000.0`, expected u32"},
        Case{"u32_text", R"({"v":"12"})", u32_value,
             v_prefix + "invalid type: string \"12\", expected u32"},
        Case{"u32_top", R"({"v":4294967295})", u32_value, "4294967295"},
        Case{"u8_above_range", R"({"v":256})", read_as<std::uint8_t>("cmd", "v"),
             v_prefix + "invalid value: integer `256`, expected u8"},
        Case{"u16_top", R"({"v":65535})", read_as<std::uint16_t>("cmd", "v"), "65535"},
        Case{"i32_below_range", R"({"v":-2147483649})", read_as<std::int32_t>("cmd", "v"),
             v_prefix + "invalid value: integer `-2147483649`, expected i32"},
        Case{"i64_bottom", R"({"v":-9223372036854775808})", read_as<std::int64_t>("cmd", "v"),
             "-9223372036854775808"},
        Case{"i64_above_range", R"({"v":9223372036854775808})", read_as<std::int64_t>("cmd", "v"),
             v_prefix + "invalid value: integer `9223372036854775808`, expected i64"},
        Case{"u64_past_top_is_a_float", R"({"v":18446744073709551616})",
             read_as<std::uint64_t>("cmd", "v"),
             v_prefix + "invalid type: floating point `1.8446744073709552e+19`, expected u64"},
        Case{"usize_named_as_usize", R"({"v":-3})", read_as<std::size_t, UsizeKind>("cmd", "v"),
             v_prefix + "invalid value: integer `-3`, expected usize"},
        Case{"f64_from_integer", R"({"v":5})", read_as<double>("cmd", "v"), "5.0"},
        Case{"f64_from_negative_integer", R"({"v":-20})", read_as<double>("cmd", "v"), "-20.0"},
        Case{"f64_from_text", R"({"v":"1500"})", read_as<double>("cmd", "v"),
             v_prefix + "invalid type: string \"1500\", expected f64"},
        Case{"boolean_from_text", R"({"v":"true"})", read_as<bool>("cmd", "v"),
             v_prefix + "invalid type: string \"true\", expected a boolean"},
        Case{"text_from_boolean", R"({"v":false})", read_as<std::string>("cmd", "v"),
             v_prefix + "invalid type: boolean `false`, expected a string"},
        Case{"text_description_escapes", R"({"v":"a\"b\\c\nd\u0001\u007f é"})", u32_value,
             v_prefix + "invalid type: string \"a\\\"b\\\\c\\nd\\u{1}\\u{7f} é\", expected u32"},

        Case{"optional_absent", "{}", read_as<std::optional<std::string>>("cmd", "v"), "null"},
        Case{"optional_null", R"({"v":null})", read_as<std::optional<std::string>>("cmd", "v"),
             "null"},
        Case{"optional_wrong_kind", R"({"v":1})", read_as<std::optional<std::string>>("cmd", "v"),
             v_prefix + "invalid type: integer `1`, expected a string"},
        Case{"required_text_null", R"({"v":null})", read_as<std::string>("cmd", "v"),
             v_prefix + "invalid type: null, expected a string"},
        Case{"any_json_null_is_a_value", R"({"v":null})", read_as<nlohmann::json>("cmd", "v"),
             "null"},
        Case{"any_json_absent", "{}", read_as<nlohmann::json>("cmd", "v"),
             v_prefix + "command cmd missing required key v"},
        Case{"any_json_keys_in_byte_order", R"({"v":{"b":1,"B":2,"a":[1.5]}})",
             read_as<nlohmann::json>("cmd", "v"), R"({"B":2,"a":[1.5],"b":1})"},

        Case{"enumeration", R"({"v":"voucher"})", entity, "\"voucher\""},
        Case{"enumeration_other_case", R"({"v":"Ledger"})", entity,
             v_prefix + "unknown variant `Ledger`, expected one of `ledger`, `group`, `voucher`"},
        Case{"enumeration_two_spellings", R"({"v":"Debit"})", read_as<Side>("cmd", "v"),
             v_prefix + "unknown variant `Debit`, expected `debit` or `credit`"},
        Case{"enumeration_one_spelling", R"({"v":"two"})", read_as<Only>("cmd", "v"),
             v_prefix + "unknown variant `two`, expected `one`"},
        Case{"enumeration_as_map", R"({"v":{"ledger":null}})", entity, "\"ledger\""},
        Case{"enumeration_map_with_value", R"({"v":{"ledger":1}})", entity,
             v_prefix + "invalid type: integer `1`, expected unit"},
        Case{"enumeration_map_unknown_key", R"({"v":{"party":null}})", entity,
             v_prefix + "unknown variant `party`, expected one of `ledger`, `group`, `voucher`"},
        Case{"enumeration_empty_map", R"({"v":{}})", entity,
             v_prefix + "invalid value: map, expected map with a single key"},
        Case{"enumeration_map_of_two", R"({"v":{"group":null,"ledger":null}})", entity,
             v_prefix + "invalid value: map, expected map with a single key"},
        Case{"enumeration_from_number", R"({"v":3})", entity,
             v_prefix + "invalid type: integer `3`, expected string or map"},

        Case{"list_from_object", R"({"v":{}})", read_as<std::vector<std::string>>("cmd", "v"),
             v_prefix + "invalid type: map, expected a sequence"},
        Case{"list_element_fault", R"({"v":["a",1]})",
             read_as<std::vector<std::string>>("cmd", "v"),
             v_prefix + "invalid type: integer `1`, expected a string"},
        Case{"list_empty", R"({"v":[]})", read_as<std::vector<std::string>>("cmd", "v"), "[]"},
        Case{"list_of_records_element_of_other_kind", R"({"v":[["1","2","3"],5]})",
             read_as<std::vector<DeleteVoucherInput>>("cmd", "v"),
             v_prefix + "invalid type: integer `5`, expected struct DeleteVoucherInput"},
        Case{"map_from_array", R"({"v":[]})",
             read_as<std::map<std::string, std::string>>("cmd", "v"),
             v_prefix + "invalid type: sequence, expected a map"},
        Case{"map_value_not_text", R"({"v":{"a":"x","b":2}})",
             read_as<std::map<std::string, std::string>>("cmd", "v"),
             v_prefix + "invalid type: integer `2`, expected a string"},
        Case{"map", R"({"v":{"b":"2","a":"1"}})",
             read_as<std::map<std::string, std::string>>("cmd", "v"), R"({"a":"1","b":"2"})"},

        Case{"presences_object_defaults", R"({"v":{"name":"n","extra":null}})",
             read_as<Presences>("cmd", "v"),
             R"({"name":"n","note":null,"limit":50,"label":"plain","extra":null})"},
        Case{"presences_optional_default_given_null",
             R"({"v":{"name":"n","label":null,"extra":[1]}})", read_as<Presences>("cmd", "v"),
             R"({"name":"n","note":null,"limit":50,"label":null,"extra":[1]})"},
        Case{"presences_defaulted_null_refused", R"({"v":{"name":"n","limit":null,"extra":1}})",
             read_as<Presences>("cmd", "v"), v_prefix + "invalid type: null, expected usize"},
        Case{"presences_any_json_key_required", R"({"v":{"name":"n"}})",
             read_as<Presences>("cmd", "v"), v_prefix + "missing field `extra`"},
        Case{"presences_array_optional_element_must_be_present", R"({"v":["n"]})",
             read_as<Presences>("cmd", "v"),
             v_prefix + "invalid length 1, expected struct Presences with 5 elements"},
        Case{"presences_array_null_for_optional", R"({"v":["n",null,3,"l",{}]})",
             read_as<Presences>("cmd", "v"),
             R"({"name":"n","note":null,"limit":3,"label":"l","extra":{}})"},
        Case{"default_in_middle_counts_elements_past_it", R"({"v":["x"]})",
             read_as<DefaultInMiddle>("cmd", "v"),
             v_prefix + "invalid length 2, expected struct DefaultInMiddle with 3 elements"},
        Case{"default_in_middle_object", R"({"v":{"last":"z","first":"a"}})",
             read_as<DefaultInMiddle>("cmd", "v"), R"({"first":"a","middle":7,"last":"z"})"}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// Kept out of the table because its rows start from JSON text, and a bytes payload has none.
TEST(ArgumentReading, BytesPayloadIsRefusedForEveryKind) {
    const ArgumentPayload bytes = RawBytes{{1, 2, 3}};
    EXPECT_EQ(delete_params(bytes),
              delete_prefix +
                  "command tally_delete_voucher expected a value for key params but the IPC "
                  "call used a bytes payload");
    // An optional argument accepts a missing key and null, so this shows that a bytes payload is
    // not treated as an absent value.
    EXPECT_EQ(
        read_as<std::optional<std::string>>("cmd", "v")(bytes),
        v_prefix + "command cmd expected a value for key v but the IPC call used a bytes payload");
}

// Checks the limit on both sides, and that only real nesting counts. The long text holds an
// escaped quote between its square and curly brackets: a scan that took that quote for the end of
// the text would count the 1000 curly ones behind it.
TEST(ArgumentText, NestingIsLimitedTo128Levels) {
    // The object around the value is the first level, so depth 128 means 127 arrays inside it.
    // Depth must be at least 2: 1 leaves the key without a value, and 0 would wrap around in the
    // subtraction.
    const auto nested = [](std::size_t depth) {
        return "{\"v\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
    };
    EXPECT_TRUE(parse_arguments(nested(128)).has_value());
    const auto too_deep = parse_arguments(nested(129));
    ASSERT_FALSE(too_deep.has_value());
    EXPECT_EQ(too_deep.error(), "the arguments are nested deeper than 128 levels");
    // Brackets inside texts are not nesting.
    EXPECT_TRUE(parse_arguments("{\"v\":\"" + std::string(1000, '[') + "\\\"" +
                                std::string(1000, '{') + "\"}")
                    .has_value());
    // A million brackets are refused without being parsed.
    EXPECT_FALSE(parse_arguments(std::string(1'000'000, '[')).has_value());
}

TEST(ArgumentText, TextThatIsNotJsonIsRefused) {
    // In turn: no text at all, an object left open, a key without a value, a literal cut short,
    // and a string holding the byte 0xFF, which cannot occur in UTF-8. All five are expected to
    // give the same message, without a position or a cause.
    for (const std::string text : {"", "{", "{\"a\":}", "nul", "\"\xff\""}) {
        const auto parsed = parse_arguments(text);
        ASSERT_FALSE(parsed.has_value()) << text;
        EXPECT_EQ(parsed.error(), "the arguments are not valid JSON");
    }
}

}  // namespace
}  // namespace zorvane::records
