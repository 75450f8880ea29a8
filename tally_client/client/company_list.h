// Reading the answer to the SDKListOfCompanies collection: the companies' names in document
// order, and the first of them, which the client takes as the current company when none is
// set.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zorvane::tally_client {

// Hands every usable company name to `visit` in document order, until `visit` answers false:
// a COMPANY tag's NAME attribute (trimmed, references replaced), or the text of a NAME
// element opened directly inside a COMPANY element. Reading ends quietly at the end of the
// document or where the XML breaks. Never fails.
void visit_company_names(std::string_view answer,
                         const std::function<bool(std::string name)>& visit);

// The first usable company name; nothing when there is none, or when the XML breaks before
// one is found. Never fails.
[[nodiscard]] std::optional<std::string> read_company_list(std::string_view answer);

}  // namespace zorvane::tally_client
