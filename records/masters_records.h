// The JSON forms of the company, group and ledger queries: the group and ledger lists (also
// read back when the user interface hands a list it already holds to another command), the
// company's details and identity, the party ledger found for a supplier, a ledger's TDS
// information, a party's open bills, a ledger's GST settings and the GST defaults above a
// group, and the ledger save's input and answer. Plain values with their tables; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/record_table.h"

namespace zorvane::records {

// A TallyPrime group with its trimmed parent, whether it is a primary group, the nature of
// its primary group ("expense", "income", "asset", "liability") and the ledgers filed
// directly under it.
struct GroupDto {
    std::string name;
    std::optional<std::string> parent;
    bool is_primary = false;
    std::optional<std::string> nature;
    std::uint32_t ledger_count = 0;

    friend bool operator==(const GroupDto&, const GroupDto&) = default;

    static const auto& record_table() {
        static const auto table =
            records::table("GroupDto", records::key("name", &GroupDto::name),
                           records::key("parent", &GroupDto::parent),
                           records::key("isPrimary", &GroupDto::is_primary),
                           records::key("nature", &GroupDto::nature),
                           records::key("ledgerCount", &GroupDto::ledger_count));
        return table;
    }
};

struct LedgerDto {
    std::string name;
    std::optional<std::string> parent;

    friend bool operator==(const LedgerDto&, const LedgerDto&) = default;

    static const auto& record_table() {
        static const auto table = records::table("LedgerDto", records::key("name", &LedgerDto::name),
                                                 records::key("parent", &LedgerDto::parent));
        return table;
    }
};

// Dates stay in the form TallyPrime wrote them.
struct CompanyDetails {
    std::string name;
    std::optional<std::string> formal_name;
    std::optional<std::string> currency_name;
    std::optional<std::string> currency_label;
    std::optional<std::string> books_from;
    std::optional<std::string> starting_from;
    std::optional<std::string> state_name;
    std::optional<std::string> country_name;
    std::optional<std::string> pincode;
    std::vector<std::string> address;
    std::optional<std::string> gst_registration_number;
    std::optional<std::string> gst_registration_type;
    std::optional<std::string> income_tax_number;
    std::optional<bool> is_gst_on;
    std::optional<bool> is_accounting_on;
    std::optional<bool> is_inventory_on;
    std::optional<bool> is_multi_currency_on;
    std::optional<bool> is_bill_wise_on;
    std::optional<bool> is_invoicing_on;

    friend bool operator==(const CompanyDetails&, const CompanyDetails&) = default;

    static const auto& record_table() {
        static const auto table = records::table(
            "CompanyDetails", records::key("name", &CompanyDetails::name),
            records::key("formalName", &CompanyDetails::formal_name),
            records::key("currencyName", &CompanyDetails::currency_name),
            records::key("currencyLabel", &CompanyDetails::currency_label),
            records::key("booksFrom", &CompanyDetails::books_from),
            records::key("startingFrom", &CompanyDetails::starting_from),
            records::key("stateName", &CompanyDetails::state_name),
            records::key("countryName", &CompanyDetails::country_name),
            records::key("pincode", &CompanyDetails::pincode),
            records::key("address", &CompanyDetails::address),
            records::key("gstRegistrationNumber", &CompanyDetails::gst_registration_number),
            records::key("gstRegistrationType", &CompanyDetails::gst_registration_type),
            records::key("incomeTaxNumber", &CompanyDetails::income_tax_number),
            records::key("isGstOn", &CompanyDetails::is_gst_on),
            records::key("isAccountingOn", &CompanyDetails::is_accounting_on),
            records::key("isInventoryOn", &CompanyDetails::is_inventory_on),
            records::key("isMultiCurrencyOn", &CompanyDetails::is_multi_currency_on),
            records::key("isBillWiseOn", &CompanyDetails::is_bill_wise_on),
            records::key("isInvoicingOn", &CompanyDetails::is_invoicing_on));
        return table;
    }
};

// The GUID of a company and the first day of its books as YYYY-MM-DD.
struct CompanyIdentity {
    std::string guid;
    std::string books_from;

    friend bool operator==(const CompanyIdentity&, const CompanyIdentity&) = default;

