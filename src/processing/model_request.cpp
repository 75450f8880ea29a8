/*
 * Builds the parts of a model request from plain inputs; the functions share no state, and the
 * company lookup's result fits the metadata builder's first parameter as it is.
 */
#include "src/processing/model_request.h"

#include "src/util/text.h"

namespace zorvane::processing {

std::string llm_completions_url(std::string_view base, std::string_view kind) {
    // Strips every trailing slash, so "host//" gives "host/api/..."; a base of slashes alone
    // becomes empty and leaves just the path.
    while (base.ends_with('/')) {
        base.remove_suffix(1);
    }
    std::string url(base);
    url += kind == "image" ? "/api/sablewick/image/chat/completions"
                           : "/api/sablewick/chat/completions";
    return url;
}

std::optional<std::string> organization_for_company(const documents::DocumentsState& state,
                                                    std::string_view company) {
    return state.company_organizations.find(util::trim_unicode_whitespace(company));
}

std::optional<nlohmann::json> build_llm_metadata(const std::optional<std::string>& organization_id,
                                                 const std::optional<std::string>& document_id) {
    nlohmann::json metadata = nlohmann::json::object();
    if (organization_id && !organization_id->empty()) {
        metadata["organizationId"] = *organization_id;
    }
    if (document_id && !document_id->empty()) {
        metadata["documentId"] = *document_id;
    }
    // Blank ids were skipped above, so "" with no document id ends here, while "" with "d1" yields
    // {"documentId":"d1"}.
    if (metadata.empty()) {
        return std::nullopt;
    }
    return metadata;
}

}  // namespace zorvane::processing
