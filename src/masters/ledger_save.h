// Creating a ledger in TallyPrime or changing one: its group, its GST details, or both. The
// save never trusts TallyPrime's import counters alone: it reads the ledger back and compares
// what TallyPrime kept with what was asked, so a save TallyPrime silently changed or ignored
// is a failure whose message names the values TallyPrime holds.
//
// Four TallyPrime calls one after the other on the command's thread (ledger and group lists,
// the import, the read-back), each through the gateway queue; the save keeps no state.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "records/masters_records.h"
#include "src/masters/ledger_save_plan.h"
#include "src/tally/request_runner.h"
#include "src/tally/tally_state.h"

namespace zorvane::masters {

using records::SaveLedgerResult;

// What goes inside the LEDGER element: `<PARENT>` when a parent is given, then the GST
// details (type of supply, the entry of `gst.applicable_from` with its rate rows for
// "&#4; Any", and the HSN details entry when a code or description is given). Texts from the
// request are escaped; numbers are the shortest decimal without exponent.
[[nodiscard]] std::string ledger_save_body(const std::optional<std::string>& parent,
                                           const std::optional<ValidatedGst>& gst);

// Nothing when the read-back agrees with the asked GST details (rate, cess rows, reverse
// charge, and the HSN code when one was asked for), else the message naming what TallyPrime
// holds.
[[nodiscard]] std::optional<std::string> compare_saved_gst(const records::LedgerSettings& saved,
                                                           const ValidatedGst& asked);

// Plans, imports, reads back and compares. `name`, `company` and `parent` come trimmed, the
// parent only when not blank. `masters_changed` runs as soon as TallyPrime has taken the
// import (a master created or altered), also when the read-back then disagrees, so the
// caller can drop what it cached about the company's groups.
[[nodiscard]] std::expected<SaveLedgerResult, std::string> save_ledger_in_tally(
    const tally::TallyConnection& connection, std::string_view company, std::string_view name,
    const std::optional<std::string>& parent, const std::optional<ValidatedGst>& gst,
    const std::function<void()>& masters_changed,
    tally::GatewayRuntime& runtime = tally::process_gateway_runtime());

}  // namespace zorvane::masters
