/*
 * Searches a company's vouchers through a TallyPrime export request and, when a ledger is given,
 * lists that ledger's open bills. find_vouchers_request trims the input into SearchTerms, sends
 * the envelope built from them, reads the VOUCHER elements of the answer into FoundVoucher values
 * by looking for tags in the text, then filters, sorts and cuts them. The request narrows by
 * ledger, dates and, without a ledger, reference; passes_filters applies type, reference, amount
 * and text to what comes back. Failures are returned as texts, and the first one ends the search.
 */
#include "src/masters/voucher_search.h"

#include <algorithm>
#include <numeric>
#include <cmath>

#include "src/masters/day_book.h"
#include "src/masters/master_lookups.h"
#include "src/tally/collection_envelopes.h"
#include "src/tally/export_import_runners.h"
#include "src/tally/tally_names.h"
#include "src/tally/xml_tag_readers.h"
#include "src/util/numbers.h"
#include "src/util/text.h"
#include "tally_client/client/normalize_tally_date.h"
#include "src/masters/company_masters.h"
#include "tally_client/client/voucher_types.h"

namespace zorvane::masters {
namespace {

// Also the prefix of the formula names. The envelope lists FindVouchersDates and FindVouchersRef
// in full as filters but builds the formulas' names from this id, so changing it alone would leave
// those filters without a formula.
constexpr std::string_view collection_id = "FindVouchers";
constexpr std::size_t default_limit = 20;
constexpr std::size_t max_limit = 50;
constexpr std::size_t max_ledger_bills = 50;
constexpr double default_amount_tolerance = 1.0;

// The lists a voucher's own fields come before.
constexpr std::string_view list_tags[] = {"<ALLLEDGERENTRIES.LIST>", "<LEDGERENTRIES.LIST>",
                                          "<ALLINVENTORYENTRIES.LIST>", "<INVENTORYENTRIES.LIST>"};
constexpr std::string_view bill_tag = "<BILLALLOCATIONS.LIST>";

std::string date_message(std::string_view text) {
    return "Date must be YYYYMMDD: " + std::string(text);
}

// Both ends of a period must be calendar dates.
std::expected<std::string, std::string> period_bound(std::string_view trimmed) {
    const auto day = read_calendar_day(trimmed);
    if (!day) {
        return std::unexpected(date_message(trimmed));
    }
    return format_tally_date(*day);
}

double round_to_cents(double value) {
    return std::round(value * 100.0) / 100.0;
}

// An absent flag counts as no.
bool is_yes(const std::optional<std::string>& text) {
    return text && util::ascii_iequals(*text, "yes");
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

std::string lowered(const std::optional<std::string>& text) {
    return text ? util::to_lower_full(*text) : std::string();
}

bool all_digits(std::string_view text) {
    // The empty text is refused separately, because all_of is true for an empty range.
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// Whether `left` is a later master id than `right`. TallyPrime's ids are digits, compared as
// numbers, so "10" is newer than "9"; other ids are compared as text among themselves and
// count as newer than any id of digits, which keeps the order total. An absent id is older
// than any present one.
bool newer_master_id(const std::optional<std::string>& left,
                     const std::optional<std::string>& right) {
    if (!left || !right) {
        return left.has_value() && !right.has_value();
    }
    const bool left_digits = all_digits(*left);
    if (left_digits != all_digits(*right)) {
        return !left_digits;
    }
    if (left_digits) {
        // Without leading zeros the longer number is the larger: "0012" becomes "12", which beats
        // "9" by length, and equal lengths compare digit by digit. Staying with text means an id
        // of any length cannot overflow. For an id of zeros only, min turns npos into the size and
        // leaves an empty text.
        const std::string_view a = std::string_view(*left).substr(
            std::min(left->find_first_not_of('0'), left->size()));
        const std::string_view b = std::string_view(*right).substr(
            std::min(right->find_first_not_of('0'), right->size()));
        return a.size() != b.size() ? a.size() > b.size() : a > b;
    }
    return *left > *right;
}

// The input trimmed and lower-cased as the search uses it.
struct SearchTerms {
    std::string company;
    std::optional<std::string> ledger;
    std::optional<std::string> reference;
    std::optional<std::string> from;
    std::optional<std::string> to;
    std::optional<std::string> text;
    // Empty when there is no reference, just as text_lower is without a text. Every text contains
    // the empty one, so passes_filters tests the optional and not these.
    std::string reference_lower;
    std::string text_lower;
    std::vector<std::string> voucher_types;
    // The company's voucher types, read only when the search names types: a type names a
    // kind too, so "Purchase" finds the company's own types filed under Purchase.
    tally_client::VoucherBaseTypes base_types;
    double tolerance = default_amount_tolerance;
};

SearchTerms search_terms(const FindVouchersInput& input) {
    SearchTerms terms;
    terms.company = util::trim_unicode_whitespace(input.company);
    terms.ledger = util::trimmed_text_or_none(input.ledger);
    terms.reference = util::trimmed_text_or_none(input.reference);
    terms.from = util::trimmed_text_or_none(input.from);
    terms.to = util::trimmed_text_or_none(input.to);
    terms.text = util::trimmed_text_or_none(input.text);
    terms.reference_lower = lowered(terms.reference);
    terms.text_lower = lowered(terms.text);
    terms.voucher_types = lowercase_voucher_types(input.voucher_types);
    if (input.amount_tolerance) {
        // A negative tolerance counts by its size, -5 as 5.
        terms.tolerance = std::fabs(*input.amount_tolerance);
    }
    return terms;
}

std::expected<std::string, std::string> find_vouchers_envelope(const SearchTerms& terms) {
    std::string period;
    // Both ends together become the period of the request; a single end becomes a filter formula
    // further down. Each path prepares its own date text, period_bound here and parse_find_date
    // there.
    if (terms.from && terms.to) {
        auto first = period_bound(*terms.from);
        if (!first) {
            return std::unexpected(std::move(first.error()));
        }
        auto last = period_bound(*terms.to);
        if (!last) {
            return std::unexpected(std::move(last.error()));
        }
        period = tally::sv_period_xml(*first, *last);
    }
    std::vector<std::string_view> filters;
    std::string formulas;
    const std::string id(collection_id);
    if (terms.ledger) {
        filters.push_back("FindVouchersTouches");
        formulas += tally::ledger_touch_formulae(id, *terms.ledger);
    }
    if (terms.from.has_value() != terms.to.has_value()) {
        const bool from = terms.from.has_value();
        auto day = parse_find_date(from ? *terms.from : *terms.to);
        if (!day) {
            return std::unexpected(std::move(day.error()));
        }
        filters.push_back("FindVouchersDates");
        // The comparison sign is escaped because the formula travels inside XML. A lone from of
        // 20240401 compares $Date with $$Date:"01-04-2024" as the earliest day; a lone to makes
        // its date the latest day.
        formulas += "<SYSTEM TYPE=\"Formulae\" NAME=\"" + id + "Dates\">$Date " +
                    (from ? "&gt;=" : "&lt;=") + " $$Date:\"" + *day + "\"</SYSTEM>";
    }
    // With a ledger the reference is left to passes_filters, which also looks at bill names. This
    // formula sees only the voucher's reference and number, so it would drop a voucher of that
    // ledger that carries the reference only on a bill.
    if (terms.reference && !terms.ledger) {
        const std::string reference = tally::tdl_string_text(*terms.reference);
        filters.push_back("FindVouchersRef");
        formulas += "<SYSTEM TYPE=\"Formulae\" NAME=\"" + id + "Ref\">$Reference CONTAINS \"" +
                    reference + "\" OR $VoucherNumber CONTAINS \"" + reference + "\"</SYSTEM>";
    }
    std::string filter;
    if (!filters.empty()) {
        filter = "<FILTER>";
        for (std::size_t i = 0; i < filters.size(); ++i) {
            filter.append(i == 0 ? "" : ", ").append(filters[i]);
        }
        filter += "</FILTER>";
    }
    // Keep this field list in step with the readers below: a field that is missing from the answer
    // raises no error there, but reads as none, empty or zero.
    return tally::collection_request_head(
               terms.company, id, "Voucher",
               "Date, VoucherTypeName, VoucherNumber, Reference, ReferenceDate, Narration, "
               "MasterID, IsCancelled, IsOptional, PartyLedgerName, AllLedgerEntries.LedgerName, "
               "AllLedgerEntries.Amount, AllLedgerEntries.BillAllocations.Name, "
               "AllLedgerEntries.BillAllocations.BillType, AllLedgerEntries.BillAllocations.Amount",
               period) +
           filter + "</COLLECTION>" + formulas + "</TDLMESSAGE></TDL></DESC></BODY></ENVELOPE>";
}

// Each term that was given must hold, and an absent one lets the voucher through. The amount comes
// as its own argument because SearchTerms carries only the tolerance. Ledger and dates are not
// tested again; the request has already narrowed by them.
bool passes_filters(const FoundVoucher& voucher, const SearchTerms& terms,
                    const std::optional<double>& amount) {
    if (!terms.voucher_types.empty()) {
        const std::string type =
            util::to_lower_full(util::trim_unicode_whitespace(voucher.voucher_type));
        // The wanted types are already lower-case, so the voucher's own type and its base type are
        // lowered before the lookup. A match on either is enough.
        const std::string kind = util::to_lower_full(terms.base_types.base_type_of(voucher.voucher_type));
        if (std::ranges::find(terms.voucher_types, type) == terms.voucher_types.end() &&
            std::ranges::find(terms.voucher_types, kind) == terms.voucher_types.end()) {
            return false;
        }
    }
    if (terms.reference) {
        const std::string_view wanted = terms.reference_lower;
        const bool found =
            (voucher.reference && contains(util::to_lower_full(*voucher.reference), wanted)) ||
            (voucher.voucher_number &&
             contains(util::to_lower_full(*voucher.voucher_number), wanted)) ||
            std::ranges::any_of(voucher.lines, [&](const FoundVoucherLine& line) {
                return std::ranges::any_of(line.bills, [&](const BillAllocation& bill) {
                    return contains(util::to_lower_full(bill.name), wanted);
                });
            });
        if (!found) {
            return false;
        }
    }
    if (amount) {
        // Lines hold amounts without a sign, so the wanted one drops its sign too: -500 with the
        // default tolerance finds a line from 499 to 501, debit or credit. One matching line is
        // enough; the lines are not added up.
        const double wanted = std::fabs(*amount);
        const bool found = std::ranges::any_of(voucher.lines, [&](const FoundVoucherLine& line) {
            return terms.tolerance >= std::fabs(line.amount - wanted);
        });
        if (!found) {
            return false;
        }
    }
    if (terms.text) {
        if (!voucher.narration ||
            !contains(util::to_lower_full(*voucher.narration), terms.text_lower)) {
            return false;
        }
    }
    return true;
}

std::size_t effective_limit(const std::optional<std::size_t>& limit) {
    if (!limit) {
        return default_limit;
    }
    // A limit of 0 becomes 1 and one of 200 becomes 50; the default of 20 is used only when no
    // limit is given.
    return std::clamp<std::size_t>(*limit, 1, max_limit);
}

}  // namespace

std::string format_tally_date(std::chrono::year_month_day day) {
    const std::string digits = write_calendar_day(day);
    // Falls back to the plain digits when normalizing gives nothing, so the caller has a text in
    // either case.
    return tally_client::normalize_tally_date(digits).value_or(digits);
}

// Moves the digits by position: 20240401 gives 01-04-2024. The substr calls rely on the check for
// exactly eight digits, made after trimming. The error quotes the text as it was passed.
std::expected<std::string, std::string> parse_find_date(std::string_view text) {
    const std::string_view trimmed = util::trim_unicode_whitespace(text);
    if (!all_digits(trimmed) || trimmed.size() != 8) {
        return std::unexpected(date_message(text));
    }
    return std::string(trimmed.substr(6, 2)) + "-" + std::string(trimmed.substr(4, 2)) + "-" +
           std::string(trimmed.substr(0, 4));
}

// Gives the trimmed content between the first opening tag of this name and the next closing one,
// with the five named entities decoded. A missing tag, an unclosed one and blank content all give
// nothing. Nesting is not followed, so callers first cut the text down to the part that the field
// belongs to.
std::optional<std::string> find_xml_tag_text(std::string_view text, std::string_view tag) {
    const std::string opening = "<" + std::string(tag);
    std::size_t at = 0;
    while (true) {
        at = text.find(opening, at);
        if (at == std::string_view::npos) {
            return std::nullopt;
        }
        at += opening.size();
        // The name must end here: a search for REFERENCE finds a D after it in REFERENCEDATE and
        // goes on to the next candidate. A space is accepted because attributes may follow.
        if (at < text.size() && (text[at] == '>' || text[at] == ' ')) {
            break;
        }
    }
    const std::size_t content = text.find('>', at);
    if (content == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string closing = "</" + std::string(tag) + ">";
    const std::size_t end = text.find(closing, content + 1);
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view inner =
        util::trim_unicode_whitespace(text.substr(content + 1, end - content - 1));
    if (inner.empty()) {
        return std::nullopt;
    }
    std::string decoded(inner);
    // The ampersand has to come last. Decoded first, &amp;lt; would become &lt; and then be
    // decoded a second time into a bare sign, although the text it stands for is &lt; itself.
    static constexpr std::pair<std::string_view, std::string_view> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    for (const auto& [entity, character] : entities) {
        if (decoded.find(entity) == std::string::npos) {
            continue;
        }
        std::string replaced;
        replaced.reserve(decoded.size());
        std::size_t from = 0;
        for (std::size_t found = decoded.find(entity); found != std::string::npos;
             found = decoded.find(entity, from)) {
            replaced.append(decoded, from, found - from).append(character);
            from = found + entity.size();
        }
        replaced.append(decoded, from);
        decoded = std::move(replaced);
    }
    return decoded;
}

std::string trimmed_xml_text(std::string_view text) {
    // Character references are decoded before trimming, so white space written as a reference at
    // either end is trimmed as well.
    return std::string(util::trim_unicode_whitespace(tally::decode_numeric_char_refs(text)));
}

double read_amount_tag(std::string_view text) {
    const auto amount = find_xml_tag_text(text, "AMOUNT");
    if (!amount) {
        return 0.0;
    }
    // An amount that cannot be read counts as 0, the same as an absent one.
    return util::parse_decimal_text(util::trim_unicode_whitespace(*amount)).value_or(0.0);
}

// A bill without a name is dropped, while a missing type or amount only leaves that field empty or
// zero.
std::optional<BillAllocation> read_bill_allocation(std::string_view element) {
    auto name = find_xml_tag_text(element, "NAME");
    if (!name) {
        return std::nullopt;
    }
    return BillAllocation{std::move(*name), find_xml_tag_text(element, "BILLTYPE").value_or(""),
                          round_to_cents(std::fabs(read_amount_tag(element)))};
}

std::optional<FoundVoucherLine> read_ledger_entry_bills(std::string_view entry) {
    // Bill allocations have an AMOUNT of their own, so the entry's fields are read only from the
    // text before the first of them. Without allocations find gives npos, and substr takes the
    // whole entry.
    const std::string_view head = entry.substr(0, entry.find(bill_tag));
    const auto ledger = find_xml_tag_text(head, "LEDGERNAME");
    if (!ledger) {
        return std::nullopt;
    }
    FoundVoucherLine line;
    line.ledger = trimmed_xml_text(*ledger);
    const double amount = read_amount_tag(head);
    // The side is taken from the sign before the sign is dropped: -1500.00 becomes a debit of
    // 1500.
    line.side = amount < 0.0 ? "debit" : "credit";
    line.amount = round_to_cents(std::fabs(amount));
    for (const std::string_view bill : tally::xml_plain_elements(entry, "BILLALLOCATIONS.LIST")) {
        if (auto allocation = read_bill_allocation(bill)) {
            line.bills.push_back(std::move(*allocation));
        }
    }
    return line;
}

FoundVoucher read_voucher_summary(std::string_view element) {
    std::size_t head_end = element.size();
    for (const std::string_view tag : list_tags) {
        // A tag that is not found gives npos, the largest value, so min keeps the earliest list
        // present, or the whole element when there is none. The cut keeps a field the voucher
        // itself lacks from being picked up out of one of its entries.
        head_end = std::min(head_end, element.find(tag));
    }
    const std::string_view head = element.substr(0, head_end);
    FoundVoucher voucher;
    voucher.date = find_xml_tag_text(head, "DATE").value_or("");
    voucher.voucher_type = find_xml_tag_text(head, "VOUCHERTYPENAME").value_or("");
    voucher.voucher_number = find_xml_tag_text(head, "VOUCHERNUMBER");
    voucher.reference = find_xml_tag_text(head, "REFERENCE");
    voucher.reference_date = find_xml_tag_text(head, "REFERENCEDATE");
    voucher.narration = find_xml_tag_text(head, "NARRATION");
    if (const auto party = find_xml_tag_text(head, "PARTYLEDGERNAME")) {
        voucher.party_ledger = trimmed_xml_text(*party);
    }
    voucher.master_id = find_xml_tag_text(head, "MASTERID");
    voucher.cancelled = is_yes(find_xml_tag_text(head, "ISCANCELLED"));
    // TallyPrime writes the optional flag under two names; either one makes it optional.
    voucher.optional = is_yes(find_xml_tag_text(head, "ISOPTIONAL")) ||
                       is_yes(find_xml_tag_text(head, "VCHSTATUSISOPTIONAL"));
    for (const std::string_view entry : tally::xml_voucher_postings(element)) {
        if (auto line = read_ledger_entry_bills(entry)) {
            voucher.lines.push_back(std::move(*line));
        }
    }
    return voucher;
}

std::vector<std::string> lowercase_voucher_types(
    const std::optional<std::vector<std::string>>& voucher_types) {
    std::vector<std::string> types;
    if (!voucher_types) {
        return types;
    }
    // Blank names are skipped, so a list of nothing but blanks ends up empty and means no type
    // filter, not a filter that no voucher passes.
    for (const std::string& type : *voucher_types) {
        const std::string_view trimmed = util::trim_unicode_whitespace(type);
        if (!trimmed.empty()) {
            types.push_back(util::to_lower_full(trimmed));
        }
    }
    return types;
}

std::expected<FindVouchersResult, std::string> find_vouchers_request(
    const tally::TallyConnection& connection, const FindVouchersInput& input,
    tally::GatewayRuntime& runtime, tally::TallyState* masters_cache) {
    const auto started = runtime.clock.now();
    SearchTerms terms = search_terms(input);
    if (input.bills_only && !terms.ledger) {
        return std::unexpected(std::string("billsOnly needs a ledger"));
    }
    if (!terms.ledger && !(terms.from && terms.to)) {
        return std::unexpected(std::string(
            "Pass a ledger, or both from and to. A search with only a reference reads every "
            "voucher in the company and can stop Tally."));
    }

    FindVouchersResult result;
    if (!input.bills_only) {
        const auto request = find_vouchers_envelope(terms);
        if (!request) {
            return std::unexpected(request.error());
        }
        const auto answer = tally::run_export_request(connection, *request, runtime);
        if (!answer) {
            return std::unexpected(answer.error());
        }
        if (!terms.voucher_types.empty()) {
            const auto masters = fetch_company_masters(masters_cache, connection, runtime);
            if (!masters) {
                return std::unexpected(masters.error());
            }
            // Has to happen before the loop below, since passes_filters takes each voucher's base
            // type from terms.
            terms.base_types = (*masters)->base_types;
        }
        std::vector<FoundVoucher> kept;
        for (const std::string_view element : tally::xml_tag_bodies(*answer, "VOUCHER")) {
            ++result.scanned;
            FoundVoucher voucher = read_voucher_summary(element);
            // An optional voucher does not touch the books: it is neither found nor counted.
            if (!voucher.optional && passes_filters(voucher, terms, input.amount)) {
                kept.push_back(std::move(voucher));
            }
        }
        // Counted before the cut: with 120 vouchers in the answer, 70 that pass and a limit of 20,
        // scanned is 120, matched is 70, and 20 vouchers are returned with truncated set. Optional
        // vouchers are part of scanned.
        result.matched = kept.size();
        // Newest first; the answer's order breaks ties (by position: std::stable_sort's
        // temporary buffer is deprecated in C++23 and clang refuses it).
        std::vector<std::size_t> order(kept.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::ranges::sort(order, [&](std::size_t left, std::size_t right) {
            const FoundVoucher& a = kept[left];
            const FoundVoucher& b = kept[right];
            // Dates are compared as text, which follows the calendar as long as they are written
            // YYYYMMDD. An empty date sorts last.
            if (a.date != b.date) {
                return a.date > b.date;
            }
            // The two calls differ only when one id really is newer. For "7" and "07", or two
            // absent ids, both are false and the position decides.
            if (newer_master_id(a.master_id, b.master_id) != newer_master_id(b.master_id, a.master_id)) {
                return newer_master_id(a.master_id, b.master_id);
            }
            return left < right;
        });
        std::vector<FoundVoucher> sorted;
        sorted.reserve(kept.size());
        for (const std::size_t index : order) {
            // Moving starts only after the sort, because the comparison reads kept through the
            // indexes. Each index occurs once, so no voucher is moved twice.
            sorted.push_back(std::move(kept[index]));
        }
        kept = std::move(sorted);
        const std::size_t limit = effective_limit(input.limit);
        result.truncated = kept.size() > limit;
        if (result.truncated) {
            kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(limit), kept.end());
        }
        result.vouchers = std::move(kept);
    }

    if (terms.ledger) {
        // Runs for every search with a ledger, not only for bills_only. A failure here returns the
        // error alone, even when vouchers were already found.
        auto bills = fetch_open_bills(connection, terms.company, *terms.ledger, runtime);
        if (!bills) {
            return std::unexpected(std::move(bills.error()));
        }
        std::vector<records::LedgerBill> kept;
        for (records::LedgerBill& bill : *bills) {
            // Counts the bills kept, not the bills seen, so those skipped below use up none of the
            // 50 places.
            if (kept.size() == max_ledger_bills) {
                break;
            }
            if ((terms.reference && !contains(util::to_lower_full(bill.name), terms.reference_lower)) ||
                (input.paid_ahead_only && !bill.paid_ahead)) {
                continue;
            }
            kept.push_back(std::move(bill));
        }
        result.ledger_bills = std::move(kept);
    }
    // Covers the whole call, including the requests made on the way.
    result.elapsed_ms = static_cast<unsigned __int128>(
        std::chrono::duration_cast<std::chrono::milliseconds>(runtime.clock.now() - started).count());
    return result;
}

}  // namespace zorvane::masters
