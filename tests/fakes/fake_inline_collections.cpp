/*
 * Turns a collection declared inside a request into the record text of its answer. A request
 * passes through two calls: find_inline_collection reads the XML into an InlineCollection with its
 * filter names already replaced by formula text, then inline_collection_records chooses the
 * records by TYPE and renders them. The rendering is one template, records_text, which is given a
 * lookup function per record type and uses it both to test filters and to write fetched fields. In
 * those lookups an empty optional means an unknown field, which is left out, while an empty string
 * still gives an empty element. Nothing is kept between calls.
 */
#include "tests/fakes/fake_inline_collections.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "tests/fakes/fake_bills.h"
#include "tests/fakes/fake_books_exports.h"
#include "tests/fakes/fake_formulas.h"

namespace zorvane::fakes {
namespace {

// The field lookups below compare with upper-case literals and do not fold case themselves, so
// names taken from a request or a fixture have to pass through here first.
std::string upper(std::string_view text) {
    return fake_ascii_upper(text);
}

// Empty parts are dropped and duplicates stay, in the order written: "Name, ,Parent," gives NAME
// and PARENT.
std::vector<std::string> split_fields(std::string_view list) {
    std::vector<std::string> fields;
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        const std::string_view field = trim_ascii(list.substr(0, comma));
        if (!field.empty()) {
            fields.push_back(upper(field));
        }
        // The last part needs its own case: npos + 1 wraps to 0, so substr would return the whole
        // list again and the loop would not end.
        list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
    }
    return fields;
}

// Expects the field in upper case. An empty optional means that the double does not know the
// field; a known field with no content comes back as an empty string.
std::optional<std::string> company_field(const FakeCompany& company, std::string_view field) {
    if (field == "NAME") {
        return company.name;
    }
    if (field == "GUID") {
        return company.guid;
    }
    if (field == "BOOKSFROM") {
        return company.books_from;
    }
    if (field == "STARTINGFROM") {
        return company.starting_from;
    }
    if (field == "ENDINGAT") {
        const std::string last = fake_last_voucher_date(company);
        // A company without vouchers has no last date, so the field counts as unknown and no
        // element is written. A COMPUTE of $EndingAt then fails for the same reason.
        return last.empty() ? std::nullopt : std::optional<std::string>(last);
    }
    if (field == "BASICCOMPANYFORMALNAME" || field == "FORMALNAME") {
        return company.formal_name;
    }
    if (field == "CURRENCYNAME") {
        return company.currency_name;
    }
    if (field == "STATENAME") {
        return company.state_name;
    }
    if (field == "COUNTRYNAME") {
        return company.country_name;
    }
    if (field == "GSTREGISTRATIONNUMBER") {
        return company.gst_registration_number;
    }
    if (field == "PINCODE") {
        return company.pincode;
    }
    if (field == "INCOMETAXNUMBER") {
        return company.income_tax_number;
    }
    return std::nullopt;
}

std::optional<std::string> master_field(const FakeMaster& master, std::string_view field) {
    if (field == "NAME") {
        return master.name;
    }
    if (field == "PARENT") {
        return master.parent;
    }
    if (field == "MASTERID") {
        // Numbers carry a leading space, so id 42 reads " 42".
        return " " + std::to_string(master.master_id);
    }
    if (field == "ALTERID") {
        return " " + std::to_string(master.alter_id);
    }
    // The fixed names above win over an entry of the same name here. The stored keys are folded
    // for the comparison, but the field must already be in upper case.
    for (const auto& [name, value] : master.fields) {
        if (upper(name) == field) {
            return value;
        }
    }
    return std::nullopt;
}

// Fields that a master's GST XML answers as a whole.
bool is_gst_field(std::string_view field) {
    return field == "GSTAPPLICABLE" || field == "GSTTYPEOFSUPPLY" || field == "GSTDETAILS" ||
           field == "HSNDETAILS";
}

// The tax type is not a field here: it is written as an attribute by extra_attributes, so fetching
// TAXTYPE adds no element.
std::optional<std::string> tax_unit_field(const FakeTaxUnit& unit, std::string_view field) {
    if (field == "NAME") {
        return unit.name;
    }
    if (field == "GSTREGNUMBER") {
        return unit.gst_registration_number;
    }
    if (field == "STATENAME") {
        return unit.state_name;
    }
    return std::nullopt;
}

using BillRecord = FakeOpenBill;

std::optional<std::string> bill_field(const BillRecord& record, std::string_view field) {
    if (field == "NAME") {
        return record.name;
    }
    if (field == "PARENT") {
        return record.parent;
    }
    if (field == "BILLDATE") {
        return record.date;
    }
    if (field == "CLOSINGBALANCE") {
        return record.closing;
    }
    return std::nullopt;
}

// These overloads let records_text handle every record type alike. Bills and tax units return an
// empty view, so a GST field in their FETCH list adds nothing.
std::string_view gst_xml_of(const FakeMaster& master) {
    return master.gst_xml;
}
std::string_view gst_xml_of(const FakeCompany& company) {
    return company.gst_xml;
}
std::string_view gst_xml_of(const BillRecord&) {
    return {};
}
std::string_view gst_xml_of(const FakeTaxUnit&) {
    return {};
}

// Attributes a record carries besides NAME and RESERVEDNAME: a tax unit's TAXTYPE.
template <typename Record>
std::string extra_attributes(const Record&) {
    return {};
}
// For a FakeTaxUnit this plain overload is preferred to the template above. The text starts with a
// space because it follows the closing quote of NAME directly.
std::string extra_attributes(const FakeTaxUnit& unit) {
    return " TAXTYPE=\"" + fake_xml_escape(unit.tax_type) + "\"";
}

// Only a master's NAME is wrapped in the language list; companies, tax units and bills pass false
// and get a plain NAME element. The value is escaped here, so callers pass it raw.
void append_field(std::string& out, std::string_view field, std::string_view value, bool master) {
    if (field == "NAME" && master) {
        out.append("<LANGUAGENAME.LIST><NAME.LIST TYPE=\"String\"><NAME>");
        out.append(fake_xml_escape(value)).append("</NAME></NAME.LIST></LANGUAGENAME.LIST>");
        return;
    }
    out.append("<").append(field).append(" TYPE=\"String\">").append(fake_xml_escape(value));
    out.append("</").append(field).append(">");
}

template <typename Record, typename FieldOf>
std::expected<std::string, std::string> records_text(const InlineCollection& collection,
                                                     const std::vector<Record>& records,
                                                     std::string_view element, bool master,
                                                     FieldOf field_of) {
    // Filters are read before any record is looked at, so an unreadable formula refuses the
    // request even when there are no records.
    auto filters = collection_filters(collection);
    if (!filters) {
        return std::unexpected(filters.error());
    }
    std::string out;
    for (const Record& record : records) {
        bool kept = true;
        // A record must pass every filter, and a collection without filters keeps them all. Once
        // one filter rejects, the && skips the rest.
        for (const FakeFormula& filter : *filters) {
            kept = kept && filter.matches([&](std::string_view field) {
                return field_of(record, field);
            });
        }
        if (!kept) {
            continue;
        }
        out.append("    <").append(element).append(" NAME=\"").append(fake_xml_escape(record.name));
        out.append("\"").append(extra_attributes(record)).append(" RESERVEDNAME=\"\">");
        bool gst_fetched = false;
        for (const std::string& field : collection.fetch) {
            // GST names are caught before the lookup and only set a flag. FETCH "GSTDetails,
            // Parent, HSNDetails" therefore writes PARENT first and the GST XML once after it.
            if (is_gst_field(field)) {
                gst_fetched = true;
            } else if (const auto value = field_of(record, field)) {
                append_field(out, field, *value, master);
            }
        }
        if (gst_fetched) {
            // This text is XML already, so it is appended without escaping.
            out.append(gst_xml_of(record));
        }
        out.append("</").append(element).append(">\r\n");
    }
    return out;
}

// "Name : formula" split at the first colon, both trimmed; nothing without a colon.
std::optional<std::pair<std::string, std::string>> named_line(std::string_view text) {
    // Only the first colon splits, because the formula may hold more of them: "Total : Sum :
    // $Amount" gives "Total" and "Sum : $Amount".
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    return std::pair{std::string(trim_ascii(text.substr(0, colon))),
                     std::string(trim_ascii(text.substr(colon + 1)))};
}

// An unknown collection name gives the largest size_t instead of 0, since 0 is a real count for a
// company without such masters.
std::size_t master_count(const FakeCompany& company, std::string_view collection) {
    if (same_ascii_folded(collection, "Ledger")) {
        return company.ledgers.size();
    }
    if (same_ascii_folded(collection, "Group")) {
        return company.groups.size();
    }
    if (same_ascii_folded(collection, "StockItem")) {
        return company.stock_items.size();
    }
    if (same_ascii_folded(collection, "CostCentre")) {
        return company.cost_centres.size();
    }
    if (same_ascii_folded(collection, "VoucherType")) {
        return company.voucher_types.size();
    }
    return static_cast<std::size_t>(-1);
}

// A COMPUTE formula of a Company collection for one company; nothing when the double cannot
// evaluate it.
std::optional<std::string> computed_value(const FakeCompany& company, std::string_view formula) {
    formula = trim_ascii(formula);
    if (same_ascii_folded(formula, "$$SystemPeriodFrom")) {
        return fake_loaded_period(company).from;
    }
    if (same_ascii_folded(formula, "$$SystemPeriodTo")) {
        return fake_loaded_period(company).to;
    }
    constexpr std::string_view num_items = "$$NumItems:";
    // The size must be strictly greater, so at least one character of the collection name follows
    // the prefix. With three ledgers "$$NumItems: Ledger" gives " 3".
    if (formula.size() > num_items.size() && same_ascii_folded(formula.substr(0, num_items.size()), num_items)) {
        const std::size_t count = master_count(company, trim_ascii(formula.substr(num_items.size())));
        if (count == static_cast<std::size_t>(-1)) {
            return std::nullopt;
        }
        return " " + std::to_string(count);
    }
    // One dollar sign names a company field, so "$Name" looks up NAME. The test of the second
    // character keeps unsupported $$ functions out of this branch.
    if (formula.size() > 1 && formula[0] == '$' && formula[1] != '$') {
        return company_field(company, upper(formula.substr(1)));
    }
    return std::nullopt;
}

std::expected<std::string, std::string> company_records(const InlineCollection& collection,
                                                        const std::vector<FakeCompany>& companies) {
    std::vector<FakeCompany> loaded;
    for (const FakeCompany& candidate : companies) {
        if (candidate.loaded) {
            loaded.push_back(candidate);
        }
    }
    InlineCollection with_computes = collection;
    // Every formula is tried on every loaded company before rendering, because records_text
    // silently leaves out a field without a value and could not report the failure. With no
    // company loaded nothing is tried, and the result is empty text.
    for (const auto& [name, formula] : collection.computes) {
        for (const FakeCompany& company : loaded) {
            if (!computed_value(company, formula)) {
                return std::unexpected("fake_tally: cannot evaluate the formula '" + formula + "'");
            }
        }
        // A computed name joins the fetched fields, so its element comes after those of the FETCH
        // list. It is folded here to match the comparison in the lookup below.
        with_computes.fetch.push_back(upper(name));
    }
    return records_text(with_computes, loaded, "COMPANY", false,
                        [&collection](const FakeCompany& company, std::string_view field) {
        // COMPUTE names are looked up first, so one that equals a company field hides that field,
        // in filters as well as in the output.
        for (const auto& [name, formula] : collection.computes) {
            if (upper(name) == field) {
                return computed_value(company, formula);
            }
        }
        return company_field(company, field);
    });
}

// Whether the group is `ancestor` or, when nested groups count, lies under it.
bool group_under(const FakeCompany& company, std::string_view group, std::string_view ancestor,
                 bool nested) {
    // The bound stops groups whose parents form a circle: with two groups naming each other, the
    // loop ends after three rounds and the answer is false. A chain through all n groups needs at
    // most n + 1 comparisons, so none is cut short.
    for (std::size_t depth = 0; depth <= company.groups.size(); ++depth) {
        if (same_ascii_folded(group, ancestor)) {
            return true;
        }
        if (!nested) {
            return false;
        }
        const auto found = std::ranges::find_if(company.groups, [&](const FakeMaster& candidate) {
            return same_ascii_folded(candidate.name, group);
        });
        // The climb ends at a name that is no group of the company or at a group without a parent.
        if (found == company.groups.end() || found->parent.empty()) {
            return false;
        }
        group = found->parent;
    }
    return false;
}

std::vector<FakeMaster> ledgers_of(const InlineCollection& collection, const FakeCompany& company) {
    if (!collection.child_of) {
        return company.ledgers;
    }
    const std::string group = fake_child_of_group(*collection.child_of);
    std::vector<FakeMaster> kept;
    for (const FakeMaster& ledger : company.ledgers) {
        // The test starts from the ledger's direct parent, so without BELONGSTO only ledgers
        // placed immediately in the group are kept.
        if (group_under(company, ledger.parent, group, collection.belongs_to)) {
            kept.push_back(ledger);
        }
    }
    return kept;
}

}  // namespace

