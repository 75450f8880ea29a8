// TallyLedgerMaster: a new ledger as a caller asks for it (parent, opening balance, GST and
// TDS settings, credit terms, mailing address, bank and payment details, HSN and GST
// details), its checks and its MasterMap, which the ledger Import Data request turns into a
// LEDGER element. Texts go to TallyPrime as given. Plain value; pure functions; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "tally_client/client/request_writer.h"
#include "tally_client/client/tally_sdk_error.h"

namespace zorvane::tally_client {

struct TallyLedgerMaster {
    std::string name;
    std::optional<std::string> parent;
    std::optional<std::vector<std::string>> alias;
    std::optional<double> opening_balance;
    std::optional<std::string> income_tax_number;
    std::optional<std::string> gst_applicable;  // "Applicable" or "Not Applicable"
    std::optional<std::string> appropriate_for;
    std::optional<std::string> gst_appropriate_to;
    std::optional<std::string> excise_alloc_type;
    std::optional<std::string> gst_type_of_supply;
    std::optional<std::string> gst_duty_head;
    std::optional<double> rate_of_tax_calculation;
    std::optional<std::string> tax_type;
    std::optional<std::uint32_t> bill_credit_period;   // days
    std::optional<std::string> is_billwise_on;         // "Yes" or "No"
    std::optional<std::string> is_credit_days_chk_on;  // "Yes" or "No"
    std::optional<std::string> mailing_name;
    std::optional<std::vector<std::string>> address;  // one item per line
    std::optional<std::string> state;
    std::optional<std::string> country;
    std::optional<std::string> pincode;
    std::optional<std::string> bank_details;  // the bank account number
    std::optional<std::string> ifs_code;
    std::optional<std::string> bank_name;
    std::optional<std::string> bank_acc_holder_name;
    std::optional<std::string> swift_code;
    std::optional<std::string> branch_name;
    std::optional<std::string> bank_bsr_code;
    std::optional<double> od_limit;
    std::optional<std::string> default_transaction_type;
    std::optional<std::string> payment_favouring;
    std::optional<std::string> transaction_name;
    std::optional<std::string> set_as_default;
    std::optional<std::string> cheque_cross_comment;
    std::optional<std::string> virtual_payment_address;
    std::optional<std::string> beneficiary_code;
    std::optional<std::string> is_tds_applicable;
    std::optional<std::string> tds_deductee_type;
    std::optional<std::string> deduct_in_same_vch;
    std::optional<std::string> tds_applicable;     // "Applicable" or "Not Applicable"
    std::optional<std::string> tds_category_date;  // YYYYMMDD
    std::optional<std::string> tds_category_name;
    std::optional<std::string> hsn_applicable_from;
    std::optional<std::string> hsn_source;
    std::optional<std::string> hsn_code;
    std::optional<std::string> hsn_description;
    std::optional<std::string> hsn_classification_name;
    std::optional<std::string> gst_applicable_from;
    std::optional<std::string> taxability;
    std::optional<std::string> gst_source;
    std::optional<std::string> hsn_master_name;
    std::optional<std::string> state_name;
    std::optional<std::string> gst_rate_duty_head;
    std::optional<std::string> gst_rate_valuation_type;
    std::optional<double> gst_rate;
};

// The first failing check wins, every comparison exact: "Ledger name is required",
// "is_billwise_on must be 'Yes' or 'No'", "is_credit_days_chk_on must be 'Yes' or 'No'",
// "GSTAPPLICABLE must be 'Applicable' or 'Not Applicable'",
// "TDSAPPLICABLE must be 'Applicable' or 'Not Applicable'".
[[nodiscard]] std::expected<void, TallySdkError> validate_ledger_master(
    const TallyLedgerMaster& ledger);

// Only the keys the ledger has values for. A number that is not finite never becomes text:
// the opening balance turns into null (the writer skips it), the tax rate, overdraft limit
// and GST rate are left out.
[[nodiscard]] MasterMap ledger_master_to_map(const TallyLedgerMaster& ledger);

}  // namespace zorvane::tally_client
