/*
 * Turns two command calls into payables calls. Both read their arguments, pass company and date
 * through one shared check and from then on use only the checked values. The voucher number
 * command makes its own connection and encodes the reply itself, while the job numbers command
 * hands its work to `answer_tally_command` as a callback that receives the connection. A failed
 * step returns its text as the error, and no later step runs.
 */
#include "src/payables/next_voucher_number_commands.h"

#include <optional>
#include <string>

#include "records/next_voucher_number_records.h"
#include "src/masters/company_gate.h"
#include "src/masters/day_book.h"
#include "src/masters/job_fields.h"
#include "src/masters/tally_command.h"
#include "src/payables/job_numbers.h"
#include "src/payables/next_voucher_number.h"
#include "src/util/yyyymmdd.h"

namespace zorvane::payables {
namespace {

struct CompanyAndDate {
    std::string company;
    std::string date;
};

// The company trimmed and the date checked, each refused with its message in that order,
// before anything is sent.
std::expected<CompanyAndDate, std::string> check_company_and_date(std::string_view company,
                                                                  std::string_view date) {
    auto trimmed = masters::require_tally_company(company);
    if (!trimmed) {
        return std::unexpected(std::move(trimmed.error()));
    }
    const auto checked = util::check_yyyymmdd(date, "date");
    if (!checked) {
        return std::unexpected(checked.error());
    }
    // The date is copied into a string of its own, so the result does not depend on the lifetime
    // of the argument text.
    return CompanyAndDate{std::move(*trimmed), std::string(*checked)};
}

}  // namespace

command_kit::CommandReply tally_next_voucher_number_command(tally::TallyState& tally,
                                                            const command_kit::CommandCall& call) {
    auto arguments = command_kit::read_arguments<std::string, std::optional<std::string>, std::string>(
        call, "company", "voucherType", "date");
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    const auto& [given_company, voucher_type, given_date] = *arguments;
    const auto checked = check_company_and_date(given_company, given_date);
    if (!checked) {
        return std::unexpected(checked.error());
    }
    const auto& [company, date] = *checked;
    // The state goes in twice: once to make the connection for the trimmed company, once as the
    // masters cache, which would be null by default.
    auto next = tally_next_voucher_number_blocking(
        tally::tally_connection_for_company(tally, company), company, date, voucher_type,
        tally::process_gateway_runtime(), &tally);
    if (!next) {
        return std::unexpected(std::move(next.error()));
    }
    // An empty optional gets here too: having no number to forecast is a successful reply, not an
    // error.
    return records::encode_next_voucher_number_response(*next);
}

command_kit::CommandReply tally_job_numbers_command(tally::TallyState& tally,
                                                    const command_kit::CommandCall& call) {
    auto arguments = command_kit::read_arguments<std::string, std::string>(call, "company", "date");
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    const auto& [given_company, given_date] = *arguments;
    const auto checked = check_company_and_date(given_company, given_date);
    if (!checked) {
        return std::unexpected(checked.error());
    }
    const auto& [company, date] = *checked;
    // Eight digits that name no day (the 30th of February, month 13) are out of range.
    const auto day = masters::read_calendar_day(date);
    if (!day) {
        return std::unexpected(std::string("input is out of range"));
    }
    const std::string category = masters::build_job_udf_specs().job_cost_category;
    // The suffix follows the day the payable is dated, not today.
    const std::string suffix = financial_year_suffix(*day);
    // The callback captures company, category and suffix by reference, so it must run before this
    // function returns.
    return masters::answer_tally_command(tally, company, [&](tally::TallyConnection connection) {
        return tally_job_numbers_blocking(connection, company, category, suffix);
    });
}

}  // namespace zorvane::payables
