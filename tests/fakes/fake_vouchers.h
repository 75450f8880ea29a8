// The double's vouchers as TallyPrime exports them, and the collections of vouchers that a
// request defines itself (TYPE Voucher). Their filter formulae are read by fake_formulas.h
// over the voucher's DATE, MASTERID, VOUCHERNUMBER and REFERENCE and, through
// `$$FilterCount:LedgerEntries:{name}`, each ledger entry's LEDGERNAME; among them those the
// voucher search writes:
//   $$FilterCount:LedgerEntries:{name} > 0, where {name} is `$LedgerName = "X"`  (a ledger
//       entry for X)
//   $Date >= $$Date:"DD-MM-YYYY" and $Date <= $$Date:"DD-MM-YYYY"  (one bound)
//   $Reference CONTAINS "X" OR $VoucherNumber CONTAINS "X"
//   $MasterID = n  (the one voucher a snapshot reads)
// Texts are compared with ASCII letters folded, as TDL compares them; a formula
// fake_formulas.h cannot read is refused. Pure functions; any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "tests/fakes/fake_company.h"
#include "tests/fakes/fake_inline_collections.h"

namespace zorvane::fakes {

// One VOUCHER element with its attributes, fields (the company's GSTIN as CMPGSTIN, the
// flags ISCANCELLED, ISOPTIONAL and VCHSTATUSISOPTIONAL, MASTERID and ALTERID as TallyPrime
// pads its numbers, " 23", the voucher's AMOUNT: its party's entry amount, else its first
// entry's; a journal's stat adjustment), ledger entries with their GST figures and bill allocations, and
// inventory entries with their rate details; the line breaks of a narration written as
// character references.
void append_fake_voucher(std::string& out, const FakeVoucher& voucher,
                         const std::optional<std::string>& company_gstin);

// The company's vouchers within the period (YYYYMMDD bounds, both included when given) that
// pass every filter of the collection, whole when the collection fetches ledger entries (or
// nothing), else with only the header fields it fetches (MASTERID, ALTERID, DATE,
// VOUCHERNUMBER, TAXADJUSTMENT, GSTADDITIONALDETAILS); the failure names a formula the double
// cannot evaluate.
[[nodiscard]] std::expected<std::string, std::string> voucher_collection_records(
    const InlineCollection& collection, const FakeCompany& company,
    const std::optional<std::string>& from, const std::optional<std::string>& to);

// AGGRCOMPUTE "Sum : $Field" or "Sum : <number>" (the number for every voucher: "Sum : 1" counts
// them) over the vouchers, grouped by the collection's BY lines ("$Field" each): one VOUCHER
// row per group in first-seen order, with the BY values and the sums (two decimals) as
// elements named after their lines; the failure names a line it cannot read.
[[nodiscard]] std::expected<std::string, std::string> fake_voucher_aggregates(
    const InlineCollection& collection, const std::vector<const FakeVoucher*>& vouchers);

}  // namespace zorvane::fakes
