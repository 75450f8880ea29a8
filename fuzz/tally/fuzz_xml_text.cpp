// Feeds one input to the XML text helpers, the name helpers and the import-answer
// functions, and checks what they promise whatever the input: elements are views into the
// text, in order, with the tags they were asked for; texts that come back present are
// trimmed and not empty; the decoder never grows a text; a comparison form holds no
// control character and no white space at its ends; the ancestry walk ends on any map.
//
// The first line of the input (up to 16 bytes) is the tag or attribute name to look for;
// the rest is the text. Without a line break in the first 17 bytes the tag is "A".
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_require.h"
#include "src/tally/collection_envelopes.h"
#include "src/tally/import_answer.h"
#include "src/tally/tally_names.h"
#include "src/tally/xml_escape.h"
#include "src/tally/xml_tag_readers.h"
#include "src/util/text.h"

namespace {

using namespace zorvane::tally;
namespace util = zorvane::util;

using zorvane::fuzz::require;

void check_elements(std::string_view text, const std::vector<std::string_view>& elements,
                    std::string_view open, std::string_view close) {
    const char* previous_end = text.data();
    for (const std::string_view element : elements) {
        require(element.data() >= previous_end);
        require(element.data() + element.size() <= text.data() + text.size());
        require(element.starts_with(open) && element.ends_with(close));
        require(element.size() >= open.size() + close.size());
        previous_end = element.data() + element.size();
    }
}

void check_present_text(const std::optional<std::string>& value) {
    if (value) {
        require(!value->empty());
        require(util::trim_unicode_whitespace(*value).size() == value->size());
    }
}

void check_readers(std::string_view text, std::string_view tag) {
    const std::string name(tag);
    check_elements(text, xml_tag_bodies(text, tag), "<" + name + " ", "</" + name + ">");
    check_elements(text, xml_plain_elements(text, tag), "<" + name + ">", "</" + name + ">");
    check_present_text(xml_first_tag_text(text, tag));
    check_present_text(xml_child_text(text, tag));
    // A value in single quotes may hold a double quote (and "&apos;" decodes to a single
    // one), so the value says nothing of its quotes; decoding never makes it longer.
    if (const auto value = xml_attribute_value(text, tag)) {
        require(value->size() <= text.size());
    }
}

void check_names(std::string_view text) {
    const std::string decoded = decode_numeric_char_refs(text);
    require(decoded.size() <= text.size());
    if (!text.contains("&#")) {
        require(decoded == text);
    }
    if (util::is_valid_utf8(text)) {
        require(util::is_valid_utf8(decoded));
        const std::string normalized = normalize_tally_name(text);
        require(util::trim_unicode_whitespace(normalized) == normalized);
        require(util::strip_control_chars(normalized) == normalized);
    }

    // Every line a name; each name's parent is the next line, the last one's the first:
    // a cycle through all of them, which the walk must leave.
    struct Named {
        std::string name;
    };
    std::vector<Named> records;
    std::size_t start = 0;
    while (start <= text.size() && records.size() < 64) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        records.push_back({std::string(text.substr(start, end - start))});
        start = end + 1;
    }
    GroupParentMap parents;
    for (std::size_t i = 0; i < records.size(); ++i) {
        parents.emplace(util::to_lower_full(records[i].name),
                        records[(i + 1) % records.size()].name);
    }
    (void)is_within_group(parents, records.front().name, "\x01no such group");
    require(is_within_group(parents, records.front().name, records.front().name));
    const Named* found = find_by_normalized_name(records, records.back().name);
    require(found != nullptr && found <= &records.back());
    (void)is_party_group_name(records.front().name);
}

void check_writers(std::string_view text) {
    const std::string element = escape_xml_text(text);
    require(element.find_first_of("<>\r\n") == std::string::npos);
    const std::string attribute = escape_xml_attr(text);
    require(attribute.find_first_of("<>\"") == std::string::npos);
    const std::string request = build_collection_request(text, "Probe", "Ledger", text, text);
    require(request.starts_with("<ENVELOPE>") && request.ends_with("</ENVELOPE>"));
    require(request.find('\n') == std::string::npos);
    // The escaped company, fetch list and formula cannot end or open an element early.
    require(xml_plain_elements(request, "FETCH").size() == 1);
    require(xml_tag_bodies(request, "SYSTEM").size() == 1);
    const std::string import = build_import_request(text, "Vouchers", "<VOUCHER/>");
    require(import.contains("<TALLYMESSAGE xmlns:UDF=\"TallyUDF\"><VOUCHER/></TALLYMESSAGE>"));
}

void check_import_answer(std::string_view text) {
    const bool succeeded = import_succeeded(text);
    require(!succeeded || !util::ascii_lower(text).contains("<status>0</status>"));
    const std::string message = describe_import_rejection(text, "Tally did not create it");
    require(message.starts_with("Tally did not create it: "));
    require(util::count_chars(response_excerpt(text, rejection_excerpt_chars)) <=
            rejection_excerpt_chars);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string_view tag = "A";
    std::string_view text = input;
    if (const std::size_t line_end = input.substr(0, 17).find('\n');
        line_end != std::string_view::npos) {
        tag = input.substr(0, line_end);
        text = input.substr(line_end + 1);
    }
    check_readers(text, tag);
    for (const std::string_view fixed : {"LEDGER", "NAME", "STATUS"}) {
        check_readers(text, fixed);
    }
    check_names(text);
    check_writers(text);
    check_import_answer(text);
    return 0;
}
