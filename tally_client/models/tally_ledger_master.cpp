/*
 * Checks a ledger and converts it into the map for its import request. ledger_master_to_map writes
 * the flat keys itself and adds nested blocks for mailing, payment, TDS category, HSN and GST only
 * when inputs that call for them are present. Once a mailing or payment block is called for, its
 * helper fills the gaps with defaults, such as the ledger's own name. Validation is a separate
 * step which the conversion neither runs nor relies on to have changed anything.
 */
#include "tally_client/models/tally_ledger_master.h"

#include <cmath>

#include "src/util/numbers.h"
#include "src/util/text.h"
#include "tally_client/models/master_detail_maps.h"

namespace zorvane::tally_client {
namespace {

// An absent value is accepted, so the optional fields stay optional. A set value must match
// exactly; an empty string fails.
bool is_one_of(const std::optional<std::string>& value, std::string_view first,
               std::string_view second) {
    return !value || *value == first || *value == second;
}

// Folds NaN and the infinities into "absent", so that callers need a single test before they
// format the number.
std::optional<double> finite(std::optional<double> value) {
    return value && std::isfinite(*value) ? value : std::nullopt;
}

// Expects the caller to have found at least one mailing input, since it returns a filled block in
// any case. A ledger with only the pincode "560001" gets the date 20250401, its own name as
// MAILINGNAME, the country "India" and that PINCODE.
MasterMap mailing_details(const TallyLedgerMaster& ledger) {
    MasterMap mailing = MasterMap::object();
    mailing["APPLICABLEFROM"] = "20250401";
    mailing["MAILINGNAME"] = ledger.mailing_name.value_or(ledger.name);
    if (ledger.address) {
        MasterMap lines = MasterMap::array();
        // Each address line becomes an object of its own with the single key ADDRESS, in the order
        // given. An address that is set but has no lines leaves an empty array under ADDRESS.LIST.
        for (const std::string& line : *ledger.address) {
            lines.push_back(MasterMap{{"ADDRESS", line}});
        }
        mailing["ADDRESS.LIST"] = std::move(lines);
    }
    mailing["COUNTRY"] = ledger.country.value_or("India");
    put_text_if_set(mailing, "STATE", ledger.state);
    put_text_if_set(mailing, "PINCODE", ledger.pincode);
    return mailing;
}

// The first three keys are always written, from the ledger or from their defaults; the rest appear
// only when given. As with the mailing block, the caller decides whether the block is wanted at
// all.
MasterMap payment_details(const TallyLedgerMaster& ledger) {
    MasterMap payment = MasterMap::object();
    payment["PAYMENTFAVOURING"] = ledger.payment_favouring.value_or(ledger.name);
    payment["TRANSACTIONNAME"] = ledger.transaction_name.value_or("Primary");
    payment["SETASDEFAULT"] = ledger.set_as_default.value_or("No");
    put_text_if_set(payment, "DEFAULTTRANSACTIONTYPE", ledger.default_transaction_type);
    put_text_if_set(payment, "CHEQUECROSSCOMMENT", ledger.cheque_cross_comment);
    put_text_if_set(payment, "VIRTUALPAYMENTADDRESS", ledger.virtual_payment_address);
    put_text_if_set(payment, "IFSCODE", ledger.ifs_code);
    put_text_if_set(payment, "BANKNAME", ledger.bank_name);
    // The account number is taken from bank_details, the same field that the ledger's top level
    // sends as BANKDETAILS. The IFS code likewise goes out in both places.
    put_text_if_set(payment, "ACCOUNTNUMBER", ledger.bank_details);
    if (ledger.beneficiary_code) {
        payment["BENEFICIARYCODEDETAILS"] =
            MasterMap{{"BENEFICIARYCODE", *ledger.beneficiary_code}};
    }
    return payment;
}

}  // namespace

// The checks run in a fixed order and the first failure returns, so a ledger with several bad
// fields reports one of them at a time.
std::expected<void, TallySdkError> validate_ledger_master(const TallyLedgerMaster& ledger) {
    if (util::trim_unicode_whitespace(ledger.name).empty()) {
        return std::unexpected(TallySdkError::validation("Ledger name is required"));
    }
    if (!is_one_of(ledger.is_billwise_on, "Yes", "No")) {
        return std::unexpected(TallySdkError::validation("is_billwise_on must be 'Yes' or 'No'"));
    }
    if (!is_one_of(ledger.is_credit_days_chk_on, "Yes", "No")) {
        return std::unexpected(
            TallySdkError::validation("is_credit_days_chk_on must be 'Yes' or 'No'"));
    }
    // The two applicability fields take these longer words; "Yes" is refused here.
    if (!is_one_of(ledger.gst_applicable, "Applicable", "Not Applicable")) {
        return std::unexpected(
            TallySdkError::validation("GSTAPPLICABLE must be 'Applicable' or 'Not Applicable'"));
    }
    if (!is_one_of(ledger.tds_applicable, "Applicable", "Not Applicable")) {
        return std::unexpected(
            TallySdkError::validation("TDSAPPLICABLE must be 'Applicable' or 'Not Applicable'"));
    }
    return {};
}

// Does no validation of its own. Apart from NAME, a key appears only when an input calls for it,
// so an absent parent leaves PARENT out, where a group sends null.
MasterMap ledger_master_to_map(const TallyLedgerMaster& ledger) {
    MasterMap map = MasterMap::object();
    map["NAME"] = ledger.name;
    put_text_if_set(map, "PARENT", ledger.parent);
    if (ledger.alias) {
        map["ALIAS"] = *ledger.alias;
    }
    // Three outcomes: no balance writes no key, a finite one is stored as a number, and NaN or an
    // infinity is stored as null. The tax rate and overdraft limit below differ: they are dropped
    // when not finite and stored as text otherwise.
    if (ledger.opening_balance) {
        map["OPENINGBALANCE"] = std::isfinite(*ledger.opening_balance)
                                    ? MasterMap(*ledger.opening_balance)
                                    : MasterMap(nullptr);
    }
    put_text_if_set(map, "INCOMETAXNUMBER", ledger.income_tax_number);
    put_text_if_set(map, "GSTAPPLICABLE", ledger.gst_applicable);
    put_text_if_set(map, "APPROPRIATEFOR", ledger.appropriate_for);
    put_text_if_set(map, "GSTAPPROPRIATETO", ledger.gst_appropriate_to);
    put_text_if_set(map, "EXCISEALLOCTYPE", ledger.excise_alloc_type);
    put_text_if_set(map, "GSTTYPEOFSUPPLY", ledger.gst_type_of_supply);
    put_text_if_set(map, "GSTDUTYHEAD", ledger.gst_duty_head);
    // The space in front is part of the value sent. A rate of 0 is present and finite, so it is
    // written too.
    if (const auto rate = finite(ledger.rate_of_tax_calculation)) {
        map["RATEOFTAXCALCULATION"] = " " + format_plain_decimal(*rate);
    }
    put_text_if_set(map, "TAXTYPE", ledger.tax_type);
    // A period of 30 is sent as "30 Days". Presence is tested, not the number, so 0 still writes
    // the key.
    if (ledger.bill_credit_period) {
        map["BILLCREDITPERIOD"] = util::format_unsigned(*ledger.bill_credit_period) + " Days";
    }
    put_text_if_set(map, "ISBILLWISEON", ledger.is_billwise_on);
    put_text_if_set(map, "ISCREDITDAYSCHKON", ledger.is_credit_days_chk_on);

    // Without this test every ledger would carry a mailing block made up only of defaults.
    if (ledger.mailing_name || ledger.address || ledger.state || ledger.country || ledger.pincode) {
        map["LEDMAILINGDETAILS.LIST"] = mailing_details(ledger);
    }

    put_text_if_set(map, "BANKDETAILS", ledger.bank_details);
    put_text_if_set(map, "IFSCODE", ledger.ifs_code);
    put_text_if_set(map, "BANKACCHOLDERNAME", ledger.bank_acc_holder_name);
    put_text_if_set(map, "SWIFTCODE", ledger.swift_code);
    put_text_if_set(map, "BRANCHNAME", ledger.branch_name);
    put_text_if_set(map, "BANKBSRCODE", ledger.bank_bsr_code);
    if (const auto limit = finite(ledger.od_limit)) {
        map["ODLIMIT"] = format_plain_decimal(*limit);
    }
    // transaction_name and set_as_default are not among the triggers; they only replace defaults
    // in a block that another field has called for. An IFS code alone is enough: the block then
    // holds that code, the ledger's name as PAYMENTFAVOURING, "Primary" and "No".
    if (ledger.default_transaction_type || ledger.payment_favouring ||
        ledger.cheque_cross_comment || ledger.virtual_payment_address || ledger.beneficiary_code ||
        ledger.ifs_code || ledger.bank_details || ledger.bank_name) {
        map["PAYMENTDETAILS"] = payment_details(ledger);
    }

    put_text_if_set(map, "ISTDSAPPLICABLE", ledger.is_tds_applicable);
    put_text_if_set(map, "TDSDEDUCTEETYPE", ledger.tds_deductee_type);
    put_text_if_set(map, "DEDUCTINSAMEVCH", ledger.deduct_in_same_vch);
    put_text_if_set(map, "TDSAPPLICABLE", ledger.tds_applicable);
    // The category name decides: a date without a name writes nothing, and a name without a date
    // gets 20250401.
    if (ledger.tds_category_name) {
        map["TDSCATEGORYDETAILS.LIST"] = MasterMap{
            {"CATEGORYDATE", ledger.tds_category_date.value_or("20250401")},
            {"CATEGORYNAME", *ledger.tds_category_name},
        };
    }

    // Nothing comes back when all five HSN inputs are absent, and the key is then left out. The
    // map is a local result, so it can be moved from.
    if (auto hsn =
            build_hsn_details_map(ledger.hsn_applicable_from, ledger.hsn_source, ledger.hsn_code,
                                  ledger.hsn_description, ledger.hsn_classification_name)) {
        map["HSNDETAILS.LIST"] = std::move(*hsn);
    }
    // The final `false` keeps a ledger that has, say, only a taxability free of a state-wise part.
    if (auto gst = build_gst_details_map(ledger.gst_applicable_from, ledger.taxability,
                                         ledger.gst_source, ledger.hsn_master_name,
                                         ledger.state_name, ledger.gst_rate_duty_head,
                                         ledger.gst_rate_valuation_type, ledger.gst_rate, false)) {
        map["GSTDETAILS.LIST"] = std::move(*gst);
    }
    return map;
}

}  // namespace zorvane::tally_client
