/*
 * Applies one GROUP or LEDGER element to a company, creating or altering a master, or counts why
 * it did not. The mode is decided first, so the refusing modes leave the company untouched; then
 * name and parent are checked, and changes begin only after those checks. A master's GST settings
 * are held as XML text: a change parses that text into GstSettings, merges the sent elements by
 * date and writes the whole text back. Party details of a ledger go through apply_party_details.
 * The counters record the outcome for the answer.
 */
#include "tests/fakes/fake_master_import.h"

#include <algorithm>
#include <utility>

#include "tests/fakes/fake_ledger_details.h"

namespace zorvane::fakes {
namespace {

// Returns the first master whose name matches with ASCII case aside, or null. The pointer leads
// into the vector, so it goes stale once a master is appended to that vector.
FakeMaster* find_master(std::vector<FakeMaster>& masters, std::string_view name) {
    for (FakeMaster& master : masters) {
        if (same_ascii_folded(master.name, name)) {
            return &master;
        }
    }
    return nullptr;
}

// An entry without APPLICABLEFROM gets the date "", so undated entries share one date and replace
// each other.
std::string entry_date(const FakeXmlElement& entry) {
    return entry.child_text("APPLICABLEFROM").value_or("");
}

// A master's GST settings taken apart: the single elements, the dated entries, and anything
// else the fixture put there.
struct GstSettings {
    std::optional<FakeXmlElement> applicable;
    std::optional<FakeXmlElement> type_of_supply;
    std::vector<FakeXmlElement> details;
    std::vector<FakeXmlElement> hsn_details;
    // Kept in their order and written last, so elements without a slot of their own survive a
    // parse and rewrite, though they move behind the dated entries.
    std::vector<FakeXmlElement> others;

    // Serves both for loading the stored text and for applying what was sent. The stored elements
    // have to be taken first, because a later element wins over an earlier one of the same name or
    // date.
    void take(FakeXmlElement element) {
        if (element.name == "GSTAPPLICABLE") {
            applicable = std::move(element);
        } else if (element.name == "GSTTYPEOFSUPPLY") {
            type_of_supply = std::move(element);
        } else if (element.name == "GSTDETAILS.LIST") {
            replace_entry(details, std::move(element));
        } else if (element.name == "HSNDETAILS.LIST") {
            replace_entry(hsn_details, std::move(element));
        } else {
            others.push_back(std::move(element));
        }
    }

    [[nodiscard]] std::string text() const {
        std::string out;
        // The loop runs over pointers to the optionals: one star asks whether the element is
        // there, two stars reach the element itself.
        for (const auto* single : {&applicable, &type_of_supply}) {
            if (*single) {
                out += write_fake_xml(**single);
            }
        }
        for (const auto* list : {&details, &hsn_details, &others}) {
            for (const FakeXmlElement& element : *list) {
                out += write_fake_xml(element);
            }
        }
        return out;
    }

