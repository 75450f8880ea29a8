/*
 * Reads TallyPrime's answer to an import in one forward pass, collecting counters, last ids and
 * error lines into one result. The loop remembers which element was opened last, and each text is
 * stored according to that name. Nesting is not tracked, so a wanted element is recognised at any
 * depth.
 */
#include "tally_client/client/import_result.h"

#include "tally_client/client/answer_reading.h"
#include "tally_client/client/answer_values.h"
#include "tally_client/client/xml_pull_reader.h"

namespace zorvane::tally_client {
namespace {

// Names must match exactly, case included. The pointer leads into the given result, so it is valid
// only as long as that object stays in place; null means the element is not a counter.
std::int64_t* counter_of(ImportResult& result, std::string_view element) {
    if (element == "CREATED") {
        return &result.created;
    }
    if (element == "ALTERED") {
        return &result.altered;
    }
    if (element == "DELETED") {
        return &result.deleted;
    }
    if (element == "COMBINED") {
        return &result.combined;
    }
    if (element == "IGNORED") {
        return &result.ignored;
    }
    if (element == "ERRORS") {
        return &result.errors;
    }
    if (element == "CANCELLED") {
        return &result.cancelled;
    }
    if (element == "EXCEPTIONS") {
        return &result.exceptions;
    }
    return nullptr;
}

}  // namespace

ImportResult read_import_result(std::string_view answer) {
    ImportResult result;
    XmlPullReader reader(answer);
    // Each start tag names the current element and each end tag clears it, so a text that
    // follows a child's end tag belongs to no element.
    std::string_view current;
    while (true) {
        const XmlEvent event = reader.next();
        switch (event.kind) {
            case XmlEventKind::StartTag:
                current = event.name;
                break;
            case XmlEventKind::EndTag:
                current = {};
                break;
            case XmlEventKind::EmptyTag:
                // An empty tag has no text of its own and leaves the current element unchanged, so
                // text after it still belongs to the element around it.
                break;
            case XmlEventKind::Text: {
                if (current.empty()) {
                    break;
                }
                std::int64_t* counter = counter_of(result, current);
                const bool wanted = counter != nullptr || current == "LASTMID" ||
                                    current == "LASTVCHID" || current == "LINEERROR";
                // Unwanted texts are dropped before usable_text is called on them.
                if (!wanted) {
                    break;
                }
                auto text = usable_text(event.text);
                // Without a usable text the field keeps what it had, such as a value from an
                // earlier element.
                if (!text) {
                    break;
                }
                if (counter != nullptr) {
                    *counter = parse_counter(*text);
                } else if (current == "LASTMID") {
                    // Ids and counters are overwritten, so the last occurrence wins, while
                    // LINEERROR texts accumulate in reading order.
                    result.last_master_id = std::move(*text);
                } else if (current == "LASTVCHID") {
                    result.last_voucher_id = std::move(*text);
                } else {
                    result.line_errors.push_back(std::move(*text));
                }
                break;
            }
            case XmlEventKind::EndOfDocument:
            case XmlEventKind::Fault:
                // A fault ends the reading just as the end of the document does: the caller gets
                // what was read up to then, with no sign of the fault in this return.
                return result;
        }
    }
}

}  // namespace zorvane::tally_client
