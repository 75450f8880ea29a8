/*
 * Turns a voucher export into records in a single pass over its XML events. A start tag resets the
 * working record of its kind, texts fill the working records according to which lists are open,
 * and an end tag checks the required fields and hands the finished piece to its parent. Inner
 * lists therefore have to close before outer ones: a bill joins its ledger entry, batches and
 * allocations join their stock line. When a voucher ends, one of its two views of the postings is
 * chosen and the record joins the result.
 */
#include "tally_client/client/voucher_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include <fmt/core.h>

#include "src/util/text.h"
#include "tally_client/client/amount_text.h"
#include "tally_client/client/answer_reading.h"
#include "tally_client/client/answer_values.h"
#include "tally_client/client/xml_pull_reader.h"
#include "tally_client/client/xml_references.h"

namespace zorvane::tally_client {
namespace {

// The number a quantity or rate text starts with: TallyPrime writes them with their unit
// ("5 Nos", "100.00/Nos"). None when the text does not start with a number.
std::optional<double> leading_number(std::string_view text) {
    // For "-2.5 Kg" the sign moves the end to 1, the digits and the point move it to 4, and "-2.5"
    // is parsed. Each loop step tests the length before it looks at a character, so an empty text
    // is fine.
    text = util::trim_unicode_whitespace(text);
    std::size_t end = 0;
    if (end < text.size() && (text[end] == '-' || text[end] == '+')) {
        ++end;
    }
    const std::size_t digits_from = end;
    bool point = false;
    // A second point ends the number, so "1.2.3" is read as 1.2.
    while (end < text.size() &&
           ((text[end] >= '0' && text[end] <= '9') || (text[end] == '.' && !point))) {
        point = point || text[end] == '.';
        ++end;
    }
    // Nothing after the optional sign: an empty text, a lone "-" or a text such as "Nos" has no
    // number.
    if (end == digits_from) {
        return std::nullopt;
    }
    return parse_decimal_text(text.substr(0, end));
}

bool is_ledger_entry_list(std::string_view name) {
    return name == "LEDGERENTRIES.LIST" || name == "ALLLEDGERENTRIES.LIST";
}

// TallyPrime writes an invoice's stock lines as ALLINVENTORYENTRIES.LIST or, in some exports,
// INVENTORYENTRIES.LIST.
bool is_inventory_list(std::string_view name) {
    return name == "ALLINVENTORYENTRIES.LIST" || name == "INVENTORYENTRIES.LIST";
}

// How many of each modelled list element are open; "inside X" means a count above 0.
struct OpenLists {
    int inventory = 0;
    int ledger_entries = 0;
    int bills = 0;
    int batches = 0;
    int accounting = 0;
    int rate_details = 0;

    int* counter_of(std::string_view name) {
        if (is_inventory_list(name)) {
            return &inventory;
        }
        if (is_ledger_entry_list(name)) {
            return &ledger_entries;
        }
        if (name == "BILLALLOCATIONS.LIST") {
            return &bills;
        }
        if (name == "BATCHALLOCATIONS.LIST") {
            return &batches;
        }
        if (name == "ACCOUNTINGALLOCATIONS.LIST") {
            return &accounting;
        }
        if (name == "RATEDETAILS.LIST") {
            return &rate_details;
        }
        // Elements without a counter still appear among the reader's open elements; they just do
        // not influence where a text goes by count.
        return nullptr;
    }
};

// A read amount before it is placed: signed value and detail, or nothing read yet.
struct PendingAmount {
    std::optional<double> value;
    std::optional<TallyForexDetail> detail;
    // The text as written, kept only for a foreign-currency form.
    std::optional<std::string> foreign_text;

