// The writer of every request the TallyPrime client sends: XML elements appended one after
// another to an in-memory buffer, with no declaration, no indentation and no line breaks, so
// a whole request is one line. TallyPrime's gateway is picky about the exact form (the empty
// element only for PARENT, its reserved names written "&#4; Any"), which is
// why this is our own small writer and not a general XML library.
//
// A RequestWriter owns its buffer; one request builder creates it, writes the whole envelope
// on its own thread and hands it to finish_xml_string. Nothing is shared, nothing is locked.
// Appending to the buffer cannot fail, so the writing operations return nothing; the one
// check that can fail (the request must be valid UTF-8) happens in finish_xml_string.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "tally_client/client/tally_sdk_error.h"

namespace zorvane::tally_client {

// A master or voucher on its way to an Import Data request: a JSON object whose members are
// kept in byte order of their keys (nlohmann's default object is a std::map of std::string,
// which compares bytes as unsigned). Element writers look members up by name and write them
// in an order of their own, so this order never shows in the XML.
using MasterMap = nlohmann::json;

struct RequestAttribute {
    std::string_view name;
    std::string_view value;
};

class RequestWriter {
  public:
    RequestWriter() = default;
    RequestWriter(const RequestWriter&) = delete;
    RequestWriter& operator=(const RequestWriter&) = delete;
    RequestWriter(RequestWriter&&) = default;
    RequestWriter& operator=(RequestWriter&&) = default;
    ~RequestWriter() = default;

    void append(std::string_view text) { buffer_.append(text); }
    void append(char character) { buffer_.push_back(character); }

    // The bytes written so far; finish_xml_string takes them over.
    [[nodiscard]] std::string take() && { return std::move(buffer_); }

  private:
    std::string buffer_;
};

// "&" "<" ">" '"' and "'" as entities; every other byte as it is.
[[nodiscard]] std::string escape_xml_full(std::string_view text);

// "&", "<" and ">" as entities; quotes stay. Each character is replaced once, so an ampersand
// that an entity brings in is never escaped again.
[[nodiscard]] std::string escape_xml_min(std::string_view text);

// The text of a JSON value inside an element: "" for null (and for a number that is not
// finite, which JSON cannot carry), "true"/"false", integers in decimal, doubles in the
// shortest form that reads back the same with ".0" on whole values (1500.0) and an exponent
// only outside 1e-5..1e16 ("1.5e-7", "1e+20"), strings as they are, arrays and objects as
// compact JSON ("" when that cannot be produced, e.g. for invalid UTF-8).
[[nodiscard]] std::string json_value_to_xml_text(const nlohmann::json& value);

// The shortest decimal that reads back to the same double, never with an exponent and with
// no fractional part for whole values: 18 -> "18", 0.25 -> "0.25", 1e20 -> "100000000000000000000".
[[nodiscard]] std::string format_plain_decimal(double value);

void write_xml_start(RequestWriter& writer, std::string_view name);
void write_xml_end(RequestWriter& writer, std::string_view name);
// Start tag, fully escaped text, end tag; an empty text gives <X></X>, never <X/>.
void write_xml_text_element(RequestWriter& writer, std::string_view name, std::string_view text);
// Start tag, the text verbatim, end tag.
void write_xml_raw_element(RequestWriter& writer, std::string_view name, std::string_view text);
// Start tag with the attributes in the given order, values fully escaped.
void write_xml_start_with_attributes(RequestWriter& writer, std::string_view name,
                                     std::span<const RequestAttribute> attributes);
// <name TYPE="Date">text</name>, the text fully escaped.
void write_xml_date_element(RequestWriter& writer, std::string_view name, std::string_view text);

// Whether write_map_element writes anything for the value (not null, not a non-finite number).
[[nodiscard]] bool is_written_map_value(const nlohmann::json& value);

// Nothing for null; otherwise the value's text escaped with escape_xml_min, whatever it
// starts with ("&#4; Any" is sent as the text "&amp;#4; Any").
void write_map_element(RequestWriter& writer, std::string_view name, const nlohmann::json& value);
// write_map_element under the key's own name when the object has that member.
void write_map_field(RequestWriter& writer, const MasterMap& object, std::string_view key);

// An array as a run of sibling elements of the same name (nested arrays flatten), an object
// as an element holding its members in key order, anything else as a map element.
void write_json_element(RequestWriter& writer, std::string_view name, const nlohmann::json& value);
// The members of an object as elements named after their keys; arrays recurse; scalars
// write nothing.
void write_json_children(RequestWriter& writer, const nlohmann::json& value);

// SVCURRENTCOMPANY with the company trimmed of Unicode white space; nothing when the company
// is absent or blank.
void write_current_company(RequestWriter& writer, std::optional<std::string_view> company);

// The request text, or an Xml error when the bytes are not valid UTF-8 (a caller handed in a
// text that is not UTF-8; TallyPrime would receive garbage after the UTF-16 conversion).
[[nodiscard]] std::expected<std::string, TallySdkError> finish_xml_string(RequestWriter&& writer);

}  // namespace zorvane::tally_client
