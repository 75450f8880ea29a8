// TallyVoucher and the records inside it: one voucher as the voucher reader fills it from
// TallyPrime's answers (voucher_reader.h), and as a caller fills it to post one. The first
// fields of each record are those the client itself uses (posting, GST figures); the rest
// are what the reader keeps besides. Fields that only reading fills stay empty or absent in
// a voucher built to post.
// Plain values: each owns its texts and lists, a copy is deep. Amounts and rates are
// doubles, never floats: a float loses paise above about 1.3 lakh.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zorvane::tally_client {

// The foreign-currency breakdown of one amount text written as foreign amount "@" rate "="
// base amount. The owner keeps the base-currency value in its own `amount`.
struct TallyForexDetail {
    // The unit of the rate when written, else the symbol beside the foreign amount.
    std::string foreign_currency;
    // The symbol before the rate number when written, else the one beside the base amount.
    std::string base_currency;
    // Filled only by resolve_voucher_currencies.
    std::optional<std::string> foreign_currency_name = std::nullopt;
    std::optional<std::string> base_currency_name = std::nullopt;
    // Signed as read; a magnitude inside ledger entries and bill allocations.
    double foreign_amount = 0.0;
    double exchange_rate = 0.0;

    friend bool operator==(const TallyForexDetail&, const TallyForexDetail&) = default;
};

// One BILLALLOCATIONS.LIST of a ledger entry. `amount` is a magnitude; `is_credit` keeps the
// side it was written on, which need not be its entry's (a receipt settling an invoice and a
// credit note carries bills of both signs).
struct TallyBillAllocation {
    std::string name;  // NAME or BILLNAME, whichever came first
    std::optional<std::string> bill_type = std::nullopt;
    double amount = 0.0;  // a magnitude
    std::optional<TallyForexDetail> amount_detail = std::nullopt;
    // True exactly when the signed AMOUNT read is above 0.
    bool is_credit = false;
    // The AMOUNT text as TallyPrime wrote it, kept when it has a foreign-currency form, so it
    // can be written back unchanged.
    std::optional<std::string> amount_text = std::nullopt;

    friend bool operator==(const TallyBillAllocation&, const TallyBillAllocation&) = default;
};

// One BATCHALLOCATIONS.LIST of an inventory entry.
struct TallyBatchAllocation {
    std::string godown_name;
    std::string batch_name;
    double amount = 0.0;  // signed as read
    std::optional<TallyForexDetail> amount_detail = std::nullopt;
    std::optional<double> actual_qty = std::nullopt;
    std::optional<double> billed_qty = std::nullopt;

    friend bool operator==(const TallyBatchAllocation&, const TallyBatchAllocation&) = default;
};

// One ACCOUNTINGALLOCATIONS.LIST of an inventory entry.
struct TallyAccountingAllocation {
    std::string ledger_name;
    double amount = 0.0;  // signed as read
    std::optional<TallyForexDetail> amount_detail = std::nullopt;
    bool is_deemed_positive = false;

    friend bool operator==(const TallyAccountingAllocation&,
                           const TallyAccountingAllocation&) = default;
};

// One RATEDETAILS.LIST of an inventory entry.
struct TallyRateDetail {
    std::string gst_rate_duty_head;
    std::optional<std::string> gst_rate_valuation_type;
    double gst_rate = 0.0;

    friend bool operator==(const TallyRateDetail&, const TallyRateDetail&) = default;
};

// One ALLINVENTORYENTRIES.LIST of a voucher.
struct TallyInventoryEntry {
    std::string stock_item_name;
    double amount = 0.0;  // signed as read; 0 when the entry has no AMOUNT
    std::vector<TallyRateDetail> rate_details;
    std::optional<double> rate = std::nullopt;  // RATE outside RATEDETAILS.LIST
    std::optional<double> actual_qty = std::nullopt;
    std::optional<double> billed_qty = std::nullopt;
    std::optional<double> discount = std::nullopt;
    std::optional<TallyForexDetail> amount_detail = std::nullopt;
    std::optional<std::string> gst_hsn_name = std::nullopt;
    std::optional<std::string> gst_hsn_description = std::nullopt;
    std::optional<std::string> gst_ovrdn_taxability = std::nullopt;
    std::optional<std::string> gst_ovrdn_type_of_supply = std::nullopt;
    std::vector<TallyBatchAllocation> batch_allocations = {};
    std::vector<TallyAccountingAllocation> accounting_allocations = {};

    friend bool operator==(const TallyInventoryEntry&, const TallyInventoryEntry&) = default;
};

// One ledger entry. `amount` is a magnitude; the side is `is_deemed_positive` (true on the
// debit side, where TallyPrime writes a negative AMOUNT). The reader sets it from that sign,
// not from the entry's ISDEEMEDPOSITIVE text, so a read entry posts back on its own side.
struct TallyLedgerEntry {
    std::string ledger_name;
    double amount = 0.0;
    bool is_deemed_positive = false;
    bool is_party_ledger = false;
    // True exactly when the signed AMOUNT read is above 0: TallyPrime writes credits as
    // positive amounts.
    bool is_credit = false;
    // Its `foreign_amount` is a magnitude, like `amount`.
    std::optional<TallyForexDetail> amount_detail = std::nullopt;
    std::vector<TallyBillAllocation> bill_allocations = {};
    // The AMOUNT text as TallyPrime wrote it, kept when it has a foreign-currency form
    // ("-$ 100.00 @ ₹ 82.50/$ = -₹ 8250.00"), so it can be written back unchanged.
    std::optional<std::string> amount_text = std::nullopt;

    friend bool operator==(const TallyLedgerEntry&, const TallyLedgerEntry&) = default;
};

struct TallyVoucher {
    std::string voucher_type_name;
    std::string date;  // YYYYMMDD as TallyPrime writes it
    std::optional<std::string> effective_date;
    std::optional<std::string> voucher_number;
    std::optional<std::string> reference;
    std::optional<std::string> narration;
    std::optional<std::string> party_ledger_name;
    std::optional<std::string> place_of_supply;
    bool is_invoice = false;
    // Every posting of the voucher once. A read invoice's entries are its ALLLEDGERENTRIES.LIST
    // when it has one, else its LEDGERENTRIES.LIST followed by its stock lines' accounting
    // allocations; those allocations stay in `inventory_entries` as well, as detail of the
    // goods, and are not further postings.
    std::vector<TallyLedgerEntry> ledger_entries;
    std::vector<TallyInventoryEntry> inventory_entries;
    // Attributes of the VOUCHER element.
    std::optional<std::string> remote_id = std::nullopt;
    std::optional<std::string> vch_key = std::nullopt;
    std::optional<std::string> action = std::nullopt;
    std::string guid = {};
    std::optional<std::string> reference_date = std::nullopt;
    std::optional<std::string> party_gstin = std::nullopt;
    std::optional<std::string> cmp_gstin = std::nullopt;
    std::optional<std::string> cmp_gst_registration_type = std::nullopt;
    std::optional<std::string> vch_entry_mode = std::nullopt;
    std::optional<std::int32_t> alter_id = std::nullopt;
    std::optional<std::int32_t> master_id = std::nullopt;
    std::optional<double> amount = std::nullopt;  // the voucher-level AMOUNT, signed as read
    std::optional<TallyForexDetail> amount_detail = std::nullopt;
    bool is_cancelled = false;
    bool is_optional = false;

    friend bool operator==(const TallyVoucher&, const TallyVoucher&) = default;
};

}  // namespace zorvane::tally_client
