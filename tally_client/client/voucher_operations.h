// Reading vouchers from TallyPrime (the whole collection, or a period of it) and posting one.
// Plain functions on a shared client; they block the calling thread while they send.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tally_client/client/company_masters.h"
#include "tally_client/client/gst_summary.h"
#include "tally_client/client/import_result.h"
#include "tally_client/client/tally_client.h"
#include "tally_client/client/tally_sdk_error.h"
#include "tally_client/client/tally_voucher.h"

namespace zorvane::tally_client {

// The vouchers of the collection between the two dates (YYYYMMDD or DD-Mon-YYYY; an absent
// from date means 01-Jan-1900, an absent to date 31-Dec-9999), in answer order. When any of
// them carries a foreign-currency amount, the company's currencies are fetched once to name
// those currencies; a failure of that second request leaves them unnamed and is not an error.
[[nodiscard]] std::expected<std::vector<TallyVoucher>, TallySdkError> get_vouchers(
    const TallyClient& client, std::optional<std::string_view> from_date,
    std::optional<std::string_view> to_date);

// Keeps, in order, the vouchers whose date is 8 bytes long and lies between the two dates,
// both included, compared byte by byte (YYYYMMDD sorts so). Only 8-byte bounds filter: with a
// bound of any other length no voucher is kept.
void keep_vouchers_in_period(std::vector<TallyVoucher>& vouchers, std::string_view from_date,
                             std::string_view to_date);

// get_vouchers with both dates, then keep_vouchers_in_period.
[[nodiscard]] std::expected<std::vector<TallyVoucher>, TallySdkError> get_vouchers_in_range(
    const TallyClient& client, std::string_view from_date, std::string_view to_date);

// get_vouchers with both dates, the same period filter, then the GST summary of the vouchers
// kept, in answer order, each classed by its type's base type and its tax told from its goods
// by the ledgers' masters (`masters`), with the company's state from the vouchers' company
// GSTIN, or else from the company's details (one more request; its failure leaves the state
// unknown). With a date that is not 8 bytes long (01-Apr-2024) the request is still sent but
// the summary is that of no vouchers.
[[nodiscard]] std::expected<TallyGstSummary, TallySdkError> get_gst_summary(
    const TallyClient& client, std::string_view from_date, std::string_view to_date,
    const CompanyMasters& masters);

// The same, the company's masters read after the vouchers (get_company_masters, whose
// failure is the summary's).
[[nodiscard]] std::expected<TallyGstSummary, TallySdkError> get_gst_summary(
    const TallyClient& client, std::string_view from_date, std::string_view to_date);

struct PostedVoucher {
    ImportResult result;
    // TallyPrime's answer as it came, for the caller's own checks and logs.
    std::string answer;
};

// Checks the voucher (an invalid one costs no request), sends its Import Data request with
// the current company and reads the counters. A LINEERROR in the answer is not an error
// here: it is in the result for the caller to judge.
[[nodiscard]] std::expected<PostedVoucher, TallySdkError> post_voucher(const TallyClient& client,
                                                                       const TallyVoucher& voucher);

}  // namespace zorvane::tally_client
