/*
 * Turns an XML answer into voucher type records, then into a flat table from each type's folded
 * name to its base type. read_voucher_types pulls events and fills one pending record between a
 * VOUCHERTYPE start tag and its end tag; get_voucher_types runs it on the answer of a request.
 * VoucherBaseTypes walks the parent chains once, in its constructor, so a later lookup is a single
 * hash search.
 */
#include "tally_client/client/voucher_types.h"

#include <utility>

#include "src/util/text.h"
#include "tally_client/client/answer_reading.h"
#include "tally_client/client/client_operations.h"
#include "tally_client/client/current_company.h"
#include "tally_client/client/export_envelopes.h"
#include "tally_client/client/xml_pull_reader.h"

namespace zorvane::tally_client {
namespace {

// A parent chain longer than this is taken for a circle.
constexpr int longest_parent_chain = 32;

// The first attribute of that name decides: when its value is not usable the result is nullopt,
// and later attributes are not looked at. NAME goes through a different reading than the others.
std::optional<std::string> attribute_text(const XmlEvent& tag, std::string_view name) {
    XmlAttributeScanner scanner(tag.attributes);
    while (const auto attribute = scanner.next()) {
        if (attribute->name == name) {
            return name == "NAME" ? usable_text(attribute->value) : usable_value(attribute->value);
        }
    }
    return std::nullopt;
}

TallyVoucherType type_from_tag(const XmlEvent& tag) {
    return TallyVoucherType{attribute_text(tag, "NAME").value_or(std::string{}), std::nullopt,
                            attribute_text(tag, "RESERVEDNAME")};
}

}  // namespace

std::vector<TallyVoucherType> read_voucher_types(std::string_view answer) {
    std::vector<TallyVoucherType> types;
    XmlPullReader reader(answer);
    std::optional<TallyVoucherType> pending;
    while (true) {
        const XmlEvent event = reader.next();
        switch (event.kind) {
            case XmlEventKind::StartTag:
                if (event.name == "VOUCHERTYPE") {
                    pending = type_from_tag(event);
                }
                break;
            case XmlEventKind::EmptyTag:
                if (event.name == "VOUCHERTYPE") {
                    // An empty tag has no children that could still name the type, and no end tag
                    // follows it, so the record is finished or dropped here.
                    if (TallyVoucherType type = type_from_tag(event); !type.name.empty()) {
                        types.push_back(std::move(type));
                    }
                }
                break;
            case XmlEventKind::EndTag:
                if (event.name == "VOUCHERTYPE" && pending) {
                    // The name is checked only now because a NAME child may have supplied it after
                    // the start tag.
                    if (!pending->name.empty()) {
                        types.push_back(std::move(*pending));
                    }
                    pending.reset();
                }
                break;
            case XmlEventKind::Text:
                if (pending) {
                    const std::string_view inside = innermost(reader.open_elements());
                    // The innermost element is last, so its container sits at size - 2. For
                    // VOUCHERTYPE, X, NAME that is X, and the NAME is passed over.
                    const auto open = reader.open_elements();
                    // Only the type's own PARENT, not one of a list inside it.
                    const bool own = open.size() >= 2 && open[open.size() - 2] == "VOUCHERTYPE";
                    if (inside == "PARENT" && own) {
                        pending->parent = usable_value(event.text);
                    } else if (inside == "NAME" && own && pending->name.empty()) {
                        // A type written without its NAME attribute names itself in a child.
                        pending->name = usable_text(event.text).value_or(std::string{});
                    } else if (inside == "RESERVEDNAME" && !pending->reserved_name) {
                        // Taken at whatever depth inside the type, and only while neither the
                        // attribute nor an earlier child has given a usable value.
                        pending->reserved_name = usable_value(event.text);
                    }
                }
                break;
            case XmlEventKind::EndOfDocument:
            case XmlEventKind::Fault:
                // A type still pending at a fault is dropped; only those whose end was reached are
                // returned.
                return types;
        }
    }
}

std::expected<std::vector<TallyVoucherType>, TallySdkError> get_voucher_types(
    const TallyClient& client) {
    auto answer = send_request_for_current_company(client, build_voucher_type_collection_request);
    if (!answer) {
        return std::unexpected(std::move(answer.error()));
    }
    return read_voucher_types(*answer);
}

VoucherBaseTypes::VoucherBaseTypes(const std::vector<TallyVoucherType>& types) {
    std::unordered_map<std::string, const TallyVoucherType*> by_name;
    for (const TallyVoucherType& type : types) {
        // The first of several types with the same folded name wins. The stored pointers refer
        // into the caller's vector, so this map must not outlive the constructor; the member table
        // holds strings of its own.
        by_name.try_emplace(util::ascii_lower(util::trim_unicode_whitespace(type.name)), &type);
    }
    for (const auto& [folded, start] : by_name) {
        const TallyVoucherType* current = start;
        // "Expense" under a reserved "Purchase" moves up once and stops there, giving "expense" ->
        // "Purchase". Two unreserved types naming each other as parent use up all 32 steps and,
        // that being even, each ends on itself.
        for (int step = 0; step < longest_parent_chain; ++step) {
            if (current->reserved_name) {
                break;
            }
            const auto parent =
                current->parent
                    ? by_name.find(util::ascii_lower(util::trim_unicode_whitespace(*current->parent)))
                    : by_name.end();
            if (parent == by_name.end()) {
                break;
            }
            current = parent->second;
        }
        base_by_folded_name_.emplace(folded, current->reserved_name.value_or(current->name));
    }
}

std::string VoucherBaseTypes::base_type_of(std::string_view type_name) const {
    const std::string_view trimmed = util::trim_unicode_whitespace(type_name);
    if (const auto found = base_by_folded_name_.find(util::ascii_lower(trimmed));
        found != base_by_folded_name_.end()) {
        return found->second;
    }
    // The unknown name comes back trimmed but with its letter case kept; only the search key is
    // folded.
    return std::string(trimmed);
}

}  // namespace zorvane::tally_client