    // Value, detail and text are replaced together, so they stem from the same AMOUNT. A text that
    // does not parse leaves the earlier amount in place.
    void take(std::string_view text) {
        if (auto amount = parse_amount_text(text)) {
            value = amount->value;
            detail = std::move(amount->detail);
            // Tests the member assigned just above, not the parsed amount, whose detail has been
            // moved from. A plain rupee amount clears any foreign text left by an earlier one.
            foreign_text = detail ? std::optional<std::string>(std::string(util::trim_unicode_whitespace(text)))
                                  : std::nullopt;
        }
    }
};

// Drops the sign of the foreign amount only, -100 becoming 100; the other fields pass through
// unchanged. Ledger entries and bills use it because their side is kept in flags. Stock lines,
// batches and accounting allocations keep their signed details.
std::optional<TallyForexDetail> with_magnitude(std::optional<TallyForexDetail> detail) {
    if (detail) {
        detail->foreign_amount = std::fabs(detail->foreign_amount);
    }
    return detail;
}

// A day book holds tens of thousands of vouchers; growing the list by doubling would keep
// up to half again its size in spare room and copies. One quick scan for VOUCHER start tags
// sizes it instead. The count is capped by the answer's length, since no real voucher is
// written in fewer than a few hundred bytes, so a text of bare tags cannot make us reserve
// much more than its own size.
std::size_t expected_voucher_count(std::string_view answer) {
    constexpr std::string_view tag = "<VOUCHER";
    constexpr std::size_t fewest_bytes_per_voucher = 256;
    std::size_t count = 0;
    for (std::size_t found = answer.find(tag); found != std::string_view::npos;
         found = answer.find(tag, found + 1)) {
        const std::size_t after = found + tag.size();
        // The tag text is also the beginning of longer names: in "<VOUCHERTYPENAME>" the next
        // character is "T", so it is not counted.
        if (after < answer.size() && (answer[after] == '>' || answer[after] == ' ')) {
            ++count;
        }
    }
    // An answer of 10,000 bytes reserves room for at most 39 vouchers (10000 / 256), however many
    // tags it holds. The figure is only a reservation: a low one costs a regrowth of the list and
    // loses no voucher.
    return std::min(count, answer.size() / fewest_bytes_per_voucher);
}

// A voucher while its element is open. The optionals tell a text that was not read from one that
// was; finish_voucher turns the missing ones into empty strings. The flags stay as text until then
// and count as set only when they are exactly "Yes".
struct WorkingVoucher {
    TallyVoucher record;
    std::optional<std::string> guid;
    std::optional<std::string> date;
    std::optional<std::string> voucher_type_name;
    PendingAmount amount;
    std::string is_invoice;
    std::string is_cancelled;
    // TallyPrime writes the optional flag twice, as ISOPTIONAL and VCHSTATUSISOPTIONAL; either
    // one set makes the voucher optional.
    std::string is_optional;
    std::string status_is_optional;
    // An invoice comes with two views of the same postings: LEDGERENTRIES.LIST beside the
    // accounting allocations of its stock lines, and ALLLEDGERENTRIES.LIST, the whole set.
    // Each view is kept apart until the voucher ends, and only one of them is taken.
    std::vector<TallyLedgerEntry> all_entries;
    std::vector<TallyLedgerEntry> ledger_view_entries;
    // Set by the start tag of ALLLEDGERENTRIES.LIST and kept until the next voucher starts; it
    // alone decides which view postings_once takes.
    bool has_all_entries = false;
};

// A ledger entry while its list is open. It becomes a posting only if both a name and an amount
// were read; the bills gather here as their own lists close.
struct WorkingLedgerEntry {
    std::optional<std::string> ledger_name;
    std::string is_party_ledger;
    PendingAmount amount;
    std::vector<TallyBillAllocation> bills;
};

struct WorkingBill {
    std::optional<std::string> name;
    std::optional<std::string> bill_type;
    PendingAmount amount;
};

struct WorkingInventoryEntry {
    // Nested lists are appended straight to this record, so they are complete by the time the
    // stock line ends. Its name and amount are filled in from the two fields below.
    TallyInventoryEntry record;  // lists and the optional values
    std::optional<std::string> stock_item_name;
    PendingAmount amount;
};

struct WorkingBatch {
    std::optional<std::string> godown_name;
    std::optional<std::string> batch_name;
    PendingAmount amount;
    std::optional<double> actual_qty;
    std::optional<double> billed_qty;
};

struct WorkingAccounting {
    std::optional<std::string> ledger_name;
    PendingAmount amount;
    std::string is_deemed_positive;
};

struct WorkingRateDetail {
    std::optional<std::string> duty_head;
    std::optional<std::string> valuation_type;
    std::optional<double> rate;
};

// Holds the state of one pass. read() drives it, start() and end() manage the working records, and
// text() fills them. read() moves the result out, so an instance is good for one call.
class VoucherReader {
  public:
    // The file is only written to, never closed here, and with a null pointer a fault is not
    // reported.
    VoucherReader(std::string_view answer, std::FILE* fault_line_to)
        : reader_(answer), fault_line_to_(fault_line_to) {
        vouchers_.reserve(expected_voucher_count(answer));
    }

