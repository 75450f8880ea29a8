// The purchase voucher a recorded supplier invoice becomes: one VOUCHER element for the
// "Vouchers" import, in TallyPrime's accounting voucher view or its invoice view (entry mode
// "Accounting Invoice", with the supplier's and the consignee's details, each GST ledger's
// rate and the ledgers' rounding settings). The supplier is credited through bill
// allocations (a new bill named after the invoice, or an existing bill it settles); each
// expense and GST ledger is debited; a TDS deduction, a round-off line, the jobs' cost-centre
// allocations and the company's user-defined fields may follow.
//
// The amounts come from one computation, `purchase_amounts`, which the validation of a
// payable uses too: each GST line and the TDS are rounded to two decimals once, and those
// figures make the entries, the gross and the supplier's credit, so the voucher always
// balances and the supplier's amount the validation answers is the amount the voucher
// credits. Element names, their order, "Yes"/"No" and the number forms are TallyPrime's wire
// format. Pure functions; nothing fails; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/payable_records.h"
#include "src/payables/gst_profiles.h"
#include "src/payables/payable_lines.h"
#include "src/payables/tds_rounding_ledgers.h"

namespace zorvane::payables {

struct PurchaseTds {
    // A text unique to the recording that names the deduction in TallyPrime.
    std::string tax_name;
    // Without it the entry carries no tax-object allocation.
    std::optional<TdsLedgerInfo> info;
    std::string ledger;
    double amount = 0.0;
};

struct PurchaseRoundOff {
    std::string ledger;
    double amount = 0.0;
};

struct PurchaseVoucherSpec {
    bool invoice_view = false;
    std::string voucher_type;
    // YYYYMMDD, checked.
    std::string date;
    // None: TallyPrime numbers the voucher.
    std::optional<std::string> voucher_number;
    // The supplier's invoice number; the name of a new bill.
    std::string reference;
    std::string reference_date;
    // As TallyPrime spells it.
    std::string party_ledger;
    SupplierGstDetails supplier;
    // The company's own profile, used in the invoice view only.
    std::optional<CompanyGstProfile> consignee;
    std::string narration;
    std::vector<ExpenseLine> expense_lines;
    std::vector<GstLine> gst_lines;
    std::vector<std::string> job_numbers;
    // Entry i belongs to expense line i; it may be missing or empty.
    LineJobs line_jobs;
    std::optional<std::string> voucher_job;
    // An existing bill of the supplier that the purchase settles.
    std::optional<std::string> settle_bill;
    // Present only when a TDS ledger is named and its amount is above zero.
    std::optional<PurchaseTds> tds;
    std::optional<PurchaseRoundOff> round_off;
    // Consulted in the invoice view only.
    RoundingLedgerMap rounding_ledgers;
    records::PurchaseCustomFields custom_fields;
};

// The figures of one purchase, every one rounded to two decimals.
struct PurchaseAmounts {
    // The expense lines, each rounded, added.
    double taxable = 0.0;
    // Each GST line's amount rounded, in line order.
    std::vector<double> gst_lines;
    double round_off = 0.0;
    double tds = 0.0;
    // taxable + the GST lines + round_off.
    double gross = 0.0;
    // gross - tds: the supplier's credit.
    double supplier = 0.0;

    friend bool operator==(const PurchaseAmounts&, const PurchaseAmounts&) = default;
};

[[nodiscard]] PurchaseAmounts purchase_amounts(const std::vector<ExpenseLine>& expense_lines,
                                               const std::vector<GstLine>& gst_lines,
                                               double round_off, double tds);

// The complete VOUCHER element, one line without white space between elements.
[[nodiscard]] std::string build_voucher_xml(const PurchaseVoucherSpec& spec);

// Fixed notation with three decimals, trailing zeros and then a trailing point removed:
// 18 gives "18", 2.5 "2.5", 0.125 "0.125", 0.0004 "0".
[[nodiscard]] std::string format_amount_trimmed(double value);

// The rate of a GST line in the invoice view: from the ledger's name ("... 9%"), else
// inferred from the amounts (the usual rate within 0.02 of amount / taxable x 100, else that
// ratio rounded to two decimals); none when the name has none and taxable is not above 0.
[[nodiscard]] std::optional<double> gst_line_rate(std::string_view ledger, double amount,
                                                  double taxable);

// The fragments of the voucher.
[[nodiscard]] std::string ledger_entry_xml(const RoundingLedgerMap& rounding_ledgers,
                                           bool invoice_view, std::string_view ledger,
                                           double amount, bool is_supplier, std::string_view prefix,
                                           std::string_view suffix);
[[nodiscard]] std::string bill_allocation_xml(const PurchaseVoucherSpec& spec, double amount);
// (tag, description): "_UDF_{id}" with an empty description when the field has an id, else
// the tag as given and the attribute-escaped description in backquotes.
[[nodiscard]] std::pair<std::string, std::string> udf_tag_name(const records::UdfField& field);
[[nodiscard]] std::string udf_field_xml(const records::UdfField& field, std::string_view type_word,
                                        std::string_view value);
[[nodiscard]] std::string address_lines_xml(const std::vector<std::string>& lines);
[[nodiscard]] std::string udf_lists_xml(const std::vector<std::string>& jobs,
                                        const records::UdfField& field);
[[nodiscard]] std::string cost_centre_allocations_xml(const std::vector<JobSplit>& allocations);
[[nodiscard]] std::string subcategory_allocation_xml(const std::vector<std::string_view>& words);

}  // namespace zorvane::payables
