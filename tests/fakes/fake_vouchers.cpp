#include "tests/fakes/fake_vouchers.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "tests/fakes/fake_formulas.h"
#include "tests/fakes/fake_xml.h"

namespace zorvane::fakes {
namespace {

// The voucher's fields a filter formula can test: DATE (YYYYMMDD), MASTERID, VOUCHERNUMBER
// and REFERENCE.
std::optional<std::string> voucher_field(const FakeVoucher& voucher, std::string_view field) {
    if (field == "DATE") {
        return voucher.date;
    }
    if (field == "MASTERID") {
        return std::to_string(voucher.master_id);
    }
    if (field == "VOUCHERNUMBER") {
        return voucher.voucher_number;
    }
    if (field == "REFERENCE") {
        return voucher.reference;
    }
    return std::nullopt;
}

// The voucher's LEDGERENTRIES, each with its LEDGERNAME, for `$$FilterCount`.
std::vector<FakeFieldReader> voucher_sub_records(const FakeVoucher& voucher,
                                                 std::string_view collection) {
    std::vector<FakeFieldReader> records;
    if (collection != "LEDGERENTRIES") {
        return records;
    }
    for (const FakeVoucherEntry& entry : voucher.entries) {
        records.emplace_back([&entry](std::string_view field) -> std::optional<std::string> {
            if (field == "LEDGERNAME") {
                return entry.ledger_name;
            }
            return std::nullopt;
        });
    }
    return records;
}

// A voucher with only the header fields a collection fetches (TallyPrime leaves the rest out).
void append_voucher_fields(std::string& out, const FakeVoucher& voucher,
                           const std::vector<std::string>& fetch) {
    out.append("    <VOUCHER REMOTEID=\"").append(fake_xml_escape(voucher.guid));
    out.append("\" VCHTYPE=\"").append(fake_xml_escape(voucher.voucher_type_name)).append("\">");
    for (const std::string& field : fetch) {
        if (field == "MASTERID") {
            append_fake_element(out, "MASTERID", fake_tally_number(voucher.master_id),
                                "TYPE=\"Number\"");
        } else if (field == "ALTERID") {
            append_fake_element(out, "ALTERID", fake_tally_number(voucher.alter_id),
                                "TYPE=\"Number\"");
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

// The voucher's own AMOUNT as TallyPrime writes it: the amount of its party's entry (the one
// marked ISPARTYLEDGER, else the one of its PARTYLEDGERNAME), else that of its first entry,
// sign and form as written there. None for a voucher without ledger entries.
std::optional<std::string> voucher_amount(const FakeVoucher& voucher) {
    const FakeVoucherEntry* chosen = nullptr;
    for (const FakeVoucherEntry& entry : voucher.entries) {
        if (entry.is_party_ledger) {
            chosen = &entry;
            break;
        }
        if (chosen == nullptr && voucher.party_ledger_name &&
            same_ascii_folded(entry.ledger_name, *voucher.party_ledger_name)) {
            chosen = &entry;
        }
    }
    if (chosen == nullptr && !voucher.entries.empty()) {
        chosen = &voucher.entries.front();
    }
    return chosen != nullptr ? std::optional<std::string>(chosen->amount) : std::nullopt;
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
    append_fake_element(out, "VCHSTATUSISOPTIONAL", fake_yes_no(voucher.is_optional));
    append_fake_element(out, "ALTERID", fake_tally_number(voucher.alter_id), "TYPE=\"Number\"");
    append_fake_element(out, "MASTERID", fake_tally_number(voucher.master_id), "TYPE=\"Number\"");
    append_fake_optional(out, "AMOUNT", voucher_amount(voucher));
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
            if (!bill.name.empty()) {  // TallyPrime writes an On Account allocation without one
                append_fake_element(out, "NAME", bill.name);
            }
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
    const FakeFormulaDefinitions definitions = [&collection](std::string_view name) {
        return collection.definition(name);
    };
    std::vector<FakeFormula> filters;
    for (const std::string& formula : collection.formulas) {
        auto filter = FakeFormula::parse(formula, definitions);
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
        for (const FakeFormula& filter : filters) {
            kept =
                kept && filter.matches(
                            [&](std::string_view field) { return voucher_field(voucher, field); },
                            [&](std::string_view collection) {
                                return voucher_sub_records(voucher, collection);
                            });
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
