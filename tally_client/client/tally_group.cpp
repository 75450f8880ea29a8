#include "tally_client/client/tally_group.h"

#include "tally_client/client/answer_reading.h"
#include "tally_client/client/xml_pull_reader.h"

namespace zorvane::tally_client {
namespace {

// Groups and ledgers are read by one scheme; only the record element differs.
template <typename Record>
std::vector<Record> read_masters(std::string_view answer, std::string_view record_element) {
    std::vector<Record> records;
    XmlPullReader reader(answer);
    std::optional<std::string> pending_name;
    std::optional<std::string> pending_parent;
    // Whether the innermost open element is a PARENT (read here, where it can be inlined:
    // it is asked after every tag of a record).
    const auto in_parent = [&reader] {
        const auto open = reader.open_elements();
        return !open.empty() && open.back() == "PARENT";
    };
    while (true) {
        // Only the text of a PARENT inside a record is read: elsewhere the reader goes from
        // tag to tag without looking at the texts between them.
        const bool wants_text = pending_name && in_parent();
        const XmlEvent event = wants_text ? reader.next() : reader.next_tag();
        switch (event.kind) {
            case XmlEventKind::StartTag:
                if (event.name == record_element) {
                    pending_name = name_attribute(event);
                    pending_parent.reset();
                }
                break;
            case XmlEventKind::EndTag:
                if (event.name == record_element) {
                    if (pending_name) {
                        records.push_back(
                            Record{std::move(*pending_name), std::move(pending_parent)});
                    }
                    pending_name.reset();
                    pending_parent.reset();
                }
                break;
            case XmlEventKind::EmptyTag:
                if (event.name == record_element) {
                    if (auto name = name_attribute(event)) {
                        records.push_back(Record{std::move(*name), std::nullopt});
                    }
                }
                break;
            case XmlEventKind::Text:
                if (pending_name && in_parent()) {
                    // "&#4; Primary", the parent of a primary group or of a ledger filed
                    // directly under Primary, is no parent.
                    if (auto parent = usable_text(event.text)) {
                        pending_parent = is_not_set_mark(*parent) ? std::nullopt : std::move(parent);
                    }
                }
                break;
            case XmlEventKind::EndOfDocument:
            case XmlEventKind::Fault:
                return records;
        }
    }
}

}  // namespace

std::vector<TallyGroup> read_groups(std::string_view answer) {
    return read_masters<TallyGroup>(answer, "GROUP");
}

std::vector<TallyLedger> read_ledgers(std::string_view answer) {
    return read_masters<TallyLedger>(answer, "LEDGER");
}

}  // namespace zorvane::tally_client
