// The JSON writer of command replies, event payloads and reader messages. It writes
// compact UTF-8 straight into a caller's text, so a reply is built in one pass with no
// intermediate tree. Numbers have one fixed notation (see append_f64) that the user
// interface and stored request-log entries rely on, which is why nlohmann's dump is not
// used. Writing never fails: invalid UTF-8 is replaced, non-finite numbers become null.
// All functions are pure and safe to call from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zorvane::records {

// Anything nested deeper than this in free-form JSON is refused when the arguments are
// parsed; the writer stops descending at the same depth and writes null there.
inline constexpr std::size_t max_json_depth = 128;

// A JSON string: quotation mark and backslash escaped, \b \t \n \f \r by letter, other
// characters below U+0020 as \u00xx, everything else (solidus, U+007F, non-ASCII) as is.
void append_json_string(std::string& out, std::string_view text);

void append_bool(std::string& out, bool value);
void append_null(std::string& out);
void append_signed(std::string& out, std::int64_t value);
void append_unsigned(std::string& out, std::uint64_t value);
void append_u128(std::string& out, unsigned __int128 value);

// The shortest digits that read back to the same double; plain notation with at least one
// digit after the point when the decimal exponent lies in [-5, 15] ("1.0", "0.00001",
// "1000000000000000.0"), otherwise "1e+16", "1.5e-7". Zero is "0.0", negative zero "-0.0".
void append_f64(std::string& out, double value);

// The same notation over the shortest digits of a 32-bit float, plain for exponents in [-6, 12].
void append_f32(std::string& out, float value);

// Any JSON value as held: object keys in the order nlohmann keeps them (ascending bytes),
// numbers in the forms above.
void append_json_value(std::string& out, const nlohmann::json& value);

}  // namespace zorvane::records
