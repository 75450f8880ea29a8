/*
 * Fetches a named report and turns the answer into rows. Each of the three getters pairs a report
 * name with its reader and hands both to read_report, which exports first and reads only an answer
 * that arrived. export_report leaves the choice of company to send_request_for_current_company and
 * supplies just the function that builds the request.
 */
#include "tally_client/client/report_operations.h"

#include <utility>

#include "tally_client/client/current_company.h"
#include "tally_client/client/export_envelopes.h"

namespace zorvane::tally_client {
namespace {

using ReportReader = std::vector<TallyReportRow> (*)(std::string_view);

// The name and the reader must belong together: nothing here checks that the answer is the report
// the reader expects.
std::expected<std::vector<TallyReportRow>, TallySdkError> read_report(
    const TallyClient& client, std::string_view report_name, ReportReader reader,
    std::optional<std::string_view> from_date, std::optional<std::string_view> to_date,
    bool explode) {
    auto answer = export_report(client, report_name, from_date, to_date, explode);
    if (!answer) {
        return std::unexpected(std::move(answer.error()));
    }
    // A reader returns plain rows and has no way to report an error, so each error a caller sees
    // comes from the export.
    return reader(*answer);
}

}  // namespace

std::expected<std::string, TallySdkError> export_report(const TallyClient& client,
                                                        std::string_view report_name,
                                                        std::optional<std::string_view> from_date,
                                                        std::optional<std::string_view> to_date,
                                                        bool explode) {
    // The company is known only inside the call, so the request is built there. The lambda holds
    // references to this function's parameters and must not outlive the call.
    return send_request_for_current_company(client, [&](std::optional<std::string_view> company) {
        return build_report_export_request(report_name, from_date, to_date, company, explode);
    });
}

std::expected<std::vector<TallyReportRow>, TallySdkError> get_balance_sheet(
    const TallyClient& client, std::optional<std::string_view> from_date,
    std::optional<std::string_view> to_date, bool explode) {
    return read_report(client, "Balance Sheet", read_balance_sheet, from_date, to_date, explode);
}

std::expected<std::vector<TallyReportRow>, TallySdkError> get_trial_balance(
    const TallyClient& client, std::optional<std::string_view> from_date,
    std::optional<std::string_view> to_date, bool explode) {
    return read_report(client, "Trial Balance", read_trial_balance, from_date, to_date, explode);
}

std::expected<std::vector<TallyReportRow>, TallySdkError> get_profit_and_loss(
    const TallyClient& client, std::optional<std::string_view> from_date,
    std::optional<std::string_view> to_date, bool explode) {
    return read_report(client, "Profit and Loss", read_profit_and_loss, from_date, to_date,
                       explode);
}

}  // namespace zorvane::tally_client
