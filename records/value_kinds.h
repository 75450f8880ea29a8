// The value kinds of command arguments and record keys. A kind knows which JSON values it
// takes, the reason it refuses the others with, and how its value is written back.
//
// Every kind is a struct with:
//   using Value = ...;                          the C++ type it reads into
//   static constexpr bool is_optional;          whether null and absence read as none
//   static ReadResult<Value> read(const json&); the value, or the reason it was refused
//   static void write(std::string&, const Value&);
//
// ValueKind<T> picks the kind of a C++ type: std::string, bool, the fixed-width integers,
// double, std::vector<T>, std::map<std::string, std::string>, std::optional<T>,
// nlohmann::json (any JSON value), enumerations with EnumSpellings, and records (see
// record_table.h). float and unsigned __int128 are written only. Kinds whose expectation
// differs from the C++ type's (UsizeKind) are named explicitly where they are used.
// Kinds hold no state; everything here is safe to call from any thread.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/json_writer.h"
#include "records/reader_messages.h"

namespace zorvane::records {

// A read value, or the reason (without the argument's key and command) it was refused.
template <typename T>
using ReadResult = std::expected<T, std::string>;

template <typename T>
struct ValueKind;

struct TextKind {
    using Value = std::string;
    static constexpr bool is_optional = false;
    [[nodiscard]] static ReadResult<Value> read(const nlohmann::json& json) {
        if (!json.is_string()) {
            return std::unexpected(wrong_kind_reason(json, "a string"));
        }
        return json.get_ref<const std::string&>();
    }
    static void write(std::string& out, std::string_view value) { append_json_string(out, value); }
};

struct BooleanKind {
    using Value = bool;
    static constexpr bool is_optional = false;
    [[nodiscard]] static ReadResult<Value> read(const nlohmann::json& json) {
        if (!json.is_boolean()) {
            return std::unexpected(wrong_kind_reason(json, "a boolean"));
        }
        return json.get<bool>();
    }
    static void write(std::string& out, bool value) { append_bool(out, value); }
};

// An integer of type Int in its range. A float is refused even when it is whole; a
// number outside the range (a negative one for an unsigned kind too) is an invalid value.
template <std::integral Int>
[[nodiscard]] ReadResult<Int> read_integer(const nlohmann::json& json,
                                           std::string_view expectation) {
    if (json.is_number_unsigned()) {
        const auto number = json.get<std::uint64_t>();
        if (!std::in_range<Int>(number)) {
            return std::unexpected(invalid_value_reason(describe_json(json), expectation));
        }
        return static_cast<Int>(number);
    }
    if (json.is_number_integer()) {
        const auto number = json.get<std::int64_t>();
        if (!std::in_range<Int>(number)) {
            return std::unexpected(invalid_value_reason(describe_json(json), expectation));
        }
        return static_cast<Int>(number);
    }
    return std::unexpected(wrong_kind_reason(json, expectation));
}

template <std::integral Int>
[[nodiscard]] constexpr std::string_view integer_expectation() {
    constexpr std::size_t bits = sizeof(Int) * 8;
    if constexpr (std::is_signed_v<Int>) {
        return bits == 8 ? "i8" : bits == 16 ? "i16" : bits == 32 ? "i32" : "i64";
    } else {
        return bits == 8 ? "u8" : bits == 16 ? "u16" : bits == 32 ? "u32" : "u64";
    }
}

template <std::integral Int>
void append_integer(std::string& out, Int value) {
    if constexpr (std::is_signed_v<Int>) {
        append_signed(out, value);
    } else {
        append_unsigned(out, value);
    }
}

template <std::integral Int>
struct IntegerKind {
    using Value = Int;
    static constexpr bool is_optional = false;
    [[nodiscard]] static ReadResult<Value> read(const nlohmann::json& json) {
        return read_integer<Int>(json, integer_expectation<Int>());
    }
    static void write(std::string& out, Int value) { append_integer(out, value); }
};

// A count or a limit: the range of u64, refused under the name "usize".
struct UsizeKind {
    using Value = std::size_t;
    static constexpr bool is_optional = false;
    [[nodiscard]] static ReadResult<Value> read(const nlohmann::json& json) {
        return read_integer<std::size_t>(json, "usize");
    }
    static void write(std::string& out, std::size_t value) { append_unsigned(out, value); }
};

// Any JSON number; an integer becomes the nearest double.
struct F64Kind {
    using Value = double;
    static constexpr bool is_optional = false;
    [[nodiscard]] static ReadResult<Value> read(const nlohmann::json& json) {
        if (!json.is_number()) {
            return std::unexpected(wrong_kind_reason(json, "f64"));
        }
        return json.get<double>();
    }
    static void write(std::string& out, double value) { append_f64(out, value); }
};

// Written only: money and quantities are doubles; a few written figures are 32-bit.
struct F32Kind {
    using Value = float;
    static constexpr bool is_optional = false;
    static void write(std::string& out, float value) { append_f32(out, value); }
};

struct U128Kind {
    using Value = unsigned __int128;
    static constexpr bool is_optional = false;
    static void write(std::string& out, unsigned __int128 value) { append_u128(out, value); }
};

// Any JSON value, null included, held unchanged.
struct AnyJsonKind {
    using Value = nlohmann::json;
    static constexpr bool is_optional = false;
    [[nodiscard]] static ReadResult<Value> read(const nlohmann::json& json) { return json; }
    static void write(std::string& out, const nlohmann::json& value) {
        append_json_value(out, value);
    }
};

// None for null (and for a missing key, decided by the caller); otherwise the inner kind.
template <typename Inner>
struct OptionalKind {
    using Value = std::optional<typename Inner::Value>;
    static constexpr bool is_optional = true;
    [[nodiscard]] static ReadResult<Value> read(const nlohmann::json& json) {
        if (json.is_null()) {
            return Value{};
        }
        auto inner = Inner::read(json);
        if (!inner) {
            return std::unexpected(std::move(inner.error()));
        }
        return Value{std::move(*inner)};
    }
    static void write(std::string& out, const Value& value) {
        if (value) {
            Inner::write(out, *value);
        } else {
            append_null(out);
        }
    }
};

// A JSON array read element by element; the first element that fails gives the reason.
template <typename Element>
struct ListKind {
    using Value = std::vector<typename Element::Value>;
    static constexpr bool is_optional = false;
    [[nodiscard]] static ReadResult<Value> read(const nlohmann::json& json) {
        if (!json.is_array()) {
            return std::unexpected(wrong_kind_reason(json, "a sequence"));
        }
        Value list;
        list.reserve(json.size());
        for (const auto& item : json) {
            auto element = Element::read(item);
            if (!element) {
                return std::unexpected(std::move(element.error()));
            }
            list.push_back(std::move(*element));
        }
        return list;
    }
    static void write(std::string& out, const Value& list) {
        out += '[';
        bool first = true;
        for (const auto& element : list) {
            if (!first) {
                out += ',';
            }
            first = false;
            Element::write(out, element);
        }
        out += ']';
    }
};

// An object of text to text.
struct TextMapKind {
    using Value = std::map<std::string, std::string>;
    static constexpr bool is_optional = false;
    [[nodiscard]] static ReadResult<Value> read(const nlohmann::json& json) {
        if (!json.is_object()) {
            return std::unexpected(wrong_kind_reason(json, "a map"));
        }
        Value map;
        for (auto item = json.begin(); item != json.end(); ++item) {
            if (!item.value().is_string()) {
                return std::unexpected(wrong_kind_reason(item.value(), "a string"));
            }
            map.emplace(item.key(), item.value().get_ref<const std::string&>());
        }
        return map;
    }
    static void write(std::string& out, const Value& map) {
        out += '{';
        bool first = true;
        for (const auto& [key, value] : map) {
            if (!first) {
                out += ',';
            }
            first = false;
            append_json_string(out, key);
            out += ':';
            append_json_string(out, value);
        }
        out += '}';
    }
};

// One spelling of an enumeration value.
template <typename Enum>
struct Spelling {
    Enum value;
    std::string_view text;
};

// Specialise for each enumeration, listing its spellings in declaration order:
//   template <> struct EnumSpellings<EntityType> {
//       static constexpr std::array values{Spelling{EntityType::ledger, "ledger"}, ...};
//   };
template <typename Enum>
struct EnumSpellings;

template <typename Enum>
concept SpelledEnumeration = std::is_enum_v<Enum> && requires {
    EnumSpellings<Enum>::values;
};

// A string equal to a spelling (case included), or an object whose one key is a spelling
// and whose value is null.
template <SpelledEnumeration Enum>
struct EnumerationKind {
    using Value = Enum;
    static constexpr bool is_optional = false;

