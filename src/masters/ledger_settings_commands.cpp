/*
 * Turns four command calls into work on a ledger's group and GST settings in TallyPrime and hands
 * back the replies. Each command reads its typed arguments, makes its own checks on them, and only
 * then gives answer_tally_command the company and a body that receives the connection. The check
 * and the save both go through read_save_request, so they work on the same trimmed and validated
 * input, yet they report its failure differently: the check as a list of problems, the save as an
 * error. The one shared state touched directly is the group cache in TallyState, which the save
 * can empty.
 */
#include "src/masters/ledger_settings_commands.h"

#include <optional>
#include <string>
#include <vector>

#include "src/masters/company_gate.h"
#include "src/masters/gst_defaults.h"
#include "src/masters/ledger_save.h"
#include "src/masters/ledger_settings.h"
#include "src/masters/tally_command.h"
#include "src/util/text.h"

namespace zorvane::masters {
namespace {

// The save's input with company, name and parent trimmed (a blank parent is none) and the GST
// details checked.
struct SaveLedgerRequest {
    std::string company;
    std::string name;
    std::optional<std::string> parent;
    // None when the input carried no GST details. Details that fail the check never get this far,
    // because read_save_request returns the message instead of a request.
    std::optional<ValidatedGst> gst;
};

// The name and GST checks both commands make; the failure is the check's message, with
// `name_required` for a blank name.
std::expected<SaveLedgerRequest, std::string> read_save_request(const records::SaveLedgerInput& input,
                                                                std::string_view name_required) {
    // Stops at the first failure, name before GST: a blank name together with a bad GST field
    // reports the name alone. A blank company passes through, so a caller that needs one must
    // check it itself.
    SaveLedgerRequest request;
    request.company = util::trim_unicode_whitespace(input.company);
    request.name = util::trim_unicode_whitespace(input.name);
    if (request.name.empty()) {
        return std::unexpected(std::string(name_required));
    }
    if (input.parent) {
        const std::string_view parent = util::trim_unicode_whitespace(*input.parent);
        // A parent made of spaces alone trims to nothing and stays none, so later code meets a
        // single form of "no parent given".
        if (!parent.empty()) {
            request.parent = std::string(parent);
        }
    }
    if (input.gst) {
        auto gst = validate_ledger_gst(*input.gst);
        if (!gst) {
            return std::unexpected(std::move(gst.error()));
        }
        request.gst = std::move(*gst);
    }
    return request;
}

}  // namespace

command_kit::CommandReply tally_ledger_settings_command(tally::TallyState& tally,
                                                        const command_kit::CommandCall& call) {
    auto arguments = command_kit::read_arguments<std::string, std::string>(call, "company", "name");
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    // The body below captures both trimmed copies by reference, so they must outlive its run.
    const std::string company(util::trim_unicode_whitespace(std::get<0>(*arguments)));
    const std::string name(util::trim_unicode_whitespace(std::get<1>(*arguments)));
    if (name.empty()) {
        return std::unexpected(std::string("name is required"));
    }
    return answer_tally_command(tally, company, [&](tally::TallyConnection connection) {
        return tally_ledger_settings_blocking(connection, company, name);
    });
}

command_kit::CommandReply tally_gst_defaults_command(tally::TallyState& tally,
                                                     const command_kit::CommandCall& call) {
    auto arguments =
        command_kit::read_arguments<std::string, std::optional<std::string>>(call, "company", "group");
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    const std::string company(util::trim_unicode_whitespace(std::get<0>(*arguments)));
    // Handed on as it came: unlike the company it is not trimmed here, and none is an accepted
    // value.
    const std::optional<std::string>& group = std::get<1>(*arguments);
    return answer_tally_command(tally, company, [&](tally::TallyConnection connection) {
        return read_group_gst_defaults(connection, company, group);
    });
}

command_kit::CommandReply tally_check_ledger_save_command(tally::TallyState& tally,
                                                          const command_kit::CommandCall& call) {
    auto arguments = command_kit::read_arguments<records::SaveLedgerInput>(call, "input");
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    // What stands in the way before TallyPrime is read is answered as the one problem.
    auto request = read_save_request(std::get<0>(*arguments), "name is required.");
    if (!request) {
        // Encoded as a normal reply, not returned as unexpected: a blank name gives a list holding
        // just "name is required."
        return records::encode_reply(std::vector<std::string>{std::move(request.error())});
    }
    return answer_tally_command(tally, request->company, [&](tally::TallyConnection connection) {
        return tally_check_ledger_save_blocking(connection, request->company, request->name,
                                                request->parent, request->gst);
    });
}

command_kit::CommandReply tally_save_ledger_command(tally::TallyState& tally,
                                                    const command_kit::CommandCall& call) {
    auto arguments = command_kit::read_arguments<records::SaveLedgerInput>(call, "input");
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    // A save names its company; only the check falls back to the selected one.
    if (auto company = require_tally_company(std::get<0>(*arguments).company); !company) {
        return std::unexpected(std::move(company.error()));
    }
    // Comes after the company check, so a call refused for its company never gets its name or GST
    // details looked at.
    auto request = read_save_request(std::get<0>(*arguments), "name is required");
    if (!request) {
        return std::unexpected(std::move(request.error()));
    }
    return answer_tally_command(tally, request->company, [&](tally::TallyConnection connection) {
        // The cache is emptied through a callback because only save_ledger_in_tally knows how far
        // the import got; a call refused earlier leaves the cache as it was.
        return save_ledger_in_tally(connection, request->company, request->name, request->parent,
                                    request->gst, [&] { tally.invalidate_group_cache(); });
    });
}

}  // namespace zorvane::masters