    static const auto& record_table() {
        static const auto table =
            records::table("CompanyIdentity", records::key("guid", &CompanyIdentity::guid),
                           records::key("booksFrom", &CompanyIdentity::books_from));
        return table;
    }
};

// `matched_by` is "gstin", "name" or "partial_name".
struct PartyLedgerMatch {
    std::string name;
    std::string matched_by;

    friend bool operator==(const PartyLedgerMatch&, const PartyLedgerMatch&) = default;

    static const auto& record_table() {
        static const auto table =
            records::table("PartyLedgerMatch", records::key("name", &PartyLedgerMatch::name),
                           records::key("matchedBy", &PartyLedgerMatch::matched_by));
        return table;
    }
};

// A TDS duty ledger: its rate in percent and the deductee type TallyPrime holds on it.
struct TdsLedger {
    std::string name;
    std::optional<double> rate;
    std::optional<std::string> nature;

    friend bool operator==(const TdsLedger&, const TdsLedger&) = default;

    static const auto& record_table() {
        static const auto table = records::table("TdsLedger", records::key("name", &TdsLedger::name),
                                                 records::key("rate", &TdsLedger::rate),
                                                 records::key("nature", &TdsLedger::nature));
        return table;
    }
};

struct LedgerTdsInfo {
    bool tds_applicable = false;
    std::optional<std::string> deductee_type;
    std::vector<TdsLedger> ledgers;

    friend bool operator==(const LedgerTdsInfo&, const LedgerTdsInfo&) = default;

    static const auto& record_table() {
        static const auto table = records::table(
            "LedgerTdsInfo", records::key("tdsApplicable", &LedgerTdsInfo::tds_applicable),
            records::key("deducteeType", &LedgerTdsInfo::deductee_type),
            records::key("ledgers", &LedgerTdsInfo::ledgers));
        return table;
    }
};

// One bill of a party ledger: the absolute closing balance, and whether that balance was
// below zero (paid ahead).
struct LedgerBill {
    std::string name;
    std::string date;
    double outstanding = 0.0;
    bool paid_ahead = false;

    friend bool operator==(const LedgerBill&, const LedgerBill&) = default;

    static const auto& record_table() {
        static const auto table = records::table(
            "LedgerBill", records::key("name", &LedgerBill::name),
            records::key("date", &LedgerBill::date),
            records::key("outstanding", &LedgerBill::outstanding),
            records::key("paidAhead", &LedgerBill::paid_ahead));
        return table;
    }
};

// One duty-head row of GST details ("Central Tax", "Integrated Tax", "Cess", ...).
struct GstRateHead {
    std::string head;
    std::optional<std::string> valuation;
    std::optional<double> rate;

    friend bool operator==(const GstRateHead&, const GstRateHead&) = default;

    static const auto& record_table() {
        static const auto table = records::table(
            "GstRateHead", records::key("head", &GstRateHead::head),
            records::key("valuation", &GstRateHead::valuation),
            records::key("rate", &GstRateHead::rate));
        return table;
    }
};

// The GST details in force of a ledger, group or company. `rate` is the integrated-tax row's.
struct LedgerGstSettings {
    std::string applicable_from;
    std::optional<std::string> source;
    std::vector<GstRateHead> rates;
    std::optional<std::string> type_of_supply;
    std::optional<std::string> taxability;
    std::optional<std::string> hsn_sac;
    std::optional<std::string> description;
    std::optional<double> rate;
    bool reverse_charge = false;

    friend bool operator==(const LedgerGstSettings&, const LedgerGstSettings&) = default;

    static const auto& record_table() {
        static const auto table = records::table(
            "LedgerGstSettings",
            records::key("applicableFrom", &LedgerGstSettings::applicable_from),
            records::key("source", &LedgerGstSettings::source),
            records::key("rates", &LedgerGstSettings::rates),
            records::key("typeOfSupply", &LedgerGstSettings::type_of_supply),
            records::key("taxability", &LedgerGstSettings::taxability),
            records::key("hsnSac", &LedgerGstSettings::hsn_sac),
            records::key("description", &LedgerGstSettings::description),
            records::key("rate", &LedgerGstSettings::rate),
            records::key("reverseCharge", &LedgerGstSettings::reverse_charge));
        return table;
    }
};

struct LedgerSettings {
    std::string name;
    std::string parent;
    bool gst_applicable = false;
    std::optional<LedgerGstSettings> gst;

