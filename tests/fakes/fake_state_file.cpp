/*
 * Serialises the double's companies and its recorded requests into JSON text, and puts such text
 * on disk in one step. A company is built from the inside out: small builders turn masters and
 * vouchers into JSON values, company_json gathers them, and fake_companies_json wraps the list and
 * prints it. The builders treat absent values in two ways: some are written as null, others have
 * their key left out. nlohmann's default object keeps its keys sorted, so the printed order is
 * alphabetical and not the order of assignment. A journal line is made from one request alone.
 */
#include "tests/fakes/fake_state_file.h"

#include <fstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "tests/fakes/fake_xml.h"

namespace zorvane::fakes {
namespace {

using nlohmann::json;

// Absent text becomes null while empty text stays an empty string, so the two remain distinct in
// the file. The key is written in both cases.
json optional_json(const std::optional<std::string>& text) {
    return text ? json(*text) : json(nullptr);
}

// Serves groups and ledgers alike. Name, parent and the two ids are written for each master; the
// rest is added only when it holds something, so a plain group comes out with just four keys.
json master_json(const FakeMaster& master) {
    json record = {{"name", master.name},
                   {"parent", master.parent},
                   {"master_id", master.master_id},
                   {"alter_id", master.alter_id}};
    if (!master.fields.empty()) {
        record["fields"] = master.fields;
    }
    if (!master.gst_xml.empty()) {
        record["gst_xml"] = master.gst_xml;
    }
    if (!master.party_xml.empty()) {
        record["party_xml"] = master.party_xml;
    }
    if (!master.bills.empty()) {
        json bills = json::array();
        for (const FakeBill& bill : master.bills) {
            // A braced list whose members are all pairs led by a string becomes an object, so each
            // bill is one object and not a nest of arrays.
            bills.push_back({{"name", bill.name}, {"date", bill.date}, {"closing", bill.closing}});
        }
        record["bills"] = std::move(bills);
    }
    return record;
}

// The nested lists are finished first and then moved into the object that holds them, which saves
// copying. After its move a local is spent and must not be read again.
json voucher_json(const FakeVoucher& voucher) {
    json entries = json::array();
    for (const FakeVoucherEntry& entry : voucher.entries) {
        // An entry without bills still gets an empty array here, unlike a master, whose bills key
        // is then left out.
        json bills = json::array();
        for (const FakeBillAllocation& bill : entry.bills) {
            bills.push_back(
                {{"name", bill.name}, {"bill_type", bill.bill_type}, {"amount", bill.amount}});
        }
        json written = {{"ledger_name", entry.ledger_name},
                        {"amount", entry.amount},
                        {"is_party_ledger", entry.is_party_ledger},
                        {"bills", std::move(bills)}};
        if (!entry.fields.empty()) {
            written["fields"] = entry.fields;
        }
        entries.push_back(std::move(written));
    }
    json inventory = json::array();
    for (const FakeInventoryEntry& item : voucher.inventory_entries) {
        json allocations = json::array();
        for (const FakeAccountingAllocation& allocation : item.accounting_allocations) {
            json written = {{"ledger_name", allocation.ledger_name}, {"amount", allocation.amount}};
            // This asks whether a value is present and not what it is, so a present value is
            // written whatever it holds.
            if (allocation.is_deemed_positive) {
                written["is_deemed_positive"] = *allocation.is_deemed_positive;
            }
            allocations.push_back(std::move(written));
        }
        inventory.push_back({{"stock_item_name", item.stock_item_name},
                             {"amount", item.amount},
                             {"accounting_allocations", std::move(allocations)}});
    }
    json written = {{"guid", voucher.guid},
                    {"voucher_type_name", voucher.voucher_type_name},
                    {"date", voucher.date},
                    {"voucher_number", optional_json(voucher.voucher_number)},
                    {"reference", optional_json(voucher.reference)},
                    {"narration", optional_json(voucher.narration)},
                    {"party_ledger_name", optional_json(voucher.party_ledger_name)},
                    {"is_invoice", voucher.is_invoice},
                    {"master_id", voucher.master_id},
                    {"alter_id", voucher.alter_id},
                    {"entries", std::move(entries)},
                    {"inventory_entries", std::move(inventory)}};
    // From here on a key appears only when the voucher carries the value, whereas the optional
    // texts above, such as reference, appear as null.
    if (voucher.tax_adjustment) {
        written["tax_adjustment"] = *voucher.tax_adjustment;
    }
    if (voucher.gst_additional_details) {
        written["gst_additional_details"] = *voucher.gst_additional_details;
    }
    if (voucher.reference_date) {
        written["reference_date"] = *voucher.reference_date;
    }
    if (voucher.invoice_view) {
        written["invoice_view"] = true;
    }
    if (!voucher.postings_form.empty()) {
        written["postings_form"] = voucher.postings_form;
    }
    return written;
}

json company_json(const FakeCompany& company) {
    json record = {{"name", company.name},
                   {"loaded", company.loaded},
                   {"formal_name", optional_json(company.formal_name)},
                   {"guid", optional_json(company.guid)},
                   {"currency_name", optional_json(company.currency_name)},
                   {"state_name", optional_json(company.state_name)},
                   {"country_name", optional_json(company.country_name)},
                   {"books_from", optional_json(company.books_from)},
                   {"starting_from", optional_json(company.starting_from)},
                   {"gst_registration_number", optional_json(company.gst_registration_number)},
                   {"pincode", optional_json(company.pincode)},
                   {"income_tax_number", optional_json(company.income_tax_number)},
                   {"gst_xml", company.gst_xml}};
    json units = json::array();
    for (const FakeTaxUnit& unit : company.tax_units) {
        units.push_back({{"name", unit.name},
                         {"gst_registration_number", unit.gst_registration_number},
                         {"state_name", unit.state_name},
                         {"tax_type", unit.tax_type}});
    }
    record["tax_units"] = std::move(units);
    // Only the envelope form is named; a company with any other import answer gets no key.
    if (company.import_answer == FakeImportAnswer::envelope) {
        record["import_answer"] = "envelope";
    }
    if (company.is_gst_on) {
        record["is_gst_on"] = *company.is_gst_on;
    }
    json groups = json::array();
    for (const FakeMaster& group : company.groups) {
        groups.push_back(master_json(group));
    }
    json ledgers = json::array();
    for (const FakeMaster& ledger : company.ledgers) {
        ledgers.push_back(master_json(ledger));
    }
    json currencies = json::array();
    for (const FakeCurrency& currency : company.currencies) {
        json written = {{"name", currency.name},
                        {"original_name", optional_json(currency.original_name)},
                        {"mailing_name", optional_json(currency.mailing_name)},
                        {"expanded_symbol", optional_json(currency.expanded_symbol)},
                        {"guid", optional_json(currency.guid)}};
        if (currency.decimal_places) {
            written["decimal_places"] = *currency.decimal_places;
        }
        currencies.push_back(std::move(written));
    }
    json vouchers = json::array();
    for (const FakeVoucher& voucher : company.vouchers) {
        vouchers.push_back(voucher_json(voucher));
    }
    // An object keyed by report name, so a report without lines still shows up as an empty array.
    json reports = json::object();
    for (const auto& [name, lines] : company.reports) {
        // The same two values, first and second, go under different keys according to the report.
        // A line of "Trial Balance" becomes name, debit and credit; a line of any other report
        // becomes name, main and sub. The match is exact, so a change of case selects main and
        // sub.
        const bool trial_balance = name == "Trial Balance";
        json written = json::array();
        for (const FakeReportLine& line : lines) {
            written.push_back({{"name", line.name},
                               {trial_balance ? "debit" : "main", line.first},
                               {trial_balance ? "credit" : "sub", line.second}});
        }
        reports[name] = std::move(written);
    }
    record["groups"] = std::move(groups);
    record["ledgers"] = std::move(ledgers);
    record["currencies"] = std::move(currencies);
    record["vouchers"] = std::move(vouchers);
    record["reports"] = std::move(reports);
    json voucher_types = json::array();
    for (const FakeVoucherType& type : company.voucher_types) {
        voucher_types.push_back(fake_voucher_type_json(type));
    }
    json cost_centres = json::array();
    for (const FakeCostCentre& centre : company.cost_centres) {
        cost_centres.push_back(fake_cost_centre_json(centre));
    }
    record["voucher_types"] = std::move(voucher_types);
    record["cost_centres"] = std::move(cost_centres);
    return record;
}

// Null covers both a body that could not be decoded and one without the element. An element that
// is found is never null, even with nothing between its tags.
json element_or_null(const RecordedRequest& request, std::string_view name) {
    const auto text = request.element_text(name);
    return text ? json(std::string(trim_ascii(*text))) : json(nullptr);
}

}  // namespace

std::string fake_companies_json(const std::vector<FakeCompany>& companies) {
    json list = json::array();
    for (const FakeCompany& company : companies) {
        list.push_back(company_json(company));
    }
    return json{{"companies", std::move(list)}}.dump(2) + "\n";
}

std::string fake_journal_line(const RecordedRequest& request) {
    const FakeXmlElement document = parse_fake_xml(request.text.value_or(""));
    // The company comes from the parsed document, while the other elements are cut from the raw
    // text. The document must stay a named local, since this pointer leads to an element found in
    // it.
    const FakeXmlElement* company = document.find("SVCURRENTCOMPANY");
    const json line = {{"request", element_or_null(request, "TALLYREQUEST")},
                       {"type", element_or_null(request, "TYPE")},
                       {"id", element_or_null(request, "ID")},
                       {"report", element_or_null(request, "REPORTNAME")},
                       {"company", company != nullptr ? json(std::string(trim_ascii(company->text)))
                                                      : json(nullptr)},
                       {"body", optional_json(request.text)}};
    // An indent of -1 prints no line breaks, and those inside the body are escaped within its
    // string, so one request stays on one physical line. The replace handler writes U+FFFD for
    // bytes that are not valid UTF-8, where the default handler would throw.
    return line.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The temporary name is the same on each call, so two writers for one path would meet in the same
// file; this is why calls must be serialised.
bool write_fake_state_file(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::path temporary = path;
    // Appends without a separator: state.json becomes state.json.partial in the same directory,
    // which keeps both names on one file system, as a rename needs.
    temporary += ".partial";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        // Flushing inside the condition brings a late write error, such as a full disk, to light
        // here. The return comes before the rename, so the file at path keeps its earlier content.
        if (!file || !file.write(text.data(), static_cast<std::streamsize>(text.size())) ||
            !file.flush()) {
            return false;
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    return !error;
}

}  // namespace zorvane::fakes
