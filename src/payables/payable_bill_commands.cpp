/*
 * Connects four bill commands to the payables functions behind them. The three that only read
 * check their names and then give `answer_tally_command` a callback, which receives the connection
 * and returns the result. The undo makes its connection itself and gets back an outcome with two
 * parts, a result and a flag that the books may have changed; the flag has to be acted on before
 * the result is returned.
 */
#include "src/payables/payable_bill_commands.h"

#include <string>

#include "src/masters/company_gate.h"
#include "src/masters/tally_command.h"
#include "records/payable_records.h"
#include "records/reply_encoders.h"
#include "src/payables/payable_bills.h"
#include "src/payables/undo_payable.h"
#include "src/util/text.h"
#include "src/util/yyyymmdd.h"

namespace zorvane::payables {

command_kit::CommandReply tally_open_payables_command(masters::BooksParts parts,
                                                      const command_kit::CommandCall& call) {
    auto arguments = command_kit::read_arguments<std::string>(call, "company");
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    const auto company = masters::require_tally_company(std::get<0>(*arguments));
    if (!company) {
        return std::unexpected(company.error());
    }
    return masters::answer_tally_command(
        parts.tally, *company, [&](tally::TallyConnection connection) {
            return tally_open_payables_blocking(connection, *company);
        });
}

command_kit::CommandReply tally_supplier_on_account_command(masters::BooksParts parts,
                                                            const command_kit::CommandCall& call) {
    auto arguments = command_kit::read_arguments<std::string, std::string>(call, "company", "supplier");
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    // The functions called below expect both names trimmed and compare the supplier with the
    // ledger of each entry, so the trimming has to happen here. It also turns a name of blanks
    // into an empty one, which is refused before anything is sent.
    const std::string company(util::trim_unicode_whitespace(std::get<0>(*arguments)));
    const std::string supplier(util::trim_unicode_whitespace(std::get<1>(*arguments)));
    if (company.empty() || supplier.empty()) {
        return std::unexpected(std::string("company and supplier are required"));
    }
    return masters::answer_tally_command(
        parts.tally, company, [&](tally::TallyConnection connection) {
            return tally_supplier_on_account_blocking(connection, company, supplier);
        });
}

command_kit::CommandReply tally_bill_status_command(masters::BooksParts parts,
                                                    const command_kit::CommandCall& call) {
    auto arguments = command_kit::read_arguments<std::string, std::string, std::string, std::string>(
        call, "company", "supplierLedger", "billRef", "masterId");
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    const auto& [given_company, supplier_ledger, bill_ref, master_id] = *arguments;
    const auto company = masters::require_tally_company(given_company);
    if (!company) {
        return std::unexpected(company.error());
    }
    // Supplier, bill name and MasterID go on as given: the called function trims the supplier and
    // refuses a MasterID that is no number.
    return masters::answer_tally_command(
        parts.tally, *company, [&](tally::TallyConnection connection) {
            return tally_bill_status_blocking(connection, *company, supplier_ledger, bill_ref,
                                              master_id);
        });
}

command_kit::CommandReply tally_undo_payable_command(masters::BooksParts parts,
                                                     const command_kit::CommandCall& call) {
    auto arguments = command_kit::read_arguments<records::UndoPayableInput>(call, "input");
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    // Bound without const, as the checked date is written back into the input that the undo
    // receives.
    auto& [input] = *arguments;
    const auto company = masters::require_tally_company(input.company);
    if (!company) {
        return std::unexpected(company.error());
    }
    const auto date = util::check_yyyymmdd(input.date, "date");
    if (!date) {
        return std::unexpected(date.error());
    }
    // The copy is finished before the assignment changes `input.date`, so this holds even if the
    // checked text is a view into that same string.
    input.date = std::string(*date);
    // The undo's own company makes the connection: a voucher is never deleted in whichever
    // company was selected last.
    UndoOutcome outcome = tally_undo_payable_blocking(
        tally::tally_connection_for_company(parts.tally, *company), *company, input);
    // Read before the result, because an outcome can carry a failure and changed books together;
    // returning the error first would leave the cached books out of date.
    if (outcome.books_may_have_changed) {
        masters::forget_cached_books(parts);
    }
    if (!outcome.result) {
        return std::unexpected(std::move(outcome.result.error()));
    }
    return records::encode_string_response(*outcome.result);
}

}  // namespace zorvane::payables
