/*
 * Turns the JSON text of a fixture into FakeCompany values, or builds one company in bulk from a
 * few counts. Loading parses the whole text and hands each company record to read_company, which
 * fills the value member by member through the smaller readers above it. Masters and vouchers
 * without ids of their own are numbered from two counters kept in the company, so the order in
 * which the lists are read is part of the result. A missing required member or a wrong type is
 * raised as a JSON exception deep in the readers and becomes an error message at a single place,
 * load_fake_companies.
 */
#include "tests/fakes/fake_company.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <utility>

#include <nlohmann/json.hpp>

#include "tests/fakes/fake_ledger_details.h"

namespace zorvane::fakes {
namespace {

using nlohmann::json;

// A missing member and an explicit null both give nullopt. A present value that is not a string
// throws, which ends the load with an error.
std::optional<std::string> optional_text(const json& object, const char* key) {
    const auto member = object.find(key);
    if (member == object.end() || member->is_null()) {
        return std::nullopt;
    }
    return member->get<std::string>();
}

// Ids in order of appearance unless the record names its own.
void take_ids(const json& record, FakeCompany& company, std::int64_t& master_id,
              std::int64_t& alter_id) {
    // The two ids are independent: a record may name one and have the other counted. After ids 1
    // and 2, a record naming master_id 50 keeps 50, and the next unnamed one gets 51.
    master_id = record.value("master_id", company.last_master_id + 1);
    alter_id = record.value("alter_id", company.last_alter_id + 1);
    // The maximum keeps a counter from going back when a record names a low id. With 50 in use, a
    // record naming 5 leaves the counter at 50, so later counted ids stay above those already
    // taken.
    company.last_master_id = std::max(company.last_master_id, master_id);
    company.last_alter_id = std::max(company.last_alter_id, alter_id);
}

// The company is passed for its id counters alone; the caller puts the returned master into the
// right list. A missing name throws before any id is used up.
FakeMaster read_master(const json& record, FakeCompany& company) {
    FakeMaster master{record.at("name").get<std::string>(), record.value("parent", ""), 0, 0};
    take_ids(record, company, master.master_id, master.alter_id);
    if (const auto fields = record.find("fields"); fields != record.end()) {
        // This assigns the whole map, so it has to come before the bill_wise and tax_type
        // shortcuts below; done later, it would wipe what they set.
        master.fields = fields->get<std::map<std::string, std::string>>();
    }
    // The shortcut wins over an ISBILLWISEON given in "fields". Without "bill_wise" the field
    // stays as "fields" left it, or absent, which is not the same as "No".
    if (const auto bill_wise = record.find("bill_wise"); bill_wise != record.end()) {
        master.fields["ISBILLWISEON"] = bill_wise->get<bool>() ? "Yes" : "No";
    }
    if (const auto tax_type = record.find("tax_type"); tax_type != record.end()) {
        master.fields["TAXTYPE"] = tax_type->get<std::string>();
    }
    master.gst_xml = record.value("gst_xml", "");
    read_party_details(record, master);
    // The default empty array lets the loop run zero times when the list is absent. Name, date and
    // closing are required of a bill, while a missing due date becomes an empty text.
    for (const json& bill : record.value("bills", json::array())) {
        master.bills.push_back(FakeBill{bill.at("name").get<std::string>(),
                                        bill.at("date").get<std::string>(),
                                        bill.at("closing").get<std::string>(),
                                        bill.value("due", "")});
    }
    master.guid = record.value("guid", "");
    master.address = record.value("address", std::vector<std::string>{});
    master.udf_xml = record.value("udf_xml", "");
    return master;
}

// The id counters live in the company built here, so numbering starts at 1 again for the next one.
// Optional texts stay nullopt when absent, which keeps "not given" apart from an empty text.
FakeCompany read_company(const json& record) {
    FakeCompany company;
    company.name = record.at("name").get<std::string>();
    company.loaded = record.value("loaded", true);
    company.formal_name = optional_text(record, "formal_name");
    company.guid = optional_text(record, "guid");
    company.currency_name = optional_text(record, "currency_name");
    company.state_name = optional_text(record, "state_name");
    company.country_name = optional_text(record, "country_name");
    company.books_from = optional_text(record, "books_from");
    company.starting_from = optional_text(record, "starting_from");
    company.gst_registration_number = optional_text(record, "gst_registration_number");
    // A value that is not a boolean, null included, leaves the setting unset instead of failing
    // the load, unlike the members read with value().
    if (const auto gst = record.find("is_gst_on"); gst != record.end() && gst->is_boolean()) {
        company.is_gst_on = gst->get<bool>();
    }
    company.pincode = optional_text(record, "pincode");
    company.income_tax_number = optional_text(record, "income_tax_number");
    // The presence of "tax_units" decides, not its content: an empty list gives a company with no
    // units even when it has a GST registration number. The fallback unit below is made only when
    // the member is absent, and takes its tax type "GST" from the struct's default.
    if (const auto units = record.find("tax_units"); units != record.end()) {
        for (const json& unit : *units) {
            company.tax_units.push_back(FakeTaxUnit{unit.value("name", ""),
                                                    unit.value("gst_registration_number", ""),
                                                    unit.value("state_name", ""),
                                                    unit.value("tax_type", "GST")});
        }
    } else if (company.gst_registration_number) {
        company.tax_units.push_back(FakeTaxUnit{company.name, *company.gst_registration_number,
                                                company.state_name.value_or("")});
    }
    company.gst_xml = record.value("gst_xml", "");
    company.loaded_from = optional_text(record, "loaded_from");
    company.loaded_to = optional_text(record, "loaded_to");
    // As with is_gst_on, a value of another type is passed over, and the company then has no
    // closing limit.
    if (const auto closes = record.find("closes_after_requests");
        closes != record.end() && closes->is_number_integer()) {
        company.closes_after_requests = closes->get<std::int64_t>();
    }
    // Any text other than "envelope" selects the response form, so a misspelt value is not
    // reported.
    company.import_answer = record.value("import_answer", "response") == "envelope"
                                ? FakeImportAnswer::envelope
                                : FakeImportAnswer::response;
    // Groups, ledgers, stock items and vouchers must be read in this order, because the counted
    // ids follow it. Two groups and three ledgers without ids get 1 and 2, then 3 to 5, and a
    // first voucher after them gets 6. Moving a block would renumber fixtures that rely on
    // counting.
    for (const json& group : record.value("groups", json::array())) {
        company.groups.push_back(read_master(group, company));
    }
    for (const json& ledger : record.value("ledgers", json::array())) {
        company.ledgers.push_back(read_master(ledger, company));
    }
    for (const json& item : record.value("stock_items", json::array())) {
        company.stock_items.push_back(read_master(item, company));
    }
    // Currencies use up no ids, so adding one to a fixture does not shift the vouchers' numbers.
    for (const json& currency : record.value("currencies", json::array())) {
        FakeCurrency read{currency.at("name").get<std::string>(),
                          optional_text(currency, "original_name"),
                          optional_text(currency, "mailing_name"),
                          optional_text(currency, "expanded_symbol"),
                          std::nullopt,
                          optional_text(currency, "guid")};
        // Unlike the optional texts above, an explicit null here throws; leave the member out to
        // keep decimal_places unset.
        if (const auto places = currency.find("decimal_places"); places != currency.end()) {
            read.decimal_places = places->get<std::int32_t>();
        }
        company.currencies.push_back(std::move(read));
    }
    for (const json& voucher : record.value("vouchers", json::array())) {
        FakeVoucher read;
        read.voucher_type_name = voucher.at("voucher_type_name").get<std::string>();
        read.date = voucher.at("date").get<std::string>();
        read.voucher_number = optional_text(voucher, "voucher_number");
        read.reference = optional_text(voucher, "reference");
        read.reference_date = optional_text(voucher, "reference_date");
        read.narration = optional_text(voucher, "narration");
        read.party_ledger_name = optional_text(voucher, "party_ledger_name");
        read.party_gstin = optional_text(voucher, "party_gstin");
        read.place_of_supply = optional_text(voucher, "place_of_supply");
        read.is_invoice = voucher.value("is_invoice", false);
        read.invoice_view = voucher.value("invoice_view", false);
        read.postings_form = voucher.value("postings_form", "");
        read.is_cancelled = voucher.value("is_cancelled", false);
        read.is_optional = voucher.value("is_optional", false);
        read.is_post_dated = voucher.value("is_post_dated", false);
        for (const json& entry : voucher.value("entries", json::array())) {
            FakeVoucherEntry taken{entry.at("ledger_name").get<std::string>(),
                                   entry.at("amount").get<std::string>(),
                                   entry.value("is_party_ledger", false)};
            // No member of an allocation is required, so a nameless bill can be described.
            // "bill_type" wins over the shorter "type" when both are present.
            for (const json& bill : entry.value("bills", json::array())) {
                taken.bills.push_back(FakeBillAllocation{
                    bill.value("name", ""),
                    bill.value("bill_type", bill.value("type", "")), bill.value("amount", "")});
            }
            if (const auto fields = entry.find("fields"); fields != entry.end()) {
                taken.fields = fields->get<std::map<std::string, std::string>>();
            }
            read.entries.push_back(std::move(taken));
        }
        for (const json& inventory : voucher.value("inventory_entries", json::array())) {
            // The initializers are positional and follow the order of the struct's members: the
            // empty braces stand for accounting_allocations, which is filled further down, as is
            // rate_details. A new member in the middle of the struct would shift them.
            FakeInventoryEntry entry{inventory.at("stock_item_name").get<std::string>(),
                                     inventory.value("amount", ""),
                                     {},
                                     optional_text(inventory, "hsn"),
                                     optional_text(inventory, "rate"),
                                     optional_text(inventory, "actual_qty"),
                                     optional_text(inventory, "billed_qty")};
            for (const json& detail : inventory.value("rate_details", json::array())) {
                entry.rate_details.push_back(FakeRateDetail{detail.at("head").get<std::string>(),
                                                            detail.at("rate").get<std::string>()});
            }
            for (const json& allocation :
                 inventory.value("accounting_allocations", json::array())) {
                FakeAccountingAllocation read_allocation{
                    allocation.at("ledger_name").get<std::string>(),
                    allocation.at("amount").get<std::string>()};
                // Left unset unless the fixture gives a boolean, so that the sign of the amount
                // text can decide instead of a false that nobody wrote.
                if (const auto deemed = allocation.find("is_deemed_positive");
                    deemed != allocation.end() && deemed->is_boolean()) {
                    read_allocation.is_deemed_positive = deemed->get<bool>();
                }
                entry.accounting_allocations.push_back(std::move(read_allocation));
            }
            read.inventory_entries.push_back(std::move(entry));
        }
        read.tax_adjustment = optional_text(voucher, "tax_adjustment");
        read.gst_additional_details = optional_text(voucher, "gst_additional_details");
        // The ids have to be settled before the next line, whose default GUID is built from the
        // master id: a voucher numbered 7 becomes "fake-voucher-7".
        take_ids(voucher, company, read.master_id, read.alter_id);
        read.guid = voucher.value("guid", "fake-voucher-" + std::to_string(read.master_id));
        company.vouchers.push_back(std::move(read));
    }
    if (const auto reports = record.find("reports"); reports != record.end()) {
        for (const auto& [report_name, lines] : reports->items()) {
            // The report's name picks the member names of its two columns: debit and credit for
            // the Trial Balance, main and sub for any other name. A line using the wrong pair
            // reads as two empty texts, not as an error.
            const bool trial_balance = report_name == "Trial Balance";
            // Indexing the map creates the entry at once, so a report with an empty list is still
            // present, with no lines.
            std::vector<FakeReportLine>& kept = company.reports[report_name];
            for (const json& line : lines) {
                kept.push_back(FakeReportLine{line.at("name").get<std::string>(),
                                              line.value(trial_balance ? "debit" : "main", ""),
                                              line.value(trial_balance ? "credit" : "sub", "")});
            }
        }
    }
    // Voucher types and cost centres are read from their records alone, without the company, so
    // they leave its id counters untouched.
    for (const json& type : record.value("voucher_types", json::array())) {
        company.voucher_types.push_back(read_fake_voucher_type(type));
    }
    for (const json& centre : record.value("cost_centres", json::array())) {
        company.cost_centres.push_back(read_fake_cost_centre(centre));
    }
    return company;
}

}  // namespace

// One bad record fails the whole text: companies read before it are dropped and the caller gets
// just the message. Exceptions other than the JSON library's are not caught here.
std::expected<std::vector<FakeCompany>, std::string> load_fake_companies(
    std::string_view json_text) {
    try {
        const json document = json::parse(json_text);
        std::vector<FakeCompany> companies;
        for (const json& company : document.at("companies")) {
            companies.push_back(read_company(company));
        }
        return companies;
    } catch (const json::exception& error) {
        return std::unexpected(std::string("company fixture: ") + error.what());
    }
}

std::expected<std::vector<FakeCompany>, std::string> load_fake_companies_file(
    const std::filesystem::path& path) {
    // Binary mode passes the bytes to the parser without newline translation.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::unexpected("company fixture: cannot open " + path.string());
    }
    std::ostringstream text;
    // The stream's state is not checked afterwards: an empty file leaves an empty text, which the
    // parser rejects, so it too ends as an error.
    text << file.rdbuf();
    return load_fake_companies(text.str());
}

