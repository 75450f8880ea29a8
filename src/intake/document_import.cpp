/*
 * Brings documents in by two routes that meet in store_document: files are opened and read from
 * their paths, and a page's Base64 text is decoded. Both trim the company and replace a blank
 * source before storing. Failures come back as texts, and no state is kept here between calls.
 */
#include "src/intake/document_import.h"

#include <algorithm>
#include <optional>
#include <utility>

#include <fcntl.h>

#include "src/documents/blob_store.h"
#include "src/platform/path_grants.h"
#include "src/util/base64.h"
#include "src/util/paths.h"
#include "src/util/text.h"

namespace zorvane::intake {
namespace {

constexpr std::string_view default_file_name = "document";

// The given source, unless it is blank.
std::string_view source_or(std::string_view source, std::string_view fallback) {
    // Only the test trims: a source that is not blank is passed on with its surrounding spaces.
    // The result is a view of one of the arguments, which must outlive it.
    return util::trim_unicode_whitespace(source).empty() ? fallback : source;
}

}  // namespace

std::string import_file_name(std::string_view path) {
    const auto last = util::last_path_component(path);
    // Only the stored name falls back to the default; the file is still opened by its path as
    // given.
    if (!last || !util::is_valid_utf8(*last)) {
        return std::string(default_file_name);
    }
    return std::string(*last);
}

std::expected<std::string, std::string> decode_base64_task(std::string_view text) {
    auto bytes = util::decode_base64(util::trim_unicode_whitespace(text));
    if (!bytes) {
        return std::unexpected("Invalid base64: " + bytes.error());
    }
    return std::move(*bytes);
}

std::expected<std::vector<documents::DocumentRecord>, std::string> import_document_paths(
    const DocumentStore& store, std::string_view company, const std::vector<std::string>& paths,
    std::string_view source, const platform::PathGrants* grants) {
    const auto trimmed_company = util::trim_unicode_whitespace(company);
    const auto stored_source = source_or(source, "upload");
    std::vector<documents::DocumentRecord> stored;
    stored.reserve(paths.size());
    for (const auto& path : paths) {
        // Must come before the open: a system call reads a path only up to its first NUL, so
        // "a.pdf\0b" would open "a.pdf". The path is escaped because the message would otherwise
        // carry the NUL.
        if (util::path_holds_nul(path)) {
            return std::unexpected("Cannot read " + util::escape_control_chars(path) + ": " +
                                   std::string(util::path_holds_nul_message));
        }
        // Opened once, beneath what the user chose, and read from that descriptor; read
        // and stored before the next file is opened, so only one file is in memory.
        auto file = platform::open_chosen_path(grants, path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
        // O_NONBLOCK in the open above keeps a FIFO without a writer from blocking this thread,
        // and O_NOCTTY keeps a terminal from becoming the process's controlling one.
        if (!file) {
            return std::unexpected("Cannot read " + path + ": " + file.error().message());
        }
        auto bytes = documents::read_import_descriptor(file->get(), path);
        if (!bytes) {
            return std::unexpected(std::move(bytes.error()));
        }
        const auto file_name = import_file_name(path);
        // No media type is known for a file on disk, so none is passed and the store has to work
        // it out.
        auto document = store_document(store, {.bytes = *bytes,
                                               .company = trimmed_company,
                                               .filename = file_name,
                                               .source = stored_source,
                                               .media_type = std::nullopt});
        if (!document) {
            return std::unexpected(std::move(document.error()));
        }
        // Appended only after the store has succeeded, so the records stand in the order of the
        // paths, one for each. A failure returns the message alone, without the records gathered
        // so far.
        stored.push_back(std::move(*document));
    }
    return stored;
}

std::expected<documents::DocumentRecord, std::string> import_document_bytes(
    const DocumentStore& store, std::string_view company, std::string_view filename,
    std::string_view media_type, std::string_view data_base64, std::string_view source) {
    // Measured on the text as sent, so whitespace that the decoder would trim counts too. A text
    // of exactly 52,428,800 bytes still passes.
    if (data_base64.size() > base64_text_limit) {
        return std::unexpected(std::string("File exceeds 25 MB limit"));
    }
    const auto bytes = decode_base64_task(data_base64);
    if (!bytes) {
        return std::unexpected(bytes.error());
    }
    return store_document(store, {.bytes = *bytes,
                                  .company = util::trim_unicode_whitespace(company),
                                  .filename = filename,
                                  .source = source_or(source, "chat_attachment"),
                                  .media_type = media_type});
}

}  // namespace zorvane::intake