    // Replaces in place, so an entry keeps its position. With entries of 20240401 and 20240701, a
    // new one of 20240401 takes the first slot, while one of 20241001 goes to the end.
    static void replace_entry(std::vector<FakeXmlElement>& entries, FakeXmlElement entry) {
        const std::string date = entry_date(entry);
        for (FakeXmlElement& existing : entries) {
            if (entry_date(existing) == date) {
                existing = std::move(entry);
                return;
            }
        }
        entries.push_back(std::move(entry));
    }
};

GstSettings read_gst_settings(std::string_view gst_xml) {
    GstSettings settings;
    for (FakeXmlElement& element : parse_fake_xml(gst_xml).children) {
        settings.take(std::move(element));
    }
    return settings;
}

// These names must match the ones `take` gives a slot. apply_gst skips a sent element that is not
// listed here.
bool is_gst_element(std::string_view name) {
    return name == "GSTAPPLICABLE" || name == "GSTTYPEOFSUPPLY" || name == "GSTDETAILS.LIST" ||
           name == "HSNDETAILS.LIST";
}

// The duty heads under TallyPrime's own names and rates as TallyPrime writes them.
void as_tally_writes_it(FakeXmlElement& element) {
    if (element.name == "GSTRATEDUTYHEAD") {
        const std::string head(trim_ascii(element.text));
        // A head that is none of the three, such as a cess, keeps its text exactly, blanks
        // included.
        if (head == "CGST") {
            element.text = "Central Tax";
        } else if (head == "SGST/UTGST") {
            element.text = "State Tax";
        } else if (head == "IGST") {
            element.text = "Integrated Tax";
        }
    } else if (element.name == "GSTRATE") {
        // Trimmed before the blank is added, so "18" and " 18" both end as " 18" and a second pass
        // adds nothing.
        element.text = " " + std::string(trim_ascii(element.text));
    }
    for (FakeXmlElement& child : element.children) {
        as_tally_writes_it(child);
    }
}

// The entry's state-wise rows replaced by those of the entry it replaces (or, for a new date,
// the entry in force until now).
void keep_old_rate_rows(FakeXmlElement& entry, const std::vector<FakeXmlElement>& old_entries) {
    const FakeXmlElement* same_date = nullptr;
    const FakeXmlElement* latest = nullptr;
    for (const FakeXmlElement& old : old_entries) {
        if (entry_date(old) == entry_date(entry)) {
            same_date = &old;
        }
        // Dates written as YYYYMMDD sort correctly as text. With old entries of 20240401 and
        // 20240701, a sent 20241001 takes its rows from 20240701, while a sent 20240401 takes them
        // from its own date. The "<=" lets the later of two equal dates win.
        if (latest == nullptr || entry_date(*latest) <= entry_date(old)) {
            latest = &old;
        }
    }
    const FakeXmlElement* source = same_date != nullptr ? same_date : latest;
    // The sent rows go even when there is no old entry to copy from; such an entry ends without
    // any state-wise rows.
    std::erase_if(entry.children, [](const FakeXmlElement& child) {
        return child.name == "STATEWISEDETAILS.LIST";
    });
    if (source == nullptr) {
        return;
    }
    for (const FakeXmlElement& child : source->children) {
        if (child.name == "STATEWISEDETAILS.LIST") {
            entry.children.push_back(child);
        }
    }
}

void apply_gst(FakeMaster& master, const FakeXmlElement& element, bool keep_rates) {
    // Without a GST element the stored text is left byte for byte; going on would rewrite it in
    // the order of GstSettings::text.
    if (std::ranges::none_of(element.children,
                             [](const FakeXmlElement& child) { return is_gst_element(child.name); })) {
        return;
    }
    GstSettings settings = read_gst_settings(master.gst_xml);
    for (const FakeXmlElement& child : element.children) {
        if (!is_gst_element(child.name)) {
            continue;
        }
        FakeXmlElement taken = child;
        as_tally_writes_it(taken);
        if (keep_rates && taken.name == "GSTDETAILS.LIST") {
            // Has to run before `take`, which overwrites the old entry of the same date and with
            // it the rows to be kept.
            keep_old_rate_rows(taken, settings.details);
        }
        settings.take(std::move(taken));
    }
    master.gst_xml = settings.text();
}

}  // namespace

std::optional<MasterImportMode> parse_master_import_mode(std::string_view text) {
    static constexpr std::pair<std::string_view, MasterImportMode> modes[] = {
        {"honour", MasterImportMode::honour},
        {"keep-gst-rate", MasterImportMode::keep_gst_rate},
        {"keep-bill-wise", MasterImportMode::keep_bill_wise},
        {"ignore", MasterImportMode::ignore},
        {"reject", MasterImportMode::reject},
        {"exception", MasterImportMode::exception},
    };
    for (const auto& [name, mode] : modes) {
        // The match is exact, case included; an unknown or empty name gives nothing.
        if (name == text) {
            return mode;
        }
    }
    return std::nullopt;
}

void FakeImportCounters::refuse(std::string message) {
    ++errors;
    line_errors.push_back(std::move(message));
}

void import_fake_master(FakeCompany& company, const FakeXmlElement& element, bool is_group,
                        MasterImportMode mode, FakeImportCounters& counters) {
    const std::string kind = is_group ? "Group" : "Ledger";
    std::vector<FakeMaster>& masters = is_group ? company.groups : company.ledgers;
    // The NAME attribute wins, and the NAME child is read only when the attribute is absent. An
    // attribute that is present but blank therefore gives an empty name.
    const std::string name(
        trim_ascii(element.attribute("NAME").value_or(element.child_text("NAME").value_or(""))));
    const bool alter = same_ascii_folded(element.attribute("ACTION").value_or(""), "Alter");
    const std::optional<std::string> parent = element.child_text("PARENT");
    const FakeMaster* parent_group =
        parent && !parent->empty() ? find_master(company.groups, *parent) : nullptr;
    FakeMaster* existing = name.empty() ? nullptr : find_master(masters, name);

    switch (mode) {
        case MasterImportMode::ignore:
            ++counters.ignored;
            return;
        case MasterImportMode::reject:
            counters.refuse(kind + " '" + name + "' could not be imported!");
            return;
        case MasterImportMode::exception:
            ++counters.exceptions;
            return;
        case MasterImportMode::honour:
        case MasterImportMode::keep_gst_rate:
        case MasterImportMode::keep_bill_wise:
            break;
    }
    if (name.empty()) {
        counters.refuse(kind + " name cannot be empty!");
        return;
    }
    // An empty PARENT counts as none given. An unknown group is refused before an ID is drawn or a
    // master touched.
    if (parent && !parent->empty() && parent_group == nullptr) {
        counters.refuse("Group '" + *parent + "' does not exist!");
        return;
    }
    if (alter) {
        if (existing == nullptr) {
            counters.refuse(kind + " '" + name + "' does not exist!");
            return;
        }
        if (parent_group != nullptr) {
            existing->parent = parent_group->name;
        }
        apply_gst(*existing, element, mode == MasterImportMode::keep_gst_rate);
        if (!is_group) {
            apply_party_details(*existing, element, mode != MasterImportMode::keep_bill_wise);
        }
        // Raised in the two keep modes as well, so the counters and IDs look like those of an
        // alter that took everything.
        existing->alter_id = ++company.last_alter_id;
        ++counters.altered;
        counters.last_master_id = existing->master_id;
        return;
    }
    // A group may stand at the top (no parent); a ledger may not.
    if (existing != nullptr) {
        counters.refuse(kind + " '" + name + "' already exists!");
    } else if (parent_group == nullptr && !is_group) {
        counters.refuse("Group '" + parent.value_or("") + "' does not exist!");
    } else {
        // Braces evaluate from left to right, and the IDs are drawn only after every check has
        // passed. With last IDs 10 and 25 the new master gets master ID 11 and alter ID 26.
        FakeMaster created{name, parent_group != nullptr ? parent_group->name : "",
                           ++company.last_master_id, ++company.last_alter_id};
        // A new master has no old rate rows, so keeping them would only strip the ones that were
        // sent.
        apply_gst(created, element, false);
        if (!is_group) {
            apply_party_details(created, element, true);
            // A duty ledger's tax type and head, as the GST ledgers of a purchase are made.
            for (const std::string_view field : {"TAXTYPE", "GSTDUTYHEAD"}) {
                if (auto value = element.child_text(field)) {
                    created.fields[std::string(field)] = std::move(*value);
                }
            }
        }
        // For a group this may move the vector that `existing` and `parent_group` point into;
        // neither is read after it.
        masters.push_back(std::move(created));
        ++counters.created;
        counters.last_master_id = company.last_master_id;
    }
}

// Works by recursion, writing an element's own text ahead of its children. An empty element comes
// out as an opening and a closing tag.
std::string write_fake_xml(const FakeXmlElement& element) {
    std::string out = "<" + element.name;
    for (const auto& [key, value] : element.attributes) {
        out.append(" ").append(key).append("=\"").append(fake_xml_escape(value)).append("\"");
    }
    out.append(">").append(fake_xml_escape(element.text));
    for (const FakeXmlElement& child : element.children) {
        out.append(write_fake_xml(child));
    }
    return out.append("</").append(element.name).append(">");
}

}  // namespace zorvane::fakes
