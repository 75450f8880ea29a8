#include "tests/fakes/fake_vouchers.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

#include "tests/fakes/fake_xml.h"

namespace zorvane::fakes {
namespace {

using VoucherFilter = std::function<bool(const FakeVoucher&)>;

std::string folded(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + 32);
        }
    }
    return out;
}

bool contains_folded(const std::optional<std::string>& text, std::string_view part) {
    return text && folded(*text).find(folded(part)) != std::string::npos;
}

// `"text"` at the start of `formula`: the text, and `formula` moved past it.
std::optional<std::string> take_quoted(std::string_view& formula) {
    formula = trim_ascii(formula);
    if (!formula.starts_with('"')) {
        return std::nullopt;
    }
    const std::size_t close = formula.find('"', 1);
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    std::string text(formula.substr(1, close - 1));
    formula.remove_prefix(close + 1);
    return text;
}

bool take_word(std::string_view& formula, std::string_view word) {
    formula = trim_ascii(formula);
    if (!formula.starts_with(word)) {
        return false;
    }
    formula.remove_prefix(word.size());
    return true;
}

// `$LedgerName = "X"`: the ledger's name.
std::optional<std::string> ledger_comparison(std::string_view formula) {
    if (!take_word(formula, "$LedgerName") || !take_word(formula, "=")) {
        return std::nullopt;
    }
    auto ledger = take_quoted(formula);
    return ledger && trim_ascii(formula).empty() ? ledger : std::nullopt;
}

// "DD-MM-YYYY" as YYYYMMDD.
std::optional<std::string> tdl_day(std::string_view day) {
    if (day.size() != 10 || day[2] != '-' || day[5] != '-') {
        return std::nullopt;
    }
    return std::string(day.substr(6, 4)) + std::string(day.substr(3, 2)) +
           std::string(day.substr(0, 2));
}

std::optional<VoucherFilter> read_filter(std::string_view formula,
                                         const InlineCollection& collection) {
    std::string_view rest = formula;
    if (take_word(rest, "$$FilterCount:LedgerEntries:")) {
        const std::size_t end = rest.find(' ');
        const std::string name(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
        const auto definition = collection.definition(name);
        const auto ledger = definition ? ledger_comparison(*definition) : std::nullopt;
        if (!take_word(rest, ">") || !take_word(rest, "0") || !trim_ascii(rest).empty() ||
            !ledger) {
            return std::nullopt;
        }
        return [ledger = *ledger](const FakeVoucher& voucher) {
            for (const FakeVoucherEntry& entry : voucher.entries) {
                if (same_ascii_folded(entry.ledger_name, ledger)) {
                    return true;
                }
            }
            return false;
        };
    }
    rest = formula;
    if (take_word(rest, "$Date")) {
        const bool from = take_word(rest, ">=");
        if (!from && !take_word(rest, "<=")) {
            return std::nullopt;
        }
        if (!take_word(rest, "$$Date:")) {
            return std::nullopt;
        }
        const auto text = take_quoted(rest);
        const auto day = text ? tdl_day(*text) : std::nullopt;
        if (!day || !trim_ascii(rest).empty()) {
            return std::nullopt;
        }
        return [from, day = *day](const FakeVoucher& voucher) {
            return from ? voucher.date >= day : voucher.date <= day;
        };
    }
    rest = formula;
    if (take_word(rest, "$MasterID") && take_word(rest, "=")) {
        const std::string_view number = trim_ascii(rest);
        if (number.empty() || number.size() > 18 ||
            number.find_first_not_of("0123456789") != std::string_view::npos) {
            return std::nullopt;
        }
        const std::int64_t master_id = std::strtoll(std::string(number).c_str(), nullptr, 10);
        return [master_id](const FakeVoucher& voucher) { return voucher.master_id == master_id; };
    }
    rest = formula;
    if (take_word(rest, "$Reference") && take_word(rest, "CONTAINS")) {
        const auto reference = take_quoted(rest);
        if (!reference || !take_word(rest, "OR") || !take_word(rest, "$VoucherNumber") ||
            !take_word(rest, "CONTAINS")) {
            return std::nullopt;
        }
        const auto number = take_quoted(rest);
        if (!number || !trim_ascii(rest).empty()) {
            return std::nullopt;
        }
        return [reference = *reference, number = *number](const FakeVoucher& voucher) {
            return contains_folded(voucher.reference, reference) ||
                   contains_folded(voucher.voucher_number, number);
        };
    }
    return std::nullopt;
}

// A voucher with only the header fields a collection fetches (TallyPrime leaves the rest out).
void append_voucher_fields(std::string& out, const FakeVoucher& voucher,
                           const std::vector<std::string>& fetch) {
    out.append("    <VOUCHER REMOTEID=\"").append(fake_xml_escape(voucher.guid));
    out.append("\" VCHTYPE=\"").append(fake_xml_escape(voucher.voucher_type_name)).append("\">");
    for (const std::string& field : fetch) {
        if (field == "MASTERID") {
            append_fake_element(out, "MASTERID", fake_tally_number(voucher.master_id));
        } else if (field == "ALTERID") {
            append_fake_element(out, "ALTERID", fake_tally_number(voucher.alter_id));
        } else if (field == "DATE") {
            append_fake_element(out, "DATE", voucher.date, "TYPE=\"Date\"");
        } else if (field == "VOUCHERNUMBER") {
            append_fake_optional(out, "VOUCHERNUMBER", voucher.voucher_number);
        } else if (field == "TAXADJUSTMENT") {
            append_fake_optional(out, "TAXADJUSTMENT", voucher.tax_adjustment);
        } else if (field == "GSTADDITIONALDETAILS") {
            append_fake_optional(out, "GSTADDITIONALDETAILS", voucher.gst_additional_details);
        }
    }
    out.append("</VOUCHER>\r\n");
}

}  // namespace

