/*
 * Exports one voucher as XML text and picks single facts out of such text: its number, its GUID,
 * or whether it mentions a value. The fetch checks the MasterID and the date before it sends a
 * request, so bad input costs no gateway call. The readers need only the text they are given.
 */
#include "src/payables/voucher_readback.h"

#include <algorithm>

#include "src/masters/day_book.h"
#include "src/masters/voucher_search.h"
#include "src/posting/voucher_snapshot.h"
#include "src/tally/collection_envelopes.h"
#include "src/tally/tally_names.h"
#include "src/tally/xml_tag_readers.h"
#include "src/util/text.h"

namespace zorvane::payables {
namespace {

// Ledger entries and bill names are asked for under both entry lists, since a voucher may carry
// them in either one.
constexpr std::string_view readback_fetch =
    "Date, VoucherTypeName, VoucherNumber, GUID, MasterID, AlterID, Reference, PartyLedgerName, "
    "AllLedgerEntries.LedgerName, AllLedgerEntries.Amount, AllLedgerEntries.BillAllocations.Name, "
    "LedgerEntries.LedgerName, LedgerEntries.Amount, LedgerEntries.BillAllocations.Name";

}  // namespace

std::expected<std::optional<std::string>, std::string> fetch_voucher_by_master_id(
    const tally::TallyConnection& connection, std::string_view company, std::string_view master_id,
    const std::optional<std::string>& date, tally::GatewayRuntime& runtime) {
    const auto number = posting::parse_master_id(master_id);
    if (!number) {
        return std::unexpected(number.error());
    }
    // Stays empty without a date, which leaves the export to TallyPrime's own default range.
    std::string period;
    if (date) {
        const auto day = masters::read_calendar_day(*date);
        if (!day) {
            return std::unexpected("Invalid voucher date: " + *date);
        }
        // One day only: TallyPrime otherwise looks at the loaded period's default range.
        const std::string written = masters::format_tally_date(*day);
        period = tally::sv_period_xml(written, written);
    }
    return posting::fetch_voucher_element(connection, company, "PayableVoucher", readback_fetch,
                                          *number, period, runtime);
}

std::optional<std::string> parse_voucher_readback(std::string_view voucher) {
    // A list that is not there gives npos, the largest value, so the minimum is the first list
    // present. With neither present the whole text is searched. Cutting here keeps a VOUCHERNUMBER
    // inside an entry from being taken for the header's.
    const std::size_t entries =
        std::min(voucher.find("<ALLLEDGERENTRIES.LIST>"), voucher.find("<LEDGERENTRIES.LIST>"));
    auto number = tally::xml_child_text(voucher.substr(0, entries), "VOUCHERNUMBER");
    if (!number || number->find('<') != std::string::npos) {
        return std::nullopt;
    }
    return number;
}

bool xml_mentions_text(std::string_view voucher, std::string_view value) {
    // References are decoded before lower-casing, so escaped and plain spellings compare alike. An
    // empty value always counts as mentioned.
    return util::to_lower_full(tally::decode_xml_references(voucher))
               .find(util::to_lower_full(value)) != std::string::npos;
}

std::optional<std::string> voucher_guid(std::string_view voucher) {
    if (auto guid = tally::xml_first_tag_text(voucher, "GUID")) {
        return guid;
    }
    return tally::xml_attribute_value(voucher, "REMOTEID");
}

}  // namespace zorvane::payables