std::expected<std::vector<FakeFormula>, std::string> collection_filters(
    const InlineCollection& collection) {
    std::vector<FakeFormula> filters;
    for (const std::string& formula : collection.formulas) {
        auto parsed = FakeFormula::parse(formula);
        if (!parsed) {
            // Reading stops at the first formula that cannot be parsed, and no partial list is
            // returned.
            return std::unexpected("fake_tally: cannot evaluate the formula '" + formula + "'");
        }
        filters.push_back(std::move(*parsed));
    }
    return filters;
}

std::string fake_child_of_group(std::string_view child_of) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> aliases{{
        {"$$GroupBank", "Bank Accounts"},
        {"$$GroupBankOD", "Bank OD A/c"},
        {"$$GroupCash", "Cash-in-Hand"},
        {"$$GroupSundryDebtors", "Sundry Debtors"},
        {"$$GroupSundryCreditors", "Sundry Creditors"},
        {"$$GroupDutiesTaxes", "Duties & Taxes"},
    }};
    child_of = trim_ascii(child_of);
    // Aliases are compared before quotes are removed, so an alias written inside quotes is taken
    // as a literal group name.
    for (const auto& [alias, group] : aliases) {
        if (same_ascii_folded(child_of, alias)) {
            return std::string(group);
        }
    }
    // One surrounding pair of quotes is dropped. The size check keeps a single quote character
    // from counting as both the opening and the closing one.
    if (child_of.size() >= 2 && child_of.front() == '"' && child_of.back() == '"') {
        child_of = child_of.substr(1, child_of.size() - 2);
    }
    return std::string(child_of);
}

