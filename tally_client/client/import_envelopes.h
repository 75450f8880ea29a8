// The Import Data requests through which the client writes into TallyPrime: one GROUP,
// LEDGER or VOUCHER element inside one fixed envelope. The envelope names no company; the
// client operations put the current company in before sending. The texts
// "<TALLYREQUEST>Import Data</TALLYREQUEST>" and the REQUESTDESC pair are what that step
// looks for, so they appear exactly so. Pure functions; any thread.
#pragma once

#include <expected>
#include <string>

#include "tally_client/client/request_writer.h"
#include "tally_client/client/tally_sdk_error.h"

namespace zorvane::tally_client {

// REPORTNAME "All Masters". The map's NAME must be a JSON string (the empty string passes),
// else the Validation error "Group NAME is required" and nothing is built.
[[nodiscard]] std::expected<std::string, TallySdkError> build_group_import_request(
    const MasterMap& group);

// REPORTNAME "All Masters".
[[nodiscard]] std::expected<std::string, TallySdkError> build_ledger_import_request(
    const MasterMap& ledger);

// REPORTNAME "Vouchers". The VOUCHER element's type and view come from the map's
// VOUCHERTYPENAME and OBJVIEW when they are strings, else "Journal" and
// "Accounting Voucher View".
[[nodiscard]] std::expected<std::string, TallySdkError> build_voucher_import_request(
    const MasterMap& voucher);

}  // namespace zorvane::tally_client
