// Which company a TallyPrime command works for. Nothing polls TallyPrime, so the commands
// that read larger parts of the books (the group list, group and period transactions, the
// unattached expenses, the ledger replacement) first pass `resolve_reachable_company`: it
// refuses while the last status check found TallyPrime unreachable (or none was made) and
// picks the company argument or the selected one. Commands that need a company named in
// their arguments check it with `require_tally_company`.
//
// Takes TallyState's locks one at a time, each only for a copy; any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "src/tally/tally_state.h"

namespace zorvane::masters {

inline constexpr std::string_view tally_not_reachable_message = "TallyPrime is not reachable";
inline constexpr std::string_view no_company_selected_message =
    "No company is selected for this chat";
inline constexpr std::string_view company_required_message = "company is required";

// Refuses with "TallyPrime is not reachable" while `running` is false; otherwise the company
// argument trimmed when it is not blank, else the selected company as stored when it is not
// blank, else "No company is selected for this chat".
[[nodiscard]] std::expected<std::string, std::string> resolve_reachable_company(
    const tally::TallyState& state, const std::optional<std::string>& company);

// The company argument trimmed of Unicode white space; "company is required" when nothing
// is left.
[[nodiscard]] std::expected<std::string, std::string> require_tally_company(
    std::string_view company);

}  // namespace zorvane::masters