void append_fake_voucher(std::string& out, const FakeVoucher& voucher,
                         const std::optional<std::string>& company_gstin) {
    out.append("    <VOUCHER REMOTEID=\"").append(fake_xml_escape(voucher.guid));
    out.append("\" VCHKEY=\"").append(fake_xml_escape(voucher.guid)).append(":00000008\"");
    out.append(" VCHTYPE=\"").append(fake_xml_escape(voucher.voucher_type_name));
    out.append("\" ACTION=\"Create\" OBJVIEW=\"Accounting Voucher View\">");
    append_fake_element(out, "DATE", voucher.date, "TYPE=\"Date\"");
    append_fake_optional(out, "REFERENCEDATE", voucher.reference_date);
    append_fake_element(out, "GUID", voucher.guid, "TYPE=\"String\"");
    if (voucher.narration) {
        // TallyPrime writes the line breaks of a narration as references.
        std::string narration;
        for (const char c : fake_xml_escape(*voucher.narration)) {
            narration += c == '\r' ? "&#13;" : c == '\n' ? "&#10;" : std::string(1, c);
        }
        out.append("<NARRATION>").append(narration).append("</NARRATION>");
    }
    append_fake_optional(out, "PARTYGSTIN", voucher.party_gstin);
    append_fake_optional(out, "PLACEOFSUPPLY", voucher.place_of_supply);
    append_fake_optional(out, "CMPGSTIN", company_gstin);
    append_fake_element(out, "VOUCHERTYPENAME", voucher.voucher_type_name);
    append_fake_optional(out, "VOUCHERNUMBER", voucher.voucher_number);
    append_fake_optional(out, "REFERENCE", voucher.reference);
    append_fake_optional(out, "PARTYLEDGERNAME", voucher.party_ledger_name);
    append_fake_element(out, "ISCANCELLED", fake_yes_no(voucher.is_cancelled));
    append_fake_element(out, "ISOPTIONAL", fake_yes_no(voucher.is_optional));
    append_fake_element(out, "ISINVOICE", fake_yes_no(voucher.is_invoice));
    append_fake_element(out, "ALTERID", fake_tally_number(voucher.alter_id));
    append_fake_element(out, "MASTERID", fake_tally_number(voucher.master_id));
    append_fake_optional(out, "TAXADJUSTMENT", voucher.tax_adjustment);
    append_fake_optional(out, "GSTADDITIONALDETAILS", voucher.gst_additional_details);
    const std::string_view entries_tag =
        voucher.invoice_view ? "LEDGERENTRIES.LIST" : "ALLLEDGERENTRIES.LIST";
    for (const FakeVoucherEntry& entry : voucher.entries) {
        out.append("<").append(entries_tag).append(">");
        append_fake_element(out, "LEDGERNAME", entry.ledger_name);
        const std::string_view amount = trim_ascii(entry.amount);
        append_fake_element(out, "ISDEEMEDPOSITIVE",
                            fake_yes_no(!amount.empty() && amount[0] == '-'));
        append_fake_element(out, "ISPARTYLEDGER", fake_yes_no(entry.is_party_ledger));
        append_fake_element(out, "AMOUNT", entry.amount);
        for (const auto& [field, value] : entry.fields) {
            append_fake_element(out, field, value);
        }
        for (const FakeBillAllocation& bill : entry.bills) {
            out.append("<BILLALLOCATIONS.LIST>");
            append_fake_element(out, "NAME", bill.name);
            append_fake_element(out, "BILLTYPE", bill.bill_type);
            append_fake_element(out, "AMOUNT", bill.amount);
            out.append("</BILLALLOCATIONS.LIST>");
        }
        out.append("</").append(entries_tag).append(">");
    }
    for (const FakeInventoryEntry& inventory : voucher.inventory_entries) {
        out.append("<ALLINVENTORYENTRIES.LIST>");
        append_fake_element(out, "STOCKITEMNAME", inventory.stock_item_name);
        append_fake_optional(out, "GSTHSNNAME", inventory.hsn);
        append_fake_optional(out, "RATE", inventory.rate);
        append_fake_element(out, "AMOUNT", inventory.amount);
        append_fake_optional(out, "ACTUALQTY", inventory.actual_qty);
        append_fake_optional(out, "BILLEDQTY", inventory.billed_qty);
        for (const FakeAccountingAllocation& allocation : inventory.accounting_allocations) {
            out.append("<ACCOUNTINGALLOCATIONS.LIST>");
            append_fake_element(out, "LEDGERNAME", allocation.ledger_name);
            const std::string_view amount = trim_ascii(allocation.amount);
            append_fake_element(out, "ISDEEMEDPOSITIVE",
                                fake_yes_no(allocation.is_deemed_positive.value_or(
                                    !amount.empty() && amount[0] == '-')));
            append_fake_element(out, "AMOUNT", allocation.amount);
            out.append("</ACCOUNTINGALLOCATIONS.LIST>");
        }
        for (const FakeRateDetail& detail : inventory.rate_details) {
            out.append("<RATEDETAILS.LIST>");
            append_fake_element(out, "GSTRATEDUTYHEAD", detail.head);
            append_fake_element(out, "GSTRATEVALUATIONTYPE", "Based on Value");
            append_fake_element(out, "GSTRATE", " " + detail.rate);
            out.append("</RATEDETAILS.LIST>");
        }
        out.append("</ALLINVENTORYENTRIES.LIST>");
    }
    out.append("</VOUCHER>\r\n");
}

