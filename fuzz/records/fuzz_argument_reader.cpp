// Argument text from outside: parsed, read as every kind, written back. The reader must
// refuse or read without crashing, and what it reads must write as JSON that reads back
// to the same text; a refusal must survive the trip as a JSON string.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/arguments.h"
#include "records/record_table.h"
#include "records/reply_encoders.h"

namespace zorvane::records {

enum class FuzzEntity { ledger, group, voucher };

template <>
struct EnumSpellings<FuzzEntity> {
    static constexpr std::array values{Spelling{FuzzEntity::ledger, "ledger"},
                                       Spelling{FuzzEntity::group, "group"},
                                       Spelling{FuzzEntity::voucher, "voucher"}};
};

namespace {

struct FuzzLine {
    std::string name;
    double amount = 0;
    std::optional<std::uint32_t> count;

    static const auto& record_table() {
        static const auto table =
            records::table("FuzzLine", key("name", &FuzzLine::name),
                           key("amount", &FuzzLine::amount), key("count", &FuzzLine::count));
        return table;
    }
};

// Every kind and presence in one record.
struct FuzzRecord {
    std::string text;
    bool flag = false;
    std::int64_t signed_number = 0;
    std::size_t limit = 0;
    std::optional<FuzzEntity> entity;
    std::vector<FuzzLine> lines;
    std::map<std::string, std::string> fields;
    nlohmann::json extra;
    std::optional<std::string> note;

    static const auto& record_table() {
        static const auto table = records::table(
            "FuzzRecord", key("text", &FuzzRecord::text), key("flag", &FuzzRecord::flag),
            key("signedNumber", &FuzzRecord::signed_number), key("entity", &FuzzRecord::entity),
            key("lines", &FuzzRecord::lines), key("fields", &FuzzRecord::fields),
            key("extra", &FuzzRecord::extra),
            key<UsizeKind>("limit", &FuzzRecord::limit).defaults_to(10),
            key("note", &FuzzRecord::note).defaults_to("none").left_out_when_none());
        return table;
    }
};

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// A written value is JSON, and reading it back and writing it again gives the same text.
template <typename T>
void read_and_round_trip(const ArgumentPayload& payload, std::string_view key) {
    auto value = take_argument<T>(payload, "fuzz_command", key);
    if (!value) {
        const auto reply = encode_failure_response(value.error());
        const auto parsed = nlohmann::json::parse(reply, nullptr, false);
        check(parsed.is_string());
        return;
    }
    const auto written = encode_reply(*value);
    auto reparsed = parse_arguments(written);
    check(reparsed.has_value());
    auto again = ValueKind<T>::read(*reparsed);
    check(again.has_value());
    check(encode_reply(*again) == written);
}

}  // namespace
}  // namespace zorvane::records

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zorvane::records;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // The writer on raw bytes: always a JSON string, whatever the bytes.
    std::string written;
    append_json_string(written, text);
    check(nlohmann::json::parse(written, nullptr, false).is_string());
    if (size >= sizeof(double)) {
        double number = 0;
        std::memcpy(&number, data, sizeof number);
        std::string number_text;
        append_f64(number_text, number);
        const auto parsed = nlohmann::json::parse(number_text, nullptr, false);
        check(std::isfinite(number) ? parsed.is_number() && parsed.get<double>() == number
                                    : parsed.is_null());
    }

    auto arguments = parse_arguments(text);
    if (!arguments) {
        return 0;
    }
    const ArgumentPayload payload{std::move(*arguments)};
    read_and_round_trip<FuzzRecord>(payload, "record");
    read_and_round_trip<std::vector<FuzzRecord>>(payload, "records");
    read_and_round_trip<std::optional<FuzzLine>>(payload, "line");
    read_and_round_trip<std::uint32_t>(payload, "count");
    read_and_round_trip<double>(payload, "amount");
    read_and_round_trip<FuzzEntity>(payload, "entity");
    read_and_round_trip<std::map<std::string, std::string>>(payload, "fields");
    read_and_round_trip<nlohmann::json>(payload, "any");
    read_and_round_trip<std::optional<std::string>>(payload, "text");
    return 0;
}
