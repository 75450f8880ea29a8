/*
 * Fetches one voucher by MasterID and turns its XML into a snapshot by searching the text for
 * tags, without building a tree. The search returns the first element of a name at whatever level
 * it stands, so nested lists are cut out before a voucher's or an entry's own fields are read.
 * Reading runs from voucher to entry to bill, and a single flag passed by reference gathers
 * unreadable amounts on the way. The fetch functions keep failure, no voucher and a voucher apart
 * by returning an optional inside an expected.
 */
#include "src/posting/voucher_snapshot.h"

#include <utility>

#include "src/masters/day_book.h"
#include "src/tally/collection_envelopes.h"
#include "src/tally/export_import_runners.h"
#include "src/tally/tally_names.h"
#include "src/tally/xml_tag_readers.h"
#include "src/util/numbers.h"
#include "src/util/text.h"

namespace zorvane::posting {
namespace {

// The lists that hold a voucher's postings and stock lines, cut out before its own fields are
// read.
constexpr std::string_view list_tags[] = {"ALLLEDGERENTRIES.LIST", "LEDGERENTRIES.LIST",
                                          "ALLINVENTORYENTRIES.LIST", "INVENTORYENTRIES.LIST"};
constexpr std::string_view bills_tag = "BILLALLOCATIONS.LIST";
constexpr std::string_view snapshot_fetch =
    "Date, VoucherTypeName, VoucherNumber, MasterID, AlterID, GUID, Narration, PartyLedgerName, "
    "AllLedgerEntries.LedgerName, AllLedgerEntries.Amount, AllLedgerEntries.IsDeemedPositive, "
    "AllLedgerEntries.IsPartyLedger, AllLedgerEntries.BillAllocations.Name, "
    "AllLedgerEntries.BillAllocations.BillType, AllLedgerEntries.BillAllocations.Amount, "
    "AllInventoryEntries.StockItemName";

// Where the first element of exactly this name opens ("<TAG>" or "<TAG " with attributes),
// at or after `from`.
std::size_t find_open_tag(std::string_view text, std::string_view tag, std::size_t from = 0) {
    const std::string opener = "<" + std::string(tag);
    for (std::size_t at = text.find(opener, from); at != std::string_view::npos;
         at = text.find(opener, at + 1)) {
        const std::size_t after = at + opener.size();
        // The character after the name must end it, or a search for NAME would stop at a longer
        // tag such as NAMES. The test on size covers text that breaks off right after the name.
        if (after < text.size() && (text[after] == '>' || text[after] == ' ' || text[after] == '/')) {
            return at;
        }
    }
    return std::string_view::npos;
}

// The text of the first element of exactly this name, every reference decoded, trimmed; none
// when absent, empty (also "<TAG/>") or blank.
std::optional<std::string> tag_text(std::string_view text, std::string_view tag) {
    const std::size_t open = find_open_tag(text, tag);
    if (open == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t content = text.find('>', open);
    // A slash just before the bracket marks an empty element. Without this test the search for a
    // closing tag could run on into a later element of the same name.
    if (content == std::string_view::npos || text[content - 1] == '/') {
        return std::nullopt;
    }
    const std::size_t close = text.find("</" + std::string(tag) + ">", content + 1);
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    // In <NAME>A&amp;B</NAME> the bracket is at 5 and the closing tag at 13, so 7 characters from
    // 6 on are decoded to A&B. Decoding comes before trimming, so white space written as
    // references at either end is trimmed too.
    std::string decoded = tally::decode_xml_references(text.substr(content + 1, close - content - 1));
    std::string trimmed(util::trim_unicode_whitespace(decoded));
    if (trimmed.empty()) {
        return std::nullopt;
    }
    return trimmed;
}

// A copy of the text without the elements of that name (with what they hold).
std::string strip_elements(std::string_view text, std::string_view tag) {
    const std::string closer = "</" + std::string(tag) + ">";
    std::string out;
    std::size_t position = 0;
    while (true) {
        const std::size_t open = find_open_tag(text, tag, position);
        if (open == std::string_view::npos) {
            break;
        }
        const std::size_t close = text.find(closer, open);
        if (close == std::string_view::npos) {
            break;
        }
        // Copies what lies between the last cut and this element, then moves past its closing tag:
        // a<X>b</X>c becomes ac. An element that is never closed ends the loop and is kept with
        // the rest of the text.
        out.append(text.substr(position, open - position));
        position = close + closer.size();
    }
    out.append(text.substr(position));
    return out;
}

// The elements of exactly this name, whole, in order.
std::vector<std::string_view> elements_of(std::string_view text, std::string_view tag) {
    const std::string closer = "</" + std::string(tag) + ">";
    std::vector<std::string_view> found;
    for (std::size_t open = find_open_tag(text, tag); open != std::string_view::npos;) {
        const std::size_t close = text.find(closer, open);
        if (close == std::string_view::npos) {
            break;
        }
        // These are views into the caller's text, closing tag included, so that text must outlive
        // them. Searching resumes after the closing tag, and an unclosed element ends the list.
        found.push_back(text.substr(open, close + closer.size() - open));
        open = find_open_tag(text, tag, close + closer.size());
    }
    return found;
}

// Tells a real zero or a missing amount, both readable, from text that did not parse.
struct Amount {
    double value = 0.0;
    bool unreadable = false;
};

// No AMOUNT gives 0 and readable; 1,234.50, being grouped, gives 0 and unreadable. Callers must
// pass the mark on, since the value alone cannot show the difference.
Amount read_amount(std::string_view text) {
    const auto written = tag_text(text, "AMOUNT");
    if (!written) {
        return {};
    }
    if (const auto value = util::parse_decimal_text(*written)) {
        return {*value, false};
    }
    return {0.0, true};
}

// Every allocation that says anything is kept, so that a restore writes back what it read:
// TallyPrime writes an On Account allocation without a NAME. Only an allocation with neither
// name, type nor amount is dropped.
std::optional<SnapshotBill> read_bill(std::string_view bill, bool& unreadable) {
    auto name = tag_text(bill, "NAME");
    auto bill_type = tag_text(bill, "BILLTYPE");
    if (!name && !bill_type && !tag_text(bill, "AMOUNT")) {
        return std::nullopt;
    }
    const Amount amount = read_amount(bill);
    // The mark is only ever raised here, so a good amount cannot clear what an earlier bill or
    // entry set.
    unreadable = unreadable || amount.unreadable;
    return SnapshotBill{std::move(name).value_or(""), std::move(bill_type).value_or(""),
                        amount.value};
}

// The entry's own fields are read from a copy without its bills. If a bill of 300 stood before the
// entry's AMOUNT of 500, the first match would otherwise be 300. The bills themselves come from
// the full text. An entry without a ledger name is dropped before any amount is looked at.
std::optional<SnapshotEntry> read_entry(std::string_view entry, bool& unreadable) {
    const std::string own = strip_elements(entry, bills_tag);
    auto ledger = tag_text(own, "LEDGERNAME");
    if (!ledger) {
        return std::nullopt;
    }
    SnapshotEntry read;
    read.ledger = std::move(*ledger);
    for (const std::string_view bill : elements_of(entry, bills_tag)) {
        if (auto kept = read_bill(bill, unreadable)) {
            read.bills.push_back(std::move(*kept));
        }
    }
    const Amount amount = read_amount(own);
    unreadable = unreadable || amount.unreadable;
    read.amount = amount.value;
    const auto party = tag_text(own, "ISPARTYLEDGER");
    read.is_party = party && util::ascii_iequals(*party, "yes");
    return read;
}

}  // namespace

std::expected<std::uint64_t, std::string> parse_master_id(std::string_view master_id) {
    if (const auto value = util::parse_unsigned_decimal(util::trim_unicode_whitespace(master_id))) {
        return *value;
    }
    return std::unexpected("Invalid MasterID: " + std::string(master_id));
}

// The unreadable mark is discarded here, so an amount that did not parse looks like 0 to the
// caller.
std::optional<SnapshotBill> extract_bill_allocation(std::string_view bill) {
    bool unreadable = false;
    return read_bill(bill, unreadable);
}

std::vector<SnapshotBill> collect_bill_records(const std::vector<std::string_view>& bills) {
    std::vector<SnapshotBill> read;
    for (const std::string_view bill : bills) {
        if (auto kept = extract_bill_allocation(bill)) {
            read.push_back(std::move(*kept));
        }
    }
    return read;
}

std::optional<SnapshotEntry> extract_ledger_entry(std::string_view entry) {
    bool unreadable = false;
    return read_entry(entry, unreadable);
}

// Keeps the order given and skips entries without a ledger name, so the result can be shorter than
// the input.
std::vector<SnapshotEntry> collect_ledger_entry_records(const std::vector<std::string_view>& entries) {
    std::vector<SnapshotEntry> read;
    for (const std::string_view entry : entries) {
        if (auto kept = extract_ledger_entry(entry)) {
            read.push_back(std::move(*kept));
        }
    }
    return read;
}

std::optional<ReadVoucher> read_voucher_element(std::string_view element) {
    std::string header(element);
    // Each pass removes one kind of list, so that a field inside a posting, such as a narration,
    // cannot be taken for the voucher's own.
    for (const std::string_view tag : list_tags) {
        header = strip_elements(header, tag);
    }
    auto master_id = tag_text(header, "MASTERID");
    if (!master_id) {
        return std::nullopt;
    }
    ReadVoucher read;
    VoucherSnapshot& snapshot = read.snapshot;
    snapshot.master_id = std::move(*master_id);
    // Searched in the whole element, because the header has already lost its lists.
    read.has_stock_lines = find_open_tag(element, "ALLINVENTORYENTRIES.LIST") != std::string_view::npos ||
                           find_open_tag(element, "INVENTORYENTRIES.LIST") != std::string_view::npos;
    // Every entry gets the same mark, so one unreadable amount in an entry or its bills marks the
    // whole voucher.
    for (const std::string_view entry : tally::xml_voucher_postings(element)) {
        if (auto kept = read_entry(entry, read.has_unreadable_amounts)) {
            snapshot.entries.push_back(std::move(*kept));
        }
    }
    // Missing ALTERID, DATE or VOUCHERTYPENAME becomes empty text. Number, narration and party
    // stay unset instead, which lets restore_alter_xml leave their elements out.
    snapshot.alter_id = tag_text(header, "ALTERID").value_or("");
    snapshot.guid = tag_text(header, "GUID");
    snapshot.date = tag_text(header, "DATE").value_or("");
    snapshot.voucher_type = tag_text(header, "VOUCHERTYPENAME").value_or("");
    snapshot.voucher_number = tag_text(header, "VOUCHERNUMBER");
    snapshot.narration = tag_text(header, "NARRATION");
    snapshot.party_ledger = tag_text(header, "PARTYLEDGERNAME");
    return read;
}

// Passes on the snapshot without the stock line and unreadable amount marks; a caller that means
// to write it back needs read_voucher_element.
std::optional<VoucherSnapshot> parse_voucher_element(std::string_view element) {
    auto read = read_voucher_element(element);
    if (!read) {
        return std::nullopt;
    }
    return std::move(read->snapshot);
}

// An item dated 20250230 is dropped, as that day does not exist. One with a valid date but no text
// is kept with an empty text.
std::optional<SeriesAffix> extract_date_item(std::string_view element, std::string_view name_tag) {
    const auto date = tally::xml_child_text(element, "DATE");
    if (!date || !masters::read_calendar_day(*date)) {
        return std::nullopt;
    }
    return SeriesAffix{*date, tally::xml_child_text(element, name_tag).value_or("")};
}

std::vector<SeriesAffix> collect_xml_date_items(const std::vector<std::string_view>& elements,
                                                std::string_view name_tag) {
    std::vector<SeriesAffix> items;
    for (const std::string_view element : elements) {
        if (auto item = extract_date_item(element, name_tag)) {
            items.push_back(std::move(*item));
        }
    }
    return items;
}

std::expected<std::optional<std::string>, std::string> fetch_voucher_element(
    const tally::TallyConnection& connection, std::string_view company,
    std::string_view collection_id, std::string_view fetch_list, std::uint64_t master_id,
    std::string_view static_variables, tally::GatewayRuntime& runtime) {
    // The filter is built from the parsed number, not from the caller's text, so nothing but
    // digits can enter the formula.
    const auto answer = tally::run_export_request(
        connection,
        tally::build_collection_request(company, collection_id, "Voucher", fetch_list,
                                        "$MasterID = " + util::format_unsigned(master_id),
                                        static_variables),
        runtime);
    if (!answer) {
        return std::unexpected(answer.error());
    }
    const auto vouchers = tally::xml_tag_bodies(*answer, "VOUCHER");
    if (vouchers.empty()) {
        return std::nullopt;
    }
    // Copied into a string of its own, because the answer is gone once this function returns.
    return std::string(vouchers.front());
}

// An unexpected value means a bad MasterID or a failed export. An empty optional means TallyPrime
// sent no voucher, or one without a MASTERID, which read_voucher_element turns into none.
std::expected<std::optional<ReadVoucher>, std::string> fetch_voucher_read(
    const tally::TallyConnection& connection, std::string_view company, std::string_view master_id,
    tally::GatewayRuntime& runtime) {
    const auto number = parse_master_id(master_id);
    if (!number) {
        return std::unexpected(number.error());
    }
    const auto element =
        fetch_voucher_element(connection, company, "PayableSnapshot", snapshot_fetch, *number, {},
                              runtime);
    if (!element) {
        return std::unexpected(element.error());
    }
    if (!*element) {
        return std::nullopt;
    }
    return read_voucher_element(**element);
}

std::expected<std::optional<VoucherSnapshot>, std::string> fetch_voucher_snapshot(
    const tally::TallyConnection& connection, std::string_view company, std::string_view master_id,
    tally::GatewayRuntime& runtime) {
    auto read = fetch_voucher_read(connection, company, master_id, runtime);
    if (!read) {
        return std::unexpected(std::move(read.error()));
    }
    if (!*read) {
        return std::nullopt;
    }
    return std::move((*read)->snapshot);
}

}  // namespace zorvane::posting
