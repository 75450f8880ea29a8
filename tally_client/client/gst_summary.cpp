#include "tally_client/client/gst_summary.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "src/util/numbers.h"
#include "src/util/text.h"
#include "tally_client/client/gst_states.h"

namespace zorvane::tally_client {
namespace {

// Above this invoice value an unregistered inter-state invoice is reported on its own (B2CL).
constexpr double kLargeInvoiceValue = 250000.0;

enum class VoucherKind { None, CreditNote, DebitNote, SalesInvoice };

struct VoucherFigures {
    double taxable_value = 0.0;
    double igst = 0.0;
    double cgst = 0.0;
    double sgst = 0.0;
    double cess = 0.0;

    [[nodiscard]] double invoice_value() const { return taxable_value + igst + cgst + sgst + cess; }
};

VoucherKind kind_of(const TallyVoucher& voucher, const VoucherBaseTypes& base_types) {
    const std::string base = base_types.base_type_of(voucher.voucher_type_name);
    if (util::ascii_iequals(base, "Sales")) {
        return VoucherKind::SalesInvoice;
    }
    if (util::ascii_iequals(base, "Credit Note")) {
        return VoucherKind::CreditNote;
    }
    if (util::ascii_iequals(base, "Debit Note")) {
        return VoucherKind::DebitNote;
    }
    return VoucherKind::None;
}

// The value of one stock line: its own amount, else that of its accounting allocations.
double goods_value(const TallyInventoryEntry& entry) {
    if (std::fabs(entry.amount) > 0.0) {
        return std::fabs(entry.amount);
    }
    double value = 0.0;
    for (const TallyAccountingAllocation& allocation : entry.accounting_allocations) {
        value += std::fabs(allocation.amount);
    }
    return value;
}

// Tax ledgers are known by their masters (`tax_heads`). The taxable value is that of the
// postings that are neither the party's, a tax nor a round-off: the goods' ledgers (an
// invoice posts its stock lines' value through their accounting allocations, read among the
// postings, whatever their ledgers are called) and the other income and service lines.
VoucherFigures figures_of(const TallyVoucher& voucher, const LedgerTaxHeads& tax_heads) {
    VoucherFigures figures;
    const std::string party = util::to_lower_full(voucher.party_ledger_name.value_or(""));
    double tax_total = 0.0;
    for (const TallyLedgerEntry& entry : voucher.ledger_entries) {
        const std::string name = util::to_lower_full(entry.ledger_name);
        const double amount = std::fabs(entry.amount);
        double* tax = nullptr;
        if (const auto head = tax_heads.head_of(entry.ledger_name)) {
            switch (*head) {
                case GstTaxHead::Integrated:
                    tax = &figures.igst;
                    break;
                case GstTaxHead::Central:
                    tax = &figures.cgst;
                    break;
                case GstTaxHead::State:
                    tax = &figures.sgst;
                    break;
                case GstTaxHead::Cess:
                    tax = &figures.cess;
                    break;
            }
        }
        if (tax != nullptr) {
            *tax += amount;
            tax_total += amount;
            continue;
        }
        const bool party_line = entry.is_party_ledger || (!party.empty() && name == party);
        if (!party_line && !is_round_off_name(entry.ledger_name)) {
            figures.taxable_value += amount;
        }
    }
    if (!(figures.taxable_value > 0.0)) {
        // An invoice booked against the party and the taxes only: its value is that of its
        // goods, or failing them what the party owes less the taxes.
        for (const TallyInventoryEntry& entry : voucher.inventory_entries) {
            figures.taxable_value += goods_value(entry);
        }
    }
    if (!(figures.taxable_value > 0.0) && voucher.amount) {
        figures.taxable_value = std::max(std::fabs(*voucher.amount) - tax_total, 0.0);
    }
    return figures;
}

// The text trimmed of white space; nothing when it is absent or blank.
std::optional<std::string_view> trimmed_non_blank(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    const std::string_view trimmed = util::trim_unicode_whitespace(*text);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    return trimmed;
}

std::optional<std::string_view> hsn_code_of(const TallyInventoryEntry& entry) {
    return trimmed_non_blank(entry.gst_hsn_name);
}

// Adds the voucher's five figures to a row or group of any section.
template <typename Sums>
void add_figures(Sums& sums, const VoucherFigures& figures) {
    sums.taxable_value += figures.taxable_value;
    sums.igst += figures.igst;
    sums.cgst += figures.cgst;
    sums.sgst += figures.sgst;
    sums.cess += figures.cess;
}

// The voucher's taxes are spread evenly over its goods that carry an HSN code, whatever
// their values; the taxable value is each entry's own.
void add_to_hsn_rows(const TallyVoucher& voucher, const VoucherFigures& figures,
                     std::map<std::string, TallyGstHsnRow>& rows, double sign) {
    const auto coded = static_cast<std::size_t>(std::ranges::count_if(
        voucher.inventory_entries,
        [](const TallyInventoryEntry& entry) { return hsn_code_of(entry).has_value(); }));
    if (coded == 0) {
        return;
    }
    const double share = 1.0 / static_cast<double>(coded);
    for (const TallyInventoryEntry& entry : voucher.inventory_entries) {
        const std::optional<std::string_view> code = hsn_code_of(entry);
        if (!code) {
            continue;
        }
        auto [found, created] = rows.try_emplace(std::string(*code));
        TallyGstHsnRow& row = found->second;
        if (created) {
            row.hsn_code = std::string(*code);
        }
        if (!row.description) {
            row.description = entry.gst_hsn_description;
        }
        if (entry.billed_qty || entry.actual_qty) {
            row.quantity = row.quantity.value_or(0.0) +
                           sign * (entry.billed_qty ? *entry.billed_qty : *entry.actual_qty);
        }
        row.taxable_value += sign * std::fabs(entry.amount);
        row.igst += figures.igst * share;
        row.cgst += figures.cgst * share;
        row.sgst += figures.sgst * share;
        row.cess += figures.cess * share;
    }
}

// The B2CS rate of a voucher: the middle of its goods' rates (the upper middle for an even
// count), which for the usual CGST, SGST, IGST and cess details is the CGST or SGST rate.
std::string rate_key_of(const TallyVoucher& voucher) {
    std::vector<double> rates = inventory_gst_rates(voucher);
    if (rates.empty()) {
        return "0.00";
    }
    sort_gst_rates(rates);
    return util::format_two_decimals(rates[rates.size() / 2]);
}

// Unregistered invoices count as inter-state, and so as large ones when worth enough, when
// they carry IGST or name a place of supply outside the company's own state. Without a known
// home state an invoice without IGST counts as intra-state.
bool is_large_interstate(const TallyVoucher& voucher, const VoucherFigures& figures,
                         const std::optional<std::string>& home_state) {
    if (!(figures.invoice_value() > kLargeInvoiceValue)) {
        return false;
    }
    if (figures.igst > 0.0) {
        return true;
    }
    if (!voucher.place_of_supply || !home_state) {
        return false;
    }
    return !same_gst_state(*voucher.place_of_supply, *home_state);
}

// A credit note takes its figures off the period's supplies; every other voucher adds them.
VoucherFigures signed_figures(VoucherFigures figures, VoucherKind kind) {
    if (kind == VoucherKind::CreditNote) {
        figures.taxable_value = -figures.taxable_value;
        figures.igst = -figures.igst;
        figures.cgst = -figures.cgst;
        figures.sgst = -figures.sgst;
        figures.cess = -figures.cess;
    }
    return figures;
}

template <typename Row>
Row section_row(const TallyVoucher& voucher, const VoucherFigures& figures) {
    Row row;
    row.date = voucher.date;
    row.voucher_type_name = voucher.voucher_type_name;
    row.party_ledger_name = voucher.party_ledger_name;
    row.voucher_number = voucher.voucher_number;
    row.place_of_supply = voucher.place_of_supply;
    add_figures(row, figures);
    return row;
}

}  // namespace

void sort_gst_rates(std::vector<double>& rates) {
    // A bottom-up merge sort rather than std::stable_sort: a NaN breaks the strict weak
    // ordering the standard algorithms require, while this merge stays well defined with it.
    const std::size_t count = rates.size();
    std::vector<double> merged(count);
    for (std::size_t width = 1; width < count; width *= 2) {
        for (std::size_t start = 0; start < count; start += 2 * width) {
            const std::size_t middle = std::min(start + width, count);
            const std::size_t end = std::min(start + 2 * width, count);
            std::size_t left = start;
            std::size_t right = middle;
            std::size_t out = start;
            while (left < middle && right < end) {
                // Only a strictly smaller rate on the right overtakes: equal rates keep their
                // order.
                merged[out++] = rates[right] < rates[left] ? rates[right++] : rates[left++];
            }
            while (left < middle) {
                merged[out++] = rates[left++];
            }
            while (right < end) {
                merged[out++] = rates[right++];
            }
        }
        rates.swap(merged);
    }
}

std::optional<std::string> home_state_of(std::span<const TallyVoucher> vouchers) {
    for (const TallyVoucher& voucher : vouchers) {
        if (voucher.is_optional || !voucher.cmp_gstin) {
            continue;
        }
        if (const auto state = gst_state_of_gstin(*voucher.cmp_gstin)) {
            return std::string(*state);
        }
    }
    return std::nullopt;
}

TallyGstSummary compute_gst_summary(std::string_view from, std::string_view to,
                                    std::span<const TallyVoucher> vouchers,
                                    const std::optional<std::string>& home_state,
                                    const VoucherBaseTypes& base_types,
                                    const LedgerTaxHeads& tax_heads) {
    TallyGstSummary summary;
    summary.from = std::string(from);
    summary.to = std::string(to);
    std::map<std::string, TallyGstDocumentRow> documents;
    std::map<std::string, TallyGstHsnRow> hsn_rows;
    GstRateGroups rate_groups;

    for (const TallyVoucher& voucher : vouchers) {
        if (voucher.is_optional) {
            continue;
        }
        if (!summary.company_gstin && voucher.cmp_gstin) {
            summary.company_gstin = voucher.cmp_gstin;
        }
        const VoucherKind kind = kind_of(voucher, base_types);
        if (kind == VoucherKind::None) {
            continue;
        }
        auto [document, created] = documents.try_emplace(voucher.voucher_type_name);
        if (created) {
            document->second.document_type = voucher.voucher_type_name;
        }
        ++document->second.count;
        if (voucher.is_cancelled) {
            ++document->second.cancelled;
            continue;
        }

        const VoucherFigures figures = signed_figures(figures_of(voucher, tax_heads), kind);
        add_to_hsn_rows(voucher, figures, hsn_rows, kind == VoucherKind::CreditNote ? -1.0 : 1.0);

        if (kind == VoucherKind::CreditNote || kind == VoucherKind::DebitNote) {
            TallyGstNoteRow row = section_row<TallyGstNoteRow>(voucher, figures);
            if (const auto gstin = trimmed_non_blank(voucher.party_gstin)) {
                row.party_gstin = std::string(*gstin);
            }
            summary.cdnr.push_back(std::move(row));
        } else if (const auto gstin = trimmed_non_blank(voucher.party_gstin)) {
            TallyGstB2bRow row = section_row<TallyGstB2bRow>(voucher, figures);
            row.party_gstin = std::string(*gstin);
            summary.b2b.push_back(std::move(row));
        } else if (is_large_interstate(voucher, figures, home_state)) {
            summary.b2cl.push_back(section_row<TallyGstB2clRow>(voucher, figures));
        } else {
            GstRateGroup& group =
                rate_groups[{voucher.place_of_supply.value_or("Unknown"), rate_key_of(voucher)}];
            add_figures(group, figures);
            ++group.voucher_count;
        }
    }

    summary.documents.reserve(documents.size());
    for (auto& [type, row] : documents) {
        summary.documents.push_back(std::move(row));
    }
    summary.hsn.reserve(hsn_rows.size());
    for (auto& [code, row] : hsn_rows) {
        summary.hsn.push_back(std::move(row));
    }
    summary.b2cs = gst_rate_rows(std::move(rate_groups));
    return summary;
}

}  // namespace zorvane::tally_client
