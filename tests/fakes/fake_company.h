// The books of the companies the TallyPrime double serves: groups, ledgers, currencies,
// vouchers (each master and voucher with its master id and alter id) and the lines of the
// three financial reports, read from a JSON fixture or generated in bulk for benchmarks.
// Plain values; loading and generating are pure functions.
//
// Fixture format (every member optional except the names):
//   {"companies": [{
//      "name": "ACME Traders", "loaded": true, "formal_name": ..., "guid": ...,
//      "currency_name": "₹", "state_name": ..., "country_name": ..., "books_from": "20240401",
//      "starting_from": "20240401", "gst_registration_number": ..., "is_gst_on": true,
//      "pincode": ..., "income_tax_number": ...,
//      "tax_units": [{"name": ..., "gst_registration_number": ..., "state_name": ...,
//                     "tax_type": "GST"}],
//      "groups":     [{"name": "Sundry Debtors", "parent": "Current Assets"}],  // no parent:
//      Primary "ledgers":    [{"name": "Cash", "parent": "Cash-in-Hand",
//                      "bill_wise": true, "tax_type": "GST",
//                      "fields": {"PARTYGSTIN": "29AAACI1234A1Z1"}, "gst_xml": "<GSTDETAILS.LIST>...",
//                      "bills": [{"name": "INV-7", "date": "20240601", "closing": "3900.00"}]}],
//      "gst_xml": "<GSTDETAILS.LIST>...</GSTDETAILS.LIST>", "currencies": [{"name":
//      "$", "original_name": "$", "mailing_name": "USD",
//                      "expanded_symbol": "US Dollar", "decimal_places": 2}],
//      "vouchers":   [{"voucher_type_name": "Sales", "date": "20240405", "voucher_number": "1",
//                      "reference": ..., "reference_date": "20240401", "narration": ...,
//                      "party_ledger_name": ..., "party_gstin": ..., "place_of_supply": ...,
//                      "is_invoice": false,
//                      "is_cancelled": false, "is_optional": false,
//                      "entries": [{"ledger_name": "Cash", "amount": "-1180.00",
//                                   "is_party_ledger": false, "fields": {"GSTTAXRATE": "18"},
//                                   "bills": [{"name": "INV-7", "bill_type": "New Ref",
//                                              "amount": "-1180.00"}]}],
//                      "inventory_entries": [{"stock_item_name": "Paper", "amount": "500.00",
//                                   "hsn": "4802", "rate": "100.00/Nos", "actual_qty": "5 Nos",
//                                   "billed_qty": "5 Nos",
//                                   "rate_details": [{"head": "CGST", "rate": "9"}],
//                                   "accounting_allocations": [{"ledger_name": "Sales",
//                                        "amount": "500.00", "is_deemed_positive": false}]}],
//                      "tax_adjustment": ..., "gst_additional_details": ...,
//                      "postings_form": "both" | "all" | "ledger"}],
//      "reports": {"Balance Sheet":   [{"name": "Capital Account", "main": "-1000.00", "sub": ""}],
//                  "Trial Balance":   [{"name": "Cash", "debit": "500.00", "credit": ""}],
//                  "Profit and Loss": [{"name": "Sales Accounts", "main": "1000.00", "sub": ""}]}
//   }]}
// Amounts are texts exactly as TallyPrime writes them: negative on the debit side, and a
// foreign amount as "-$ 100.00 @ ₹ 82.50/$ = -₹ 8250.00". Report lines too: a Trial
// Balance's closing debits negative and credits positive, a Balance Sheet's liabilities
// positive and assets negative, a Profit and Loss's incomes positive and expenses negative.
// A company's "import_answer" picks the form of its import answers: "response" (the
// default), TallyPrime's bare <RESPONSE> of counters in which a refused record counts as an
// exception, or "envelope", the <ENVELOPE> with STATUS and IMPORTRESULT in which it counts as
// an error. A control character in a text is
// answered as TallyPrime writes it, a character reference: a parent "\u0004 Primary" goes
// out as "&#4; Primary". Every voucher is answered with the company's GSTIN as CMPGSTIN.
// A master's "fields" are answered only to requests whose own
// collection fetches them (see fake_inline_collections.h). Master and alter ids are given in
// order of appearance (groups, ledgers, then vouchers) unless a record names its own
// "master_id" and "alter_id". A ledger's "bill_wise" and "tax_type" are its fields
// ISBILLWISEON ("Yes"/"No") and TAXTYPE. A ledger's "bills" are its opening bills; the
// bill allocations of its voucher entries ("bill_type" or "type") add to them
// (fake_bills.h). A ledger's party details and the payables' ledger keys ("party_gstin",
// "mailing", "gst_registrations", "tds_rate_name", "rounding_method", ...) are read as
// fake_ledger_details.h says. The books exports (fake_books_exports.h) add a ledger's "guid",
// "address" and "udf_xml", a bill's "due", a group's RESERVEDNAME, ISREVENUE and
// ISDEEMEDPOSITIVE "fields", and a company's "loaded_from" and "loaded_to". A company with "loaded": false is known but not open, so the
// company list leaves it out; one with "closes_after_requests": N is open for the double's
// first N answers and closed from then on.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fakes/fake_voucher_series.h"

