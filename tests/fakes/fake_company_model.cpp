/*
 * Answers TallyPrime XML requests from a set of in-memory companies. A request reaches answer
 * through the responder that serve_on installs; it is parsed, matched to a loaded company and then
 * dispatched to an export builder or to the import path. Exports turn the stored records into XML,
 * while imports check each record, change the stored company and count the outcome in
 * FakeImportCounters, from which the import answer is written. The companies, the options, the
 * request count and the list of unanswered requests are shared state guarded by lock_. The helpers
 * that change companies or options take no lock themselves and rely on answer holding it.
 */
#include "tests/fakes/fake_company_model.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <expected>
#include <utility>

#include "tests/fakes/fake_bills.h"
#include "tests/fakes/fake_books_exports.h"
#include "tests/fakes/fake_inline_collections.h"
#include "tests/fakes/fake_master_import.h"
#include "tests/fakes/fake_object_exports.h"
#include "tests/fakes/fake_voucher_series.h"
#include "tests/fakes/fake_vouchers.h"
#include "tests/fakes/fake_xml.h"

namespace zorvane::fakes {
namespace {

// Ends inside an open COLLECTION element, so whatever is appended after it has to be followed by
// kCollectionTail to close COLLECTION, DATA, BODY and ENVELOPE.
constexpr std::string_view kCollectionHead =
    "<ENVELOPE>\r\n <HEADER>\r\n  <VERSION>1</VERSION>\r\n  <STATUS>1</STATUS>\r\n </HEADER>\r\n"
    " <BODY>\r\n  <DESC>\r\n  </DESC>\r\n  <DATA>\r\n   <COLLECTION>\r\n";
constexpr std::string_view kCollectionTail =
    "   </COLLECTION>\r\n  </DATA>\r\n </BODY>\r\n</ENVELOPE>\r\n";

// The counters TallyPrime puts in DESC/CMPINFO before the data of a voucher export, one
// element per kind of object; only VOUCHER is not 0. Its count element is named like the
// voucher element but holds a number.
constexpr std::array<std::string_view, 20> kCounterNames{
    "COMPANY",      "GROUP",         "LEDGER",      "COSTCATEGORY", "COSTCENTRE",
    "GODOWN",       "STOCKGROUP",    "STOCKCATEGORY", "STOCKITEM",  "VOUCHERTYPE",
    "CURRENCY",     "UNIT",          "BUDGET",      "CLIENTRULE",   "SERVERRULE",
    "STATE",        "TDSRATE",       "TAXUNIT",     "GSTCLASSIFICATION", "VOUCHER"};

// A voucher export: the collection head with the counters block, the VOUCHER elements, the
// tail.
std::string voucher_collection_answer(std::string_view records) {
    // The count is taken from the finished text. The space in the search string limits it to
    // opening tags with attributes, so VOUCHERTYPENAME or the plain counter element does not add
    // to it.
    std::size_t vouchers = 0;
    for (std::size_t at = records.find("<VOUCHER "); at != std::string_view::npos;
         at = records.find("<VOUCHER ", at + 1)) {
        ++vouchers;
    }
    std::string out =
        "<ENVELOPE>\r\n <HEADER>\r\n  <VERSION>1</VERSION>\r\n  <STATUS>1</STATUS>\r\n </HEADER>\r\n"
        " <BODY>\r\n  <DESC>\r\n   <CMPINFO>\r\n";
    // Two vouchers in the records give <VOUCHER>2</VOUCHER> here, and every other name gets 0. The
    // counters follow the order of the array.
    for (const std::string_view name : kCounterNames) {
        out.append("    <").append(name).append(">");
        out.append(name == "VOUCHER" ? std::to_string(vouchers) : "0");
        out.append("</").append(name).append(">\r\n");
    }
    out.append("   </CMPINFO>\r\n  </DESC>\r\n  <DATA>\r\n   <COLLECTION>\r\n");
    return out.append(records).append(kCollectionTail);
}

// What TallyPrime answers an Export of TYPE Function: only the counters block, no data.
std::string function_answer() {
    // With no records the counters all come out as 0. The text is then cut just before DATA, which
    // keeps the finished DESC block, and the two elements still open at that point, BODY and
    // ENVELOPE, are closed again.
    std::string out = voucher_collection_answer("");
    return out.substr(0, out.find("  <DATA>")) + " </BODY>\r\n</ENVELOPE>\r\n";
}

// STATUS 0 together with a LINEERROR marks the refusal of a whole request. The message can quote
// text from the request, so it is escaped to keep the answer well formed.
std::string error_answer_text(std::string_view message) {
    std::string text =
        "<ENVELOPE><HEADER><VERSION>1</VERSION><STATUS>0</STATUS></HEADER><BODY><DATA><LINEERROR>";
    text.append(fake_xml_escape(message));
    text.append("</LINEERROR></DATA></BODY></ENVELOPE>");
    return text;
}

// "01-Apr-2024" or "20240401" as YYYYMMDD; nothing for any other form.
std::optional<std::string> as_yyyymmdd(std::string_view text) {
    text = trim_ascii(text);
    if (text.size() == 8) {
        return std::string(text);
    }
    static constexpr std::array<std::string_view, 12> months{
        "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
    // "05-Apr-2025", or "1-Apr-2024" with the day unpadded.
    const std::size_t day_digits = text.size() == 10 ? 1 : 2;
    // The length is tested first, which keeps the two index reads in range. "1-Apr-2024" has 10
    // characters, so day_digits is 1, the hyphens stand at 1 and 5 and the year starts at 6;
    // "01-Apr-2024" has 11, with hyphens at 2 and 6 and the year at 7.
    if (text.size() != 9 + day_digits || text[day_digits] != '-' || text[day_digits + 4] != '-') {
        return std::nullopt;
    }
    const std::string day = (day_digits == 1 ? "0" : "") + std::string(text.substr(0, day_digits));
    for (std::size_t month = 0; month < months.size(); ++month) {
        if (same_ascii_folded(text.substr(day_digits + 1, 3), months[month])) {
            // The index counts from 0, so "apr" is 3 and becomes "04", while "oct" is 9 and
            // becomes "10" without padding. "1-Apr-2024" thus ends as "20240401", a form whose
            // text order is also its date order.
            const std::string number = (month < 9 ? "0" : "") + std::to_string(month + 1);
            return std::string(text.substr(day_digits + 5, 4)) + number + day;
        }
    }
    return std::nullopt;
}

// Returns the first record whose name matches with ASCII case aside, or nullptr. The pointer goes
// into the vector itself, so a caller can change the record through it, but it must not be kept
// across an insertion or removal.
template <typename Record>
Record* find_named(std::vector<Record>& records, std::string_view name) {
    for (Record& record : records) {
        if (same_ascii_folded(record.name, name)) {
            return &record;
        }
    }
    return nullptr;
}

// "<ELEMENT NAME="name" RESERVEDNAME="">", as TallyPrime opens every master it exports.
void open_record(std::string& out, std::string_view element, std::string_view name) {
    // Leaves the element open: the caller appends the children and then the closing tag with the
    // same element name.
    out.append("    <").append(element).append(" NAME=\"").append(fake_xml_escape(name));
    out.append("\" RESERVEDNAME=\"\">");
}

// The name is written twice, as the NAME attribute and again inside LANGUAGENAME.LIST, so a reader
// may take it from either place. The parent is written as a name, not as an id.
void append_master(std::string& out, std::string_view element, const FakeMaster& master) {
    open_record(out, element, master.name);
    append_fake_element(out, "PARENT", master.parent, "TYPE=\"String\"");
    append_fake_element(out, "MASTERID", fake_tally_number(master.master_id), "TYPE=\"Number\"");
    append_fake_element(out, "ALTERID", fake_tally_number(master.alter_id), "TYPE=\"Number\"");
    out.append("<LANGUAGENAME.LIST><NAME.LIST TYPE=\"String\">");
    append_fake_element(out, "NAME", master.name);
    out.append("</NAME.LIST></LANGUAGENAME.LIST></").append(element).append(">\r\n");
}

// The company list carries only names; the company details collection the rest as well.
std::string companies_answer(const std::vector<FakeCompany>& companies, bool details) {
    std::string out(kCollectionHead);
    for (const FakeCompany& company : companies) {
        // A company that is not loaded is left out of both forms of the list, so one that closes
        // after a number of requests disappears from later answers although it stays in the model.
        if (!company.loaded) {
            continue;
        }
        open_record(out, "COMPANY", company.name);
        append_fake_element(out, "NAME", company.name, "TYPE=\"String\"");
        if (!details) {
            out.append("</COMPANY>\r\n");
            continue;
        }
        append_fake_optional(out, "BASICCOMPANYFORMALNAME", company.formal_name);
        append_fake_optional(out, "GUID", company.guid);
        append_fake_optional(out, "STARTINGFROM", company.starting_from);
        append_fake_optional(out, "BOOKSFROM", company.books_from);
        append_fake_optional(out, "CURRENCYNAME", company.currency_name);
        append_fake_optional(out, "STATENAME", company.state_name);
        append_fake_optional(out, "COUNTRYNAME", company.country_name);
        append_fake_optional(out, "GSTREGISTRATIONNUMBER", company.gst_registration_number);
        // The flag has three states. Unset writes no element at all, which a reader can tell apart
        // from a flag that is set to false.
        if (company.is_gst_on) {
            append_fake_element(out, "ISGSTON", fake_yes_no(*company.is_gst_on), "TYPE=\"Logical\"");
        }
        out.append("</COMPANY>\r\n");
    }
    return out.append(kCollectionTail);
}

std::string masters_answer(const std::vector<FakeMaster>& masters, std::string_view element) {
    std::string out(kCollectionHead);
    // The 320 bytes per master are just an estimate that saves repeated growth on long lists; the
    // string still grows when the records need more.
    out.reserve(out.size() + masters.size() * 320);
    for (const FakeMaster& master : masters) {
        append_master(out, element, master);
    }
    return out.append(kCollectionTail);
}

std::string currencies_answer(const std::vector<FakeCurrency>& currencies) {
    std::string out(kCollectionHead);
    for (const FakeCurrency& currency : currencies) {
        open_record(out, "CURRENCY", currency.name);
        append_fake_optional(out, "ORIGINALNAME", currency.original_name);
        append_fake_optional(out, "MAILINGNAME", currency.mailing_name);
        append_fake_optional(out, "EXPANDEDSYMBOL", currency.expanded_symbol);
        // The number has to be formatted before it is written, so its presence is tested here
        // instead of being left to the helper used for the optional texts.
        if (currency.decimal_places) {
            append_fake_element(out, "DECIMALPLACES", fake_tally_number(*currency.decimal_places),
                           "TYPE=\"Number\"");
        }
        // These three flags are the same for every currency and do not come from the stored
        // record.
        append_fake_element(out, "ISSUFFIX", "No", "TYPE=\"Logical\"");
        append_fake_element(out, "HASSPACE", "Yes", "TYPE=\"Logical\"");
        append_fake_element(out, "INMILLIONS", "No", "TYPE=\"Logical\"");
        append_fake_optional(out, "GUID", currency.guid);
        out.append("</CURRENCY>\r\n");
    }
    return out.append(kCollectionTail);
}

// Writes each line as two neighbouring elements, the name and then its amounts. Nothing but their
// order ties them together, so a name must be followed directly by its own amount block.
std::string report_answer(std::string_view report_name, const std::vector<FakeReportLine>& lines) {
    std::string out = "<ENVELOPE>\r\n";
    const bool trial_balance = same_ascii_folded(report_name, "Trial Balance");
    const bool profit_and_loss = same_ascii_folded(report_name, "Profit and Loss");
    for (const FakeReportLine& line : lines) {
        out.append(" <DSPACCNAME>");
        append_fake_element(out, "DSPDISPNAME", line.name);
        out.append("</DSPACCNAME>\r\n");
        // In a trial balance the first amount of a line is the debit and the second the credit.
        if (trial_balance) {
            out.append(" <DSPACCINFO><DSPCLDRAMT>");
            append_fake_element(out, "DSPCLDRAMTA", line.first);
            out.append("</DSPCLDRAMT><DSPCLCRAMT>");
            append_fake_element(out, "DSPCLCRAMTA", line.second);
            out.append("</DSPCLCRAMT></DSPACCINFO>\r\n");
        } else {
            // Every report other than the two tested by name takes the balance sheet form. Here
            // the second amount is the sub amount and is written before the first, the main
            // amount, which is called BSMAINAMT in the profit and loss form too.
            const std::string_view row = profit_and_loss ? "PLAMT" : "BSAMT";
            out.append(" <").append(row).append(">");
            append_fake_element(out, profit_and_loss ? "PLSUBAMT" : "BSSUBAMT", line.second);
            append_fake_element(out, "BSMAINAMT", line.first);
            out.append("</").append(row).append(">\r\n");
        }
    }
    return out.append("</ENVELOPE>\r\n");
}

std::string enveloped_import_answer(const FakeImportCounters& counters) {
    // STATUS is 0 just when there were errors and no record was created, altered or deleted. One
    // created and one refused record still give 1, and so does an import with nothing but
    // exceptions.
    const bool nothing_done = counters.created == 0 && counters.altered == 0 &&
                              counters.deleted == 0 && counters.errors > 0;
    std::string out = "<ENVELOPE>\r\n <HEADER>\r\n  <VERSION>1</VERSION>\r\n  <STATUS>";
    out.append(nothing_done ? "0" : "1");
    out.append("</STATUS>\r\n </HEADER>\r\n <BODY>\r\n  <DATA>\r\n");
    for (const std::string& message : counters.line_errors) {
        out.append("   ");
        append_fake_element(out, "LINEERROR", message);
        out.append("\r\n");
    }
    out.append("   <IMPORTRESULT>");
    const std::array<std::pair<std::string_view, std::int64_t>, 10> fields{{
        {"CREATED", counters.created},
        {"ALTERED", counters.altered},
        {"DELETED", counters.deleted},
        {"LASTVCHID", counters.last_voucher_id},
        {"LASTMID", counters.last_master_id},
        {"COMBINED", 0},
        {"IGNORED", counters.ignored},
        {"ERRORS", counters.errors},
        {"CANCELLED", 0},
        {"EXCEPTIONS", counters.exceptions},
    }};
    // LASTVCHID is left out entirely when the counters ask for it, which differs from writing it
    // as 0. The other nine counters are written even when they are 0.
    for (const auto& [name, value] : fields) {
        if (name != "LASTVCHID" || !counters.omit_last_voucher_id) {
            append_fake_element(out, name, std::to_string(value));
        }
    }
    return out.append("</IMPORTRESULT>\r\n  </DATA>\r\n </BODY>\r\n</ENVELOPE>\r\n");
}

// TallyPrime's bare answer: no envelope and no STATUS, the line errors, then the counters.
// A refused record is an exception, never an error, and LASTVCHID is written (0) even when
// nothing was created. DELETED, LASTMID and IGNORED appear only when they count something.
std::string response_import_answer(const FakeImportCounters& counters) {
    std::string out = "<RESPONSE>\r\n";
    for (const std::string& message : counters.line_errors) {
        out.append(" ");
        append_fake_element(out, "LINEERROR", message);
        out.append("\r\n");
    }
    auto counter = [&](std::string_view name, std::int64_t value) {
        out.append(" ");
        append_fake_element(out, name, std::to_string(value));
        out.append("\r\n");
    };
    counter("CREATED", counters.created);
    counter("ALTERED", counters.altered);
    if (counters.deleted > 0) {
        counter("DELETED", counters.deleted);
    }
    if (!counters.omit_last_voucher_id) {
        counter("LASTVCHID", counters.last_voucher_id);
    }
    if (counters.last_master_id > 0) {
        counter("LASTMID", counters.last_master_id);
    }
    if (counters.ignored > 0) {
        counter("IGNORED", counters.ignored);
    }
    counter("ERRORS", 0);
    // Refusals counted as errors are moved into the exceptions: 2 errors and 1 exception are
    // written as ERRORS 0 and EXCEPTIONS 3. The line errors above still carry their messages.
    counter("EXCEPTIONS", counters.exceptions + counters.errors);
    return out.append("</RESPONSE>\r\n");
}

// Both forms are written from the same counters, so the choice of form changes how an outcome is
// reported but not what the import did.
std::string import_answer(const FakeImportCounters& counters, FakeImportAnswer form) {
    return form == FakeImportAnswer::envelope ? enveloped_import_answer(counters)
                                              : response_import_answer(counters);
}

// The GST figures a journal line keeps.
constexpr std::array<std::string_view, 3> journal_line_fields{"GSTTAXRATE", "GSTASSESSABLEVALUE",
                                                              "VATEXPAMOUNT"};

// The voucher an element describes, checked as TallyPrime checks it: a date, a type, known
// ledgers, amounts that are numbers and add up to zero. Nothing (and the refusal counted)
// when it fails.
std::optional<FakeVoucher> read_voucher(FakeCompany& company, const FakeXmlElement& element,
                                        FakeImportCounters& counters) {
    // The voucher is built up locally and handed back only after all checks, so a refusal leaves
    // the company as it was.
    FakeVoucher voucher;
    // The child element wins over the attribute. With neither present the text is empty, and the
    // checks at the end refuse the voucher.
    voucher.voucher_type_name =
        element.child_text("VOUCHERTYPENAME").value_or(element.attribute("VCHTYPE").value_or(""));
    voucher.date = element.child_text("DATE").value_or(element.attribute("DATE").value_or(""));
    voucher.voucher_number = element.child_text("VOUCHERNUMBER");
    voucher.reference = element.child_text("REFERENCE");
    voucher.reference_date = element.child_text("REFERENCEDATE");
    voucher.narration = element.child_text("NARRATION");
    voucher.party_ledger_name = element.child_text("PARTYLEDGERNAME");
    // The comparison is exact: "Yes" sets the flag, while "yes" or an absent element leaves it
    // false.
    voucher.is_invoice = element.child_text("ISINVOICE").value_or("No") == "Yes";
    voucher.tax_adjustment = element.child_text("TAXADJUSTMENT");
    voucher.gst_additional_details = element.child_text("GSTADDITIONALDETAILS");
    double total = 0.0;
    for (const FakeXmlElement& child : element.children) {
        if (child.name != "ALLLEDGERENTRIES.LIST" && child.name != "LEDGERENTRIES.LIST") {
            continue;
        }
        // A single LEDGERENTRIES.LIST is enough to mark the whole voucher, and later entries of
        // the other kind do not clear the mark.
        voucher.invoice_view = voucher.invoice_view || child.name == "LEDGERENTRIES.LIST";
        FakeVoucherEntry entry{child.child_text("LEDGERNAME").value_or(""),
                               child.child_text("AMOUNT").value_or(""),
                               child.child_text("ISPARTYLEDGER").value_or("No") == "Yes"};
        for (const FakeXmlElement& bill : child.children) {
            if (bill.name == "BILLALLOCATIONS.LIST") {
                entry.bills.push_back(FakeBillAllocation{bill.child_text("NAME").value_or(""),
                                                         bill.child_text("BILLTYPE").value_or(""),
                                                         bill.child_text("AMOUNT").value_or("")});
            }
        }
        // A field is stored only when the entry has it, so an absent figure stays distinguishable
        // from an empty one.
        for (const std::string_view field : journal_line_fields) {
            if (auto value = child.child_text(field)) {
                entry.fields.emplace(field, std::move(*value));
            }
        }
        // The ledger is looked up with ASCII case aside, but the entry keeps the spelling of the
        // request. The first bad entry ends the reading, so a voucher counts one refusal however
        // many entries are wrong; an unknown ledger is reported before a bad amount in the same
        // entry.
        if (find_named(company.ledgers, entry.ledger_name) == nullptr) {
            counters.refuse("Ledger '" + entry.ledger_name + "' does not exist!");
            return std::nullopt;
        }
        const std::optional<double> value = fake_amount_value(entry.amount);
        if (!value) {
            counters.refuse("Amount '" + entry.amount + "' is not a number!");
            return std::nullopt;
        }
        // Amounts are signed, so -118.00 on one entry is balanced by 100.00 and 18.00 on two
        // others.
        total += *value;
        voucher.entries.push_back(std::move(entry));
    }
    // The test is for exactly eight digits, without a look at the calendar. The hyphenated form
    // that the period bounds of an export accept is refused here.
    const bool dated = voucher.date.size() == 8 &&
                       voucher.date.find_first_not_of("0123456789") == std::string::npos;
    // The checks form a chain, so a voucher with several faults is reported for the first one. The
    // balance comes last and allows 0.005 for rounding in the double sum: a residue like
    // 0.00000001 passes, a difference of 0.01 is refused.
    if (!dated) {
        counters.refuse("No valid date found for the voucher!");
    } else if (voucher.voucher_type_name.empty()) {
        counters.refuse("Voucher type cannot be empty!");
    } else if (voucher.entries.empty()) {
        counters.refuse("Voucher has no entries!");
    } else if (std::fabs(total) > 0.005) {
        counters.refuse("Voucher totals do not match!");
    } else {
        return voucher;
    }
    return std::nullopt;
}

// Stores a voucher that has already been checked and gives it its identity. Both ids are raised
// before use, so with last_master_id at 41 the voucher gets master id 42 and the guid
// "fake-voucher-42".
void create_voucher(FakeCompany& company, FakeVoucher voucher, FakeImportCounters& counters) {
    voucher.master_id = ++company.last_master_id;
    voucher.alter_id = ++company.last_alter_id;
    voucher.guid = "fake-voucher-" + std::to_string(voucher.master_id);
    // The fallback number is one more than the count of stored vouchers: with 4 stored it is "5".
    // An Alter that creates a voucher comes here directly, without passing through the number
    // series of its type.
    if (!voucher.voucher_number) {
        voucher.voucher_number = std::to_string(company.vouchers.size() + 1);
    }
    company.vouchers.push_back(std::move(voucher));
    ++counters.created;
    // last_master_id is still the id given above, so the counters report this voucher. With
    // several vouchers in one import the last one created is what remains.
    counters.last_voucher_id = company.last_master_id;
}

// Whether the voucher is the one an Alter or Delete names by TAGNAME and TAGVALUE:
// "MasterID" (a number), "GUID", or "Voucher Number" (within the element's DATE and VCHTYPE
// attributes, the type with ASCII case aside).
bool is_tagged_voucher(const FakeVoucher& voucher, const FakeXmlElement& element,
                       std::string_view tag_name, std::string_view tag_value) {
    if (same_ascii_folded(tag_name, "MasterID")) {
        // The digits are checked before the conversion because strtoll stops at the first
        // character it cannot read: "12a" would otherwise match voucher 12, and an empty tag would
        // be read as 0.
        const std::string_view digits = trim_ascii(tag_value);
        return !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos &&
               std::strtoll(std::string(digits).c_str(), nullptr, 10) == voucher.master_id;
    }
    if (same_ascii_folded(tag_name, "GUID")) {
        return voucher.guid == trim_ascii(tag_value);
    }
    if (same_ascii_folded(tag_name, "Voucher Number")) {
        // All three parts must agree, since a number can recur under another type or date. The
        // number itself is compared exactly, without the trimming that the other two tags get. An
        // absent DATE counts as empty and so does not match a dated voucher.
        return voucher.voucher_number && *voucher.voucher_number == tag_value &&
               voucher.date == element.attribute("DATE").value_or("") &&
               same_ascii_folded(voucher.voucher_type_name, element.attribute("VCHTYPE").value_or(""));
    }
    return false;
}

// Returns the first match or nullptr. The pointer goes into company.vouchers and is no longer
// usable once a voucher is added or erased.
FakeVoucher* find_tagged_voucher(FakeCompany& company, const FakeXmlElement& element,
                                 std::string_view tag_name, std::string_view tag_value) {
    for (FakeVoucher& voucher : company.vouchers) {
        if (is_tagged_voucher(voucher, element, tag_name, tag_value)) {
            return &voucher;
        }
    }
    return nullptr;
}

// Whether a voucher of the same declared type already carries the number.
bool number_in_use(const FakeCompany& company, const FakeVoucher& voucher) {
    // Numbers are unique just within a type the company declares. For any other type the same
    // number may be stored repeatedly.
    if (find_fake_voucher_type(company, voucher.voucher_type_name) == nullptr) {
        return false;
    }
    // Two absent numbers would compare equal, so the caller asks only for a voucher that has a
    // number. Deleted vouchers are kept in another list, which makes their numbers free again.
    return std::ranges::any_of(company.vouchers, [&](const FakeVoucher& other) {
        return same_ascii_folded(other.voucher_type_name, voucher.voucher_type_name) &&
               other.voucher_number == voucher.voucher_number;
    });
}

// A new voucher: a number used in its declared type (or one the options refuse) is refused as
// TallyPrime refuses a duplicate, with an exception and no line error; a voucher without a
// number gets the next of its type's series.
void create_numbered_voucher(FakeCompany& company, FakeVoucher voucher,
                             FakeCompanyModelOptions& options, FakeImportCounters& counters) {
    // A positive value counts down and a negative one refuses without end: 2 refuses the next two
    // numbered vouchers and then reaches 0, which turns this off. Vouchers without a number are
    // not refused here and do not use up the count. The options are the model's own, so the count
    // carries over from one request to the next.
    if (voucher.voucher_number && options.refuse_voucher_numbers != 0) {
        if (options.refuse_voucher_numbers > 0) {
            --options.refuse_voucher_numbers;
        }
        // Plays another user who took the number first: a voucher with the same type, date and
        // number is stored, so a client that looks it up after the refusal finds it in use. It is
        // not counted as created.
        if (options.refused_numbers_taken) {
            FakeVoucher other;
            // The guid is made before the id is raised, hence the + 1; it ends up with the same
            // number as the master id assigned below.
            other.guid = "another-user-" + std::to_string(company.last_master_id + 1);
            other.voucher_type_name = voucher.voucher_type_name;
            other.date = voucher.date;
            other.voucher_number = voucher.voucher_number;
            other.master_id = ++company.last_master_id;
            other.alter_id = ++company.last_alter_id;
            company.vouchers.push_back(std::move(other));
        }
        ++counters.exceptions;
        return;
    }
    if (voucher.voucher_number && number_in_use(company, voucher)) {
        ++counters.exceptions;
        return;
    }
    if (!voucher.voucher_number) {
        // The series is asked only after the duplicate check, which is therefore not applied to a
        // number drawn from the series.
        voucher.voucher_number =
            fake_series_number(company, voucher.voucher_type_name, voucher.date);
    }
    create_voucher(company, std::move(voucher), counters);
    // The voucher is stored and counted either way; the option just hides its id from the answer.
    // The flag belongs to the whole import, so the last voucher created decides it.
    counters.omit_last_voucher_id = options.omit_created_voucher_id;
}

void import_voucher(FakeCompany& company, const FakeXmlElement& element, bool names_company,
                    FakeCompanyModelOptions& options, FakeImportCounters& counters) {
    const std::string action = element.attribute("ACTION").value_or("Create");
    const auto tag_name = element.attribute("TAGNAME");
    // Without a TAGNAME there is nothing to find an existing voucher by, so the element is read as
    // a new voucher whatever its ACTION says. An element with no ACTION counts as Create.
    if (!tag_name || same_ascii_folded(action, "Create")) {
        if (auto voucher = read_voucher(company, element, counters)) {
            create_numbered_voucher(company, std::move(*voucher), options, counters);
        }
        return;
    }
    const std::string tag_value = element.attribute("TAGVALUE").value_or("");
    // A voucher number means something only within a company: TallyPrime needs it named.
    if (same_ascii_folded(*tag_name, "Voucher Number") && !names_company) {
        counters.refuse("No company is named for voucher " + tag_value + "!");
        return;
    }
    // TallyPrime finds a voucher by its number only when nothing else claims to identify it:
    // a REMOTEID, VCHKEY or MASTERID beside the number makes it find none.
    if (same_ascii_folded(*tag_name, "Voucher Number") &&
        (element.attribute("REMOTEID") || element.attribute("VCHKEY") ||
         element.child_text("MASTERID") || element.child_text("REMOTEID") ||
         element.child_text("VCHKEY"))) {
        counters.refuse("Voucher does not exist!");
        return;
    }
    FakeVoucher* target = find_tagged_voucher(company, element, *tag_name, tag_value);
    const bool by_master_id = same_ascii_folded(*tag_name, "MasterID");
    const bool deleting = same_ascii_folded(action, "Delete");
    // In this mode a Delete by master id must also carry the voucher's own date. A different or
    // absent DATE is answered as if the voucher did not exist, and the stored voucher stays.
    if (target != nullptr && deleting && by_master_id &&
        options.master_id_deletes == MasterIdDelete::matching_date &&
        trim_ascii(element.attribute("DATE").value_or("")) != target->date) {
        target = nullptr;
    }
    if (target == nullptr) {
        counters.refuse("Voucher with " + *tag_name + " '" + tag_value + "' does not exist!");
        return;
    }
    if (deleting) {
        if (options.refuse_voucher_deletes) {
            counters.refuse("Voucher " + tag_value + " cannot be deleted!");
            return;
        }
        // The delete is dropped without a trace in the counters: nothing deleted and no error, so
        // an enveloped answer can still show STATUS 1 while the voucher remains.
        if (by_master_id && options.master_id_deletes == MasterIdDelete::ignored) {
            return;
        }
        // Each deleted voucher takes the next alter id and stays as a tombstone.
        counters.deleted += static_cast<std::int64_t>(std::erase_if(
            company.vouchers, [&](const FakeVoucher& voucher) {
                // The match is run again for each voucher, so all that fit the tag are removed,
                // not just the target found above. The tombstone is made before the removal, while
                // guid and date can still be read. The target pointer must not be used after this.
                if (!is_tagged_voucher(voucher, element, *tag_name, tag_value)) {
                    return false;
                }
                company.deleted_vouchers.push_back(
                    FakeDeletedVoucher{voucher.guid, voucher.date, ++company.last_alter_id});
                return true;
            }));
        return;
    }
    if (!same_ascii_folded(action, "Alter")) {
        counters.refuse("Unknown action '" + action + "'");
        return;
    }
    // The new content is read and checked before anything is changed, so a refused Alter leaves
    // the stored voucher as it was and uses up no alter id.
    auto altered = read_voucher(company, element, counters);
    if (!altered) {
        return;
    }
    // In this mode an Alter adds a second voucher with new ids and leaves the target untouched; it
    // is counted as created, not altered. Adding to the vector can invalidate target, which is why
    // the function returns straight afterwards.
    if (options.alter_creates_voucher != StrayAlter::none) {
        counters.omit_last_voucher_id =
            options.alter_creates_voucher == StrayAlter::without_last_voucher_id;
        create_voucher(company, std::move(*altered), counters);
        return;
    }
    // The voucher keeps its master id and guid, so a client can still find it, and takes a new
    // alter id as the sign of change. With last_alter_id at 7 it becomes 8.
    altered->master_id = target->master_id;
    altered->guid = target->guid;
    altered->alter_id = ++company.last_alter_id;
    // The number is the one content field carried over when the element omits it. Everything else
    // is replaced as a whole, so an Alter without a NARRATION removes the old one.
    if (!altered->voucher_number) {
        altered->voucher_number = target->voucher_number;
    }
    *target = std::move(*altered);
    ++counters.altered;
}

}  // namespace

FakeCompanyModel::FakeCompanyModel(std::vector<FakeCompany> companies,
                                   FakeCompanyModelOptions options)
    : options_(options), companies_(std::move(companies)) {}

// The responder captures this, so the model has to stay alive and in place for as long as the fake
// may call it.
void FakeCompanyModel::serve_on(FakeTally& fake) {
    fake.set_responder([this](const RecordedRequest& request) -> std::optional<FakeAnswer> {
        return answer(request);
    });
}

// Returns a copy taken under the lock, so a test can inspect it while requests are being served.
// It is a snapshot that later imports do not change, and it also finds companies that are not
// loaded.
std::optional<FakeCompany> FakeCompanyModel::company(std::string_view name) const {
    std::lock_guard guard(lock_);
    for (const FakeCompany& company : companies_) {
        if (same_ascii_folded(company.name, name)) {
            return company;
        }
    }
    return std::nullopt;
}

// Replaces all options at once, including the remaining count of voucher numbers to refuse. A
// request being answered holds the lock, so it sees either the old options or the new ones
// throughout.
void FakeCompanyModel::set_options(FakeCompanyModelOptions options) {
    std::lock_guard guard(lock_);
    options_ = options;
}

std::vector<FakeCompany> FakeCompanyModel::companies() const {
    std::lock_guard guard(lock_);
    return companies_;
}

// Holds one entry for each request that was refused as a whole or was unknown, in order of
// arrival. Records refused inside an import are not listed, since that request did get its answer.
std::vector<std::string> FakeCompanyModel::unanswered_requests() const {
    std::lock_guard guard(lock_);
    return unanswered_;
}

// The order of the steps decides the answer: count the request, settle the company, try the
// exports that need special handling, sort out what is unknown, and only then import or export. An
// early return skips all later checks.
FakeAnswer FakeCompanyModel::answer(const RecordedRequest& request) {
    auto header = [&](std::string_view name) {
        return std::string(trim_ascii(request.element_text(name).value_or("")));
    };
    const std::string tally_request = header("TALLYREQUEST");
    const std::string type = header("TYPE");
    const std::string id = header("ID");
    const std::string report_name = header("REPORTNAME");
    // Parsing works on the request alone, so it is done before the lock is taken. Elements found
    // later point into this document, which stays unchanged until the answer is built.
    const FakeXmlElement document = parse_fake_xml(request.text.value_or(""));

    std::lock_guard guard(lock_);
    for (FakeCompany& company : companies_) {
        // The test comes before the count is raised. With a limit of 3 the first three requests
        // see 0, 1 and 2 and find the company loaded; the fourth sees 3 and finds it closed. Every
        // request to the model counts, also one for another company or one that is refused.
        if (company.closes_after_requests && answered_ >= *company.closes_after_requests) {
            company.loaded = false;
        }
    }
    ++answered_;
    // Records the request as unanswered and wraps the reason in an error answer. It writes to
    // unanswered_, so it may run only while the lock is held, as may unknown_request below.
    auto refuse = [&](std::string_view why) {
        unanswered_.push_back(tally_request + " " + type + " " + id + " " + report_name);
        return FakeAnswer::text(error_answer_text(why));
    };
    // TallyPrime's answer to a request it has nothing for: no envelope, no STATUS.
    auto unknown_request = [&] {
        unanswered_.push_back(tally_request + " " + type + " " + id + " " + report_name);
        return FakeAnswer::text("<RESPONSE>Unknown Request, cannot be processed</RESPONSE>\r\n");
    };
    if (!request.text) {
        return refuse("fake_tally: the request body is not UTF-16 text");
    }

    // The first loaded company serves requests that name none. This can stay nullptr, and each
    // later use has to allow for that.
    FakeCompany* loaded = nullptr;
    for (FakeCompany& company : companies_) {
        if (company.loaded) {
            loaded = &company;
            break;
        }
    }
    FakeCompany* addressed = loaded;
    // A named company replaces the default. One that is known but not loaded is refused in the
    // same words as an unknown one. This comes ahead of all exports, so even a request for the
    // company list fails when it names such a company.
    if (const FakeXmlElement* named = document.find("SVCURRENTCOMPANY")) {
        const std::string_view name = trim_ascii(named->text);
        addressed = find_named(companies_, name);
        if (addressed == nullptr || !addressed->loaded) {
            return refuse("Could not set 'SVCurrentCompany' to '" + std::string(name) + "'");
        }
    }

    // The company lists and the Function export are answered before any check for a loaded
    // company: with none loaded, the list is simply empty.
    const bool exporting = same_ascii_folded(tally_request, "Export");
    if (exporting && same_ascii_folded(type, "Collection")) {
        if (same_ascii_folded(id, "SDKListOfCompanies")) {
            return FakeAnswer::text(companies_answer(companies_, false));
        }
        if (same_ascii_folded(id, "CustomCompanyCollection")) {
            return FakeAnswer::text(companies_answer(companies_, true));
        }
    }
    if (exporting && same_ascii_folded(type, "Function")) {
        return FakeAnswer::text(function_answer());
    }
    // Names the exports that the end of this function answers from stored records. Later branches
    // use it to keep out of their way, so a new export added at the end has to be listed here as
    // well.
    const bool known_export =
        exporting &&
        ((same_ascii_folded(type, "Collection") &&
          (same_ascii_folded(id, "Group") || same_ascii_folded(id, "Ledger") ||
           same_ascii_folded(id, "CustomCurrencyCollection") ||
           same_ascii_folded(id, "All Vouchers"))) ||
         (same_ascii_folded(type, "Data") &&
          (same_ascii_folded(id, "Balance Sheet") || same_ascii_folded(id, "Trial Balance") ||
           same_ascii_folded(id, "Profit and Loss"))));
    // Imports come in two forms: TALLYREQUEST "Import Data" with a REPORTNAME, or "Import"
    // with TYPE Data and the report as the ID.
    const bool import_header = same_ascii_folded(tally_request, "Import") && same_ascii_folded(type, "Data");
    // From here on both import forms are handled alike, with the report name taken from ID in one
    // and from REPORTNAME in the other.
    const std::string import_report = import_header ? id : report_name;
    const bool importing = (same_ascii_folded(tally_request, "Import Data") || import_header) &&
                           (same_ascii_folded(import_report, "All Masters") ||
                            same_ascii_folded(import_report, "Vouchers"));
    if (exporting && same_ascii_folded(type, "Object") && addressed != nullptr) {
        // The object's name stands in `<ID TYPE="Name">`, which carries an attribute.
        const FakeXmlElement* subtype = document.find("SUBTYPE");
        const FakeXmlElement* name = document.find("ID");
        // When no object is found the request falls through the later branches, none of which
        // takes TYPE Object, and ends as an unknown request.
        if (auto object = object_export_answer(companies_, *addressed,
                                               subtype != nullptr ? subtype->text : "",
                                               name != nullptr ? name->text : "")) {
            return FakeAnswer::text(*object);
        }
    }
    // An absent element and a date that cannot be read both give nothing, which means that side of
    // the period is open.
    auto bound = [&](std::string_view name) -> std::optional<std::string> {
        const FakeXmlElement* element = document.find(name);
        return element != nullptr ? as_yyyymmdd(element->text) : std::nullopt;
    };
    // Handles collections that the request defines itself. If it holds no definition for the ID,
    // the code goes on and the request is answered as unknown.
    if (!known_export && !importing && exporting && same_ascii_folded(type, "Collection")) {
        if (const auto collection = find_inline_collection(document, id)) {
            if (addressed == nullptr) {
                return refuse("No company is loaded");
            }
            const bool vouchers = same_ascii_folded(collection->type, "Voucher");
            // Voucher exports carry TallyPrime's counters block before their data.
            auto collection_answer = [&](const std::string& records) {
                return FakeAnswer::text(vouchers ? voucher_collection_answer(records)
                                                 : std::string(kCollectionHead) + records +
                                                       std::string(kCollectionTail));
            };
            // This ID is tested before the general cases because its records come from their own
            // builder, which also gets the whole document and all companies.
            if (same_ascii_folded(id, "BooksSync")) {
                auto records = books_sync_records(document, *collection, companies_, *addressed,
                                                  bound("SVFROMDATE"), bound("SVTODATE"));
                if (!records) {
                    return refuse(records.error());
                }
                return collection_answer(*records);
            }
            // The result has two layers. An empty optional means this is no numbering collection
            // and the general case below takes over; a filled one holds either the records or the
            // reason for a refusal.
            if (auto numbering = numbering_collection_records(
                    document, *collection, *addressed, bound("SVFROMDATE"), bound("SVTODATE"))) {
                if (!*numbering) {
                    return refuse(numbering->error());
                }
                return collection_answer(**numbering);
            }
            // The period is passed on for vouchers only; other kinds of record are built without
            // it.
            auto records =
                vouchers ? voucher_collection_records(*collection, *addressed, bound("SVFROMDATE"),
                                                      bound("SVTODATE"))
                         : inline_collection_records(*collection, companies_, *addressed);
            if (!records) {
                return refuse(records.error());
            }
            return collection_answer(*records);
        }
    }
    // A report that is not known gets an error naming it, while other unmatched requests get the
    // plain unknown answer. The older "Export Data" form has no branch of its own, so even a known
    // report asked for that way is refused here.
    const bool report_export = (exporting && same_ascii_folded(type, "Data")) ||
                               same_ascii_folded(tally_request, "Export Data");
    if (!known_export && !importing && report_export) {
        const std::string report = id.empty() ? report_name : id;
        return refuse("Could not find Report '" + report + "'!");
    }
    if (!known_export && !importing) {
        return unknown_request();
    }
    // Tested after the unknown requests, so those get the same answer whether or not a company is
    // loaded. Past this point the company can be used as a reference.
    if (addressed == nullptr) {
        return refuse("No company is loaded");
    }
    FakeCompany& company = *addressed;

    if (importing) {
        const bool masters = same_ascii_folded(import_report, "All Masters");
        FakeImportCounters counters;
        // An explicit stack walks the tree without recursion. It holds pointers into the document,
        // not copies.
        std::vector<const FakeXmlElement*> pending{&document};
        // Every TALLYMESSAGE of the request, at any depth, in document order.
        std::vector<const FakeXmlElement*> messages;
        while (!pending.empty()) {
            const FakeXmlElement* element = pending.back();
            pending.pop_back();
            if (element->name == "TALLYMESSAGE") {
                messages.push_back(element);
                // The walk does not go below a TALLYMESSAGE, so its records are handled once, as
                // its direct children.
                continue;
            }
            // Children are pushed from last to first because the stack gives back the latest
            // first: for A and B, B goes in before A and A comes out first. New vouchers get their
            // ids in this order.
            for (auto child = element->children.rbegin(); child != element->children.rend();
                 ++child) {
                pending.push_back(&*child);
            }
        }
        // All messages share one set of counters, and a refused record does not stop the rest.
        // What was imported before or after it stays in the company.
        for (const FakeXmlElement* message : messages) {
            for (const FakeXmlElement& record : message->children) {
                if (masters && record.name == "GROUP") {
                    import_fake_master(company, record, true, options_.master_import, counters);
                } else if (masters && record.name == "LEDGER") {
                    import_fake_master(company, record, false, options_.master_import, counters);
                } else if (!masters && record.name == "VOUCHER") {
                    import_voucher(company, record, document.find("SVCURRENTCOMPANY") != nullptr, options_,
                                   counters);
                } else {
                    // The record has to fit the report: a LEDGER sent to "Vouchers" is refused
                    // just like an element of an unknown name.
                    counters.refuse("Unknown element '" + record.name + "' in " + import_report);
                }
            }
        }
        return FakeAnswer::text(import_answer(counters, company.import_answer));
    }
    if (same_ascii_folded(id, "Group")) {
        return FakeAnswer::text(masters_answer(company.groups, "GROUP"));
    }
    if (same_ascii_folded(id, "Ledger")) {
        return FakeAnswer::text(masters_answer(company.ledgers, "LEDGER"));
    }
    if (same_ascii_folded(id, "CustomCurrencyCollection")) {
        return FakeAnswer::text(currencies_answer(company.currencies));
    }
    if (same_ascii_folded(id, "All Vouchers")) {
        const std::optional<std::string> from = bound("SVFROMDATE");
        const std::optional<std::string> to = bound("SVTODATE");
        std::string records;
        for (const FakeVoucher& voucher : company.vouchers) {
            // Dates are compared as text, which works because YYYYMMDD sorts by date. Both ends
            // are inclusive: with bounds 20240401 and 20240430, a voucher of either day is kept
            // and one of 20240501 is outside.
            const bool outside = (from && voucher.date < *from) || (to && voucher.date > *to);
            // With the option off, the period in the request has no effect and every voucher is
            // exported.
            if (options_.filter_vouchers_by_period && outside) {
                continue;
            }
            append_fake_voucher(records, voucher, company.gst_registration_number);
        }
        return FakeAnswer::text(voucher_collection_answer(records));
    }
    // Only the three known reports get this far. One for which the company holds no lines is
    // answered with an empty envelope, not with an error.
    const auto lines = company.reports.find(id);
    return FakeAnswer::text(report_answer(
        id, lines != company.reports.end() ? lines->second : std::vector<FakeReportLine>{}));
}

}  // namespace zorvane::fakes
