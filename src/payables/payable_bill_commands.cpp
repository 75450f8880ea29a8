#include "src/payables/payable_bill_commands.h"

#include <string>

#include "src/masters/company_gate.h"
#include "src/masters/tally_command.h"
#include "src/payables/payable_bills.h"
#include "src/util/text.h"

namespace zorvane::payables {

lib::CommandReply tally_open_payables_command(lib::AppContext& context,
                                              const lib::CommandCall& call) {
    auto arguments = lib::read_arguments<std::string>(call, "company");
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    const auto company = masters::require_tally_company(std::get<0>(*arguments));
    if (!company) {
        return std::unexpected(company.error());
    }
    return masters::answer_tally_command(
        context.tally, *company, [&](tally::TallyConnection connection) {
            return tally_open_payables_blocking(connection, *company);
        });
}

lib::CommandReply tally_supplier_on_account_command(lib::AppContext& context,
                                                    const lib::CommandCall& call) {
    auto arguments = lib::read_arguments<std::string, std::string>(call, "company", "supplier");
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    const std::string company(util::trim_unicode_whitespace(std::get<0>(*arguments)));
    const std::string supplier(util::trim_unicode_whitespace(std::get<1>(*arguments)));
    if (company.empty() || supplier.empty()) {
        return std::unexpected(std::string("company and supplier are required"));
    }
    return masters::answer_tally_command(
        context.tally, company, [&](tally::TallyConnection connection) {
            return tally_supplier_on_account_blocking(connection, company, supplier);
        });
}

}  // namespace zorvane::payables