namespace zorvane::fakes {

// One bill of a party ledger; the closing balance as TallyPrime writes it (negative when
// paid ahead).
struct FakeBill {
    std::string name;
    std::string date;  // YYYYMMDD
    std::string closing;
    // The due date (YYYYMMDD), written as the bill's BILLCREDITPERIOD; empty without one.
    std::string due = {};
};

struct FakeMaster {
    std::string name;
    // Empty for a primary group.
    std::string parent;
    std::int64_t master_id = 0;
    std::int64_t alter_id = 0;
    // Further fields by TallyPrime's element name ("PARTYGSTIN", "TAXTYPE", "TDSRATE"),
    // answered when a request's own collection fetches them.
    std::map<std::string, std::string> fields = {};
    // GST settings as TallyPrime writes them in a master (GSTAPPLICABLE, GSTTYPEOFSUPPLY,
    // GSTDETAILS.LIST, HSNDETAILS.LIST elements), answered unchanged where they are fetched.
    std::string gst_xml = {};
    std::vector<FakeBill> bills = {};
    // A party ledger's dated mailing details and GST registrations as TallyPrime writes them
    // (fake_ledger_details.h).
    std::string party_xml = {};
    // A ledger's GUID ("guid" of the fixture); without one the books exports make a stable
    // one from the company's and the ledger's names.
    std::string guid = {};
    // A party ledger's address lines ("address").
    std::vector<std::string> address = {};
    // Its user-defined fields as TallyPrime writes them ("udf_xml": UDF:...LIST elements with
    // the prefix undeclared), answered by the books exports.
    std::string udf_xml = {};
};

// One GST registration of the company (TallyPrime's tax unit).
struct FakeTaxUnit {
    std::string name;
    std::string gst_registration_number;
    std::string state_name;
    // TallyPrime's TAXTYPE of the unit; a unit of another tax (TDS) has no GSTIN.
    std::string tax_type = "GST";
};

struct FakeCurrency {
    std::string name;
    std::optional<std::string> original_name;
    std::optional<std::string> mailing_name;
    std::optional<std::string> expanded_symbol;
    std::optional<std::int32_t> decimal_places;
    std::optional<std::string> guid;
};

// One bill allocation of a ledger entry; the amount as TallyPrime writes it.
struct FakeBillAllocation {
    std::string name;
    std::string bill_type;
    std::string amount;
};

// One GST rate of an inventory entry ("CGST", 9).
struct FakeRateDetail {
    std::string head;
    std::string rate;
};

struct FakeVoucherEntry {
    std::string ledger_name;
    std::string amount;
    bool is_party_ledger = false;
    std::vector<FakeBillAllocation> bills = {};
    // A journal line's GST figures by TallyPrime's element name (GSTTAXRATE,
    // GSTASSESSABLEVALUE, VATEXPAMOUNT), texts as sent.
    std::map<std::string, std::string> fields = {};
};

// One ACCOUNTINGALLOCATIONS.LIST of an inventory entry. Without `is_deemed_positive` the
// allocation is written deemed positive exactly when its amount text starts with "-".
struct FakeAccountingAllocation {
    std::string ledger_name;
    std::string amount;
    std::optional<bool> is_deemed_positive = std::nullopt;
};

// One inventory entry; quantities and rate as TallyPrime writes them, with their unit
// ("5 Nos", "100.00/Nos").
struct FakeInventoryEntry {
    std::string stock_item_name;
    std::string amount;
    std::vector<FakeAccountingAllocation> accounting_allocations = {};
    std::optional<std::string> hsn = std::nullopt;
    std::optional<std::string> rate = std::nullopt;
    std::optional<std::string> actual_qty = std::nullopt;
    std::optional<std::string> billed_qty = std::nullopt;
    std::vector<FakeRateDetail> rate_details = {};
};

struct FakeVoucher {
    std::string guid;
    std::string voucher_type_name;
    std::string date;  // YYYYMMDD
    std::optional<std::string> voucher_number;
    std::optional<std::string> reference;
    std::optional<std::string> reference_date;  // YYYYMMDD
    std::optional<std::string> narration;
    std::optional<std::string> party_ledger_name;
    std::optional<std::string> party_gstin;
    std::optional<std::string> place_of_supply;
    bool is_invoice = false;
    bool is_cancelled = false;
    bool is_optional = false;
    bool is_post_dated = false;
    std::vector<FakeVoucherEntry> entries;
    std::vector<FakeInventoryEntry> inventory_entries = {};
    std::int64_t master_id = 0;
    std::int64_t alter_id = 0;
    // A journal's GST stat adjustment: TAXADJUSTMENT and GSTADDITIONALDETAILS as sent.
    std::optional<std::string> tax_adjustment = std::nullopt;
    std::optional<std::string> gst_additional_details = std::nullopt;
    // Entered in the invoice view: its ledger entries are exported as LEDGERENTRIES.LIST, as
    // TallyPrime writes an accounting invoice.
    bool invoice_view = false;
    // How an invoice with stock lines is exported ("postings_form" of the fixture). Its
    // `entries` are the ledger lines (party, taxes, round-off) and its stock lines' accounting
    // allocations the goods' ledgers:
    //   both    LEDGERENTRIES.LIST (the entries), the stock lines with their allocations, then
    //           ALLLEDGERENTRIES.LIST (the entries and the allocations): both views, as
    //           TallyPrime writes an invoice; the default for an invoice with allocations
    //   all     the stock lines with their allocations and ALLLEDGERENTRIES.LIST only
    //   ledger  LEDGERENTRIES.LIST and INVENTORYENTRIES.LIST with the allocations only
    // Without one (and for any other voucher) the entries go out as ALLLEDGERENTRIES.LIST, or
    // LEDGERENTRIES.LIST in the invoice view, and the stock lines as ALLINVENTORYENTRIES.LIST.
    std::string postings_form = {};
};

// One printed line of a report: its name and the two amount columns as texts (main and sub
// for the Balance Sheet and Profit and Loss, debit and credit for the Trial Balance).
struct FakeReportLine {
    std::string name;
    std::string first;
    std::string second;
};

// The two forms of TallyPrime's import answers.
enum class FakeImportAnswer {
    // <RESPONSE><CREATED>..</CREATED>..<EXCEPTIONS>..</EXCEPTIONS></RESPONSE>; a refused
    // record counts as an exception (ERRORS 0), LASTVCHID is 0 when nothing was created.
    response,
    // <ENVELOPE> with HEADER/STATUS and BODY/DATA/IMPORTRESULT; a refused record counts as an
    // error, and STATUS is 0 when nothing was done.
    envelope,
};

// What is left of a voucher deleted by an import: TallyPrime answers it as a tombstone to a
// request that includes deleted vouchers.
struct FakeDeletedVoucher {
    std::string guid;
    std::string date;  // YYYYMMDD
    std::int64_t alter_id = 0;
};

struct FakeCompany {
    std::string name;
    bool loaded = true;
    std::optional<std::string> formal_name;
    std::optional<std::string> guid;
    std::optional<std::string> currency_name;
    std::optional<std::string> state_name;
    std::optional<std::string> country_name;
    std::optional<std::string> books_from;
    std::optional<std::string> starting_from;
    std::optional<std::string> gst_registration_number;
    std::optional<bool> is_gst_on;
    std::optional<std::string> pincode;
    std::optional<std::string> income_tax_number;
    // Without "tax_units" in the fixture, one unit named after the company when it has a
    // GST registration number.
    std::vector<FakeTaxUnit> tax_units;
    // The company's own GSTDETAILS.LIST elements as TallyPrime writes them.
    std::string gst_xml;
    std::vector<FakeMaster> groups;
    std::vector<FakeMaster> ledgers;
    // Stock items ("stock_items": name, parent stock group), listed by collections of TYPE StockItem.
    std::vector<FakeMaster> stock_items = {};
    std::vector<FakeCurrency> currencies;
    std::vector<FakeVoucher> vouchers;
    // Keyed by the report name: "Balance Sheet", "Trial Balance", "Profit and Loss".
    std::map<std::string, std::vector<FakeReportLine>> reports;
    // Voucher types with their numbering series, and cost centres (fake_voucher_series.h).
    std::vector<FakeVoucherType> voucher_types = {};
    std::vector<FakeCostCentre> cost_centres = {};
    // The highest master id and alter id in use; imports count on from them.
    std::int64_t last_master_id = 0;
    std::int64_t last_alter_id = 0;
    // The period loaded in TallyPrime ("loaded_from", "loaded_to", YYYYMMDD); without them the
    // books exports answer the books' start and the end of the last voucher's financial year.
    // When the fixture sets them, a request's own Voucher collections answer no voucher
    // outside them, whatever SVFROMDATE and SVTODATE say, as TallyPrime answers only the
    // loaded period.
    std::optional<std::string> loaded_from = std::nullopt;
    std::optional<std::string> loaded_to = std::nullopt;
    std::vector<FakeDeletedVoucher> deleted_vouchers = {};
    FakeImportAnswer import_answer = FakeImportAnswer::response;
    // "closes_after_requests": the company is closed in TallyPrime once the double has
    // answered that many requests (of any kind, to any company): from then on it is known but
    // not loaded, as when the user closes it while the program reads.
    std::optional<std::int64_t> closes_after_requests = std::nullopt;
};

// Reads the fixture text; the message names what is wrong.
[[nodiscard]] std::expected<std::vector<FakeCompany>, std::string> load_fake_companies(
    std::string_view json_text);
[[nodiscard]] std::expected<std::vector<FakeCompany>, std::string> load_fake_companies_file(
    const std::filesystem::path& path);

// tests/fakes/fixtures/small_company.json in the source tree: the company served when no
// other is asked for.
[[nodiscard]] std::filesystem::path small_company_fixture_path();

// tests/fakes/fixtures/posting_company.json: ACME Traders as the posting tests need it (a
// bill-wise creditor, Initech Supplies, whose purchases left the bills INV-7 1000.00 and INV-9
// 500.00 open, and whose Payment P-9 (master id 50, alter id 7) of 1000.00 went on account;
// a creditor that is not bill-wise, Sharma Traders; HDFC and ICICI Bank; Rent; the Payment
// P-1 of April's rent, the Receipt R-1 from Globex Corp (bills INV-1 1500.00 and CN-1 -320.00)
// and the dollar Sales S-2 to Overseas Buyer Inc; Export Sales), and "Other Co", which is
// known but not loaded.
[[nodiscard]] std::filesystem::path posting_company_fixture_path();

// tests/fakes/fixtures/books_company.json: the books exports' ACME Traders (groups with their
// reserved names and flags, a subgroup North Debtors, bill-wise parties with opening bills,
// due dates, addresses (one line holding a control character), GSTINs and user-defined
// fields, a nested one among them; a ledger under a group that does not exist; April to June
// 2024 vouchers: one in the invoice view, a dollar sale, a stock journal with only inventory
// allocations, a nameless On Account bill, a narration holding a control character; voucher
// types) and "Beta Books", whose books begin on 1 April 2023 while 2024-25 is loaded.
[[nodiscard]] std::filesystem::path books_company_fixture_path();

// tests/fakes/fixtures/tdl_reference_company.json: the two loaded companies the assistant's
// TDL reference examples address. Larkspur Textiles: nested groups, ledgers under "Bank
// Accounts" and "Bank OD A/c", stock items, cost centres, voucher types, and vouchers of
// several types in its loaded period 2025-26 (one optional, one post-dated, one cancelled)
// with one more in 2024 outside it; Marigold Foods: a few masters and vouchers of its own.
[[nodiscard]] std::filesystem::path tdl_reference_company_fixture_path();

// tests/fakes/fixtures/payables_company.json: ACME Traders as the payables' lookups need it
// (suppliers with mailing details and GST registrations, TDS and duty ledgers with their
// rates and rounding, tax units in two states), and "Other Co", known but not loaded.
[[nodiscard]] std::filesystem::path payables_company_fixture_path();

// tests/fakes/fixtures/payable_bills_company.json: ACME Traders with the bills of one supplier
// in every state a payable can reach: the bill-wise creditor Initech Supplies with the Purchase
// PU-7 (master id 70, bill INV-7 1180.00, still open) and the Purchase PU-9 (master id 71,
// bill INV-9 1000.00) of which the Payment PY-3 (master id 72) paid 700.00 Agst Ref while
// holding 300.00 On Account; the customer Globex Corp under Sundry Debtors with its own open
// bill SI-1 from the Sales S-1 (master id 73); and "Other Co", known but not loaded.
[[nodiscard]] std::filesystem::path payable_bills_company_fixture_path();

// tests/fakes/fixtures/voucher_series_company.json: ACME Traders with the voucher types
// Purchase (INV/ from 1 April 2023, PUR/ from 1 April 2024, width 4 with zero fill, a yearly
// restart), Local Purchase and Import Purchase under it, Sales; purchases numbered PUR/0007,
// PUR/12, PUR/12A, INV/99 and 13 in April 2024 (PUR/0040 in March 2024); and the cost centres
// of the job category "Job No" for 2023-24 and 2024-25 with N.A.
[[nodiscard]] std::filesystem::path voucher_series_company_fixture_path();

// tests/fakes/fixtures/payable_recording_company.json: the payables' ACME Traders (and "Other
// Co") with HDFC Bank, the Purchase type of the voucher-series company (PUR/ from 1 April
// 2024, width 4, zero fill, yearly restart), an automatic Payment type, and the Payment PY-1
// of 1 April 2025 (master id 60): 10000.00 to Initech Supplies on account, whose bill-wise
// is off.
[[nodiscard]] std::filesystem::path payable_recording_company_fixture_path();

// A loaded company with TallyPrime's primary groups and `ledger_count` ledgers spread over
// them ("Ledger 000001", ...), a few currencies and `voucher_count` balanced vouchers dated
// round-robin over `months` calendar months from April 2024 (the books begin on 1 April
// 2024). The same arguments always give the same company.
[[nodiscard]] FakeCompany generate_fake_company(std::string name, std::size_t ledger_count,
                                                std::size_t voucher_count = 0,
                                                std::size_t months = 9);

}  // namespace zorvane::fakes
