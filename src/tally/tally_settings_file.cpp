/*
 * Carries settings text into the connection field by field: a value that is missing or of the
 * wrong type leaves its field alone and does not stop the others. Reading the file adds the
 * failure handling around that, with error texts that begin with the file's name.
 */
#include "src/tally/tally_settings_file.h"

#include <nlohmann/json.hpp>

#include "records/arguments.h"
#include "src/tally/tally_host.h"
#include "src/util/read_file.h"
#include "src/util/text.h"

namespace zorvane::tally {
namespace {

// A port is a JSON integer from 1 to 65535; fractions, exponent forms and strings are not.
std::optional<std::uint16_t> port_from(const nlohmann::json& value) {
    if (value.is_number_unsigned() || value.is_number_integer()) {
        // Reading into 64 signed bits before the range test keeps 65537 from wrapping to port 1;
        // an unsigned number past the signed range turns negative and is refused as well.
        const auto port = value.get<std::int64_t>();
        if (port >= 1 && port <= 65535) {
            return static_cast<std::uint16_t>(port);
        }
    }
    return std::nullopt;
}

}  // namespace

bool apply_tally_settings(TallyState& state, std::string_view settings_json) {
    // Nesting past the limit every JSON input has counts as a file that cannot be read.
    const auto parsed = records::parse_json_text_within_depth(settings_json);
    if (!parsed || !parsed->is_object()) {
        return false;
    }
    const auto& document = *parsed;
    const auto found = document.find("settings");
    // An object without a "settings" object still counts as read, so no error is reported for it.
    if (found == document.end() || !found->is_object()) {
        return true;
    }
    const auto& settings = *found;
    state.update_connection([&](TallyConnection& connection) {
        if (const auto host = settings.find("tallyHost");
            host != settings.end() && host->is_string()) {
            const auto trimmed = util::trim_unicode_whitespace(host->get_ref<const std::string&>());
            // A blank host is passed over, while a blank company further down clears the
            // selection.
            if (!trimmed.empty() && check_tally_host(trimmed)) {
                connection.host = std::string(trimmed);
            }
        }
        if (const auto port = settings.find("tallyPort"); port != settings.end()) {
            if (const auto valid = port_from(*port)) {
                connection.port = *valid;
            }
        }
        if (const auto company = settings.find("tallyCompany");
            company != settings.end() && company->is_string()) {
            connection.company = trimmed_company(company->get<std::string>());
        }
    });
    return true;
}

std::expected<void, std::string> read_tally_settings_file(
    TallyState& state, const std::filesystem::path& settings_file) {
    const auto name = settings_file.filename().string();
    auto text = util::read_whole_file(settings_file);
    if (!text) {
        // Existence is asked after the read has failed, through the overload that does not throw.
        // If that question fails too, the read error is reported instead of treating the file as
        // missing.
        std::error_code error;
        if (!std::filesystem::exists(settings_file, error) && !error) {
            return {};
        }
        return std::unexpected(name + " could not be read: " + text.error());
    }
    if (!apply_tally_settings(state, *text)) {
        return std::unexpected(name + " does not hold a JSON object");
    }
    return {};
}

}  // namespace zorvane::tally
