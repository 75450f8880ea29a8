/*
 * Reads elements and attributes out of TallyPrime's XML by searching for literal text, without
 * building a tree. Readers that return views point into the caller's text, which must outlive
 * them; those that return strings hold their own copy. An attribute is read by narrowing the text
 * to its first start tag, scanning for the name and then decoding the raw value. Tag and attribute
 * names are matched with case.
 */
#include "src/tally/xml_tag_readers.h"

#include <string>
#include <utility>

#include "src/tally/answer_texts.h"
#include "src/tally/tally_names.h"
#include "src/util/text.h"
#include "tally_client/client/xml_pull_reader.h"

namespace zorvane::tally {
namespace {

// Pairs an opening with the nearest closing after it and resumes behind that, so nesting is not
// followed: "<A><A></A></A>" yields "<A><A></A>". The views include both tags. An opening without
// a closing ends the search and keeps what was found before.
std::vector<std::string_view> elements_between(std::string_view text, const std::string& open,
                                               const std::string& close) {
    std::vector<std::string_view> elements;
    std::size_t position = 0;
    while (true) {
        const std::size_t start = text.find(open, position);
        if (start == std::string_view::npos) {
            break;
        }
        const std::size_t end = text.find(close, start + open.size());
        if (end == std::string_view::npos) {
            break;
        }
        position = end + close.size();
        elements.push_back(text.substr(start, position - start));
    }
    return elements;
}

// These are the four characters XML counts as white space.
bool is_attribute_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Element text is read with Decode; `xml_attribute_value` uses Keep, so "&lt;" and "&gt;" stay as
// written there.
enum class AngleReferences { Decode, Keep };

// Decodes "&apos;", optionally "&lt;" and "&gt;", and "&amp;" in one pass. Reading left to
// right and resuming after each replacement decodes every reference once, which is the same
// as replacing "&amp;" last: "&amp;lt;" becomes the text "&lt;", never "<".
std::string decode_entities(std::string_view text, AngleReferences angles) {
    std::string out;
    out.reserve(text.size());
    std::size_t position = 0;
    while (true) {
        const std::size_t ampersand = text.find('&', position);
        if (ampersand == std::string_view::npos) {
            out.append(text.substr(position));
            return out;
        }
        out.append(text.substr(position, ampersand - position));
        const std::string_view rest = text.substr(ampersand);
        if (rest.starts_with("&apos;")) {
            out.push_back('\'');
            position = ampersand + 6;
        } else if (rest.starts_with("&amp;")) {
            out.push_back('&');
            position = ampersand + 5;
        } else if (angles == AngleReferences::Decode && rest.starts_with("&lt;")) {
            out.push_back('<');
            position = ampersand + 4;
        } else if (angles == AngleReferences::Decode && rest.starts_with("&gt;")) {
            out.push_back('>');
            position = ampersand + 4;
        } else {
            // An ampersand that starts none of these references, as in "&quot;" or "&#13;", is
            // copied as it stands. Stepping one byte past it keeps the loop moving.
            out.push_back('&');
            position = ampersand + 1;
        }
    }
}

// The attribute region of the text's first start tag: from the end of the tag's name to the
// ">" that closes the tag (a ">" inside a quoted value does not), or to the end of the text
// when the text is only the opening of a tag. A "/" closing an empty-element tag is dropped.
std::string_view start_tag_attributes(std::string_view text) {
    const std::size_t open = text.find('<');
    if (open == std::string_view::npos) {
        return {};
    }
    std::size_t index = open + 1;
    // The name also ends at "/", so "<A/>" leaves the region "/", which the suffix step below
    // reduces to nothing.
    while (index < text.size() && !is_attribute_space(text[index]) && text[index] != '>' &&
           text[index] != '/') {
        ++index;
    }
    const std::size_t region_start = index;
    while (index < text.size() && text[index] != '>') {
        if (text[index] == '"' || text[index] == '\'') {
            const std::size_t quote = text.find(text[index], index + 1);
            if (quote == std::string_view::npos) {
                // With an unclosed quote the text stops inside a value, so the rest is returned
                // whole; a final "/" there belongs to the value and is not dropped.
                return text.substr(region_start);
            }
            index = quote + 1;
            continue;
        }
        ++index;
    }
    std::string_view region = text.substr(region_start, index - region_start);
    if (region.ends_with('/')) {
        region.remove_suffix(1);
    }
    return region;
}

// The raw value of the start tag's first attribute called exactly `name`.
std::optional<std::string_view> raw_attribute_value(std::string_view text, std::string_view name) {
    tally_client::XmlAttributeScanner scanner(start_tag_attributes(text));
    while (const auto attribute = scanner.next()) {
        if (attribute->name == name) {
            return attribute->value;
        }
    }
    return std::nullopt;
}

}  // namespace

// The space after the name means that elements with attributes are found: for the tag VOUCHER,
// `<VOUCHER ID="1">` matches, while "<VOUCHER>" and "<VOUCHERTYPE " do not. Each view runs from
// the opening tag through the closing one.
std::vector<std::string_view> xml_tag_bodies(std::string_view text, std::string_view tag) {
    return elements_between(text, "<" + std::string(tag) + " ", "</" + std::string(tag) + ">");
}

// Finds the elements whose opening tag has no attributes, the counterpart to `xml_tag_bodies`.
std::vector<std::string_view> xml_plain_elements(std::string_view text, std::string_view tag) {
    return elements_between(text, "<" + std::string(tag) + ">", "</" + std::string(tag) + ">");
}

std::vector<std::string_view> xml_voucher_postings(std::string_view voucher) {
    // If the voucher has this list, it alone is the answer and the other two are not looked at, so
    // postings from the two forms are never mixed.
    std::vector<std::string_view> postings = xml_plain_elements(voucher, "ALLLEDGERENTRIES.LIST");
    if (!postings.empty()) {
        return postings;
    }
    // The "<" in the search text keeps this from matching inside "<ALLLEDGERENTRIES.LIST>".
    // Accounting allocations are added after all ledger entries, so the result need not follow the
    // voucher's own order.
    postings = xml_plain_elements(voucher, "LEDGERENTRIES.LIST");
    for (const std::string_view allocation : xml_plain_elements(voucher, "ACCOUNTINGALLOCATIONS.LIST")) {
        postings.push_back(allocation);
    }
    return postings;
}

std::string xml_strip_elements(std::string_view text, std::string_view tag) {
    std::string out;
    out.reserve(text.size());
    std::size_t kept_from = 0;
    for (const std::string_view element : xml_plain_elements(text, tag)) {
        // Subtracting the pointers is valid because the views point into `text` itself. For
        // "a<T>x</T>b" and tag T the element starts at 1 and is 8 long, so copying resumes at 9
        // and the result is "ab".
        const auto start = static_cast<std::size_t>(element.data() - text.data());
        out.append(text.substr(kept_from, start - kept_from));
        kept_from = start + element.size();
    }
    out.append(text.substr(kept_from));
    return out;
}

std::optional<std::string> xml_first_tag_text(std::string_view text, std::string_view tag) {
    // The opening is left without its ">" so that a tag with attributes is found too: `<NAME
    // TYPE="String"> A &amp; B </NAME>` gives "A & B".
    const std::string open = "<" + std::string(tag);
    const std::string close = "</" + std::string(tag) + ">";
    const std::size_t start = text.find(open);
    if (start == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t tag_end = text.find('>', start + open.size());
    if (tag_end == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t content_start = tag_end + 1;
    const std::size_t end = text.find(close, content_start);
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view content =
        util::trim_unicode_whitespace(text.substr(content_start, end - content_start));
    // Empty and blank content give the same answer as a missing tag, so callers cannot tell them
    // apart. Trimming comes before decoding and therefore never removes a decoded character.
    if (content.empty()) {
        return std::nullopt;
    }
    return decode_entities(content, AngleReferences::Decode);
}

std::optional<std::string> xml_child_text(std::string_view text, std::string_view tag) {
    // The runner's literal reader finds, cuts and trims exactly as this one must; only the
    // references differ, and those it leaves as they stand.
    return xml_tag_text(text, tag).transform([](const std::string& literal) {
        return decode_entities(literal, AngleReferences::Decode);
    });
}

// Decodes "&amp;" and "&apos;" and nothing else: "A &amp; B &lt;" becomes "A & B &lt;". Use
// `xml_attribute_text` where the other references must be decoded as well.
std::optional<std::string> xml_attribute_value(std::string_view text, std::string_view name) {
    return raw_attribute_value(text, name).transform([](std::string_view raw) {
        return decode_entities(raw, AngleReferences::Keep);
    });
}

// Decodes the five named references and numeric ones in a single pass, so decoded text is not read
// again: "&amp;#13;" ends as the text "&#13;", not as a carriage return.
std::optional<std::string> xml_attribute_text(std::string_view text, std::string_view name) {
    const auto raw = raw_attribute_value(text, name);
    if (!raw) {
        return std::nullopt;
    }
    static constexpr std::pair<std::string_view, char> named[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    out.reserve(raw->size());
    std::size_t position = 0;
    while (position < raw->size()) {
        const std::size_t ampersand = raw->find('&', position);
        if (ampersand == std::string_view::npos) {
            out.append(raw->substr(position));
            break;
        }
        out.append(raw->substr(position, ampersand - position));
        const std::string_view rest = raw->substr(ampersand);
        // This is the step for an ampersand that stays literal; the branches that decode a
        // reference overwrite it with the position behind that reference.
        position = ampersand + 1;
        bool replaced = false;
        for (const auto& [reference, character] : named) {
            if (rest.starts_with(reference)) {
                out.push_back(character);
                position = ampersand + reference.size();
                replaced = true;
                break;
            }
        }
        if (replaced) {
            continue;
        }
        // The reference is taken to end at the first semicolon. A "&#" with none after it falls
        // through, and its ampersand is copied unchanged.
        const std::size_t semicolon = rest.find(';');
        if (rest.starts_with("&#") && semicolon != std::string_view::npos) {
            // One reference at a time, so a reference is never formed out of decoded text.
            out.append(decode_numeric_char_refs(rest.substr(0, semicolon + 1)));
            position = ampersand + semicolon + 1;
            continue;
        }
        out.push_back('&');
    }
    return out;
}

}  // namespace zorvane::tally