    std::vector<TallyVoucher> read() {
        while (true) {
            const XmlEvent event = reader_.next();
            switch (event.kind) {
                case XmlEventKind::StartTag:
                    // A list counts as open from here until its end tag has been handled, so every
                    // text between the two sees it in the counters.
                    if (int* counter = open_.counter_of(event.name)) {
                        ++*counter;
                    }
                    start(event);
                    break;
                case XmlEventKind::EndTag:
                    end(event.name);
                    if (int* counter = open_.counter_of(event.name)) {
                        --*counter;
                    }
                    break;
                case XmlEventKind::Text:
                    // Text outside the root element, such as a line break after it, has no
                    // enclosing tag, and text() takes the last open element without checking.
                    if (!reader_.open_elements().empty()) {
                        text(event.text);
                    }
                    break;
                // An empty element changes no counter and resets no working record. An empty
                // ALLLEDGERENTRIES.LIST tag therefore does not switch the voucher to that view.
                case XmlEventKind::EmptyTag:
                    break;
                case XmlEventKind::EndOfDocument:
                    // The move is spelled out because a member, unlike a local variable, would be
                    // copied on return.
                    return std::move(vouchers_);
                case XmlEventKind::Fault:
                    if (fault_line_to_ != nullptr) {
                        fmt::print(fault_line_to_, "Error parsing XML at position {}: {}\n",
                                   reader_.fault()->offset, reader_.fault()->description);
                    }
                    // Vouchers whose end tag came before the fault are returned; the one still
                    // open is dropped.
                    return std::move(vouchers_);
            }
        }
    }

  private:
    void start(const XmlEvent& tag) {
        const std::string_view name = tag.name;
        if (name == "VOUCHER") {
            // The counters block before an export's data holds a VOUCHER element too, whose
            // text is the number of vouchers: it is no voucher.
            in_voucher_ = !inside_counters();
            if (in_voucher_) {
                // A fresh record also throws away whatever text() stored since the last voucher,
                // since texts are placed without asking whether a voucher is open.
                voucher_ = WorkingVoucher{};
                read_voucher_attributes(tag.attributes);
            }
        } else if (is_ledger_entry_list(name)) {
            ledger_entry_ = WorkingLedgerEntry{};
            // Both spellings fill the same working entry; only this flag and the choice of vector
            // at the end tag keep the views apart.
            voucher_.has_all_entries = voucher_.has_all_entries || name == "ALLLEDGERENTRIES.LIST";
        } else if (name == "BILLALLOCATIONS.LIST") {
            bill_ = WorkingBill{};
        } else if (is_inventory_list(name)) {
            inventory_entry_ = WorkingInventoryEntry{};
        } else if (name == "BATCHALLOCATIONS.LIST") {
            batch_ = WorkingBatch{};
        } else if (name == "ACCOUNTINGALLOCATIONS.LIST") {
            accounting_ = WorkingAccounting{};
        } else if (name == "RATEDETAILS.LIST") {
            rate_detail_ = WorkingRateDetail{};
        }
    }

    void read_voucher_attributes(std::string_view attributes) {
        XmlAttributeScanner scanner(attributes);
        bool seen_remote_id = false;
        bool seen_vch_key = false;
        bool seen_action = false;
        // The first attribute of a name wins. It is marked as seen before its value is decoded, so
        // when that fails the field stays absent and a later duplicate does not fill it.
        while (const auto attribute = scanner.next()) {
            const std::string name = util::replace_invalid_utf8(attribute->name);
            std::optional<std::string>* field = nullptr;
            bool* seen = nullptr;
            if (name == "REMOTEID") {
                field = &voucher_.record.remote_id, seen = &seen_remote_id;
            } else if (name == "VCHKEY") {
                field = &voucher_.record.vch_key, seen = &seen_vch_key;
            } else if (name == "ACTION") {
                field = &voucher_.record.action, seen = &seen_action;
            }
            if (field == nullptr || *seen) {
                continue;  // another attribute, or a duplicate of one already read
            }
            *seen = true;
            // A value whose references cannot be replaced is skipped.
            *field = decode_xml_text(attribute->value);
        }
    }