// The directory is a macro fixed at compile time. The path is merely put together; a missing file
// shows up when load_fake_companies_file opens it.
std::filesystem::path small_company_fixture_path() {
    return std::filesystem::path(ZORVANE_FAKE_FIXTURES_DIR) / "small_company.json";
}

std::filesystem::path posting_company_fixture_path() {
    return std::filesystem::path(ZORVANE_FAKE_FIXTURES_DIR) / "posting_company.json";
}

std::filesystem::path books_company_fixture_path() {
    return std::filesystem::path(ZORVANE_FAKE_FIXTURES_DIR) / "books_company.json";
}

std::filesystem::path tdl_reference_company_fixture_path() {
    return std::filesystem::path(ZORVANE_FAKE_FIXTURES_DIR) / "tdl_reference_company.json";
}

std::filesystem::path payables_company_fixture_path() {
    return std::filesystem::path(ZORVANE_FAKE_FIXTURES_DIR) / "payables_company.json";
}

std::filesystem::path payable_bills_company_fixture_path() {
    return std::filesystem::path(ZORVANE_FAKE_FIXTURES_DIR) / "payable_bills_company.json";
}

std::filesystem::path voucher_series_company_fixture_path() {
    return std::filesystem::path(ZORVANE_FAKE_FIXTURES_DIR) / "voucher_series_company.json";
}

