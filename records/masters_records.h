// The JSON forms of the company, group and ledger queries: the group and ledger lists (also
// read back when the user interface hands a list it already holds to another command), the
// company's details and identity, the party ledger found for a supplier and a ledger's TDS
// information. Plain values with their tables; any thread.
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

}  // namespace zorvane::records
