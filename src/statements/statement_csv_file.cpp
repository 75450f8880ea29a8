#include "src/statements/statement_csv_file.h"

#include <algorithm>
#include <optional>

#include "src/statements/csv_row_writer.h"
#include "src/util/file_stem.h"
#include "src/util/numbers.h"
#include "src/util/paths.h"
#include "src/util/system_error.h"
#include "src/util/text.h"

namespace zorvane::statements {
namespace {

// A clock that shows the same second for a thousand saves in a row is broken; stop there.
constexpr std::uint64_t max_name_attempts = 1000;

// Statements are the company's books: files of ours are for the owner only.
constexpr util::AtomicWriteOptions own_file{.mode = 0600};

// The program's own unknown-folder text, passed on as it is.
constexpr std::string_view unknown_path_message = "unknown path";

util::Row statement_header_row() {
    return util::Row(statement_csv_headers.begin(), statement_csv_headers.end());
}

std::filesystem::path extracts_folder(const std::filesystem::path& data_folder) {
    return data_folder / std::string(statement_extracts_folder_name);
}

std::expected<CsvWriteResult, std::string> write_to_dest_path(std::string_view dest_path,
                                                              const std::vector<util::Row>& rows,
                                                              const StatementCsvPlace& place) {
    if (util::path_holds_nul(dest_path)) {
        return std::unexpected(std::string(util::path_holds_nul_message));
    }
    const std::filesystem::path target{std::string(dest_path)};
    // The folder is resolved (links included) and the name added as it is: the rename at
    // the end replaces that directory entry, whatever it points to.
    const auto folder = target.parent_path().empty() ? std::filesystem::path(".")
                                                     : target.parent_path();
    const auto resolved = util::resolved_path(folder) / target.filename();
    bool in_extracts = false;
    if (place.data_folder) {
        const auto data = util::resolved_path(*place.data_folder);
        in_extracts = util::path_lies_within(resolved, extracts_folder(data));
        if (!in_extracts && util::path_lies_within(resolved, data)) {
            return std::unexpected(std::string(statement_path_in_data_folder_message) +
                                   std::string(dest_path));
        }
    }
    if (place.grants != nullptr && !in_extracts && !place.grants->is_granted(dest_path)) {
        return std::unexpected(std::string(platform::path_not_granted_message));
    }
    // From the page, written through the folder opened beneath the user's choice, so a name
    // swapped for a link meanwhile cannot move the write.
    std::optional<platform::ChosenWritePlace> chosen;
    if (place.grants != nullptr && !in_extracts) {
        auto opened = platform::chosen_write_place(place.grants, dest_path, true);
        if (!opened) {
            return std::unexpected(opened.error().message());
        }
        chosen = std::move(*opened);
    }
    auto written = write_rows_csv(chosen ? chosen->target_path() : target, statement_header_row(), rows,
                                  in_extracts ? own_file : util::user_file_options());
    if (!written) {
        return std::unexpected(std::move(written.error()));
    }
    return CsvWriteResult{std::string(dest_path), written->row_count, written->byte_size};
}

std::expected<CsvWriteResult, std::string> write_new_statement_file(
    const std::optional<std::string>& filename, const std::vector<util::Row>& rows,
    const StatementCsvPlace& place) {
    if (!place.data_folder) {
        return std::unexpected(std::string(unknown_path_message));
    }
    const auto folder = extracts_folder(*place.data_folder);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        return std::unexpected(util::describe_system_error(error));
    }
    std::string stem;
    util::sanitize_file_stem(filename ? std::string_view(*filename) : default_statement_stem, stem);
    const auto seconds = static_cast<std::uint64_t>(std::max<std::int64_t>(place.unix_seconds, 0));
    const auto name_for = [&](std::uint64_t attempt) {
        return stem + "-" + util::format_unsigned(seconds + attempt) + ".csv";
    };
    auto written = write_rows_csv_new_file(folder, name_for, max_name_attempts,
                                           statement_header_row(), rows, own_file);
    if (!written) {
        return std::unexpected(std::move(written.error()));
    }
    return CsvWriteResult{util::replace_invalid_utf8(written->path.string()),
                          written->outcome.row_count, written->outcome.byte_size};
}

}  // namespace

std::expected<CsvWriteResult, std::string> write_statement_csv(
    const std::optional<std::string>& filename, const std::vector<util::Row>& rows,
    const std::optional<std::string>& dest_path, const StatementCsvPlace& place) {
    const auto trimmed = dest_path ? util::trim_unicode_whitespace(*dest_path) : std::string_view{};
    if (!trimmed.empty()) {
        return write_to_dest_path(trimmed, rows, place);
    }
    return write_new_statement_file(filename, rows, place);
}

}  // namespace zorvane::statements
