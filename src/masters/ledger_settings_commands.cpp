#include "src/masters/ledger_settings_commands.h"

#include <optional>
#include <string>

#include "src/masters/gst_defaults.h"
#include "src/masters/ledger_settings.h"
#include "src/masters/tally_command.h"
#include "src/util/text.h"

namespace zorvane::masters {

lib::CommandReply tally_ledger_settings_command(lib::AppContext& context,
                                                const lib::CommandCall& call) {
    auto arguments = lib::read_arguments<std::string, std::string>(call, "company", "name");
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    const std::string company(util::trim_unicode_whitespace(std::get<0>(*arguments)));
    const std::string name(util::trim_unicode_whitespace(std::get<1>(*arguments)));
    if (name.empty()) {
        return std::unexpected(std::string("name is required"));
    }
    return answer_tally_command(context.tally, company, [&](tally::TallyConnection connection) {
        return tally_ledger_settings_blocking(connection, company, name);
    });
}

lib::CommandReply tally_gst_defaults_command(lib::AppContext& context, const lib::CommandCall& call) {
    auto arguments =
        lib::read_arguments<std::string, std::optional<std::string>>(call, "company", "group");
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    const std::string company(util::trim_unicode_whitespace(std::get<0>(*arguments)));
    const std::optional<std::string>& group = std::get<1>(*arguments);
    return answer_tally_command(context.tally, company, [&](tally::TallyConnection connection) {
        return read_group_gst_defaults(connection, company, group);
    });
}

}  // namespace zorvane::masters