std::expected<std::string, std::string> voucher_collection_records(
    const InlineCollection& collection, const FakeCompany& company,
    const std::optional<std::string>& from, const std::optional<std::string>& to) {
    std::vector<VoucherFilter> filters;
    for (const std::string& formula : collection.formulas) {
        auto filter = read_filter(formula, collection);
        if (!filter) {
            return std::unexpected("fake_tally: cannot evaluate the formula '" + formula + "'");
        }
        filters.push_back(std::move(*filter));
    }
    // A collection that fetches no ledger entries (a journal's stat adjustment) gets only the
    // header fields it names; one that does (the search, the snapshot) gets whole vouchers.
    const bool whole = collection.fetch.empty() ||
                       std::ranges::any_of(collection.fetch, [](const std::string& field) {
                           return field.starts_with("ALLLEDGERENTRIES");
                       });
    std::string out;
    for (const FakeVoucher& voucher : company.vouchers) {
        if ((from && voucher.date < *from) || (to && voucher.date > *to)) {
            continue;
        }
        bool kept = true;
        for (const VoucherFilter& filter : filters) {
            kept = kept && filter(voucher);
        }
        if (kept && whole) {
            append_fake_voucher(out, voucher, company.gst_registration_number);
        } else if (kept) {
            append_voucher_fields(out, voucher, collection.fetch);
        }
    }
    return out;
}

}  // namespace zorvane::fakes