std::optional<std::string> InlineCollection::definition(std::string_view name) const {
    std::optional<std::string> found;
    // The loop runs to the end on purpose of the result: when a name is defined twice, the later
    // definition wins.
    for (const auto& [defined, text] : definitions) {
        if (same_ascii_folded(defined, name)) {
            found = text;
        }
    }
    return found;
}

std::optional<InlineCollection> find_inline_collection(const FakeXmlElement& document,
                                                       std::string_view id) {
    const FakeXmlElement* message = document.find("TDLMESSAGE");
    if (message == nullptr) {
        return std::nullopt;
    }
    for (const FakeXmlElement& child : message->children) {
        if (child.name != "COLLECTION" || !same_ascii_folded(child.attribute("NAME").value_or(""), id)) {
            continue;
        }
        InlineCollection collection;
        // All SYSTEM formulae are gathered before any FILTER is resolved, so they may stand before
        // or after the COLLECTION in the message.
        for (const FakeXmlElement& system : message->children) {
            if (system.name == "SYSTEM") {
                collection.definitions.emplace_back(system.attribute("NAME").value_or(""),
                                                    system.text);
            }
        }
        collection.type = child.child_text("TYPE").value_or("");
        collection.child_of = child.child_text("CHILDOF");
        collection.belongs_to = same_ascii_folded(trim_ascii(child.child_text("BELONGSTO").value_or("")), "Yes");
        for (const FakeXmlElement& line : child.children) {
            // Picks the list that a line belongs to; a null pointer marks the other child
            // elements, which are handled separately or ignored.
            auto* lines = line.name == "COMPUTE"        ? &collection.computes
                          : line.name == "BY"           ? &collection.by
                          : line.name == "AGGRCOMPUTE" ? &collection.aggregates
                                                        : nullptr;
            if (lines != nullptr) {
                // A line without a colon has no name and is dropped without refusing the request.
                if (auto named = named_line(line.text)) {
                    lines->push_back(std::move(*named));
                }
            }
        }
        // TallyPrime takes the fields of every FETCH line.
        for (const FakeXmlElement& fetch : child.children) {
            if (fetch.name == "FETCH") {
                for (std::string& field : split_fields(fetch.text)) {
                    collection.fetch.push_back(std::move(field));
                }
            }
        }
        for (const FakeXmlElement& filter : child.children) {
            if (filter.name != "FILTER") {
                continue;
            }
            for (const std::string& name : split_fields(filter.text)) {
                // split_fields has put the name in upper case, which does no harm because
                // definition ignores case. The placeholder keeps a missing name in the text, so
                // that collection_filters can quote it when the parse fails.
                collection.formulas.push_back(
                    collection.definition(name).value_or("(no formula named " + name + ")"));
            }
        }
        // The first COLLECTION with a matching name is used; later ones of the same name are not
        // read.
        return collection;
    }
    return std::nullopt;
}

