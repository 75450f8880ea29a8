// The number the numbering series of a purchase voucher type would give the next voucher
// dated on a day, without posting anything: the type resolved, its series read, the window
// in force on the date picked, the numbers already used in it read, and the next one formed.
// It reads only; it never writes to TallyPrime and touches no cache. The answer is a
// forecast, not a reservation.
//
// Blocks for up to three gateway calls, one at a time; runs on the command's own thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "records/next_voucher_number_records.h"
#include "src/tally/request_runner.h"
#include "src/tally/tally_state.h"

namespace zorvane::payables {

using records::NextVoucherNumber;

// None when the type's series cannot be taken, its method is not "Automatic (Manual
// Override)" or nothing of it is in force on the date. Fails with the message of the step
// that failed: the type's resolution, an unreadable period, or a request.
[[nodiscard]] std::expected<std::optional<NextVoucherNumber>, std::string>
tally_next_voucher_number_blocking(const tally::TallyConnection& connection,
                                   std::string_view company, std::string_view date,
                                   const std::optional<std::string>& voucher_type,
                                   tally::GatewayRuntime& runtime = tally::process_gateway_runtime(),
                                   tally::TallyState* masters_cache = nullptr);

}  // namespace zorvane::payables