std::filesystem::path payable_recording_company_fixture_path() {
    return std::filesystem::path(ZORVANE_FAKE_FIXTURES_DIR) / "payable_recording_company.json";
}

// Ids run on through groups, ledgers and vouchers, with master and alter id advancing together.
// The 12 groups take 1 to 12, so 3 ledgers get 13 to 15 and the first voucher 16.
FakeCompany generate_fake_company(std::string name, std::size_t ledger_count,
                                  std::size_t voucher_count, std::size_t months) {
    // Zero months would make the remainder by months below undefined, so it counts as one.
    months = std::max<std::size_t>(months, 1);
    FakeCompany company;
    company.name = std::move(name);
    // A stable GUID, so the program can link the company to an organization.
    company.guid = "fake-company-" + company.name;
    company.currency_name = "₹";
    company.books_from = "20240401";
    company.starting_from = "20240401";
    auto add_group = [&](std::string group, std::string parent) {
        company.groups.push_back(FakeMaster{std::move(group), std::move(parent),
                                            ++company.last_master_id, ++company.last_alter_id});
    };
    for (const char* primary :
         {"Capital Account", "Current Assets", "Current Liabilities", "Fixed Assets",
          "Direct Expenses", "Indirect Expenses", "Sales Accounts", "Purchase Accounts"}) {
        add_group(primary, "");
    }
    add_group("Sundry Debtors", "Current Assets");
    add_group("Sundry Creditors", "Current Liabilities");
    add_group("Bank Accounts", "Current Assets");
    add_group("Cash-in-Hand", "Current Assets");
    company.currencies.push_back(
        FakeCurrency{"₹", "₹", "INR", "Indian Rupees", 2, std::string("fake-currency-inr")});
    company.currencies.push_back(
        FakeCurrency{"$", "$", "USD", "US Dollar", 2, std::string("fake-currency-usd")});
    // Ledgers go round the 12 groups by remainder: ledger 1 falls under the group at index 1,
    // Current Assets, and ledger 12 under index 0, Capital Account. The group reference stays
    // valid because the loop adds to the ledgers and not to the groups.
    for (std::size_t i = 1; i <= ledger_count; ++i) {
        char ledger_name[32];
        std::snprintf(ledger_name, sizeof ledger_name, "Ledger %06zu", i);
        const FakeMaster& group = company.groups[i % company.groups.size()];
        company.ledgers.push_back(
            FakeMaster{ledger_name, group.name, ++company.last_master_id, ++company.last_alter_id});
    }
    // A voucher posts to two neighbouring ledgers, so with fewer than two none are made, whatever
    // voucher_count says. This also keeps the remainders by the ledger count below from dividing
    // by zero.
    for (std::size_t i = 0; i < voucher_count && company.ledgers.size() >= 2; ++i) {
        FakeVoucher voucher;
        voucher.master_id = ++company.last_master_id;
        voucher.alter_id = ++company.last_alter_id;
        voucher.guid = "fake-voucher-" + std::to_string(voucher.master_id);
        voucher.voucher_type_name = "Journal";
        // Months counted from January 2024, from 0: April 2024 is 3.
        const std::size_t month_index = 3 + i % months;
        char month_day[8];
        // Days stop at 28 so that the date exists in every month, February included.
        std::snprintf(month_day, sizeof month_day, "%02d%02d",
                      static_cast<int>(1 + month_index % 12), static_cast<int>(1 + i % 28));
        // Whole years carry over from the month index. With 12 months, i = 9 gives index 12, hence
        // month 01 of 2025 and day 10: "20250110". With the default 9 months the same i returns to
        // April, "20240410", so vouchers are not in date order.
        voucher.date = std::to_string(2024 + month_index / 12) + month_day;
        voucher.voucher_number = std::to_string(i + 1);
        // Amounts run from 100.00 to 999.00 and start again at i = 900.
        const std::string amount = std::to_string(100 + i % 900) + ".00";
        // Both entries use the same amount text with opposite signs, so the voucher sums to zero.
        // For i = 0 that is -100.00 on Ledger 000001 and 100.00 on Ledger 000002; at the last
        // ledger the second entry wraps round to the first.
        voucher.entries.push_back(FakeVoucherEntry{company.ledgers[i % company.ledgers.size()].name,
                                                   "-" + amount, false});
        voucher.entries.push_back(FakeVoucherEntry{
            company.ledgers[(i + 1) % company.ledgers.size()].name, amount, false});
        company.vouchers.push_back(std::move(voucher));
    }
    return company;
}

}  // namespace zorvane::fakes
