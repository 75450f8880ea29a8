// Records declared as tables. A record is a plain struct with a static `record_table()`
// that lists its keys in declaration order; reading (both JSON forms) and writing follow
// from the table, so a new record is its struct, its table and its tests:
//
//   struct DeleteVoucherInput {
//       std::string date;
//       std::string voucher_type;
//       std::optional<std::string> note;
//       std::size_t limit = 0;
//
//       static const auto& record_table() {
//           static const auto table = records::table("DeleteVoucherInput",
//               records::key("date", &DeleteVoucherInput::date),
//               records::key("voucherType", &DeleteVoucherInput::voucher_type),
//               records::key("note", &DeleteVoucherInput::note).left_out_when_none(),
//               records::key<records::UsizeKind>("limit",
//               &DeleteVoucherInput::limit).defaults_to(50));
//           return table;
//       }
//   };
//
// Presence follows from the member and the declaration: a std::optional member is
// optional (absent or null reads as none, written as null); `defaults_to` makes a key
// defaulted; every other key is required (an nlohmann::json member is required and may be
// null). `left_out_when_none` drops an optional key from written objects when it is none.
//
// Tables are built once, on first use, and then only read, so any thread may read and
// write records at the same time.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "records/value_kinds.h"

namespace zorvane::records {

template <typename Record, typename Member, typename Kind>
struct Field {
    using RecordType = Record;
    using MemberType = Member;
    using KindType = Kind;
    static_assert(std::is_same_v<typename Kind::Value, Member>,
                  "the kind must read into the member's type");

    std::string_view key;
    Member Record::*member;
    std::optional<Member> default_value;
    bool omitted_when_none = false;

    // A missing key (object form) or a left-off trailing element (array form) reads as `value`.
    [[nodiscard]] Field defaults_to(Member value) const {
        Field copy = *this;
        copy.default_value = std::move(value);
        return copy;
    }