std::expected<std::string, std::string> inline_collection_records(
    const InlineCollection& collection, const std::vector<FakeCompany>& companies,
    const FakeCompany& company) {
    // Only this branch reads the whole list of companies; the others answer from the one company.
    // CHILDOF takes effect only in the Ledger branch, through ledgers_of. When no record is kept,
    // the result is a success with empty text, not a failure.
    if (same_ascii_folded(collection.type, "Company")) {
        return company_records(collection, companies);
    }
    if (same_ascii_folded(collection.type, "Ledger")) {
        return records_text(collection, ledgers_of(collection, company), "LEDGER", true, master_field);
    }
    if (same_ascii_folded(collection.type, "StockItem")) {
        return records_text(collection, company.stock_items, "STOCKITEM", true, master_field);
    }
    if (same_ascii_folded(collection.type, "Group")) {
        return records_text(collection, company.groups, "GROUP", true, master_field);
    }
    if (same_ascii_folded(collection.type, "TaxUnit")) {
        return records_text(collection, company.tax_units, "TAXUNIT", false, tax_unit_field);
    }
    if (same_ascii_folded(collection.type, "Bills")) {
        return records_text(collection, fake_open_bills(company), "BILL", false, bill_field);
    }
    return std::unexpected("fake_tally: no inline collection of TYPE '" + collection.type + "'");
}

}  // namespace zorvane::fakes