    friend bool operator==(const LedgerSettings&, const LedgerSettings&) = default;

    static const auto& record_table() {
        static const auto table = records::table(
            "LedgerSettings", records::key("name", &LedgerSettings::name),
            records::key("parent", &LedgerSettings::parent),
            records::key("gstApplicable", &LedgerSettings::gst_applicable),
            records::key("gst", &LedgerSettings::gst));
        return table;
    }
};

struct GroupGstDefaults {
    std::string name;
    LedgerGstSettings gst;

    friend bool operator==(const GroupGstDefaults&, const GroupGstDefaults&) = default;

    static const auto& record_table() {
        static const auto table =
            records::table("GroupGstDefaults", records::key("name", &GroupGstDefaults::name),
                           records::key("gst", &GroupGstDefaults::gst));
        return table;
    }
};

// The company's GST details and those of a group and its ancestors, nearest first.
struct GstDefaultsResult {
    std::optional<LedgerGstSettings> company;
    std::vector<GroupGstDefaults> groups;

    friend bool operator==(const GstDefaultsResult&, const GstDefaultsResult&) = default;

    static const auto& record_table() {
        static const auto table =
            records::table("GstDefaultsResult", records::key("company", &GstDefaultsResult::company),
                           records::key("groups", &GstDefaultsResult::groups));
        return table;
    }
};

// The cess or state cess row of a ledger save: its valuation type as the caller wrote it
// and its rate in percent.
struct CessInput {
    std::string valuation;
    std::optional<double> rate;

    friend bool operator==(const CessInput&, const CessInput&) = default;

    static const auto& record_table() {
        static const auto table =
            records::table("CessInput", records::key("valuation", &CessInput::valuation),
                           records::key("rate", &CessInput::rate));
        return table;
    }
};

// GST details to set on a ledger, as the caller sends them: any text and any number read
// here; the ledger save checks and normalises them.
struct LedgerGstInput {
    std::string applicable_from;
    std::string type_of_supply;
    std::string taxability;
    std::optional<std::string> hsn_sac;
    std::optional<std::string> description;
    std::optional<double> rate;
    bool reverse_charge = false;
    std::optional<CessInput> cess;
    std::optional<CessInput> state_cess;

    friend bool operator==(const LedgerGstInput&, const LedgerGstInput&) = default;

    static const auto& record_table() {
        static const auto table = records::table(
            "LedgerGstInput", records::key("applicableFrom", &LedgerGstInput::applicable_from),
            records::key("typeOfSupply", &LedgerGstInput::type_of_supply),
            records::key("taxability", &LedgerGstInput::taxability),
            records::key("hsnSac", &LedgerGstInput::hsn_sac),
            records::key("description", &LedgerGstInput::description),
            records::key("rate", &LedgerGstInput::rate),
            records::key("reverseCharge", &LedgerGstInput::reverse_charge),
            records::key("cess", &LedgerGstInput::cess),
            records::key("stateCess", &LedgerGstInput::state_cess));
        return table;
    }
};

// A ledger to create or alter: its group, its GST details, or both.
struct SaveLedgerInput {
    std::string company;
    std::string name;
    std::optional<std::string> parent;
    std::optional<LedgerGstInput> gst;

    friend bool operator==(const SaveLedgerInput&, const SaveLedgerInput&) = default;

    static const auto& record_table() {
        static const auto table = records::table(
            "SaveLedgerInput", records::key("company", &SaveLedgerInput::company),
            records::key("name", &SaveLedgerInput::name),
            records::key("parent", &SaveLedgerInput::parent),
            records::key("gst", &SaveLedgerInput::gst));
        return table;
    }
};

// `action` is "created" or "altered"; `ledger` is what TallyPrime holds after the save.
struct SaveLedgerResult {
    std::string action;
    LedgerSettings ledger;

    friend bool operator==(const SaveLedgerResult&, const SaveLedgerResult&) = default;

    static const auto& record_table() {
        static const auto table =
            records::table("SaveLedgerResult", records::key("action", &SaveLedgerResult::action),
                           records::key("ledger", &SaveLedgerResult::ledger));
        return table;
    }
};

}  // namespace zorvane::records