    [[nodiscard]] static ReadResult<Value> read(const nlohmann::json& json) {
        if (json.is_string()) {
            return from_spelling(json.get_ref<const std::string&>());
        }
        if (json.is_object()) {
            if (json.size() != 1) {
                return std::unexpected(invalid_value_reason("map", "map with a single key"));
            }
            const auto only = json.begin();
            auto value = from_spelling(only.key());
            if (value && !only.value().is_null()) {
                return std::unexpected(wrong_kind_reason(only.value(), "unit"));
            }
            return value;
        }
        return std::unexpected(wrong_kind_reason(json, "string or map"));
    }

    static void write(std::string& out, Enum value) {
        for (const auto& spelling : EnumSpellings<Enum>::values) {
            if (spelling.value == value) {
                append_json_string(out, spelling.text);
                return;
            }
        }
        append_null(out);
    }

  private:
    [[nodiscard]] static ReadResult<Value> from_spelling(std::string_view text) {
        constexpr auto& values = EnumSpellings<Enum>::values;
        std::array<std::string_view, values.size()> texts{};
        for (std::size_t index = 0; index < values.size(); ++index) {
            if (values[index].text == text) {
                return values[index].value;
            }
            texts[index] = values[index].text;
        }
        return std::unexpected(unknown_variant_reason(text, texts));
    }
};

template <>
struct ValueKind<std::string> : TextKind {};
template <>
struct ValueKind<bool> : BooleanKind {};
template <std::integral Int>
requires(!std::same_as<Int, bool> && !std::same_as<Int, char> &&
         !std::same_as<Int, unsigned __int128> &&
         !std::same_as<Int, __int128>) struct ValueKind<Int> : IntegerKind<Int> {
};
template <>
struct ValueKind<double> : F64Kind {};
template <>
struct ValueKind<float> : F32Kind {};
template <>
struct ValueKind<unsigned __int128> : U128Kind {};
template <>
struct ValueKind<nlohmann::json> : AnyJsonKind {};
template <typename T>
struct ValueKind<std::optional<T>> : OptionalKind<ValueKind<T>> {};
template <typename T>
struct ValueKind<std::vector<T>> : ListKind<ValueKind<T>> {};
template <>
struct ValueKind<std::map<std::string, std::string>> : TextMapKind {};
template <SpelledEnumeration Enum>
struct ValueKind<Enum> : EnumerationKind<Enum> {};

}  // namespace zorvane::records
