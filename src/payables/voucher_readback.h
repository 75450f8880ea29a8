// Reading one posted voucher back from TallyPrime by its MasterID, so the recording of a
// purchase can check what TallyPrime kept, and the bill and undo commands can look at it;
// and the two readers of such a voucher's text.
//
// The fetch blocks for one gateway call; runs on the command's own thread. The readers are
// pure. Any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "src/tally/request_runner.h"
#include "src/tally/tally_state.h"

namespace zorvane::payables {

// The text of the VOUCHER element (from "<VOUCHER " through "</VOUCHER>") of the voucher
// with that MasterID, from the "PayableVoucher" export; none when TallyPrime answers no
// voucher. With a date (YYYYMMDD) the export looks at that one day only (SVFROMDATE and
// SVTODATE both that day, as "05-Apr-2025"), so a voucher outside the loaded period's
// default range is still found. Fails before any request with "Invalid MasterID: {}" or
// "Invalid voucher date: {}" (the texts as given); the export runner's failure passes up
// unchanged.
[[nodiscard]] std::expected<std::optional<std::string>, std::string> fetch_voucher_by_master_id(
    const tally::TallyConnection& connection, std::string_view company, std::string_view master_id,
    const std::optional<std::string>& date,
    tally::GatewayRuntime& runtime = tally::process_gateway_runtime());

// The voucher number of the voucher's own header (the text before its first ledger entry of
// either view); none when absent or when it holds an element.
[[nodiscard]] std::optional<std::string> parse_voucher_readback(std::string_view voucher);

// Whether the voucher's text, its named and numeric references decoded, holds the value
// (both in full Unicode lower case): "O&apos;Brien Traders" mentions "O'Brien Traders".
[[nodiscard]] bool xml_mentions_text(std::string_view voucher, std::string_view value);

// The GUID element's text, else the REMOTEID attribute; none when neither is there.
[[nodiscard]] std::optional<std::string> voucher_guid(std::string_view voucher);

}  // namespace zorvane::payables
