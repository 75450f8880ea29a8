// Reading one posted voucher back from TallyPrime by its MasterID, so the recording of a
// purchase can check what TallyPrime kept, and the bill and undo commands can look at it.
//
// Blocks for one gateway call; runs on the command's own thread. Any thread.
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

}  // namespace zorvane::payables
