// Putting a voucher back to a snapshot: read it as it stands, refuse when it is not the
// snapshot's voucher (another type or date), when it changed since the caller saw it (its
// AlterID), or when it holds amounts that could not be read back exactly; then alter it by its
// MasterID and read it back to check. Blocks for its gateway calls (two reads through the
// export runner, the Alter and perhaps a Delete through the import runner); any thread but
// the asynchronous scheduler's.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "src/posting/voucher_snapshot.h"

namespace zorvane::posting {

// The outcome and whether TallyPrime's books may have changed on the way (an import reached
// it), so that the caller empties its caches even when the restore failed.
struct RestoreOutcome {
    std::expected<VoucherSnapshot, std::string> result;
    bool books_may_have_changed = false;
};

// One BILLALLOCATIONS.LIST per bill (NAME, BILLTYPE, AMOUNT with two decimals), in order.
[[nodiscard]] std::string write_restore_xml_fragment(const std::vector<SnapshotBill>& bills);

// The VOUCHER element that alters the voucher with that MasterID to the snapshot.
[[nodiscard]] std::string restore_alter_xml(const VoucherSnapshot& snapshot, std::uint64_t master_id);

[[nodiscard]] RestoreOutcome restore_voucher_from_snapshot(
    const tally::TallyConnection& connection, std::string_view company,
    const VoucherSnapshot& snapshot, std::string_view expected_alter_id,
    tally::GatewayRuntime& runtime = tally::process_gateway_runtime());

}  // namespace zorvane::posting
