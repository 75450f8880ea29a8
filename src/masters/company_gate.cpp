/*
 * Decides which company a command works on, or answers why there is none.
 */
#include "src/masters/company_gate.h"

#include "src/util/text.h"

namespace zorvane::masters {

// Reachability comes first: even a named company is refused while the state is not running. A
// given name then wins over the selected one.
std::expected<std::string, std::string> resolve_reachable_company(
    const tally::TallyState& state, const std::optional<std::string>& company) {
    if (!state.running()) {
        return std::unexpected(std::string(tally_not_reachable_message));
    }
    if (auto given = tally::trimmed_company(company)) {
        return std::move(*given);
    }
    auto selected = state.connection().company;
    // A blank selection counts as none; any other is returned as stored, untrimmed.
    if (selected && !util::trim_unicode_whitespace(*selected).empty()) {
        return std::move(*selected);
    }
    return std::unexpected(std::string(no_company_selected_message));
}

// Never falls back to the selected company.
std::expected<std::string, std::string> require_tally_company(std::string_view company) {
    const std::string_view trimmed = util::trim_unicode_whitespace(company);
    if (trimmed.empty()) {
        return std::unexpected(std::string(company_required_message));
    }
    return std::string(trimmed);
}

}  // namespace zorvane::masters
