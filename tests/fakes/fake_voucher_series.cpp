/*
 * Answers a test double's collection requests for voucher types, cost centres and voucher numbers
 * with TallyPrime-style XML, and converts voucher types and cost centres from and to JSON.
 * numbering_collection_records picks a writer by the collection's TYPE; the writer hands
 * kept_records_text a field reader for the filters and a lambda that appends one record. Formulas
 * decide which records appear, the FETCH list which children the types and centres carry.
 * fake_series_number stands apart: it works out the next number from a declared series and the
 * numbers already on the company's vouchers. The company is only read, and no state is kept
 * between calls.
 */
#include "tests/fakes/fake_voucher_series.h"

#include <algorithm>


#include <nlohmann/json.hpp>

#include "tests/fakes/fake_company.h"
#include "tests/fakes/fake_formulas.h"
#include "tests/fakes/fake_inline_collections.h"
#include "tests/fakes/fake_xml.h"

namespace zorvane::fakes {
namespace {

using nlohmann::json;

// A missing key and an explicit null both give nullopt, which keeps "not declared" apart from a
// declared 0. Text in place of the number makes get throw.
std::optional<std::int64_t> optional_number(const json& record, const char* key) {
    const auto member = record.find(key);
    if (member == record.end() || member->is_null()) {
        return std::nullopt;
    }
    return member->get<std::int64_t>();
}

// An absent key gives an empty list. Within an entry the date is required, since at throws without
// it, while a missing name becomes empty text. The order of the fixture is kept, and
// fake_series_number relies on it to settle entries of the same date.
std::vector<FakeSeriesAffix> read_affixes(const json& series, const char* key) {
    std::vector<FakeSeriesAffix> affixes;
    for (const json& affix : series.value(key, json::array())) {
        affixes.push_back(
            FakeSeriesAffix{affix.at("date").get<std::string>(), affix.value("name", "")});
    }
    return affixes;
}

json affixes_json(const std::vector<FakeSeriesAffix>& affixes) {
    json list = json::array();
    for (const FakeSeriesAffix& affix : affixes) {
        // Both inner pairs start with a string, so the library builds an object from the braces,
        // not an array of arrays.
        list.push_back({{"date", affix.date}, {"name", affix.name}});
    }
    return list;
}

// Leaves the key out when there is no number, so that optional_number reads nullopt back from the
// saved record.
void set_optional(json& record, const char* key, const std::optional<std::int64_t>& number) {
    if (number) {
        record[key] = *number;
    }
}

// TallyPrime writes numbers with a leading blank.
std::string tally_number(std::int64_t value) {
    return " " + std::to_string(value);
}

// Only the text is escaped. The element and the attributes go in as given, so they must already be
// well-formed markup, as the literals passed here are.
void append_text(std::string& out, std::string_view element, std::string_view text,
                 std::string_view attributes = {}) {
    out.append("<").append(element);
    if (!attributes.empty()) {
        out.append(" ").append(attributes);
    }
    out.append(">").append(fake_xml_escape(text)).append("</").append(element).append(">");
}

// Each affix becomes a list element of its own under the same tag; without affixes nothing is
// written, not even an empty list.
void append_affixes(std::string& out, std::string_view list,
                    const std::vector<FakeSeriesAffix>& affixes) {
    for (const FakeSeriesAffix& affix : affixes) {
        out.append("<").append(list).append(">");
        append_text(out, "DATE", affix.date);
        append_text(out, "NAME", affix.name);
        out.append("</").append(list).append(">");
    }
}

// The caller does not pass on which parts of the series were fetched, so a series is written whole
// or not at all.
void append_series(std::string& out, const FakeNumberingSeries& series) {
    out.append("<VOUCHERNUMBERSERIES.LIST>");
    append_text(out, "NAME", series.name);
    append_text(out, "NUMBERINGMETHOD", series.numbering_method);
    append_text(out, "PREFILLZERO", series.prefill_zero ? "Yes" : "No");
    // The test is for presence, not for value: a declared width of 0 is still written, as " 0".
    if (series.width) {
        append_text(out, "WIDTHOFNUMBER", tally_number(*series.width));
    }
    if (series.beginning_number) {
        append_text(out, "BEGINNINGNUMBER", tally_number(*series.beginning_number));
    }
    append_affixes(out, "PREFIXLIST.LIST", series.prefixes);
    append_affixes(out, "SUFFIXLIST.LIST", series.suffixes);
    for (const FakeSeriesRestart& restart : series.restarts) {
        out.append("<RESTARTFROMLIST.LIST>");
        append_text(out, "DATE", restart.date);
        append_text(out, "RESTARTFROM", restart.restart_from);
        // TallyPrime's own spelling of the tag.
        if (restart.beginning_number) {
            append_text(out, "PERIODBEGINNIGNUM", tally_number(*restart.beginning_number));
        }
        out.append("</RESTARTFROMLIST.LIST>");
    }
    out.append("</VOUCHERNUMBERSERIES.LIST>");
}

// A prefix test, so "VOUCHERNUMBERSERIES" also covers a fetched name with ".*" or a subfield after
// it. Case counts, so the FETCH names have to be in upper case. An empty FETCH list matches
// nothing, and the records then carry their attributes alone.
bool fetches(const InlineCollection& collection, std::string_view prefix) {
    for (const std::string& field : collection.fetch) {
        if (field.starts_with(prefix)) {
            return true;
        }
    }
    return false;
}

// Whether the record passes every filter formula; the failure names a formula the double
// cannot evaluate.
std::expected<bool, std::string> passes(const InlineCollection& collection,
                                        const FakeFieldReader& field_of) {
    bool kept = true;
    for (const std::string& formula : collection.formulas) {
        // Parsing happens per record, so a formula that cannot be parsed goes unreported when
        // there are no records to test.
        const auto parsed = FakeFormula::parse(formula);
        if (!parsed) {
            return std::unexpected("fake_tally: cannot evaluate the formula '" + formula + "'");
        }
        // Once a formula has refused the record, matches is no longer called, but the loop goes on
        // so that a later formula that does not parse still fails the request.
        kept = kept && parsed->matches(field_of);
    }
    return kept;
}

// The records that pass the collection's filters, each written by `write`.
template <typename Record, typename FieldOf, typename Write>
std::expected<std::string, std::string> kept_records_text(const InlineCollection& collection,
                                                          const std::vector<Record>& records,
                                                          FieldOf field_of, Write write) {
    std::string out;
    for (const Record& record : records) {
        const auto kept = passes(collection, [&](std::string_view field) {
            return field_of(record, field);
        });
        if (!kept) {
            // The first failure ends the answer, and the text gathered for earlier records is
            // dropped.
            return std::unexpected(kept.error());
        }
        if (*kept) {
            write(out, record);
        }
    }
    return out;
}

void append_language_name(std::string& out, std::string_view name) {
    out.append("<LANGUAGENAME.LIST><NAME.LIST TYPE=\"String\">");
    append_text(out, "NAME", name);
    out.append("</NAME.LIST></LANGUAGENAME.LIST>");
}

// Filters can test NAME and PARENT here; any other field reads as nullopt. Both attributes are
// written whatever was fetched, the children only on request.
std::expected<std::string, std::string> voucher_types_text(const InlineCollection& collection,
                                                           const FakeCompany& company) {
    const auto field_of = [](const FakeVoucherType& type,
                             std::string_view field) -> std::optional<std::string> {
        if (field == "NAME") {
            return type.name;
        }
        if (field == "PARENT") {
            return type.parent;
        }
        return std::nullopt;
    };
    return kept_records_text(collection, company.voucher_types, field_of,
                             [&](std::string& out, const FakeVoucherType& type) {
        out.append("    <VOUCHERTYPE NAME=\"").append(fake_xml_escape(type.name));
        out.append("\" RESERVEDNAME=\"").append(fake_xml_escape(type.reserved_name)).append("\">");
        if (fetches(collection, "PARENT")) {
            append_text(out, "PARENT", type.parent, "TYPE=\"String\"");
        }
        if (fetches(collection, "NAME")) {
            append_language_name(out, type.name);
        }
        if (fetches(collection, "VOUCHERNUMBERSERIES")) {
            for (const FakeNumberingSeries& series : type.series) {
                append_series(out, series);
            }
        }
        out.append("</VOUCHERTYPE>\r\n");
    });
}

// Works as voucher_types_text does, with NAME and CATEGORY as the fields a filter can test.
std::expected<std::string, std::string> cost_centres_text(const InlineCollection& collection,
                                                          const FakeCompany& company) {
    const auto field_of = [](const FakeCostCentre& centre,
                             std::string_view field) -> std::optional<std::string> {
        if (field == "NAME") {
            return centre.name;
        }
        if (field == "CATEGORY") {
            return centre.category;
        }
        return std::nullopt;
    };
    return kept_records_text(collection, company.cost_centres, field_of,
                             [&](std::string& out, const FakeCostCentre& centre) {
        out.append("    <COSTCENTRE NAME=\"").append(fake_xml_escape(centre.name));
        out.append("\" RESERVEDNAME=\"\">");
        if (fetches(collection, "NAME")) {
            append_language_name(out, centre.name);
        }
        // Two conditions have to hold: the request names the field, and the centre has an id.
        if (fetches(collection, "MASTERID") && centre.master_id) {
            append_text(out, "MASTERID", tally_number(*centre.master_id), "TYPE=\"Number\"");
        }
        if (fetches(collection, "CATEGORY")) {
            append_text(out, "CATEGORY", centre.category, "TYPE=\"String\"");
        }
        out.append("</COSTCENTRE>\r\n");
    });
}

std::expected<std::string, std::string> voucher_numbers_text(const InlineCollection& collection,
                                                             const FakeCompany& company,
                                                             const std::optional<std::string>& from,
                                                             const std::optional<std::string>& to) {
    // Both ends of the period are required, whereas voucher_collection_records takes a missing one
    // as open.
    if (!from || !to) {
        return std::unexpected(
            std::string("fake_tally: the voucher numbers need SVFROMDATE and SVTODATE"));
    }
    const auto field_of = [](const FakeVoucher& voucher,
                             std::string_view field) -> std::optional<std::string> {
        if (field == "VOUCHERTYPENAME") {
            return voucher.voucher_type_name;
        }
        return std::nullopt;
    };
    return kept_records_text(collection, company.vouchers, field_of,
                             [&](std::string& out, const FakeVoucher& voucher) {
        // YYYYMMDD text sorts as the dates do, so comparing strings is enough, and both ends are
        // included. The formulas have already run by now, so one that cannot be parsed fails the
        // answer even if the vouchers all lie outside the period.
        if (voucher.date < *from || voucher.date > *to) {
            return;
        }
        out.append("    <VOUCHER REMOTEID=\"").append(fake_xml_escape(voucher.guid));
        out.append("\" VCHTYPE=\"").append(fake_xml_escape(voucher.voucher_type_name));
        out.append("\" ACTION=\"Create\" OBJVIEW=\"Accounting Voucher View\">");
        // A voucher without a number still appears, as an element with attributes and no child.
        if (voucher.voucher_number) {
            append_text(out, "VOUCHERNUMBER", *voucher.voucher_number);
        }
        out.append("</VOUCHER>\r\n");
    });
}

}  // namespace

FakeVoucherType read_fake_voucher_type(const json& record) {
    FakeVoucherType type{record.at("name").get<std::string>(), record.value("parent", ""),
                         record.value("reserved_name", ""), {}};
    for (const json& series : record.value("series", json::array())) {
        // The values are given by position, so they must follow the member order of
        // FakeNumberingSeries. Swapping the two optional numbers or the two affix lists would
        // still compile.
        FakeNumberingSeries read{series.value("name", ""),
                                 series.value("numbering_method", ""),
                                 optional_number(series, "width"),
                                 series.value("prefill_zero", false),
                                 optional_number(series, "beginning_number"),
                                 read_affixes(series, "prefixes"),
                                 read_affixes(series, "suffixes"),
                                 {}};
        for (const json& restart : series.value("restarts", json::array())) {
            read.restarts.push_back(FakeSeriesRestart{restart.at("date").get<std::string>(),
                                                      restart.value("restart_from", ""),
                                                      optional_number(restart, "beginning_number")});
        }
        type.series.push_back(std::move(read));
    }
    return type;
}

// Only the name is required. Without a master id the member stays nullopt, and both the JSON and
// the XML then leave it out.
FakeCostCentre read_fake_cost_centre(const json& record) {
    return FakeCostCentre{record.at("name").get<std::string>(), record.value("category", ""),
                          optional_number(record, "master_id")};
}

// Counterpart of read_fake_voucher_type: a key changed here must change there too. Defaults the
// reader filled in are written out, such as prefill_zero false, while absent numbers stay absent.
json fake_voucher_type_json(const FakeVoucherType& type) {
    json series_list = json::array();
    for (const FakeNumberingSeries& series : type.series) {
        json restarts = json::array();
        for (const FakeSeriesRestart& restart : series.restarts) {
            json written = {{"date", restart.date}, {"restart_from", restart.restart_from}};
            set_optional(written, "beginning_number", restart.beginning_number);
            restarts.push_back(std::move(written));
        }
        json written = {{"name", series.name},
                        {"numbering_method", series.numbering_method},
                        {"prefill_zero", series.prefill_zero},
                        {"prefixes", affixes_json(series.prefixes)},
                        {"suffixes", affixes_json(series.suffixes)},
                        {"restarts", std::move(restarts)}};
        set_optional(written, "width", series.width);
        set_optional(written, "beginning_number", series.beginning_number);
        series_list.push_back(std::move(written));
    }
    return {{"name", type.name},
            {"parent", type.parent},
            {"reserved_name", type.reserved_name},
            {"series", std::move(series_list)}};
}

json fake_cost_centre_json(const FakeCostCentre& centre) {
    json record = {{"name", centre.name}, {"category", centre.category}};
    set_optional(record, "master_id", centre.master_id);
    return record;
}

std::optional<std::expected<std::string, std::string>> numbering_collection_records(
    const FakeXmlElement& document, const InlineCollection& collection, const FakeCompany& company,
    const std::optional<std::string>& from, const std::optional<std::string>& to) {
    if (same_ascii_folded(collection.type, "VoucherType")) {
        return voucher_types_text(collection, company);
    }
    if (same_ascii_folded(collection.type, "CostCentre")) {
        return cost_centres_text(collection, company);
    }
    const FakeXmlElement* native = document.find("NATIVEMETHOD");
    // TYPE Voucher alone is not enough to be answered here: without the VoucherNumber method the
    // result is nullopt. The element may be missing, so native is tested before its text is read,
    // and the text is trimmed so that blanks around the name do not defeat the comparison.
    if (same_ascii_folded(collection.type, "Voucher") && native != nullptr &&
        same_ascii_folded(trim_ascii(native->text), "VoucherNumber")) {
        return voucher_numbers_text(collection, company, from, to);
    }
    return std::nullopt;
}

// The pointer leads into company.voucher_types and holds only while that vector is unchanged. If
// two names differ only in case, the first declared is returned.
const FakeVoucherType* find_fake_voucher_type(const FakeCompany& company, std::string_view name) {
    for (const FakeVoucherType& type : company.voucher_types) {
        if (same_ascii_folded(type.name, name)) {
            return &type;
        }
    }
    return nullptr;
}

// With prefix "PUR/", width 4, zero fill and vouchers PUR/0007 and PUR/0012, the result is
// PUR/0013. Nothing is reserved: a second call returns the same number until a voucher carrying it
// is among company.vouchers.
std::optional<std::string> fake_series_number(const FakeCompany& company, std::string_view type,
                                              std::string_view date) {
    const FakeVoucherType* declared = find_fake_voucher_type(company, type);
    if (declared == nullptr || declared->series.empty()) {
        return std::nullopt;
    }
    // The first series serves unless one is named Default. The loop does not stop at a match, so
    // the last of several such series is used.
    const FakeNumberingSeries* series = &declared->series.front();
    for (const FakeNumberingSeries& candidate : declared->series) {
        if (same_ascii_folded(candidate.name, "Default")) {
            series = &candidate;
        }
    }
    // A prefix test, so "Automatic (Manual Override)" counts as automatic. Case matters, and an
    // empty method gives no number.
    if (!series->numbering_method.starts_with("Automatic")) {
        return std::nullopt;
    }
    auto in_force = [&](const std::vector<FakeSeriesAffix>& affixes) {
        const FakeSeriesAffix* latest = nullptr;
        for (const FakeSeriesAffix& affix : affixes) {
            // The list need not be sorted. With "A/" from 20240401 and "B/" from 20250401, a
            // voucher of 20250315 gets "A/". Of two entries with the same date the later in the
            // list wins, because of the <= against latest.
            if (affix.date <= date && (latest == nullptr || latest->date <= affix.date)) {
                latest = &affix;
            }
        }
        // Empty text stands for no affix in force; any number starts and ends with it, so the
        // checks below need no special case.
        return latest != nullptr ? latest->name : std::string();
    };
    const std::string prefix = in_force(series->prefixes);
    const std::string suffix = in_force(series->suffixes);
    std::int64_t next = series->beginning_number.value_or(1);
    for (const FakeVoucher& voucher : company.vouchers) {
        // The voucher's own date is not looked at; its affixes tie a number to the count. Once
        // "B/" is in force, numbers under "A/" drop out and the count starts again from the
        // beginning number.
        if (!same_ascii_folded(voucher.voucher_type_name, type) || !voucher.voucher_number) {
            continue;
        }
        const std::string& number = *voucher.voucher_number;
        // The size test leaves at least one character for the digits, as stoll throws on empty
        // text. It also stops prefix and suffix from overlapping: with "A-" and "-A", the number
        // "A-A" passes both other tests, yet 3 - 2 - 2 would wrap around.
        if (number.size() <= prefix.size() + suffix.size() || !number.starts_with(prefix) ||
            !number.ends_with(suffix)) {
            continue;
        }
        const std::string digits =
            number.substr(prefix.size(), number.size() - prefix.size() - suffix.size());
        // Nine digits at most keeps stoll well within range. Anything but digits, as in PUR/12A,
        // leaves the voucher out of the count.
        if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        next = std::max<std::int64_t>(next, std::stoll(digits) + 1);
    }
    std::string digits = std::to_string(next);
    // A missing width counts as 0. A negative one is raised to 0 before the cast, which would
    // otherwise turn -1 into a huge size and ask insert for as many zeros.
    const auto width = static_cast<std::size_t>(std::max<std::int64_t>(series->width.value_or(0), 0));
    // The width covers the digits alone, not the affixes: 13 at width 4 becomes 0013, while 12345
    // is longer already and stays whole.
    if (series->prefill_zero && digits.size() < width) {
        digits.insert(0, width - digits.size(), '0');
    }
    return prefix + digits + suffix;
}

}  // namespace zorvane::fakes
