/*
 * Reads the page's arguments, gathers the data folder, the path grants and the current time into a
 * StatementCsvPlace, and lets write_statement_csv choose the target and write the file.
 */
#include "src/statements/statement_commands.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "records/reply_encoders.h"
#include "src/statements/statement_csv_file.h"

namespace zorvane::statements {

command_kit::CommandReply write_statement_csv_command(StatementParts parts,
                                                      const command_kit::CommandCall& call) {
    auto arguments =
        command_kit::read_arguments<std::optional<std::string>, std::vector<util::Row>,
                            std::optional<std::string>>(call, "filename", "rows", "destPath");
    if (!arguments) {
        return std::unexpected(std::move(arguments.error()));
    }
    const auto& [filename, rows, dest_path] = *arguments;
    // Whole seconds, the fraction cut off; they become the number in a new file's name.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch());
    // Without folders the data folder stays empty, which makes a save without destPath fail, while
    // a given destPath can still be written.
    const StatementCsvPlace place{parts.folders ? std::optional(parts.folders->data) : std::nullopt,
                                  parts.grants, seconds.count()};
    auto written = write_statement_csv(filename, rows, dest_path, place);
    if (!written) {
        return std::unexpected(std::move(written.error()));
    }
    return records::encode_reply(*written);
}

}  // namespace zorvane::statements