    // Whether the element just opened stands in the DESC part of the answer (its CMPINFO
    // counters), not in its data.
    bool inside_counters() const {
        // The element just opened is the last in the list and is left out, so only its ancestors
        // are tested. Calling this with nothing open would make the size minus one wrap around.
        const auto open = reader_.open_elements();
        return std::ranges::any_of(open.first(open.size() - 1), [](std::string_view element) {
            return element == "DESC" || element == "CMPINFO";
        });
    }

    void end(std::string_view name) {
        if (name == "VOUCHER") {
            // A counter element that happens to be named VOUCHER ends without adding a record.
            if (in_voucher_) {
                finish_voucher();
            }
            in_voucher_ = false;
        } else if (is_ledger_entry_list(name)) {
            // Without a name or a readable amount the entry is dropped, its bills with it. A value
            // of -1180 becomes amount 1180 on the debit side, and 1180 becomes the same amount on
            // the credit side. Zero sets neither flag.
            if (ledger_entry_.ledger_name && ledger_entry_.amount.value) {
                const double signed_amount = *ledger_entry_.amount.value;
                TallyLedgerEntry entry;
                entry.ledger_name = *ledger_entry_.ledger_name;
                entry.amount = std::fabs(signed_amount);
                // TallyPrime writes the debit side as a negative amount.
                entry.is_deemed_positive = signed_amount < 0;
                entry.is_party_ledger = ledger_entry_.is_party_ledger == "Yes";
                entry.is_credit = signed_amount > 0;
                entry.amount_detail = with_magnitude(ledger_entry_.amount.detail);
                entry.amount_text = ledger_entry_.amount.foreign_text;
                entry.bill_allocations = ledger_entry_.bills;
                (name == "ALLLEDGERENTRIES.LIST" ? voucher_.all_entries
                                                 : voucher_.ledger_view_entries)
                    .push_back(std::move(entry));
            }
        } else if (name == "BILLALLOCATIONS.LIST") {
            // The type may be missing, but not the name or the amount. As with ledger entries, the
            // size and the side are stored separately: -500 gives 500 with is_credit false.
            if (bill_.name && bill_.amount.value) {
                TallyBillAllocation bill{*bill_.name, bill_.bill_type,
                                         std::fabs(*bill_.amount.value),
                                         with_magnitude(bill_.amount.detail)};
                bill.is_credit = *bill_.amount.value > 0;
                bill.amount_text = bill_.amount.foreign_text;
                ledger_entry_.bills.push_back(std::move(bill));
            }
        } else if (is_inventory_list(name)) {
            // Only the item's name is required; a line without a readable amount is kept with 0.
            // The sign of the amount is kept, unlike that of a ledger entry.
            if (inventory_entry_.stock_item_name) {
                TallyInventoryEntry entry = inventory_entry_.record;
                entry.stock_item_name = *inventory_entry_.stock_item_name;
                entry.amount = inventory_entry_.amount.value.value_or(0.0);
                entry.amount_detail = inventory_entry_.amount.detail;
                voucher_.record.inventory_entries.push_back(std::move(entry));
            }
        } else if (name == "BATCHALLOCATIONS.LIST") {
            // Both names and the amount are required, while the quantities may stay absent. The
            // amount keeps its sign.
            if (batch_.godown_name && batch_.batch_name && batch_.amount.value) {
                inventory_entry_.record.batch_allocations.push_back(TallyBatchAllocation{
                    *batch_.godown_name, *batch_.batch_name, *batch_.amount.value,
                    batch_.amount.detail, batch_.actual_qty, batch_.billed_qty});
            }
        } else if (name == "ACCOUNTINGALLOCATIONS.LIST") {
            // The signed amount is stored as read, because postings_once derives the side from its
            // sign when it turns the allocation into a ledger entry.
            if (accounting_.ledger_name && accounting_.amount.value) {
                inventory_entry_.record.accounting_allocations.push_back(TallyAccountingAllocation{
                    *accounting_.ledger_name, *accounting_.amount.value, accounting_.amount.detail,
                    accounting_.is_deemed_positive == "Yes"});
            }
        } else if (name == "RATEDETAILS.LIST") {
            // A duty head without a rate is dropped, so a missing rate is never mistaken for a
            // rate of zero.
            if (rate_detail_.duty_head && rate_detail_.rate) {
                inventory_entry_.record.rate_details.push_back(TallyRateDetail{
                    *rate_detail_.duty_head, rate_detail_.valuation_type, *rate_detail_.rate});
            }
        }
    }

