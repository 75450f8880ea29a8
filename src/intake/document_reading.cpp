/*
 * Serves the read side of the document store: lists, field extracts, one document in full, its
 * bytes and the search. Each function passes the pool held in DocumentsState to a query and turns
 * a database error into its message text. The list functions and the search trim the company
 * before asking, whereas ids are used as given. Reads of a single document go through
 * existing_document first, so an unknown id gives the same message in both.
 */
#include "src/intake/document_reading.h"

#include <algorithm>
#include <utility>

#include "src/documents/blob_store.h"
#include "src/documents/document_queries.h"
#include "src/documents/document_search.h"
#include "src/util/base64.h"
#include "src/util/text.h"

namespace zorvane::intake {
namespace {

// The default applies only when no limit is given; the largest value caps a limit that is.
constexpr std::uint32_t default_search_limit = 20;
constexpr std::uint32_t largest_search_limit = 100;

std::string not_found(std::string_view id) {
    return "Document not found: " + std::string(id);
}

// The document with that id, or its failure text.
std::expected<documents::DocumentRecord, std::string> existing_document(
    documents::DocumentsState& state, std::string_view id) {
    // A failed query and a missing row are told apart here, so callers deal with one failure text
    // and otherwise hold a real document.
    auto document = documents::get_document(*state.pool, id);
    if (!document) {
        return std::unexpected(std::move(document.error().message));
    }
    if (!*document) {
        return std::unexpected(not_found(id));
    }
    return std::move(**document);
}

}  // namespace

std::expected<records::WrittenReply, std::string> list_company_documents(
    documents::DocumentsState& state, std::string_view company,
    const std::optional<documents::DocumentListFilter>& filter) {
    // The query already yields finished JSON, which is wrapped as a WrittenReply and not built
    // again from records.
    auto listed =
        documents::list_documents_json(*state.pool, util::trim_unicode_whitespace(company),
                                       filter.value_or(documents::DocumentListFilter{}));
    if (!listed) {
        return std::unexpected(std::move(listed.error().message));
    }
    return records::WrittenReply{std::move(*listed)};
}

std::expected<records::WrittenReply, std::string> company_documents_fields(
    documents::DocumentsState& state, std::string_view company,
    const std::optional<std::vector<std::string>>& ids,
    const std::optional<documents::DocumentListFilter>& filter) {
    // Both limits are checked before the database is asked. A list that is present but empty
    // passes them and is handed on as it is, which is not the same as no list.
    if (ids && ids->size() > documents::most_documents_with_fields) {
        return std::unexpected("at most " + std::to_string(documents::most_documents_with_fields) +
                               " document ids can be read at once (" + std::to_string(ids->size()) +
                               " given)");
    }
    // Counts bytes, not characters, and only after the number of ids has been bounded. For
    // example, 5,000 ids of 36 bytes come to 180,000 bytes, below the 320,000 allowed.
    if (ids) {
        std::size_t bytes = 0;
        for (const auto& id : *ids) {
            bytes += id.size();
        }
        if (bytes > documents::most_document_id_bytes) {
            return std::unexpected("the document ids can be at most " +
                                   std::to_string(documents::most_document_id_bytes) +
                                   " bytes in all (" + std::to_string(bytes) + " given)");
        }
    }
    auto listed = documents::documents_fields_json(
        *state.pool, util::trim_unicode_whitespace(company),
        filter.value_or(documents::DocumentListFilter{}), ids);
    if (!listed) {
        return std::unexpected(std::move(listed.error().message));
    }
    return records::WrittenReply{std::move(*listed)};
}

std::expected<documents::DocumentDetail, std::string> read_document_detail(
    documents::DocumentsState& state, std::string_view id) {
    // Comes first so that an unknown id ends as "Document not found" and not as a detail with
    // empty parts. The four reads share no transaction, so a write in between can show in the
    // later parts and not in the earlier ones.
    auto document = existing_document(state, id);
    if (!document) {
        return std::unexpected(std::move(document.error()));
    }
    auto text = documents::document_text_of(*state.pool, id);
    if (!text) {
        return std::unexpected(std::move(text.error().message));
    }
    auto extraction = documents::document_extraction_of(*state.pool, id);
    if (!extraction) {
        return std::unexpected(std::move(extraction.error().message));
    }
    auto links = documents::document_links_of(*state.pool, id);
    if (!links) {
        return std::unexpected(std::move(links.error().message));
    }
    // The parts are filled by position, so their order must match the fields of DocumentDetail.
    return documents::DocumentDetail{std::move(*document), std::move(*text),
                                     std::move(*extraction), std::move(*links)};
}

std::expected<std::string, std::string> read_document_base64(
    documents::DocumentsState& state, const std::filesystem::path& data_folder,
    std::string_view id) {
    const auto document = existing_document(state, id);
    if (!document) {
        return std::unexpected(document.error());
    }
    // The file is found through the hash in the document's row, not through the id. Its whole
    // content is held in memory, and the encoded text is about a third longer: 10 bytes become 16
    // characters.
    const auto bytes = documents::read_blob(data_folder, document->sha256);
    if (!bytes) {
        return std::unexpected(bytes.error());
    }
    return util::encode_base64(*bytes);
}

std::expected<std::vector<documents::DocumentSearchHit>, std::string> search_company_documents(
    documents::DocumentsState& state, std::string_view company, std::string_view query,
    std::optional<std::uint32_t> limit) {
    // No limit gives 20, 0 gives 1 and 500 gives 100. The type is spelled out because the literal
    // 1 is an int and would not match the unsigned values.
    const auto clamped =
        std::clamp<std::uint32_t>(limit.value_or(default_search_limit), 1, largest_search_limit);
    auto hits = documents::search_documents(*state.pool, state.fts_available,
                                            util::trim_unicode_whitespace(company),
                                            util::trim_unicode_whitespace(query), clamped);
    if (!hits) {
        return std::unexpected(std::move(hits.error().message));
    }
    return std::move(*hits);
}

}  // namespace zorvane::intake
