/*
 * Turns report commands into JSON replies: arguments are read, the report is loaded, and the first
 * failure on the way becomes the reply. The five statement commands share answer_report and differ
 * only in the loader and the shortening step they pass to it. The GSTR-1 command checks its own
 * dates and goes through answer_tally_command instead, because it takes separate arguments and
 * needs a connection for the chosen company.
 */
#include "src/masters/report_commands.h"

#include <optional>
#include <string>

#include "src/masters/financial_reports.h"
#include "src/masters/gstr1_summary.h"
#include "src/masters/tally_command.h"
#include "src/util/yyyymmdd.h"

namespace zorvane::masters {
namespace {

// Reads "params" and answers what `load` (and then `shorten`) makes of it.
template <typename Load, typename Shorten>
command_kit::CommandReply answer_report(tally::TallyState& tally,
                                        const command_kit::CommandCall& call, Load load,
                                        Shorten shorten) {
    // The tuple has one element, the whole period object, which std::get<0> takes out below.
    auto arguments = command_kit::read_arguments<ReportPeriodParams>(call, "params");
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    auto report = load(tally, std::get<0>(*arguments), tally::process_gateway_runtime());
    if (!report) {
        return std::unexpected(std::move(report.error()));
    }
    // Shortening happens only after a successful load, so `shorten` never has to deal with a
    // failure; it receives the report by move and may reuse its contents.
    return records::encode_reply(shorten(std::move(*report)));
}

// The `shorten` step for commands that answer the full report.
constexpr auto unchanged = [](auto report) { return report; };

}  // namespace

command_kit::CommandReply tally_get_balance_sheet_command(tally::TallyState& tally,
                                                          const command_kit::CommandCall& call) {
    return answer_report(tally, call, load_balance_sheet, unchanged);
}

command_kit::CommandReply tally_get_trial_balance_command(tally::TallyState& tally,
                                                          const command_kit::CommandCall& call) {
    return answer_report(tally, call, load_trial_balance, unchanged);
}

command_kit::CommandReply tally_get_trial_balance_summary_command(
    tally::TallyState& tally, const command_kit::CommandCall& call) {
    // Same load as the full trial balance; only the reply is reduced.
    return answer_report(tally, call, load_trial_balance, summarize_trial_balance);
}

command_kit::CommandReply tally_get_profit_and_loss_command(tally::TallyState& tally,
                                                            const command_kit::CommandCall& call) {
    return answer_report(tally, call, load_profit_and_loss, unchanged);
}

command_kit::CommandReply tally_get_profit_and_loss_summary_command(
    tally::TallyState& tally, const command_kit::CommandCall& call) {
    return answer_report(tally, call, load_profit_and_loss, summarize_profit_and_loss);
}

command_kit::CommandReply tally_get_gstr1_summary_command(tally::TallyState& tally,
                                                          const command_kit::CommandCall& call) {
    auto arguments = command_kit::read_arguments<std::string, std::string, std::optional<std::string>>(
        call, "from", "to", "company");
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    const auto& [from_text, to_text, company] = *arguments;
    // "from" is checked first, so when both dates are bad the message is about "from".
    const auto from = util::check_yyyymmdd(from_text, "from");
    if (!from) {
        return std::unexpected(from.error());
    }
    const auto to = util::check_yyyymmdd(to_text, "to");
    if (!to) {
        return std::unexpected(to.error());
    }
    // Capturing by reference is sound here because answer_tally_command runs the body before it
    // returns, while the arguments and checked dates still exist.
    return answer_tally_command(tally, company, [&](tally::TallyConnection connection) {
        auto summary = tally_get_gstr1_summary_blocking(
            Gstr1Job{std::move(connection), std::string(*from), std::string(*to), &tally});
        if (summary) {
            const records::Gstr1Sections& sections = summary->sections;
            // One non-empty section is enough: b2cs at 3 and the other four at 0 add up to 3, so
            // has_data is true. A failed summary skips this and goes back as its message.
            summary->has_data = sections.b2b + sections.b2cl + sections.b2cs + sections.cdnr +
                                    sections.hsn >
                                0;
        }
        return summary;
    });
}

}  // namespace zorvane::masters