    void finish_voucher() {
        // This has to be a copy: postings_once, called next, still walks the inventory entries of
        // the working record, and a move would leave it none.
        TallyVoucher voucher = voucher_.record;
        voucher.ledger_entries = postings_once();
        voucher.guid = voucher_.guid.value_or(std::string{});
        voucher.date = voucher_.date.value_or(std::string{});
        voucher.voucher_type_name = voucher_.voucher_type_name.value_or(std::string{});
        voucher.amount = voucher_.amount.value;
        voucher.amount_detail = voucher_.amount.detail;
        voucher.is_invoice = voucher_.is_invoice == "Yes";
        voucher.is_cancelled = voucher_.is_cancelled == "Yes";
        voucher.is_optional = voucher_.is_optional == "Yes" || voucher_.status_is_optional == "Yes";
        vouchers_.push_back(std::move(voucher));
    }

    // The voucher's postings, each once: ALLLEDGERENTRIES.LIST when the voucher has it, else
    // LEDGERENTRIES.LIST and after it the accounting allocations of the stock lines, each
    // allocation an entry on its own side.
    std::vector<TallyLedgerEntry> postings_once() {
        // Taking both views would double the postings. Say LEDGERENTRIES.LIST holds a party of
        // 1180 and a tax of 180, and a stock line allocates 1000 to sales: ALLLEDGERENTRIES.LIST
        // then holds all three again, and the two together would give six entries for three.
        if (voucher_.has_all_entries) {
            return std::move(voucher_.all_entries);
        }
        std::vector<TallyLedgerEntry> postings = std::move(voucher_.ledger_view_entries);
        for (const TallyInventoryEntry& inventory : voucher_.record.inventory_entries) {
            for (const TallyAccountingAllocation& allocation : inventory.accounting_allocations) {
                // The side comes from the sign and not from the allocation's own flag: -1000
                // becomes a debit of 1000. Party flag, bills and amount text keep their defaults,
                // as an allocation does not carry them.
                TallyLedgerEntry entry;
                entry.ledger_name = allocation.ledger_name;
                entry.amount = std::fabs(allocation.amount);
                entry.is_deemed_positive = allocation.amount < 0;
                entry.is_credit = allocation.amount > 0;
                entry.amount_detail = with_magnitude(allocation.amount_detail);
                postings.push_back(std::move(entry));
            }
        }
        return postings;
    }

    // The list that an AMOUNT text belongs to, by the lists open around it.
    PendingAmount* amount_target() {
        const bool in_inventory = open_.inventory > 0;
        const bool in_batch = open_.batches > 0;
        const bool in_accounting = open_.accounting > 0;
        const bool in_ledger_entry = open_.ledger_entries > 0;
        // Outside all four kinds of list the amount is the voucher's own.
        if (!in_inventory && !in_batch && !in_accounting && !in_ledger_entry) {
            return &voucher_.amount;
        }
        if (in_inventory && !in_batch && !in_accounting) {
            return &inventory_entry_.amount;
        }
        // Batches and accounting allocations are tested before ledger entries, so the amount goes
        // to the inner list even when a ledger entry is open around it.
        if (in_batch) {
            return &batch_.amount;
        }
        if (in_accounting) {
            return &accounting_.amount;
        }
        // Only a ledger entry can still be open at this point, since the other three kinds have
        // returned above. A bill inside it takes its own amount.
        if (open_.bills > 0) {
            return &bill_.amount;
        }
        // Only the entry's own AMOUNT counts: one inside a cost-centre or bank allocation of
        // the entry is a share of it, and must not replace the entry's whole amount.
        const auto open = reader_.open_elements();
        // The last open element is AMOUNT itself, so the one before it is its parent, which must
        // be the entry's list.
        if (open.size() >= 2 && is_ledger_entry_list(open[open.size() - 2])) {
            return &ledger_entry_.amount;
        }
        return nullptr;
    }

