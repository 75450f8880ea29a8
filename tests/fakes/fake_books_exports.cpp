/*
 * Builds the XML records that answer a collection request, from company fixtures held in memory.
 * The request's TYPE picks a builder in books_sync_records. Group, ledger and voucher records are
 * first tested against the request's formulas through a FieldOf, a function that looks up one
 * field of one record by name, and only then written. Every builder appends to a string through
 * the same row helpers and leaves the fixtures unchanged, so equal input gives equal text. A
 * formula that cannot be read, or an unknown TYPE, comes back as an error in place of records.
 */
#include "tests/fakes/fake_books_exports.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>

#include "tests/fakes/fake_formulas.h"
#include "tests/fakes/fake_vouchers.h"

namespace zorvane::fakes {
namespace {

using FieldOf = std::function<std::optional<std::string>(std::string_view)>;

// Folds a missing key and an empty value into the same empty string, so callers need one test for
// both.
std::string text_or_empty(const std::map<std::string, std::string>& fields, const std::string& key) {
    const auto found = fields.find(key);
    return found == fields.end() ? std::string() : found->second;
}

// With no filters all_of is true, so an unfiltered collection keeps every record; several filters
// must all match.
bool passes(const std::vector<FakeFormula>& filters, const FieldOf& field_of) {
    return std::ranges::all_of(filters, [&](const FakeFormula& filter) { return filter.matches(field_of); });
}

// Compares dates as text, which gives calendar order only because YYYYMMDD has a fixed width. Both
// ends are inclusive and a missing bound is open: with from 20240401 and to 20240430, the date
// 20240430 is kept and 20240501 is not.
bool in_period(const std::string& date, const std::optional<std::string>& from,
               const std::optional<std::string>& to) {
    return (!from || date >= *from) && (!to || date <= *to);
}

// Leaves the element open, so each call needs a close_row with the same element name. The two
// names are escaped for use in attributes, the element name is written as given, and RESERVEDNAME
// is written even when empty.
void open_row(std::string& out, std::string_view element, std::string_view name,
              std::string_view reserved = {}) {
    out.append("    <").append(element).append(" NAME=\"").append(fake_xml_escape(name));
    out.append("\" RESERVEDNAME=\"").append(fake_xml_escape(reserved)).append("\">\r\n");
}

void close_row(std::string& out, std::string_view element) {
    out.append("    </").append(element).append(">\r\n");
}

// ---- Company ---------------------------------------------------------------------------

std::int64_t highest_master_alter_id(const FakeCompany& company) {
    // Groups and ledgers share one maximum, and a company without either gives 0.
    std::int64_t highest = 0;
    for (const auto* masters : {&company.groups, &company.ledgers}) {
        for (const FakeMaster& master : *masters) {
            highest = std::max(highest, master.alter_id);
        }
    }
    return highest;
}

std::int64_t highest_voucher_alter_id(const FakeCompany& company) {
    std::int64_t highest = 0;
    for (const FakeVoucher& voucher : company.vouchers) {
        highest = std::max(highest, voucher.alter_id);
    }
    // A deletion carries an alter id of its own, so leaving these out would hide it from a reader
    // that compares counters. If the live vouchers end at 32 and a deletion took 33, the answer
    // must be 33.
    for (const FakeDeletedVoucher& deleted : company.deleted_vouchers) {
        highest = std::max(highest, deleted.alter_id);
    }
    return highest;
}

// 31 March after the date (the end of its April-to-March year).
std::string financial_year_end(const std::string& date) {
    // Anything but eight characters, such as the empty date of a company without vouchers, gives
    // an empty result here; std::stoi would throw on an empty string.
    if (date.size() != 8) {
        return {};
    }
    const int year = std::stoi(date.substr(0, 4));
    const int month = std::stoi(date.substr(4, 2));
    // January to March belong to the year that ends in the same calendar year: 20240620 gives
    // 20250331, while 20240215 gives 20240331.
    return std::to_string(month >= 4 ? year + 1 : year) + "0331";
}

// The COMPUTE lines of the request's collection: the name before " : " and the formula after.
std::vector<std::pair<std::string, std::string>> compute_lines(const FakeXmlElement& document) {
    std::vector<std::pair<std::string, std::string>> lines;
    const FakeXmlElement* collection = document.find("COLLECTION");
    if (collection == nullptr) {
        return lines;
    }
    for (const FakeXmlElement& child : collection->children) {
        if (child.name != "COMPUTE") {
            continue;
        }
        // Splits at the first colon, so later colons stay in the formula. "LoadedFrom :
        // $$SystemPeriodFrom" becomes the pair LoadedFrom and $$SystemPeriodFrom after trimming,
        // and a line without a colon is skipped.
        const auto colon = child.text.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        lines.emplace_back(std::string(trim_ascii(std::string_view(child.text).substr(0, colon))),
                           std::string(trim_ascii(std::string_view(child.text).substr(colon + 1))));
    }
    return lines;
}

// Covers all loaded companies, not just the one the request selects, and reads neither the filter
// nor the fetch list. Only the COMPUTE lines change what is written.
std::string company_records(const FakeXmlElement& document, const std::vector<FakeCompany>& companies) {
    std::string out;
    const auto computes = compute_lines(document);
    for (const FakeCompany& company : companies) {
        if (!company.loaded) {
            continue;
        }
        const std::string books_from = company.books_from.value_or("");
        const std::string last = fake_last_voucher_date(company);
        const auto [loaded_from, loaded_to] = fake_loaded_period(company);
        open_row(out, "COMPANY", company.name);
        append_fake_element(out, "NAME", company.name, "TYPE=\"String\"");
        append_fake_element(out, "BOOKSFROM", books_from, "TYPE=\"Date\"");
        append_fake_element(out, "ENDINGAT", last, "TYPE=\"Date\"");
        append_fake_element(out, "ALTMSTID", fake_tally_number(highest_master_alter_id(company)), "TYPE=\"Number\"");
        append_fake_element(out, "ALTVCHID", fake_tally_number(highest_voucher_alter_id(company)), "TYPE=\"Number\"");
        // The element takes the upper-cased name from the request, so LoadedFrom is answered as
        // LOADEDFROM. A formula other than these two adds no element and raises no error.
        for (const auto& [name, formula] : computes) {
            std::string upper_name(name);
            // The lambda takes unsigned char because std::toupper is undefined for negative
            // values, which a plain char can hold for non-ASCII bytes.
            std::ranges::transform(upper_name, upper_name.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
            if (same_ascii_folded(formula, "$$SystemPeriodFrom")) {
                append_fake_element(out, upper_name, loaded_from, "TYPE=\"Date\"");
            } else if (same_ascii_folded(formula, "$$SystemPeriodTo")) {
                append_fake_element(out, upper_name, loaded_to, "TYPE=\"Date\"");
            }
        }
        close_row(out, "COMPANY");
    }
    return out;
}

// ---- Masters ---------------------------------------------------------------------------

FieldOf master_fields(const FakeCompany& company, const FakeMaster& master, bool ledger) {
    // Captures the company and the master by reference, so the function must not outlive them;
    // master_records uses it within one expression. Field names are matched exactly in upper case.
    return [&company, &master, ledger](std::string_view field) -> std::optional<std::string> {
        if (field == "NAME") {
            return master.name;
        }
        if (field == "PARENT") {
            return master.parent;
        }
        if (field == "ALTERID") {
            return fake_tally_number(master.alter_id);
        }
        if (field == "MASTERID") {
            return fake_tally_number(master.master_id);
        }
        // Only ledgers get a made-up GUID. For a group the name falls through to the fixture's own
        // field map and gives nullopt when it is not there.
        if (field == "GUID" && ledger) {
            return fake_ledger_guid(company, master);
        }
        const auto found = master.fields.find(std::string(field));
        return found == master.fields.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
}

void group_row(std::string& out, const FakeMaster& group) {
    const std::string reserved = text_or_empty(group.fields, "RESERVEDNAME");
    open_row(out, "GROUP", group.name, reserved);
    append_fake_element(out, "PARENT", group.parent, "TYPE=\"String\"");
    append_fake_element(out, "RESERVEDNAME", reserved, "TYPE=\"String\"");
    const std::string revenue = text_or_empty(group.fields, "ISREVENUE");
    const std::string deemed = text_or_empty(group.fields, "ISDEEMEDPOSITIVE");
    // A flag that the fixture lacks or leaves empty is sent as No, so both flags are present in
    // every group.
    append_fake_element(out, "ISREVENUE", revenue.empty() ? "No" : revenue, "TYPE=\"Logical\"");
    append_fake_element(out, "ISDEEMEDPOSITIVE", deemed.empty() ? "No" : deemed, "TYPE=\"Logical\"");
    append_fake_element(out, "ALTERID", fake_tally_number(group.alter_id), "TYPE=\"Number\"");
    close_row(out, "GROUP");
}

// Days from 31 December 1899 to the date (YYYYMMDD), as TallyPrime's JD attribute counts them.
std::int64_t julian_day(const std::string& date) {
    using namespace std::chrono;
    // The date must be eight digits, which the caller checks by length, since substr and stoi
    // would throw on an empty one. Converting both dates to sys_days makes the difference a plain
    // day count: 1 January 1900 is 1 and 14 April 2024 is 45395.
    const year_month_day day{year(std::stoi(date.substr(0, 4))), month(static_cast<unsigned>(std::stoi(date.substr(4, 2)))),
                             std::chrono::day(static_cast<unsigned>(std::stoi(date.substr(6, 2))))};
    const year_month_day start{year(1899), December, std::chrono::day(31)};
    return (sys_days(day) - sys_days(start)).count();
}

// Fixes the order in which these optional fields are written, whatever the order of the fixture's
// map. A field that is not listed here is not sent from that map.
constexpr const char* ledger_fields[] = {
    "OPENINGBALANCE", "PARTYGSTIN", "ISBILLWISEON", "TAXTYPE", "GSTDUTYHEAD", "LEDGERSTATENAME",
    "COUNTRYNAME", "PINCODE", "INCOMETAXNUMBER", "GSTREGISTRATIONTYPE"};

void ledger_row(std::string& out, const FakeCompany& company, const FakeMaster& ledger) {
    open_row(out, "LEDGER", ledger.name);
    append_fake_element(out, "PARENT", ledger.parent, "TYPE=\"String\"");
    append_fake_element(out, "GUID", fake_ledger_guid(company, ledger), "TYPE=\"String\"");
    append_fake_element(out, "ALTERID", fake_tally_number(ledger.alter_id), "TYPE=\"Number\"");
    for (const char* field : ledger_fields) {
        // A field missing from the fixture is left out altogether, while one present but empty is
        // still passed on for writing.
        if (const auto found = ledger.fields.find(field); found != ledger.fields.end()) {
            append_fake_element(out, field, found->second);
        }
    }
    if (!ledger.address.empty()) {
        out.append("<ADDRESS.LIST TYPE=\"String\">");
        for (const std::string& line : ledger.address) {
            append_fake_element(out, "ADDRESS", line);
        }
        out.append("</ADDRESS.LIST>");
    }
    for (const FakeBill& bill : ledger.bills) {
        out.append("<BILLALLOCATIONS.LIST>");
        append_fake_element(out, "NAME", bill.name, "TYPE=\"String\"");
        append_fake_element(out, "BILLDATE", bill.date, "TYPE=\"Date\"");
        // The bill's closing amount is what goes out as its opening balance.
        append_fake_element(out, "OPENINGBALANCE", bill.closing, "TYPE=\"Amount\"");
        // Bills without a full due date get no credit period. The due date is sent twice, as the
        // element's text and as its P attribute, next to the day number in JD.
        if (bill.due.size() == 8) {
            const auto jd = std::to_string(julian_day(bill.due));
            append_fake_element(out, "BILLCREDITPERIOD", bill.due, "JD=\"" + jd + "\" P=\"" + bill.due + "\"");
        }
        out.append("</BILLALLOCATIONS.LIST>");
    }
    // Appended unescaped because it already holds markup; escaping it would turn its tags into
    // text.
    out.append(ledger.udf_xml);
    close_row(out, "LEDGER");
}

// The filter loop shared by groups and ledgers; Row is called as row(out, master) for each master
// that passes. Filters are read before any row is written, so a failure never comes with partial
// records.
template <typename Row>
std::expected<std::string, std::string> master_records(const InlineCollection& collection,
                                                       const FakeCompany& company,
                                                       const std::vector<FakeMaster>& masters,
                                                       bool ledgers, Row row) {
    auto filters = collection_filters(collection);
    if (!filters) {
        return std::unexpected(filters.error());
    }
    std::string out;
    for (const FakeMaster& master : masters) {
        if (passes(*filters, master_fields(company, master, ledgers))) {
            row(out, master);
        }
    }
    return out;
}

// ---- Vouchers --------------------------------------------------------------------------

FieldOf voucher_fields(const FakeVoucher& voucher) {
    // Holds a reference to the voucher, which must outlive the returned function. Other names give
    // nullopt, so a filter can only draw on the fields listed here.
    return [&voucher](std::string_view field) -> std::optional<std::string> {
        if (field == "GUID") {
            return voucher.guid;
        }
        if (field == "ALTERID") {
            return fake_tally_number(voucher.alter_id);
        }
        if (field == "MASTERID") {
            return fake_tally_number(voucher.master_id);
        }
        if (field == "DATE") {
            return voucher.date;
        }
        if (field == "VOUCHERNUMBER") {
            return voucher.voucher_number;
        }
        if (field == "REFERENCE") {
            return voucher.reference;
        }
        return std::nullopt;
    };
}

void identity_row(std::string& out, const std::string& guid, std::int64_t alter_id,
                  const std::string& date, bool deleted) {
    out.append("    <VOUCHER>");
    append_fake_element(out, "GUID", guid, "TYPE=\"String\"");
    append_fake_element(out, "ALTERID", fake_tally_number(alter_id), "TYPE=\"Number\"");
    append_fake_element(out, "DATE", date, "TYPE=\"Date\"");
    append_fake_element(out, "ISDELETED", fake_yes_no(deleted), "TYPE=\"Logical\"");
    out.append("</VOUCHER>\r\n");
}

std::expected<std::string, std::string> voucher_records(const FakeXmlElement& document,
                                                        const InlineCollection& collection,
                                                        const FakeCompany& company,
                                                        const std::optional<std::string>& from,
                                                        const std::optional<std::string>& to) {
    auto filters = collection_filters(collection);
    if (!filters) {
        return std::unexpected(filters.error());
    }
    // One fetched field containing this text switches all live vouchers to the full form. The
    // search is for a substring, so ALLLEDGERENTRIES. counts as well.
    const bool whole = std::ranges::any_of(collection.fetch, [](const std::string& field) {
        return field.find("LEDGERENTRIES.") != std::string::npos;
    });
    // Sums are handled first and return at once, so neither the fetch list nor INCLUDEDELETED
    // affects them. The collected pointers refer into company.vouchers, which stays unchanged
    // meanwhile.
    if (!collection.aggregates.empty()) {
        std::vector<const FakeVoucher*> kept;
        for (const FakeVoucher& voucher : company.vouchers) {
            if (in_period(voucher.date, from, to) && passes(*filters, voucher_fields(voucher))) {
                kept.push_back(&voucher);
            }
        }
        return fake_voucher_aggregates(collection, kept);
    }
    std::string out;
    for (const FakeVoucher& voucher : company.vouchers) {
        if (!in_period(voucher.date, from, to) || !passes(*filters, voucher_fields(voucher))) {
            continue;
        }
        if (whole) {
            append_fake_voucher(out, voucher, company.gst_registration_number);
        } else {
            identity_row(out, voucher.guid, voucher.alter_id, voucher.date, false);
        }
    }
    const FakeXmlElement* include_deleted = document.find("INCLUDEDELETED");
    if (include_deleted != nullptr && same_ascii_folded(trim_ascii(include_deleted->text), "Yes")) {
        for (const FakeDeletedVoucher& deleted : company.deleted_vouchers) {
            // Wraps the deletion in a voucher so that the same period and filter tests apply to
            // it. Only GUID, date and alter id are filled in; a filter on another field sees the
            // default value.
            FakeVoucher tombstone;
            tombstone.guid = deleted.guid;
            tombstone.date = deleted.date;
            tombstone.alter_id = deleted.alter_id;
            if (in_period(deleted.date, from, to) && passes(*filters, voucher_fields(tombstone))) {
                // Tombstones follow all live vouchers and keep this short form even when the live
                // ones are written whole.
                identity_row(out, deleted.guid, deleted.alter_id, deleted.date, true);
            }
        }
    }
    return out;
}

std::string voucher_type_records(const FakeCompany& company) {
    std::string out;
    for (const FakeVoucherType& type : company.voucher_types) {
        open_row(out, "VOUCHERTYPE", type.name, type.reserved_name);
        append_fake_element(out, "PARENT", type.parent, "TYPE=\"String\"");
        close_row(out, "VOUCHERTYPE");
    }
    return out;
}

}  // namespace

std::string fake_last_voucher_date(const FakeCompany& company) {
    std::string last;
    for (const FakeVoucher& voucher : company.vouchers) {
        // Taking the maximum makes the result independent of the fixture's voucher order, and the
        // empty start value sorts before any date. Deleted vouchers do not count.
        last = std::max(last, voucher.date);
    }
    return last;
}

FakeLoadedPeriod fake_loaded_period(const FakeCompany& company) {
    const std::string books_from = company.books_from.value_or("");
    const std::string last = fake_last_voucher_date(company);
    // Each end falls back on its own, so a fixture may set just one. Books starting 20240401 with
    // no vouchers give an end of 20250331; without a start date as well, the end is empty.
    return {company.loaded_from.value_or(books_from),
            company.loaded_to.value_or(financial_year_end(last.empty() ? books_from : last))};
}

std::string fake_ledger_guid(const FakeCompany& company, const FakeMaster& ledger) {
    if (!ledger.guid.empty()) {
        return ledger.guid;
    }
    // FNV-1a over both names, written in the shape of TallyPrime's GUIDs.
    std::uint64_t hash = 14695981039346656037ULL;
    // The 0xff mixed in after each name keeps the boundary between them: "AB" with "C" hashes
    // differently from "A" with "BC". That byte does not occur in UTF-8 text. Renaming the company
    // or the ledger changes the result.
    for (const std::string* text : {&company.name, &ledger.name}) {
        for (const unsigned char c : *text) {
            hash = (hash ^ c) * 1099511628211ULL;
        }
        hash = (hash ^ 0xff) * 1099511628211ULL;
    }
    char text[48];
    // The text is always 45 characters, which fits the buffer with its terminator. The
    // twelve-digit group holds the low 48 bits of the hash, so it repeats bits of the two groups
    // before it, and the last group is the low 32 bits of the master id.
    std::snprintf(text, sizeof text, "fa4e0000-%04x-%04x-%04x-%012llx-%08x",
                  static_cast<unsigned>(hash >> 48), static_cast<unsigned>((hash >> 32) & 0xffff),
                  static_cast<unsigned>((hash >> 16) & 0xffff),
                  static_cast<unsigned long long>(hash & 0xffffffffffffULL),
                  static_cast<unsigned>(ledger.master_id));
    return text;
}

std::expected<std::string, std::string> books_sync_records(
    const FakeXmlElement& document, const InlineCollection& collection,
    const std::vector<FakeCompany>& companies, const FakeCompany& company,
    const std::optional<std::string>& from, const std::optional<std::string>& to) {
    // TYPE is compared without regard to ASCII case. The period bounds reach vouchers only.
    const std::string& type = collection.type;
    if (same_ascii_folded(type, "Company")) {
        return company_records(document, companies);
    }
    if (same_ascii_folded(type, "Group")) {
        return master_records(collection, company, company.groups, false, group_row);
    }
    if (same_ascii_folded(type, "Ledger")) {
        // The lambda carries the company along because a ledger's GUID may be made from the
        // company's name; group_row needs no company and is passed directly.
        return master_records(collection, company, company.ledgers, true,
                              [&company](std::string& out, const FakeMaster& ledger) { ledger_row(out, company, ledger); });
    }
    if (same_ascii_folded(type, "Voucher")) {
        return voucher_records(document, collection, company, from, to);
    }
    if (same_ascii_folded(type, "VoucherType")) {
        return voucher_type_records(company);
    }
    return std::unexpected("fake_tally: no books export of TYPE '" + type + "'");
}

}  // namespace zorvane::fakes
