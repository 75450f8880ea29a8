/*
 * Runs the voucher requests against TallyPrime and turns the answers into records. All reading
 * shares one path: the period read filters the result of the plain read, and both GST summaries
 * start from the period read. Posting goes the other way, from record to map to request, and hands
 * back the counters with the raw answer. A failed main request ends the call with its error, while
 * a failed lookup of currencies or company details only leaves something out of the result.
 */
#include "tally_client/client/voucher_operations.h"

#include <algorithm>
#include <utility>

#include "tally_client/client/client_operations.h"
#include "tally_client/client/current_company.h"
#include "tally_client/client/export_envelopes.h"
#include "tally_client/client/import_envelopes.h"
#include "tally_client/client/voucher_currencies.h"
#include "tally_client/client/voucher_reader.h"
#include "tally_client/models/voucher_posting.h"

namespace zorvane::tally_client {

std::expected<std::vector<TallyVoucher>, TallySdkError> get_vouchers(
    const TallyClient& client, std::optional<std::string_view> from_date,
    std::optional<std::string_view> to_date) {
    // The company reaches the request builder through this callback and may be absent, so the
    // builder has to accept a request without one.
    auto answer =
        send_request_for_current_company(client, [&](std::optional<std::string_view> company) {
            return build_voucher_collection_request(from_date, to_date, company);
        });
    if (!answer) {
        return std::unexpected(std::move(answer.error()));
    }
    // Malformed XML is not an error at this point: parse_vouchers prints a line to stderr and
    // returns the vouchers completed before the fault.
    std::vector<TallyVoucher> vouchers = parse_vouchers(*answer);
    if (needs_currency_resolution(vouchers)) {
        // The amounts are right without the names; an unreachable currency list only
        // leaves the names out.
        if (auto currencies = get_currencies(client)) {
            resolve_voucher_currencies(vouchers, *currencies);
        }
    }
    return vouchers;
}

void keep_vouchers_in_period(std::vector<TallyVoucher>& vouchers, std::string_view from_date,
                             std::string_view to_date) {
    constexpr std::size_t date_length = 8;
    // "20240401" has 8 characters and can be compared; "01-Apr-2024" has 11, and byte order would
    // say nothing about its place in time.
    const bool bounds_usable = from_date.size() == date_length && to_date.size() == date_length;
    std::erase_if(vouchers, [&](const TallyVoucher& voucher) {
        const std::string_view date = voucher.date;
        // The length tests come first so that only texts of equal length are compared. With the
        // bounds 20240401 and 20240430, a voucher of 20240415 stays, one of 20240501 goes, and one
        // with an empty date goes too.
        return !bounds_usable || date.size() != date_length || date < from_date || date > to_date;
    });
}

std::expected<std::vector<TallyVoucher>, TallySdkError> get_vouchers_in_range(
    const TallyClient& client, std::string_view from_date, std::string_view to_date) {
    auto vouchers = get_vouchers(client, from_date, to_date);
    if (!vouchers) {
        return std::unexpected(std::move(vouchers.error()));
    }
    // The dates went out with the request already; filtering again here means that the result does
    // not depend on the answer keeping to them.
    keep_vouchers_in_period(*vouchers, from_date, to_date);
    return vouchers;
}

namespace {

// The company's state decides which unregistered invoices are inter-state. The vouchers name
// the company's GSTIN; only when none does are the company's details asked for, and when that
// fails the state stays unknown (the summary is still right for every invoice with IGST).
TallyGstSummary summarise_gst(const TallyClient& client, std::string_view from_date,
                              std::string_view to_date, const std::vector<TallyVoucher>& vouchers,
                              const CompanyMasters& masters) {
    std::optional<std::string> home_state = home_state_of(vouchers);
    if (!home_state) {
        const auto details = get_current_company_details(client);
        // Three things can be missing in turn: the answer itself, the details in it, and the state
        // in the details. Each test guards the dereference after it.
        if (details && *details && (*details)->state_name) {
            home_state = (*details)->state_name;
        }
    }
    return compute_gst_summary(from_date, to_date, vouchers, home_state, masters.base_types,
                               masters.tax_heads);
}

}  // namespace

std::expected<TallyGstSummary, TallySdkError> get_gst_summary(const TallyClient& client,
                                                              std::string_view from_date,
                                                              std::string_view to_date,
                                                              const CompanyMasters& masters) {
    auto vouchers = get_vouchers_in_range(client, from_date, to_date);
    if (!vouchers) {
        return std::unexpected(std::move(vouchers.error()));
    }
    return summarise_gst(client, from_date, to_date, *vouchers, masters);
}

std::expected<TallyGstSummary, TallySdkError> get_gst_summary(const TallyClient& client,
                                                              std::string_view from_date,
                                                              std::string_view to_date) {
    auto vouchers = get_vouchers_in_range(client, from_date, to_date);
    if (!vouchers) {
        return std::unexpected(std::move(vouchers.error()));
    }
    // Asked for only once the vouchers are in, so a failed voucher read costs no second request.
    // The masters are needed even when the period holds no vouchers, because their failure is
    // returned before any summary is made.
    auto masters = get_company_masters(client);
    if (!masters) {
        return std::unexpected(std::move(masters.error()));
    }
    return summarise_gst(client, from_date, to_date, *vouchers, *masters);
}

std::expected<PostedVoucher, TallySdkError> post_voucher(const TallyClient& client,
                                                         const TallyVoucher& voucher) {
    if (auto valid = validate_voucher_for_posting(voucher); !valid) {
        return std::unexpected(std::move(valid.error()));
    }
    auto request = build_voucher_import_request(voucher_to_map(voucher));
    if (!request) {
        return std::unexpected(std::move(request.error()));
    }
    auto answer = send_with_current_company(client, std::move(*request));
    if (!answer) {
        return std::unexpected(std::move(answer.error()));
    }
    // The counters must be read before the next line moves the answer's text into the returned
    // record; after the move there would be nothing dependable left to read.
    ImportResult result = read_import_result(*answer);
    return PostedVoucher{std::move(result), std::move(*answer)};
}

}  // namespace zorvane::tally_client
