/*
 * Turns a company's vouchers into the XML records that answer a voucher collection.
 * voucher_collection_records parses the filters, keeps the vouchers that pass them and the dates,
 * and hands them to one of three writers: fake_voucher_aggregates for sums, append_fake_voucher
 * for whole vouchers, append_voucher_fields for fetched header fields alone. voucher_field is the
 * reader shared by filters, grouping, sums and the short form, so a change there reaches all of
 * them. The output follows the order of company.vouchers, and nothing is kept between calls.
 */
#include "tests/fakes/fake_vouchers.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string_view>
#include <vector>

#include "tests/fakes/fake_formulas.h"
#include "tests/fakes/fake_xml.h"

namespace zorvane::fakes {
namespace {

// Declared ahead because voucher_field calls it for AMOUNT, before its definition further down.
std::optional<std::string> voucher_amount(const FakeVoucher& voucher);

// The voucher's fields a filter formula can test and a collection can fetch: DATE (YYYYMMDD),
// MASTERID, VOUCHERNUMBER, REFERENCE, VOUCHERTYPENAME, PARTYLEDGERNAME, NARRATION, AMOUNT and
// the flags ISOPTIONAL, ISPOSTDATED, ISCANCELLED ("Yes"/"No").
std::optional<std::string> voucher_field(const FakeVoucher& voucher, std::string_view field) {
    // Names are compared exactly, so callers must pass them in upper case, the form plain_field
    // returns. A nullopt can mean either that the voucher lacks the field or that the name is not
    // known here.
    if (field == "VOUCHERTYPENAME") {
        return voucher.voucher_type_name;
    }
    if (field == "PARTYLEDGERNAME") {
        return voucher.party_ledger_name;
    }
    if (field == "NARRATION") {
        return voucher.narration;
    }
    if (field == "AMOUNT") {
        return voucher_amount(voucher);
    }
    if (field == "ISOPTIONAL") {
        return std::string(fake_yes_no(voucher.is_optional));
    }
    if (field == "ISPOSTDATED") {
        return std::string(fake_yes_no(voucher.is_post_dated));
    }
    if (field == "ISCANCELLED") {
        return std::string(fake_yes_no(voucher.is_cancelled));
    }
    if (field == "DATE") {
        return voucher.date;
    }
    if (field == "MASTERID") {
        // Bare digits for filters and sums; the XML writers pass the same id through
        // fake_tally_number instead.
        return std::to_string(voucher.master_id);
    }
    if (field == "ALTERID") {
        return std::to_string(voucher.alter_id);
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
    // A name other than LEDGERENTRIES gives an empty list, not a failure.
    if (collection != "LEDGERENTRIES") {
        return records;
    }
    for (const FakeVoucherEntry& entry : voucher.entries) {
        // The capture refers to the element in voucher.entries, not to the loop variable, so the
        // readers still work after the loop. They must not outlive the voucher or a change to its
        // entries.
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
    // The FETCH list sets the order of the elements, and a field named twice is written twice.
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
            // Read straight from the voucher, as is GSTADDITIONALDETAILS below, because
            // voucher_field does not know either name; for the same reason a filter gets nullopt
            // for them.
            append_fake_optional(out, "TAXADJUSTMENT", voucher.tax_adjustment);
        } else if (field == "GSTADDITIONALDETAILS") {
            append_fake_optional(out, "GSTADDITIONALDETAILS", voucher.gst_additional_details);
        } else if (field != "MASTERID" && field != "ALTERID") {
            // The remaining names are looked up in voucher_field, and the fetched name itself
            // becomes the tag.
            append_fake_optional(out, field, voucher_field(voucher, field));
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
        // The flag wins wherever it stands, so the search runs on past a match by name and stops
        // only here.
        if (entry.is_party_ledger) {
            chosen = &entry;
            break;
        }
        // The null test keeps the first match by name when several entries use the party's ledger.
        if (chosen == nullptr && voucher.party_ledger_name &&
            same_ascii_folded(entry.ledger_name, *voucher.party_ledger_name)) {
            chosen = &entry;
        }
    }
    // Take the entries Sales "100.00" and Bank "-118.00", neither flagged. With Bank as the party
    // ledger the answer is -118.00; without a party name it falls back to the first entry, 100.00.
    if (chosen == nullptr && !voucher.entries.empty()) {
        chosen = &voucher.entries.front();
    }
    return chosen != nullptr ? std::optional<std::string>(chosen->amount) : std::nullopt;
}

// TallyPrime answers only inside the period it has loaded; the double keeps to it when the
// fixture sets one.
bool in_loaded_period(const FakeCompany& company, const FakeVoucher& voucher) {
    // Each bound applies only when it is set, and both are inclusive. The dates compare as
    // YYYYMMDD text, whose order is that of the dates.
    return (!company.loaded_from || voucher.date >= *company.loaded_from) &&
           (!company.loaded_to || voucher.date <= *company.loaded_to);
}

// "$Field" as the upper-case field name; nothing for any other formula.
std::optional<std::string> plain_field(std::string_view formula) {
    formula = trim_ascii(formula);
    // The size test comes first so that formula[1] exists when it is read. A second $ marks a
    // function such as $$FilterCount, which is no field.
    if (formula.size() < 2 || formula[0] != '$' || formula[1] == '$') {
        return std::nullopt;
    }
    return fake_ascii_upper(formula.substr(1));
}

// A plain decimal number ("1", "2.5") as a formula; nothing for anything else.
std::optional<double> number_literal(std::string_view formula) {
    formula = trim_ascii(formula);
    // Signs, exponents and a point at either end are refused, so "-1", "1e3", ".5" and "5." give
    // nothing. What gets through is digits with at most one point between them.
    if (formula.empty() || formula.find_first_not_of("0123456789.") != std::string_view::npos ||
        std::ranges::count(formula, '.') > 1 || formula.front() == '.' || formula.back() == '.') {
        return std::nullopt;
    }
    // strtod needs a terminated string and a view does not promise one, hence the copy.
    return std::strtod(std::string(formula).c_str(), nullptr);
}

// Names the lists that carry a voucher's postings. plain writes the entries under one tag; ledger
// pairs LEDGERENTRIES with INVENTORYENTRIES; all writes entries and stock allocations together
// under ALLLEDGERENTRIES; both puts a LEDGERENTRIES list ahead of that.
enum class PostingsForm { plain, both, all, ledger };

// A form named by the fixture goes first. Any value other than these three falls through to a
// choice made from the voucher's own data.
PostingsForm postings_form_of(const FakeVoucher& voucher) {
    if (voucher.postings_form == "both") {
        return PostingsForm::both;
    }
    if (voucher.postings_form == "all") {
        return PostingsForm::all;
    }
    if (voucher.postings_form == "ledger") {
        return PostingsForm::ledger;
    }
    const bool allocations = std::ranges::any_of(voucher.inventory_entries, [](const FakeInventoryEntry& entry) {
        return !entry.accounting_allocations.empty();
    });
    // An invoice whose stock lines have no allocations stays plain, and so does a voucher with
    // allocations that is not an invoice.
    return voucher.is_invoice && allocations ? PostingsForm::both : PostingsForm::plain;
}

void append_ledger_entry(std::string& out, std::string_view tag, const FakeVoucherEntry& entry) {
    out.append("<").append(tag).append(">");
    append_fake_element(out, "LEDGERNAME", entry.ledger_name);
    // The flag follows the sign: " -118.00" is trimmed for the test and gives Yes. The AMOUNT
    // below is written as the entry holds it, blanks included.
    const std::string_view amount = trim_ascii(entry.amount);
    append_fake_element(out, "ISDEEMEDPOSITIVE", fake_yes_no(!amount.empty() && amount[0] == '-'));
    append_fake_element(out, "ISPARTYLEDGER", fake_yes_no(entry.is_party_ledger));
    append_fake_element(out, "AMOUNT", entry.amount);
    // These come on top of the fixed elements and do not replace them, so a field that repeats one
    // of those names would appear twice in the entry.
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
    out.append("</").append(tag).append(">");
}

// The voucher's entries under `tag`; with `with_allocations` its stock lines' accounting
// allocations after them, each as one more entry: the whole set of postings.
void append_entries(std::string& out, std::string_view tag, const FakeVoucher& voucher,
                    bool with_allocations) {
    for (const FakeVoucherEntry& entry : voucher.entries) {
        append_ledger_entry(out, tag, entry);
    }
    if (!with_allocations) {
        return;
    }
    // Say the entries are the party at -118.00 and tax at 18.00, and a stock line allocates 100.00
    // to Sales. The entries alone sum to -100.00; with the allocation as a third entry the
    // postings balance at 0.
    for (const FakeInventoryEntry& inventory : voucher.inventory_entries) {
        for (const FakeAccountingAllocation& allocation : inventory.accounting_allocations) {
            // Only the ledger and the amount are carried over, so ISDEEMEDPOSITIVE comes from the
            // sign of the amount in this list.
            append_ledger_entry(out, tag, FakeVoucherEntry{allocation.ledger_name, allocation.amount});
        }
    }
}

// Allocations and rate details are nested inside their stock line. The allocations stay here even
// when append_entries also writes them as postings.
void append_inventory(std::string& out, std::string_view tag, const FakeVoucher& voucher) {
    for (const FakeInventoryEntry& inventory : voucher.inventory_entries) {
        out.append("<").append(tag).append(">");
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
            // A flag declared on the allocation wins; without one the sign decides, as in
            // append_ledger_entry.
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
            // The blank in front is how TallyPrime writes numbers.
            append_fake_element(out, "GSTRATE", " " + detail.rate);
            out.append("</RATEDETAILS.LIST>");
        }
        out.append("</").append(tag).append(">");
    }
}

}  // namespace

// Checks the aggregates and the grouping first, then sums per group, then writes one VOUCHER
// element per group. A formula it cannot evaluate therefore fails the request even without
// vouchers, while good formulas without vouchers give empty text, not a row of zeros.
std::expected<std::string, std::string> fake_voucher_aggregates(const InlineCollection& collection,
                                                                const std::vector<const FakeVoucher*>& vouchers) {
    // A sum of a field, or of a number for every voucher ("Sum : 1" counts them).
    struct Sum {
        std::string name;
        std::string field;
        double constant = 0;
    };
    std::vector<Sum> sums;
    for (const auto& [name, formula] : collection.aggregates) {
        // "Sum : $Amount" splits into the kind Sum and the operand $Amount. Without a colon the
        // operand is empty, which neither plain_field nor number_literal accepts, so the request
        // fails below.
        const std::size_t colon = formula.find(':');
        const std::string_view kind =
            trim_ascii(std::string_view(formula).substr(0, std::min(colon, formula.size())));
        const std::string_view operand =
            colon == std::string::npos ? std::string_view()
                                       : trim_ascii(std::string_view(formula).substr(colon + 1));
        const auto field = plain_field(operand);
        const auto number = number_literal(operand);
        if (!same_ascii_folded(kind, "Sum") || (!field && !number)) {
            return std::unexpected("fake_tally: cannot evaluate the aggregate '" + formula + "'");
        }
        // An operand is either a field or a number, since one needs a $ and the other allows none.
        // An empty field name marks the constant case, and plain_field does not return one, as it
        // asks for a character after the $.
        sums.push_back({fake_ascii_upper(name), field.value_or(""), number.value_or(0)});
    }
    std::vector<std::pair<std::string, std::string>> keys;  // element name, field
    for (const auto& [name, formula] : collection.by) {
        const auto field = plain_field(formula);
        if (!field) {
            return std::unexpected("fake_tally: cannot group by '" + formula + "'");
        }
        keys.emplace_back(fake_ascii_upper(name), *field);
    }
    std::vector<std::pair<std::vector<std::string>, std::vector<double>>> groups;
    for (const FakeVoucher* voucher : vouchers) {
        std::vector<std::string> key;
        for (const auto& [name, field] : keys) {
            // A voucher without the field joins the group of empty text.
            key.push_back(voucher_field(*voucher, field).value_or(""));
        }
        // Groups are kept in the order their first voucher appears, which becomes the order of the
        // answer. When nothing is grouped by, the keys are all empty lists and compare equal, so
        // the vouchers fall into a single group.
        auto group = std::ranges::find_if(groups, [&](const auto& known) { return known.first == key; });
        if (group == groups.end()) {
            groups.emplace_back(key, std::vector<double>(sums.size(), 0.0));
            // emplace_back may move the storage and invalidate iterators, so the new group's
            // position is taken afresh.
            group = std::prev(groups.end());
        }
        for (std::size_t at = 0; at < sums.size(); ++at) {
            // strtod gives 0 for text with no number at its start, so such a value adds nothing,
            // and neither does a missing field. Two vouchers of "-118.00" and "-59.00" bring the
            // field's total to -177.00 and a constant 1 to 2.
            group->second[at] +=
                sums[at].field.empty()
                    ? sums[at].constant
                    : std::strtod(voucher_field(*voucher, sums[at].field).value_or("0").c_str(),
                                  nullptr);
        }
    }
    std::string out;
    for (const auto& [key, totals] : groups) {
        out.append("    <VOUCHER>");
        // key was filled in the order of keys, and totals in the order of sums, so one index
        // serves both sides in each of these loops.
        for (std::size_t at = 0; at < keys.size(); ++at) {
            append_fake_element(out, keys[at].first, key[at]);
        }
        for (std::size_t at = 0; at < sums.size(); ++at) {
            char text[64];
            // Two decimals apply to counts as well: three vouchers under "Sum : 1" come out as
            // 3.00. The size argument keeps snprintf within the buffer.
            std::snprintf(text, sizeof text, "%.2f", totals[at]);
            append_fake_element(out, sums[at].name, text);
        }
        out.append("</VOUCHER>\r\n");
    }
    return out;
}

// Writes the header fields first and the postings last, whatever the FETCH list names. CMPGSTIN is
// passed in because it belongs to the company and not to the voucher.
void append_fake_voucher(std::string& out, const FakeVoucher& voucher,
                         const std::optional<std::string>& company_gstin) {
    out.append("    <VOUCHER REMOTEID=\"").append(fake_xml_escape(voucher.guid));
    // The suffix is the same for all vouchers, so the key is only as unique as the guid.
    out.append("\" VCHKEY=\"").append(fake_xml_escape(voucher.guid)).append(":00000008\"");
    out.append(" VCHTYPE=\"").append(fake_xml_escape(voucher.voucher_type_name));
    out.append("\" ACTION=\"Create\" OBJVIEW=\"Accounting Voucher View\">");
    append_fake_element(out, "DATE", voucher.date, "TYPE=\"Date\"");
    append_fake_optional(out, "REFERENCEDATE", voucher.reference_date);
    append_fake_element(out, "GUID", voucher.guid, "TYPE=\"String\"");
    if (voucher.narration) {
        // TallyPrime writes the line breaks of a narration as references, and any other
        // control character in it raw, as strict XML would not allow.
        std::string narration;
        for (const char c : *voucher.narration) {
            // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would count as below
            // 0x20 without the cast. A tab is left out of the control characters and goes through
            // the escape like ordinary text.
            const bool control = static_cast<unsigned char>(c) < 0x20 && c != '\t';
            // The line breaks are tested before control, which is true for them too and would let
            // them through raw. A carriage return and line feed between A and B give A&#13;&#10;B.
            narration += c == '\r'  ? "&#13;"
                         : c == '\n' ? "&#10;"
                         : control   ? std::string(1, c)
                                     : fake_xml_escape(std::string_view(&c, 1));
        }
        // The text is already escaped at this point, so the element is put together by hand.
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
    append_fake_element(out, "ISPOSTDATED", fake_yes_no(voucher.is_post_dated));
    append_fake_element(out, "ISOPTIONAL", fake_yes_no(voucher.is_optional));
    append_fake_element(out, "ISINVOICE", fake_yes_no(voucher.is_invoice));
    append_fake_element(out, "VCHSTATUSISOPTIONAL", fake_yes_no(voucher.is_optional));
    append_fake_element(out, "ALTERID", fake_tally_number(voucher.alter_id), "TYPE=\"Number\"");
    append_fake_element(out, "MASTERID", fake_tally_number(voucher.master_id), "TYPE=\"Number\"");
    // Picked from the entries by voucher_amount, so a change to the entries' order, flags or
    // ledger names can change this header value.
    append_fake_optional(out, "AMOUNT", voucher_amount(voucher));
    append_fake_optional(out, "TAXADJUSTMENT", voucher.tax_adjustment);
    append_fake_optional(out, "GSTADDITIONALDETAILS", voucher.gst_additional_details);
    const PostingsForm form = postings_form_of(voucher);
    if (form == PostingsForm::plain) {
        // In the plain form invoice_view changes only the tag; the entries are the same, and the
        // stock lines' allocations are not repeated among them.
        append_entries(out, voucher.invoice_view ? "LEDGERENTRIES.LIST" : "ALLLEDGERENTRIES.LIST",
                       voucher, false);
        append_inventory(out, "ALLINVENTORYENTRIES.LIST", voucher);
    } else if (form == PostingsForm::ledger) {
        append_entries(out, "LEDGERENTRIES.LIST", voucher, false);
        append_inventory(out, "INVENTORYENTRIES.LIST", voucher);
    } else {
        // In the both form the voucher's entries appear twice, first alone and then with the
        // allocations under ALLLEDGERENTRIES. The two lists overlap and must not be added
        // together.
        if (form == PostingsForm::both) {
            append_entries(out, "LEDGERENTRIES.LIST", voucher, false);
        }
        append_inventory(out, "ALLINVENTORYENTRIES.LIST", voucher);
        append_entries(out, "ALLLEDGERENTRIES.LIST", voucher, true);
    }
    out.append("</VOUCHER>\r\n");
}

std::expected<std::string, std::string> voucher_collection_records(
    const InlineCollection& collection, const FakeCompany& company,
    const std::optional<std::string>& from, const std::optional<std::string>& to) {
    // Lets the parser look up names a formula refers to in the same request. The lambda holds
    // collection by reference, which is valid for the whole call.
    const FakeFormulaDefinitions definitions = [&collection](std::string_view name) {
        return collection.definition(name);
    };
    std::vector<FakeFormula> filters;
    for (const std::string& formula : collection.formulas) {
        // Parsed once, ahead of the vouchers, so a bad formula fails the request even when the
        // company has none. The numbering collections differ here, as they parse per record.
        auto filter = FakeFormula::parse(formula, definitions);
        if (!filter) {
            return std::unexpected("fake_tally: cannot evaluate the formula '" + formula + "'");
        }
        filters.push_back(std::move(*filter));
    }
    // A collection that fetches no ledger entries (a journal's stat adjustment) gets only the
    // header fields it names; one that does (the search, the snapshot) gets whole vouchers.
    // A walk into the ledger entries (FETCH AllLedgerEntries.LedgerName, LedgerEntries.Amount)
    // gets whole vouchers too: their entries carry the fetched fields.
    const bool whole = collection.fetch.empty() ||
                       std::ranges::any_of(collection.fetch, [](const std::string& field) {
                           // Prefix tests: ALLLEDGERENTRIES counts with or without a subfield,
                           // LEDGERENTRIES only with a point after it.
                           return field.starts_with("ALLLEDGERENTRIES") ||
                                  field.starts_with("LEDGERENTRIES.");
                       });
    std::vector<const FakeVoucher*> kept_vouchers;
    for (const FakeVoucher& voucher : company.vouchers) {
        // A bound the request lacks leaves that side open, and the loaded period narrows the
        // result further. A request for 20240401 to 20250331 with loaded_from at 20241001 gets
        // nothing dated before 20241001.
        if ((from && voucher.date < *from) || (to && voucher.date > *to) ||
            !in_loaded_period(company, voucher)) {
            continue;
        }
        bool kept = true;
        for (const FakeFormula& filter : filters) {
            // Because of the &&, no filter is evaluated after one has refused the voucher. The
            // first lambda reads the voucher's own fields, the second supplies its entries.
            kept =
                kept && filter.matches(
                            [&](std::string_view field) { return voucher_field(voucher, field); },
                            [&](std::string_view collection) {
                                // Here collection is the name a formula counts over, and it hides
                                // the function's parameter of the same name.
                                return voucher_sub_records(voucher, collection);
                            });
        }
        if (kept) {
            // The pointers lead into company.vouchers, which stays unchanged during the call, so
            // they hold until the answer is written.
            kept_vouchers.push_back(&voucher);
        }
    }
    // Aggregates take precedence over the FETCH list: a request with both gets group rows and no
    // single vouchers.
    if (!collection.aggregates.empty()) {
        return fake_voucher_aggregates(collection, kept_vouchers);
    }
    std::string out;
    for (const FakeVoucher* voucher : kept_vouchers) {
        if (whole) {
            append_fake_voucher(out, *voucher, company.gst_registration_number);
        } else {
            append_voucher_fields(out, *voucher, collection.fetch);
        }
    }
    return out;
}

}  // namespace zorvane::fakes