    // Places one text by its enclosing tag and the open lists. Tags not named below are ignored,
    // and the text is decoded only once a field wants it.
    void text(std::string_view raw) {
        const std::string_view tag = reader_.open_elements().back();
        auto value = [&] { return decode_xml_text(raw); };
        // Text conversions; a text whose references cannot be replaced is skipped.
        // A text that starts with TallyPrime's "not set" mark is no value.
        auto set_text = [&](std::optional<std::string>& field) {
            if (auto decoded = value(); decoded && !is_not_set_mark(*decoded)) {
                field = std::move(decoded);
            }
        };
        // The "not set" mark needs no test here, because flags are compared with "Yes" and
        // anything else counts as no.
        auto set_flag = [&](std::string& field) {
            if (auto decoded = value()) {
                field = std::move(*decoded);
            }
        };
        // Only GSTRATE asks for trimming; DISCOUNT is passed to the parser exactly as decoded.
        auto set_decimal = [&](std::optional<double>& field, bool trim) {
            if (auto decoded = value()) {
                field =
                    parse_decimal_text(trim ? util::trim_unicode_whitespace(*decoded) : *decoded);
            }
        };
        // Unlike set_text, this stores the outcome even when it is nothing: a text without a
        // leading number clears an earlier value.
        auto set_leading_number = [&](std::optional<double>& field) {
            if (auto decoded = value()) {
                field = leading_number(*decoded);
            }
        };
        auto set_integer = [&](std::optional<std::int32_t>& field) {
            if (auto decoded = value()) {
                field = parse_small_int(*decoded);
            }
        };
        const bool in_inventory = open_.inventory > 0;
        const bool in_ledger_entry = open_.ledger_entries > 0;
        const bool in_bill = open_.bills > 0;
        const bool in_batch = open_.batches > 0;
        const bool in_accounting = open_.accounting > 0;
        const bool in_rate_details = open_.rate_details > 0;
        TallyVoucher& voucher = voucher_.record;
        TallyInventoryEntry& inventory = inventory_entry_.record;

        if (tag == "AMOUNT") {
            // No target means that the amount is a share inside some other list of a ledger entry,
            // and it is passed over.
            if (PendingAmount* target = amount_target()) {
                if (auto decoded = value()) {
                    target->take(*decoded);
                }
            }
        } else if (tag == "GUID") {
            // A GUID within a stock line must not replace the voucher's.
            if (!in_inventory) {
                set_text(voucher_.guid);
            }
        } else if (tag == "DATE") {
            // Entries can hold a DATE of their own. Taking it would change the voucher's date,
            // which the period filter later relies on.
            if (!in_inventory && !in_ledger_entry) {
                set_text(voucher_.date);
            }
        } else if (tag == "NARRATION") {
            if (!in_inventory && !in_ledger_entry) {
                set_text(voucher.narration);
            }
        } else if (tag == "EFFECTIVEDATE") {
            set_text(voucher.effective_date);
        } else if (tag == "VOUCHERTYPENAME") {
            set_text(voucher_.voucher_type_name);
        } else if (tag == "VOUCHERNUMBER") {
            set_text(voucher.voucher_number);
        } else if (tag == "REFERENCE") {
            set_text(voucher.reference);
        } else if (tag == "REFERENCEDATE") {
            set_text(voucher.reference_date);
        } else if (tag == "PARTYLEDGERNAME") {
            set_text(voucher.party_ledger_name);
        } else if (tag == "PARTYGSTIN") {
            set_text(voucher.party_gstin);
        } else if (tag == "PLACEOFSUPPLY") {
            set_text(voucher.place_of_supply);
        } else if (tag == "CMPGSTIN") {
            set_text(voucher.cmp_gstin);
        } else if (tag == "CMPGSTREGISTRATIONTYPE") {
            set_text(voucher.cmp_gst_registration_type);
        } else if (tag == "VCHENTRYMODE") {
            set_text(voucher.vch_entry_mode);
        } else if (tag == "ALTERID") {
            set_integer(voucher.alter_id);
        } else if (tag == "MASTERID") {
            set_integer(voucher.master_id);
        } else if (tag == "ISINVOICE") {
            set_flag(voucher_.is_invoice);
        } else if (tag == "ISCANCELLED") {
            set_flag(voucher_.is_cancelled);
        } else if (tag == "ISOPTIONAL") {
            set_flag(voucher_.is_optional);
        } else if (tag == "VCHSTATUSISOPTIONAL") {
            set_flag(voucher_.status_is_optional);
        } else if (tag == "LEDGERNAME") {
            // An accounting allocation comes first, being the innermost list that names a ledger.
            // A name inside a bill is kept away from the entry that holds the bill.
            if (in_accounting) {
                set_text(accounting_.ledger_name);
            } else if (in_ledger_entry && !in_bill) {
                set_text(ledger_entry_.ledger_name);
            }
        } else if (tag == "ISPARTYLEDGER") {
            if (in_ledger_entry) {
                set_flag(ledger_entry_.is_party_ledger);
            }
        } else if (tag == "NAME" || tag == "BILLNAME") {
            // Two tags can name the bill, and the first usable text wins. A "not set" mark leaves
            // the name empty, so the other tag can still supply it.
            if (in_bill && !bill_.name) {
                set_text(bill_.name);
            }
        } else if (tag == "BILLTYPE") {
            if (in_bill) {
                set_text(bill_.bill_type);
            }
        } else if (tag == "STOCKITEMNAME") {
            if (in_inventory) {
                set_text(inventory_entry_.stock_item_name);
            }
        } else if (tag == "RATE") {
            // A RATE inside RATEDETAILS.LIST is not the price of the stock line. For "100.00/Nos"
            // the stored rate is 100.
            if (in_inventory && !in_rate_details) {
                set_leading_number(inventory.rate);
            }
        } else if (tag == "DISCOUNT") {
            if (in_inventory) {
                set_decimal(inventory.discount, false);
            }
        } else if (tag == "ACTUALQTY" || tag == "BILLEDQTY") {
            const bool actual = tag == "ACTUALQTY";
            // Batches repeat these tags. For a line of "10 Nos" split into batches of 6 and 4, the
            // line keeps 10 and each batch gets its own figure.
            if (in_inventory && !in_batch) {
                set_leading_number(actual ? inventory.actual_qty : inventory.billed_qty);
            } else if (in_batch) {
                set_leading_number(actual ? batch_.actual_qty : batch_.billed_qty);
            }
        } else if (tag == "GSTHSNNAME") {
            // These four need no test for an open stock line: outside one, they land in a working
            // record that the next inventory start tag replaces.
            set_text(inventory.gst_hsn_name);
        } else if (tag == "GSTHSNDESCRIPTION") {
            set_text(inventory.gst_hsn_description);
        } else if (tag == "GSTOVRDNTAXABILITY") {
            set_text(inventory.gst_ovrdn_taxability);
        } else if (tag == "GSTOVRDNTYPEOFSUPPLY") {
            set_text(inventory.gst_ovrdn_type_of_supply);
        } else if (tag == "GODOWNNAME") {
            if (in_batch) {
                set_text(batch_.godown_name);
            }
        } else if (tag == "BATCHNAME") {
            if (in_batch) {
                set_text(batch_.batch_name);
            }
        } else if (tag == "ISDEEMEDPOSITIVE") {
            // Read for accounting allocations only; a ledger entry gets its flag from the sign of
            // its amount.
            if (in_accounting) {
                set_flag(accounting_.is_deemed_positive);
            }
        } else if (tag == "GSTRATEDUTYHEAD") {
            if (in_rate_details) {
                set_text(rate_detail_.duty_head);
            }
        } else if (tag == "GSTRATEVALUATIONTYPE") {
            // Stored without a test because each RATEDETAILS.LIST start tag begins with a fresh
            // record, which discards a stray value.
            set_text(rate_detail_.valuation_type);
        } else if (tag == "GSTRATE") {
            if (in_rate_details) {
                set_decimal(rate_detail_.rate, true);
            }
        }
    }

    XmlPullReader reader_;
    std::FILE* fault_line_to_;
    OpenLists open_;
    std::vector<TallyVoucher> vouchers_;
    bool in_voucher_ = false;
    // One working record of each kind is enough as long as no list holds another of its own kind;
    // a start tag overwrites the record in use.
    WorkingVoucher voucher_;
    WorkingLedgerEntry ledger_entry_;
    WorkingBill bill_;
    WorkingInventoryEntry inventory_entry_;
    WorkingBatch batch_;
    WorkingAccounting accounting_;
    WorkingRateDetail rate_detail_;
};

}  // namespace

std::vector<TallyVoucher> parse_vouchers(std::string_view answer) {
    return parse_vouchers(answer, stderr);
}

// The reader is a temporary that lives for this call alone, so no state passes from one answer to
// the next.
std::vector<TallyVoucher> parse_vouchers(std::string_view answer, std::FILE* fault_line_to) {
    return VoucherReader(answer, fault_line_to).read();
}

}  // namespace zorvane::tally_client