    // Writes neither the key nor its value when the value is none.
    [[nodiscard]] Field left_out_when_none() const {
        static_assert(Kind::is_optional, "only an optional key can be left out");
        Field copy = *this;
        copy.omitted_when_none = true;
        return copy;
    }
};

// A key of a record; Kind defaults to the member type's kind.
template <typename Kind = void, typename Record, typename Member>
[[nodiscard]] auto key(std::string_view name, Member Record::*member) {
    using ChosenKind = std::conditional_t<std::is_void_v<Kind>, ValueKind<Member>, Kind>;
    return Field<Record, Member, ChosenKind>{name, member, std::nullopt, false};
}

template <typename Record, typename... Fields>
struct RecordTable {
    std::string_view name;
    std::tuple<Fields...> fields;
    static constexpr std::size_t key_count = sizeof...(Fields);
};

template <typename First, typename... Rest>
[[nodiscard]] auto table(std::string_view name, First first, Rest... rest) {
    return RecordTable<typename First::RecordType, First, Rest...>{
        name, {std::move(first), std::move(rest)...}};
}

template <typename T>
concept DeclaredRecord = requires {
    T::record_table();
};

namespace detail {

// Calls visit(index, field) for each field in declaration order until one returns false.
template <typename Table, typename Visit>
bool visit_fields(const Table& table, Visit&& visit) {
    return [&]<std::size_t... Index>(std::index_sequence<Index...>) {
        return (visit(Index, std::get<Index>(table.fields)) && ...);
    }
    (std::make_index_sequence<Table::key_count>{});
}

template <typename Field, typename Record>
[[nodiscard]] std::optional<std::string> read_field(const Field& field, const nlohmann::json& json,
                                                    Record& record) {
    auto value = Field::KindType::read(json);
    if (!value) {
        return std::move(value.error());
    }
    record.*field.member = std::move(*value);
    return std::nullopt;
}

// Gives the keys not seen their default or none, in declaration order; answers the first
// required key that is missing, if any.
template <typename Table, typename Record, std::size_t Count>
[[nodiscard]] std::optional<std::string_view> settle_absent_fields(
    const Table& table, const std::array<bool, Count>& seen, Record& record) {
    std::optional<std::string_view> missing;
    visit_fields(table, [&](std::size_t index, const auto& field) {
        using FieldType = std::remove_cvref_t<decltype(field)>;
        if (seen[index]) {
            return true;
        }
        if (field.default_value) {
            record.*field.member = *field.default_value;
        } else if constexpr (FieldType::KindType::is_optional) {
            record.*field.member = typename FieldType::MemberType{};
        } else {
            missing = field.key;
            return false;
        }
        return true;
    });
    return missing;
}

}  // namespace detail

// The object form: keys visited in the order the JSON object keeps them (ascending bytes),
// unknown keys skipped, then the absent keys settled in declaration order.
template <DeclaredRecord Record>
[[nodiscard]] ReadResult<Record> read_record_object(const nlohmann::json& json) {
    const auto& table = Record::record_table();
    Record record{};
    std::array<bool, std::remove_cvref_t<decltype(table)>::key_count> seen{};
    std::optional<std::string> failure;
    for (auto item = json.begin(); item != json.end() && !failure; ++item) {
        const std::string& name = item.key();
        detail::visit_fields(table, [&](std::size_t index, const auto& field) {
            if (field.key != name) {
                return true;
            }
            seen[index] = true;
            failure = detail::read_field(field, item.value(), record);
            return false;
        });
    }
    if (failure) {
        return std::unexpected(std::move(*failure));
    }
    if (const auto missing = detail::settle_absent_fields(table, seen, record)) {
        return std::unexpected(missing_field_reason(*missing));
    }
    return record;
}

// The array form: the values of the keys in declaration order; trailing defaulted keys
// may be left off.
template <DeclaredRecord Record>
[[nodiscard]] ReadResult<Record> read_record_array(const nlohmann::json& json) {
    const auto& table = Record::record_table();
    constexpr std::size_t key_count = std::remove_cvref_t<decltype(table)>::key_count;
    Record record{};
    std::optional<std::string> failure;
    detail::visit_fields(table, [&](std::size_t index, const auto& field) {
        if (index < json.size()) {
            failure = detail::read_field(field, json[index], record);
        } else if (field.default_value) {
            record.*field.member = *field.default_value;
        } else {
            failure =
                invalid_length_reason(index, struct_length_expectation(table.name, key_count));
        }
        return !failure;
    });
    if (failure) {
        return std::unexpected(std::move(*failure));
    }
    if (json.size() > key_count) {
        return std::unexpected(invalid_length_reason(json.size(), "fewer elements in array"));
    }
    return record;
}

template <DeclaredRecord Record>
[[nodiscard]] ReadResult<Record> read_record(const nlohmann::json& json) {
    if (json.is_object()) {
        return read_record_object<Record>(json);
    }
    if (json.is_array()) {
        return read_record_array<Record>(json);
    }
    return std::unexpected(
        wrong_kind_reason(json, struct_expectation(Record::record_table().name)));
}

// The record's JSON object: keys in declaration order, none as null unless left out.
template <DeclaredRecord Record>
void write_record(std::string& out, const Record& record) {
    out += '{';
    bool first = true;
    detail::visit_fields(Record::record_table(), [&](std::size_t, const auto& field) {
        using FieldType = std::remove_cvref_t<decltype(field)>;
        const auto& value = record.*field.member;
        if constexpr (FieldType::KindType::is_optional) {
            if (field.omitted_when_none && !value) {
                return true;
            }
        }
        if (!first) {
            out += ',';
        }
        first = false;
        append_json_string(out, field.key);
        out += ':';
        FieldType::KindType::write(out, value);
        return true;
    });
    out += '}';
}

template <DeclaredRecord Record>
struct RecordKind {
    using Value = Record;
    static constexpr bool is_optional = false;
    [[nodiscard]] static ReadResult<Value> read(const nlohmann::json& json) {
        return read_record<Record>(json);
    }
    static void write(std::string& out, const Record& record) { write_record(out, record); }
};

template <DeclaredRecord Record>
struct ValueKind<Record> : RecordKind<Record> {};

}  // namespace zorvane::records
