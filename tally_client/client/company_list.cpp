/*
 * Walks the answer's XML events once and hands company names to a callback that can stop the walk.
 * Two pieces of state carry from event to event: whether a COMPANY is open and which element was
 * opened last. read_company_list is the same walk stopped at its first name.
 */
#include "tally_client/client/company_list.h"

#include "tally_client/client/answer_reading.h"
#include "tally_client/client/xml_pull_reader.h"

namespace zorvane::tally_client {

void visit_company_names(std::string_view answer,
                         const std::function<bool(std::string name)>& visit) {
    XmlPullReader reader(answer);
    bool in_company = false;
    // The element most recently opened; cleared at every end tag.
    std::string_view current;
    while (true) {
        const XmlEvent event = reader.next();
        switch (event.kind) {
            case XmlEventKind::StartTag:
            case XmlEventKind::EmptyTag:
                // A company that has both a NAME attribute and a NAME element is handed over
                // twice, attribute first.
                if (event.name == "COMPANY") {
                    if (auto name = name_attribute(event); name && !visit(std::move(*name))) {
                        return;
                    }
                }
                // An empty element opens nothing, so it must not change the state: no end tag
                // would follow to undo it.
                if (event.kind == XmlEventKind::StartTag) {
                    current = event.name;
                    if (event.name == "COMPANY") {
                        in_company = true;
                    }
                }
                break;
            case XmlEventKind::EndTag:
                current = {};
                if (event.name == "COMPANY") {
                    in_company = false;
                }
                break;
            case XmlEventKind::Text:
                if (in_company && current == "NAME") {
                    if (auto name = usable_text(event.text); name && !visit(std::move(*name))) {
                        return;
                    }
                }
                break;
            case XmlEventKind::EndOfDocument:
            case XmlEventKind::Fault:
                return;
        }
    }
}

std::optional<std::string> read_company_list(std::string_view answer) {
    std::optional<std::string> first;
    visit_company_names(answer, [&](std::string name) {
        first = std::move(name);
        // False ends the walk, so the rest of the answer is not parsed.
        return false;
    });
    return first;
}

}  // namespace zorvane::tally_client
