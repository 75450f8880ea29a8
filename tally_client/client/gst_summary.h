// The GST figures of a period's vouchers, sorted into the sections of a GSTR-1 style summary:
// B2B, B2CL and B2CS invoices, credit and debit notes, goods by HSN code, and the count of
// documents of each voucher type. A pure computation over vouchers already read: no state,
// no request, no failure; any thread.
// Every figure is a magnitude in the base currency (foreign-currency details are not used),
// summed in doubles so that large books keep their paise.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tally_client/client/gst_figure_helpers.h"
#include "tally_client/client/ledger_tax_heads.h"
#include "tally_client/client/tally_voucher.h"
#include "tally_client/client/voucher_types.h"

namespace zorvane::tally_client {

// One invoice to a registered party.
struct TallyGstB2bRow {
    std::string party_gstin;  // trimmed of white space, never empty
    std::string date;
    std::string voucher_type_name;
    std::optional<std::string> party_ledger_name;
    std::optional<std::string> voucher_number;
    std::optional<std::string> place_of_supply;
    double taxable_value = 0.0;
    double igst = 0.0;
    double cgst = 0.0;
    double sgst = 0.0;  // SGST and UTGST together
    double cess = 0.0;

    friend bool operator==(const TallyGstB2bRow&, const TallyGstB2bRow&) = default;
};

// One large inter-state invoice to an unregistered party.
struct TallyGstB2clRow {
    std::string date;
    std::string voucher_type_name;
    std::optional<std::string> party_ledger_name;
    std::optional<std::string> voucher_number;
    std::optional<std::string> place_of_supply;
    double taxable_value = 0.0;
    double igst = 0.0;
    double cgst = 0.0;
    double sgst = 0.0;
    double cess = 0.0;

    friend bool operator==(const TallyGstB2clRow&, const TallyGstB2clRow&) = default;
};

// One credit or debit note.
struct TallyGstNoteRow {
    std::string date;
    std::string voucher_type_name;
    std::optional<std::string> party_gstin;  // trimmed; absent when absent or blank
    std::optional<std::string> party_ledger_name;
    std::optional<std::string> voucher_number;
    std::optional<std::string> place_of_supply;
    double taxable_value = 0.0;
    double igst = 0.0;
    double cgst = 0.0;
    double sgst = 0.0;
    double cess = 0.0;

    friend bool operator==(const TallyGstNoteRow&, const TallyGstNoteRow&) = default;
};

// The goods of one HSN code, summed over every voucher that has them.
struct TallyGstHsnRow {
    std::optional<double> quantity;
    std::string hsn_code;                    // trimmed
    std::optional<std::string> description;  // the first one met
    double taxable_value = 0.0;
    double igst = 0.0;
    double cgst = 0.0;
    double sgst = 0.0;
    double cess = 0.0;

    friend bool operator==(const TallyGstHsnRow&, const TallyGstHsnRow&) = default;
};

// The vouchers of one type name (as written) among the sales invoices and notes.
struct TallyGstDocumentRow {
    std::string document_type;
    std::uint64_t count = 0;
    std::uint64_t cancelled = 0;

    friend bool operator==(const TallyGstDocumentRow&, const TallyGstDocumentRow&) = default;
};

struct TallyGstSummary {
    std::string from;
    std::string to;
    std::vector<TallyGstB2bRow> b2b = {};             // voucher order
    std::vector<TallyGstB2clRow> b2cl = {};           // voucher order
    std::vector<TallyGstB2csRow> b2cs = {};           // by place text, then rate text, byte-wise
    std::vector<TallyGstNoteRow> cdnr = {};           // voucher order
    std::vector<TallyGstHsnRow> hsn = {};             // by code, byte-wise
    std::vector<TallyGstDocumentRow> documents = {};  // by type name, byte-wise
    // CMPGSTIN of the first voucher that is not optional and has one, as written.
    std::optional<std::string> company_gstin = std::nullopt;

    friend bool operator==(const TallyGstSummary&, const TallyGstSummary&) = default;
};

// Sorts ascending, keeping the order of equal rates. A rate that is not a number compares
// equal to every other, so it stays where the merging leaves it instead of making the
// ordering inconsistent.
void sort_gst_rates(std::vector<double>& rates);

// The company's own state: that of the GSTIN's code on the first voucher (not optional) that
// carries the company's GSTIN (CMPGSTIN); none when no voucher does.
[[nodiscard]] std::optional<std::string> home_state_of(std::span<const TallyVoucher> vouchers);

// The summary of the vouchers, read in the order given; `from` and `to` are copied into it.
// Only sales, credit notes and debit notes count; optional vouchers count nowhere; a
// cancelled invoice or note counts only among the documents. A credit note's figures are
// negative (they reduce the period's supplies, HSN rows included). A voucher's kind is its
// type's base type (`base_types`; without them a type's name is its own base type): Sales is
// an invoice, Credit Note and Debit Note are notes, every other type is none. An unregistered
// invoice above the B2CL limit is inter-state when it carries IGST or its place of supply is
// not `home_state`; without a home state only IGST makes it so. A posting is tax when its
// ledger is a GST tax ledger by `tax_heads` (its master; without one, its name); every other
// posting but the party's and a round-off is goods.
[[nodiscard]] TallyGstSummary compute_gst_summary(
    std::string_view from, std::string_view to, std::span<const TallyVoucher> vouchers,
    const std::optional<std::string>& home_state = std::nullopt,
    const VoucherBaseTypes& base_types = {}, const LedgerTaxHeads& tax_heads = {});

}  // namespace zorvane::tally_client
