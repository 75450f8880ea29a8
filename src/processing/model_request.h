// The address and bookkeeping of a model request: the proxy's address for the signed-in
// session's origin, the platform organization of a document's company, and the optional
// "metadata" object that names the document and its organization. Pure apart from
// `organization_for_company`, which reads the company map under its own lock.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "src/documents/documents_state.h"

namespace zorvane::processing {

// The origin without its trailing "/" characters, then "/api/sablewick/image/chat/
// completions" for the kind "image" (exactly), "/api/sablewick/chat/completions" for any
// other kind.
[[nodiscard]] std::string llm_completions_url(std::string_view base, std::string_view kind);

// The organization mapped to the company (trimmed, compared exactly), if any.
[[nodiscard]] std::optional<std::string> organization_for_company(
    const documents::DocumentsState& state, std::string_view company);

// {"documentId"?, "organizationId"?}, each only when given and not empty; nothing when
// neither is, so the request then carries no "metadata" at all.
[[nodiscard]] std::optional<nlohmann::json> build_llm_metadata(
    const std::optional<std::string>& organization_id,
    const std::optional<std::string>& document_id);

}  // namespace zorvane::processing
